/*
 * Plans routes through an online service by driving the engine's online route factory. Open checks
 * the URL, puts its base into the configuration and initialises the factory; it has to succeed
 * before Plan is called. Plan hands over modes and stops, waits for the answer and turns each
 * filled result into a PlannedRoute with its cause of failure.
 */
#include "cli/OnlinePlanning.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vi/com/http/VHttpClient.h"

namespace tamor_cli {

using namespace navi;

bool ParseServiceUrl(const std::string& url, std::string* base, std::string* why) {
    if (!CheckHttpUrl(url, nullptr, why)) return false;
    std::string rest = url.substr(std::string("http://").size());
    if (rest.find_first_of("?#") != std::string::npos) {
        *why = "the service URL is a base and takes no query: " + url;
        return false;
    }
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.size() > 67) {
        *why = "the service host and path are longer than 67 characters: " + url;
        return false;
    }
    if (base) *base = rest;
    return true;
}

OnlinePlanner::OnlinePlanner(Progress* progress, int waitMs)
    : m_progress(progress), m_waitMs(waitMs), m_config(new CRPConfig()), m_factory(new CRouteFactoryOnline()) {}

// The factory holds a plain pointer to the configuration. m_config is declared before m_factory
// and is therefore destroyed after it.
OnlinePlanner::~OnlinePlanner() {
    if (m_factory) m_factory->UnInit();
}

bool OnlinePlanner::Open(const std::string& url, std::string* error) {
    std::string host;
    if (!ParseServiceUrl(url, &host, error)) return false;
    m_url = url;
    m_config->netMode = 2;
    m_config->SetRouteHost(host.c_str());
    // A wait of 30000 ms allows attempts of 15000 ms; a wait of 8000 ms limits an attempt to 8000
    // ms too.
    m_factory->SetTimeOut(std::min(m_waitMs, kAttemptMs));
    m_factory->SetWaitLimit(m_waitMs);
    m_factory->Init(m_config.get());
    _tamor_vi::CVHttpClient::StartSocketManager();
    return true;
}

int OnlinePlanner::Plan(const TripPoint& from, const std::vector<TripPoint>& vias, const TripPoint& to, uint32_t modes,
                        const _NE_CalcRouteTime_t& time, std::vector<PlannedRoute>* out) {
    out->clear();
    if (m_factory->SetCalcMode(modes) != 1) return 3;
    _NE_RouteNode_t start;
    CRouteNodeArray dests;
    TripNodes(from, vias, to, &start, &dests);
    m_factory->SetStartPos(start);
    m_factory->SetDests(dests);
    _RP_RouteResult_t results[CRouteFactory::kMaxCalcModes];
    // Zeroed so that a slot the factory leaves unfilled keeps calcMode 0 and is passed over below.
    std::memset(results, 0, sizeof results);
    uint32_t count = CRouteFactory::kMaxCalcModes;
    if (m_progress) {
        m_progress->StartTicking("waiting for the route service at " + m_url + " (at most " +
                                 std::to_string(m_waitMs / 1000) + " s)");
    }
    // The engine's log lines (the request among them) go to standard error,
    // so that standard output holds the routes alone.
    std::fflush(stdout);
    const int saved = dup(1);
    if (saved >= 0) dup2(2, 1);
    const int r = m_factory->CalcRoute(1, time, results, count, 0);
    // Flushed before descriptor 1 is put back; lines still in the buffer would otherwise land on
    // standard output.
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
    }
    if (m_progress) m_progress->StopTicking();
    const uint32_t outOfMemory = m_factory->OutOfMemoryModes();
    const uint32_t overLimit = m_factory->OverLimitModes();
    const uint32_t timedOut = m_factory->TimedOutModes();
    const uint32_t cut = m_factory->CutModes();
    const uint32_t badAnswer = m_factory->BadAnswerModes();
    for (uint32_t k = 0; k < count && k < CRouteFactory::kMaxCalcModes; ++k) {
        if (!results[k].calcMode) continue;
        PlannedRoute p;
        p.mode = results[k].calcMode;
        p.status = results[k].status;
        p.online = true;
        // Each mask has one bit per mode: with mode 4, a mask of 6 matches and 3 does not. The bit
        // counts only together with the fitting status.
        p.outOfMemory = p.status == CRPConfig::kReplyTooLargeStatus && (outOfMemory & p.mode) != 0;
        p.overLimit = p.status == CRPConfig::kReplyTooLargeStatus && (overLimit & p.mode) != 0;
        p.timedOut = p.status == kRouteStatusNetwork && (timedOut & p.mode) != 0;
        p.cut = p.status == kRouteStatusNetwork && (cut & p.mode) != 0;
        p.badAnswer = p.status == kRouteStatusNetwork && (badAnswer & p.mode) != 0;
        std::memcpy(p.missing, results[k].missingDistricts, sizeof p.missing);
        m_factory->GetRoute(p.mode, &p.route);
        out->push_back(p);
    }
    return r;
}

}  // namespace tamor_cli
