// The session record alone, for tests of a port back-end over its
// stand-in without the rest of the door.
#include "session/session.h"

SessionRecord Session;
ArgumentList ProgramArguments;
