// The bench's own earlier figures, kept in bench/figures.txt: one
// "name value" line each (a line starting with # is a note). A part reads
// them before it measures and writes its new figures back, keeping the
// ones it did not measure, so that each run is compared with the one
// before; committing the file with the README's figures records them.
#pragma once
#include <map>
#include <string>

using Figures = std::map<std::string, double>;

// Empty when there is no file yet.
Figures ReadFigures();
void WriteFigures(const Figures& figures);
// "1.03x the last run's 151 kB", or that there is no earlier figure.
std::string AgainstPrevious(double now, const Figures& previous, const std::string& name, const char* unit);
