#pragma once
// The route planner that asks the online route service. Each preference is
// one GET of the direction query (CRoutePlan writes it); the reply is
// collected on the HTTP client's thread, parsed into the preference's route
// and its result record handed back to a waiting caller or, for
// asynchronous calls and traffic refreshes, to the configuration's result
// callback.
//
// Requests are serialised: a client carries one request at a time, and a
// new request never replaces one that is out. Requests of a calculation
// wait in a queue and go out one after another; a newer calculation
// delivers the older one's outstanding results as failures. Traffic
// refreshes use a client of their own, so a refresh never ends a reroute.
// Every terminal event of the client ends the request it belongs to, and a
// synchronous wait is bounded: it ends, at the latest, somewhat after the
// client's own retries would have given up.
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "engine/guidance/route_plan/RouteFactory.h"
#include "engine/guidance/route_plan/online/RoutePlan.h"
#include "engine/guidance/util/ios/NMutex.h"
#include "vi/com/http/VHttpClient.h"

namespace navi {

class CRouteFactoryOnline : public CVHttpEventObserver, public CRouteFactory {
public:
    // The reply buffer's size after Init and its growth step; past
    // kGrowDoublingFrom it doubles, so a long reply is not copied over and
    // over (the configuration's maxReplyBytes bounds it).
    static constexpr int kBufferStep = 102400;
    static constexpr int kGrowDoublingFrom = 1024 * 1024;
    static constexpr int kBlockSize = 20480;
    static constexpr int kTimeOutMs = 60000;
    // Tries the client gives a request of a first plan. A reroute's request
    // is tried once: its next try is a new reroute that asks from where the
    // car is by then.
    static constexpr int kAttempts = 3;

    CRouteFactoryOnline();
    ~CRouteFactoryOnline() override;

    void Init(CRPConfig* cfg) override;
    // Cancels what is out (its results arrive as cancelled) and releases the
    // clients and the buffers.
    void UnInit() override;
    // 1; 3 when results holds fewer records than there are preferences; 2
    // when a synchronous calculation could not reach the service for any
    // preference (every result a network failure or an empty reply).
    int CalcRoute(int requestId, const _NE_CalcRouteTime_t& time, _RP_RouteResult_t* results, uint32_t& count,
                  int async) override;
    // Also ends at once whatever of requestId is out or queued: its results
    // arrive as cancelled and nothing of it is sent any more.
    int CancelCalcRoute(int requestId) override;
    int EnableRoadCondition(uint32_t bit, int enabled) override;
    int UpdateRoadCondition() override;
    int GetNearestRoadByPos(const _NE_Pos_t&, unsigned short*, int&) override { return 1; }

    int OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                    const HttpEventRecord* record) override;

    // The clients' time-out per attempt (kTimeOutMs unless set); applies from
    // the next Init on. A synchronous wait gives up after every attempt of
    // the client has had its time, plus a margin.
    void SetTimeOut(int ms) { m_timeOutMs = ms > 0 ? ms : kTimeOutMs; }
    // The process's setting of that time-out for every planner made from
    // now on (0: kTimeOutMs).
    static void SetDefaultTimeOut(int ms);
    static int DefaultTimeOut();
    int SyncWaitLimitMs() const;
    // A bound on the whole of a synchronous calculation, all preferences
    // together (0, the default: none beyond each preference's own wait).
    // What is still out when it passes fails as a network failure.
    void SetWaitLimit(int ms) { m_waitLimitMs = ms > 0 ? ms : 0; }

