// The sysop's notes: the console's rows, and the log's lines with the
// date, the time and the node.
#include <gmock/gmock.h>

#include "app_rig.h"
#include "record/sysop_note.h"

namespace {

using SysopNoteTest = AppTest;

TEST_F(SysopNoteTest, LogLinesCarryTheTimeAndTheNode) {
    struct Case { const char* name; uint64_t millis; int node; std::string note, log; };
    const std::string full(255, 'n');
    const Case cases[] = {
        {"zeros kept", 3723000, 7, "one", "2027-01-04 01:02:03 node 7: one\n"},
        {"each line its own", 86399000, 255, "first\r\nsecond",
         "2027-01-04 23:59:59 node 255: first\n2027-01-04 23:59:59 node 255: second\n"},
        // The prefix does not cut a note that fills a whole text.
        {"a whole text", 0, 1, full, "2027-01-04 00:00:00 node 1: " + full + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFailureReport.clear();
        FakeMillis = c.millis;
        Session.Node = static_cast<uint8_t>(c.node);
        SysopLog(Text(c.note.c_str()));
        EXPECT_EQ(FakeFailureReport, c.log);
    }
}

// The note lies over the rows it is given and no further; what the console
// mirrors (cursor, colours) is as it was.
TEST_F(SysopNoteTest, NoteOnTheConsoleLeavesTheCursorAndColours) {
    ConsoleGotoXY(5, 3);
    ConsoleSetAttribute(0x1E);
    const std::string note = std::string(79, 'a') + std::string(79, 'b') + "c";
    SysopNote(20, Text(note.c_str()), 2);
    EXPECT_EQ(At(1, 20), std::string(79, 'a') + " ");
    EXPECT_EQ(At(1, 21), std::string(79, 'b') + " ");
    EXPECT_EQ(At(1, 22), std::string(80, ' '));
    EXPECT_EQ(FakeAttr(1, 20), 12);
    EXPECT_EQ(ConsoleColumn(), 5);
    EXPECT_EQ(ConsoleRow(), 3);
    EXPECT_EQ(ConsoleAttribute(), 0x1E);
    EXPECT_EQ(FakeFailureReport, Str(SysopLogPrefix()) + note + "\n");
    EXPECT_TRUE(FakeLineOut().empty()) << "the caller was sent the sysop's note";
}

}  // namespace
