// The two-ended search of the offline planner. Each section is searched from
// both ends at once, one expansion of every searching mode per step.
#include "engine/guidance/route_plan/offline/search/RPRouteCalculate.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/route_plan/offline/search/routeplan_map.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviUtility.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VTime.h"

namespace navi {

std::string CRPRouteCalculate::ResultText(int code) {
    switch (code) {
        case 1: return "planned";
        case 2: return "no destination, or no route joins the two ends";
        case 3: return "input missing for a step of the search";
        case 4: return "out of memory";
        case 9: return "no road near the start";
        case 10: return "no road near a destination after the fifth";
        case 16: return "start and destination lie on one road less than 500 m apart";
        default: break;
    }
    if (code >= 11 && code <= 15) return "no road near destination " + std::to_string(code - 10);
    return RPDBResultText(code);
}

namespace {

_RP_Vertex_Ex_t* AsVertex(void* e) { return static_cast<_RP_Vertex_Ex_t*>(e); }

using Access = CRPRouteCalculate::VertexHeapAccess;
const _RP_BinaryHeap_Config_t kNoConfig{};

unsigned int HeapKey(void* e) { return Access::Key(kNoConfig, AsVertex(e)); }

int HeapSetSlot(void* e, int inHeap, int slot) {
    if (!e) return 3;
    Access::SetSlot(kNoConfig, AsVertex(e), inHeap, slot);
    return 1;
}

int HeapGetSlot(void* e, int* slot) {
    if (!e) return 3;
    Access::GetSlot(kNoConfig, AsVertex(e), slot);
    return 1;
}

// Drops vertices below the level the search has risen to.
int HeapRevise(void* e, void* data) { return Access::Revise(kNoConfig, AsVertex(e), data); }

const _RP_BinaryHeap_Config_t kHeapConfig = {HeapKey, HeapSetSlot, HeapGetSlot, HeapRevise, 1024, 512};

bool InHeap(const _RP_Vertex_Ex_t* v) { return (v->heapSlot & kRPVertexInHeap) != 0; }

bool SameLinkId(const uint32_t a[3], const uint32_t b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// One link, whichever way.
bool SameRoad(const uint32_t a[3], const uint32_t b[3]) { return a[0] == b[0] && a[1] == b[1]; }

// Neighbours of one node a search step looks at for a turn back, at most.
constexpr int kRPMaxBranchItems = 64;

void PointOf(const _RP_RoutePoint_t& p, int out[2]) {
    if (p.kind == kRPPointMatched) {
        out[0] = static_cast<int>(p.proj.x * 100000.0);
        out[1] = static_cast<int>(p.proj.y * 100000.0);
    } else {
        out[0] = static_cast<int>(p.pos.x);
        out[1] = static_cast<int>(p.pos.y);
    }
}

}  // namespace

CRPRouteCalculate::CRPRouteCalculate() { m_db = NNew(CRPDBControl, 1); }

// A calculation of one search handed to a worker, and what it gave.
struct CRPRouteCalculate::Job {
    _RP_CalcRequest_t request;
    int timeSlot = 0;
    CRPMidRoute* routes[kRPMaxModes] = {};
    uint32_t stats[kRPStatCount] = {};
    int result = 0;
    bool failed = false;  // a failure was recorded: the one below
    _tamor_vi::VFailure failure;
};

// A planner of its own (with its own route database) and the thread that
// runs its calculations, started on first use and kept: a thread loop with
// a wake-up and a stop flag.
class CRPRouteCalculate::Worker {
public:
    explicit Worker(CRPRouteCalculate* planner) : planner_(planner) {}
    ~Worker() {
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                stop_ = true;
            }
            wake_.notify_one();
            thread_.join();
        }
        delete planner_;
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    CRPRouteCalculate* Planner() { return planner_; }
    // Runs the job on the worker's thread; false when no thread can be had
    // (nothing started).
    bool Start(Job* job) {
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread(&Worker::Loop, this);
            } catch (const std::system_error&) {
                return false;
            }
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            job_ = job;
        }
        wake_.notify_one();
        return true;
    }
    // Waits for the job started last, or runs it on the calling thread
    // when the worker's thread has not taken it up yet (on a busy machine
    // it may wait long for a core; the job then costs no wait at all).
    void Finish(Job* job) {
        std::unique_lock<std::mutex> hold(lock_);
        if (job_ == job && !taken_) {
            taken_ = true;
            hold.unlock();
            Run(job, nullptr);
            hold.lock();
            job_ = nullptr;
            taken_ = false;
            return;
        }
        done_.wait(hold, [this] { return job_ == nullptr; });
    }
    // The job on the calling thread.
    void Run(Job* job, _tamor_vi::CVFile* traceFile) { planner_->RunJob(job, traceFile); }

private:
    void Loop() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [this] { return stop_ || (job_ != nullptr && !taken_); });
            if (stop_) return;
            Job* job = job_;
            taken_ = true;
            hold.unlock();
            Run(job, nullptr);
            hold.lock();
            job_ = nullptr;
            taken_ = false;
            done_.notify_one();
        }
    }

    CRPRouteCalculate* planner_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_, done_;
    Job* job_ = nullptr;
    bool taken_ = false;  // the job is running (on either thread)
    bool stop_ = false;
};

void CRPRouteCalculate::RunJob(Job* job, _tamor_vi::CVFile* traceFile) {
    const unsigned long before = _tamor_vi::VLastFailure().serial;
    job->result = PlanModes(&job->request, job->timeSlot, job->routes, traceFile, job->stats);
    job->failed = _tamor_vi::VLastFailure().serial != before;
    if (job->failed) job->failure = _tamor_vi::VLastFailure();
}

CRPRouteCalculate::~CRPRouteCalculate() {
    for (auto& w : m_workers) w.reset();
    ResetSearch();
    NDelete(m_db);
}

CRPRouteCalculate::Worker* CRPRouteCalculate::WorkerFor(int k) {
    std::unique_ptr<Worker>& w = m_workers[k - 1];
    if (!w) {
        std::unique_ptr<CRPRouteCalculate> planner(new (std::nothrow) CRPRouteCalculate());
        if (!planner || !planner->m_db || planner->SetConfig(m_config) != 1) return nullptr;
        w.reset(new (std::nothrow) Worker(planner.get()));
        if (!w) return nullptr;
        planner.release();
    }
    CRPRouteCalculate* p = w->Planner();
    p->m_profile = m_profile;
    p->m_capacity = m_capacity;
    return w.get();
}

void CRPRouteCalculate::PackConfig(uint32_t profile, const unsigned short* root, const unsigned short* names,
                                   unsigned char out[kRPConfigSize]) {
    std::memset(out, 0, kRPConfigSize);
    std::memcpy(out, &profile, 4);
    if (root) {
        int n = 0;
        while (n < 255 && root[n]) ++n;
        std::memcpy(out + 4, root, static_cast<std::size_t>(n) * 2);
    }
    if (names) std::memcpy(out + 516, names, 1088);
}

int CRPRouteCalculate::SetConfig(const void* config) {
    if (!config || !m_db) return 3;
    std::memcpy(m_config, config, kRPConfigSize);
    std::memcpy(&m_profile, m_config, 4);
    unsigned short root[257] = {};
    unsigned short names[34 * 16];
    std::memcpy(root, m_config + 4, 512);
    std::memcpy(names, m_config + 516, sizeof(names));
    // The workers open the new data when next needed.
    for (auto& w : m_workers) w.reset();
    return m_db->Open(root, names, 0);
}

