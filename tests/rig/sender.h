// lrzsz's sz, the caller's side of an upload, as the tests and the bench
// run it: on a descriptor of its own (StartSz), or joined to the caller's
// end of a door's line through a socket the rig relays (Sender).
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace rig {

// argv (its program looked up in PATH) run in dir on line, its standard
// input and output, as a transfer program runs on a caller's line; its
// messages into dir/log. The pid, or -1 when it could not be started.
pid_t RunOnLine(int line, const std::filesystem::path& dir, const std::vector<std::string>& argv,
                const std::string& log);

// sz sending files from dir on line (its standard input and output), its
// messages into dir/sz.log; options go before the files' names (-e, -w N,
// ...). The pid, or -1 when it could not be started.
pid_t StartSz(int line, const std::filesystem::path& dir, const std::vector<std::string>& files,
              const std::vector<std::string>& options = {});

// The exit status of a child (a signal is 128 + its number); -1 when it
// has not ended by until, and then it is killed and reaped. Looks every
// pollEvery, which a bench timing the end sets short.
int WaitEnd(pid_t pid, std::chrono::steady_clock::time_point until,
            std::chrono::microseconds pollEvery = std::chrono::milliseconds(5));

// What a line does to the bytes it carries, one block at a time, on their
// way to the receiver (toReceiver) or back to sz: the noisy link's rig.
using LineDamage = std::function<void(std::string& bytes, bool toReceiver)>;

// sz sending from dir as a caller's terminal program runs it: on a line of
// its own, here a socket that the rig joins to the caller's end of the
// door's line. (Run straight on a pty master, sz's own mode changes would
// act on the door's side of the pty and flush what the receiver had not
// read yet.)
struct Sender {
    pid_t Pid = -1;
    int Status = -1;
    int Relay = -1;
    std::atomic<bool> Stop{false};
    std::thread Joiner;
    LineDamage Damage;

    Sender(int line, const std::filesystem::path& dir, const std::string& file,
           const std::vector<std::string>& options = {}, LineDamage damage = {});
    // A batch: the files in the order given.
    Sender(int line, const std::filesystem::path& dir, const std::vector<std::string>& files,
           const std::vector<std::string>& options = {}, LineDamage damage = {});
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender();

    // The exit status, or -1 when it has not ended in time.
    int Wait(int timeoutMs);
    void Kill();

    // Copies both ways until told to stop (the relay's thread).
    void Join(int line);
    bool Pass(int fd, const char* bytes, size_t n, bool toReceiver);
    bool WriteOut(int fd, const char* bytes, size_t n, bool socket = false);
};

}  // namespace rig
