/*
 * Gathers the body of an HTTP reply piece by piece, parses it as JSON and stores the side-road
 * stubs it lists into the links of a route. A request runs in a fixed order: the crossings are
 * set, data events fill the buffer, and an event that ends the request uses or drops the body and
 * then empties both. Node i of the reply belongs to crossing i, so nothing is stored unless the
 * two counts agree. Methods ending in Locked expect the caller to hold m_mutex, which is taken by
 * the public methods that touch the shared state.
 */
#include "engine/guidance/map_match/src/RoadNetworkHandler.h"

#include <cJSON.h>

#include <cstring>
#include <vector>

#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/NaviMem.h"
#include "vi/vos/vsi/VLog.h"

using _tamor_vi::CVHttpClient;
using _tamor_vi::CVLog;

namespace navi {

namespace {

const unsigned short* U16(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

// The fishbones of one node: false for an element of the wrong kind.
bool ReadNode(const cJSON* node, _tamor_vi::CVArray<_VDPoint>& points, _tamor_vi::CVArray<CFishbone>& out) {
    if (!cJSON_IsObject(node)) return false;
    const cJSON* lrns = cJSON_GetObjectItemCaseSensitive(node, "lrns");
    // cJSON gives null for a missing member and its type checks are false for null, so one test
    // covers both a missing member and one of the wrong kind.
    if (!cJSON_IsArray(lrns)) return false;
    // An empty array is valid: the node then has no stubs, and storing that clears those its link
    // had.
    for (const cJSON* e = lrns->child; e; e = e->next) {
        if (!cJSON_IsObject(e)) return false;
        const cJSON* s = cJSON_GetObjectItemCaseSensitive(e, "s");
        const cJSON* rl = cJSON_GetObjectItemCaseSensitive(e, "rl");
        if (!cJSON_IsString(s) || !cJSON_IsNumber(rl)) return false;
        // A shape that does not decode is as wrong as a missing one.
        if (CNaviUtility::ParserShapePoints(s->valuestring, &points) != 1) return false;
        CFishbone bone;
        // A fraction is cut off: 3.7 is kept as 3.
        bone.value = rl->valueint;
        for (int k = 0; k < points.GetSize(); ++k) bone.shapes.Add(_NE_Pos_t{points[k].x, points[k].y});
        out.Add(bone);
    }
    return true;
}

}  // namespace

CRoadNetworkHandler::CRoadNetworkHandler() { m_mutex.Create(U16(u"RoadNetworkHandlerMutex")); }

CRoadNetworkHandler::~CRoadNetworkHandler() {
    // Once the slots are gone the worker calls this object no more.
    m_client.UnInit();
    m_client.DetachHttpEventObserver(nullptr);
    NFree(m_buffer);
    NDelete(m_crosses);
}

// Empties the crossing list, so SetRequestedCrosses has to come after it. The route is left as it
// is.
void CRoadNetworkHandler::Init(const CMMConfig* config) {
    // Withdrawn without an event: nothing of it reaches the buffer.
    m_client.CancelRequest();
    m_mutex.Lock(-1);
    m_config = config;
    ResetLocked();
    NFree(m_buffer);
    m_buffer = static_cast<char*>(NMALLOC(kBufferStep));
    // With a capacity of 0 the first body event tries the allocation again through AppendLocked.
    m_capacity = m_buffer ? kBufferStep : 0;
    m_mutex.Unlock();
    if (!m_clientReady) {
        m_client.Init(1, kBlockSize);
        m_client.SetRequestType(kRequestType);
        m_client.SetKeepAlive(1);
        m_client.SetUseGzip(0);
        m_client.SetUseRelay(1);
        m_client.AttachHttpEventObserver(this);
        m_client.SetTimeOut(kTimeOutMs);
        m_clientReady = true;
    }
}

void CRoadNetworkHandler::SetRoute(CRoute* route) {
    m_mutex.Lock(-1);
    m_route = route;
    m_mutex.Unlock();
}

void CRoadNetworkHandler::SetRequestedCrosses(const CRNCross* crosses, int count) {
    // Copied before the lock is taken, so the worker is not held up by it. A failed allocation
    // ends as an empty list, and replies are then refused.
    CRNCross* copy = crosses && count > 0 ? NNew(CRNCross, count) : nullptr;
    if (copy) {
        for (int i = 0; i < count; ++i) copy[i] = crosses[i];
    }
    m_mutex.Lock(-1);
    NDelete(m_crosses);
    m_crosses = copy;
    m_crossCount = copy ? count : 0;
    m_mutex.Unlock();
}

int CRoadNetworkHandler::GetRequestedCrossCount() const {
    m_mutex.Lock(-1);
    const int n = m_crossCount;
    m_mutex.Unlock();
    return n;
}

int CRoadNetworkHandler::GetReceivedLength() const {
    m_mutex.Lock(-1);
    const int n = m_received;
    m_mutex.Unlock();
    return n;
}

// The caller holds m_mutex. The buffer keeps its capacity for the next reply; only its content is
// dropped.
void CRoadNetworkHandler::ResetLocked() {
    m_received = 0;
    if (m_buffer) m_buffer[0] = 0;
    NDelete(m_crosses);
    m_crosses = nullptr;
    m_crossCount = 0;
}

// Adds one piece of the body, growing the buffer when needed. If it cannot grow, the old buffer
// and its content stay as they were.
int CRoadNetworkHandler::AppendLocked(const char* data, int length) {
    if (!data || length <= 0) return 1;
    // Summed in 64 bits because two large int lengths could overflow an int.
    const long long need = static_cast<long long>(m_received) + length + 1;  // and a zero byte
    if (need > m_capacity) {
        // Rounds up to whole steps: 10000 bytes held and 300 new ones need 10301, which gives (1 +
        // 1) * 10240 = 20480. The result always exceeds the need, since an exact multiple gains a
        // further step.
        const long long size = (need / kBufferStep + 1) * kBufferStep;
        // Capacity and length are ints, so a size beyond the int range counts as a failed
        // allocation.
        char* grown = size <= 0x7fffffffLL ? static_cast<char*>(NMALLOC(size)) : nullptr;
        if (!grown) {
            CVLog::Log(4, "%s", "CRoadNetworkHandler::HandleNetData Memory Malloc Fail.\n");
            return 0;
        }
        if (m_received > 0) std::memcpy(grown, m_buffer, static_cast<std::size_t>(m_received));
        NFree(m_buffer);
        m_buffer = grown;
        m_capacity = static_cast<int>(size);
    }
    std::memcpy(m_buffer + m_received, data, static_cast<std::size_t>(length));
    m_received += length;
    m_buffer[m_received] = 0;
    return 1;
}

int CRoadNetworkHandler::OnHttpEvent(CVHttpClient* client, int eventId, void* data, int length,
                                     const HttpEventRecord*) {
    if (client != &m_client) return 0;
    switch (eventId) {
        case CVHttpClient::kEventData: {
            m_mutex.Lock(-1);
            const int rc = AppendLocked(static_cast<const char*>(data), length);
            m_mutex.Unlock();
            return rc;
        }
        case CVHttpClient::kEventComplete: {
            const int status = client->GetResponseCode();
            m_mutex.Lock(-1);
            // A body counts only from a 2xx answer; a gzip one comes whole here.
            if (status >= 200 && status <= 299) {
                // A body that comes with the event takes precedence over the collected one.
                if (data && length > 0)
                    HandleDataLocked(static_cast<const char*>(data), length);
                else if (m_received > 0)
                    HandleDataLocked(m_buffer, m_received);
            }
            // Runs whatever the status or the parse result was, so a late second completion finds
            // no crossings and stores nothing.
            ResetLocked();
            m_mutex.Unlock();
            return 1;
        }
        case CVHttpClient::kEventNetworkFailure:
        case CVHttpClient::kEventBadAnswer:
        case CVHttpClient::kEventOutOfMemory:
        case CVHttpClient::kEventRangeRefused:
        case CVHttpClient::kEventCancelled:
        case CVHttpClient::kEventTimeOut:
        case CVHttpClient::kEventRedirect:
            // Each ends the request: what it asked about is void.
            m_mutex.Lock(-1);
            ResetLocked();
            m_mutex.Unlock();
            return 1;
        default:
            return 0;
    }
}

// For callers that do not hold the lock. It leaves the crossing list in place, so another reply
// for the same crossings can follow.
int CRoadNetworkHandler::HandleDataSuccess(const char* text, int length) {
    m_mutex.Lock(-1);
    const int rc = HandleDataLocked(text, length);
    m_mutex.Unlock();
    return rc;
}

int CRoadNetworkHandler::HandleDataLocked(const char* text, int length) {
    if (!text || length <= 0) return 0;
    int size = 0;
    char* gbk = CNaviUtility::Utf8ToMultiByte(text, length, &size);
    cJSON* root = gbk ? cJSON_Parse(gbk) : nullptr;
    // The tree holds its own copies of the strings, so the converted text can go right after
    // parsing, also when parsing failed.
    CNaviUtility::FreeMultiByte(gbk);
    if (!root) {
        CVLog::Log(4, "%s", "CRoadNetworkHandler::HandleDataSuccess Parser JSON Error!\n");
        return 0;
    }
    const cJSON* error = cJSON_GetObjectItemCaseSensitive(root, "error");
    const cJSON* version = cJSON_GetObjectItemCaseSensitive(root, "version");
    const cJSON* nodes = cJSON_GetObjectItemCaseSensitive(root, "nodes");
    const int count = cJSON_IsArray(nodes) ? cJSON_GetArraySize(nodes) : 0;
    // Every node is read before any is stored: a reply that breaks off
    // half-way leaves the route as it was.
    std::vector<_tamor_vi::CVArray<CFishbone>> bones;
    // The equal count also bounds the loops below: m_crosses has an entry for each index, and a
    // count above 0 means it is not null.
    bool ok = cJSON_IsNumber(error) && cJSON_IsNumber(version) && count > 0 && count == m_crossCount;
    if (ok) {
        bones.resize(static_cast<std::size_t>(count));
        int i = 0;
        for (const cJSON* node = nodes->child; node && ok; node = node->next, ++i)
            ok = ReadNode(node, m_points, bones[static_cast<std::size_t>(i)]);
    }
    // Released on both outcomes; bones holds copied values and no pointers into the tree.
    cJSON_Delete(root);
    if (!ok) return 0;
    // Without a usable route the reply still counts as read, and the result is 1.
    if (m_route && m_route->IsValid()) {
        // A crossing whose link the route no longer has is passed over.
        for (int i = 0; i < count; ++i)
            m_route->SetLinkFishbones(m_crosses[i].linkIdx, bones[static_cast<std::size_t>(i)]);
    }
    return 1;
}

}  // namespace navi
