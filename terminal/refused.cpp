// The characters a credential may not hold. The user name and password end
// up inside a double-quoted argument of the job file that the BBS side runs
// after the call, so nothing a caller types may end that quote, expand a
// variable or chain, pipe or redirect a command; and inside that argument
// the BBS program splits its log-on answers at semicolons, so a caller's
// semicolon would add answers (or menu keys) of the caller's own.
#include "buildinfo.h"
#include "terminal/keys.h"

bool IsRefusedCharacter(uint8_t c) {
    switch (c) {
        // Special to the DOS, OS/2 and Windows command interpreters.
        case '"': case '%': case '&': case '|': case '<': case '>': case '^':
            return true;
        case ';':
            return true;
        // Where a POSIX shell runs the job file, these still act inside
        // double quotes: parameter expansion, command substitution and the
        // escape that could hide the closing quote.
        case '$': case '`': case '\\':
            return Build::JobRunByPosixShell;
        default:
            return false;
    }
}

bool HoldsRefusedCharacter(const Text& t) {
    for (int i = 0; i < t.Length(); ++i)
        if (IsRefusedCharacter(t.Byte(i))) return true;
    return false;
}
