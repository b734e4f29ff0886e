// Collecting the caller's BBS user name and password for the after-logoff
// job: from the stored-credentials file, or by asking; then the upload.
#pragma once
#include "app/credentials_record.h"

void CollectCredentials();
void ReadStoredCredentials();
void AskCredentials();
