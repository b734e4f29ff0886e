// The drop files that describe the caller, and the local log-on.
#pragma once

void ReadDropFile();
void ReadDoorSys();
void ReadDorinfo();
void ReadDoor32Sys();
void LocalLogon();
