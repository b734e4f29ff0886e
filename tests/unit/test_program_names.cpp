// How a receive program's name is looked for: the interpreter's own
// commands are no files, and a name with a directory is not searched for.
#include <gtest/gtest.h>

#include "base/program_names.h"

TEST(ProgramNames, InterpreterCommandsAndDirectories) {
    struct Case { const char* name; bool command, directory; };
    const Case cases[] = {
        {"copy", true, false},   {"CALL", true, false},     {"Type", true, false},
        {"copy.exe", false, false}, {"rz", false, false},   {"C:\\DOS\\COPY", false, true},
        {"bin/rz", false, true}, {"C:RZ.EXE", false, true}, {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsInterpreterCommand(Text(c.name)), c.command);
        EXPECT_EQ(HasDirectory(Text(c.name)), c.directory);
    }
}
