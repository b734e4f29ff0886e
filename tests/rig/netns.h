// A network namespace of the test's own, joined to this one by a veth
// pair, whose far end can be made to stop answering: a firewall rule
// there drops every packet, as a caller's router does when it goes down
// (a peer process that is merely stopped will not do: its kernel still
// answers the door's keep-alive probes). Gone with the object.
#pragma once
#include <string>

namespace rig {

struct NetNamespace {
    std::string Name;
    std::string Host;  // the address of this namespace's end
    std::string Peer;  // the address of the far end, inside Name
    // Why the namespace could not be made (not root, or a step failed); empty when it is ready.
    std::string Problem;

    NetNamespace();
    ~NetNamespace();
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    // From now on the far side neither answers nor sends anything.
    bool StopAnswering() const;
    // A TCP connection from inside the namespace to this end's port; -1
    // when none could be made.
    int ConnectFromInside(int port) const;

private:
    std::string Near, Far;
};

}  // namespace rig
