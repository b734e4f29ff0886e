// The application lines of the configuration file, the program's own
// directory they are read from, and the help screen.
#include "app/appconfig.h"
#include "buildinfo.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "port/console.h"
#include "record/session.h"
#include "session/textfile.h"

AppConfigRecord AppConfig;

Text ProgramDirectory() {
    // The platform reports the path with backslashes on every build. A path
    // without any backslash gives empty text, so the file is then looked
    // for in the current directory rather than under a made-up one.
    Text path = SystemProgramPath();
    int keep = path.Length();
    while (keep > 0 && path.At(keep - 1) != '\\') --keep;
    return SubText(path, 0, keep);
}

void LoadAppConfig() {
    // Lines 1 to 5 belong to the door session, which reads them from the
    // current directory; a sysop may keep a different file there.
    AppConfig = AppConfigRecord{};
    TextFile file;
    if (!TextFileOpen(file, ProgramDirectory() + "dunvel.cfg")) return;
    for (int line = 1; line <= 5; ++line) TextFileReadLine(file);
    AppConfig.UploadFileName = TextFileReadLine(file);
    AppConfig.UploadDirectory = TextFileReadLine(file);
    AppConfig.JobFileName = TextFileReadLine(file);
    AppConfig.JobPrefix = TextFileReadLine(file);
    AppConfig.LSwitchValue = TextFileReadLine(file);
    AppConfig.BbsProgram = TextFileReadLine(file);
    AppConfig.KeysTail = TextFileReadLine(file);
    AppConfig.ReceiveProgram = TextFileReadLine(file);
    TextFileReadLine(file);  // line 14 has no use, but line 15 follows it
    AppConfig.ReceiveArguments = TextFileReadLine(file);
    TextFileClose(file);
}

void ShowHelp() {
    // No session is open yet: the help goes to the local console, and to
    // the standard output when that is a pipe or a file (a sysop's shell
    // with no console the door can draw on reads it there).
    static const char* const Lines[] = {
        "         Wren's Upload Door to deal with maximus",
        "         ----------------------------------------",
        "",
        "/?   - This screen ",
        "/B#  - Sets the locked baud rate to #, ex. dunvel.exe /B57600 ",
        "/D?  - Path to where the Drop file is found, ex. dunvel.exe /Dc:\\bbs ",
        "/L   - Local Mode ",
        "/Nx  - x is the node number, ex. pindrel.exe /N1 ",
        "/Hx  - Used for passing a hot OS/2 com handle to door",
    };
    // The options the lines above leave out.
    static const char* const MoreLines[] = {
        "/Tx  - x minutes for the call, in place of the drop file's",
        "/Mx  - x is the most minutes a call may have",
        "/Ix  - x minutes without a key end the call, 0 never",
        "/U   - The caller's alias from the drop file as the name",
        "/R   - The handle is a raw TCP connection, not telnet",
        "/Px  - A free node of node1 to nodex here (no x: all there are)",
    };
    static const char* const CheckLine = "/C   - Checks this node for a call, each item OK or its fix";
    ConsoleClearWindow();
    auto write = [](const char* line) {
        const Text text(line);
        ConsoleWriteLn(text);
        ScreenCopyToOutput(text.Data, text.Length());
    };
    for (const char* line : Lines) write(line);
    if constexpr (Build::ExtendedOptions)
        for (const char* line : MoreLines) write(line);
    write(CheckLine);
    EndProcess(1);
}
