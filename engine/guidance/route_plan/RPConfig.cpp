#include "engine/guidance/route_plan/RPConfig.h"

#include <cstring>

namespace navi {

const char CRPConfig::kDefaultRouteHost[] = "";

CRPConfig::CRPConfig() {
    std::memset(dataRoot, 0, sizeof(dataRoot));
    std::memset(fileNames, 0, sizeof(fileNames));
    std::memset(routeHost, 0, sizeof(routeHost));
    std::memset(additionalParams, 0, sizeof(additionalParams));
    SetRouteHost(kDefaultRouteHost);
}

int CRPConfig::SetRouteHost(const char* host) {
    if (!host) return 0;
    std::size_t n = std::strlen(host);
    if (n >= sizeof(routeHost)) return 0;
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
