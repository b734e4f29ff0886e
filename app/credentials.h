// The caller's BBS user name and password for the after-logoff job.
#pragma once
#include "session/text.h"

struct CredentialsRecord {
    Text UserName;
    Text Password;
};
extern CredentialsRecord Credentials;

void CollectCredentials();
void ReadStoredCredentials();
void AskCredentials();