int CRPRouteCalculate::GetDBControl(CRPDBControl** out) {
    if (!out) return 0;
    *out = m_db;
    return 1;
}

int CRPRouteCalculate::GetTimeSlot(const _RP_CalcRequest_t* request) {
    if (!request) return 0;
    _tamor_vi::tagVTime now;
    _tamor_vi::VGetLocalTime(&now);
    int weekday = static_cast<int>(CNaviUtility::GetWeekday(now.year, now.month, now.day));
    return TimeSlotOf(weekday, request->hour, request->minute);
}

bool CRPRouteCalculate::NodePoint(const uint32_t id[2], int out[2]) {
    const _RPDB_CalcNode_t* n = NodeById(id);
    if (!n) return false;
    out[0] = n->x;
    out[1] = n->y;
    return true;
}

bool CRPRouteCalculate::CameFrom(const _RP_Vertex_Ex_t& v, int out[2]) {
    const _RPDB_CalcLink_t* l = LinkById(v.linkId);
    if (!l) return false;
    uint32_t other[2];
    const bool atEnd = l->endNode[0] == v.nodeId[0] && l->endNode[1] == v.nodeId[1];
    std::memcpy(other, atEnd ? l->startNode : l->endNode, sizeof(other));
    return NodePoint(other, out);
}

bool CRPRouteCalculate::FirstJunctionAhead(const _RP_Vertex_Ex_t& v) {
    // Nodes where the road only goes on (a shape node, a region line) are
    // no junction; a few of them at most lie between the start and the
    // first junction.
    constexpr int kMaxThroughNodes = 4;
    // The length of the way first: most vertices lie far from the start,
    // and their nodes are not read.
    int passed = 0;
    for (const _RP_Vertex_Ex_t* u = v.prev; u; u = u->prev)
        if (++passed > kMaxThroughNodes) return false;
    for (const _RP_Vertex_Ex_t* u = v.prev; u; u = u->prev) {
        const _RPDB_CalcNode_t* n = NodeById(u->nodeId);
        if (!n || RPNodeInCount(*n) > 2 || RPNodeOutCount(*n) > 2) return false;
    }
    return true;
}

const _RPDB_CalcNode_t* CRPRouteCalculate::NodeById(const uint32_t id[2]) {
    const _RPDB_CalcNode_t* n = nullptr;
    if (!m_db || m_db->GetNodeById(id, &n) != 1) return nullptr;
    return n;
}

const _RPDB_CalcLink_t* CRPRouteCalculate::LinkById(const uint32_t id[3]) {
    const _RPDB_CalcLink_t* l = nullptr;
    if (!m_db || m_db->GetCalcLinkById(id, &l) != 1) return nullptr;
    return l;
}

// ---------------------------------------------------------------------------
// Costs that need the route data.

int CRPRouteCalculate::CalcJunctionCost(int direction, uint32_t rule, _RP_Vertex_Ex_t* v,
                                        const _RPDB_CalcLink_t* link, uint32_t* cost) {
    return JunctionCost(direction, rule, v, link, cost, nullptr);
}

int CRPRouteCalculate::JunctionCost(int direction, uint32_t rule, _RP_Vertex_Ex_t* v, const _RPDB_CalcLink_t* link,
                                    uint32_t* cost, PoppedRecords* shared) {
    if (!v || !link || !cost) return 3;
    *cost = 0;
    const _RP_Vertex_Ex_t* p = v->prev;
    if (!p) return 1;
    if (shared && shared->vertex != p) {
        shared->vertex = p;
        shared->have = 0;
    }
    // Records are copied at once: a later lookup may load another unit and
    // evict the one they live in.
    _RPDB_CalcLink_t vLink = *link;
    if (RPVertexNodeLevel(p->nodeId) < RPVertexNodeLevel(v->nodeId)) {
        // v was reached by climbing: judge the turn on the lower level's link.
        uint32_t mapped[3] = {0, 0, 0}, a[2], b[2];
        if (m_db->TransferLink(link->startNode, link->endNode, RPVertexNodeLevel(p->nodeId), mapped, a, b) != 1 ||
            (mapped[0] | mapped[1]) == 0)
            return 1;
        const _RPDB_CalcLink_t* m = LinkById(mapped);
        if (!m) return 1;
        vLink = *m;
    }
    // The settled vertex's node, its link and its node's turn entries are
    // the same for all its neighbours: the units are asked for at every
    // neighbour, as the caches must see, but the records read only once.
    const RPNodeRef pn = RPUnpackNodeId(p->nodeId);
    _RPDB_CalcNode_t nodeCopy;
    const _RPDB_CalcNode_t* node = nullptr;
    if (shared && (shared->have & PoppedRecords::kNode)) {
        if (!m_db->GetCalcUnit(pn.district, pn.level, pn.region)) return 2;
        node = &shared->copy.node;
    } else {
        const _RPDB_CalcNode_t* n = NodeById(p->nodeId);
        if (!n) return 2;
        nodeCopy = *n;
        node = &nodeCopy;
        if (shared) {
            shared->copy.node = *n;
            shared->have |= PoppedRecords::kNode;
        }
    }
    _RPDB_CalcLink_t linkCopy;
    const _RPDB_CalcLink_t* pLink = nullptr;
    if (shared && (shared->have & PoppedRecords::kLink)) {
        const RPLinkRef pl = RPUnpackLinkId(p->linkId);
        if (!m_db->GetCalcUnit(pl.district, pl.level, pl.region)) return 2;
        pLink = &shared->link;
    } else {
        const _RPDB_CalcLink_t* l = LinkById(p->linkId);
        if (!l) return 2;
        linkCopy = *l;
        pLink = &linkCopy;
        if (shared) {
            shared->link = *l;
            shared->have |= PoppedRecords::kLink;
        }
    }
    int kind = kRPTurnStraight;
    uint32_t jc = 0;
    CalcTurn(direction, *node, *pLink, p->flags, vLink, v->flags, &kind, &jc);
    if (p->flags & kRPItemNodeFlag23) v->flags = RPItemWithTurnKind(v->flags, kind);
    // The turn entry between the arrived-on and the left-on link.
    const _RPDB_CalcLink_t& arriving = direction == kRPForward ? *pLink : vLink;
    const _RPDB_CalcLink_t& leaving = direction == kRPForward ? vLink : *pLink;
    RPLinkRef a = RPUnpackLinkId(arriving.linkId);
    RPLinkRef b = RPUnpackLinkId(leaving.linkId);
    uint32_t value = 0;
    int rc = RPDB_OK;
    if (shared && (shared->have & PoppedRecords::kLists)) {
        // The node copy's lookups: its unit, twice in a row.
        rc = m_db->GetCalcUnit(pn.district, pn.level, pn.region) ? RPDB_OK : RPDB_FAILED;
    } else if (shared) {
        rc = m_db->ReadNodeCopy(p->nodeId, &shared->copy);
        if (rc == RPDB_OK) shared->have |= PoppedRecords::kLists;
    } else {
        rc = m_db->GetTurnValue(p->nodeId, a.district, a.region, a.id, b.district, b.region, b.id, &value);
    }
    if (shared && rc == RPDB_OK)
        rc = CRPDBControl::TurnValueOf(shared->copy, a.district, a.region, a.id, b.district, b.region, b.id, &value);
    if (rc != 1) value = 0;
    int speed = 1;
    GetLinkSpeed(&vLink, &speed);
    uint32_t turnTime = value * 100u / static_cast<uint32_t>(speed);
    if (rule == 4) {
        // The shortest preference pays for what a turn drives and nothing
        // else: the links kept inside the node (a roundabout's ring). A
        // turn's value is a price, not metres: paid, it sent the preference
        // tens of metres further than another preference's route to save
        // a left turn.
        *cost = PassageMetres(p->nodeId, p->flags, arriving.linkId, leaving.linkId);
        return 1;
    }
    *cost = rule == 8 ? value : jc + turnTime;
    return 1;
}

