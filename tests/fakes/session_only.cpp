// The session record alone, for tests of a port back-end over its
// stand-in without the rest of the door.
#include "record/session.h"

SessionRecord Session;
ArgumentList ProgramArguments;
