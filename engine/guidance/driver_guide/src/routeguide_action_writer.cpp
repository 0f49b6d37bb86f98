/*
 * Holds the state of single guidance actions and the shared queue logic on which the speak, view
 * and sign writers build. Start borrows a route and two windows and empties the queue;
 * InsertAction then files actions by target position. As the vehicle moves, UpdateDistances
 * refreshes the remaining distances, and RemoveFinished destroys hidden actions once they are
 * passed. The other helpers turn a guide point, its links and the configuration integers into gap
 * classes, road names and show distances. The queue owns its actions, so pointers found in it die
 * when they are removed.
 */
#include "engine/guidance/driver_guide/src/routeguide_action_writer.h"

#include <cstring>

#include "engine/guidance/driver_guide/src/routeguide.h"
#include "engine/guidance/driver_guide/src/routeguide_guidedata.h"
#include "engine/guidance/driver_guide/src/routeguide_voice.h"
#include "engine/guidance/util/NaviLog.h"

namespace navi {

using _tamor_vi::CVString;

// ---------------------------------------------------------------- actions

CRGAction::CRGAction()
    : m_type(0),
      m_kind(0),
      m_status(0),
      m_remainDist(-1),
      m_startDist(-1),
      m_targetDist(-1),
      m_targetOffset(0),
      m_showDist(0),
      m_hideDist(0),
      m_extent(0) {}

CRGAction::~CRGAction() = default;

CRGSpeakAction::CRGSpeakAction() { m_type = kRGActionSpeak; }
CRGSpeakAction::~CRGSpeakAction() = default;

// The caller sets data.voiceMode beforehand, since it steers the expansion. Old text is freed
// first so that its buffer is not lost when the new one is stored.
int CRGSpeakAction::FillVoiceData(CRGVoiceData& data) const {
    data.FreeText();
    data.voiceType = voiceType;
    data.startPos = GetStartDist();
    data.targetPos = GetTargetDist();
    data.speakAttr = speakAttr;
    // Type, positions and attribute are already filled at this point; just the text stays null.
    if (!phrases) return CRGVCContainer::kVoiceModeNotSupported;
    unsigned short* out = nullptr;
    int units = 0;
    const int r = phrases->GetVoice(data.voiceMode, text, &out, &units);
    // The expanded buffer passes to data only on a finished, non-empty result; otherwise it is
    // freed here. The size is kept in bytes, so 12 units give 24.
    if (r == CRGVCContainer::kVoiceDone && out && units > 0) {
        data.text = out;
        data.textBytes = 2 * units;
    } else if (out) {
        NFree(out);
    }
    return r;
}

CRGViewAction::CRGViewAction() { std::memset(&record, 0, sizeof record); }
CRGViewAction::~CRGViewAction() = default;

CRGSignAction::CRGSignAction() {
    signKind = 0;
    std::memset(laneRecord, 0, sizeof laneRecord);
    std::memset(simpleMap, 0, sizeof simpleMap);
}
CRGSignAction::~CRGSignAction() = default;

// The value sits at byte 360 of the 368-byte record, leaving one more 32-bit word behind it. It is
// copied bytewise because an unsigned char array need not be aligned for an integer.
int CRGSignAction::GetLaneRemain() const {
    int32_t v = 0;
    std::memcpy(&v, laneRecord + 360, sizeof v);
    return v;
}

void CRGSignAction::SetLaneRemain(int v) {
    const int32_t w = v;
    std::memcpy(laneRecord + 360, &w, sizeof w);
}

// ---------------------------------------------------------------- writer base

CRGActionWriter::CRGActionWriter() {
    std::memset(m_voiceSettings, 0, sizeof m_voiceSettings);
    m_actions = NNew(RGActionQueue, 1);
    if (m_actions) {
        // The queue owns its actions.
        m_actions->~RGActionQueue();
        // The queue was already constructed by NNew, so it is destroyed and built again in the
        // same memory with the owning flag. Without that flag, removing an entry would not destroy
        // its action.
        new (m_actions) RGActionQueue(1);
    } else {
        // The writer stays usable without a queue: the methods here test m_actions and act as on
        // an empty queue or return kRGInvalidParam.
        NLog(5, "%s", "RG No Enough Memory!");
    }
}

CRGActionWriter::~CRGActionWriter() { NDelete(m_actions); }

void CRGActionWriter::ClearActions() {
    if (m_actions) m_actions->RemoveAll();
}

// The configuration is borrowed and must outlive its use here. Until it is set, Tuning gives 0.
void CRGActionWriter::SetConfig(const CRGConfig* config) { m_config = config; }

// The last targets are positions along the former route, so they are reset with it. Configuration
// and prompt settings carry over.
int CRGActionWriter::Start(const CRoute* route, CRGGuidePoints* manoeuvre, CRGGuidePoints* sign, int firstStart,
                           int simulation) {
    m_route = route;
    m_manoeuvre = manoeuvre;
    m_sign = sign;
    m_firstStart = firstStart;
    m_simulation = simulation;
    m_lastTargetA = 0;
    m_lastTargetB = 0;
    ClearActions();
    return 1;
}

// An action still at 0 has not been shown, so there is nothing to hide and it may fall due later.
// The hidden ones stay queued until RemoveFinished drops them.
int CRGActionWriter::HideAll() {
    for (int i = 0; m_actions && i < m_actions->GetSize(); ++i) {
        CRGAction* a = *m_actions->GetAt(i);
        if (a && a->GetStatus() != 0) a->SetStatus(3);
    }
    return 1;
}

int CRGActionWriter::Reset() {
    m_firstStart = 0;
    m_manoeuvre = nullptr;
    m_sign = nullptr;
    ClearActions();
    return 1;
}

int CRGActionWriter::Write(const _RG_Position_t*) { return 1; }

// With a start position of 1500 and a route distance of 1200 the remainder is 300; it turns
// negative once the start is passed.
int CRGActionWriter::UpdateDistances(const _RG_Position_t* pos) {
    if (!pos || !m_actions) return kRGInvalidParam;
    for (int i = 0; i < m_actions->GetSize(); ++i) {
        CRGAction* a = *m_actions->GetAt(i);
        if (a) a->SetRemainDist(a->GetStartDist() - pos->routeDist);
    }
    return 1;
}

// A hidden action with target 500 stays at route distance 500 and goes at 501. The index advances
// only when nothing was removed, because the next entry moves into the freed slot.
int CRGActionWriter::RemoveFinished(const _RG_Position_t* pos) {
    if (!pos || !m_actions) return kRGInvalidParam;
    int i = 0;
    while (i < m_actions->GetSize()) {
        CRGAction* a = *m_actions->GetAt(i);
        if (a && a->GetStatus() == 3 && (pos->matched == 0 || a->GetTargetDist() < pos->routeDist))
            m_actions->RemoveAt(i);
        else
            ++i;
    }
    return 1;
}

int CRGActionWriter::GetActionCount() const { return 0; }

int CRGActionWriter::GetAction(int, CRGAction** out) const {
    if (out) *out = nullptr;
    return kRGFail;
}

int CRGActionWriter::FixVoiceText(CVString&) const { return 1; }

// The filter receives the queue entries unchecked, so it has to cope with a null pointer.
int CRGActionWriter::CountActions(ActionFilter keep) const {
    int n = 0;
    for (int i = 0; m_actions && i < m_actions->GetSize(); ++i)
        if (keep(*m_actions->GetAt(i))) ++n;
    return n;
}

// The counter rises only for accepted entries, as the filter is tested first. If the filter takes
// the first and third entries, index 1 returns the third.
CRGAction* CRGActionWriter::FindAction(int index, ActionFilter keep) const {
    for (int i = 0, seen = 0; m_actions && i < m_actions->GetSize(); ++i) {
        CRGAction* a = *m_actions->GetAt(i);
        if (keep(a) && seen++ == index) return a;
    }
    return nullptr;
}

// Copies the full size of m_voiceSettings, so the record must be at least that long. Null keeps
// the earlier settings.
void CRGActionWriter::SetVoiceSettings(const void* settings) {
    if (settings) std::memcpy(m_voiceSettings, settings, sizeof m_voiceSettings);
}

// On success the queue takes ownership; on kRGInvalidParam the action remains the caller's.
int CRGActionWriter::InsertAction(CRGAction* action, int which) {
    if (!action || !m_actions) {
        NLog(2, "%s", "RG Invalid Param!");
        return kRGInvalidParam;
    }
    int at = 0;
    // Scanning from the back finds the last entry whose target is not beyond the new one.
    // Inserting 300 into 100, 300, 500 gives position 2, after its equal. If no entry qualifies,
    // the position stays 0.
    for (int i = m_actions->GetSize() - 1; i >= 0; --i) {
        const CRGAction* a = *m_actions->GetAt(i);
        if (!a || action->GetTargetDist() >= a->GetTargetDist()) {
            at = i + 1;
            break;
        }
    }
    int n = m_actions->GetSize();
    // Also covers the empty queue, where both values are 0.
    if (at >= n) {
        m_actions->PushBack(action);
    } else if (at == 0) {
        m_actions->PushFront(action);
    } else {
        // Room at the back, then move the tail up by one.
        m_actions->PushBack(action);
        // Here n is the size before the push, so slot n is the new last one. For n = 3 and
        // position 2, slot 3 takes the old slot 2, which is then free for the action. Running
        // upwards would overwrite entries before they are moved.
        for (int i = n; i > at; --i) *m_actions->GetAt(i) = *m_actions->GetAt(i - 1);
        *m_actions->GetAt(at) = action;
    }
    // This is the target of the latest insertion, not the greatest one queued.
    if (which)
        m_lastTargetB = action->GetTargetDist();
    else
        m_lastTargetA = action->GetTargetDist();
    return 1;
}

int CRGActionWriter::Tuning(int index) const {
    return m_config && index >= 0 && index < CRGConfig::kTuningCount ? m_config->tuning[index] : 0;
}

// A point without an incoming link falls through to the last value.
int CRGActionWriter::ByRoadClass(const CRGGuidePoint& point, int highway, int expressway, int other) const {
    CRPLink* in = nullptr;
    point.GetInLink(in);
    if (in && in->IsHighwayMainRoad()) return highway;
    if (in && in->IsUrbanExpresswayMainRoad()) return expressway;
    return other;
}

// The gap runs from the end of this point to the next one: position 1000, extent 50 and next
// position 1400 give 350. The thresholds follow the road that leads into the next point, not into
// this one.
int CRGActionWriter::GetGapClass(const CRGGuidePoint& point, const CRGGuidePoint* next) const {
    if (!next) return 0;
    const int gap = next->GetPosition() - point.GetPosition() - point.GetExtent();
    CRPLink* in = nullptr;
    next->GetInLink(in);
    int base = 29, farBase = 35;  // any other road
    if (in && in->IsHighway()) {
        base = in->IsHighwayMainRoad() ? 21 : 23;
        farBase = 31;
    } else if (in && in->IsUrbanExpressway()) {
        base = in->IsUrbanExpresswayMainRoad() ? 25 : 27;
        farBase = 33;
    }
    // The near pair is base and base + 1, the far pair farBase and farBase + 1. On a highway main
    // road with integers 21 and 22 at 1000 and 100, a gap of 350 gives 5 and a gap of 100 gives 6.
    // Above 1000 the far pair decides, and larger gaps get smaller classes.
    if (gap <= Tuning(base)) return gap > Tuning(base + 1) ? 5 : 6;
    if (gap < Tuning(farBase)) return 3;
    if (gap < Tuning(farBase + 1)) return 2;
    return 1;
}

int CRGActionWriter::GetPointRoadName(const CRGGuidePoint& point, CVString& out) const {
    out.Empty();
    const CRoute* route = point.GetRoute();
    if (!(point.GetKinds() & kRGKindTurn) || !route || !route->IsValid() || point.rec.outLinkCount < 1) return 2;
    CRPLink* outLink = nullptr;
    if (point.GetLastOutLink(outLink) != kRGDone || !outLink) return 2;
    outLink->GetName(out);
    static const unsigned short kUnnamed[] = {0x65E0, 0x540D, 0x8DEF, 0};  // 无名路
    // This placeholder counts as no name and ends the search at once, whereas an empty name goes
    // on to the links ahead.
    if (out == CVString(kUnnamed)) {
        out.Empty();
        return 2;
    }
    if (!out.IsEmpty()) return 1;

    auto sideRoad = [](const CRPLink* l) { return l->HasAttr0x20() || l->HasAttr0x8() || l->HasAttr0x800000(); };
    _RP_LinkIdx_t idx;
    outLink->GetLinkIdx(idx);
    CRPLink* link = outLink;
    // Looks at most 20 links ahead for a name. The out link itself is tested first, so an ordinary
    // unnamed road stops immediately. The next link's name is accepted whatever its attributes,
    // since they are tested only on the following round.
    for (int steps = 0; steps < 20; ++steps) {
        if (!(sideRoad(link) || link->HasAttr0xC0())) break;
        // GetNextLinkIdx advances idx in place, keeping it in step with link. The last-link test
        // comes first so that the walk ends with the route.
        if (route->IsLastLinkIdx(idx) || route->GetNextLinkIdx(idx) != 1) break;
        CRPLink* next = nullptr;
        if (route->GetLinkByIdx(idx, next) != 1 || !next) break;
        link = next;
        link->GetName(out);
        if (!out.IsEmpty()) return 1;
    }
    // No name was found, so one is built from the incoming road: 长安街 becomes 长安街辅路. This requires
    // a side road at the start of the walk and attribute 0x400 on the link where it ended.
    if (sideRoad(outLink) && link->TestAttr0x400()) {
        CRPLink* in = nullptr;
        if (point.GetInLink(in) == kRGDone && in) {
            in->GetName(out);
            static const unsigned short kSideRoad[] = {0x8F85, 0x8DEF, 0};  // 辅路
            out += CVString(kSideRoad);
            return 1;
        }
    }
    return out.IsEmpty() ? 2 : 1;
}

namespace {

// One row of the show-distance table: kind, sub-bit (0: the kind alone),
// first configuration integer of the triple.
struct ShowRule {
    int kind;
    int subBit;
    int first;
};

// Both lookups stop at the first matching row, so the order is the priority between the kinds of
// one point. Each triple is ordered highway main road, expressway main road, other road.
constexpr ShowRule kShowRules[] = {
    {kRGKindWarning, 32, 74},  // 77 when the camera's warning type is not 1
    {kRGKind512, 0, 107},     {kRGKindWarning, 8, 92},   {kRGKindFacility, 4, 68}, {kRGKindFacility, 16, 71},
    {kRGKindFacility, 8, 65}, {kRGKindWarning, 128, 71}, {kRGKindWarning, 16, 95}, {kRGKindWarning, 4, 89},
    {kRGKindWarning, 1, 83},  {kRGKindWarning, 2, 86},   {kRGKindRegion, 0, 98},   {kRGKindRoadName, 0, 104},
    {kRGKindWarning, 64, 80}, {kRGKindJoint, 0, 53},
};

}  // namespace

// Considers a single kind of a point that may have several, so its result can differ from
// GetShowDistance, which takes the first match over the whole table.
int CRGActionWriter::GetShowDistanceByKind(const CRGGuidePoint& point, int kind, int& out) const {
    out = 0;
    if (kind != kRGKindJoint && kind != kRGKindFacility && kind != kRGKindWarning && kind != kRGKindRegion &&
        kind != kRGKindRoadName && kind != kRGKind512)
        return 2;
    bool found = false;
    for (const ShowRule& r : kShowRules) {
        if (r.kind != kind || !(point.GetKinds() & kind)) continue;
        if (r.subBit && !point.TestKind(kind, r.subBit)) continue;
        int first = r.first;
        if (r.kind == kRGKindWarning && r.subBit == 32 && point.rec.warningType != 1) first = 77;
        out = ByRoadClass(point, Tuning(first), Tuning(first + 1), Tuning(first + 2));
        found = true;
        break;
    }
    if (out != 0) return 1;
    // Zero is a valid distance for these two kinds: with integer 98 at 0, a region point on a
    // highway main road gets 0 and still returns 1. For the other kinds 0 means no distance.
    return found && (kind == kRGKindRegion || kind == kRGKindRoadName) ? 1 : 2;
}

int CRGActionWriter::GetShowDistance(const CRGGuidePoint& point, int& out) const {
    out = 0;
    const int kinds = point.GetKinds();
    for (const ShowRule& r : kShowRules) {
        if (!(kinds & r.kind)) continue;
        // The row with sub-bit 8 is the last of the three facility rows, so failing it means that
        // 4 and 16 failed too. Reordering those rows would end the search too early.
        if (r.subBit && !point.TestKind(r.kind, r.subBit)) {
            // A facility point with none of its three sub-bits has no distance.
            if (r.kind == kRGKindFacility && r.subBit == 8) break;
            continue;
        }
        int first = r.first;
        if (r.kind == kRGKindWarning && r.subBit == 32 && point.rec.warningType != 1) first = 77;
        out = ByRoadClass(point, Tuning(first), Tuning(first + 1), Tuning(first + 2));
        break;
    }
    return out != 0 || (kinds & (kRGKindRegion | kRGKindRoadName)) ? 1 : 2;
}

int CRGActionWriter::CountGuideInfosInRange(const _RP_GuideIdx_t& idx, int start, int length, int kind,
                                            DirectionTest test, int& out) const {
    out = 0;
    if (!m_route || !m_route->IsGuideInfoIdxValid(idx)) return 2;
    // The index check above is what allows leg and step to be used without null tests.
    const CRouteStep* step = m_route->GetLeg(idx.leg)->GetStep(static_cast<uint32_t>(idx.step));
    for (int i = 0; i < step->GetGuideInfoCount(); ++i) {
        const CGuideInfo* g = step->GetGuideInfo(static_cast<uint32_t>(i));
        const int pos = static_cast<int>(g->GetAddDist());
        // Both ends are excluded: start 100 and length 50 count positions 101 to 149. The start
        // must be measured like GetAddDist.
        if (pos <= start || pos >= start + length) continue;
        const _RP_GuideData_t& d = *g->GetGuideData();
        if (!(rg_gd::Kind(d) & rg_gd::kAssistTurn)) continue;
        // A null test accepts each direction. The kind argument is merely handed to the test and
        // does not filter by itself.
        if (test && !test(rg_gd::AssistDirection(d), kind)) continue;
        ++out;
    }
    return 1;
}

}  // namespace navi
