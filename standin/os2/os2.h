// The OS/2 control-program, video and keyboard calls the OS/2 build uses,
// declared by their OS/2 names with the types and constants their
// documentation gives, and implemented over POSIX by the files beside this
// one. Only what the door calls is here; the real toolkit's header takes
// this one's place when the door is built for OS/2.
#pragma once

#define APIENTRY
#define APIENTRY16

typedef unsigned long ULONG;
typedef long LONG;
typedef unsigned short USHORT;
typedef short SHORT;
typedef unsigned char UCHAR;
typedef unsigned char BYTE;
typedef char CHAR;
typedef void VOID;
typedef ULONG APIRET;
typedef USHORT APIRET16;

typedef ULONG* PULONG;
typedef USHORT* PUSHORT;
typedef BYTE* PBYTE;
typedef CHAR* PCHAR;
typedef CHAR* PCH;
typedef unsigned char* PSZ;
typedef const unsigned char* PCSZ;
typedef void* PVOID;

typedef ULONG HFILE;
typedef HFILE* PHFILE;
typedef ULONG HMODULE;
typedef ULONG TID;
typedef TID* PTID;
typedef USHORT HVIO;
typedef USHORT HKBD;

// ---- return codes
#define NO_ERROR 0
#define ERROR_INVALID_FUNCTION 1
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_READY 21
#define ERROR_WRITE_FAULT 29
#define ERROR_READ_FAULT 30
#define ERROR_GEN_FAILURE 31
#define ERROR_NOT_SUPPORTED 50
#define ERROR_SHARING_VIOLATION 32
#define ERROR_BAD_LENGTH 24
#define ERROR_FILE_EXISTS 80
#define ERROR_DISK_FULL 112
#define ERROR_INVALID_PARAMETER 87
#define ERROR_OPEN_FAILED 110
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_INVALID_CATEGORY 117
#define ERROR_BAD_FORMAT 11
#define ERROR_ENVVAR_NOT_FOUND 203
#define ERROR_VIO_ROW 358
#define ERROR_VIO_COL 359
#define ERROR_VIO_INVALID_HANDLE 436
#define ERROR_VIO_DETACHED 465
#define ERROR_KBD_INVALID_HANDLE 439
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INTERRUPT 95
#define ERROR_INVALID_NAME 123
#define ERROR_DUPLICATE_NAME 285
#define ERROR_TOO_MANY_HANDLES 291
#define ERROR_TOO_MANY_POSTS 298
#define ERROR_ALREADY_POSTED 299
#define ERROR_ALREADY_RESET 300
#define ERROR_SEM_BUSY 301
#define ERROR_TIMEOUT 640

// ---- files and devices
typedef struct _EAOP2 EAOP2;
typedef EAOP2* PEAOP2;

#define FILE_NORMAL 0x0000
#define FILE_DIRECTORY 0x0010

#define FILE_EXISTED 0x0001
#define FILE_CREATED 0x0002
#define FILE_TRUNCATED 0x0003

#define OPEN_ACTION_FAIL_IF_EXISTS 0x0000
#define OPEN_ACTION_OPEN_IF_EXISTS 0x0001
#define OPEN_ACTION_REPLACE_IF_EXISTS 0x0002
#define OPEN_ACTION_FAIL_IF_NEW 0x0000
#define OPEN_ACTION_CREATE_IF_NEW 0x0010

#define OPEN_ACCESS_READONLY 0x0000
#define OPEN_ACCESS_WRITEONLY 0x0001
#define OPEN_ACCESS_READWRITE 0x0002
// Sharing, held against every other process's opens of the file while the
// handle lasts: a deny-read-write open fails with ERROR_SHARING_VIOLATION
// while anyone else has the file open, and every open fails so while one
// holds it denying read and write.
#define OPEN_SHARE_DENYREADWRITE 0x0010
#define OPEN_SHARE_DENYWRITE 0x0020
#define OPEN_SHARE_DENYREAD 0x0030
#define OPEN_SHARE_DENYNONE 0x0040
#define OPEN_FLAGS_NOINHERIT 0x0080

