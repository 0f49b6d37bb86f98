#include "cli/OnlinePlanning.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/guidance/route_plan/offline/RPText.h"
#include "vi/com/http/VHttpClient.h"

namespace tamor_cli {

using namespace navi;

bool ParseServiceUrl(const std::string& url, std::string* host, std::string* why) {
    std::string rest = url;
    const std::string scheme = "http://";
    if (rest.compare(0, scheme.size(), scheme) == 0) {
        rest = rest.substr(scheme.size());
    } else if (rest.find("://") != std::string::npos) {
        *why = "only plain http:// services can be reached";
        return false;
    }
    rest = rest.substr(0, rest.find('/'));
    if (rest.empty() || rest.size() > 67) {
        *why = "the service host is empty or longer than 67 characters";
        return false;
    }
    for (char c : rest) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':')) {
            *why = "the service host holds a character a host name cannot";
            return false;
        }
    }
    *host = rest;
    return true;
}

OnlinePlanner::OnlinePlanner() : m_config(new CRPConfig()), m_plan(new CRoutePlanIF()) {}

OnlinePlanner::~OnlinePlanner() = default;

bool OnlinePlanner::Open(const std::string& url, std::string* error) {
    std::string host;
    if (!ParseServiceUrl(url, &host, error)) return false;
    m_config->netMode = 2;
    m_config->SetRouteHost(host.c_str());
    if (m_plan->Init(m_config.get()) != 1) {
        *error = "the route planners could not be made";
        return false;
    }
    _tamor_vi::CVHttpClient::StartSocketManager();
    return true;
}

int OnlinePlanner::Plan(const TripPoint& from, const std::vector<TripPoint>& vias, const TripPoint& to,
                        uint32_t modes, std::vector<PlannedRoute>* out) {
    out->clear();
    if (m_plan->SetCalcMode(modes) != 1) return 3;
    _NE_RouteNode_t start;
    CRouteNodeArray dests;
    TripNodes(from, vias, to, &start, &dests);
    m_plan->SetStartPos(start);
    m_plan->SetDests(dests);
    _RP_RouteResult_t results[CRouteFactory::kMaxCalcModes];
    std::memset(results, 0, sizeof results);
    uint32_t count = CRouteFactory::kMaxCalcModes;
    _NE_CalcRouteTime_t time{};
    // The engine's log lines (the request among them) go to standard error,
    // so that standard output holds the routes alone.
    std::fflush(stdout);
    const int saved = dup(1);
    if (saved >= 0) dup2(2, 1);
    const int r = m_plan->CalcRoute(1, time, results, count, 0);
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
        std::fprintf(stderr, "\n");
    }
    for (uint32_t k = 0; k < count && k < CRouteFactory::kMaxCalcModes; ++k) {
        if (!results[k].calcMode) continue;
        PlannedRoute p;
        p.mode = results[k].calcMode;
        p.status = results[k].status;
        std::memcpy(p.missing, results[k].missingDistricts, sizeof p.missing);
        m_plan->GetRoute(p.mode, &p.route);
        out->push_back(p);
    }
    return r;
}

}  // namespace tamor_cli
