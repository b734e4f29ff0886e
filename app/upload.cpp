// The upload: the caller's go-ahead, the external receive program run
// through the command interpreter, the received-file test, and the job
// file that logs the caller on again after the call to process the packet.
#include <cstdlib>
#include <mutex>

#include "app/appconfig.h"
#include "app/credentials_record.h"
#include "app/quiet_line.h"
#include "app/receive_step.h"
#include "app/screens.h"
#include "app/side_names.h"
#include "app/upload.h"
#include "platform/system.h"
#include "port/console.h"
#include "port/port.h"
#include "record/session.h"
#include "record/sysop_note.h"
#include "terminal/keys.h"
#include "terminal/output.h"

namespace {

uint8_t UpperKey(uint8_t key) {
    return (key >= 'a' && key <= 'z') ? static_cast<uint8_t>(key - 'a' + 'A') : key;
}

// The first "%h" (lower case only) becomes the handle number, when it
// starts within the first 79 characters.
void SubstitutePortHandle() {
    Text& args = AppConfig.ReceiveArguments;
    int at = FindText(args, "%h");
    if (at < 0 || at > 78) return;
    args = SubText(args, 0, at) + IntToText(PortProgramHandle()) + SubText(args, at + 2, TextMax);
}

Text ReceivedFilePath() {
    return AppConfig.UploadDirectory + AppConfig.UploadFileName;
}

// Waits for Y, N or Enter; other keys are ignored without an echo.
bool CallerWantsUpload() {
    for (;;) {
        uint8_t key;
        GetKey(key);
        key = UpperKey(key);
        if (key == 'N') return false;
        if (key == 'Y' || key == 13) return true;
    }
}

Text ReceiveArgumentText() {
    return Text("/C ") + AppConfig.ReceiveProgram + " " + AppConfig.ReceiveArguments + " " + ReceivedFilePath();
}

// The receive program shares the line: the door's last screen is on it
// before the program starts. The line is handed over first, since that
// screen tells the caller to send: from then on every byte that comes is
// the program's, and none may be taken by the door (a key wait's reader
// still in a read, say).
// Port calls, under the output lock like all: the monitor may end the
// call from its thread at any moment, the program's run included.
void HandOverTheLine() {
    OutputGuard guard;
    PortRelayStart();
    PortFlush();
}

void TakeBackTheLine() {
    OutputGuard guard;
    PortRelayStop();
}

// The sysop gets these: on the console at a row the screens leave free
// (below the frame, beside the Enter pause), and in the log when the door
// runs headless. A long note goes on over the rows below, up to rows of them.
void NoteOnConsole(int row, const Text& note, int rows = 1) { SysopNote(row, note, rows); }

constexpr int NoteRow = 22;
constexpr int SecondNoteRow = 24;

// Exit statuses by which the command interpreters say they could not run
// the program at all: a POSIX shell's "cannot execute" and "not found",
// and the Windows interpreter's "not recognized".
bool InterpreterCouldNotRun(int status) { return status == 126 || status == 127 || status == 9009; }

// Why the receive step gave no packet, for the sysop; empty when the
// program ran well and simply left no file.
Text WhyNoPacket(const Text& comspec, const ProgramRun& run) {
    if (!run.Started && comspec.Empty()) return "COMSPEC is not set: no command interpreter to run the receiver";
    if (!run.Started) return Text("Command interpreter ") + comspec + " not started: " + run.Why;
    if (run.Status == 0) return Text();
    Text why = Text("Receive program ") + AppConfig.ReceiveProgram + " failed: exit status " + IntToText(run.Status);
    if (InterpreterCouldNotRun(run.Status)) why += " (the command interpreter could not run it)";
    return why;
}

bool WriteLine(int handle, const Text& line) {
    return FileWrite(handle, line.Data, line.Length()) && FileWrite(handle, "\r\n", 2);
}

// Where the interpreter passes no status on, a receiver that ended
// because the caller hung up (leaving part of the packet at its path)
// ends well in the door's eyes: there only a packet whose caller is still
// there when the receiver ends is taken as received (the session then
// ends as every hang-up does). Where the status comes, it decides.
bool CallStillOn() {
    if (Session.Local) return true;
    OutputGuard guard;  // a port call, with the monitor's thread beside it
    return !Session.Exiting && PortCarrier();
}

}  // namespace

bool FileExists(const Text& path) {
    int handle = FileOpenRead(path);
    if (handle < 0) return false;
    FileClose(handle);
    return true;
}

Text JobLine2() {
    return AppConfig.JobPrefix + AppConfig.BbsProgram + " -l" + AppConfig.LSwitchValue +
           " \"-j" + Credentials.UserName + ";y;" + Credentials.Password + AppConfig.KeysTail;
}

namespace {

// Held while the job is written and put in place. The session monitor may
// end the process meanwhile; the exit routine then waits for the few file
// calls to finish, so neither a half-written temporary file is left
// behind nor (on OS/2 and DOS, whose rename cannot replace) the old job
// removed without the new one in its place.
std::mutex JobWrite;

void WaitForTheJobWrite() { std::lock_guard<std::mutex> wait(JobWrite); }

}  // namespace

