// The guide's table of the configuration, line by line, says what the
// sample configurations hold: each row's Linux value is that line of
// example/dunvel.cfg, and its Windows value that line of both Windows
// samples (or, on line 3, of each in turn: the COM port's, the telnet
// server's). A sample changed without the guide fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> FileLines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// The table's cells, split at the bars (none of these cells holds one
// outside a code span).
std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> out;
    std::string cell;
    bool code = false;
    for (size_t i = 1; i < row.size(); ++i) {
        if (row[i] == '`') code = !code;
        if (row[i] == '|' && !code) {
            out.push_back(cell);
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    return out;
}

std::vector<std::string> CodeSpans(const std::string& cell) {
    std::vector<std::string> out;
    for (size_t at = cell.find('`'); at != std::string::npos; at = cell.find('`', at + 1)) {
        size_t end = cell.find('`', at + 1);
        if (end == std::string::npos) break;
        out.push_back(cell.substr(at + 1, end - at - 1));
        at = end;
    }
    return out;
}

std::string Trimmed(const std::string& s) {
    size_t first = s.find_first_not_of(' '), last = s.find_last_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first, last - first + 1);
}

}  // namespace

TEST(GuideSamples, ConfigurationTableHoldsTheSamplesLines) {
    const fs::path source = DUNVEL_SOURCE_DIR;
    const auto linux = FileLines(source / "example/dunvel.cfg");
    const auto com = FileLines(source / "example/dunvel-win32-com.cfg");
    const auto telnet = FileLines(source / "example/dunvel-win32.cfg");
    ASSERT_EQ(linux.size(), 15u);
    ASSERT_EQ(com.size(), 15u);
    ASSERT_EQ(telnet.size(), 15u);

    std::ifstream readme(source / "README.md");
    std::string line;
    bool inTable = false;
    int rows = 0;
    while (std::getline(readme, line)) {
        // The heading's columns carry the marks that give each archive's
        // guide its own column (HTML comments, which a reader hides).
        const std::string bare = std::regex_replace(line, std::regex("<!--[^>]*-->"), "");
        if (bare.rfind("| line | Linux sample | Windows samples |", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable || line.rfind("|---", 0) == 0) continue;
        if (line.empty() || line[0] != '|') break;
        const std::vector<std::string> cells = Cells(line);
        ASSERT_GE(cells.size(), 3u) << line;
        const int number = std::stoi(Trimmed(cells[0]));
        ASSERT_TRUE(number >= 1 && number <= 15) << line;
        const size_t n = size_t(number - 1);
        SCOPED_TRACE("line " + std::to_string(number));
        ++rows;

        const std::vector<std::string> ours = CodeSpans(cells[1]);
        const std::string linuxValue = ours.empty() ? std::string() : ours[0];
        if (ours.empty()) {
            EXPECT_EQ(Trimmed(cells[1]), "empty");
        }
        EXPECT_EQ(linux[n], linuxValue);

        const std::vector<std::string> windows = CodeSpans(cells[2]);
        if (Trimmed(cells[2]) == "the same") {
            EXPECT_EQ(com[n], linuxValue);
            EXPECT_EQ(telnet[n], linuxValue);
        } else if (windows.size() == 2) {
            EXPECT_EQ(com[n], windows[0]);
            EXPECT_EQ(telnet[n], windows[1]);
        } else if (windows.size() == 1) {
            EXPECT_EQ(com[n], windows[0]);
            EXPECT_EQ(telnet[n], windows[0]);
        } else {
            EXPECT_EQ(Trimmed(cells[2]), "empty");
            EXPECT_EQ(com[n], "");
            EXPECT_EQ(telnet[n], "");
        }
    }
    EXPECT_EQ(rows, 15) << "the guide's table of the configuration lines is missing or short";
}
