// What a failed wait says: both screens, the logs' tails and, while the
// program still runs, where each of its session's processes waits.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "rig/process_state.h"

namespace harness {

std::string Printable(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

namespace {

std::string FileText(const std::string& path) {
    std::string out;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    close(fd);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\0')) out.pop_back();
    return out;
}

// A program that has not ended when a test expected it to: is it waiting
// for something (a key, a lock, a child) or is it the rig that waits in

}  // namespace

// vain? Every process of the program's session (the rig makes it a session
// leader) with its state and where the kernel has it waiting, each thread
// likewise, and the console terminal's mode (a key typed while it is
// still in line mode waits in the terminal for a line end).
std::string SessionProcesses(pid_t session) {
    std::string out;
    std::error_code e;
    for (const auto& proc : std::filesystem::directory_iterator("/proc", e)) {
        std::string name = proc.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = FileText(proc.path() / "stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // After the name: state, ppid, pgrp, session.
        char state = 0;
        long ppid = 0, pgrp = 0, sid = 0;
        if (sscanf(stat.c_str() + close + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &sid) != 4 || sid != session)
            continue;
        std::string cmdline = FileText(proc.path() / "cmdline");
        for (char& c : cmdline)
            if (c == '\0') c = ' ';
        out += "  " + name + " ppid " + std::to_string(ppid) + " pgrp " + std::to_string(pgrp) + " " + state + " " +
               FileText(proc.path() / "wchan") + " : " + cmdline.substr(0, 100) + "\n";
        for (const auto& task : std::filesystem::directory_iterator(proc.path() / "task", e)) {
            std::string t = FileText(task.path() / "stat");
            size_t tc = t.rfind(')');
            if (tc == std::string::npos || tc + 2 >= t.size()) continue;
            out += "    thread " + task.path().filename().string() + " " + t[tc + 2] + " " +
                   FileText(task.path() / "wchan") + "\n";
        }
    }
    int fd = open(("/proc/" + std::to_string(session) + "/fd/0").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        termios modes{};
        if (tcgetattr(fd, &modes) == 0)
            out += std::string("  console terminal: ") + ((modes.c_lflag & ICANON) ? "line mode" : "raw") +
                   ((modes.c_lflag & ECHO) ? ", echoing" : "") + "\n";
        ::close(fd);
    }
    return out;
}


std::string ProcessState::Dump() const {
    std::lock_guard<std::mutex> guard(Lock);
    std::string out;
    out += Reaped ? "program ended with status " + std::to_string(Status) + "\n"
                  : "program still running; its session:\n" + SessionProcesses(Pid);
    const char* names[2] = {"console", "caller"};
    for (int side = 0; side < 2; ++side) {
        const SideState& s = Sides[side];
        if (side == CallerSide && CallerLine.Kind == LineKind::None) continue;
        out += std::string("---- ") + names[side] + " screen, ";
        out += ScreenDump(side);
        size_t tail = s.Log.size() > 300 ? s.Log.size() - 300 : 0;
        out += std::string("---- last bytes on the ") + names[side] + " side (" + std::to_string(s.Log.size()) +
               " in all): " + Printable(s.Log.substr(tail)) + "\n";
    }
    return out;
}

std::string ProcessState::ScreenDump(int side) const {
    std::string out;
    const SideState& s = Sides[side];
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(s.Term), &cursor);
    out += "cursor at column " + std::to_string(cursor.col + 1) + ", row " + std::to_string(cursor.row + 1) + "\n";
    for (int row = 1; row <= ScreenRows; ++row) {
        char label[8];
        snprintf(label, sizeof label, "%2d|", row);
        out += label + TrimRight(RowText(s, row)) + "\n";
    }
    return out;
}

}  // namespace harness
