/* The idle references the doors are measured beside, each waiting on a
 * caller's pty as a door waits at a menu:
 *   idle_reference poll DEVICE    looks at the line every 25 ms and sleeps
 *                                 in between (a bare 25 ms poll loop)
 *   idle_reference block DEVICE   blocks in one wait until a byte comes
 *                                 (the floor: what waiting costs at all)
 */
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    int fd = open(argv[2], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 1;
    char byte;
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
