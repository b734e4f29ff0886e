// The sysop's keyboard on OS/2, read by a thread of its own: OS/2 has no
// wait that joins the keyboard to the caller's line, so a thread waits in
// KbdCharIn for the next key, holds it for the door and wakes the key
// wait's pause (its semaphore, and on a socket its wake pair), and the
// pause ends on the key as it ends on the caller's byte. The door's own key calls (os2/screen_os2.cpp) take the
// keys the reader holds once it runs, one at a time, in the order typed.
//
// A key typed while the receive program runs is taken by the reader too
// (it waits in KbdCharIn all the time) and held for the door's next key
// read: the door, not the program, gets it. The receive programs a BBS
// runs for an upload read the caller's line, not the keyboard, and only
// that one key is held: the keys behind it stay in the keyboard's buffer.
#pragma once
#include "os2.h"

// Starts the reader, once; wake is called whenever it takes a key.
void LocalKeysStart(void (*wake)());
bool LocalKeysStarted();
// The reader holds a key for the door.
bool LocalKeyHeld();
// Takes the key the reader holds, waiting for one when none is held.
void LocalKeyTake(KBDKEYINFO& key);
