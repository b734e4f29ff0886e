// The door's run: the entry's steps after InitSession.
#pragma once

int DoorMain(int argc, char** argv);
