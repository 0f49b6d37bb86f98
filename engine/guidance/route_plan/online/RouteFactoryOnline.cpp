/*
 * Asks a route service over HTTP for one route per calculation mode and for traffic refreshes,
 * each kind on its own client and queue. CalcRoute builds the URLs and hands them to Submit; the
 * client's events gather the reply in the channel's buffer, and EndCurrent parses it, delivers the
 * result and sends what is queued next. m_sendMutex guards the channels' request state and
 * m_resultMutex the route list with its results; the code here never holds both at once. Init must
 * run before requests are submitted, since a channel without a buffer refuses them.
 */
#include "engine/guidance/route_plan/online/RouteFactoryOnline.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"
#include "engine/guidance/util/NaviPerformanceRecord.h"
#include "vi/vos/vsi/VLog.h"

using _tamor_vi::CVHttpClient;
using _tamor_vi::CVLog;
using _tamor_vi::CVString;

namespace navi {

namespace {

const unsigned short* OnlineU16(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

// A request's param packs three values: the route's index in the low 3 bits, the refresh flag in
// bit 3 and the calculation id above. So 90 is index 2, a refresh, id 5 (5 x 16 + 8 + 2). Only
// indexes 0 to 7 fit.
int IndexOf(uint32_t param) { return static_cast<int>(param & 7u); }
bool IsRefresh(uint32_t param) { return (param & 8u) != 0; }
uint32_t IdOf(uint32_t param) { return param >> 4; }

std::atomic<int> g_defaultTimeOutMs{0};

}  // namespace

// Zero or a negative value removes the override, and DefaultTimeOut gives kTimeOutMs again.
void CRouteFactoryOnline::SetDefaultTimeOut(int ms) { g_defaultTimeOutMs = ms > 0 ? ms : 0; }

int CRouteFactoryOnline::DefaultTimeOut() {
    const int ms = g_defaultTimeOutMs;
    return ms > 0 ? ms : kTimeOutMs;
}

CRouteFactoryOnline::CRouteFactoryOnline() : m_plan(&m_dests) { m_sendMutex.Create(OnlineU16(u"RoutePlanSendMutex")); }

CRouteFactoryOnline::~CRouteFactoryOnline() {
    // No event may reach this object once its members start to go.
    m_calc.client.UnInit();
    m_traffic.client.UnInit();
    m_calc.client.DetachHttpEventObserver(nullptr);
    m_traffic.client.DetachHttpEventObserver(nullptr);
    // Freed only after both clients are shut down, because their data events write into these
    // buffers.
    NFree(m_calc.buffer);
    NFree(m_traffic.buffer);
}

// The buffer doubles as the sign that the channel is set up: Init and Submit test it. If its
// allocation fails it stays null, and Submit then ends each request as a network failure.
void CRouteFactoryOnline::SetUpClient(Channel& ch) {
    NFree(ch.buffer);
    ch.buffer = static_cast<char*>(NMALLOC(kBufferStep));
    ch.capacity = kBufferStep;
    ch.received = 0;
    ch.lost = false;
    CVHttpClient& c = ch.client;
    c.Init(1, kBlockSize);
    c.SetRequestType(200);
    c.SetKeepAlive(1);
    c.SetUseGzip(0);
    // A gzip answer is decoded no further than the reply limit.
    c.SetMaxBodySize(m_maxReplyBytes);
    c.SetUseRelay(1);
    c.AttachHttpEventObserver(this);
    c.SetTimeOut(m_timeOutMs);
}

void CRouteFactoryOnline::Init(CRPConfig* cfg) {
    if (m_calc.buffer) UnInit();
    CRouteFactory::Init(cfg);
    m_navStart = cfg ? cfg->navStart : 0;
    // Must be known before SetUpClient, which passes the limit on to each client.
    m_maxReplyBytes = cfg && cfg->maxReplyBytes > 0 ? cfg->maxReplyBytes : CRPConfig::kDefaultMaxReplyBytes;
    SetUpClient(m_calc);
    SetUpClient(m_traffic);
    m_sendMutex.Lock(-1);
    // Cleared last, when both clients are ready, since Submit refuses everything while it is set.
    m_stopping = false;
    m_sendMutex.Unlock();
}

void CRouteFactoryOnline::UnInit() {
    CancelCalcRoute(m_currentRequestId);
    // Nothing is sent from here on; what waits in the queues never goes out.
    std::vector<Request> dropped;
    m_sendMutex.Lock(-1);
    m_stopping = true;
    for (Channel* ch : {&m_calc, &m_traffic}) {
        // Copied out under the lock and delivered after it, because a delivery takes m_resultMutex
        // and may run the result callback.
        for (Request& r : ch->queue) dropped.push_back(r);
        ch->queue.clear();
    }
    m_sendMutex.Unlock();
    // The id stays listed for the request of it that is out.
    for (const Request& r : dropped) DeliverFailure(r, kRouteStatusCancelled);
    // The requests that are out end with 1010 (cancelled when their id is).
    Abandon(m_calc);
    Abandon(m_traffic);
    CRouteFactory::UnInit();
    m_calc.client.UnInit();
    m_traffic.client.UnInit();
    // Only now that both requests have been ended and the clients shut down may the buffers go.
    // The null pointer also makes Submit refuse until the next Init.
    for (Channel* ch : {&m_calc, &m_traffic}) {
        NFree(ch->buffer);
        ch->buffer = nullptr;
        ch->capacity = 0;
        ch->received = 0;
    }
}

int CRouteFactoryOnline::SyncWaitLimitMs() const {
    // Every attempt of the client, and one attempt's time more.
    const long long limit = static_cast<long long>(kAttempts + 2) * m_timeOutMs;
    return limit > 0x7fffffff ? 0x7fffffff : static_cast<int>(limit);
}

// UpdateRoadCondition compares the bit for equality with a route's calculation mode, so it has to
// be exactly the mode of the route to refresh.
int CRouteFactoryOnline::EnableRoadCondition(uint32_t bit, int enabled) {
    m_resultMutex.Lock(-1);
    m_roadConditionBit = bit;
    m_roadConditionEnabled = enabled;
    m_resultMutex.Unlock();
    return 1;
}

// Gives the route one leg per destination, then writes the query from it. The caller must hold
// m_resultMutex. The legs matter beyond the query: CalcRoute takes a route that has some as
// already asked for, and ParserRouteBuffer refuses one that has none.
void CRouteFactoryOnline::GenerateURLParam(int i, CNaviAString& params, int async) {
    params = "";
    CRoute* route = m_routeData[i].route;
    route->SetStartNode(m_startNode);
    for (int k = 0; k < m_dests.GetSize(); ++k) {
        CRouteLeg* leg = NNew(CRouteLeg, 1);
        if (!leg || !route->AddLeg(leg)) {
            NDelete(leg);
            CVLog::Log(4, "%s", "CRouteFactoryOnline::GenerateURLParam No Enough Memory!\n");
            return;
        }
        leg->SetDestNode(m_dests[k]);
    }
    const int trafficMode = m_roadConditionEnabled ? 3 : 1;
    CRoutePlan::BuildRequestParams(*route, params, async, m_vehicleInfo, m_time, trafficMode);
    if (m_navStart == 1) {
        // Goes out with one request only: the flag is used up here and comes back with the next
        // Init.
        params += "&bt=nav";
        m_navStart = 0;
    }
    if (m_additionalParams[0]) {
        // The extra text may be set with or without its leading separator: "a=1" and "&a=1" both
        // end up as "&a=1".
        if (m_additionalParams[0] != '&') params += "&";
        params += m_additionalParams;
    }
}

// An empty result means that no service is set, and callers must test for it before submitting.
// Nothing is put between host and query, so any path has to be part of routeHost or params.
std::string CRouteFactoryOnline::MakeUrl(const CNaviAString& params) const {
    // No service configured: nothing goes anywhere.
    if (!m_config || !m_config->routeHost[0]) return std::string();
    std::string url = "http://";
    // Bounded by the array, as a host name that fills it would have no terminating zero.
    url.append(m_config->routeHost, strnlen(m_config->routeHost, sizeof(m_config->routeHost)));
    if (params.GetBuffer()) url += params.GetBuffer();
    return url;
}

// Asks for each route that has no legs yet. A synchronous call waits for each answer before
// sending the next request and copies it to results; an asynchronous one returns at once and its
// results come through the callback. Returns 3 when results cannot hold the routes, 2 when none of
// the routes asked for synchronously could be reached, else 1. On entry count is the room in
// results, afterwards the number of routes.
int CRouteFactoryOnline::CalcRoute(int requestId, const _NE_CalcRouteTime_t& time, _RP_RouteResult_t* results,
                                   uint32_t& count, int async) {
    // The id was cancelled before its calculation began: nothing is sent and results stays
    // untouched.
    if (TakeCancelledId(static_cast<uint32_t>(requestId))) return 1;
    m_currentRequestId = requestId;
    m_time = time;
    m_outOfMemoryModes = 0;
    m_overLimitModes = 0;
    m_timedOutModes = 0;
    m_cutModes = 0;
    m_badAnswerModes = 0;
    m_resultMutex.Lock(-1);
    m_async = async;
    // Routes with legs are skipped below, so the first one is emptied to be asked for again.
    if (async && m_routeData.GetSize() > 0 && m_routeData[0].route) m_routeData[0].route->RemoveAllLegs();
    const int n = m_routeData.GetSize();
    m_resultMutex.Unlock();
    m_plan.SetContext(&m_dests);
    if (count < static_cast<uint32_t>(n) || (n > 0 && !results)) return 3;
    count = static_cast<uint32_t>(n);

    // A newer calculation: whatever an older one still has out is over.
    SupersedeCalculations();

    int asked = 0, unreachable = 0;
    const uint32_t startTick = NGetTickCount();
    for (int i = 0; i < n; ++i) {
        Request req;
        CNEvent* done = nullptr;
        CNaviAString params;
        m_resultMutex.Lock(-1);
        // The list is checked anew for each route, as the lock was released since n was read and
        // the list may have shrunk.
        if (i >= m_routeData.GetSize() || !m_routeData[i].route || m_routeData[i].route->GetLegCount() > 0) {
            m_resultMutex.Unlock();
            continue;
        }
        GenerateURLParam(i, params, async);
        req.calcMode = m_routeData[i].route->GetCalcMode();
        done = m_routeData[i].doneEvent;
        m_resultMutex.Unlock();

        req.param = Param(requestId, i, false);
        req.async = async;
        req.url = MakeUrl(params);
        if (!async && !done) continue;  // nothing to wait on
        if (req.url.empty()) {
            // For a synchronous request this also sets the event, so the wait below ends at once.
            DeliverFailure(req, kRouteStatusNetwork);
        } else {
            CVLog::Log(CVLog::kDebug, "CRouteFactoryOnline::GetRouteBuffer %s\n", req.url.c_str());
            m_requestStartTick = NGetTickCount();
            Submit(m_calc, req);
        }
        if (async) continue;

        int waitMs = SyncWaitLimitMs();
        // The limit holds for the whole calculation, not for each route: with 5,000 ms allowed and
        // 4,200 used, this wait gets at most 800. Once the time is used up it is still 1 ms, as a
        // negative wait could mean waiting without end, like the -1 below.
        if (m_waitLimitMs > 0) {
            const long long left = static_cast<long long>(m_waitLimitMs) - (NGetTickCount() - startTick);
            waitMs = static_cast<int>(std::max<long long>(1, std::min<long long>(waitMs, left)));
        }
        if (done->WaitEvent(waitMs) != CNEvent::kWaitSignaled) {
            // The service took longer than every attempt of the client may:
            // the request is over, whether it is still out or still queued.
            bool mine = false, out = false;
            m_sendMutex.Lock(-1);
            // Submit has filled in req.seq. The number tells this request from another with the
            // same id and index, whose param would be equal. Claiming it under the lock keeps a
            // reply that arrives now from being delivered as well.
            if (m_calc.busy && m_calc.current.seq == req.seq && !m_calc.current.claimed) {
                m_calc.current.claimed = true;
                mine = out = true;
            }
            for (auto it = m_calc.queue.begin(); it != m_calc.queue.end(); ++it) {
                if (it->seq == req.seq) {
                    m_calc.queue.erase(it);
                    mine = true;
                    break;
                }
            }
            m_sendMutex.Unlock();
            // The request is already claimed, so its end delivers nothing; it only frees the
            // channel for the next one.
            if (out) Abandon(m_calc);
            // Reached (a refusal would have ended it long ago), but no answer.
            if (mine) m_timedOutModes |= req.calcMode;
            if (mine) DeliverFailure(req, kRouteStatusNetwork);
            // Delivered now, or being delivered by the HTTP thread.
            done->WaitEvent(-1);
        }
        m_resultMutex.Lock(-1);
        if (i < m_routeData.GetSize()) results[i] = m_routeData[i].result;
        m_resultMutex.Unlock();
        ++asked;
        if (results[i].status == kRouteStatusNetwork || results[i].status == kRouteStatusEmptyReply) ++unreachable;
    }
    // The service could not be reached for any preference: a failure, so
    // that a planner to fall back on gets its turn.
    return asked > 0 && unreachable == asked ? 2 : 1;
}

// Asks for fresh traffic on the first route whose mode is the enabled one, using the legs it
// already has. Every path returns 1, so the result does not tell whether a request went out.
int CRouteFactoryOnline::UpdateRoadCondition() {
    m_resultMutex.Lock(-1);
    const bool enabled = m_roadConditionEnabled != 0;
    m_resultMutex.Unlock();
    if (!enabled) return 1;
    m_refreshTick = NGetTickCount();

    // One refresh at a time: while one is out, the next period asks again.
    m_sendMutex.Lock(-1);
    const bool busy = m_traffic.busy || m_stopping;
    m_sendMutex.Unlock();
    if (busy) return 1;

    Request req;
    CNaviAString params;
    m_resultMutex.Lock(-1);
    int index = -1;
    for (int i = 0; i < m_routeData.GetSize() && index < 0; ++i) {
        const CRoute* r = m_routeData[i].route;
        if (r && r->GetCalcMode() == m_roadConditionBit) index = i;
    }
    if (index >= 0) {
        _RP_VehicleInfo_t none;
        std::memset(&none, 0, sizeof(none));
        CRoutePlan::BuildRequestParams(*m_routeData[index].route, params, 0, none, m_time, 2);
        if (m_additionalParams[0]) {
            if (m_additionalParams[0] != '&') params += "&";
            params += m_additionalParams;
        }
        req.calcMode = m_routeData[index].route->GetCalcMode();
        req.async = m_async;
    }
    m_resultMutex.Unlock();
    if (index < 0) return 1;
    // Id 0 ties the refresh to no calculation, and CancelCalcRoute and SupersedeCalculations look
    // only at the calculation channel, so neither stops it.
    req.param = Param(0, index, true);
    req.url = MakeUrl(params);
    // Unlike in CalcRoute, no failure is delivered here: a refresh that cannot be sent is just
    // left out.
    if (req.url.empty()) return 1;
    Submit(m_traffic, req);
    return 1;
}

// ---------------------------------------------------------------------------
// Requests on a client, one at a time.
//
// A channel's request is out from Send until its terminal event. Whoever
// finds the channel idle sends (the engine thread, in Submit); after that
// only the handler of the terminal event sends the next one, so two threads
// never start requests on one client. Results are delivered by whoever
// claims the request first: the terminal event, or a calculation that
// supersedes it, or a synchronous wait that gives up.

void CRouteFactoryOnline::Submit(Channel& ch, Request& req) {
    m_sendMutex.Lock(-1);
    // Written to the caller's request, which CalcRoute needs to find it again after a time-out,
    // and copied along into the queue.
    req.seq = ++m_seq;
    if (m_stopping || !ch.buffer) {
        m_sendMutex.Unlock();
        DeliverFailure(req, kRouteStatusNetwork);
        return;
    }
    if (ch.busy) {
        ch.queue.push_back(req);
        m_sendMutex.Unlock();
        return;
    }
    // Both are set before the request starts, since its first event may come on the HTTP thread at
    // once and is matched against current.
    ch.busy = true;
    ch.current = req;
    m_sendMutex.Unlock();
    Send(ch, req);
}

void CRouteFactoryOnline::Send(Channel& ch, const Request& req) {
    // Set before the request exists: the client reads it when a try fails.
    if (&ch == &m_calc) ch.client.retryLimit = req.async ? 1 : kAttempts;
    // The URL is ASCII: the query's texts are URL-encoded.
    CVString url(req.url.c_str());
    ch.client.RequestGet(url, static_cast<int>(req.param), 1);
}

void CRouteFactoryOnline::SendNext(Channel& ch) {
    m_sendMutex.Lock(-1);
    if (m_stopping || ch.queue.empty()) {
        ch.busy = false;
        m_sendMutex.Unlock();
        return;
    }
    // busy stays true from one request to the next, so a Submit in between queues its request
    // instead of starting a second one.
    ch.current = ch.queue.front();
    ch.queue.pop_front();
    const Request req = ch.current;
    m_sendMutex.Unlock();
    Send(ch, req);
}

// Ends the request that is out, whoever has claimed it. The flag marks the coming cancel event as
// ours, so its handler accepts it whatever param it carries.
void CRouteFactoryOnline::Abandon(Channel& ch) {
    m_sendMutex.Lock(-1);
    ch.abandoning = true;
    m_sendMutex.Unlock();
    // Reports 1010 on this thread, in step with every other event of the
    // client; its handler ends whatever request is out.
    ch.client.CancelAndNotify();
    m_sendMutex.Lock(-1);
    // The handler clears the flag. If it is still set, the client reported no cancel event, and
    // the request is ended here so that the channel does not stay busy.
    const bool unhandled = ch.abandoning;
    ch.abandoning = false;
    m_sendMutex.Unlock();
    if (unhandled) EndCurrent(ch, CVHttpClient::kEventCancelled, true);
}

int CRouteFactoryOnline::CancelCalcRoute(int requestId) {
    // Listed first: a reply that ends the request meanwhile is then taken
    // as cancelled too.
    CRouteFactory::CancelCalcRoute(requestId);
    const uint32_t id = static_cast<uint32_t>(requestId);
    std::vector<Request> dropped;
    bool out = false;
    m_sendMutex.Lock(-1);
    for (auto it = m_calc.queue.begin(); it != m_calc.queue.end();) {
        if (IdOf(it->param) == id) {
            dropped.push_back(*it);
            it = m_calc.queue.erase(it);
        } else {
            ++it;
        }
    }
    // A claimed request is already being delivered by someone else and is left to them.
    out = m_calc.busy && !m_calc.current.claimed && IdOf(m_calc.current.param) == id;
    m_sendMutex.Unlock();
    for (const Request& r : dropped) DeliverFailure(r, kRouteStatusCancelled);
    // Its end (1010) finds the id listed and delivers it as cancelled; the
    // client tries it no more.
    if (out) Abandon(m_calc);
    return 1;
}

// Clears the channel for a new calculation. With the queue emptied first, the end of the current
// request finds nothing to send and leaves the channel idle. Even a request already claimed is
// abandoned, so that the new one need not wait behind it.
void CRouteFactoryOnline::SupersedeCalculations() {
    std::vector<Request> over;
    bool out = false;
    m_sendMutex.Lock(-1);
    for (Request& r : m_calc.queue) over.push_back(r);
    m_calc.queue.clear();
    if (m_calc.busy) {
        out = true;
        if (!m_calc.current.claimed) {
            m_calc.current.claimed = true;
            over.push_back(m_calc.current);
        }
    }
    m_sendMutex.Unlock();
    for (const Request& r : over)
        DeliverFailure(r, TakeCancelledId(IdOf(r.param)) ? kRouteStatusCancelled : kRouteStatusNetwork);
    if (out) Abandon(m_calc);
}

CRouteFactoryOnline::Channel* CRouteFactoryOnline::ChannelOf(CVHttpClient* client) {
    if (client == &m_calc.client) return &m_calc;
    if (client == &m_traffic.client) return &m_traffic;
    return nullptr;
}

int CRouteFactoryOnline::OnHttpEvent(CVHttpClient* client, int eventId, void* data, int length,
                                     const HttpEventRecord* record) {
    Channel* ch = ChannelOf(client);
    if (!ch) return 0;
    // Without a record the length argument carries the request's param.
    const uint32_t param = static_cast<uint32_t>(record ? record->requestParam : length);
    switch (eventId) {
        case CVHttpClient::kEventStatus: {
            m_sendMutex.Lock(-1);
            // Notes that the service answered this request, which lets EndCurrent tell a reply
            // that was cut off from a service that was not reached.
            if (ch->busy && ch->current.param == param) ch->statusSeq = ch->current.seq;
            m_sendMutex.Unlock();
            break;
        }
        case CVHttpClient::kEventData:
            HandleNetData(*ch, param, static_cast<const char*>(data), length);
            break;
        case CVHttpClient::kEventComplete:
            // A gzip answer comes whole with the completion.
            if (data && length > 0) {
                m_sendMutex.Lock(-1);
                const bool ours = ch->busy && ch->current.param == param;
                const uint32_t seq = ch->current.seq;
                m_sendMutex.Unlock();
                if (ours) {
                    // Emptied first, so that the whole text does not land behind pieces kept from
                    // earlier data events.
                    ResetBuffer(*ch);
                    ch->bufferSeq = seq;
                    HandleNetData(*ch, param, static_cast<const char*>(data), length);
                }
            }
            HttpEventCallBack(*ch, param, eventId);
            break;
        case CVHttpClient::kEventBadAnswer:
            // Marked before the request is ended, because EndCurrent picks the status from this
            // flag.
            if (client->IsBodyTooLarge()) MarkOverLimit(*ch, param);
            HttpEventCallBack(*ch, param, eventId);
            break;
        case CVHttpClient::kEventNetworkFailure:
        case CVHttpClient::kEventOutOfMemory:
        case CVHttpClient::kEventRangeRefused:
        case CVHttpClient::kEventCancelled:
        case CVHttpClient::kEventTimeOut:
        case CVHttpClient::kEventRedirect:
            // Each of them ends the request (1009 only follows a 1006).
            HttpEventCallBack(*ch, param, eventId);
            break;
        default:
            break;
    }
    return 0;
}

// Keeps the buffer at the size it has grown to, for the next reply to reuse.
void CRouteFactoryOnline::ResetBuffer(Channel& ch) {
    if (ch.buffer) std::memset(ch.buffer, 0, static_cast<std::size_t>(ch.capacity));
    ch.received = 0;
    ch.lost = false;
    ch.overLimit = false;
}

// Ties the buffer to the request that is out, emptying it at the first data of a new one. False
// for an event of a request that is no longer current, whose data must be dropped. This does not
// claim the delivery; that is the claimed flag.
bool CRouteFactoryOnline::ClaimReply(Channel& ch, uint32_t param) {
    m_sendMutex.Lock(-1);
    const bool ours = ch.busy && ch.current.param == param;
    const uint32_t seq = ch.current.seq;
    m_sendMutex.Unlock();
    if (!ours) return false;
    if (ch.bufferSeq != seq) {
        ResetBuffer(ch);
        ch.bufferSeq = seq;
    }
    return true;
}

void CRouteFactoryOnline::MarkOverLimit(Channel& ch, uint32_t param) {
    if (!ClaimReply(ch, param)) return;
    CVLog::Log(4, "CRouteFactoryOnline: decoded reply over %d bytes refused\n", static_cast<int>(m_maxReplyBytes));
    ch.lost = true;
    ch.overLimit = true;
}

void CRouteFactoryOnline::HandleNetData(Channel& ch, uint32_t param, const char* data, int length) {
    if (!data || length <= 0) return;
    if (!ClaimReply(ch, param)) return;
    if (ch.lost) return;
    // Summed in 64 bits, as two int lengths could overflow. A reply of exactly the limit is still
    // accepted.
    const long long need = static_cast<long long>(ch.received) + length;
    if (need > m_maxReplyBytes) {
        CVLog::Log(4, "CRouteFactoryOnline::HandleNetData reply over %d bytes refused\n",
                   static_cast<int>(m_maxReplyBytes));
        // Failed like a reply that could not be kept.
        ch.lost = true;
        ch.overLimit = true;
        return;
    }
    // Room for the text and a terminating zero: in whole steps while the
    // reply is small, then doubling, never beyond the cap.
    if (!ch.buffer || need >= ch.capacity) {
        // If the step were 4,096, a need of 5,000 would give 2 steps, 8,192 bytes. A need of
        // exactly 4,096 also gives 2, so there is room left for the zero.
        long long size = (need / kBufferStep + 1) * kBufferStep;
        if (need >= kGrowDoublingFrom) {
            size = kGrowDoublingFrom;
            while (size <= need) size *= 2;
        }
        // One byte over the limit is enough: need is at most the limit here, and the extra byte
        // holds the zero.
        size = std::min<long long>(size, static_cast<long long>(m_maxReplyBytes) + 1);
        char* grown = size <= 0x7fffffffLL ? static_cast<char*>(NMALLOC(size)) : nullptr;
        if (!grown) {
            CVLog::Log(4, "%s", "CRouteFactoryOnline::HandleNetData Memory Malloc Fail.\n");
            // The reply can no longer be read whole.
            ch.lost = true;
            return;
        }
        if (ch.buffer && ch.received > 0) std::memcpy(grown, ch.buffer, static_cast<std::size_t>(ch.received));
        NFree(ch.buffer);
        ch.buffer = grown;
        ch.capacity = static_cast<int>(size);
    }
    std::memcpy(ch.buffer + ch.received, data, static_cast<std::size_t>(length));
    ch.received += length;
    // The parser gets the text without a length, so the zero has to follow after every piece.
    ch.buffer[ch.received] = 0;
}

void CRouteFactoryOnline::HttpEventCallBack(Channel& ch, uint32_t param, int eventId) {
    m_sendMutex.Lock(-1);
    // 1010 of our own cancel ends whatever is out; any other event only the
    // request it belongs to.
    const bool abandon = eventId == CVHttpClient::kEventCancelled && ch.abandoning;
    // Tells Abandon, which looks at the flag afterwards, that the request has been handled.
    if (abandon) ch.abandoning = false;
    const bool ours = ch.busy && (abandon || ch.current.param == param);
    m_sendMutex.Unlock();
    if (!ours) return;
    EndCurrent(ch, eventId, abandon);
}

// Ends the request that is out. It is claimed under the lock, and only if nobody claimed it before
// is a result chosen and delivered. The buffer is emptied and the next request sent in either
// case, which keeps the queue moving after a time-out or a newer calculation.
void CRouteFactoryOnline::EndCurrent(Channel& ch, int eventId, bool abandoned) {
    m_sendMutex.Lock(-1);
    if (!ch.busy) {
        m_sendMutex.Unlock();
        return;
    }
    const Request req = ch.current;
    const bool mine = !ch.current.claimed;
    ch.current.claimed = true;
    // The buffer counts only if its data belongs to this request; otherwise the request ends as if
    // nothing had been received.
    const bool dataOk = ch.bufferSeq == req.seq && !ch.lost;
    const bool overLimit = ch.bufferSeq == req.seq && ch.overLimit;
    const int received = ch.bufferSeq == req.seq ? ch.received : 0;
    const bool answered = ch.statusSeq == req.seq;
    m_sendMutex.Unlock();

    if (mine) {
        const uint32_t id = IdOf(req.param);
        const bool cancelled = TakeCancelledId(id) != 0;
        // The mode masks record why a calculation failed, so cancelled requests and refreshes are
        // left out.
        if (!cancelled && !IsRefresh(req.param)) {
            if (overLimit)
                m_overLimitModes |= req.calcMode;
            else if (eventId == CVHttpClient::kEventOutOfMemory || (!dataOk && received > 0))
                m_outOfMemoryModes |= req.calcMode;
        }
        if (eventId != CVHttpClient::kEventComplete && overLimit && !cancelled && !abandoned) {
            // The client stopped decoding at the reply limit.
            DeliverFailure(req, CRPConfig::kReplyTooLargeStatus);
        } else if (eventId != CVHttpClient::kEventComplete || abandoned) {
            if (!cancelled && !abandoned && !IsRefresh(req.param)) {
                if (eventId == CVHttpClient::kEventTimeOut) m_timedOutModes |= req.calcMode;
                // Reached, and something came back: not the service's absence.
                if (eventId == CVHttpClient::kEventNetworkFailure && answered) m_cutModes |= req.calcMode;
                if (eventId == CVHttpClient::kEventBadAnswer) m_badAnswerModes |= req.calcMode;
            }
            DeliverFailure(req, cancelled ? kRouteStatusCancelled : kRouteStatusNetwork);
        } else if (cancelled) {
            DeliverFailure(req, kRouteStatusCancelled);
            CVLog::Log(4, "RouteCalc %d Cancel Success\n", static_cast<int>(id));
        } else if (received > 0 && dataOk) {
            CNaviPerformanceRecord* perf = CNaviPerformanceRecord::Get();
            const uint32_t parseStart = NGetTickCount();
            if (perf) perf->AddSample(CNaviPerformanceRecord::RouteRequestTime, parseStart - m_requestStartTick);
            CVLog::Log(1, "Data Len:%d", received);
            _RP_RouteResult_t rec;
            std::memset(&rec, 0, sizeof(rec));
            bool exists = false;
            m_resultMutex.Lock(-1);
            const int index = IndexOf(req.param);
            // The route list may have changed while the request was out, so index and mode must
            // both still fit. The lock is held through the parsing, which writes into the route.
            if (index < m_routeData.GetSize() && m_routeData[index].route && m_routeData[index].doneEvent &&
                m_routeData[index].route->GetCalcMode() == req.calcMode) {
                exists = true;
                // ParserRouteBuffer leaves the status alone when the route has no legs; the -1
                // then reaches the result as 4,294,967,295.
                m_parseStatus = -1;
                ParserRouteBuffer(ch.buffer, m_parseStatus, m_routeData[index].route);
                rec.status = static_cast<uint32_t>(m_parseStatus);
            }
            m_resultMutex.Unlock();
            if (exists) {
                rec.calcMode = req.calcMode;
                rec.async = req.async;
                rec.trafficRefresh = IsRefresh(req.param) ? 1 : 0;
                Deliver(req, rec);
            } else {
                CVLog::Log(4, "RouteCalc exception , MessageType( %d ) , MessageID( %d )!\n", eventId,
                           static_cast<int>(id));
            }
            if (perf) perf->AddSample(CNaviPerformanceRecord::RouteParserTime, NGetTickCount() - parseStart);
        } else if (overLimit || (!dataOk && received > 0)) {
            // Not held whole: past the reply limit, or dropped when memory
            // ran out.
            DeliverFailure(req, CRPConfig::kReplyTooLargeStatus);
        } else {
            // Completed without a single byte. CalcRoute counts this like a service that was not
            // reached.
            DeliverFailure(req, kRouteStatusEmptyReply);
            CVLog::Log(4, "%s", "CRoutePlanControl::HttpEventCallBack Error!\n");
        }
    }
    // Done before SendNext, as the next request's data may arrive in the same buffer as soon as it
    // is sent.
    if (ch.bufferSeq == req.seq) ResetBuffer(ch);
    SendNext(ch);
}

// Returns 2 if there is nothing to parse into, else 1, whatever the parser found: its verdict is
// in status alone.
int CRouteFactoryOnline::ParserRouteBuffer(const char* text, int& status, CRoute* route) {
    if (!text || !route || route->GetLegCount() < 1) return 2;
    CVLog::Log(0, "%s", "CRouteFactoryOnline::ParserRouteBuffer Start");
    m_plan.ParserRoute(text, status, route);
    CVLog::Log(0, "%s", "CRouteFactoryOnline::ParserRouteBuffer Stop");
    return 1;
}

void CRouteFactoryOnline::DeliverFailure(const Request& req, uint32_t status) {
    _RP_RouteResult_t rec;
    std::memset(&rec, 0, sizeof(rec));
    rec.calcMode = req.calcMode;
    rec.status = status;
    rec.async = req.async;
    rec.trafficRefresh = IsRefresh(req.param) ? 1 : 0;
    Deliver(req, rec);
}

// Stores the result with its route and tells whoever waits: a synchronous request through its
// event, an asynchronous one or a refresh through the callback. The result is dropped if the route
// at that index is gone or now has another mode. Must be called without m_resultMutex held by the
// caller's own code.
void CRouteFactoryOnline::Deliver(const Request& req, const _RP_RouteResult_t& record) {
    const int index = IndexOf(req.param);
    CNEvent* done = nullptr;
    bool exists = false;
    m_resultMutex.Lock(-1);
    if (index < m_routeData.GetSize() && m_routeData[index].route && m_routeData[index].doneEvent &&
        m_routeData[index].route->GetCalcMode() == req.calcMode) {
        exists = true;
        m_routeData[index].result = record;
        done = m_routeData[index].doneEvent;
    }
    m_resultMutex.Unlock();
    if (!exists) {
        CVLog::Log(4, "RouteCalc exception , MessageType( %d ) , MessageID( %d )!\n", 1003,
                   static_cast<int>(IdOf(req.param)));
        return;
    }
    if (!IsRefresh(req.param) && !req.async) {
        // Comes after the result is stored, since CalcRoute reads it as soon as it wakes.
        done->SetEvent();
    } else if (m_config && m_config->resultCallback) {
        // The callback takes a pointer it may write through, so it gets a copy that lives only for
        // the call. m_resultMutex is already released here, so a callback that needs it is not
        // held up by this method.
        _RP_RouteResult_t copy = record;
        m_config->resultCallback(m_config->resultContext, &copy);
    }
}

}  // namespace navi
