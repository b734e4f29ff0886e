// The caller's line made quiet after the receive program, so that the
// next key the door reads is the caller's own.
#pragma once

// Throws away what the caller's side still sends (a ZMODEM sender's
// retries and tail) until the line has been quiet for a moment, within a
// bound. With cancelSender (the receiver failed), first sends the ZMODEM
// cancel, so that the sender stops, and waits for a longer quiet. Nothing
// in local mode.
void QuietTheLine(bool cancelSender);