uint32_t CRPRouteCalculate::PassageMetres(const uint32_t nodeId[2], uint32_t nodeFlags, const uint32_t arriving[3],
                                          const uint32_t leaving[3]) {
    const uint32_t count = RPItemTransitionCount(nodeFlags);
    if (count == 0) return 0;
    const RPNodeRef n = RPUnpackNodeId(nodeId);
    const _RPDB_Transition_t* t = nullptr;
    if (m_db->FindTransition(n.district, n.level, n.region, RPItemFirstTransition(nodeFlags), count, arriving, leaving,
                             &t) != 1 ||
        !t)
        return 0;
    const _RPDB_Transition_t passage = *t;
    uint32_t metres = 0;
    for (uint32_t i = 0; i < passage.count; ++i) {
        const CRPRegionUnit* unit = m_db->GetRegionUnit(n.district, n.level, n.region);
        uint32_t entry = 0;
        if (!unit || !unit->TransitionEntry(passage.firstEntry + i, &entry)) return metres;
        const _RPDB_RegionLink_t* rl = nullptr;
        if (m_db->GetRegionLink(n.district, n.level, n.region, RPTransitionEntry::Decode(entry).index, &rl) != 1 || !rl)
            return metres;
        metres += RPRegionLinkLength(*rl);
    }
    return metres;
}

int CRPRouteCalculate::CalcVertexCost(uint32_t D, int direction, uint32_t mode, int useTime, int timeSlot,
                                      const int target[2], _RP_Vertex_Ex_t* v, uint32_t lengthOverride) {
    return VertexCost(D, direction, mode, useTime, timeSlot, target, v, lengthOverride, nullptr);
}

int CRPRouteCalculate::VertexCost(uint32_t D, int direction, uint32_t mode, int useTime, int timeSlot,
                                  const int target[2], _RP_Vertex_Ex_t* v, uint32_t lengthOverride,
                                  PoppedRecords* shared) {
    uint32_t rule = RuleOfMode(mode);
    if (!rule || !v || !target) return 2;
    const _RPDB_CalcLink_t* l = LinkById(v->linkId);
    if (!l) return 2;
    _RPDB_CalcLink_t link = *l;
    uint32_t lc = 0, jc = 0;
    CalcLinkCost(D, rule, useTime, timeSlot, &link, lengthOverride, &lc);
    int r = JunctionCost(direction, rule, v, &link, &jc, shared);
    if (r != 1) return r;
    v->g = lc + jc + (v->prev ? v->prev->g : 0);
    const _RPDB_CalcNode_t* n = NodeById(v->nodeId);
    if (!n) return 2;
    int at[2] = {n->x, n->y};
    if (SearchesToTheEnd(mode)) {
        v->h = ShortHeuristic(D, static_cast<int64_t>(at[0]) - target[0], static_cast<int64_t>(at[1]) - target[1],
                              m_eastMilli, m_northMilli);
        return 1;
    }
    uint32_t x = static_cast<uint32_t>(NE_GetPointDistance(at, target));
    v->h = Heuristic(mode, D, x);
    return 1;
}

uint32_t CRPRouteCalculate::UnitMilliAt(int latitudeUnits) {
    // A fiftieth less: stored lengths are whole metres, and the earth is no
    // plane over a section.
    const double lat = std::fabs(latitudeUnits / 100000.0) * 3.14159265358979323846 / 180.0;
    const double metres = kNEMetresPerDegree / 100000.0 * std::cos(lat) * 0.98;
    return metres > 0 ? static_cast<uint32_t>(metres * 1000.0) : 0;
}

int CRPRouteCalculate::CalcMeetJunction(int direction, const _RP_Vertex_Ex_t* v, const _RP_Vertex_Ex_t* o,
                                        int* turnKind, uint32_t* junctionCost, _RPDB_CalcLink_t* outLink) {
    if (!v || !o || !turnKind || !junctionCost) return 3;
    const _RP_Vertex_Ex_t* f = direction == kRPForward ? v : o;
    const _RP_Vertex_Ex_t* b = direction == kRPForward ? o : v;
    const _RPDB_CalcNode_t* pn = NodeById(v->nodeId);
    if (!pn) return 2;
    _RPDB_CalcNode_t node = *pn;
    const _RPDB_CalcLink_t* fl = LinkById(f->linkId);
    if (!fl) return 2;
    _RPDB_CalcLink_t fLink = *fl;
    const _RPDB_CalcLink_t* bl = LinkById(b->linkId);
    if (!bl) return 2;
    _RPDB_CalcLink_t bLink = *bl;
    CalcTurn(kRPForward, node, fLink, f->flags, bLink, b->flags ^ 1u, turnKind, junctionCost);
    if (outLink) *outLink = bLink;
    return 1;
}

// ---------------------------------------------------------------------------
// Mode table and search structures.

bool CRPRouteCalculate::SameSearch(uint32_t a, uint32_t b) {
    // The rule decides the link and junction costs and the heuristic; the
    // meeting limit when a mode stops.
    return RuleOfMode(a) != 0 && RuleOfMode(a) == RuleOfMode(b) && MeetingLimit(a) == MeetingLimit(b);
}

int CRPRouteCalculate::SearchTable(unsigned modeBits, uint32_t out[kRPMaxModes]) {
    uint32_t modes[kRPMaxModes], first[kRPMaxModes] = {};
    const int modeCount = ModeTable(modeBits, modes);
    int searches = 0;
    for (int i = 0; i < modeCount; ++i) {
        int k = 0;
        while (k < searches && !SameSearch(first[k], modes[i])) ++k;
        if (k == searches) {
            first[searches] = modes[i];
            out[searches++] = 0;
        }
        out[k] |= modes[i];
    }
    return searches;
}

