/* The idle references the doors are measured beside, each waiting on a
 * caller's pty as a door waits at a menu:
 *   idle_reference poll DEVICE    looks at the line every 25 ms and sleeps
 *                                 in between (a bare 25 ms poll loop)
 *   idle_reference block DEVICE   blocks in one wait until a byte comes
 *                                 (the floor: what waiting costs at all)
 * and the output path's reference, a screen at the speed of the pty alone:
 *   idle_reference screen DEVICE BYTES   blocks until a byte comes and
 *                                 answers it with BYTES bytes in one write
 */
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    int fd = open(argv[2], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 1;
    char byte;
    if (strcmp(argv[1], "screen") == 0 && argc == 4) {
        static char screen[65536];
        size_t size = (size_t)atoi(argv[3]);
        if (size > sizeof screen) size = sizeof screen;
        memset(screen, 'x', size);
        for (;;) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, -1) <= 0) continue;
            ssize_t n = read(fd, &byte, 1);
            if (n == 0) return 0;
            if (n == 1 && write(fd, screen, size) < 0) return 1;
        }
    }
    if (strcmp(argv[1], "block") == 0) {
        for (;;) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, -1) > 0 && read(fd, &byte, 1) == 0) return 0;
        }
    }
    const struct timespec period = {0, 25 * 1000 * 1000};
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && read(fd, &byte, 1) == 0) return 0;
        nanosleep(&period, NULL);
    }
}