APIRET APIENTRY DosOpen(PCSZ pszFileName, PHFILE pHf, PULONG pulAction, ULONG cbFile,
                        ULONG ulAttribute, ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2);
APIRET APIENTRY DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
APIRET APIENTRY DosWrite(HFILE hFile, PVOID pBuffer, ULONG cbWrite, PULONG pcbActual);
APIRET APIENTRY DosClose(HFILE hFile);
// Sets the handle's inheritance and other mode flags (OPEN_FLAGS_NOINHERIT).
APIRET APIENTRY DosSetFHState(HFILE hFile, ULONG mode);
// What kind of object a handle is (HANDTYPE_FILE, _DEVICE, _PIPE in the
// low byte) and its device attributes; ERROR_INVALID_HANDLE for a handle
// the process does not hold.
#define HANDTYPE_FILE 0x0000
#define HANDTYPE_DEVICE 0x0001
#define HANDTYPE_PIPE 0x0002
APIRET APIENTRY DosQueryHType(HFILE hFile, PULONG pType, PULONG pAttr);
APIRET APIENTRY DosMove(PCSZ pszOld, PCSZ pszNew);
APIRET APIENTRY DosDelete(PCSZ pszFile);
APIRET APIENTRY DosSetCurrentDir(PCSZ pszDir);

// File information, level 1: dates and times as the FAT and HPFS
// directory entries keep them (seconds in two-second steps).
#define FIL_STANDARD 1

typedef struct _FDATE {
    USHORT day : 5;
    USHORT month : 4;
    USHORT year : 7;  // since 1980
} FDATE;
typedef struct _FTIME {
    USHORT twosecs : 5;
    USHORT minutes : 6;
    USHORT hours : 5;
} FTIME;
typedef struct _FILESTATUS3 {
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    ULONG cbFile;
    ULONG cbFileAlloc;
    ULONG attrFile;
} FILESTATUS3;

APIRET APIENTRY DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf,
                                 ULONG cbInfoBuf);

// Device I/O control, category 1: the asynchronous-communications
// (serial) device driver.
#define IOCTL_ASYNC 0x0001
#define ASYNC_SETMODEMCTRL 0x0046
#define ASYNC_GETMODEMINPUT 0x0067
#define ASYNC_GETINQUECOUNT 0x0068
#define ASYNC_SETDCBINFO 0x0053
#define ASYNC_GETDCBINFO 0x0073

// The device-control block of ASYNC_GETDCBINFO/ASYNC_SETDCBINFO: time-outs
// in hundredths of a second less one, the handshake and flow bytes, the
// time-out modes, and the replacement and flow characters.
#pragma pack(push, 1)
typedef struct _DCBINFO {
    USHORT usWriteTimeout;
    USHORT usReadTimeout;
    BYTE fbCtlHndShake;
    BYTE fbFlowReplace;
    BYTE fbTimeout;
    BYTE bErrorReplacementChar;
    BYTE bBreakReplacementChar;
    BYTE bXONChar;
    BYTE bXOFFChar;
} DCBINFO;
#pragma pack(pop)
// Read time-out modes in fbTimeout (bits 1 and 2). The driver counts a
// read's time against the block as it is now: a block set while a read
// waits applies to that read too (a shorter time-out that has passed ends
// it with what it has, nothing).
#define MODE_NO_WRITE_TIMEOUT 0x01
#define MODE_READ_TIMEOUT 0x02
#define MODE_WAIT_READ_TIMEOUT 0x04
#define MODE_NOWAIT_READ_TIMEOUT 0x06

// Modem input signals (ASYNC_GETMODEMINPUT). A device without modem lines
// answers ERROR_NOT_SUPPORTED, and ERROR_NOT_READY once it has gone.
#define CTS_ON 0x10
#define DSR_ON 0x20
#define DCD_ON 0x80