int CRPRouteCalculate::SetupModes(unsigned modeBits) {
    ClearSearchState();
    m_modeCount = ModeTable(modeBits, m_modes);
    for (int i = 0; i < m_modeCount; ++i) {
        for (int j = 0; j < i; ++j) {
            if (!Follows(j) && SameSearch(m_modes[j], m_modes[i])) {
                m_leader[i] = j;
                m_hasFollowers[j] = true;
                break;
            }
        }
    }
    _RP_BinaryHeap_Config_t heap = kHeapConfig;
    heap.blockSize = m_capacity.heapBlockSize;
    heap.blockCount = m_capacity.heapBlockCount;
    for (int i = 0; i < kRPMaxModes; ++i) {
        const bool searches = i < m_modeCount && !Follows(i);
        for (int d = 0; d < 2; ++d) {
            Direction& dir = m_search[i].dir[d];
            // The last search's structures are taken up again where they
            // fit (same sizes); otherwise made anew.
            const bool fits = dir.map && dir.heap && dir.closed && dir.levels && dir.capacity == m_capacity;
            if (!searches || !fits) FreeDirection(&dir);
            if (!searches) continue;
            dir.level = 0;
            dir.capacity = m_capacity;
            if (fits) {
                if (dir.map->Restart(m_db, m_capacity.mapBlockSize, m_capacity.mapBlockCount) != 1) return 2;
                if (dir.heap->Restart() != 1) return 2;
                EmptyKeeping(dir.closed);
                EmptyKeeping(dir.levels);
                continue;
            }
            dir.map = NNew(CRPVertexMap, 1);
            dir.heap = NNew(VertexHeap, 1);
            dir.closed = NNew(CRPDeque<_RP_Vertex_Ex_t*>, 1);
            dir.levels = NNew(CRPDeque<unsigned int>, 1);
            if (!dir.map || !dir.heap || !dir.closed || !dir.levels) return 2;
            if (dir.map->Init(m_db, m_capacity.mapBlockSize, m_capacity.mapBlockCount) != 1) return 2;
            if (dir.heap->Init(heap, __FILE__, __LINE__) != 1) return 2;
            if (dir.closed->Init(m_capacity.closedBlockSize, m_capacity.closedBlockCount, __FILE__, __LINE__) != 1)
                return 2;
            if (dir.levels->Init(1024, 32, __FILE__, __LINE__) != 1) return 2;
        }
    }
    return 1;
}

void CRPRouteCalculate::FreeDirection(Direction* dir) {
    NDelete(dir->heap);
    NDelete(dir->closed);
    NDelete(dir->levels);
    NDelete(dir->map);
    *dir = Direction();
}

template <typename T>
void CRPRouteCalculate::EmptyKeeping(CRPDeque<T>* deque) {
    // A long search's blocks are given back, a short one's kept.
    if (deque->GetAllocatedBlockCount() > 16)
        deque->Clear();
    else
        deque->Empty();
}

void CRPRouteCalculate::ResetSearch() {
    for (int i = 0; i < kRPMaxModes; ++i)
        for (int d = 0; d < 2; ++d) FreeDirection(&m_search[i].dir[d]);
    ClearSearchState();
    // Between calculations the workers are idle.
    for (auto& w : m_workers)
        if (w) w->Planner()->ResetSearch();
}

void CRPRouteCalculate::ClearSearchState() {
    std::memset(m_modes, 0, sizeof(m_modes));
    std::memset(m_meet, 0, sizeof(m_meet));
    std::memset(m_meetCount, 0, sizeof(m_meetCount));
    std::memset(m_sameLink, 0, sizeof(m_sameLink));
    std::memset(m_boundReached, 0, sizeof(m_boundReached));
    m_modeCount = 0;
    for (int i = 0; i < kRPMaxModes; ++i) {
        m_leader[i] = i;
        m_hasFollowers[i] = false;
    }
    // Vertices of the next search may take the same addresses.
    m_popped.vertex = nullptr;
}

void CRPRouteCalculate::CopyLeaderMeetings() {
    for (int i = 0; i < m_modeCount; ++i) {
        if (!Follows(i)) continue;
        const int l = m_leader[i];
        std::memcpy(m_meet[i], m_meet[l], sizeof(m_meet[i]));
        m_meetCount[i] = m_meetCount[l];
        m_sameLink[i] = m_sameLink[l];
    }
}

// ---------------------------------------------------------------------------
// Calculation.

int CRPRouteCalculate::CalculateRoute(const _RP_CalcRequest_t* request, CRPMidRoute** midRoutes,
                                      _tamor_vi::CVFile* traceFile, uint32_t* stats) {
    std::memset(m_stats, 0, sizeof(m_stats));
    m_failedModes = 0;
    if (!request || !midRoutes || !m_db) return 3;
    const int slot = GetTimeSlot(request);
    uint32_t modes[kRPMaxModes];
    const int modeCount = ModeTable(request->modeBits, modes);
    // The searches of the request, and the search of each mode with its
    // place among that search's modes.
    uint32_t bits[kRPMaxModes] = {};
    const int searches = SearchTable(request->modeBits, bits);
    int searchOf[kRPMaxModes] = {}, place[kRPMaxModes] = {}, size[kRPMaxModes] = {};
    for (int i = 0; i < modeCount; ++i) {
        if (!midRoutes[i]) return 3;
        int k = 0;
        while (k < searches && !(bits[k] & modes[i])) ++k;
        searchOf[i] = k;
        place[i] = size[k]++;
    }
    if (searches <= 1) return PlanModes(request, slot, midRoutes, traceFile, stats);
    Worker* workers[kRPMaxModes] = {};
    for (int k = 1; k < searches; ++k) {
        workers[k] = WorkerFor(k);
        // Without a worker every search runs here, in lock-step.
        if (!workers[k]) return PlanModes(request, slot, midRoutes, traceFile, stats);
    }

    Job jobs[kRPMaxModes];
    for (int k = 0; k < searches; ++k) {
        jobs[k].request = *request;
        jobs[k].request.modeBits = bits[k];
        jobs[k].timeSlot = slot;
    }
    for (int i = 0; i < modeCount; ++i) jobs[searchOf[i]].routes[place[i]] = midRoutes[i];
    bool started[kRPMaxModes] = {};
    for (int k = 1; k < searches; ++k) started[k] = !traceFile && workers[k]->Start(&jobs[k]);
    RunJob(&jobs[0], traceFile);
    uint32_t searched = m_searchedVertices, settled = m_settled, failedModes = m_failedModes;
    int failing = -1;  // the search that gives the result
    for (int k = 0; k < searches; ++k) {
        if (k > 0) {
            if (started[k])
                workers[k]->Finish(&jobs[k]);
            else
                workers[k]->Run(&jobs[k], traceFile);
            const CRPRouteCalculate* p = workers[k]->Planner();
            searched += p->m_searchedVertices;
            settled += p->m_settled;
            failedModes |= p->m_failedModes;
        }
        if (failing < 0 && jobs[k].result != 1) failing = k;
    }
    const int result = failing < 0 ? 1 : jobs[failing].result;
    // The caller reads the failure on its own thread.
    if (failing >= 0 && jobs[failing].failed) {
        const _tamor_vi::VFailure& f = jobs[failing].failure;
        _tamor_vi::VSetLastFailure(f.code, f.file, f.line, "%s", f.message);
    }
    std::memset(m_stats, 0, sizeof(m_stats));
    for (int k = 0; k < searches; ++k)
        for (int w = 0; w < kRPStatCount; ++w) m_stats[w] += jobs[k].stats[w];
    if (stats) std::memcpy(stats, m_stats, sizeof(m_stats));
    m_searchedVertices = searched;
    m_settled = settled;
    m_failedModes = failedModes;

    // The views show every mode of the request, each with its search's
    // meetings (the worker's records stay until its next calculation).
    _RP_MeetRecord_t meet[kRPMaxModes][kRPMaxMeetings];
    int meetCount[kRPMaxModes] = {}, sameLink[kRPMaxModes] = {};
    for (int i = 0; i < modeCount; ++i) {
        const CRPRouteCalculate* p = searchOf[i] == 0 ? this : workers[searchOf[i]]->Planner();
        std::memcpy(meet[i], p->m_meet[place[i]], sizeof(meet[i]));
        meetCount[i] = p->m_meetCount[place[i]];
        sameLink[i] = p->m_sameLink[place[i]];
    }
    ClearSearchState();
    m_modeCount = modeCount;
    std::memcpy(m_modes, modes, sizeof(modes));
    std::memcpy(m_meet, meet, sizeof(meet));
    std::memcpy(m_meetCount, meetCount, sizeof(meetCount));
    std::memcpy(m_sameLink, sameLink, sizeof(sameLink));
    return result;
}

