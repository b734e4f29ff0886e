// The session's start-up and shutdown: the record's start values, the
// configuration, drop file and port at start, the port's release at the end.
#pragma once

void InitSession();
void OpenSession();
void CloseSession();