APIRET APIENTRY DosDevIOCtl(HFILE hDevice, ULONG category, ULONG function, PVOID pParams,
                            ULONG cbParmLenMax, PULONG pcbParmLen, PVOID pData,
                            ULONG cbDataLenMax, PULONG pcbDataLen);

// ---- system information, time, threads
#define QSV_MS_COUNT 14

APIRET APIENTRY DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf);
APIRET APIENTRY DosSleep(ULONG msec);

typedef struct _DATETIME {
    UCHAR hours;
    UCHAR minutes;
    UCHAR seconds;
    UCHAR hundredths;
    UCHAR day;
    UCHAR month;
    USHORT year;
    SHORT timezone;
    UCHAR weekday;
} DATETIME;
typedef DATETIME* PDATETIME;

APIRET APIENTRY DosGetDateTime(PDATETIME pdt);

typedef VOID APIENTRY FNTHREAD(ULONG);
typedef FNTHREAD* PFNTHREAD;

#define CREATE_READY 0
#define CREATE_SUSPENDED 1
#define STACK_SPARSE 0

APIRET APIENTRY DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG param, ULONG flag, ULONG cbStack);

// ---- event semaphores. Posted, one stays posted (every waiter, and every
// later wait, goes on) until it is reset; the post count is the number of
// posts since the last reset. A name is "\SEM32\..." or 0 for a private
// one; DC_SEM_SHARED makes an unnamed one shared between processes.
typedef ULONG HEV;
typedef HEV* PHEV;
typedef ULONG BOOL32;

#define DC_SEM_SHARED 0x01
#define SEM_INDEFINITE_WAIT ((ULONG)-1)
#define SEM_IMMEDIATE_RETURN 0

APIRET APIENTRY DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL32 fState);
APIRET APIENTRY DosCloseEventSem(HEV hev);
// ERROR_ALREADY_POSTED when it was posted already (the count still grows).
APIRET APIENTRY DosPostEventSem(HEV hev);
// ERROR_ALREADY_RESET, and a count of 0, when no post came since the last reset.
APIRET APIENTRY DosResetEventSem(HEV hev, PULONG pulPostCt);
// ERROR_TIMEOUT when ulTimeout milliseconds pass before a post.
APIRET APIENTRY DosWaitEventSem(HEV hev, ULONG ulTimeout);
APIRET APIENTRY DosQueryEventSem(HEV hev, PULONG pulPostCt);

// ---- processes and environment
#define EXEC_SYNC 0
// The program runs beside its parent; codeTerminate of the result codes
// holds its process id, and DosWaitChild collects its end.
#define EXEC_ASYNCRESULT 2

#define TC_EXIT 0
#define TC_KILLPROCESS 3

typedef struct _RESULTCODES {
    ULONG codeTerminate;
    ULONG codeResult;
} RESULTCODES;
typedef RESULTCODES* PRESULTCODES;

// pArg: the program name, a NUL, the argument text, two NULs.
// pEnv: "NAME=value" strings each ended by a NUL, the block by a second
// NUL; 0 passes the caller's environment on.
APIRET APIENTRY DosExecPgm(PCHAR pObjname, LONG cbObjname, ULONG execFlag, PCSZ pArg,
                           PCSZ pEnv, PRESULTCODES pRes, PCSZ pName);
APIRET APIENTRY DosScanEnv(PCSZ pszName, PSZ* ppszValue);

// Looks for pszFilename in the directories pszPathOrName lists (or, with
// SEARCH_ENVIRONMENT, the variable of that name lists), after the current
// directory with SEARCH_CUR_DIRECTORY; the full name found goes to pBuf.
#define SEARCH_PATH 0x0000
#define SEARCH_CUR_DIRECTORY 0x0001
#define SEARCH_ENVIRONMENT 0x0002
#define SEARCH_IGNORENETERRS 0x0004
APIRET APIENTRY DosSearchPath(ULONG ulControl, PCSZ pszPathOrName, PCSZ pszFilename, PBYTE pBuf, ULONG cbBuf);