int CRPRouteCalculate::PlanModes(const _RP_CalcRequest_t* request, int timeSlot, CRPMidRoute** midRoutes,
                                 _tamor_vi::CVFile* traceFile, uint32_t* stats) {
    std::memset(m_stats, 0, sizeof(m_stats));
    int32_t distances[kRPMaxModes] = {};
    m_failedModes = 0;
    m_searchedVertices = 0;
    m_settled = 0;
    const int slot = timeSlot;
    m_trace = traceFile;
    m_db->SetLogFile(traceFile);
    if (request->avoidCount > 0) {
        int n = request->avoidCount < kRPMaxAvoidLinks ? request->avoidCount : kRPMaxAvoidLinks;
        m_db->SetAvoidLinks(&request->avoid[0][0], n);
    }
    uint32_t modes[kRPMaxModes];
    int modeCount = ModeTable(request->modeBits, modes);
    for (int i = 0; i < modeCount; ++i) {
        if (!midRoutes[i]) return 3;
        midRoutes[i]->Clear();
        midRoutes[i]->mode = static_cast<int32_t>(modes[i]);
    }

    _RP_RoutePoint_t start;
    std::memset(&start, 0, sizeof(start));
    if (request->startKind) {
        start.kind = kRPPointMatched;
        std::memcpy(&start.proj, request->startData, sizeof(start.proj));
        start.tail = request->word84 ? (request->word80 > 2) : (request->word80 == 0 || request->word80 == 1 ||
                                                                  request->word80 == 3);
    } else {
        start.kind = kRPPointPosition;
        start.pos.x = static_cast<int>(request->startX * 100000.0);
        start.pos.y = static_cast<int>(request->startY * 100000.0);
    }

    auto copyStats = [&]() {
        if (stats) std::memcpy(stats, m_stats, sizeof(m_stats));
    };
    if (request->destCount <= 0) {
        copyStats();
        return 2;
    }
    // A mode table without an offline mode, or more destinations than the
    // request can hold, is a bad request.
    if (modeCount == 0 || request->destCount > kRPMaxDestinations) {
        copyStats();
        return 3;
    }
    for (int i = 0; i < request->destCount; ++i) {
        if (i == 0) {
            m_vehicleInt[0] = request->speed;
            m_vehicleInt[1] = request->heading;
            m_vehicleFloat[0] = request->histHeading;
            m_vehicleFloat[1] = request->confidence;
        } else {
            m_vehicleInt[0] = m_vehicleInt[1] = 0;
            m_vehicleFloat[0] = m_vehicleFloat[1] = 0;
        }
        CRPMidSection* sections[kRPMaxModes] = {};
        for (int m = 0; m < modeCount; ++m) {
            if (midRoutes[m]->AppendSection(i, i == request->destCount - 1, &sections[m]) != 1) {
                copyStats();
                return 4;
            }
        }
        _RP_RoutePoint_t end;
        std::memset(&end, 0, sizeof(end));
        end.kind = kRPPointPosition;
        end.pos.kind = request->dests[i].kind;
        end.pos.x = static_cast<int>(request->dests[i].x * 100000.0);
        end.pos.y = static_cast<int>(request->dests[i].y * 100000.0);
        if (SetupModes(request->modeBits) != 1) {
            copyStats();
            return 4;
        }
        int r = GenerateSection(&start, &end, request->useTime, slot, sections, distances, m_stats);
        if (r == kRPCalcNoLaterDestData) {
            copyStats();
            return i < 5 ? kRPCalcNoDestData1 + i : kRPCalcNoLaterDestData;
        }
        if (r != 1) {
            copyStats();
            return r;
        }
        start = end;
    }
    copyStats();
    return 1;
}

int CRPRouteCalculate::GenerateSection(const _RP_RoutePoint_t* start, const _RP_RoutePoint_t* end, int useTime,
                                       int timeSlot, CRPMidSection** sections, int32_t* distances, uint32_t* stats) {
    m_db->ResetStatistics();
    m_searchedVertices = 0;
    m_settled = 0;
    uint32_t t0 = _tamor_vi::VGetTickCount();
    uint32_t flags = kRPSearchFlagAvoidSome;
    if (sections && sections[0] && sections[0]->isLast) flags |= kRPSearchFlagLastSection;
    m_db->SetSearchFlags(flags);
    _RP_ProjRecord_t sp, ep;
    std::memset(&sp, 0, sizeof(sp));
    std::memset(&ep, 0, sizeof(ep));
    int r = CalcSection(start, end, useTime, timeSlot, &sp, &ep);
    CopyLeaderMeetings();
    m_db->ClearSearchFlags();
    uint32_t t1 = _tamor_vi::VGetTickCount();
    NLog(4, "\n###########  CRPRouteCalculate::GenerateSection CalcSection TickCount : %d \n",
         static_cast<int>(t1 - t0));
    if (r == 1) r = BuildRoute(&sp, &ep, sections, distances);
    uint32_t t2 = _tamor_vi::VGetTickCount();
    uint32_t s[kRPStatisticsCount + 1] = {};
    m_db->GetStatistics(s);
    NLog(4,
         "###########  CRPRouteCalculate::GenerateSection BuildRoute TickCount : %d  SearchVertexCnt : %d "
         "CalcRgnCnt = %d(%d %d %d) CalcRgnSize=%d InfoRgnCnt=%d(%d %d %d) InfoRgnSize=%d\n",
         static_cast<int>(t2 - t1), static_cast<int>(m_searchedVertices), static_cast<int>(s[0]),
         static_cast<int>(s[2]), static_cast<int>(s[3]), static_cast<int>(s[4]), static_cast<int>(s[1]),
         static_cast<int>(s[8]), static_cast<int>(s[5]), static_cast<int>(s[6]), static_cast<int>(s[7]),
         static_cast<int>(s[9]));
    if (stats) {
        for (int i = 0; i < kRPStatisticsCount; ++i) stats[i] = s[i];
        stats[kRPStatCount - 1] = m_searchedVertices;
    }
    return r;
}

