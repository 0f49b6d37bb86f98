/*
 * Turns the guide points ahead on a route into sign actions: road name, junction sketch, merge,
 * lanes, road warnings, camera and remaining route. On a matched fix, Write lets each kind look
 * for its next point through Search, which keeps a previous and a current point per kind, and
 * inserts a sign with a start, a target and show and hide limits. UpdateDistances then measures
 * the held signs against the vehicle and moves their status from 0 (waiting) over 1 and 2
 * (showing) to 3 (passed). GetActionCount and GetAction report signs that have left status 0.
 * Start or Reset must clear the per-kind state before another route is followed, since a finished
 * kind is not searched again.
 */
#include "engine/guidance/driver_guide/src/routeguide_sign_action_writer.h"

#include <cstring>
#include <vector>

#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviUtility.h"

namespace navi {

using _tamor_vi::CVString;

namespace {

// Status 0 is an action that still waits for its start; it is held but not reported. Status 3 is
// still reported, so a reader can see that a sign has ended.
bool Reported(const CRGAction* a) { return a && a->GetStatus() >= 1 && a->GetStatus() <= 3; }

const unsigned short kUnnamed[] = {0x65E0, 0x540D, 0x8DEF, 0};  // 无名路

// The point filters of the kinds 1 to 12: kinds, then the sub-masks of
// kinds 1, 2, 4, 8, 64 and 128.
constexpr _RG_GP_Filter_t kFilters[12] = {
    {kRGKindRoadName, 0, 0, 0, 0, 0, 0}, {kRGKindTurn | kRGKindDest | kRGKindNameChange, 511, 0, 510, 0, 0, 0},
    {kRGKindJoint, 0, 60, 0, 0, 0, 0},   {kRGKindLanes, 0, 0, 0, 0, 0, 0},
    {kRGKindFacility, 0, 0, 0, 4, 0, 0}, {kRGKindWarning, 0, 0, 0, 0, 128, 0},
    {kRGKindWarning, 0, 0, 0, 0, 16, 0}, {kRGKindWarning, 0, 0, 0, 0, 1, 0},
    {kRGKindWarning, 0, 0, 0, 0, 2, 0},  {kRGKindWarning, 0, 0, 0, 0, 4, 0},
    {kRGKindWarning, 0, 0, 0, 0, 8, 0},  {kRGKindWarning, 0, 0, 0, 0, 32, 0},
};

// The prompt-settings word that switches a kind off (-1: none), by sign
// kind; the camera has two, by warning type (WriteCamera).
constexpr int kOffWord[14] = {-1,
                              -1,
                              -1,
                              kRGVoiceWordMergeSign,
                              kRGVoiceWordLanesSign,
                              kRGVoiceWordTunnelSign,
                              kRGVoiceWordBridgeSign,
                              kRGVoiceWordRailwaySign,
                              kRGVoiceWordBendSign,
                              kRGVoiceWordSlopeSign,
                              kRGVoiceWordRockfallSign,
                              kRGVoiceWordAccidentSign,
                              -1,
                              -1};

// Turns and special points that the merge sign waits for.
constexpr _RG_GP_Filter_t kManoeuvreFilter = {kRGKindTurn | kRGKindDest, 511, 0, 510, 0, 0, 0};

// The records are plain byte buffers, so values are copied in bytewise, in the machine's own byte
// order, instead of being written through a cast pointer.
void PutInt(unsigned char* at, int32_t v) { std::memcpy(at, &v, sizeof v); }
void PutDouble(unsigned char* at, double v) { std::memcpy(at, &v, sizeof v); }

// The output is emptied even without a link, so a name from an earlier use cannot survive.
int LinkName(const CRPLink* link, CVString& out) {
    out.Empty();
    if (!link) return 0;
    link->GetName(out);
    return 1;
}

// The shape points of a link in driving order.
std::vector<_NE_Pos_t> Shape(const CRPLink* link) {
    // A point that cannot be read is left out, so the result may be shorter than the link's point
    // count, or empty.
    std::vector<_NE_Pos_t> pts;
    for (int i = 0; i < link->GetShapePointCount(); ++i) {
        _NE_Pos_t p{};
        if (link->GetShapePoint(i, p) == 1) pts.push_back(p);
    }
    return pts;
}

// Appends a link's points, leaving out the junction point it shares with
// the last one held.
void AppendShape(std::vector<_NE_Pos_t>& line, const CRPLink* link) {
    for (const _NE_Pos_t& p : Shape(link)) {
        // The comparison is exact, so only points with identical coordinates count as shared;
        // points that merely lie close are both kept.
        if (!line.empty() && line.back().x == p.x && line.back().y == p.y) continue;
        line.push_back(p);
    }
}

}  // namespace

// ---------------------------------------------------------------- records

int RGBuildSimpleMap(const CRoute* route, const CRGGuidePoint& point, int approachLength, int exitLength,
                     unsigned char* record) {
    // Each failure returns 0 before the record is touched, so the caller's buffer then keeps what
    // it held. On success the whole of kRGSimpleMapBytes is written, and the buffer must be at
    // least that large.
    if (!route || !record || !route->IsValid()) return 0;
    CRPLink* in = nullptr;
    if (point.GetInLink(in) != kRGDone || !in) return 0;
    std::vector<_NE_Pos_t> out;

    // Approach: backwards from the junction until approach + 50 m of links.
    std::vector<_NE_Pos_t> back;
    double collected = 0;
    {
        _RP_LinkIdx_t idx;
        in->GetLinkIdx(idx);
        const CRPLink* link = in;
        for (;;) {
            const std::vector<_NE_Pos_t> pts = Shape(link);
            // Links are walked backwards and each link's points are read backwards too, so back[0]
            // lies at the junction and the last element is farthest from it.
            for (auto it = pts.rbegin(); it != pts.rend() && static_cast<int>(back.size()) < kRGSimpleMapMaxPos; ++it) {
                if (!back.empty() && back.back().x == it->x && back.back().y == it->y) continue;
                back.push_back(*it);
            }
            collected += link->GetLength();
            // The 50 m of surplus lets the cut fall inside the collected line: for an approach of
            // 200, links are taken until they add up to 250, unless the route begins or the point
            // limit is reached first.
            if (collected >= approachLength + 50 || static_cast<int>(back.size()) >= kRGSimpleMapMaxPos) break;
            // GetPrevLinkIdx moves idx itself, and the lookup below relies on the moved index.
            if (route->IsFirstLinkIdx(idx) || route->GetPrevLinkIdx(idx) != 1) break;
            CRPLink* prev = nullptr;
            if (route->GetLinkByIdx(idx, prev) != 1 || !prev) break;
            link = prev;
        }
    }
    if (back.empty()) return 0;
    // With a single point there is no segment to measure along, so that point serves as the cut.
    _NE_Pos_t cut = back.back();
    int seg = static_cast<int>(back.size()) - 1;
    if (back.size() >= 2) {
        int segIdx = 0;
        double segStart = 0, offset = 0;
        NE_GetPosOnShapeByDist(collected, back.data(), static_cast<int>(back.size()), approachLength, &cut, &segIdx,
                               &segStart, &offset);
        // The segment index is forced into the array, because the loop below starts reading at it.
        seg = segIdx < 0 ? 0 : segIdx >= static_cast<int>(back.size()) ? static_cast<int>(back.size()) - 1 : segIdx;
    }
    out.push_back(cut);
    // Running down to 0 turns the points back into driving order. With back = J, A, B, C and a cut
    // on the segment from A to B (index 1), the line becomes cut, A, J.
    for (int i = seg; i >= 0 && static_cast<int>(out.size()) < kRGSimpleMapMaxPos; --i) {
        if (out.back().x == back[static_cast<size_t>(i)].x && out.back().y == back[static_cast<size_t>(i)].y) continue;
        out.push_back(back[static_cast<size_t>(i)]);
    }

    // Junction: the links after the incoming one that carry junction bits.
    {
        _RP_LinkIdx_t idx;
        in->GetLinkIdx(idx);
        // The walk starts after the incoming link and ends at the first link without junction
        // bits, so a junction without inner links adds nothing here.
        while (!route->IsLastLinkIdx(idx) && route->GetNextLinkIdx(idx) == 1) {
            CRPLink* link = nullptr;
            if (route->GetLinkByIdx(idx, link) != 1 || !link || !link->TestAttrMask0xE40011()) break;
            AppendShape(out, link);
        }
        // The limit trims from the end, here and again after the exit is added, so a long approach
        // or junction costs exit points, not approach points.
        if (static_cast<int>(out.size()) > kRGSimpleMapMaxPos) out.resize(kRGSimpleMapMaxPos);
    }

    // Exit: from the last outgoing link on, cut at the exit length.
    CRPLink* exitLink = nullptr;
    if (point.GetLastOutLink(exitLink) != kRGDone || !exitLink) return 0;
    std::vector<_NE_Pos_t> ahead;
    double exitCollected = 0;
    {
        _RP_LinkIdx_t idx;
        exitLink->GetLinkIdx(idx);
        const CRPLink* link = exitLink;
        for (;;) {
            // The exit ends where the next junction begins. If the last outgoing link itself
            // carries junction bits, nothing is collected and the build fails below.
            if (link->TestAttrMask0xE40011()) break;
            AppendShape(ahead, link);
            exitCollected += link->GetLength();
            if (exitCollected >= exitLength + 50) break;
            if (route->IsLastLinkIdx(idx) || route->GetNextLinkIdx(idx) != 1) break;
            CRPLink* next = nullptr;
            if (route->GetLinkByIdx(idx, next) != 1 || !next) break;
            link = next;
        }
    }
    // At least two points are needed, as the bearing is taken from a segment.
    if (ahead.size() < 2) return 0;
    _NE_Pos_t exitCut{};
    int segIdx = 0;
    double segStart = 0, offset = 0;
    NE_GetPosOnShapeByDist(exitCollected, ahead.data(), static_cast<int>(ahead.size()), exitLength, &exitCut, &segIdx,
                           &segStart, &offset);
    if (segIdx < 0) segIdx = 0;
    // The last permitted index is size - 2, because the bearing also reads the point after it.
    if (segIdx > static_cast<int>(ahead.size()) - 2) segIdx = static_cast<int>(ahead.size()) - 2;
    // This is the direction of the segment on which the exit is cut, that is, the way the drawn
    // line points at its end.
    const double bearing = NE_GetBearing(&ahead[static_cast<size_t>(segIdx)], &ahead[static_cast<size_t>(segIdx) + 1]);
    for (int i = 0; i <= segIdx; ++i) {
        const _NE_Pos_t& p = ahead[static_cast<size_t>(i)];
        if (!out.empty() && out.back().x == p.x && out.back().y == p.y) continue;
        out.push_back(p);
    }
    out.push_back(exitCut);
    if (static_cast<int>(out.size()) > kRGSimpleMapMaxPos) out.resize(kRGSimpleMapMaxPos);

    // Clearing first leaves zeros in the unused positions. Each position takes 16 bytes, x then y,
    // so position 2 starts at byte 32.
    std::memset(record, 0, kRGSimpleMapBytes);
    for (size_t i = 0; i < out.size(); ++i) {
        PutDouble(record + 16 * i, out[i].x);
        PutDouble(record + 16 * i + 8, out[i].y);
    }
    PutInt(record + kRGSimpleMapCountAt, static_cast<int32_t>(out.size()));
    PutDouble(record + kRGSimpleMapBearingAt, bearing);
    return 1;
}

// Writes up to eight entries of eleven 32-bit flags, 44 bytes each, and the entry count at byte
// 352 (8 * 44). Entries beyond the count are not touched, nor are the bytes after it, which
// WriteLanes fills.
void RGFillLaneRecord(const CRGGuidePoint& point, unsigned char* record) {
    const _RG_GuidePoint_t& r = point.rec;
    const int n = r.laneCount < 0 ? 0 : r.laneCount > 16 ? 16 : r.laneCount;
    int first = 0, kept = n;
    bool cut = false;
    if (n > 8) {
        kept = 8;
        cut = true;
        // Only eight entries fit. With ten lanes, mode 3 keeps lanes 2 to 9 and cuts at entry 0;
        // other modes keep lanes 0 to 7 and cut at entry 7.
        first = r.laneMode == 3 ? n - 8 : 0;
    }
    // The lane at the cut gets no arrow or plain flags.
    const int cutEntry = !cut ? -1 : first == 0 ? 7 : 0;
    const int arrows = r.arrowCount < 0 ? 0 : r.arrowCount > 4 ? 4 : r.arrowCount;
    for (int e = 0; e < kept; ++e) {
        const int i = first + e;
        int32_t flags[11] = {};
        // Marks the outer lanes: laneValueA of them from the first lane and laneValueB from the
        // last. With 5 lanes, A = 1 and B = 2, these are lanes 0, 3 and 4.
        flags[0] = i < r.laneValueA || i > n - 1 - r.laneValueB ? 1 : 0;
        if (e != cutEntry) {
            bool any = false;
            for (int k = 0; k < arrows; ++k) {
                const _RG_GP_Arrow_t& a = r.arrows[k];
                // Lane 0 is the highest bit used: with 4 lanes it is bit 3, and lane 3 is bit 0.
                // The full count n is used, not the kept one, so the bits still match after a cut.
                if (!((a.laneMask >> (n - 1 - i)) & 1u)) continue;
                int at = -1;
                switch (a.code) {
                    case 1:
                        at = 3;
                        break;
                    case 7:
                        at = 5;
                        break;
                    case 3:
                        at = 7;
                        break;
                    case 5:
                        at = 9;
                        break;
                    default:
                        break;
                }
                if (at < 0) continue;
                any = true;
                flags[at] = 1;
                // An arrow code takes a pair of flags: the first says the lane has the arrow, the
                // second that this arrow is also the one in laneMode.
                if (a.code == r.laneMode) flags[at + 1] = 1;
            }
            // Set when none of the four known codes applies to the lane; an arrow with another
            // code does not count.
            flags[2] = any ? 0 : 1;
        }
        for (int f = 0; f < 11; ++f) PutInt(record + 44 * e + 4 * f, flags[f]);
    }
    PutInt(record + 352, kept);
}

// ---------------------------------------------------------------- writer

CRGSignActionWriter::CRGSignActionWriter() { ResetOwn(); }

// Shared by the constructor, Start and Reset. The arrays are indexed by kind - 1, so they have one
// slot less than kSignKinds.
void CRGSignActionWriter::ResetOwn() {
    std::memset(m_finished, 0, sizeof m_finished);
    for (int i = 0; i < kSignKinds - 1; ++i) {
        m_previous[i].Clear();
        m_current[i].Clear();
    }
    m_laneAhead.Clear();
    std::memset(&m_lastPos, 0, sizeof m_lastPos);
}

int CRGSignActionWriter::Start(const CRoute* route, CRGGuidePoints* manoeuvre, CRGGuidePoints* sign, int firstStart,
                               int simulation) {
    CRGActionWriter::Start(route, manoeuvre, sign, firstStart, simulation);
    ResetOwn();
    return 1;
}

int CRGSignActionWriter::Reset() {
    CRGActionWriter::Reset();
    ResetOwn();
    return 1;
}

// Moves a kind on by one point: the current point becomes the previous one and the next match is
// sought after it. Callers may drop the point found, yet it still becomes the previous one on the
// next call.
int CRGSignActionWriter::Search(int kind, CRGGuidePoints* window, const _RG_GP_Filter_t& filter) {
    CRGGuidePoint& prev = m_previous[kind - 1];
    CRGGuidePoint& cur = m_current[kind - 1];
    prev = cur;
    if (!window) return kRGFail;
    int r = kRGNotHeld;
    if (prev.IsValid()) r = window->FindNextAfter(&filter, prev, cur);
    // Reached on the first search, when there is no previous point, and when the window no longer
    // holds that point; the search then takes the window's own next match.
    if (r == kRGNotHeld) r = window->FindNext(&filter, cur);
    // The last guide also ends the kind, but its point is still valid. Callers therefore test
    // m_finished before the search and accept kRGLastGuide after it.
    if (r == kRGRouteEnd || r == kRGLastGuide) m_finished[kind - 1] = 1;
    return r;
}

// The result is negated so that callers can add it to the previous position: with a tuning of 100
// and a previous point at 1000, the next sign may start from 900.
int CRGSignActionWriter::PreviousGap(const CRGGuidePoint& point) const {
    return -ByRoadClass(point, Tuning(5), Tuning(12), Tuning(19));
}

// Show and hide limits are compared with start minus vehicle position. With start 800 and target
// 1000 the hide limit is -200, so the sign shows once the vehicle is beyond 800 and ends beyond
// 1000. Callers that need other limits overwrite them afterwards.
CRGSignAction* CRGSignActionWriter::NewSign(int kind, int target, int start, const _RG_Position_t& pos, bool quiet) {
    CRGSignAction* s = NNew(CRGSignAction, 1);
    if (!s) {
        // The quiet flag only silences the log; null comes back either way and each caller has to
        // test for it.
        if (!quiet) NLog(2, "%s", "RG --- No Enough Memory!");
        return nullptr;
    }
    s->SetActionType(kRGActionSign);
    s->SetStatus(0);
    s->SetSignKind(kind);
    s->SetRemainDist(target - pos.routeDist);
    s->signRemain = target - pos.routeDist;
    s->SetTargetDist(target);
    s->SetStartDist(start);
    s->SetShowDist(0);
    s->SetHideDist(start - target);
    return s;
}

// Each kind adds at most one point per call, so signs further ahead are built up over successive
// fixes. A fix that is not matched to the route has no usable route distance and writes nothing,
// which is not an error.
int CRGSignActionWriter::Write(const _RG_Position_t* pos) {
    if (!pos || !pos->matched) return 1;
    WriteRoadName(*pos);
    WriteSimpleMap(*pos);
    WriteMerge(*pos);
    WriteLanes(*pos);
    WriteWarning(kRGSignTunnel, *pos);
    WriteWarning(kRGSignRailway, *pos);
    WriteWarning(kRGSignBend, *pos);
    WriteWarning(kRGSignSlope, *pos);
    WriteWarning(kRGSignRockfall, *pos);
    WriteWarning(kRGSignAccident, *pos);
    WriteWarning(kRGSignBridge, *pos);
    WriteCamera(*pos);
    WriteRemainRoute(*pos);
    return 1;
}

void CRGSignActionWriter::WriteRoadName(const _RG_Position_t& pos) {
    const int k = kRGSignRoadName;
    if (m_finished[k - 1]) return;
    const int r = Search(k, m_sign, kFilters[k - 1]);
    const CRGGuidePoint& p = m_current[k - 1];
    if ((r != kRGDone && r != kRGLastGuide) || !p.IsValid()) return;
    const int P = p.GetPosition();
    CRGSignAction* s = NewSign(k, P, P, pos, true);
    if (!s) return;
    // Start equals target here, and a limit of 1 shows the name already at the point itself. For a
    // stretch from 500 to 900 the hide limit is -399, so at 900 the distance of -400 ends the
    // sign.
    s->SetShowDist(1);
    // Hidden once the vehicle passes the end of the name's stretch.
    s->SetHideDist(P + 1 - p.rec.roadNameEnd);
    s->SetRemainDist(-1);
    s->roadName = CVString(p.rec.roadName);
    if (s->roadName.IsEmpty()) s->roadName = CVString(kUnnamed);
    InsertAction(s, 0);
}

// The order decides when a point is several things at once: a via point comes first, then a turn
// or name change, then the special destinations. If nothing matches, text and icon stay as they
// are.
void CRGSignActionWriter::SimpleMapText(const CRGGuidePoint& p, CRGSignAction& s) const {
    const CRGConfig* c = m_config;
    if (p.IsViaPoint()) {
        const int bits[] = {2, 4, 8, 16};
        for (int i = 0; i < 4; ++i) {
            if (!p.HasDestBit(bits[i])) continue;
            s.iconCode = kRGIconVia1 + i;
            if (c) s.text = c->viaPointWord;
            // The number is added only with more than two legs. There, bit 4 (i = 1) gives the
            // second via icon and the configured word followed by 2.
            if (m_route && m_route->GetLegCount() > 2) {
                const unsigned short digit[] = {static_cast<unsigned short>('1' + i), 0};
                s.text += CVString(digit);
            }
            return;
        }
    }
    if (p.GetKinds() & (kRGKindTurn | kRGKindNameChange)) {
        GetPointRoadName(p, s.text);
        if (s.text.IsEmpty()) s.text = CVString(kUnnamed);
        s.iconCode = p.rec.iconCode;
        return;
    }
    struct Special {
        int bit;
        int icon;
        const CVString CRGConfig::*word;
    };
    const Special specials[] = {{128, 24, &CRGConfig::destinationWord},
                                {32, 29, &CRGConfig::ferryEntranceWord},
                                {64, 30, &CRGConfig::ferryExitWord},
                                {256, 31, &CRGConfig::tollStationWord}};
    // The first matching row wins, so the table order is a priority.
    for (const Special& sp : specials) {
        if (!p.HasDestBit(sp.bit)) continue;
        s.iconCode = sp.icon;
        if (c) s.text = c->*sp.word;
        return;
    }
}

void CRGSignActionWriter::WriteSimpleMap(const _RG_Position_t& pos) {
    const int k = kRGSignSimpleMap;
    if (m_finished[k - 1]) return;
    int r = Search(k, m_manoeuvre, kFilters[k - 1]);
    // Again while the window grows; a window that cannot grow (full, or
    // without a route) answers 7 as well, so the tries are bounded.
    const int tries = m_manoeuvre ? m_manoeuvre->GetParams().capacity : 0;
    for (int i = 0; r == kRGLoadedOne && !m_finished[k - 1] && i < tries; ++i)
        r = Search(k, m_manoeuvre, kFilters[k - 1]);
    const CRGGuidePoint& p = m_current[k - 1];
    if ((r != kRGDone && r != kRGLastGuide) || !p.IsValid()) return;
    const CRGGuidePoint& prev = m_previous[k - 1];
    const int P = p.GetPosition();
    // A map runs from the end of the previous manoeuvre to this one, so maps follow each other
    // without a gap; the first begins at the route's start.
    const int start = prev.IsValid() ? prev.GetPosition() + prev.GetExtent() : 0;
    CRGSignAction* s = NewSign(k, P, start, pos);
    if (!s) return;
    s->SetShowDist(1);
    s->SetExtent(p.rec.outRoadWidth);
    CRPLink* in = nullptr;
    p.GetInLink(in);
    LinkName(in, s->currentRoadName);
    // The result is not tested: when no sketch can be built, the sign still goes out with its text
    // and icon.
    RGBuildSimpleMap(m_route, p, Tuning(111), Tuning(112), s->simpleMap);
    SimpleMapText(p, *s);
    InsertAction(s, 0);

    // A roundabout gets a second sign that takes over where the first ends. With P = 1000 and an
    // extent of 60 it starts at 1000 and ends beyond 1060.
    if (!(p.GetKinds() & kRGKindTurn) || p.rec.iconCode != kRGIconRoundabout) return;
    // Over the roundabout itself.
    const int target = P + p.GetExtent();
    CRGSignAction* ring = NewSign(k, target, P, pos);
    if (!ring) return;
    ring->SetShowDist(1);
    ring->SetHideDist(-p.GetExtent());
    ring->SetExtent(p.rec.outRoadWidth);
    ring->iconCode = kRGIconRoundaboutExit;
    if (p.rec.outLinkCount != 0) {
        CRPLink* last = nullptr;
        if (p.GetLastOutLink(last) == kRGDone && last) {
            // The text names the road on which the roundabout is left, while the current road
            // below comes from the first outgoing link.
            LinkName(last, ring->text);
            RGBuildSimpleMap(m_route, p, Tuning(111), Tuning(112), ring->simpleMap);
        }
        CRPLink* first = nullptr;
        if (p.GetOutLinkAt(0, first) == kRGDone) LinkName(first, ring->currentRoadName);
    }
    InsertAction(ring, 0);
}

void CRGSignActionWriter::WriteMerge(const _RG_Position_t& pos) {
    const int k = kRGSignMerge;
    // The switch is tested before the search, so a kind that is switched off does not move on and
    // resumes from its old point when switched on again.
    if (m_finished[k - 1] || GetVoiceSetting(kOffWord[k])) return;
    const int r = Search(k, m_sign, kFilters[k - 1]);
    const CRGGuidePoint& p = m_current[k - 1];
    if ((r != kRGDone && r != kRGLastGuide) || !p.IsValid()) return;
    CRPLink* in = nullptr;
    p.GetInLink(in);
    // Only merges entered from a road of class 0 get a sign; a point without an incoming link
    // passes this test.
    if (in && in->GetRoadClass() != 0) return;
    const int P = p.GetPosition();
    int G = 0;
    GetShowDistance(p, G);
    int start = P - G - Tuning(20);
    const CRGGuidePoint& prev = m_previous[k - 1];
    if (prev.IsValid() && prev.GetPosition() - Tuning(5) >= start) start = prev.GetPosition() - Tuning(5);
    // Manoeuvres between vehicle and merge hold the sign back until they are over. If it would
    // start at 1500 and a turn at 1600 has an extent of 40, it starts at 1640.
    if (m_manoeuvre && P > pos.routeDist) {
        _tamor_vi::CVArray<CRGGuidePoint, const CRGGuidePoint&> between;
        m_manoeuvre->CollectInRange(&kManoeuvreFilter, pos.routeDist, P - pos.routeDist, between);
        for (int i = 0; i < between.GetSize(); ++i) {
            const int end = between[i].GetPosition() + between[i].GetExtent();
            if (end > start) start = end;
        }
    }
    CRGSignAction* s = NewSign(k, P, start, pos);
    if (!s) return;
    s->mergeSubKind = p.rec.jointSide;
    InsertAction(s, 0);
}

void CRGSignActionWriter::WriteLanes(const _RG_Position_t& pos) {
    const int k = kRGSignLanes;
    if (m_finished[k - 1] || GetVoiceSetting(kOffWord[k])) return;
    const int r = Search(k, m_sign, kFilters[k - 1]);
    const CRGGuidePoint& p = m_current[k - 1];
    if ((r != kRGDone && r != kRGLastGuide) || !p.IsValid()) return;
    const int P = p.GetPosition();
    const CRGGuidePoint& prev = m_previous[k - 1];
    const int gap = PreviousGap(p);
    if (prev.IsValid() && P <= prev.GetPosition() + gap) return;
    // A second lane point close behind: its sign stands for both.
    m_laneAhead.Clear();
    // This only looks ahead: the pair in Search does not move, so the next call still finds the
    // second point as its current one. After kRGLastGuide there is nothing left to look for.
    if (r == kRGDone && m_sign) {
        const int a = m_sign->FindNextAfter(&kFilters[k - 1], p, m_laneAhead);
        if ((a == kRGDone || a == kRGLastGuide) && m_laneAhead.IsValid() &&
            m_laneAhead.GetPosition() - P <= ByRoadClass(m_laneAhead, Tuning(4), Tuning(11), Tuning(18)))
            return;
    }
    const int show = ByRoadClass(p, Tuning(2), Tuning(9), Tuning(16));
    // The start is held at 0 when the point lies closer to the route's beginning than the show
    // distance.
    int start = P > show ? P - show : 0;
    if (prev.IsValid() && prev.GetPosition() + gap >= start) start = prev.GetPosition() + gap;
    CRGSignAction* s = NewSign(k, P, start, pos);
    if (!s) return;
    RGFillLaneRecord(p, s->laneRecord);
    // These fields follow the lane count at byte 352. With P = 1200 and start = 900, the length
    // 300 is stored twice, then the target 1200.
    PutInt(s->laneRecord + 356, P - start);
    PutInt(s->laneRecord + 360, P - start);
    PutInt(s->laneRecord + 364, P);
    InsertAction(s, 0);
}

// Serves seven warning kinds, with k choosing the filter, the switch and the search state. A new
// kind needs an entry in both kFilters and kOffWord.
void CRGSignActionWriter::WriteWarning(int k, const _RG_Position_t& pos) {
    if (m_finished[k - 1] || GetVoiceSetting(kOffWord[k])) return;
    const int r = Search(k, m_sign, kFilters[k - 1]);
    const CRGGuidePoint& p = m_current[k - 1];
    if ((r != kRGDone && r != kRGLastGuide) || !p.IsValid()) return;
    const int P = p.GetPosition();
    int G = 0;
    GetShowDistance(p, G);
    int start = P - G - ByRoadClass(p, Tuning(6), Tuning(13), Tuning(20));
    const CRGGuidePoint& prev = m_previous[k - 1];
    const int gap = PreviousGap(p);
    // The later of two starts wins. With P - G - tuning = 700, a previous point at 900 and a gap
    // of -100, the sign starts at 800.
    if (prev.IsValid() && prev.GetPosition() + gap >= start) start = prev.GetPosition() + gap;
    CRGSignAction* s = NewSign(k, P, start, pos);
    if (!s) return;
    if (k == kRGSignBend) s->bendVariant = p.rec.bendSide;
    InsertAction(s, 0);
}

void CRGSignActionWriter::WriteCamera(const _RG_Position_t& pos) {
    const int k = kRGSignCamera;
    if (m_finished[k - 1]) return;
    const int r = Search(k, m_sign, kFilters[k - 1]);
    const CRGGuidePoint& p = m_current[k - 1];
    if ((r != kRGDone && r != kRGLastGuide) || !p.IsValid()) return;
    const int type = p.rec.warningType;
    // Each warning type has its own switch; the slots move on either way.
    if ((type == 1 && GetVoiceSetting(kRGVoiceWordSpeedCameraSign)) ||
        (type == 4 && GetVoiceSetting(kRGVoiceWordCameraType4Sign)))
        return;
    // A type 1 point needs a value of at least 1 to be shown; other types go out with whatever
    // value they have.
    if (type == 1 && p.rec.warningValue < 1) return;
    const int P = p.GetPosition();
    int G = 0;
    GetShowDistance(p, G);
    int start = P - G - Tuning(20);
    const CRGGuidePoint& prev = m_previous[k - 1];
    // No gap is allowed here: a camera sign starts no earlier than the previous camera point, even
    // if that one got no sign.
    if (prev.IsValid() && prev.GetPosition() >= start) start = prev.GetPosition();
    CRGSignAction* s = NewSign(k, P, start, pos);
    if (!s) return;
    s->cameraFlag = type == 1 ? 1 : 0;
    s->cameraValue = p.rec.warningValue;
    InsertAction(s, 0);
}

// Gives the route's full length and the time left from route distance d; a negative d asks for the
// time of the whole route. Callers subtract the distance driven from the length themselves.
bool CRGSignActionWriter::RemainRoute(int d, int& length, int& time) const {
    length = 0;
    time = 0;
    CRoute* route = const_cast<CRoute*>(m_route);  // the items are computed, not stored
    uint32_t n = 0;
    if (!route || route->GetRouteInfoCount(n) != 1 || n == 0) return false;
    _RP_RouteInfoItem_t item{};
    if (route->GetRouteInfoItem(static_cast<int>(n) - 1, item) != 1) return false;
    // The last item's distance from the start is the route length. It must be taken now, as the
    // loop below reuses the item for the steps' figures.
    length = item.addDist;
    // A route of no length leaves nothing to show.
    if (length <= 0) return false;
    // Every cycle: the steps' own figures, not whole turn-list items, the
    // destination's item adding no time. Steps passed add nothing, the step
    // (or the overlapping steps) around the vehicle its share, the steps
    // ahead their whole time: the route keeps where the first of them is
    // and the sum of the rest, so a fix does not walk the route.
    // Summed wide and cut to the int range once: a damaged route's figures
    // can be anything.
    const int steps = static_cast<int>(n) - 1;
    if (d < 0) {
        time = TruncI32(static_cast<double>(route->GetStepTimeFrom(0)));
        return true;
    }
    const int first = route->GetFirstStepEndingAfter(d);
    // A negative answer means the route offers no first step, so all steps are walked and those
    // ahead are added one by one.
    const bool ordered = first >= 0;
    int64_t sum = 0;
    int i = ordered ? first : 0;
    for (; i < steps; ++i) {
        if (route->GetStepSpan(i, item.addDist, item.length, item.duration) != 1) continue;
        const int64_t itemStart = item.addDist;
        const int64_t itemEnd = itemStart + item.length;
        if (itemEnd <= d) continue;
        if (itemStart > d) {
            if (ordered) break;  // this one and all after it lie ahead
            sum += TruncI32(item.duration);
        } else if (item.length > 0) {
            // The step's time is shared out by length. For a step from 1000 of length 400 and
            // duration 60, a vehicle at 1100 has 300 left, which adds 45.
            sum += TruncI32(static_cast<double>(itemEnd - d) * 100.0 * item.duration / item.length / 100.0);
        }
    }
    // Here i is the first step that starts beyond d, or the step count if there is none, so no
    // step is counted twice.
    if (ordered) sum += route->GetStepTimeFrom(i);
    time = TruncI32(static_cast<double>(sum));
    return true;
}

void CRGSignActionWriter::WriteRemainRoute(const _RG_Position_t& pos) {
    const int k = kRGSignRemainRoute;
    if (m_finished[k - 1]) return;
    // Set before the attempt, so this is tried once per Start or Reset, even if it fails. The one
    // sign is then kept current by UpdateDistances.
    m_finished[k - 1] = 1;
    int R = 0, time = 0;
    if (!RemainRoute(-1, R, time)) return;
    CRGSignAction* s = NewSign(k, R, 0, pos);
    if (!s) return;
    s->SetRemainDist(-pos.routeDist);
    s->SetShowDist(1);
    // With start 0 the measured distance is minus the distance driven, so the sign shows from the
    // route's first metre until the vehicle is beyond R.
    s->SetHideDist(-R);
    s->remainRoute[0] = R;
    s->remainRoute[1] = time;
    InsertAction(s, 0);
}

int CRGSignActionWriter::UpdateDistances(const _RG_Position_t* pos) {
    if (!pos || !m_actions) {
        NLog(2, "%s", "RG --- Invalid Param!");
        return kRGInvalidParam;
    }
    if (!pos->matched) return 1;
    const int v = pos->routeDist;
    const bool roadChanged = pos->link[0] != m_lastPos.link[0] || pos->link[1] != m_lastPos.link[1];
    for (int i = 0; i < m_actions->GetSize(); ++i) {
        CRGAction* a = *m_actions->GetAt(i);
        if (!a || a->GetActionType() != kRGActionSign) continue;
        CRGSignAction* s = static_cast<CRGSignAction*>(a);
        const int x = s->GetStartDist() - v;
        // The remaining distance counts to the sign's start and goes negative once it is reached,
        // whereas signRemain counts to the target. The limits below rely on the first.
        s->SetRemainDist(x);
        s->signRemain = s->GetTargetDist() - v;
        switch (s->GetSignKind()) {
            case kRGSignLanes:
                s->SetLaneRemain(s->GetTargetDist() - v);
                break;
            case kRGSignRemainRoute: {
                int R = 0, time = 0;
                // If the figures cannot be computed, the sign keeps those of the previous cycle.
                if (RemainRoute(v, R, time)) {
                    s->remainRoute[0] = R - v;
                    s->remainRoute[1] = time;
                }
                break;
            }
            case kRGSignSimpleMap:
                // The road name is looked up again only when the link changes, and a failed lookup
                // leaves the old name in place.
                if (roadChanged && m_manoeuvre) {
                    CVString name;
                    if (m_manoeuvre->GetLinkName(*pos, name) == kRGDone) s->currentRoadName = name;
                }
                break;
            default:
                break;
        }
        // Status 1 lasts for one update, so a reader can tell a new sign from one already showing.
        if (s->GetStatus() == 1)
            s->SetStatus(2);
        else if (s->GetStatus() == 0 && x < s->GetShowDist() && s->GetHideDist() < x)
            s->SetStatus(1);
        // Tested last, so it also ends a waiting sign whose whole stretch was jumped over between
        // two fixes. Status 3 is final here: driving back does not revive the sign.
        if (x < s->GetHideDist()) s->SetStatus(3);
    }
    // Stored after the loop, which compares against the previous matched fix; unmatched fixes
    // return earlier and do not replace it.
    m_lastPos = *pos;
    return 1;
}

// Uses the same test as GetAction, so the count and the indices refer to the same set of actions.
int CRGSignActionWriter::GetActionCount() const { return CountActions(Reported); }

int CRGSignActionWriter::GetAction(int index, CRGAction** out) const {
    if (!out || !m_actions) {
        NLog(2, "%s", "RG --- Invalid Param!");
        return kRGInvalidParam;
    }
    *out = FindAction(index, Reported);
    return 1;
}

}  // namespace navi
