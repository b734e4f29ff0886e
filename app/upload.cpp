// The upload: the caller's go-ahead, the external receive program run
// through the command interpreter, the received-file test, and the job
// file that logs the caller on again after the call to process the packet.
#include <cstdlib>
#include <mutex>

#include "app/appconfig.h"
#include "app/credentials_record.h"
#include "app/screens.h"
#include "app/upload.h"
#include "platform/system.h"
#include "port/port.h"
#include "record/session.h"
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

void RunReceiveProgram() {
    Text arguments = Text("/C ") + AppConfig.ReceiveProgram + " " + AppConfig.ReceiveArguments +
                     " " + ReceivedFilePath();
    // Whether it started or how it ended is not looked at: only the file
    // it leaves behind counts.
    // The receive program shares the line: the door's last screen is on
    // it before the program starts. The line is handed over first, since
    // that screen tells the caller to send: from then on every byte that
    // comes is the program's, and none may be taken by the door (a key
    // wait's reader still in a read, say).
    // Port calls, under the output lock like all: the monitor may end the
    // call from its thread at any moment, the program's run included.
    {
        OutputGuard guard;
        PortRelayStart();
        PortFlush();
    }
    SystemRunProgram(SystemGetEnv("COMSPEC"), arguments);
    OutputGuard guard;
    PortRelayStop();
}

// A name for the new job file beside the old one, so that the rename that
// replaces it stays within one directory. Each node gets its own, since
// nodes may write their jobs side by side. Empty when the directory is too
// long to take it: a cut name would be some other path.
Text JobTempName() {
    const Text& job = AppConfig.JobFileName;
    int dirLength = job.Length();
    while (dirLength > 0 && job.At(dirLength - 1) != '\\' && job.At(dirLength - 1) != '/' &&
           job.At(dirLength - 1) != ':')
        --dirLength;
    Text name = Text("DVJOB") + IntToText(Session.Node) + ".TMP";
    if (dirLength + name.Length() > TextMax) return Text();
    Text temp = SubText(job, 0, dirLength) + name;
    if (UpperCase(temp) == UpperCase(job)) temp.Data[temp.Len - 1] = '2';
    return temp;
}

bool WriteLine(int handle, const Text& line) {
    return FileWrite(handle, line.Data, line.Length()) && FileWrite(handle, "\r\n", 2);
}

// A receiver that ends because the caller hung up may leave part of the
// packet at its path. Its exit status is not looked at, so the line is:
// only a packet whose caller is still there when the receiver ends is
// taken as received (the session then ends as every hang-up does).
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

bool WriteJobFile() {
    // The credential step lets no refused character through; should one
    // ever arrive here, no job is better than a job that runs a command
    // the caller chose.
    if (HoldsRefusedCharacter(Credentials.UserName) || HoldsRefusedCharacter(Credentials.Password))
        return false;
    Text temp = JobTempName();
    if (temp.Empty()) return false;
    static bool exitWaits = false;
    if (!exitWaits) exitWaits = std::atexit(WaitForTheJobWrite) == 0;
    std::lock_guard<std::mutex> writing(JobWrite);
    // Owner-only: the job holds the caller's password in the clear, which
    // the BBS program needs as a log-on answer.
    int handle = FileCreate(temp, true);
    if (handle < 0) return false;
    bool written = WriteLine(handle, AppConfig.JobPrefix) && WriteLine(handle, JobLine2());
    FileClose(handle);
    // The BBS side runs whatever job file it finds: the job appears whole
    // or not at all.
    if (!written || !FileReplace(temp, AppConfig.JobFileName)) {
        FileRemove(temp);
        return false;
    }
    return true;
}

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
    // A packet of that name may be lying there from an earlier call or a
    // failed transfer: only one this call's receiver created or wrote
    // counts. The old one stays where it is; it is not the door's.
    const FileMark before = FileMarkOf(ReceivedFilePath());
    RunReceiveProgram();
    NewLine();
    NewLine();

    if (!CallStillOn() || !FileExists(ReceivedFilePath()) || FileMarkOf(ReceivedFilePath()) == before) {
        ClearScreen();
        NewLine();
        NewLine();
        SayLn("|13E R R O R ! ! |12F|04ile |12n|04ot |12f|04ound.");
        PressEnter();
        return;
    }

    // The job goes out before the result screen waits for Enter: a caller
    // who hangs up, runs out of time or walks away there has still sent
    // the packet, and the BBS side must still process it. Nothing is shown
    // whether this works or not.
    WriteJobFile();
    ClearScreen();
    DrawFrame();
    DrawLogo();
    GotoXY(2, 10);
    Say(Text("|15Recieved file: ") + AppConfig.UploadFileName + ".");
    GotoXY(1, 23);
    PressEnter();
}