int CRPRouteCalculate::CalcSection(const _RP_RoutePoint_t* start, const _RP_RoutePoint_t* end, int useTime,
                                   int timeSlot, _RP_ProjRecord_t* startProjection, _RP_ProjRecord_t* endProjection) {
    if (!start || !end || !startProjection || !endProjection) return 3;
    int s[2], e[2];
    PointOf(*start, s);
    PointOf(*end, e);
    m_D = static_cast<uint32_t>(NE_GetPointDistance(s, e));
    // East-west degrees are shortest nearer the pole: a little beyond the
    // section's ends (1 degree) still holds for ways that stray that far.
    const int polewards = std::max(std::abs(s[1]), std::abs(e[1])) + 100000;
    m_eastMilli = UnitMilliAt(polewards);
    m_northMilli = UnitMilliAt(0);
    std::memset(m_boundReached, 0, sizeof(m_boundReached));
    m_target[kRPForward][0] = e[0];
    m_target[kRPForward][1] = e[1];
    m_target[kRPBackward][0] = s[0];
    m_target[kRPBackward][1] = s[1];
    m_useTime = useTime;
    m_timeSlot = timeSlot;
    m_ties[0].clear();
    m_ties[1].clear();
    bool first = true;
    for (;;) {
        int r = SearchStep(kRPForward, first ? start : nullptr, nullptr, first ? startProjection : nullptr);
        if (r == RPDB_NO_LINK_NEAR) return kRPCalcNoStartData;
        if (r != 1) return r;
        if (IsSearchFinished(kRPForward)) break;
        r = SearchStep(kRPBackward, first ? end : nullptr, first ? startProjection : nullptr,
                       first ? endProjection : nullptr);
        if (r == RPDB_NO_LINK_NEAR) return kRPCalcNoLaterDestData;
        if (r != 1) return r;
        if (first && SameLinkId(startProjection->linkId, endProjection->linkId)) {
            int diff = static_cast<int>(startProjection->distAlong) - static_cast<int>(endProjection->distAlong);
            if (diff < 500 && diff > -500) return kRPCalcSameLink;
        }
        if (IsSearchFinished(kRPBackward)) break;
        first = false;
    }
    CopyLeaderMeetings();
    for (int i = 0; i < m_modeCount; ++i)
        if (m_meetCount[i] == 0) return 2;
    return 1;
}

int CRPRouteCalculate::RiseLevel(int modeIdx) {
    for (int d = 0; d < 2; ++d) {
        Direction& dir = m_search[modeIdx].dir[d];
        dir.level += 1;
        // The counts above the new level stay, in their order: one pass.
        const int n = dir.levels->GetSize();
        int kept = 0;
        for (int k = 0; k < n; ++k) {
            const unsigned int v = dir.levels->Ref(static_cast<unsigned>(k));
            if (v > dir.level) dir.levels->Ref(static_cast<unsigned>(kept++)) = v;
        }
        for (int k = kept; k < n; ++k) dir.levels->PopBack(nullptr);
        uint32_t level = dir.level;
        // A heap that lost its storage cannot go on.
        if (dir.heap->Revise(&level) != 1) return 4;
    }
    return 1;
}

CRPRouteCalculate::StepRecorder::StepRecorder(CRPRouteCalculate* c, int modeIdx)
    : calc_(c->m_hasFollowers[modeIdx] ? c : nullptr), mode_(modeIdx) {
    if (!calc_) return;
    searched_ = calc_->m_searchedVertices;
    settled_ = calc_->m_settled;
}

CRPRouteCalculate::StepRecorder::~StepRecorder() {
    if (!calc_) return;
    StepRecord& r = calc_->m_step[mode_];
    r.searched = calc_->m_searchedVertices - searched_;
    r.settled = calc_->m_settled - settled_;
}

void CRPRouteCalculate::RepeatStep(int leader) {
    const StepRecord& r = m_step[leader];
    m_searchedVertices += r.searched;
    m_settled += r.settled;
}

int CRPRouteCalculate::SearchStep(int direction, const _RP_RoutePoint_t* seed, const _RP_ProjRecord_t* startProjection,
                                  _RP_ProjRecord_t* projectionOut) {
    // Kept between steps with its blocks: every settled vertex fills it.
    CRPDeque<_RP_RelationVertexItem_t>& items = m_items;
    if (!m_itemsReady) {
        if (items.Init(16, 5, __FILE__, __LINE__) != 1) return 4;
        m_itemsReady = true;
    }
    items.Empty();
    if (seed) {
        _RP_ProjRecord_t proj;
        std::memset(&proj, 0, sizeof(proj));
        bool fwd = direction == kRPForward;
        int r = m_db->AttachRouteNode(seed, fwd ? static_cast<float>(m_vehicleInt[0]) : 0.0f,
                                      fwd ? static_cast<float>(m_vehicleInt[1]) : 0.0f, fwd ? m_vehicleFloat[0] : 0.0f,
                                      fwd ? m_vehicleFloat[1] : 0.0f, fwd ? 1 : 0, &items, &proj,
                                      &m_ties[direction]);
        if (r != 1) return r;
        if (projectionOut) *projectionOut = proj;
        for (int i = 0; i < m_modeCount; ++i) {
            if (Follows(i)) {
                RepeatStep(m_leader[i]);
                continue;
            }
            StepRecorder recorder(this, i);
            _RP_Vertex_Ex_t* popped = nullptr;
            m_search[i].dir[direction].heap->Pop(popped);
            if (popped) return 2;
            for (int j = 0; j < items.GetSize(); ++j) {
                bool stop = false;
                r = ExpandItem(i, direction, *items[static_cast<unsigned>(j)], nullptr, true, startProjection, &proj,
                               &stop);
                if (r != 1) return r;
                if (stop) break;
            }
        }
        return 1;
    }
    for (int i = 0; i < m_modeCount; ++i) {
        if (Follows(i)) {
            RepeatStep(m_leader[i]);
            continue;
        }
        StepRecorder recorder(this, i);
        Direction& dir = m_search[i].dir[direction];
        if (dir.heap->GetSize() < 2) continue;
        if (ModeDone(i) || BoundReached(i)) continue;
        _RP_Vertex_Ex_t* v = nullptr;
        dir.heap->Pop(v);
        if (!v) continue;
        ++m_settled;
        if (!dir.closed->PushBack(v)) return 4;
        uint32_t L = RPVertexNodeLevel(v->nodeId);
        if (L > dir.level) {
            if (!dir.levels->PushBack(L)) return 4;
            uint32_t T = LevelRiseThreshold(m_D, m_profile, dir.level);
            const Direction& other = m_search[i].dir[1 - direction];
            if (static_cast<uint32_t>(dir.levels->GetSize()) > T &&
                static_cast<uint32_t>(other.levels->GetSize()) > T) {
                int r = RiseLevel(i);
                if (r != 1) return r;
            }
        }
        _RP_RelationVertexItem_t from;
        std::memset(&from, 0, sizeof(from));
        std::memcpy(from.linkId, v->linkId, sizeof(from.linkId));
        std::memcpy(from.nodeId, v->nodeId, sizeof(from.nodeId));
        from.flags = v->flags;
        items.Empty();
        int r = m_db->ExpandNode(&from, m_D, direction == kRPForward ? 1 : 0, &items);
        if (r == RPDB_NO_MEMORY) return r;
        // A node that offers no way on is a dead end of this search only.
        if (r != 1) continue;
        // Turning back to the junction the search came from is left to
        // dead ends: elsewhere it drives a loop through that junction (a
        // route that reached the upper roads only behind it came back that
        // way past its own start). The way back may be the link itself or
        // its counterpart a level up.
        int behind[2] = {0, 0};
        const bool knowFrom = CameFrom(*v, behind);
        bool back[kRPMaxBranchItems] = {};
        bool otherWay = !knowFrom;
        int waysOn = 0;
        for (int j = 0; j < items.GetSize() && j < kRPMaxBranchItems; ++j) {
            int at[2] = {0, 0};
            back[j] = knowFrom && NodePoint(items[static_cast<unsigned>(j)]->nodeId, at) && at[0] == behind[0] &&
                      at[1] == behind[1];
            if (!back[j]) otherWay = true;
            waysOn += !back[j];
        }
        // The first junction ahead of the start is the exception: a car
        // heading away from where it must go turns back there (a U-turn,
        // priced as a turn) rather than round a block.
        const bool turnBack = direction == kRPForward && waysOn >= 2 && FirstJunctionAhead(*v);
        for (int j = 0; j < items.GetSize(); ++j) {
            if (otherWay && j < kRPMaxBranchItems && back[j] && !turnBack) continue;
            bool stop = false;
            r = ExpandItem(i, direction, *items[static_cast<unsigned>(j)], v, false, nullptr, nullptr, &stop);
            if (r != 1) return r;
            if (stop) break;
        }
    }
    return 1;
}