typedef ULONG PID;
typedef PID* PPID;

#define DCWA_PROCESS 0
#define DCWA_PROCESSTREE 1
#define DCWW_WAIT 0
#define DCWW_NOWAIT 1
#define ERROR_INVALID_PROCID 303
#define ERROR_CHILD_NOT_COMPLETE 129
#define ERROR_WAIT_NO_CHILDREN 128

// Waits for the end of the child pid started with EXEC_ASYNCRESULT.
APIRET APIENTRY DosWaitChild(ULONG action, ULONG option, PRESULTCODES pres, PPID ppid, PID pid);

// DKP_PROCESSTREE ends the process and every process it has started.
#define DKP_PROCESSTREE 0
#define DKP_PROCESS 1

APIRET APIENTRY DosKillProcess(ULONG action, PID pid);

typedef struct _TIB2 {
    ULONG tib2_ultid;
    ULONG tib2_ulpri;
    ULONG tib2_version;
    USHORT tib2_usMCCount;
    USHORT tib2_fMCForceFlag;
} TIB2;
typedef TIB2* PTIB2;

typedef struct _TIB {
    PVOID tib_pexchain;
    PVOID tib_pstack;
    PVOID tib_pstacklimit;
    PTIB2 tib_ptib2;
    ULONG tib_version;
    ULONG tib_ordinal;
} TIB;
typedef TIB* PTIB;

typedef struct _PIB {
    ULONG pib_ulpid;
    ULONG pib_ulppid;
    HMODULE pib_hmte;
    PCHAR pib_pchcmd;
    PCHAR pib_pchenv;
    ULONG pib_flstatus;
    ULONG pib_ultype;
} PIB;
typedef PIB* PPIB;

APIRET APIENTRY DosGetInfoBlocks(PTIB* pptib, PPIB* pppib);
APIRET APIENTRY DosQueryModuleName(HMODULE hmod, ULONG cbName, PCHAR pch);

#define EXIT_THREAD 0
#define EXIT_PROCESS 1

VOID APIENTRY DosExit(ULONG action, ULONG result);
APIRET APIENTRY DosBeep(ULONG freq, ULONG dur);

// ---- video (rows and columns count from 0; cell strings are character
// byte, attribute byte pairs; lengths are in bytes)
APIRET16 APIENTRY16 VioWrtCellStr(PCH pchCellStr, USHORT cb, USHORT usRow, USHORT usColumn,
                                  HVIO hvio);
APIRET16 APIENTRY16 VioReadCellStr(PCH pchCellStr, PUSHORT pcb, USHORT usRow, USHORT usColumn,
                                   HVIO hvio);
APIRET16 APIENTRY16 VioWrtCharStrAtt(PCH pch, USHORT cb, USHORT usRow, USHORT usColumn,
                                     PBYTE pAttr, HVIO hvio);
APIRET16 APIENTRY16 VioScrollUp(USHORT usTopRow, USHORT usLeftCol, USHORT usBotRow,
                                USHORT usRightCol, USHORT cbLines, PBYTE pCell, HVIO hvio);
APIRET16 APIENTRY16 VioScrollDn(USHORT usTopRow, USHORT usLeftCol, USHORT usBotRow,
                                USHORT usRightCol, USHORT cbLines, PBYTE pCell, HVIO hvio);
APIRET16 APIENTRY16 VioSetCurPos(USHORT usRow, USHORT usColumn, HVIO hvio);

// The screen's mode; fails with ERROR_VIO_DETACHED in a session that has
// no screen (a detached program).
typedef struct _VIOMODEINFO {
    USHORT cb;
    UCHAR fbType;
    UCHAR color;
    USHORT col;
    USHORT row;
} VIOMODEINFO;
typedef VIOMODEINFO* PVIOMODEINFO;
APIRET16 APIENTRY16 VioGetMode(PVIOMODEINFO pvioModeInfo, HVIO hvio);

