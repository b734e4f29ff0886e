// SCRDUMP: writes the colour text screen (80x25 cells of character and
// attribute at B800h) to the file named on its command line, for a test
// that reads what a DOS program left on the local screen. It is the last
// program before DOSBox quits, so it waits half a second first: DOSBox
// sends what a serial port's program wrote last in gathered blocks, and
// would drop the last block as it quits.
#include "dos.h"

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    // Ten ticks of the BIOS clock, about half a second.
    union REGS clock = {};
    int86(0x1A, &clock, &clock);
    const unsigned short start = clock.x.dx;
    do {
        clock = {};
        int86(0x1A, &clock, &clock);
    } while (static_cast<unsigned short>(clock.x.dx - start) < 10);
    unsigned char cells[80 * 25 * 2];
    CopyFromFar(cells, 0xB800, 0, sizeof cells);
    int handle;
    unsigned done;
    if (_dos_creat(argv[1], _A_NORMAL, &handle) != 0) return 2;
    _dos_write(handle, cells, sizeof cells, &done);
    _dos_close(handle);
    return done == sizeof cells ? 0 : 3;
}
