// Keeps the test run's Wine prefix up: a Windows program that does nothing
// for the given number of seconds (default 600). While it runs, the
// prefix's wineserver and its system processes stay up.
#include <windows.h>
#include <cstdlib>

int main(int argc, char** argv) {
    long seconds = argc > 1 ? std::atol(argv[1]) : 600;
    if (seconds > 0) Sleep(static_cast<DWORD>(seconds) * 1000);
    return 0;
}
