// The caller's line as a stream of bytes, in the shape of the door's
// byte-line contract (the calls the receiver needs of it): a handle the
// door passed by number, read in waits of a given length and written
// whole. One implementation per system (line_posix.cpp: a descriptor, a
// tty, pty or socket; line_win32.cpp: a comm device, a socket or a pipe).
#pragma once
#include <atomic>
#include <cstdint>

enum LineKind : uint8_t { LineNone, LineComm, LineSocket, LinePipe, LineOther };

struct ByteLine {
    intptr_t Handle = 0;
    LineKind Kind = LineNone;
    long Baud = 0;
    void (*Lost)() = nullptr;
    std::atomic<bool> Gone{false};
};

// Takes a handle the process inherited; its settings go back at
// LineRelease. False when the number is no open handle.
bool LineOpenHandle(ByteLine& line, intptr_t handle, long baud);
void LineRelease(ByteLine& line);
// What has come, at most size bytes, waiting up to milliseconds for the
// first: the count, 0 when nothing came, -1 once the line has ended.
int LineRead(ByteLine& line, uint8_t* bytes, int size, uint32_t milliseconds);
// All count bytes; false (and the line gone) when they could not go out.
bool LineWrite(ByteLine& line, const uint8_t* bytes, int count);
// Whether the caller is there: a modem's carrier where the device has one,
// otherwise until the line has been found ended.
bool LineCarrier(ByteLine& line);
