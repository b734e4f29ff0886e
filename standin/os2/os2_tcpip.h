// The calls of OS/2's TCP/IP socket library that the OS/2 build uses,
// declared by their OS/2 names, implemented over POSIX by os2_sockets.cpp.
// As with OS/2's own stack, a socket number works as a file handle too
// (DosRead, DosWrite, DosClose). Not to be included beside the host's
// <sys/socket.h>.
#pragma once

#define AF_UNIX 1
#define SOCK_STREAM 1
#define SOCENOTSOCK 10038

extern "C" {
int sock_init(void);
// A connected pair of stream sockets in sv[0] and sv[1]. The host's own
// call of this name has the same contract, so it serves as it is.
int socketpair(int domain, int type, int protocol, int* sv);
}
int soclose(int s);
// Waits at most timeout milliseconds (-1: no limit) until one of the
// sockets in s is ready: the first noreads for reading, the next nowrites
// for writing, the next noexcepts for exceptions. Entries that are not
// ready become -1. The count that are, 0 on time-out, -1 on an error
// (sock_errno(): SOCENOTSOCK when one of them is not a socket).
int os2_select(int* s, int noreads, int nowrites, int noexcepts, long timeout);
int sock_errno(void);