int CRPRouteCalculate::ExpandItem(int modeIdx, int direction, const _RP_RelationVertexItem_t& item,
                                  _RP_Vertex_Ex_t* popped, bool seeding, const _RP_ProjRecord_t* startProjection,
                                  const _RP_ProjRecord_t* endProjection, bool* stopMode) {
    Direction& dir = m_search[modeIdx].dir[direction];
    _RP_Vertex_Ex_t cand;
    std::memset(&cand, 0, sizeof(cand));
    std::memcpy(cand.linkId, item.linkId, sizeof(cand.linkId));
    std::memcpy(cand.nodeId, item.nodeId, sizeof(cand.nodeId));
    cand.flags = item.flags;
    cand.prev = popped;
    int r = VertexCost(m_D, direction, m_modes[modeIdx], m_useTime, m_timeSlot, m_target[direction], &cand, item.cost,
                       popped ? &m_popped : nullptr);
    if (r != 1) return r;
    ++m_searchedVertices;

    RPNodeRef n = RPUnpackNodeId(cand.nodeId);
    _RP_Vertex_Ex_t* head = dir.map->Find(n.district, n.level, n.region, n.index);
    _RP_Vertex_Ex_t* found = head;
    while (found && RPVertexLinkNumber(found->linkId) != RPVertexLinkNumber(cand.linkId)) found = found->next;
    _RP_Vertex_Ex_t* cur = found;
    if (!found) {
        cand.next = head;
        cur = dir.map->Add(&cand);
        // The store is full or the node lies outside the loaded data: the
        // search cannot go on with a vertex it does not hold.
        if (!cur) return 4;
        if (dir.heap->Append(cur) != 1) return 4;
    } else if (cand.g < found->g && InHeap(found)) {
        std::memcpy(found, &cand, 8 * sizeof(uint32_t));
        found->prev = cand.prev;
        if (dir.heap->Modify(found) != 1) return 4;
    }

    int met = 0;
    r = CheckMeet(cur, direction, modeIdx, &met);
    if (r != 1) return r;
    if (seeding && direction == kRPBackward && startProjection && endProjection &&
        SameLinkId(cur->linkId, startProjection->linkId)) {
        // The destination's own link carries the start. Every meeting the
        // seeds can make runs to one of the link's end nodes and back, so
        // the piece of the link between the two points wins unless it is
        // dearer (it cannot be travelled that way, or rounding).
        uint32_t oneLink = 0;
        _RP_Vertex_Ex_t* o = OneLinkSeed(modeIdx, *startProjection, *endProjection, &oneLink);
        bool cheaper = o != nullptr && (!met || oneLink <= m_pendingMeet.cost);
        for (int k = 0; cheaper && k < m_meetCount[modeIdx]; ++k)
            if (m_meet[modeIdx][k].cost < oneLink) cheaper = false;
        if (cheaper) {
            // Path assembly builds a same-link route from the first record.
            m_meet[modeIdx][0] = {o, cur, oneLink, kRPTurnStraight};
            m_meetCount[modeIdx] = 1;
            m_sameLink[modeIdx] = 1;
            *stopMode = true;
            return 1;
        }
    }
    if (met) {
        // The same two vertices met again (a neighbour reached once more):
        // one record, at the lower cost. Repeats would fill the meeting
        // table and end the search before its other ways met.
        for (int k = 0; k < m_meetCount[modeIdx]; ++k) {
            _RP_MeetRecord_t& old = m_meet[modeIdx][k];
            if (old.forward != m_pendingMeet.forward || old.backward != m_pendingMeet.backward) continue;
            if (m_pendingMeet.cost < old.cost) old = m_pendingMeet;
            return 1;
        }
        if (SearchesToTheEnd(m_modes[modeIdx]) && m_meetCount[modeIdx] >= kRPMaxMeetings) {
            // A full table keeps the cheapest meetings.
            int dearest = 0;
            for (int k = 1; k < m_meetCount[modeIdx]; ++k)
                if (m_meet[modeIdx][k].cost > m_meet[modeIdx][dearest].cost) dearest = k;
            if (m_pendingMeet.cost < m_meet[modeIdx][dearest].cost) m_meet[modeIdx][dearest] = m_pendingMeet;
            return 1;
        }
        if (!SearchesToTheEnd(m_modes[modeIdx]) &&
            static_cast<uint32_t>(m_meetCount[modeIdx]) >= MeetingLimit(m_modes[modeIdx])) {
            *stopMode = true;
            return 1;
        }
        m_meet[modeIdx][m_meetCount[modeIdx]++] = m_pendingMeet;
    }
    return 1;
}

_RP_Vertex_Ex_t* CRPRouteCalculate::OneLinkSeed(int modeIdx, const _RP_ProjRecord_t& startProjection,
                                                const _RP_ProjRecord_t& endProjection, uint32_t* cost) {
    if (!SameLinkId(startProjection.linkId, endProjection.linkId)) return nullptr;
    int along = static_cast<int>(endProjection.distAlong) - static_cast<int>(startProjection.distAlong);
    if (along == 0) return nullptr;
    const _RPDB_CalcLink_t* l = LinkById(startProjection.linkId);
    if (!l) return nullptr;
    _RPDB_CalcLink_t link = *l;
    // The start's seed that heads for the end: towards the link's second
    // node when the end lies further from its first. A link that cannot be
    // travelled that way has no such seed.
    bool towardsEnd = along > 0;
    RPNodeRef n = RPUnpackNodeId(towardsEnd ? link.endNode : link.startNode);
    _RP_Vertex_Ex_t* o = m_search[modeIdx].dir[kRPForward].map->Find(n.district, n.level, n.region, n.index);
    for (; o; o = o->next) {
        bool reachesEnd = (o->flags & kRPItemEndNode) != 0;
        if (!o->prev && SameLinkId(o->linkId, startProjection.linkId) && reachesEnd == towardsEnd) break;
    }
    if (!o) return nullptr;
    CalcLinkCost(m_D, RuleOfMode(m_modes[modeIdx]), m_useTime, m_timeSlot, &link,
                 static_cast<uint32_t>(along > 0 ? along : -along), cost);
    return o;
}

bool CRPRouteCalculate::OnlyRegionLinesBehind(const _RP_Vertex_Ex_t* v) {
    for (const _RP_Vertex_Ex_t* u = v; u; u = u->prev) {
        const _RPDB_CalcNode_t* n = NodeById(u->nodeId);
        if (!n || !RPNodeIsThrough(*n)) return false;
    }
    return true;
}