bool WriteJobFile(Text& why) {
    // The credential step lets no refused character through; should one
    // ever arrive here, no job is better than a job that runs a command
    // the caller chose.
    if (HoldsRefusedCharacter(Credentials.UserName) || HoldsRefusedCharacter(Credentials.Password)) {
        why = "the caller's answers hold a character the job cannot carry";
        return false;
    }
    static bool exitWaits = false;
    if (!exitWaits) exitWaits = std::atexit(WaitForTheJobWrite) == 0;
    std::lock_guard<std::mutex> writing(JobWrite);
    // Beside the job, so that the rename that replaces it stays within
    // one directory; a new name each run, so that nothing left or planted
    // at one can stop the job.
    Text temp;
    const int handle = CreateBeside(AppConfig.JobFileName, "DVJ", ".TMP", temp, why);
    if (handle < 0) return false;
    bool written = WriteLine(handle, AppConfig.JobPrefix) && WriteLine(handle, JobLine2());
    if (!written) why = FileLastError();
    FileClose(handle);
    // The BBS side runs whatever job file it finds: the job appears whole
    // or not at all.
    if (written && !FileReplace(temp, AppConfig.JobFileName)) {
        why = FileLastError();
        written = false;
    }
    if (!written) FileRemove(temp);
    return written;
}

namespace {

// Exit code for the BBS: the packet arrived but its job could not be
// written, so the packet will not be processed unless someone acts.
constexpr int JobNotWrittenExit = 2;

void ShowNoPacket(const Text& why) {
    ClearScreen();
    NewLine();
    NewLine();
    SayLn("|13E R R O R ! ! |12F|04ile |12n|04ot |12f|04ound.");
    if (!why.Empty()) NoteOnConsole(NoteRow, why, 3);
    PressEnter();
}

}  // namespace

void RunUpload() {
    SubstitutePortHandle();

    ClearScreen();
    DrawFrame();
    DrawLogo();
    GotoXY(2, 10);
    Say("|12R|04eady |12t|04o |12b|04egin |12u|04pload|15? ");
    if (!CallerWantsUpload()) return;

    GotoXY(2, 12);
    Say("|14Begin sending file now.");
    const Text comspec = SystemGetEnv("COMSPEC");
    const Text packet = ReceivedFilePath();
    HandOverTheLine();
    // The receiver always makes the packet anew: one lying at its path
    // (from an earlier call, or left by a failed transfer) is set aside
    // first, so a packet there afterwards is this call's, even one the
    // same to the byte and the time stamp as the one before. No port call
    // from here until the step is let go or closed: the thread that ends
    // the process waits for that.
    Text stepWhy;
    if (!OpenReceiveStep(packet, stepWhy)) {
        TakeBackTheLine();
        NewLine();
        NewLine();
        ShowNoPacket(Text("Old packet not moved aside: ") + stepWhy);
        return;
    }
    Session.ProgramRunning = true;
    SystemSignal();  // the monitor passes at its program rate from now on
    const ProgramRun run = SystemRunProgram(comspec, ReceiveArgumentText());
    Session.ProgramRunning = false;
    // A receiver that failed may leave part of the packet. One that ended
    // with 0 has received it, whether or not the caller is still there.
    const bool ranWell = run.Started && run.Status == 0;
    const bool statusCame = InterpreterPassesStatus(comspec);
    bool received = false, queued = false, settled = true;
    Text jobWhy, keptAs;
    if (statusCame) {
        received = ranWell && FileExists(packet);
        // The job goes out before anything else: a caller who hangs up,
        // runs out of time or walks away from now on has still sent the
        // packet, and the BBS side must still process it.
        if (received) queued = WriteJobFile(jobWhy);
        settled = CloseReceiveStep(received && queued, keptAs, stepWhy);
    } else {
        LetGoOfReceiveStep();
    }
    TakeBackTheLine();
    QuietTheLine(!ranWell);
    if (!statusCame) {
        received = ranWell && FileExists(packet) && CallStillOn();
        if (HoldReceiveStep()) {
            if (received) queued = WriteJobFile(jobWhy);
            settled = CloseReceiveStep(received && queued, keptAs, stepWhy);
        } else {
            received = false;  // the call ended meanwhile, and the step with it
        }
    }
    NewLine();
    NewLine();

    if (!received) {
        ShowNoPacket(settled ? WhyNoPacket(comspec, run) : stepWhy);
        return;
    }

    if (!queued) SetCallEndExitCode(JobNotWrittenExit);
    ClearScreen();
    DrawFrame();
    DrawLogo();
    GotoXY(2, 10);
    if (queued) {
        Say(Text("|15Recieved file: ") + AppConfig.UploadFileName + ".");
    } else {
        Say("|13E R R O R ! ! |12P|04acket |12a|04rrived|15, |12b|04ut |12i|04t |12c|04ould |12n|04ot |12b|04e "
            "|12q|04ueued|15.");
        NoteOnConsole(NoteRow, Text("Job file not written: ") + jobWhy);
        // An older job may name the packet's path: the packet that came is
        // kept under its side name for the sysop to process.
        NoteOnConsole(SecondNoteRow,
                      settled ? AppConfig.JobFileName + ", packet kept as " + keptAs : stepWhy);
    }
    GotoXY(1, 23);
    PressEnter();
}
