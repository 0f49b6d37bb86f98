/*
 * Works out the kind of network from the list getifaddrs returns, unless a kind is forced. Current
 * asks Override first and lists the interfaces only when that gives nothing. The one state kept
 * between calls is g_runtimeKind, an atomic.
 */
#include "platform/net/Reachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>

namespace tamor_platform {

namespace {

// Matches by prefix, so wwan0 and ppp1 count; a name shorter than the prefix does not match.
bool IsMobileLink(const std::string& name) {
    static const char* const kPrefixes[] = {"wwan", "rmnet", "ppp", "ccmni"};
    for (const char* p : kPrefixes)
        if (name.compare(0, std::char_traits<char>::length(p), p) == 0) return true;
    return false;
}

bool Routable(const struct sockaddr* a) {
    // getifaddrs may list an interface without an address.
    if (!a) return false;
    if (a->sa_family == AF_INET) return true;
    if (a->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const struct sockaddr_in6*>(a);
        return !IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr) && !IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    return false;
}

}  // namespace

NetworkKind Reachability::Classify(const std::vector<InterfaceState>& interfaces) {
    bool mobile = false;
    for (const auto& i : interfaces) {
        if (!i.up || !i.running || i.loopback || !i.routableAddress) continue;
        // One usable link that is not mobile settles the answer; a mobile one is only remembered,
        // as a better link may follow.
        if (!IsMobileLink(i.name)) return NetworkKind::WiFi;
        mobile = true;
    }
    return mobile ? NetworkKind::Mobile : NetworkKind::NotReachable;
}

std::vector<InterfaceState> Reachability::Interfaces() {
    std::vector<InterfaceState> out;
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    // An interface with an IPv4 and an IPv6 address appears at least twice; one routable entry is
    // enough for Classify.
    for (struct ifaddrs* p = list; p; p = p->ifa_next) {
        InterfaceState s;
        s.name = p->ifa_name ? p->ifa_name : "";
        s.up = (p->ifa_flags & IFF_UP) != 0;
        s.running = (p->ifa_flags & IFF_RUNNING) != 0;
        s.loopback = (p->ifa_flags & IFF_LOOPBACK) != 0;
        s.routableAddress = Routable(p->ifa_addr);
        out.push_back(s);
    }
    freeifaddrs(list);
    return out;
}

namespace {
// -1: none set at run time; else the kind's value.
std::atomic<int> g_runtimeKind{-1};
}  // namespace

// On false, kind is left as it was.
bool Reachability::ParseKind(const std::string& s, NetworkKind* kind) {
    if (s == "wifi")
        *kind = NetworkKind::WiFi;
    else if (s == "mobile")
        *kind = NetworkKind::Mobile;
    else if (s == "none")
        *kind = NetworkKind::NotReachable;
    else
        return false;
    return true;
}

void Reachability::SetOverride(const NetworkKind* kind) { g_runtimeKind = kind ? static_cast<int>(*kind) : -1; }

bool Reachability::Override(NetworkKind* kind) {
    // The kinds have the values 0, 2 and 3, so -1 cannot be mistaken for one.
    if (const int k = g_runtimeKind.load(); k >= 0) {
        *kind = static_cast<NetworkKind>(k);
        return true;
    }
    // Read at each call, so a change of the variable takes effect at the next one.
    const char* v = std::getenv("TAMOR_NETWORK");
    return v && ParseKind(v, kind);
}

NetworkKind Reachability::Current() {
    NetworkKind kind;
    if (Override(&kind)) return kind;
    return Classify(Interfaces());
}

}  // namespace tamor_platform
