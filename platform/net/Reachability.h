#pragma once
// Network reachability from the state of the local interfaces only: no
// outside host is contacted. An interface counts when it is up, running,
// not loopback and holds a routable address (IPv4, or IPv6 beyond
// link-local). Mobile data links (wwan, rmnet, ppp, ccmni) count as the
// mobile network; any other link, wireless or wired, as Wi-Fi, which is how
// the phone reports a connection that does not go over the mobile network.
#include <string>
#include <vector>

namespace tamor_platform {

enum class NetworkKind {
    NotReachable = 0,
    WiFi = 2,
    Mobile = 3,
};

struct InterfaceState {
    std::string name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    bool routableAddress = false;
};

class Reachability {
public:
    // The kind of the best usable interface: Wi-Fi before mobile.
    static NetworkKind Classify(const std::vector<InterfaceState>& interfaces);
    // The local interfaces as the system reports them (one entry per address).
    static std::vector<InterfaceState> Interfaces();
    // The setting TAMOR_NETWORK ("wifi", "mobile" or "none") when it holds
    // one of these, else Classify(Interfaces()): tests and commands choose
    // the network the engine believes it has.
    static NetworkKind Current();
    // The kind TAMOR_NETWORK names; false when it is unset or names none.
    // A kind set at run time (SetOverride) comes before the setting.
    static bool Override(NetworkKind* kind);
    // Forces the kind from now on, as TAMOR_NETWORK does at start (a
    // script switching the network); null lifts it. Any thread.
    static void SetOverride(const NetworkKind* kind);
    // "wifi", "mobile" or "none" as a kind; false for anything else.
    static bool ParseKind(const std::string& text, NetworkKind* kind);
};

}  // namespace tamor_platform
