/*
 * Keeps figures as a text file of name and value pairs, read into a sorted map and written back
 * whole. Writing replaces the file, so a caller that measured only some figures must pass the
 * others along too.
 */
#include "process/previous_figures.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

std::string FiguresPath() { return std::string(DUNVEL_SOURCE_DIR) + "/bench/figures.txt"; }

}  // namespace

Figures ReadFigures() {
    Figures figures;
    std::ifstream in(FiguresPath());
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        double value = 0;
        // A line lacking a name or a number is skipped; a repeated name keeps its last value.
        if (fields >> name >> value) figures[name] = value;
    }
    return figures;
}

void WriteFigures(const Figures& figures) {
    std::ofstream out(FiguresPath());
    out << "# tools/bench's figures of its last run, compared with the next run's.\n";
    char value[32];
    for (const auto& [name, figure] : figures) {
        // Two decimals are kept, so 0.004 is stored as 0, which AgainstPrevious treats as no
        // earlier figure.
        std::snprintf(value, sizeof value, "%g", std::round(figure * 100) / 100);
        out << name << ' ' << value << '\n';
    }
}

std::string AgainstPrevious(double now, const Figures& previous, const std::string& name, const char* unit) {
    auto found = previous.find(name);
    if (found == previous.end() || found->second <= 0) return "no figure of an earlier run";
    char text[96];
    std::snprintf(text, sizeof text, "%.2fx the last run's %g %s", now / found->second, found->second, unit);
    return text;
}