    // Ticks (NGetTickCount) of the last request sent and the last refresh.
    uint32_t GetRequestStartTick() const { return m_requestStartTick; }
    uint32_t GetRefreshTick() const { return m_refreshTick; }
    // Calc-mode bits of the last calculation's preferences whose reply could
    // not be held, by cause: memory ran out (the client's 1007, or the
    // reply buffer could not grow), or the reply passed the configuration's
    // maxReplyBytes. Their status is kReplyTooLargeStatus either way.
    uint32_t OutOfMemoryModes() const { return m_outOfMemoryModes; }
    uint32_t OverLimitModes() const { return m_overLimitModes; }
    // Calc-mode bits whose request ended with the client's time-out (1011):
    // the service was reached but did not answer in time. Their status is
    // kRouteStatusNetwork.
    uint32_t TimedOutModes() const override { return m_timedOutModes; }
    // Calc-mode bits whose request the service answered, but not whole: the
    // connection ended within the answer (the client's 1004 after the
    // status line), or the answer was not HTTP (1006). Their status is
    // kRouteStatusNetwork.
    uint32_t CutModes() const { return m_cutModes; }
    uint32_t BadAnswerModes() const { return m_badAnswerModes; }
    // Size of the reply buffer of calculations (0 before Init).
    int GetBufferCapacity() const { return m_calc.capacity; }

private:
    struct Request {
        uint32_t param = 0;      // bits 0-2 element, bit 3 refresh, bits 4+ request id
        uint32_t seq = 0;        // send order; tells a new request's data from an old one's
        uint32_t calcMode = 0;   // the route it is for
        int32_t async = 0;
        std::string url;
        bool claimed = false;    // its result has been (or is being) delivered
    };
    // One HTTP client with its reply buffer and its requests.
    struct Channel {
        _tamor_vi::CVHttpClient client;
        char* buffer = nullptr;
        int capacity = kBufferStep;
        int received = 0;
        bool lost = false;        // data of the reply was dropped
        bool overLimit = false;   // ... because it passed the reply limit
        uint32_t bufferSeq = 0;   // the request the buffer holds data of
        uint32_t statusSeq = 0;   // the last request whose status line came
        bool busy = false;        // a request is out on the client
        bool abandoning = false;  // our own cancel is being reported
        Request current;          // the request that is out
        std::deque<Request> queue;
    };

    static uint32_t Param(int requestId, int index, bool refresh) {
        return (static_cast<uint32_t>(requestId) << 4) | static_cast<uint32_t>(index & 7) | (refresh ? 8u : 0u);
    }
    // Prepares the route of element i and writes its query; under the result lock.
    void GenerateURLParam(int i, CNaviAString& params, int async);
    // The full URL of a query; empty when no service host is configured.
    std::string MakeUrl(const CNaviAString& params) const;
    // Sends req now, or queues it behind the request that is out; req gets
    // its send order.
    void Submit(Channel& ch, Request& req);
    // After the request that was out has ended: the next one, if any.
    void SendNext(Channel& ch);
    void Send(Channel& ch, const Request& req);
    // Withdraws every queued request and the one out of the calculation
    // channel, delivering each as a failure.
    void SupersedeCalculations();
    // A result that ends a request without a usable reply.
    void DeliverFailure(const Request& req, uint32_t status);
    // The record of element index, delivered to the waiter or the callback.
    void Deliver(const Request& req, const _RP_RouteResult_t& record);
    // Ends the request that is out through the client's cancel; its result
    // is delivered unless it was claimed before.
    void Abandon(Channel& ch);
    // True when param is the request out on the channel; its reply buffer
    // is then the current request's (emptied when it held an older one's).
    bool ClaimReply(Channel& ch, uint32_t param);
    // The client stopped decoding the reply at the reply limit.
    void MarkOverLimit(Channel& ch, uint32_t param);
    void HandleNetData(Channel& ch, uint32_t param, const char* data, int length);
    void HttpEventCallBack(Channel& ch, uint32_t param, int eventId);
    // The request that is out has ended with eventId: its result, then the
    // next request.
    void EndCurrent(Channel& ch, int eventId, bool abandoned);
    int ParserRouteBuffer(const char* text, int& status, CRoute* route);
    void ResetBuffer(Channel& ch);
    Channel* ChannelOf(_tamor_vi::CVHttpClient* client);
    void SetUpClient(Channel& ch);

    CRoutePlan m_plan;
    CNMutex m_sendMutex;  // guards the channels' request state; never held with another lock
    Channel m_calc;
    Channel m_traffic;
    int32_t m_parseStatus = -1;
    int32_t m_navStart = 0;
    int32_t m_currentRequestId = 0;
    _NE_CalcRouteTime_t m_time{0, 0, 0};
    uint32_t m_seq = 0;
    bool m_stopping = false;  // between UnInit and Init nothing is sent
    int m_timeOutMs = DefaultTimeOut();
    int m_waitLimitMs = 0;
    int32_t m_maxReplyBytes = CRPConfig::kDefaultMaxReplyBytes;  // read by the HTTP thread after Init
    std::atomic<uint32_t> m_requestStartTick{0};  // read by the HTTP thread
    std::atomic<uint32_t> m_outOfMemoryModes{0};  // set by the HTTP thread
    std::atomic<uint32_t> m_overLimitModes{0};    // set by the HTTP thread
    std::atomic<uint32_t> m_timedOutModes{0};     // set by the HTTP thread
    std::atomic<uint32_t> m_cutModes{0};          // set by the HTTP thread
    std::atomic<uint32_t> m_badAnswerModes{0};    // set by the HTTP thread
    uint32_t m_refreshTick = 0;
};

}  // namespace navi
