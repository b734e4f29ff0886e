/* The start-up reference: a program that writes one byte on the caller's
   line (the device named by COM1) and then waits to be ended. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

int main(void) {
    const char* device = getenv("COM1");
    int fd = device ? open(device, O_WRONLY | O_NOCTTY) : -1;
    if (fd < 0 || write(fd, "x", 1) != 1) return 1;
    pause();
    return 0;
}