// ---- keyboard
#define IO_WAIT 0
#define IO_NOWAIT 1

// fbStatus bits
#define KBDTRF_EXTENDED_CODE 0x02
#define KBDTRF_FINAL_CHAR_IN 0x40

typedef struct _KBDKEYINFO {
    UCHAR chChar;
    UCHAR chScan;
    UCHAR fbStatus;
    UCHAR bNlsShift;
    USHORT fsState;
    ULONG time;
} KBDKEYINFO;
typedef KBDKEYINFO* PKBDKEYINFO;

// KBDINFO fsMask bits
#define KEYBOARD_ECHO_ON 0x0001
#define KEYBOARD_ECHO_OFF 0x0002
#define KEYBOARD_BINARY_MODE 0x0004
#define KEYBOARD_ASCII_MODE 0x0008

typedef struct _KBDINFO {
    USHORT cb;
    USHORT fsMask;
    USHORT chTurnAround;
    USHORT fsInterim;
    USHORT fsState;
} KBDINFO;
typedef KBDINFO* PKBDINFO;

APIRET16 APIENTRY16 KbdCharIn(PKBDKEYINFO pkbci, USHORT fWait, HKBD hkbd);
APIRET16 APIENTRY16 KbdPeek(PKBDKEYINFO pkbci, HKBD hkbd);
APIRET16 APIENTRY16 KbdGetStatus(PKBDINFO pkbdinfo, HKBD hkbd);
APIRET16 APIENTRY16 KbdSetStatus(PKBDINFO pkbdinfo, HKBD hkbd);

// ---- exceptions: the signal exceptions a process receives when it is
// asked to end (DosKillProcess, the end of its session) or the user
// breaks in, delivered to the handlers the process has registered, newest
// first.
#define XCPT_SIGNAL 0xC0010003UL
#define XCPT_SIGNAL_INTR 1
#define XCPT_SIGNAL_KILLPROC 3
#define XCPT_SIGNAL_BREAK 4
#define XCPT_CONTINUE_SEARCH 0x00000000UL
#define XCPT_CONTINUE_EXECUTION 0xFFFFFFFFUL
#define EXCEPTION_MAXIMUM_PARAMETERS 4

typedef struct _EXCEPTIONREPORTRECORD {
    ULONG ExceptionNum;
    ULONG fHandlerFlags;
    struct _EXCEPTIONREPORTRECORD* NestedExceptionReportRecord;
    PVOID ExceptionAddress;
    ULONG cParameters;
    ULONG ExceptionInfo[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTIONREPORTRECORD;
typedef EXCEPTIONREPORTRECORD* PEXCEPTIONREPORTRECORD;

struct _EXCEPTIONREGISTRATIONRECORD;
struct _CONTEXT;
typedef struct _CONTEXT* PCONTEXTRECORD;
typedef ULONG APIENTRY _ERR(PEXCEPTIONREPORTRECORD, struct _EXCEPTIONREGISTRATIONRECORD*, PCONTEXTRECORD, PVOID);
typedef _ERR* ERR;
typedef struct _EXCEPTIONREGISTRATIONRECORD {
    struct _EXCEPTIONREGISTRATIONRECORD* prev_structure;
    ERR ExceptionHandler;
} EXCEPTIONREGISTRATIONRECORD;
typedef EXCEPTIONREGISTRATIONRECORD* PEXCEPTIONREGISTRATIONRECORD;

APIRET APIENTRY DosSetExceptionHandler(PEXCEPTIONREGISTRATIONRECORD pERegRec);
APIRET APIENTRY DosUnsetExceptionHandler(PEXCEPTIONREGISTRATIONRECORD pERegRec);
// A handler that took a signal exception says so before the next one of
// that kind can come.
APIRET APIENTRY DosAcknowledgeSignalException(ULONG ulSignalNum);
