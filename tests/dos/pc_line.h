// A caller's line for the FOSSIL tests: a pty whose device the stand-in
// PC finds as COMn, with the far end held by the test.
#pragma once
#include <cstdlib>
#include <memory>
#include <string>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include "standin/dos/standin_pc.h"

// An environment variable set for a test and put back as it was when the
// test ends: a test after it in the same program finds no device that has
// gone.
struct ScopedVariable {
    std::string Name;
    bool WasSet = false;
    std::string Was;

    ScopedVariable(const std::string& name, const std::string& value) : Name(name) {
        if (const char* before = std::getenv(name.c_str())) {
            WasSet = true;
            Was = before;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (WasSet)
            setenv(Name.c_str(), Was.c_str(), 1);
        else
            unsetenv(Name.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
};

struct PcLine {
    int Far = -1;   // the caller's end
    int Near = -1;  // a second descriptor on the device, for inspecting it
    std::string Device;
    std::unique_ptr<ScopedVariable> Com;  // COMn, naming the device

    explicit PcLine(int comNumber) {
        char name[128];
        if (openpty(&Far, &Near, name, nullptr, nullptr) != 0) return;
        Device = name;
        Com = std::make_unique<ScopedVariable>("COM" + std::to_string(comNumber), name);
    }
    ~PcLine() {
        if (Far >= 0) close(Far);
        if (Near >= 0) close(Near);
    }
    PcLine(const PcLine&) = delete;
    PcLine& operator=(const PcLine&) = delete;
    void Send(const std::string& bytes) {
        ssize_t n = write(Far, bytes.data(), bytes.size());
        (void)n;
        // Wait until the bytes have crossed to the device side.
        pollfd p{Near, POLLIN, 0};
        poll(&p, 1, 1000);
    }
    // What has reached the caller's end within a moment.
    std::string Received() {
        std::string got;
        char buf[256];
        pollfd p{Far, POLLIN, 0};
        while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
            ssize_t n = read(Far, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
};

// The interrupt calls recorded since Record(true), of one interrupt.
inline std::vector<StandinPc::Call> CallsTo(int interrupt) {
    std::vector<StandinPc::Call> out;
    for (const StandinPc::Call& c : StandinPc::Calls())
        if (c.Interrupt == interrupt) out.push_back(c);
    return out;
}
