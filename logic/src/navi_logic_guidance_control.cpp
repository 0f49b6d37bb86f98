/*
 * Connects the guidance engine to the map, the pages and the voice output. An init call resets the
 * kept state, prepares the voice output and the engine's start-up record, then starts the engine,
 * whose callback leads to OnMessage. That fetches the message by its id and hands it to one
 * handler by type; the handler copies what it needs, releases the message once and posts a notice.
 * Pages then collect panel records through the Pop methods or read the kept state. Questions to
 * the engine, such as LocateMode and BrowseStatus, are asked while m_RouteMutex is free. UnInit
 * takes everything down and may be followed by a new init.
 */
#include "logic/src/navi_logic_guidance_control.h"

#include <algorithm>
#include <cstring>

#include "engine/guidance/driver_guide/src/routeguide_voice.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviPlatform.h"
#include "engine/voice/src/voice_control.h"
#include "logic/src/navi_logic_statistics.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VLog.h"

namespace navi {

using _tamor_vi::CVLog;

// Callers must test for a negative result before they index a table with it. HandleMapRefresh does
// so and stores no shape or road condition for such a mode.
int NL_RouteEntryOfMode(int mode) {
    switch (mode) {
        case 1:
        case 2:
            return 0;
        case 4:
            return 1;
        case 8:
            return 2;
        case 32:
            return 3;
        default:
            return -1;
    }
}

// The value d is the highest end the first item may have if the n - 1 items after it are still to
// grow by one each up to lastShape. With lastShape 10 and ends 0, 12, 5, d is 8: the first end
// rises to 1, the second is cut to 9 and the last becomes 10. The ends can only be strictly
// increasing from 1 when lastShape is at least n.
void NL_FixRoadConditionEnds(NL_RoadConditionArray& items, int lastShape) {
    const int n = items.GetSize();
    if (n == 0 || lastShape == 0) return;
    const int d = lastShape - n + 1;
    items[0].endPos = std::min(std::max(items[0].endPos, 1), d);
    for (int j = 1; j < n; ++j) items[j].endPos = std::min(std::max(items[j - 1].endPos + 1, items[j].endPos), d + j);
    items[n - 1].endPos = lastShape;
}

namespace {

// Converts the point in place from the engine's degrees to the stored form, so it must be applied
// exactly once to each copy.
void ToStored(_NE_Pos_t& p) { NL_Util_LLToMC100(&p.x); }

}  // namespace

// Fills the engine's start-up record with the values that do not depend on the caller; InitCommon
// adds the net mode, plan option and paths. The record carries this object's address as callback
// context, so the object must stay where it is for as long as an engine uses it.
CNaviGuidanceControl::CNaviGuidanceControl() {
    m_RouteMutex.Create(reinterpret_cast<const unsigned short*>(u"NaviRouteMutex"));
    std::memset(&m_EngineInitParam, 0, sizeof m_EngineInitParam);
    m_EngineInitParam.roadConditionPeriod = 180000;
    m_EngineInitParam.guideParam = 2;
    m_EngineInitParam.planParam = 0;
    m_EngineInitParam.locationEnabled = 1;
    m_EngineInitParam.voiceMode = 1;
    m_EngineInitParam.jumpThreshold = 4000;
    m_EngineInitParam.callback = &CNaviGuidanceControl::NaviEngineCallback;
    m_EngineInitParam.context = this;
}

// UnInit sets both interface pointers to null, so running it here after an explicit UnInit does
// not stop or release anything twice.
CNaviGuidanceControl::~CNaviGuidanceControl() { UnInit(); }

int CNaviGuidanceControl::Update(unsigned, unsigned, int) { return 0; }

// Index -1 means the car has no place on a route; HandleMapRefresh posts no route-layer update for
// a car in that state.
void CNaviGuidanceControl::ClearCarRecord() {
    m_fCarDirection = 0;
    m_CarPos = {};
    m_nCarIndex = -1;
    m_CarRoutePos = {};
}

void CNaviGuidanceControl::ClearQueues() {
    m_AssistantMapQueue.RemoveAll();
    m_RasterExpandMapQueue.RemoveAll();
    m_SimpleMapQueue.RemoveAll();
    m_DirectBoardQueue.RemoveAll();
}

// The route info is given back before the record is overwritten, since its item pointer would
// otherwise be lost. Resetting it afterwards leaves no pointer to released items for a second
// clear to find. The road conditions of the same index go too, because they describe this route.
void CNaviGuidanceControl::ClearTableEntry(int i) {
    m_RouteTable[i].nCalcMode = 0;
    m_RouteTable[i].arrShape.RemoveAll();
    CNaviEngineGuidanceIF::ReleaseRouteInfo(&m_RouteTable[i].info);
    m_RouteTable[i].info = {};
    m_ITSDataTable[i].nCalcMode = 0;
    m_ITSDataTable[i].m_arrITSRoute.RemoveAll();
}

// The part shared by both init calls. It returns 1 only when the voice output cannot be created,
// and by then the old route state has already been cleared.
int CNaviGuidanceControl::InitCommon(const _NL_Guidance_InitParam_t* param) {
    m_bRouteCalculated = 0;
    m_bRouteSelected = 0;
    m_bViewAll = 0;
    {
        NLRouteLock lock(m_RouteMutex);
        m_nViaCount = 0;
        m_RoutePlanResult = {};
        ClearCarRecord();
        m_StartPos = m_EndPos = {};
        std::memset(m_ViaPos, 0, sizeof m_ViaPos);
        ClearQueues();
        for (int i = 0; i < kTableSize; ++i) ClearTableEntry(i);
    }
    // The voice output is kept if one exists from an earlier init. It is made before the engine
    // starts because HandleVoice drops prompts while there is none.
    if (!m_pVoiceIF) {
        char root[256] = {0};
        NGetResourceRootPath(root, sizeof root);
        std::string path = root;
        // A separator is added only if the root lacks one: a root ending in "/data" gives
        // "/data\Resource.dat", one ending in "/data/" gives "/data/Resource.dat". An empty root
        // leaves the bare file name.
        if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '\\';
        path += "Resource.dat";
        m_pVoiceIF = CVoiceIF::Create(path.c_str());
        if (!m_pVoiceIF) {
            CVLog::Log(CVLog::kError, "%s", "NaviControl No Enough Memory!\n");
            return 1;
        }
        m_pVoiceIF->SetPlayerParam1(0);
        m_pVoiceIF->SetPlayerParam3(0);
        m_pVoiceIF->SetPlayerParam5(0);
        m_pVoiceIF->SetPlayerParam4(4);
        m_pVoiceIF->SetPlayerParam2(9);
        // A prompt that waited while the car drove on is dropped once its
        // distance no longer holds.
        m_pVoiceIF->SetRoutePositionSource(&CNaviGuidanceControl::CarRouteDistOf, this);
        // ... or said with the distance left, when nothing else would tell
        // of that turn before its final prompt.
        m_pVoiceIF->SetRestateSource(&CRGVCContainer::RestateDistance);
        // Started last, so that the player settings and both sources are in place before the voice
        // output runs.
        m_pVoiceIF->Start();
    }
    // Modes 0 to 3 become 1 to 4 for the engine. Any other value leaves the record's earlier net
    // mode, which is 0 after construction.
    if (param->nNetMode >= 0 && param->nNetMode <= 3) m_EngineInitParam.netMode = param->nNetMode + 1;
    m_EngineInitParam.planOption = param->nMode == 0 ? 0 : param->nMode == 2 ? 2 : 1;
    // The loop below copies at most NL_DataPathUnits - 1 units, so a zero from this clearing ends
    // even the longest path. It also wipes the tail of a longer path from an earlier init.
    std::memset(m_EngineInitParam.dataPath, 0, sizeof m_EngineInitParam.dataPath);
    for (int i = 0; i < NL_DataPathUnits - 1 && param->szDataPath[i]; ++i)
        m_EngineInitParam.dataPath[i] = param->szDataPath[i];
    // The map-match configuration sits in the data folder.
    std::memcpy(m_EngineInitParam.configPath, m_EngineInitParam.dataPath, sizeof m_EngineInitParam.configPath);
    // The byte count is that of the engine's field, so szDataName must be at least as large as
    // districtFolders.
    std::memcpy(m_EngineInitParam.districtFolders, param->szDataName, sizeof m_EngineInitParam.districtFolders);
    // Copied before either init call starts the engine, so that the first messages already find
    // the callbacks.
    m_MapCallbacks = param->mapCallbacks;
    return 0;
}

// If an engine is already held, it is kept and the result is 1, although InitCommon has reset the
// route state by then. Call UnInit first to get a new engine.
int CNaviGuidanceControl::Init(const _NL_Guidance_InitParam_t* param, EngineMaker make, void* makeContext) {
    if (!param) return 1;
    if (InitCommon(param) != 0) return 1;
    int result = 1;
    if (!m_pGuidanceIF) {
        m_pGuidanceIF =
            make ? make(makeContext, &m_EngineInitParam) : CNaviEngineGuidanceIF::Create(&m_EngineInitParam);
        m_bOwnsEngine = m_pGuidanceIF != nullptr;
        if (m_pGuidanceIF) {
            // The calculation mode is set before the start, so the engine never runs with a mode
            // other than the one kept here.
            m_pGuidanceIF->SetCalcMode(m_nCalcMode);
            m_pGuidanceIF->Start();
            result = 0;
        }
    }
    unsigned char gbk[512] = {0};
    const int n = _tamor_vi::CVCMMap::WideCharToMultiByte(0, m_EngineInitParam.dataPath, -1, nullptr, 0);
    // The data path must come to fewer than 256 bytes once converted. If it does not, Init returns
    // 1 even though the engine may be running, and UnInit is still needed to stop it.
    if (n >= 0 && n < 256) {
        _tamor_vi::CVCMMap::WideCharToMultiByte(0, m_EngineInitParam.dataPath, -1, gbk, 255);
        if (m_pGuidanceIF) m_pGuidanceIF->SetBrowseStatus(1);
    } else {
        result = 1;
    }
    return result;
}

// Both pointers are checked before any state is touched. The caller keeps ownership, but UnInit
// still calls Stop on the engine, so it has to outlive that call.
int CNaviGuidanceControl::InitWithEngine(const _NL_Guidance_InitParam_t* param, CNaviEngineGuidanceIF* engine) {
    if (!param || !engine) return 1;
    if (InitCommon(param) != 0) return 1;
    m_pGuidanceIF = engine;
    m_bOwnsEngine = false;
    engine->SetCalcMode(m_nCalcMode);
    engine->Start();
    engine->SetBrowseStatus(1);
    return 0;
}

void CNaviGuidanceControl::UnInit() {
    m_bRouteCalculated = 0;
    m_bRouteSelected = 0;
    {
        NLRouteLock lock(m_RouteMutex);
        m_nViaCount = 0;
        m_RoutePlanResult = {};
        ClearCarRecord();
    }
    ClearRouteData();
    // The engine goes before the voice output because its messages reach HandleVoice, which uses
    // m_pVoiceIF.
    if (m_pGuidanceIF) {
        m_pGuidanceIF->Stop();
        if (m_bOwnsEngine) CNaviEngineGuidanceIF::Release(m_pGuidanceIF);
        m_pGuidanceIF = nullptr;
    }
    if (m_pVoiceIF) {
        m_pVoiceIF->Stop();
        CVoiceIF::Release(m_pVoiceIF);
        m_pVoiceIF = nullptr;
    }
}

// Takes the mutex itself, as the clear helpers it calls expect it to be held. The plan result,
// road name and remaining-route information are not touched; UnInit resets the plan result
// separately.
void CNaviGuidanceControl::ClearRouteData() {
    NLRouteLock lock(m_RouteMutex);
    m_bDataUpdate = 1;
    m_bClearData = 1;
    m_StartPos = m_EndPos = {};
    std::memset(m_ViaPos, 0, sizeof m_ViaPos);
    m_nViaCount = 0;
    ClearCarRecord();
    m_GuidePoints = {};
    ClearQueues();
    for (int i = 0; i < kTableSize; ++i) ClearTableEntry(i);
}

// The local copy is cleared first and the mutex is free again before the engine is asked. When the
// result is 1 the local route data is therefore gone all the same, and no map update has been
// posted.
int CNaviGuidanceControl::RemoveRoute() {
    ClearRouteData();
    m_bDataUpdate = 1;
    if (!m_pGuidanceIF || m_pGuidanceIF->RemoveRoute() != kNEResultOk) return 1;
    Post(NL_MSG_UPDATE_MAPVIEW, 2, 0);
    Post(NL_MSG_UPDATE_MAPVIEW, 3, 0);
    return 0;
}

// Combines two engine values into one. Guide states 2 and 3 give 1, or 2 while browsing; states 0
// and 1 give 3, or 0 while browsing. So guide state 2 with a non-zero browse status yields 2. No
// engine or any other guide state gives -1.
int CNaviGuidanceControl::GetGuideViewState() {
    if (!m_pGuidanceIF) return -1;
    _NE_NaviStatus_t st{};
    m_pGuidanceIF->GetNaviStatus(&st);
    if (st.guideState == 2 || st.guideState == 3) return st.browseStatus == 0 ? 1 : 2;
    if (st.guideState == 0 || st.guideState == 1) return st.browseStatus == 0 ? 3 : 0;
    return -1;
}

int CNaviGuidanceControl::ViewStateOnly() { return GetGuideViewState(); }

// HandleMapRefresh calls this after storing the new data and letting the mutex go, so a map that
// pulls its layers at once gets the new route.
void CNaviGuidanceControl::RefreshNaviLayers() {
    if (m_MapCallbacks.pContext && m_MapCallbacks.NLM_UpdateLayer) {
        m_MapCallbacks.NLM_UpdateLayer(m_MapCallbacks.pContext, NL_Layer_NaviRoute);
        m_MapCallbacks.NLM_UpdateLayer(m_MapCallbacks.pContext, NL_Layer_GuideLine);
    }
    if (m_MapCallbacks.NLM_UpdateLayer) m_MapCallbacks.NLM_UpdateLayer(m_MapCallbacks.pContext, NL_Layer_NaviNode);
}

// The message lives on the stack for this call only, so a receiver that queues it has to copy it.
// Without a post function the notice is dropped.
void CNaviGuidanceControl::Post(unsigned id, unsigned first, int second) {
    if (!m_MapCallbacks.NL_PostMessage) return;
    _tamor_vi::_MsgParam_t msg{id, first, second};
    m_MapCallbacks.NL_PostMessage(m_MapCallbacks.pContext, &msg);
}

// The mode must match exactly: modes 1 and 2 share an entry, so a route stored for 2 gives 0 when
// asked for 1. The shape test keeps cleared entries, whose mode is 0, from matching.
int CNaviGuidanceControl::HasRouteOfMode(int mode) {
    NLRouteLock lock(m_RouteMutex);
    for (const _NL_RouteEntry_t& e : m_RouteTable)
        if (e.nCalcMode == mode && e.arrShape.GetSize() > 0) return 1;
    return 0;
}

// A stored x of 1234567 becomes 12345 map units before the conversion, so anything below one unit
// is lost. The result is zeroed first in case the conversion writes nothing.
void CNaviGuidanceControl::StoredToLL(const _NE_Pos_t& stored, double ll[2]) {
    const int mc[2] = {static_cast<int>(stored.x / 100), static_cast<int>(stored.y / 100)};
    ll[0] = ll[1] = 0;
    NL_Util_MCToLL(mc, ll);
}

// The last shape index comes from the first table entry that holds a shape, whatever its mode.
// Without a route, or with one that has no info items, the index is 0 and the items stay as they
// are.
int CNaviGuidanceControl::ApplyRoadConditionFixUp(NL_RoadConditionArray& items) {
    for (const _NL_RouteEntry_t& e : m_RouteTable) {
        if (e.arrShape.GetSize() == 0) continue;
        const int last = e.info.count > 0 && e.info.items ? e.info.items[e.info.count - 1].shapeIndex : 0;
        NL_FixRoadConditionEnds(items, last);
        return last;
    }
    return 0;
}

// Asks the engine, so it must not be called with the route mutex held. The same goes for
// LocateMode; both give 0 when there is no engine.
int CNaviGuidanceControl::BrowseStatus() {
    if (!m_pGuidanceIF) return 0;
    _NE_NaviStatus_t st{};
    m_pGuidanceIF->GetNaviStatus(&st);
    return st.browseStatus;
}

int CNaviGuidanceControl::LocateMode() {
    int mode = 0;
    if (m_pGuidanceIF) m_pGuidanceIF->GetLocateMode(&mode);
    return mode;
}

int CNaviGuidanceControl::NightStyle() {
    return m_MapCallbacks.NLM_GetStyleMode && m_MapCallbacks.NLM_GetStyleMode(m_MapCallbacks.pContext) == 3;
}

// ---- queues ----

namespace {
// The output is zeroed before the queue is looked at, so on an empty queue the caller gets a blank
// record with the result 1. A null out discards the front record. Because of the memset, T has to
// be a plain record.
template <typename Q, typename T>
int PopQueue(CNMutex& mutex, Q& queue, T* out) {
    NLRouteLock lock(mutex);
    if (out) std::memset(out, 0, sizeof *out);
    if (queue.IsEmpty()) return 1;
    T item;
    queue.PopFront(&item);
    if (out) *out = item;
    return 0;
}
}  // namespace

int CNaviGuidanceControl::PopSimpleMap(_NE_SimpleMap_MessageContent_t* out) {
    return PopQueue(m_RouteMutex, m_SimpleMapQueue, out);
}
int CNaviGuidanceControl::PopRasterExpandMap(_NE_RasterExpandMap_MessageContent_t* out) {
    return PopQueue(m_RouteMutex, m_RasterExpandMapQueue, out);
}
int CNaviGuidanceControl::PopDirectBoard(_NE_DirectBoard_MessageContent_t* out) {
    return PopQueue(m_RouteMutex, m_DirectBoardQueue, out);
}
int CNaviGuidanceControl::PopAssistantMap(_NE_AssistantMap_MessageContent_t* out) {
    return PopQueue(m_RouteMutex, m_AssistantMapQueue, out);
}

// ---- the engine callback ----

int CNaviGuidanceControl::NaviEngineCallback(void* context, int id, int) {
    if (!context) return 0;
    static_cast<CNaviGuidanceControl*>(context)->OnMessage(id);
    return 0;
}

// Each handler, and the default branch, must release the message content exactly once. A message
// that could not be fetched is neither handled nor released.
void CNaviGuidanceControl::OnMessage(int id) {
    const uint32_t start = NGetTickCount();
    _NE_OutMessage_t msg;
    std::memset(&msg, 0, sizeof msg);
    if (!m_pGuidanceIF || m_pGuidanceIF->GetOutMessage(id, &msg) != kNEResultOk) return;
    // Kept apart from the message because the log line at the end runs after the handler has
    // released it.
    const int type = msg.type;
    switch (type) {
        case kOutEvent:
            HandleOperation(msg);
            break;
        case kOutVoice:
            HandleVoice(msg);
            break;
        case kOutNaviStatus:
            HandleGuideStatus(msg);
            break;
        case kOutMapRefresh:
            HandleMapRefresh(msg);
            break;
        case kOutGPSState:
            HandleGPSState(msg);
            break;
        case kOutRouteResult:
            HandleRoutePlanResult(msg);
            break;
        case kOutRoadName:
            HandleRoadName(msg);
            break;
        case kOutSimpleMap:
            HandleSimpleMap(msg);
            break;
        case kOutRasterExpandMap:
            HandlePanel(msg, false);
            break;
        case kOutDirectBoard:
            HandlePanel(msg, true);
            break;
        case kOutAssistantMap:
            HandleAssistantMap(msg);
            break;
        case kOutRemainInfo:
            HandleRemainInfo(msg);
            break;
        default:
            CNaviEngineGuidanceIF::ReleaseMessageContent(&msg);
            break;
    }
    CVLog::Log(CVLog::kDebug, "NaviEngineCallback %u ticks, type %d", NGetTickCount() - start, type);
}

void CNaviGuidanceControl::HandleOperation(_NE_OutMessage_t& msg) {
    // Read before the release, after which the content must not be used.
    const int op = msg.content.event.event;
    CNaviEngineGuidanceIF::ReleaseMessageContent(&msg);
    // The flags are set before the post, so whoever receives the notice already sees them.
    if (op == 2) m_bRouteCalculated = 1;
    if (op == 4) m_bRouteSelected = 1;
    Post(NL_MSG_OPERATION_DONE, static_cast<unsigned>(op), 0);
}

void CNaviGuidanceControl::HandleVoice(_NE_OutMessage_t& msg) {
    const _NE_Voice_MessageContent_t& v = msg.content.voice;
    if (m_pVoiceIF) {
        // Voice modes 1 to 3 select players 0 to 2; any other value leaves the current player.
        if (v.voiceMode >= 1 && v.voiceMode <= 3) m_pVoiceIF->SelectPlayer(v.voiceMode - 1);
        // The place a guidance prompt speaks of (the engine's own prompts
        // name none) and where its distance was taken: the start of its
        // window, else where the car is.
        const int target = v.attributes[5] > 0 ? v.attributes[5] : -1;
        // With attribute 5 at 1500 and attribute 4 at 1200 the prompt is about 1500, measured from
        // 1200. If attribute 4 is negative, the car's last route distance is used instead. Without
        // a target both values are -1.
        const int from = target < 0 ? -1 : v.attributes[4] >= 0 ? v.attributes[4] : m_nCarRouteDist.load();
        m_pVoiceIF->PlayAbout(v.voiceType, v.tick, v.text, v.textLength, from, target);
    }
    // Only now, because v refers into the message and its text was needed up to the call above.
    CNaviEngineGuidanceIF::ReleaseMessageContent(&msg);
}

// InitCommon registers this with the voice output. It reads an atomic, so the voice thread never
// has to wait for the route mutex.
int CNaviGuidanceControl::CarRouteDistOf(void* self) {
    return static_cast<CNaviGuidanceControl*>(self)->m_nCarRouteDist.load();
}

// Acts only on guide states 2 and 3, which the posts pass on as flag 1 and 0. The state changes
// are made under the mutex, and the posts and engine calls follow once it is free.
void CNaviGuidanceControl::HandleGuideStatus(_NE_OutMessage_t& msg) {
    int status, sub;
    {
        NLRouteLock lock(m_RouteMutex);
        status = msg.content.status.guideState;
        sub = msg.content.status.guideSubState;
    }
    CNaviEngineGuidanceIF::ReleaseMessageContent(&msg);
    if (status != 2 && status != 3) return;
    const int flag = status == 2 ? 1 : 0;
    switch (sub) {
        case 1:
            Post(NL_MSG_GUIDE_STATUS, 1, 0);
            break;
        // Drops every route with its queues and the car record, but leaves the start, via and end
        // points in place.
        case 2: {
            {
                NLRouteLock lock(m_RouteMutex);
                for (int i = 0; i < kTableSize; ++i) ClearTableEntry(i);
                ClearQueues();
                ClearCarRecord();
                m_bDataUpdate = 1;
                m_bClearData = 1;
            }
            Post(NL_MSG_UPDATE_MAPVIEW, 2, 0);
            Post(NL_MSG_UPDATE_MAPVIEW, 3, 0);
            Post(NL_MSG_GUIDE_STATUS, 2, flag);
            break;
        }
        case 3:
        case 4:
            Post(NL_MSG_GUIDE_STATUS, static_cast<unsigned>(sub), flag);
            break;
        case 5: {
            {
                NLRouteLock lock(m_RouteMutex);
                // Only entry 0, the one modes 1 and 2 share, is emptied, and only for guide state
                // 2. For state 3 the tables stay and just the flags are raised.
                if (status == 2) ClearTableEntry(0);
                m_bDataUpdate = 1;
                m_bClearData = 1;
            }
            if (m_pGuidanceIF) m_pGuidanceIF->SetBrowseStatus(1);
            if (m_MapCallbacks.NLM_SetScreenOffset) m_MapCallbacks.NLM_SetScreenOffset(m_MapCallbacks.pContext, 0);
            Post(NL_MSG_UPDATE_MAPVIEW, 2, 0);
            Post(NL_MSG_UPDATE_MAPVIEW, 3, 0);
            Post(NL_MSG_GUIDE_STATUS, 5, flag);
            const int locate = LocateMode();
            if ((locate == 1 || locate == 3) && m_MapCallbacks.NLM_ShowNaviLayers)
                m_MapCallbacks.NLM_ShowNaviLayers(m_MapCallbacks.pContext, 0);
            break;
        }
        default:
            break;
    }
}

void CNaviGuidanceControl::HandleMapRefresh(_NE_OutMessage_t& msg) {
    const _NE_VehicleLine_MessageContent_t& r = msg.content.refresh;
    // Copied because r refers into the message, while the kind is still needed after the release.
    const int kind = r.kind;
    switch (kind) {
        case kRefreshRouteLine: {
            NL_ShapeArray shape;
            for (int i = 0; i < r.pointCount && r.points; ++i) {
                _NE_Pos_t p = r.points[i];
                ToStored(p);
                shape.Add(p);
            }
            // A mode without an entry gets no shape stored, yet the flags and the layer refresh
            // below still happen.
            const int entry = NL_RouteEntryOfMode(r.route);
            if (entry >= 0) {
                // The engine is asked before the mutex is taken.
                _NE_RouteInfo_t info{};
                if (m_pGuidanceIF) m_pGuidanceIF->GetRouteInfo(r.route, &info);
                // The route of the engine's one preference is the one shown:
                // a plan that failed leaves the engine the route held before
                // it, of the preference that route had.
                int mode = 0;
                if (m_pGuidanceIF && m_pGuidanceIF->GetCalcMode(&mode) == kNEResultOk && mode == r.route)
                    m_nCalcMode = r.route;
                // The new info passes to the table, which must later release it. The old one is
                // taken out under the mutex and released after it, so the lock covers little more
                // than the swap.
                _NE_RouteInfo_t old{};
                {
                    NLRouteLock lock(m_RouteMutex);
                    _NL_RouteEntry_t& e = m_RouteTable[entry];
                    e.nCalcMode = r.route;
                    e.arrShape.Copy(shape);
                    old = e.info;
                    e.info = info;
                }
                CNaviEngineGuidanceIF::ReleaseRouteInfo(&old);
            }
            m_bDataUpdate = 1;
            m_bFocusStatus = 0;
            CNaviEngineGuidanceIF::ReleaseMessageContent(&msg);
            RefreshNaviLayers();
            break;
        }
        case kRefreshStart:
        case 3:
        case 4:
        case 5:
        case 6:
        case kRefreshDest:
        case kRefreshVehicle: {
            // A message without points is treated as the zero point.
            _NE_Pos_t p = r.points ? r.points[0] : _NE_Pos_t{};
            ToStored(p);
            bool anyRoute = false;
            int carIndex = -1;
            {
                NLRouteLock lock(m_RouteMutex);
                if (kind == kRefreshStart) {
                    m_StartPos = p;
                } else if (kind == kRefreshDest) {
                    m_EndPos = p;
                } else if (kind == kRefreshVehicle) {
                    m_fCarDirection = r.angle;
                    m_CarPos = p;
                    m_nCarIndex = r.absShapeIdx;
                    // A negative shape index means the car is off the route, and its distance is
                    // then stored as -1 so that the voice thread does not measure from a stale
                    // place.
                    m_nCarRouteDist.store(r.absShapeIdx >= 0 ? r.routeDist : -1);
                    m_CarRoutePos = {r.matchedPos[0], r.matchedPos[1]};
                    ToStored(m_CarRoutePos);
                    // The index and the route test are copied out here because the posts further
                    // down run without the mutex.
                    carIndex = m_nCarIndex;
                    for (const _NL_RouteEntry_t& e : m_RouteTable) anyRoute = anyRoute || e.arrShape.GetSize() > 0;
                } else {
                    // Kinds 3 to 6 arrive here, and the result must stay within the four slots of
                    // m_ViaPos.
                    const int via = kind - kRefreshVia1;
                    m_ViaPos[via] = p;
                    // The count only grows here: slot 2 arriving alone makes it 3, and slot 0
                    // after that leaves it at 3. The clearing methods set it back to 0.
                    m_nViaCount = std::max(m_nViaCount, via + 1);
                }
            }
            CNaviEngineGuidanceIF::ReleaseMessageContent(&msg);
            if (kind == kRefreshVehicle) {
                Post(NL_MSG_UPDATE_MAPVIEW, 3, 0);
                // The route layer needs a redraw for a moving car only if a route is held and the
                // car has a place on it.
                if (anyRoute && carIndex != -1) Post(NL_MSG_UPDATE_MAPVIEW, 2, 0);
            } else {
                // The via kinds 3 to 6 go out as 5 to 8 and the destination as 9.
                Post(NL_MSG_UPDATE_MAPVIEW, static_cast<unsigned>(kind == kRefreshDest ? 9 : kind + 2), 0);
            }
            break;
        }
        // The route table is not emptied here; only the flags are raised and the layers refreshed.
        case kRefreshRouteCleared:
            CNaviEngineGuidanceIF::ReleaseMessageContent(&msg);
            m_bDataUpdate = 1;
            {
                NLRouteLock lock(m_RouteMutex);
                m_bClearData = 1;
            }
            RefreshNaviLayers();
            Post(NL_MSG_UPDATE_MAPVIEW, 3, 0);
            break;
        case kRefreshRoadCondition: {
            CVLog::Log(CVLog::kDebug, "(%d)NE_MapAttachment_Type_RoadCondition", 1);
            NL_RoadConditionArray items;
            for (int i = 0; i < r.itemCount && r.items; ++i) items.Add(r.items[i]);
            CVLog::Log(CVLog::kDebug, "(%d)NE_MapAttachment_Type_RoadCondition, unSize = %d.", 2, r.itemCount);
            const int entry = NL_RouteEntryOfMode(r.route);
            {
                NLRouteLock lock(m_RouteMutex);
                // Done under the mutex because it reads the route table, and before the copy so
                // that the table receives the adjusted ends.
                ApplyRoadConditionFixUp(items);
                if (entry >= 0) {
                    m_ITSDataTable[entry].nCalcMode = r.route;
                    m_ITSDataTable[entry].m_arrITSRoute.Copy(items);
                    CVLog::Log(CVLog::kDebug, "==MapRefresh==  m_ITSDataTable[ %d ].m_arrITSRoute-Size=%d\\n", entry,
                               items.GetSize());
                }
            }
            m_bDataUpdate = 1;
            CNaviEngineGuidanceIF::ReleaseMessageContent(&msg);
            break;
        }
        default:
            CNaviEngineGuidanceIF::ReleaseMessageContent(&msg);
            break;
    }
    CVLog::Log(CVLog::kDebug, "MapRefresh done %u", NGetTickCount());
}

void CNaviGuidanceControl::HandleGPSState(_NE_OutMessage_t& msg) {
    int fixed;
    {
        NLRouteLock lock(m_RouteMutex);
        fixed = msg.content.gps.fixed;
    }
    CNaviEngineGuidanceIF::ReleaseMessageContent(&msg);
    CVLog::Log(CVLog::kDebug, "(%d)CNaviGuidanceControl::GPSChange. bGpsFixed=%d,m_bGPSFixed=%d", 3, fixed,
               m_bGPSFixed.load());
    // Posts only on a change. The kept value starts at 1, so a first report of 1 is silent and a
    // first 0 is posted. It is updated after the comparison for that reason.
    if (fixed != m_bGPSFixed) Post(NL_MSG_GPS_STATE, fixed == 1 ? 1 : 0, 0);
    m_bGPSFixed = fixed;
}

void CNaviGuidanceControl::HandleRoutePlanResult(_NE_OutMessage_t& msg) {
    CVLog::Log(CVLog::kDebug, "CNaviGuidanceControl::RoutePlanResult,tickcount =%u\\n", NGetTickCount());
    // A full copy, since it is both stored and used for the posts.
    const _NE_RoutePlan_Result_t result = msg.content.result;
    {
        NLRouteLock lock(m_RouteMutex);
        m_GuidePoints = {};
        m_RoutePlanResult = result;
        // The car's index and route position belong to the route before this plan, so they are
        // dropped until the next vehicle refresh.
        ClearCarRecord();
        m_AssistantMapQueue.RemoveAll();
    }
    // Any non-zero async value goes out as 1 in the second argument.
    const int yaw = result.async != 0 ? 1 : 0;
    const int locate = LocateMode();
    CVLog::Log(CVLog::kDebug, "RoutePlanResult,enLocateMode=%d enPlanResult = %d nIsYawResult=%d", locate,
               static_cast<int>(result.status), yaw);
    Post(locate == 3 ? NL_MSG_ROUTE_PLAN_RESULT_LOCATE : NL_MSG_ROUTE_PLAN_RESULT, result.status, yaw);
    Post(NL_MSG_UPDATE_MAPVIEW, 2, 0);
    Post(NL_MSG_UPDATE_MAPVIEW, 3, 0);
    CNaviEngineGuidanceIF::ReleaseMessageContent(&msg);
}

void CNaviGuidanceControl::HandleRoadName(_NE_OutMessage_t& msg) {
    {
        NLRouteLock lock(m_RouteMutex);
        // Copies the full size of the kept name, so the message field must be at least that large.
        // The post carries no text; the receiver has to read the name from here.
        std::memcpy(m_CurRoadName, msg.content.roadName, sizeof m_CurRoadName);
    }
    CNaviEngineGuidanceIF::ReleaseMessageContent(&msg);
    Post(NL_MSG_ROAD_NAME, 0, 0);
}

// Queues the guide record, keeps its points and steers the close-up view by how the distance
// develops between messages.
void CNaviGuidanceControl::HandleSimpleMap(_NE_OutMessage_t& msg) {
    const _NE_SimpleMap_MessageContent_t rec = msg.content.simpleMap;
    {
        NLRouteLock lock(m_RouteMutex);
        m_SimpleMapQueue.PushBack(rec);
        // The queued record keeps its points as the engine sent them; only this separate copy is
        // converted. The count is limited to 0 to 100 because the array holds 100 points.
        std::memcpy(&m_GuidePoints, rec.block, sizeof m_GuidePoints);
        const int n = std::min(std::max(m_GuidePoints.count, 0), 100);
        for (int i = 0; i < n; ++i) ToStored(m_GuidePoints.points[i]);
    }
    CNaviEngineGuidanceIF::ReleaseMessageContent(&msg);
    const int d = rec.remainingDist;
    Post(NL_MSG_SIMPLE_GUIDE, static_cast<unsigned>(d), rec.refValue);
    if (rec.action != 1 && rec.action != 2) return;
    const int previous = m_nLastTipDistance;
    // The unsigned comparison sends a negative distance into this branch as well. A previous value
    // of -1 means no distance has been seen yet, so nothing can be compared.
    if (static_cast<unsigned>(d) > 80u) {
        if (previous >= 0) {
            // A growing distance means the next turn has taken over, and each rise sets the peak
            // anew. For 60, 300, 290, 279 the peak becomes 300; at 290 nothing happens, and at 279
            // the drop of 21 exceeds 20, so the close-up ends. The flag is cleared even while
            // browsing, when no post is made.
            if (previous < d) {
                m_bCloseUpZoom = 1;
                m_nCloseUpPeak = d;
            }
            if (m_bCloseUpZoom && m_nCloseUpPeak - d > 20) {
                m_bCloseUpZoom = 0;
                if (BrowseStatus() == 0) Post(NL_MSG_UPDATE_MAPVIEW, 1, 0);
            }
        }
    } else if (previous == 0 || previous >= 81) {
        // Reached with a distance of 0 to 80 when the previous one was 0 or above 80. Going from
        // 95 to 78 posts once, and 70 after that does not. A first distance in this range, with -1
        // before it, posts nothing.
        if (BrowseStatus() == 0) Post(NL_MSG_UPDATE_MAPVIEW, 0, 19);
    }
    // Stored last because the tests above need the earlier value. Actions other than 1 and 2
    // returned before this and leave it unchanged.
    m_nLastTipDistance = d;
}

// Both panel kinds are read through the same record; board only chooses the queue and the group of
// message ids. The record is queued before the post, so a receiver can pop it at once.
void CNaviGuidanceControl::HandlePanel(_NE_OutMessage_t& msg, bool board) {
    const _NE_RasterExpandMap_MessageContent_t rec = msg.content.rasterMap;
    {
        NLRouteLock lock(m_RouteMutex);
        if (board)
            m_DirectBoardQueue.PushBack(rec);
        else
            m_RasterExpandMapQueue.PushBack(rec);
    }
    CNaviEngineGuidanceIF::ReleaseMessageContent(&msg);
    const unsigned base = board ? NL_MSG_DIRECTION_BOARD_SHOW : NL_MSG_JUNCTION_SHOW;
    // Actions 1, 2 and 3 map to base, base + 1 and base + 2, so the three ids of each group must
    // stay consecutive. Other actions are queued without a notice.
    if (rec.action == 1 || rec.action == 2)
        Post(base + static_cast<unsigned>(rec.action - 1), static_cast<unsigned>(rec.refValue), rec.extraValue);
    else if (rec.action == 3)
        Post(base + 2, 0, 0);
}

void CNaviGuidanceControl::HandleAssistantMap(_NE_OutMessage_t& msg) {
    const _NE_AssistantMap_MessageContent_t rec = msg.content.assistant;
    {
        NLRouteLock lock(m_RouteMutex);
        m_AssistantMapQueue.PushBack(rec);
    }
    CNaviEngineGuidanceIF::ReleaseMessageContent(&msg);
    // The record is already queued at this point; an action outside 1 to 3 just gets no notice.
    if (rec.action < 1 || rec.action > 3) return;
    // The value word depends on the sign kind (ints 18, 19, 20 of the record).
    const int value = rec.signKind == 0 ? rec.subKind : rec.signKind == 4 ? rec.variant : rec.signValue;
    // Action 2 gives the id after NL_MSG_ASSISTANT_SHOW and action 3 the one after that, so these
    // ids must stay consecutive too.
    Post(NL_MSG_ASSISTANT_SHOW + static_cast<unsigned>(rec.action - 1), static_cast<unsigned>(rec.signKind), value);
}

void CNaviGuidanceControl::HandleRemainInfo(_NE_OutMessage_t& msg) {
    _NE_RemainInfo_t info{msg.content.remain.action, msg.content.remain.refValue, msg.content.remain.extraValue};
    {
        NLRouteLock lock(m_RouteMutex);
        m_RemainInfo = info;
    }
    CNaviEngineGuidanceIF::ReleaseMessageContent(&msg);
    // Only the second and third values fit into the notice; the first can be read from
    // m_RemainInfo, which is stored before the post.
    Post(NL_MSG_REMAIN_INFO, static_cast<unsigned>(info.second), info.third);
}

}  // namespace navi
