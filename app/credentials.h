// Collecting the caller's BBS user name and password for the after-logoff
// job: from the stored-credentials file, or by asking; then the upload.
#pragma once
#include "app/credentials_record.h"

void CollectCredentials();
void ReadStoredCredentials();
// CollectCredentials with the stored values read already: the door reads
// them before the introduction waits for its key, so that the screen the
// key sets off has no file to read before it goes to the caller.
void CollectReadCredentials();
void AskCredentials();
