// The seven port operations on OS/2, through the serial device driver:
// DosOpen/DosRead/DosWrite/DosClose on the COM device and DosDevIOCtl in
// the asynchronous-communications category. The line's bit rate and data
// format are whatever the BBS or the system set; the door sets none.
#include "os2.h"
#include "port/port.h"
#include "record/session.h"

namespace {

HFILE Handle() { return static_cast<HFILE>(Session.PortHandle); }

}  // namespace

bool PortOpen() {
    // "COM" and the number, NUL-terminated, in eight characters at most:
    // port numbers have at most four digits.
    CHAR name[8] = "COM";
    Text digits = IntToText(Session.PortNumber);
    int n = digits.Length() > 4 ? 4 : digits.Length();
    for (int i = 0; i < n; ++i) name[3 + i] = digits.At(i);
    name[3 + n] = '\0';

    HFILE handle = 0;
    ULONG action = 0;
    // Open the existing device only, read/write, shared: the BBS may hold
    // the port open too.
    APIRET rc = DosOpen((PCSZ)name, &handle, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, 0);
    if (rc != NO_ERROR) {
        Session.PortHandle = 0;
        return false;
    }
    Session.PortHandle = static_cast<int32_t>(handle);
    return Session.PortHandle != 0;
}

void PortClose() { DosClose(Handle()); }

void PortSend(const char* bytes, int count) {
    // One DosWrite for the whole block; as with every write the door
    // makes, its outcome is not examined or retried.
    ULONG written = 0;
    DosWrite(Handle(), (PVOID)bytes, static_cast<ULONG>(count), &written);
}

void PortRead(uint8_t& key) {
    ULONG got = 0;
    DosRead(Handle(), &key, 1, &got);
}

bool PortCharReady() {
    // Characters waiting, then the receive queue's size.
    USHORT queue[2] = {0, 0};
    ULONG dataLength = sizeof queue;
    APIRET rc = DosDevIOCtl(Handle(), IOCTL_ASYNC, ASYNC_GETINQUECOUNT, 0, 0, 0, queue,
                            sizeof queue, &dataLength);
    return rc == NO_ERROR && queue[0] > 0;
}

bool PortCarrier() {
    BYTE signals = 0;
    ULONG dataLength = sizeof signals;
    APIRET rc = DosDevIOCtl(Handle(), IOCTL_ASYNC, ASYNC_GETMODEMINPUT, 0, 0, 0, &signals,
                            sizeof signals, &dataLength);
    // When the driver cannot say (a handle from /H that is not a serial
    // device, a driver without this function), the carrier is taken as
    // present: a live caller must never be mistaken for a hang-up, and
    // the inactivity and time limits still end a session nobody is on.
    if (rc != NO_ERROR) return true;
    return (signals & DCD_ON) != 0;
}

void PortSetDtr(bool on) {
    // On-mask raises the lines whose bits are 1, off-mask lowers those
    // whose bits are 0; RTS is left alone.
    BYTE masks[2];
    masks[0] = on ? 0x01 : 0x00;
    masks[1] = on ? 0xFF : 0xFE;
    USHORT commError = 0;
    ULONG paramLength = sizeof masks;
    ULONG dataLength = sizeof commError;
    DosDevIOCtl(Handle(), IOCTL_ASYNC, ASYNC_SETMODEMCTRL, masks, sizeof masks, &paramLength,
                &commError, sizeof commError, &dataLength);
}