_RP_Vertex_Ex_t* CRPRouteCalculate::MeetAcrossRegionLine(const _RP_Vertex_Ex_t* v, CRPVertexMap* other) {
    // Where a region line cuts a road, the search from the start arrives on
    // the twin beyond the line and the search from the destination on the
    // one before it: they never share a node there. On most ways they go on
    // to the next junction and meet at it; on a way between the two seeds
    // that crosses region lines and no junction (a car just before its
    // destination's link) they passed each other, and met only after a loop
    // back round. Ways with a junction keep meeting there alone.
    if (!OnlyRegionLinesBehind(v)) return nullptr;
    uint32_t twin[2] = {0, 0};
    if (m_db->TwinNode(v->nodeId, twin) != RPDB_OK) return nullptr;
    const RPNodeRef t = RPUnpackNodeId(twin);
    for (_RP_Vertex_Ex_t* o = other->Find(t.district, t.level, t.region, t.index); o; o = o->next)
        if (!SameRoad(o->linkId, v->linkId) && OnlyRegionLinesBehind(o)) return o;
    return nullptr;
}

int CRPRouteCalculate::CheckMeet(_RP_Vertex_Ex_t* v, int direction, int modeIdx, int* met) {
    *met = 0;
    Direction& dir = m_search[modeIdx].dir[direction];
    CRPVertexMap* other = m_search[modeIdx].dir[1 - direction].map;
    RPNodeRef n = RPUnpackNodeId(v->nodeId);
    _RP_Vertex_Ex_t* o = other->Find(n.district, n.level, n.region, n.index);
    _RP_Vertex_Ex_t* across = nullptr;
    if (!o) {
        across = MeetAcrossRegionLine(v, other);
        if (!across) return 1;
    }
    const _RPDB_CalcNode_t* pn = NodeById(v->nodeId);
    if (!pn) return 2;
    _RPDB_CalcNode_t node = *pn;
    const bool toTheEnd = SearchesToTheEnd(m_modes[modeIdx]);
    _RP_Vertex_Ex_t* accepted = nullptr;
    uint32_t value = 0;
    // A search to the end takes the cheapest way on at the node, in its own
    // units (the metres driven inside the node, as its junction costs are);
    // the others the first way on allowed.
    uint32_t cheapest = 0;
    auto take = [&](_RP_Vertex_Ex_t* x, uint32_t tv) {
        if (!toTheEnd) {
            accepted = x;
            value = tv;
            return true;
        }
        const _RP_Vertex_Ex_t* f = direction == kRPForward ? v : x;
        const _RP_Vertex_Ex_t* b = direction == kRPForward ? x : v;
        const uint32_t metres = PassageMetres(v->nodeId, v->flags, f->linkId, b->linkId);
        const uint32_t cost = x->g + metres;
        if (!accepted || cost < cheapest) {
            accepted = x;
            value = metres;
            cheapest = cost;
        }
        return false;
    };
    for (; o; o = o->next) {
        // Two sides on one link, meeting at its end, join into a route that
        // drives the link there and back: they also meet at its other end,
        // straight on, unless the search has reached that end on another
        // level only; the turn back makes a loop through that junction.
        if (SameRoad(o->linkId, v->linkId)) continue;
        if (RPNodeTurnCount(node) == 0) {
            if (take(o, 0)) break;
            continue;
        }
        if (RPVertexNodeLevel(o->nodeId) != RPVertexNodeLevel(v->nodeId)) continue;
        const _RP_Vertex_Ex_t* f = direction == kRPForward ? v : o;
        const _RP_Vertex_Ex_t* b = direction == kRPForward ? o : v;
        const CRPCalcUnit* unit = m_db->GetCalcUnit(n.district, n.level, n.region);
        if (!unit) return 2;
        int inPos = -1, outPos = -1;
        for (uint32_t k = 0; k < RPNodeInCount(node); ++k) {
            uint32_t idx = 0, id = 0;
            if (unit->InLink(node, k, &idx, &id) && id == RPVertexLinkNumber(f->linkId)) {
                inPos = static_cast<int>(k);
                break;
            }
        }
        for (uint32_t k = 0; k < RPNodeOutCount(node); ++k) {
            uint32_t idx = 0, id = 0;
            if (unit->OutLink(node, k, &idx, &id) && id == RPVertexLinkNumber(b->linkId)) {
                outPos = static_cast<int>(k);
                break;
            }
        }
        if (inPos < 0 || outPos < 0) return 1;
        int forbidden = 0;
        uint32_t tv = 0;
        m_db->CheckTurn(&node, static_cast<uint32_t>(inPos), static_cast<uint32_t>(outPos), &forbidden, &tv);
        if (!forbidden && take(o, tv)) break;
    }
    // A cut has no turn entries: straight on.
    if (across) take(across, 0);
    if (!accepted) return 1;
    int kind = kRPTurnStraight;
    uint32_t jc = 0;
    _RPDB_CalcLink_t outLink;
    int r = CalcMeetJunction(direction, v, accepted, &kind, &jc, &outLink);
    if (r != 1) return r;
    int speed = 1;
    GetLinkSpeed(&outLink, &speed);
    jc += value * 100u / static_cast<uint32_t>(speed);
    if (toTheEnd) jc = value;
    // A search to the end goes on through where it met.
    if (!toTheEnd && InHeap(v)) {
        if (dir.heap->Remove(v) != 1) return 4;
        if (!dir.closed->PushBack(v)) return 4;
    }
    _RP_Vertex_Ex_t* f = direction == kRPForward ? v : accepted;
    _RP_Vertex_Ex_t* b = direction == kRPForward ? accepted : v;
    m_pendingMeet.forward = f;
    m_pendingMeet.backward = b;
    m_pendingMeet.cost = f->g + b->g + jc;
    m_pendingMeet.turnKind = kind;
    *met = 1;
    return 1;
}

bool CRPRouteCalculate::ModeDone(int modeIdx) const {
    if (SearchesToTheEnd(m_modes[modeIdx])) return m_boundReached[modeIdx];
    return static_cast<uint32_t>(m_meetCount[modeIdx]) >= MeetingLimit(m_modes[modeIdx]);
}

bool CRPRouteCalculate::BoundReached(int modeIdx) {
    if (!SearchesToTheEnd(m_modes[modeIdx])) return false;
    if (m_boundReached[modeIdx]) return true;
    if (m_meetCount[modeIdx] == 0) return false;
    uint32_t best = m_meet[modeIdx][0].cost;
    for (int k = 1; k < m_meetCount[modeIdx]; ++k) best = std::min(best, m_meet[modeIdx][k].cost);
    for (int d = 0; d < 2; ++d) {
        _RP_Vertex_Ex_t* top = nullptr;
        // Every way not yet met passes a vertex in each heap; an empty heap
        // has no way left at all.
        if (m_search[modeIdx].dir[d].heap->Peek(top) != 1 || !top || top->g + top->h >= best) {
            m_boundReached[modeIdx] = true;
            return true;
        }
    }
    return false;
}

bool CRPRouteCalculate::IsSearchFinished(int direction) const {
    if (m_modeCount == 0) return true;
    bool allSame = true, allFull = true;
    // A following mode stands where its leader stands.
    for (int i = 0; i < m_modeCount; ++i) {
        if (Follows(i)) continue;
        if (!m_sameLink[i]) allSame = false;
        if (!ModeDone(i)) allFull = false;
    }
    if (allSame || allFull) return true;
    // A mode that has its meetings is no longer expanded: its heap may stay
    // full for ever, so only the modes that can still advance keep the
    // search going.
    for (int i = 0; i < m_modeCount; ++i) {
        if (Follows(i)) continue;
        if (ModeDone(i)) continue;
        if (m_search[i].dir[direction].heap && m_search[i].dir[direction].heap->GetSize() > 1) return false;
    }
    return true;
}

}  // namespace navi
