// The readers of the files a BBS and its sysop leave for the door: the
// configuration file (door lines and application lines), DOOR.SYS and
// DORINFO1.DEF (and DOOR32.SYS where the build reads it), each given the whole input as its file. A reader may end
// the process with a set-up message, never crash, never write a file.
#include "app/appconfig.h"
#include "buildinfo.h"
#include "record/session.h"
#include "rig/rig.h"
#include "session/config.h"
#include "session/dropfile.h"

namespace {

Text DoorPath(const char* name) {
    std::string p = FuzzDir() + "/" + name;
    return Text(p.c_str());
}

void ReadDrop() { ReadDropFile(); }

void CheckDrop() {
    FUZZ_CHECK(Session.Node != 0);
    if constexpr (!Build::Dos) FUZZ_CHECK(Session.PortNumber <= 9);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const char* name : {"dunvel.cfg", "DOOR.SYS", "DORINFO1.DEF", "DOOR32.SYS"}) FuzzWriteFile(name, data, size);

    FuzzResetDoor();
    Session.ConfigFileName = DoorPath("dunvel.cfg");
    if (FuzzRun(LoadConfig))
        FUZZ_CHECK(Session.DropType == DropLocal || Session.DropType == DropDoorSys ||
                   Session.DropType == DropDorinfo || (Build::ReadsDoor32Sys && Session.DropType == DropDoor32Sys));
    else
        FUZZ_CHECK(FuzzExitCode != 0);
    FuzzRun(LoadAppConfig);

    for (int alias = 0; alias < 2; ++alias) {
        for (DropKind kind : {DropDoorSys, DropDorinfo, DropDoor32Sys}) {
            if (kind == DropDoor32Sys && !Build::ReadsDoor32Sys) continue;
            FuzzResetDoor();
            Session.DropPath = Text(FuzzDir().c_str()) + "\\";
            Session.DropType = kind;
            Session.UseAlias = alias;
            Session.Node = 1;
            FUZZ_CHECK(FuzzRun(ReadDrop));
            CheckDrop();
        }
    }
    return 0;
}
