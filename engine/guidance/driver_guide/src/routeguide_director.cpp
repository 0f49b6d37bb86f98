/*
 * Turns map-matched fixes and guide status changes into queued guidance events. A route yields two
 * filtered windows of guide points, which are handed to the writers when a start status arrives,
 * so the route has to be set before guidance starts. After that a matched fix stores the position,
 * trims the windows, lets the writers update their actions and converts the resulting actions into
 * events. Events showing a distance are held back while its rounded value stays the same, using
 * one remembered value per family. The status pair is also published atomically for other threads;
 * the rest of the state is unguarded.
 */
#include "engine/guidance/driver_guide/src/routeguide_director.h"

#include <cstring>
#include <new>

#include "engine/guidance/driver_guide/src/routeguide_guidedata.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviUtility.h"

namespace navi {

using _tamor_vi::CVString;

// ---------------------------------------------------------------- selections

bool RGManoeuvreFilter(const CRoute* route, const _RP_GuideIdx_t& idx) {
    // Checked before anything else because the lookup chain below dereferences the leg, step and
    // guide info without testing them.
    if (!route || !route->IsGuideInfoIdxValid(idx)) return false;
    const CGuideInfo* g = route->GetLeg(idx.leg)
                              ->GetStep(static_cast<uint32_t>(idx.step))
                              ->GetGuideInfo(static_cast<uint32_t>(idx.guide));
    const _RP_GuideData_t& d = *g->GetGuideData();
    if (!(rg_gd::Kind(d) & rg_gd::kTurn)) return false;
    const int flags = rg_gd::TurnFlags(d);
    // With bit 0 clear a turn passes whatever its type. With it set, type 0 is dropped and type 1
    // needs either bit 1 or a subtype from 2 to 6. For example flags 1, type 1, subtype 7 is
    // rejected, while flags 3 with the same type and subtype passes.
    if (!(flags & 1)) return true;
    const int type = rg_gd::TurnType(d);
    const int sub = rg_gd::TurnSubType(d);
    if (type == 0) return false;
    if (type == 1 && !(flags & 2) && (sub < 2 || sub > 6)) return false;
    return true;
}

// Accepts a guide point as soon as one of its kinds qualifies. The kinds are bits and can be
// combined, so failing one test only moves on to the next; a turn without flag 8 can still pass
// for its lanes or road name.
bool RGSignFilter(const CRoute* route, const _RP_GuideIdx_t& idx) {
    if (!route || !route->IsGuideInfoIdxValid(idx)) return false;
    const CGuideInfo* g = route->GetLeg(idx.leg)
                              ->GetStep(static_cast<uint32_t>(idx.step))
                              ->GetGuideInfo(static_cast<uint32_t>(idx.guide));
    const _RP_GuideData_t& d = *g->GetGuideData();
    const uint32_t k = rg_gd::Kind(d);
    if ((k & rg_gd::kTurn) && (rg_gd::TurnFlags(d) & 8)) return true;
    if (k & (rg_gd::kCamera | rg_gd::kJoint | rg_gd::kFacility | rg_gd::kServiceArea)) return true;
    if ((k & rg_gd::kWarning) && (rg_gd::WarningFlags(d) & (0x100 | 0x8000))) return true;
    if (k & rg_gd::kRegion) return true;
    // A special road type outside this list is not a rejection: it breaks out to the final mask
    // test, where another kind bit may still accept the point.
    if (k & rg_gd::kSpecialRoad) {
        switch (rg_gd::SpecialType(d)) {
            case 1:
            case 2:
            case 3:
            case 4:
            case 6:
            case 14:
            case 15:
            case 23:
            case 26:
            case 27:
            case 28:
            case 36:
                return true;
            default:
                break;
        }
    }
    return (k & (rg_gd::kSpeedLimitStretch | rg_gd::kLanes | rg_gd::kRoadName | rg_gd::kAssistTurn)) != 0;
}

const _RG_GP_Params_t kRGManoeuvreParams = {20, 21, 511, 0, 511, 0, 0, 0, RGManoeuvreFilter};
const _RG_GP_Params_t kRGSignParams = {5, 1003, 96, 61, 0, 60, 255, 4, RGSignFilter};

namespace {

// Index into the configuration's icon names by turn icon code 0 to 44
// (-1: no icon).
constexpr int kTurnIconIndex[45] = {
    -1, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 14, 19, 15, 20, 18, 12, 13, 16, 17, 18,
    21, 22, 23, 24, 25, 26, 27, 28, 29, 14, 15, 14, 15, 19, 18, 20, 16, 18, 17, 19, 18, 20,
};

// Positions in the configuration's icon names. The gaps are used: the joint icons run from 30 to
// 32 and the bend icons from 36 to 38, reached by adding the sub-kind or variant minus 1 to the
// first one.
enum {
    kIconJointLeft = 30,
    kIconTunnel = 33,
    kIconBridge = 34,
    kIconRailway = 35,
    kIconBendLeft = 36,
    kIconSlope = 39,
    kIconRockfall = 40,
    kIconAccident = 41,
    kIconLimitCamera = 42,
    kIconOtherCamera = 43,
};

// Gives an empty string for a missing configuration or an index out of range. Callers rely on this
// and pass -1 for a sign without an icon.
CVString IconName(const CRGConfig* config, int index) {
    if (!config || index < 0 || index >= CRGConfig::kIconCount) return CVString();
    return config->iconNames[index];
}

// Copies a fixed-size text field that may lack a terminator. At most 32 units go into a zeroed
// buffer of 33, so the result is terminated even when the field is full.
CVString Units(const unsigned short* s, int cap) {
    unsigned short buf[33] = {};
    int n = 0;
    // The bounds are tested before s[n] is read, which keeps a full field from being read past its
    // end.
    while (n < cap && n < 32 && s[n]) {
        buf[n] = s[n];
        ++n;
    }
    return CVString(buf);
}

}  // namespace

// The bound 44 matches the 45 entries of the table. Code 0 maps to -1 and so to an empty name,
// code 3 maps to index 2, and several codes share an icon: 13, 32 and 34 all map to 14.
CVString RGTurnIconName(const CRGConfig* config, int iconCode) {
    if (iconCode < 0 || iconCode > 44) return CVString();
    return IconName(config, kTurnIconIndex[iconCode]);
}

// ---------------------------------------------------------------- director

CRGDirector::CRGDirector()
    : m_config(nullptr),
      m_reserved(0),
      m_voiceMode(0),
      m_manoeuvre(nullptr),
      m_sign(nullptr),
      m_prevStatus(0),
      m_prevSubStatus(0),
      m_writers(NNew(CRGActionWriterControl, 1)),
      m_route(nullptr),
      m_events(NNew(RGEventQueue, 1)) {
    // The zeroed position has matched at 0, so Update returns at once until a first matched fix
    // arrives.
    std::memset(&m_pos, 0, sizeof m_pos);
    std::memset(&m_match, 0, sizeof m_match);
    if (m_events) {
        // The queue owns its events.
        m_events->~RGEventQueue();
        new (m_events) RGEventQueue(1);
    }
    // A constructor has no result to return, so a failed allocation is only logged. The methods
    // that use these two pointers test them, and a matched cycle then returns kRGFail.
    if (!m_writers || !m_events) NLog(5, "%s", "RG --- No Enough Memory!");
    ResetDistances();
}

// The configuration and the route are borrowed and are not deleted here.
CRGDirector::~CRGDirector() {
    DestroyWindows();
    NDelete(m_events);
    NDelete(m_writers);
}

// The value -1 means nothing reported yet, which lets the next distance of each family through
// whatever it is.
void CRGDirector::ResetDistances() {
    m_lastMapDist = -1;
    m_lastRemainDist = -1;
    m_lastViewDist = -1;
    m_lastLaneDist = -1;
}

void CRGDirector::DestroyWindows() {
    NDelete(m_manoeuvre);
    NDelete(m_sign);
    m_manoeuvre = nullptr;
    m_sign = nullptr;
}

// Clears status, position, event memory and queued events, but leaves the route and its windows
// alone. The configuration is kept by pointer, so it has to outlive its use here.
void CRGDirector::Init(const CRGConfig* config, int reserved, int voiceMode) {
    m_config = config;
    m_reserved = reserved;
    m_voiceMode = voiceMode;
    std::memset(&m_match, 0, sizeof m_match);
    m_prevStatus = 0;
    m_prevSubStatus = 0;
    std::memset(&m_pos, 0, sizeof m_pos);
    m_sharedStatus.store(0, std::memory_order_release);
    ResetDistances();
    if (m_events) m_events->RemoveAll();
    if (m_writers) m_writers->SetConfig(config);
}

// The old windows go first because they were built from the previous route. A null route is a
// valid way to clear guidance and leaves no windows. The writers are not told here: they receive
// the route and the new windows when SetGuideStatus starts them.
int CRGDirector::SetRoute(CRoute* route) {
    m_route = route;
    DestroyWindows();
    if (!route) return kRGDone;
    m_manoeuvre = NNew(CRGGuidePoints, 1);
    if (!m_manoeuvre) {
        NLog(5, "%s", "RG --- No Enough Memory!");
        return kRGNoMemory;
    }
    m_manoeuvre->Build(kRGManoeuvreParams, route);
    m_sign = NNew(CRGGuidePoints, 1);
    if (!m_sign) {
        NLog(5, "%s", "RG --- No Enough Memory!");
        return kRGNoMemory;
    }
    m_sign->Build(kRGSignParams, route);
    return kRGDone;
}

// Stores the pair in every case, even outside guidance. Leaving 2,1 for 1,0 and coming back
// therefore counts as a change and restarts the writers, whereas repeating 2,1 only runs a cycle.
int CRGDirector::SetGuideStatus(int status, int subStatus) {
    m_prevStatus = m_pos.status;
    m_prevSubStatus = m_pos.subStatus;
    m_pos.status = status;
    m_pos.subStatus = subStatus;
    // Both halves go out in one store, so a reader cannot see a new status with an old sub-status.
    // The casts to uint32_t come first because a negative sub-status would otherwise be
    // sign-extended over the high half. The pair 2,1 becomes 0x0000000200000001.
    m_sharedStatus.store(static_cast<uint64_t>(static_cast<uint32_t>(status)) << 32 | static_cast<uint32_t>(subStatus),
                         std::memory_order_release);
    if ((status != 2 && status != 3) || subStatus == 2) return kRGDone;
    if (status == m_prevStatus && subStatus == m_prevSubStatus) {
        Update();
        return kRGDone;
    }
    NLog(3, "RG --- GuideStatus Change( %d,%d -> %d,%d ).", m_prevStatus, m_prevSubStatus, status, subStatus);
    // Sub-statuses 1 and 3 both start the writers afresh, but only 1 sets the first-start flag;
    // status 3 sets the simulation flag. The distance memory is forgotten too, so that the new run
    // reports its first distance even if it equals the last one shown.
    if (subStatus == 1 || subStatus == 3) {
        ResetDistances();
        if (m_writers) m_writers->Start(m_route, m_manoeuvre, m_sign, subStatus == 1 ? 1 : 0, status == 3 ? 1 : 0);
    }
    Update();
    return kRGDone;
}

// Reads the published pair and not m_pos, which is what makes it usable from other threads. Either
// pointer may be null when the caller wants one half only.
int CRGDirector::GetGuideStatus(int* status, int* subStatus) const {
    const uint64_t shared = m_sharedStatus.load(std::memory_order_acquire);
    if (status) *status = static_cast<int>(static_cast<uint32_t>(shared >> 32));
    if (subStatus) *subStatus = static_cast<int>(static_cast<uint32_t>(shared));
    return kRGDone;
}

int CRGDirector::UpdateVehicle(const _Match_Result_t* match) {
    if (!match) {
        NLog(2, "%s", "RG --- Invalid Param!");
        return kRGInvalidParam;
    }
    std::memcpy(&m_match, match, sizeof m_match);
    // State 3 alone counts as matched. For other states the last route distance and speed are
    // kept, and the Update below does nothing.
    m_pos.matched = m_match.state == 3 ? 1 : 0;
    if (m_pos.matched && m_route && m_route->IsValid()) {
        const int32_t link[5] = {m_match.shapeIdx.leg, m_match.shapeIdx.step, m_match.shapeIdx.link,
                                 m_match.shapeIdx.shape, m_match.shapeIdx.isLast};
        if (std::memcmp(link, m_pos.link, sizeof link) != 0) std::memcpy(m_pos.link, link, sizeof link);
        m_pos.routeDist = static_cast<int32_t>(m_match.routeDist);
        m_pos.speed = m_match.speed;
    }
    // The result of the cycle is dropped on purpose of the contract: a fix that was taken in
    // answers kRGDone even if the cycle failed. Call Update directly to see its result.
    Update();
    return kRGDone;
}

int CRGDirector::Update() {
    if (!m_pos.matched) return kRGDone;
    // Trimming comes before Write because the writers were started on these same windows and
    // should see them cut to the current position.
    if (m_manoeuvre) m_manoeuvre->Trim(m_pos.routeDist);
    if (m_sign) m_sign->Trim(m_pos.routeDist);
    if (!m_writers || !m_events) return kRGFail;
    RGActionList actions;
    const int w = m_writers->Write(&m_pos, actions);
    if (w != kRGDone) {
        NLog(5, "%s", "RG --- Fail!");
        return w;
    }
    for (int i = 0; i < actions.GetSize(); ++i) {
        const CRGAction* a = actions[i];
        CRGEvent* e = NNew(CRGEvent, 1);
        // The content block is a separate pointer that the Fill methods dereference unchecked, so
        // it is tested here. Running out of memory ends the cycle, but events already pushed stay
        // in the queue.
        if (!e || !e->content) {
            NDelete(e);
            NLog(5, "%s", "RG --- No Enough Memory!");
            return kRGNoMemory;
        }
        bool claimed = false;
        // A null action is read as type 0 and not dereferenced. The type decides which class the
        // Fill methods cast to, so an action's type must agree with its class.
        switch (a ? a->GetActionType() : 0) {
            case kRGActionSpeak:
                claimed = FillSpeak(a, e);
                break;
            case kRGActionView:
                claimed = FillView(a, e);
                break;
            case kRGActionSign:
                claimed = FillSign(a, e);
                break;
            default:
                break;
        }
        // The queue takes over the event only when PushBack succeeds. An unclaimed event and a
        // refused one both fall through to the delete.
        if (claimed && m_events->PushBack(e)) continue;
        NDelete(e);
    }
    return kRGDone;
}

// Takes half the extent off the distance, rounds it and compares it with the family's memory. A
// value of 40 with extent 100 lies below the half and gives 0; 300 would give 250 before rounding.
// A negative extent leaves the value as it is. The rounded value is written even when the answer
// is false, and the memory changes only when the answer is true.
bool CRGDirector::Changed(int value, int extent, int32_t& memory, int* rounded) const {
    int v = value;
    if (extent >= 0) {
        const int half = extent / 2;
        v = v < half ? 0 : v - half;
    }
    int r = 0;
    CNaviUtility::RoundDistance(static_cast<unsigned>(v < 0 ? 0 : v), &r);
    *rounded = r;
    if (memory != -1 && memory == r) return false;
    memory = r;
    return true;
}

bool CRGDirector::FillSpeak(const CRGAction* action, CRGEvent* event) {
    const CRGSpeakAction* s = static_cast<const CRGSpeakAction*>(action);
    CRGEventContent& c = *event->content;
    c.kind = 1;
    c.voice.voiceMode = m_voiceMode;
    s->FillVoiceData(c.voice);
    // The matched position's 16 bytes, as four words.
    const _NE_Pos_t matched = MM_MatchedPos(m_match);
    std::memcpy(c.voice.vehiclePos, &matched, sizeof c.voice.vehiclePos);
    return true;
}

// Each view kind owns three consecutive event kinds for show, update and hide: 8 to 10 for view
// kind 1 and 17 to 19 for view kind 2.
bool CRGDirector::FillView(const CRGAction* action, CRGEvent* event) {
    const CRGViewAction* v = static_cast<const CRGViewAction*>(action);
    const int viewKind = v->GetViewKind();
    const int status = v->GetStatus();
    if ((viewKind != 1 && viewKind != 2) || status < 1 || status > 3) return false;
    CRGEventContent& c = *event->content;
    // Hiding skips the distance check, since a hide dropped for an unchanged distance would leave
    // the view on screen.
    if (status == 3) {
        c.kind = viewKind == 1 ? 10 : 19;
    } else {
        int rounded = 0;
        if (!Changed(v->record.remainDist, v->GetExtent(), m_lastViewDist, &rounded)) return false;
        c.reference = rounded;
        c.kind = (viewKind == 1 ? 8 : 17) + status - 1;
    }
    c.contentKind = 1;
    c.names[0] = Units(v->record.picture1, 32);
    c.names[1] = Units(v->record.picture2, 32);
    c.distance = v->record.viewDist;
    c.extra = v->record.secondDist;
    c.text = Units(v->record.roadAfter, 32);
    return true;
}

// The event kind is a base plus status - 1, so a sign kind takes three consecutive numbers; a
// tunnel sign gives 23, 24 and 25. A new sign kind needs a free run of three.
bool CRGDirector::FillSign(const CRGAction* action, CRGEvent* event) {
    const CRGSignAction* s = static_cast<const CRGSignAction*>(action);
    const int status = s->GetStatus();
    if (status < 1 || status > 3) return false;
    const bool shown = status != 3;
    CRGEventContent& c = *event->content;
    const int kind = s->GetSignKind();
    // Shared by the plain warning signs. They have no distance memory, so the remaining distance
    // goes out unrounded, and a hide carries no distances or icon.
    auto warning = [&](int base, int icon) {
        c.kind = base + status - 1;
        if (shown) {
            c.distance = s->GetTargetDist() - s->GetStartDist();
            c.reference = s->signRemain;
            c.names[0] = IconName(m_config, icon);
        }
        return true;
    };
    int rounded = 0;
    switch (kind) {
        case 1:
            c.kind = 2 + status - 1;
            if (shown) c.roadName = s->roadName;
            return true;
        case 2:
            if (shown) {
                // A false return drops the whole event; Update then deletes it, so nothing
                // half-filled reaches the queue.
                if (!Changed(s->signRemain, s->GetExtent(), m_lastMapDist, &rounded)) return false;
                c.distance = s->GetTargetDist() - s->GetStartDist();
                c.reference = rounded;
                c.text = s->text;
                c.names[0] = RGTurnIconName(m_config, s->iconCode);
                std::memcpy(c.simpleMap, s->simpleMap, sizeof c.simpleMap);
            }
            c.kind = 5 + status - 1;
            return true;
        case 3:
            c.signSubKind = s->mergeSubKind;
            // Sub-kind 2 gives icon 30 + 2 - 1 = 31. Values outside 1 to 3 still produce the
            // event, with an empty icon name.
            return warning(20,
                           s->mergeSubKind >= 1 && s->mergeSubKind <= 3 ? kIconJointLeft + s->mergeSubKind - 1 : -1);
        case 4:
            std::memcpy(c.laneRecord, s->laneRecord, sizeof c.laneRecord);
            if (shown) {
                if (!Changed(s->GetLaneRemain(), s->GetExtent(), m_lastLaneDist, &rounded)) return false;
            } else {
                rounded = 0;
            }
            // Overwrites the distance inside the event's copy of the lane record; the action keeps
            // its exact value. A hide also sends the record, with 0 in this place.
            std::memcpy(c.laneRecord + 360, &rounded, sizeof rounded);
            c.kind = 11 + status - 1;
            return true;
        case 5:
            return warning(23, kIconTunnel);
        case 6:
            return warning(26, kIconBridge);
        case 7:
            return warning(29, kIconRailway);
        case 8:
            c.signVariant = s->bendVariant;
            return warning(32, s->bendVariant >= 1 && s->bendVariant <= 3 ? kIconBendLeft + s->bendVariant - 1 : -1);
        case 9:
            return warning(35, kIconSlope);
        case 10:
            return warning(38, kIconRockfall);
        case 11:
            return warning(47, kIconAccident);
        case 12:
            c.signFlag = s->cameraFlag;
            c.signValue = s->cameraValue;
            // The flag selects the event range as well as the icon: 41 to 43 when it is set, 44 to
            // 46 when it is not.
            return s->cameraFlag ? warning(41, kIconLimitCamera) : warning(44, kIconOtherCamera);
        case 13:
            if (shown) {
                // The route's remaining distance has no sign length to allow for, hence the extent
                // of -1.
                if (!Changed(s->remainRoute[0], -1, m_lastRemainDist, &rounded)) return false;
                c.reference = rounded;
                c.extra = s->remainRoute[1];
            }
            c.kind = 50 + status - 1;
            return true;
        default:
            return false;
    }
}

// Builds a voice event outside the normal cycle, without calling Write or filling in the vehicle
// position. Having nothing to replay is not an error and returns kRGDone with no event.
int CRGDirector::ReplayVoice() {
    if (!m_pos.matched || !m_writers || !m_events) return kRGDone;
    CRGSpeakAction* action = nullptr;
    if (m_writers->GetReplayAction(&m_pos, &action) != kRGDone || !action) return kRGDone;
    CRGEvent* e = NNew(CRGEvent, 1);
    if (!e || !e->content) {
        NDelete(e);
        NLog(5, "%s", "RG --- No Enough Memory!");
        return kRGNoMemory;
    }
    CRGEventContent& c = *e->content;
    c.kind = 1;
    c.voice.voiceType = 26;
    c.voice.voiceMode = m_voiceMode;
    unsigned short* text = nullptr;
    int bytes = 0;
    m_writers->GetSpeakWriter()->GetReplayText(action, &m_pos, m_voiceMode, &text, &bytes);
    // A non-empty text buffer is handed to the event. One that came back with no bytes is not
    // handed on, so it is freed here.
    if (text && bytes > 0) {
        c.voice.text = text;
        c.voice.textBytes = bytes;
    } else if (text) {
        NFree(text);
    }
    if (!m_events->PushBack(e)) NDelete(e);
    return kRGDone;
}

// Hands out the live queue, not a copy. The director still owns it, so callers may pop events but
// must not delete the queue.
int CRGDirector::GetEventQueue(RGEventQueue*& out) {
    out = m_events;
    return kRGDone;
}

void CRGDirector::SetVoiceSettings(const void* settings) {
    if (m_writers) m_writers->SetVoiceSettings(settings);
}

}  // namespace navi
