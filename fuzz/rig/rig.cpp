#include "rig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/appconfig.h"
#include "app/credentials.h"
#include "fakes/fakes.h"
#include "port/console.h"
#include "record/session.h"
#include "terminal/chat.h"
#include "terminal/keys.h"
#include "terminal/output.h"
#include "tests/temp_dir.h"

int FuzzExitCode = 0;
std::jmp_buf* FuzzExitJump = nullptr;

void FuzzSystemReset();

void FuzzResetDoor() { ResetDoorWith(FuzzSystemReset); }

// The door's code holds no resources across the jump that matter here:
// texts are plain arrays, files are closed by the readers before anything
// can end the process, and the output lock is recursive and taken by this
// one thread only.
bool FuzzRun(void (*step)()) {
    std::jmp_buf here;
    FuzzExitJump = &here;
    if (setjmp(here) != 0) {
        FuzzExitJump = nullptr;
        return false;
    }
    step();
    FuzzExitJump = nullptr;
    return true;
}

const std::string& FuzzDir() {
    static std::string dir = [] {
        std::string made = testtemp::MakeDir("dunvel-fuzz");
        if (made.empty()) FuzzFail("mkdtemp");
        return made;
    }();
    return dir;
}

void FuzzWriteFile(const std::string& name, const uint8_t* data, size_t size) {
    std::ofstream out(FuzzDir() + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<Text> FuzzTexts(const uint8_t* data, size_t size) {
    std::vector<Text> texts;
    do {
        int n = size > TextMax ? TextMax : static_cast<int>(size);
        texts.emplace_back(reinterpret_cast<const char*>(data), n);
        data += n;
        size -= static_cast<size_t>(n);
    } while (size > 0);
    return texts;
}

void FuzzFail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
