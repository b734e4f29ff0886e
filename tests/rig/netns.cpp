/*
 * Builds a network namespace by running ip commands through the shell, with a veth pair as the
 * wire to it. The constructor reports failure in Problem instead of throwing, so a test has to
 * look there first. Connections from inside must be made before the firewall rules go in, because
 * those drop new connections as well as established ones.
 */
#include "rig/netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace rig {

namespace {

// A command line through the shell, its output dropped; true when it
// succeeded.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

NetNamespace::NetNamespace() {
    const int id = getpid();
    Name = "dunvel-ns-" + std::to_string(id);
    Near = "dns" + std::to_string(id) + "a";
    Far = "dns" + std::to_string(id) + "b";
    // Pid 12345 gives 10.245.246.: 200 + 45, then 246 % 250. Pids 12500 apart get the same
    // network.
    const std::string net = "10." + std::to_string(200 + id % 50) + "." + std::to_string((id / 50) % 250) + ".";
    Host = net + "1";
    Peer = net + "2";
    if (geteuid() != 0) {
        Problem = "making a network namespace needs root";
        return;
    }
    const std::string inside = "ip netns exec " + Name + " ";
    // The far end is moved before it is configured, since a link loses its addresses when it
    // changes namespace.
    const std::string steps[] = {
        "ip netns add " + Name,
        "ip link add " + Near + " type veth peer name " + Far,
        "ip link set " + Far + " netns " + Name,
        "ip addr add " + Host + "/30 dev " + Near,
        "ip link set " + Near + " up",
        inside + "ip addr add " + Peer + "/30 dev " + Far,
        inside + "ip link set " + Far + " up",
        inside + "ip link set lo up",
    };
    for (const std::string& step : steps) {
        if (!Shell(step)) {
            Problem = "could not run: " + step;
            return;
        }
    }
}

NetNamespace::~NetNamespace() {
    // This also runs after a partial set-up, where failing commands are ignored. An open socket
    // can keep the namespace alive once its name is gone, so the link is deleted separately.
    Shell("ip netns del " + Name);
    Shell("ip link del " + Near);
}

bool NetNamespace::StopAnswering() const {
    const std::string rules = "add table inet dunvel; "
                              "add chain inet dunvel in { type filter hook input priority 0; policy drop; }; "
                              "add chain inet dunvel out { type filter hook output priority 0; policy drop; }";
    return Shell("ip netns exec " + Name + " nft '" + rules + "'");
}

int NetNamespace::ConnectFromInside(int port) const {
    int result = -1;
    // A thread of its own joins the namespace, so that the test's other
    // threads stay where they are.
    std::thread inside([&] {
        int ns = open(("/run/netns/" + Name).c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) return;
        close(ns);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, Host.c_str(), &address.sin_addr);
        // A socket stays in the namespace it was created in, so the descriptor still works for the
        // test after this thread ends.
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            result = s;
        else
            close(s);
    });
    inside.join();
    return result;
}

}  // namespace rig
