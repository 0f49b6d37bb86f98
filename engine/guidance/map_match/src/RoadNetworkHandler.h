#pragma once
// The receiver of the online road-network reply: for each crossing of the
// route that was asked about, the side-road stubs (fishbones) around it,
// stored into the route's link of that crossing. Nothing in the system asks
// yet; whoever does sets the crossings of its request (SetRequestedCrosses)
// and sends it through this handler's client.
//
// The owner (the map matcher) calls Init, SetRoute and SetRequestedCrosses
// on the engine thread; the HTTP events arrive on the socket manager's
// worker. One lock guards the route pointer, the crossings and the buffer,
// so a route is never replaced while a reply is stored into it. Lock order:
// this handler's lock, then the route's road-network mutex.
#include <cstdint>

#include "engine/guidance/navi_control/RouteIndexRecords.h"
#include "engine/guidance/route_plan/RPLink.h"
#include "engine/guidance/util/NaviUtility.h"
#include "engine/guidance/util/ios/NMutex.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VTempl.h"

namespace navi {

class CMMConfig;
class CRoute;

// One crossing of the route that a road-network request asks about.
class CRNCross {
public:
    _RP_LinkIdx_t linkIdx{-1, -1, -1, 0};  // the route link at the crossing
};

class CRoadNetworkHandler : public CVHttpEventObserver {
public:
    static constexpr int kBufferStep = 10240;
    static constexpr int kBlockSize = 20480;
    static constexpr int kRequestType = 201;
    static constexpr int kTimeOutMs = 15000;

    CRoadNetworkHandler();
    // Ends the client's request; no event reaches this object afterwards.
    ~CRoadNetworkHandler() override;
    CRoadNetworkHandler(const CRoadNetworkHandler&) = delete;
    CRoadNetworkHandler& operator=(const CRoadNetworkHandler&) = delete;

    // Keeps the configuration, withdraws a pending request, empties the
    // buffer and the crossing list and sets up the client (once).
    void Init(const CMMConfig* config);
    // The route the fishbones go into (null: none). The caller keeps it
    // alive until another is set.
    void SetRoute(CRoute* route);
    // The crossings of the request that is about to go out, in the order of
    // the reply's "nodes". Replaces the list; count < 1 empties it.
    void SetRequestedCrosses(const CRNCross* crosses, int count);
    int GetRequestedCrossCount() const;
    // Bytes of the reply held so far.
    int GetReceivedLength() const;
    // The client road-network requests go out on.
    _tamor_vi::CVHttpClient* GetHttpClient() { return &m_client; }

    // 1002 collects the body (0 when the buffer cannot grow); 1003 with a
    // 2xx status uses it (HandleDataSuccess); every event that ends the
    // request empties the buffer and the crossing list. 1 for the events
    // handled, 0 for the others.
    int OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                    const HttpEventRecord* record) override;

    // Reads one reply (UTF-8 JSON, length bytes) for the requested crossings
    // and, when every node is read, sets each crossing's fishbones on the
    // route. 1 when the reply was used; 0 when it is no JSON, a member is
    // missing or of the wrong kind, or the node count differs from the
    // crossings' (nothing is set then).
    int HandleDataSuccess(const char* text, int length);

private:
    int HandleDataLocked(const char* text, int length);
    void ResetLocked();  // empties the buffer and the crossing list
    int AppendLocked(const char* data, int length);

    _tamor_vi::CVHttpClient m_client;
    bool m_clientReady = false;
    mutable CNMutex m_mutex;
    CRoute* m_route = nullptr;
    const CMMConfig* m_config = nullptr;
    char* m_buffer = nullptr;
    int m_capacity = 0;
    int m_received = 0;
    CRNCross* m_crosses = nullptr;  // NNew array
    int m_crossCount = 0;
    _tamor_vi::CVArray<_VDPoint> m_points;  // decoded shape of one stub
};

}  // namespace navi
