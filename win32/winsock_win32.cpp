// Winsock's calls, found in ws2_32.dll at run time (win32/winsock_win32.h).
#include "win32/winsock_win32.h"
#include "win32/system_dll.h"

namespace {

// Builds the whole table or an empty one: Winsock is started first, then the entry points are
// looked up, and a failure at either stage gives back a table of nulls.
WinsockCalls LoadWinsock() {
    WinsockCalls calls, none;
    HMODULE dll = LoadSystemDll("ws2_32.dll");
    decltype(&WSAStartup) startup;
    WSADATA data;
    // The || matters: startup is set by the lookup and is called only once that has succeeded.
    if (!FindProcedure(dll, "WSAStartup", startup) || startup(MAKEWORD(2, 2), &data) != 0) return none;
    // & does not short-circuit as && would, so one failed lookup does not stop the later ones, yet
    // still makes the result false.
    bool all = FindProcedure(dll, "ioctlsocket", calls.IoctlSocket) & FindProcedure(dll, "select", calls.Select) &
               FindProcedure(dll, "recv", calls.Recv) & FindProcedure(dll, "closesocket", calls.CloseSocket) &
               FindProcedure(dll, "WSAGetLastError", calls.LastError) &
               FindProcedure(dll, "WSASocketA", calls.Socket) & FindProcedure(dll, "bind", calls.Bind) &
               FindProcedure(dll, "listen", calls.Listen) & FindProcedure(dll, "getsockname", calls.GetSockName) &
               FindProcedure(dll, "connect", calls.Connect) & FindProcedure(dll, "accept", calls.Accept) &
               FindProcedure(dll, "shutdown", calls.Shutdown) &
               FindProcedure(dll, "send", calls.Send) & FindProcedure(dll, "WSAEventSelect", calls.EventSelect) &
               FindProcedure(dll, "WSAEnumNetworkEvents", calls.EnumNetworkEvents) &
               FindProcedure(dll, "setsockopt", calls.SetSockOpt) & FindProcedure(dll, "WSAIoctl", calls.Ioctl);
    // A partly filled table is dropped here, so testing one member for null answers for them all.
    return all ? calls : none;
}

}  // namespace

// Both threads may ask first; the first use loads it, once.
const WinsockCalls& Winsock() {
    // A second thread arriving during the load waits for it to finish. A failed load is kept too
    // and not tried again.
    static const WinsockCalls calls = LoadWinsock();
    return calls;
}
