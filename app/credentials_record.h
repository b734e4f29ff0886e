// The caller's BBS user name and password: collected by credentials.cpp,
// written into the after-logoff job by upload.cpp.
#pragma once
#include "base/text.h"

struct CredentialsRecord {
    Text UserName;
    Text Password;
};
extern CredentialsRecord Credentials;
