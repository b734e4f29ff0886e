// The calls of OS/2's TCP/IP socket library that the OS/2 build uses,
// declared by their OS/2 names, implemented over POSIX by os2_sockets.cpp.
// As with OS/2's own stack, a socket number works as a file handle too
// (DosRead, DosWrite, DosClose). Not to be included beside the host's
// <sys/socket.h>.
#pragma once

#define AF_UNIX 1
#define SOCK_STREAM 1
#define SOCENOTSOCK 10038
#define SOCEWOULDBLOCK 10035

// Option levels and options of setsockopt, and the flags of send and recv,
// with the stack's own values.
#define SOL_SOCKET 0xffff
#define SO_KEEPALIVE 0x0008
#define SO_SNDTIMEO 0x1005
#define MSG_PEEK 0x2
// The request of ioctl that makes a socket's calls return at once.
#define FIONBIO static_cast<int>(0x8004667EU)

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
// The bytes sent or received, -1 on an error; recv gives 0 once the peer
// has closed. A socket ready for writing takes a send of a few kilobytes
// without waiting.
int send(int s, char* buffer, int length, int flags);
int recv(int s, char* buffer, int length, int flags);
// SO_KEEPALIVE takes an int (on or off): the stack then probes a quiet
// connection and fails it when the far end no longer answers, on its own
// system-wide timing. SO_SNDTIMEO takes two longs, seconds and
// microseconds: a send (and a file write to the socket) that the
// connection takes nothing of for that long gives up.
int setsockopt(int s, int level, int option, char* value, int length);
// FIONBIO takes an int: on, a send takes what the socket has room for
// (the count, or -1 with SOCEWOULDBLOCK when it has none) and a receive
// with nothing there returns -1 with SOCEWOULDBLOCK, both without waiting.
int ioctl(int s, int request, char* data, int length);
