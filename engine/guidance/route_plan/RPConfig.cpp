/*
 * Keeps one process-wide default route host behind a lock and copies it into a configuration when
 * the constructor runs. Later changes of the default leave existing configurations as they are.
 * The setters refuse a null or overlong string before touching the stored value, so a failed call
 * keeps the old one.
 */
#include "engine/guidance/route_plan/RPConfig.h"

#include <cstring>
#include <mutex>

namespace navi {

const char CRPConfig::kDefaultRouteHost[] = "";

namespace {
std::mutex g_defaultHostLock;
// Call with g_defaultHostLock held; the reference returned is to the shared string itself.
std::string& DefaultHost() {
    static std::string host = CRPConfig::kDefaultRouteHost;
    return host;
}
}  // namespace

int CRPConfig::SetDefaultRouteHost(const char* host) {
    if (!host || std::strlen(host) >= sizeof(routeHost)) return 0;
    std::lock_guard<std::mutex> g(g_defaultHostLock);
    DefaultHost() = host;
    return 1;
}

std::string CRPConfig::DefaultRouteHost() {
    std::lock_guard<std::mutex> g(g_defaultHostLock);
    return DefaultHost();
}

CRPConfig::CRPConfig() {
    std::memset(dataRoot, 0, sizeof(dataRoot));
    std::memset(fileNames, 0, sizeof(fileNames));
    std::memset(routeHost, 0, sizeof(routeHost));
    std::memset(additionalParams, 0, sizeof(additionalParams));
    SetRouteHost(DefaultRouteHost().c_str());
}

int CRPConfig::SetRouteHost(const char* host) {
    if (!host) return 0;
    std::size_t n = std::strlen(host);
    if (n >= sizeof(routeHost)) return 0;
    // Clearing the whole buffer leaves no tail of a longer earlier host and supplies the
    // terminator.
    std::memset(routeHost, 0, sizeof(routeHost));
    std::memcpy(routeHost, host, n);
    return 1;
}

int CRPConfig::SetAdditionalParams(const char* params) {
    if (!params) return 0;
    std::size_t n = std::strlen(params);
    if (n >= sizeof(additionalParams)) return 0;
    std::memset(additionalParams, 0, sizeof(additionalParams));
    std::memcpy(additionalParams, params, n);
    return 1;
}

}  // namespace navi
