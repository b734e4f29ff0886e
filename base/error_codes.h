// The DOS and OS/2 error numbers the door's file and program calls meet,
// in words for the sysop's console. Both systems number them alike.
#pragma once
#include "base/text.h"

// "error N" followed by what it means where the door knows it.
Text ErrorCodeText(unsigned code);
