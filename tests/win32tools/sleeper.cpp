// The Wine idle reference for the bench: a program that does nothing but
// sleep in 25 ms steps, as the door's key wait does between its looks at
// the line, so that the prefix's own background cost can be told from
// the door's.
#include <windows.h>

int main() {
    for (;;) Sleep(25);
}
