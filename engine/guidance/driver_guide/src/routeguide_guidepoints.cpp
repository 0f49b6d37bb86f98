/*
 * Turns the guide informations of a route into guide points and keeps a bounded window of them, in
 * route order, for callers to search. For one guide the extractor lets the kinds fill one shared
 * record in a fixed order, then picks the links and the location from the kinds that were set. The
 * window walks on from its last held point, which thus doubles as the cursor for loading. Build
 * has to come first, as it sets route, parameters and extractor; Trim then drops points behind a
 * distance, and the searches load one more point when they run up against the window's end.
 */
#include "engine/guidance/driver_guide/src/routeguide_guidepoints.h"

#include <cstring>

#include "engine/guidance/driver_guide/src/routeguide_codes.h"
#include "engine/guidance/driver_guide/src/routeguide_guidedata.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviUtility.h"

namespace navi {

using _tamor_vi::CVString;

// The texts are literals, so the caller must not free them, and a code outside the list still
// gives a printable text rather than null.
const char* RGResultText(int result) {
    switch (result) {
        case kRGDone:
            return "done";
        case kRGFail:
            return "failure";
        case kRGNoMemory:
            return "out of memory";
        case kRGInvalidParam:
            return "invalid argument";
        case kRGRouteEnd:
            return "past the route's end";
        case kRGLastGuide:
            return "the route's last guide information";
        case kRGLoadedOne:
            return "one more point loaded";
        case kRGNotHeld:
            return "the point is no longer held";
        case kRGNothing:
            return "nothing found";
        case kRGWindowFull:
            return "the window is full";
        default:
            return "unknown result";
    }
}

namespace {

// Copies a zero-terminated name of at most 31 units; a longer one is left
// out whole rather than cut.
void CopyName(unsigned short* dst, const unsigned short* src, int srcUnits) {
    // The count stops at srcUnits, because a name that fills its field has no terminating zero.
    int n = 0;
    while (n < srcUnits && src[n]) ++n;
    // Clearing the whole field first gives short names their terminator and leaves a refused name
    // empty instead of stale.
    std::memset(dst, 0, sizeof(unsigned short) * kRGNameUnits);
    // A name of exactly kRGNameUnits units is refused too, since no unit would be left for the
    // zero.
    if (n >= kRGNameUnits) return;
    std::memcpy(dst, src, sizeof(unsigned short) * static_cast<size_t>(n));
}

// Length of a field that may be full and therefore unterminated; it never reads past cap.
size_t BoundedLen(const char* s, size_t cap) {
    size_t n = 0;
    while (n < cap && s[n]) ++n;
    return n;
}

// prefix "&" name, written only when it fits its 36 bytes with the zero.
void WriteText(char* dst, const char* prefix, size_t prefixCap, const char* name, size_t nameCap) {
    // The field is cleared before the size test, so a text that does not fit comes out empty.
    std::memset(dst, 0, kRGTextBytes);
    const size_t p = BoundedLen(prefix, prefixCap);
    const size_t n = BoundedLen(name, nameCap);
    // The two extra bytes are the '&' and the closing zero. With 36 bytes, prefix and name may
    // take 34 together: 4 + 30 fits exactly, 4 + 31 is left out.
    if (p + 1 + n + 1 > static_cast<size_t>(kRGTextBytes)) return;
    std::memcpy(dst, prefix, p);
    dst[p] = '&';
    std::memcpy(dst + p + 1, name, n);
}

bool SameName(const CRPLink* a, const CRPLink* b) { return a->name == b->name; }

// Checks link and index before out is handed on, so a bad shape index leaves the caller's location
// as it was.
int ShapeOf(const CRPLink* link, int shape, _NE_Pos_t& out) {
    if (!link || shape < 0 || shape >= link->GetShapePointCount()) return 0;
    return link->GetShapePoint(shape, out) == 1;
}

}  // namespace

// ---------------------------------------------------------------- point

CRGGuidePoint::CRGGuidePoint() { Clear(); }

// Guide number -1 with leg and step 0 means "before the first guide": NextGuideIdx starts at guide
// + 1, so a walk from a cleared point begins at the route's start. The memset requires the record
// to stay plain data.
void CRGGuidePoint::Clear() {
    route = nullptr;
    std::memset(&rec, 0, sizeof rec);
    rec.guideIdx[2] = -1;
    valid = 0;
}

// Guide indexes identify a point; positions would not do, since two guides may lie at the same
// distance. The comparison covers the fourth element as well, which both Clear and Extract set to
// 0.
bool CRGGuidePoint::SameGuideIdx(const CRGGuidePoint& o) const {
    return std::memcmp(rec.guideIdx, o.rec.guideIdx, sizeof rec.guideIdx) == 0;
}

// Tests one kind against a mask of its sub bits. Mask -1 accepts the kind whatever its sub bits
// are, and kinds without sub bits ignore the mask. Otherwise the common bits are returned: a turn
// with sub bit 16 gives 16 for mask 24 and 0 for mask 8.
int CRGGuidePoint::TestKind(int kind, int mask) const {
    int sub = 0;
    switch (kind) {
        case kRGKindTurn:
            sub = rec.turnSubBits;
            break;
        case kRGKindJoint:
            sub = rec.jointSubBits;
            break;
        case kRGKindDest:
            sub = rec.destSubBits;
            break;
        case kRGKindFacility:
            sub = rec.facilitySubBits;
            break;
        case kRGKindWarning:
            sub = rec.warningSubBits;
            break;
        case kRGKindRegion:
            sub = rec.regionSubBits;
            break;
        case kRGKindNameChange:
        case kRGKindLanes:
        case kRGKindRoadName:
        case kRGKind512:
            return (rec.kinds & kind) ? 1 : 0;
        default:
            return 0;
    }
    if (!(rec.kinds & kind)) return 0;
    if (mask == -1) return 1;
    return sub & mask;
}

// Returns the first non-zero test in the fixed order below. The value does not tell which kind
// matched, since kinds reuse the same bits, for instance 4 for both joint and region; use it as a
// yes or no.
int CRGGuidePoint::Matches(const _RG_GP_Filter_t& f) const {
    const struct {
        int kind;
        int mask;
    } order[] = {{kRGKindTurn, f.turnMask},       {kRGKindJoint, f.jointMask},
                 {kRGKindDest, f.destMask},       {kRGKindFacility, f.facilityMask},
                 {kRGKindNameChange, -1},         {kRGKindLanes, -1},
                 {kRGKindWarning, f.warningMask}, {kRGKindRegion, f.regionMask},
                 {kRGKindRoadName, -1},           {kRGKind512, -1}};
    for (const auto& o : order) {
        if (!(f.kinds & o.kind)) continue;
        const int r = TestKind(o.kind, o.mask);
        if (r) return r;
    }
    return 0;
}

// A turn that needs no announcement of its own. Sub bits 2 and 128 (turns with extra links) and
// 256 (entry from another road onto a fast road) exempt it; so does a straight icon with a name
// change or a sub type from 2 to 6.
bool CRGGuidePoint::IsMinorTurn() const {
    if (!(rec.kinds & kRGKindTurn)) return false;
    if (rec.turnSubBits & (2 | 128 | 256)) return false;
    if (rec.iconCode == kRGIconNone) return true;
    return rec.iconCode == kRGIconStraight && !(rec.kinds & kRGKindNameChange) &&
           (rec.turnSubType < 2 || rec.turnSubType > 6);
}

// The link is reached through the point's raw route pointer, so neither may be used once the route
// is gone. Out is nulled first, so a refused index leaves no stale link behind.
int CRGGuidePoint::GetInLink(CRPLink*& out) const {
    out = nullptr;
    if (!route || !route->IsLinkIdxValid(rec.inLink)) return kRGNothing;
    return route->GetLinkByIdx(rec.inLink, out) == 1 ? kRGDone : kRGNothing;
}

// Counts i links on from the point's out link, where i = 0 is the out link itself. With the out
// link at 4 in a step of 6 links, i = 1 gives link 5, and i = 2 runs past the end into the next
// step.
int CRGGuidePoint::GetOutLinkAt(int i, CRPLink*& out) const {
    out = nullptr;
    if (!route || i < 0 || !route->IsLinkIdxValid(rec.outLink)) return kRGNothing;
    const CRouteLeg* leg = route->GetLeg(rec.outLink.leg);
    const CRouteStep* step = leg ? leg->GetStep(static_cast<uint32_t>(rec.outLink.step)) : nullptr;
    if (!step) return kRGNothing;
    const int k = rec.outLink.link + i;
    if (k < step->GetLinkCount()) {
        out = step->GetLink(static_cast<uint32_t>(k));
        return out ? kRGDone : kRGNothing;
    }
    // Past the step's end: the first link of the next step.
    int l = rec.outLink.leg, s = rec.outLink.step + 1;
    // Legs without a further step are skipped, and the step count restarts at 0 for each new leg.
    while (l < route->GetLegCount()) {
        const CRouteLeg* lg = route->GetLeg(l);
        if (s < lg->GetStepCount()) {
            const CRouteStep* next = lg->GetStep(static_cast<uint32_t>(s));
            // A following step without links ends the search as a failure; later steps are not
            // tried.
            if (!next || next->GetLinkCount() < 1) return kRGFail;
            out = next->GetLink(0);
            return kRGDone;
        }
        ++l;
        s = 0;
    }
    return kRGFail;
}

// The count includes the out link itself, hence the minus one. It is 0 when FillLinks found no out
// link, and that is a failure here.
int CRGGuidePoint::GetLastOutLink(CRPLink*& out) const {
    out = nullptr;
    if (rec.outLinkCount <= 0) return kRGFail;
    return GetOutLinkAt(rec.outLinkCount - 1, out);
}

// ---------------------------------------------------------------- extractor

void CRGGuidePointExtractor::Init(const _RG_GP_Params_t& params, const CRoute* route) {
    // The parameters are copied, but the route is held by pointer and must outlive the extractor's
    // use.
    m_params = params;
    m_route = route;
}

// Finds the step after the given one, going on into later legs and passing over empty ones: after
// the last step of leg 0 comes step 0 of leg 1. The index outputs may be null and are written only
// when a step is found.
const CRouteStep* CRGGuidePointExtractor::NextStep(int leg, int step, int* outLeg, int* outStep) const {
    int l = leg, s = step + 1;
    while (m_route && l < m_route->GetLegCount()) {
        const CRouteLeg* lg = m_route->GetLeg(l);
        if (lg && s < lg->GetStepCount()) {
            if (outLeg) *outLeg = l;
            if (outStep) *outStep = s;
            return lg->GetStep(static_cast<uint32_t>(s));
        }
        ++l;
        s = 0;
    }
    return nullptr;
}

// Moves idx to the next guide, across steps without guides and across legs. From {0, 1, 2} in a
// step with three guides it goes to guide 0 of the next step that has one. At the route's end idx
// stays unchanged.
int CRGGuidePointExtractor::NextGuideIdx(_RP_GuideIdx_t& idx) const {
    if (!m_route) return kRGRouteEnd;
    int l = idx.leg < 0 ? 0 : idx.leg, s = idx.step < 0 ? 0 : idx.step, g = idx.guide + 1;
    while (l < m_route->GetLegCount()) {
        const CRouteLeg* leg = m_route->GetLeg(l);
        while (leg && s < leg->GetStepCount()) {
            const CRouteStep* step = leg->GetStep(static_cast<uint32_t>(s));
            if (step && g < step->GetGuideInfoCount()) {
                idx = _RP_GuideIdx_t{l, s, g};
                return kRGDone;
            }
            ++s;
            g = 0;
        }
        ++l;
        s = 0;
        g = 0;
    }
    return kRGRouteEnd;
}

// The look ahead runs on a copy, so idx does not move. An invalid index counts as not last.
bool CRGGuidePointExtractor::IsLastGuideIdx(const _RP_GuideIdx_t& idx) const {
    _RP_GuideIdx_t next = idx;
    return m_route && m_route->IsGuideInfoIdxValid(idx) && NextGuideIdx(next) != kRGDone;
}

// Nothing is written to r before the sub bits are known, so a refused turn leaves the record free
// for the other kinds.
bool CRGGuidePointExtractor::ExtractTurn(const CRouteStep* step, const CGuideInfo* g, _RG_GuidePoint_t& r) const {
    if (!(m_params.kinds & kRGKindTurn)) return false;
    const _RP_GuideData_t& d = *g->GetGuideData();
    if (!(rg_gd::Kind(d) & rg_gd::kTurn)) return false;
    const int type = rg_gd::TurnType(d);
    // Types 15 to 17 belong to ExtractDest.
    if (type == 0 || (type >= 15 && type <= 17)) return false;
    const int linkNo = rg_gd::TurnLinkNo(d);
    const CRPLink* in = linkNo >= 0 ? step->GetLink(static_cast<uint32_t>(linkNo)) : nullptr;
    if (!in) return false;
    // The out link is the first link of the following step, so the route's last step can hold no
    // turn.
    const CRouteStep* next = NextStep(step->legNo, step->stepNo, nullptr, nullptr);
    const CRPLink* out = next && next->GetLinkCount() > 0 ? next->GetLink(0) : nullptr;
    if (!out) return false;
    const int subType = rg_gd::TurnSubType(d);
    const int slope = rg_gd::TurnSlope(d);
    const bool specialSub = subType >= 2 && subType <= 6;
    // Going on along the same name with type 1 is no turn, unless the sub type lies in 2 to 6.
    // TurnSlope reads 0, so the slope tests do not keep any turn at present.
    if (type == 1 && SameName(in, out) && !specialSub && slope != 1 && slope != 2) return false;

    const int m = m_params.turnMask;
    int bits = 0;
    // Extra links decide the class alone; the road attributes are looked at only without them.
    if (rg_gd::TurnExtraLinks(d) != 0) {
        bits = (type == 14 ? 128 : 2) & m;
    } else {
        // Remembers that a road case applied even if the mask removed its bit. With mask 1, a main
        // road leading to a link with attribute 0x8 gives 16 & 1 = 0 and no fallback to bit 1, so
        // the turn is refused.
        bool roadCase = false;
        if (!in->IsFastRoad() && out->IsFastRoad() && out->HasAttr0x20()) {
            bits |= 256 & m;
            roadCase = true;
        }
        if (in->IsFastRoadMainRoad()) {
            if (out->HasAttr0x8()) {
                bits |= 16 & m;
                roadCase = true;
            } else if (out->HasAttr0x20() || out->HasAttr0x800000() || out->HasAttr0x800()) {
                bits |= 8 & m;
                roadCase = true;
            } else if (out->HasAttr0xC0()) {
                bits |= (32 | 64) & m;
                roadCase = true;
            }
        }
        if (!roadCase) bits |= 1 & m;
    }
    if (!bits) return false;

    r.kinds |= kRGKindTurn;
    r.turnSubBits = bits;
    r.extent = static_cast<int32_t>(rg_gd::TurnLength(d));
    unsigned icon = 0;
    const unsigned t = static_cast<unsigned>(type);
    CNaviUtility::TurnKindToManeuverKind(&t, &icon);
    // The four stay icons change to their main-road forms only when both the link before and the
    // link after the turn are fast-road main roads.
    if (in->IsFastRoadMainRoad() && out->IsFastRoadMainRoad()) {
        if (icon == kRGIconStayLeft)
            icon = kRGIconKeepLeftMain;
        else if (icon == kRGIconStayRight)
            icon = kRGIconKeepRightMain;
        else if (icon == kRGIconStayLeftmost)
            icon = kRGIconLeftmostStraight;
        else if (icon == kRGIconStayRightmost)
            icon = kRGIconRightmostStraight;
    }
    r.iconCode = static_cast<int32_t>(icon);
    // Values outside 1 to 6 become 0, which the straight-turn tests treat as an ordinary sub type.
    r.turnSubType = subType >= 1 && subType <= 6 ? subType : 0;
    r.slope = slope == 1 || slope == 2 ? slope : 0;
    r.textCount = 0;
    int n = rg_gd::TurnTextCount(d);
    // The record has room for three texts, so a larger count must not drive the index.
    if (n > 3) n = 3;
    for (int i = 0; i < n && r.textCount < 3; ++i) {
        const _RP_GuideGraph_t& e = rg_gd::TurnText(d, i);
        if (e.type == 0) continue;
        _RG_GP_TextEntry_t& t2 = r.texts[r.textCount++];
        // Types 1 to 4 and 7 become 1, 5 becomes 2, 6 becomes 3 and others 0. Entries of type 0
        // were skipped above without leaving a gap: source types 0, 5, 7 give two texts, of types
        // 2 and 1.
        t2.type = (e.type >= 1 && e.type <= 4) || e.type == 7 ? 1 : e.type == 5 ? 2 : e.type == 6 ? 3 : 0;
        WriteText(t2.text[0], e.district, sizeof e.district, e.pattern, sizeof e.pattern);
        WriteText(t2.text[1], e.district, sizeof e.district, e.arrow, sizeof e.arrow);
    }
    CopyName(r.exitName, rg_gd::TurnExitName(d), 32);
    CopyName(r.directionName, rg_gd::TurnDirectionName(d), 32);
    if (rg_gd::ServiceFlag(d)) CopyName(r.serviceName, rg_gd::ServiceName(d), 32);
    r.serviceFlag = rg_gd::ServiceFlag(d);
    r.ringExit = rg_gd::TurnRingExit(d);
    r.junctionLength = rg_gd::TurnJunctionLength(d);
    r.laneChange = in->HasAttr0x4() && (in->GetRoadWidth() == 2 || in->GetRoadWidth() == 3) ? 1 : 0;
    static const int kWidth[] = {2, 4, 6, 14};
    const int w = out->GetRoadWidth();
    // The width code indexes the table, so 0 to 3 give 2, 4, 6 and 14; a code outside that range
    // gives 0.
    r.outRoadWidth = w >= 0 && w <= 3 ? kWidth[w] : 0;
    return true;
}

// Handles leg ends and the turn types 15 to 17. A guide that closes a leg is judged by its place
// in the route alone, not by its turn type.
bool CRGGuidePointExtractor::ExtractDest(const _RP_GuideIdx_t& idx, const CRouteStep* step, const CGuideInfo* g,
                                         _RG_GuidePoint_t& r) const {
    const _RP_GuideData_t& d = *g->GetGuideData();
    const CRouteLeg* leg = m_route->GetLeg(idx.leg);
    const int m = m_params.destMask;
    const bool admitted = (m_params.kinds & kRGKindDest) != 0;
    const int legCount = m_route->GetLegCount();
    int bits = 0, icon = 0;
    const unsigned short* name = nullptr;
    if (idx.step == leg->GetStepCount() - 1 && idx.guide == step->GetGuideInfoCount() - 1) {
        if (!admitted) return false;
        // The last leg ends at the destination. Earlier legs end at a waypoint with its own bit
        // and icon: leg 0 gives 2 and 25, leg 2 gives 8 and 27.
        if (idx.leg == legCount - 1) {
            bits = 128;
            icon = 24;
        } else if (idx.leg < 4) {
            bits = 2 << idx.leg;
            icon = 25 + idx.leg;
        } else {
            // A fifth waypoint would compute bit 2 << 4 = 32 and icon 29, which are those of turn
            // type 15, so it is refused.
            NLog(5, "%s", "RG --- Fail!");
            return false;
        }
        if (!(bits & m)) return false;
        name = rg_gd::TurnDestName(d);
        r.destSide = rg_gd::TurnSide(d);
        r.destSideDist = rg_gd::TurnSideDist(d);
    } else {
        if (!(rg_gd::Kind(d) & rg_gd::kTurn)) return false;
        const int type = rg_gd::TurnType(d);
        // Types 15 and 16 need both the kind and their mask bit; type 17 below asks for neither.
        if (type == 15 && admitted && (m & 32)) {
            bits = 32;
            icon = 29;
        } else if (type == 16 && admitted && (m & 64)) {
            bits = 64;
            icon = 30;
        } else if (type == 17) {
            // The toll station enters every window.
            bits = 256;
            icon = 31;
            name = rg_gd::TurnTollName(d);
        } else {
            return false;
        }
    }
    r.kinds |= kRGKindDest;
    r.destSubBits = bits;
    // Replaces the icon ExtractTurn may have set for the same guide.
    r.iconCode = icon;
    r.legCount = legCount;
    // Up to 128 units are scanned, but CopyName still drops a name of more than 31 units. Types 15
    // and 16 bring no name, and the field keeps the zeros from Clear.
    if (name) CopyName(r.destName, name, rg_gd::kTurnDestNameUnits);
    r.extent = static_cast<int32_t>(rg_gd::TurnLength(d));
    return true;
}

bool CRGGuidePointExtractor::ExtractNameChange(const _RP_GuideIdx_t& idx, const CRouteStep* step, const CGuideInfo* g,
                                               _RG_GuidePoint_t& r) const {
    if (!(m_params.kinds & kRGKindNameChange)) return false;
    const CRouteStep* next = NextStep(idx.leg, idx.step, nullptr, nullptr);
    if (!next || next->GetLinkCount() < 1) return false;
    const CRPLink* last = nullptr;
    // Links with attribute 0x10 are passed over from the step's end backwards, so the comparison
    // uses the last link without it. If the step has no such link, there is no name change.
    for (int k = step->GetLinkCount() - 1; k >= 0 && !last; --k) {
        const CRPLink* l = step->GetLink(static_cast<uint32_t>(k));
        if (l && !l->HasAttr0x10()) last = l;
    }
    if (!last || SameName(last, next->GetLink(0))) return false;
    r.kinds |= kRGKindNameChange;
    r.extent = static_cast<int32_t>(rg_gd::TurnLength(*g->GetGuideData()));
    return true;
}

// Three sources can each add bits to one warning: camera, speed-limit stretch and special road.
// Each looks at its own mask bits, so one guide may carry several.
bool CRGGuidePointExtractor::ExtractWarnings(const CRouteStep* step, const CGuideInfo* g, _RG_GuidePoint_t& r) const {
    if (!(m_params.kinds & kRGKindWarning)) return false;
    const _RP_GuideData_t& d = *g->GetGuideData();
    const int m = m_params.warningMask;
    const uint32_t k = rg_gd::Kind(d);
    int bits = 0;
    int extent = 0;
    if ((k & rg_gd::kCamera) && (m & 32)) {
        bits |= 32;
        const int c = rg_gd::CameraClass(d);
        // Only classes 1, 4 and 10 carry a value, as type 1. Class 8 becomes type 3, class 6 type
        // 2 and the remaining ones type 4.
        if (c == 1 || c == 4 || c == 10) {
            r.warningType = 1;
            r.warningValue = rg_gd::CameraValue(d);
        } else {
            r.warningType = c == 8 ? 3 : c == 6 ? 2 : 4;
        }
    }
    if ((k & rg_gd::kSpeedLimitStretch) && (m & 64)) {
        const int linkNo = rg_gd::LimitLinkNo(d);
        const CRPLink* l = linkNo >= 0 ? step->GetLink(static_cast<uint32_t>(linkNo)) : nullptr;
        // Stretches that start on a link with attribute 0x1 or 0x10 are not reported.
        if (l && !l->HasAttr0x1() && !l->HasAttr0x10()) {
            bits |= 64;
            extent = static_cast<int>(rg_gd::LimitLength(d));
            // The limit is stored times 1000, so 60 becomes 60000; a camera's value is stored
            // unscaled.
            r.warningValue = rg_gd::LimitValue(d) * 1000;
        }
    }
    if (k & rg_gd::kSpecialRoad) {
        const int t = rg_gd::SpecialType(d);
        int bit = 0;
        if (t >= 1 && t <= 4) {
            bit = 1;
            // Sides 1 and 2 are kept, 3 and 4 both become 3. The mask is asked here already, so
            // that a bend the caller did not want leaves no side in the record.
            if (m & 1) r.bendSide = t <= 2 ? t : 3;
        } else if (t == 6 || t == 36) {
            bit = 2;
        } else if (t == 14 || t == 15) {
            bit = 4;
        } else if (t == 28) {
            bit = 8;
        } else if (t == 26 || t == 27) {
            bit = 16;
        } else if (t == 23) {
            bit = 128;
        }
        // One record gives at most one bit, and the mask is applied here for the whole chain: type
        // 36 gives bit 2 and survives only if the mask has it.
        bits |= bit & m;
    }
    if (!bits) return false;
    r.kinds |= kRGKindWarning;
    r.warningSubBits = bits;
    r.extent = extent;
    return true;
}

bool CRGGuidePointExtractor::ExtractLanes(const CGuideInfo* g, _RG_GuidePoint_t& r) const {
    if (!(m_params.kinds & kRGKindLanes)) return false;
    const _RP_GuideData_t& d = *g->GetGuideData();
    if (!(rg_gd::Kind(d) & rg_gd::kLanes)) return false;
    r.kinds |= kRGKindLanes;
    r.laneCount = static_cast<int16_t>(rg_gd::LaneCount(d));
    r.laneValueA = static_cast<int16_t>(rg_gd::LaneValueA(d));
    r.laneValueB = static_cast<int16_t>(rg_gd::LaneValueB(d));
    const int mode = rg_gd::LaneMode(d);
    // Modes 1 to 4 become the odd codes 1, 3, 5, 7, the same range the arrows use; another mode
    // gives 0.
    r.laneMode = mode >= 1 && mode <= 4 ? 2 * mode - 1 : 0;
    // Arrow groups: four bits a lane, lowest group first.
    uint16_t masks[4] = {};  // by arrow code 1, 3, 5, 7 (group bits 8, 4, 2, 1)
    const uint32_t words[2] = {rg_gd::LaneArrowsLow(d), rg_gd::LaneArrowsHigh(d)};
    for (int w = 0; w < 2; ++w) {
        if (w == 1 && words[1] == 0) break;
        for (int lane = 0; lane < 8; ++lane) {
            // Each lane's four bits are spread over the four masks. For a low word of 0x84 the
            // first lane's group is 4 and the second's is 8, so masks[1] gets bit 0 and masks[0]
            // gets bit 1. A group with two bits set puts its lane in two masks.
            const uint32_t group = (words[w] >> (4 * lane)) & 0xFu;
            // The second word continues at bit 8, so its third lane, lane 11, is bit 10.
            const uint16_t bit = static_cast<uint16_t>(1u << (8 * w + lane));
            if (group & 8) masks[0] |= bit;
            if (group & 4) masks[1] |= bit;
            if (group & 2) masks[2] |= bit;
            if (group & 1) masks[3] |= bit;
        }
    }
    r.arrowCount = 0;
    // Only codes that some lane uses get an entry, packed from the front and in rising code order.
    // The 0x84 example gives code 1 with mask 2, then code 3 with mask 1.
    for (int c = 0; c < 4; ++c) {
        if (!masks[c]) continue;
        r.arrows[r.arrowCount].laneMask = masks[c];
        r.arrows[r.arrowCount].code = 2 * c + 1;
        ++r.arrowCount;
    }
    r.extent = 0;
    return true;
}

// Facility bits come from three records: the facility's own, the service area's and the flags word
// of the warning record. The first two share the name field.
bool CRGGuidePointExtractor::ExtractFacility(const CGuideInfo* g, _RG_GuidePoint_t& r) const {
    if (!(m_params.kinds & kRGKindFacility)) return false;
    const _RP_GuideData_t& d = *g->GetGuideData();
    const uint32_t k = rg_gd::Kind(d);
    const int m = m_params.facilityMask;
    int bits = 0;
    if ((k & rg_gd::kFacility) && (m & 8)) {
        bits |= 8;
        CopyName(r.facilityName, rg_gd::FacilityName(d), 32);
    }
    if ((k & rg_gd::kServiceArea) && (m & 32)) {
        bits |= 32;
        CopyName(r.facilityName, rg_gd::ServiceName(d), 32);
        r.nextServiceDist = rg_gd::ServiceValue(d);
    }
    if (k & rg_gd::kWarning) {
        const int flags = rg_gd::WarningFlags(d);
        if ((flags & 0x100) && (m & 16)) bits |= 16;
        if ((flags & 0x8000) && (m & 4)) bits |= 4;
    }
    if (!bits) return false;
    r.kinds |= kRGKindFacility;
    r.facilitySubBits = bits;
    r.extent = 0;
    return true;
}

// Chooses one source for links and location by priority: turn, destination or name change, then
// joint, then the rest. It reads r.kinds and the sub bits, so it must run after the extractors. If
// the link number is outside the step, the indexes stay -1 and the location stays zero, yet
// Extract still accepts the point.
void CRGGuidePointExtractor::FillLinks(const _RP_GuideIdx_t& idx, const CRouteStep* step, const CGuideInfo* g,
                                       _RG_GuidePoint_t& r) const {
    const _RP_GuideData_t& d = *g->GetGuideData();
    const uint32_t k = rg_gd::Kind(d);
    auto linkIdx = [&](int linkNo) {
        _RP_LinkIdx_t li{idx.leg, idx.step, linkNo, 0};
        li.isLast = m_route->IsLastLinkIdx(li);
        return li;
    };
    const _RP_LinkIdx_t none{-1, -1, -1, 0};
    r.inLink = none;
    r.outLink = none;
    r.outLinkCount = 0;
    if (r.kinds & (kRGKindTurn | kRGKindDest | kRGKindNameChange)) {
        // Without a turn record the point lies at the end of the step, hence the step's last link.
        const int linkNo = (k & rg_gd::kTurn) ? rg_gd::TurnLinkNo(d) : step->GetLinkCount() - 1;
        if (linkNo < 0 || linkNo >= step->GetLinkCount()) return;
        r.inLink = linkIdx(linkNo);
        const CRPLink* in = step->GetLink(static_cast<uint32_t>(linkNo));
        // The last shape point is where the in link ends, which is where the maneuver takes place.
        if (in->GetShapePointCount() > 0) in->GetShapePoint(in->GetShapePointCount() - 1, r.location);
        // GetNextLinkIdx moves its argument, so it works on a copy and r.inLink stays put.
        _RP_LinkIdx_t out = r.inLink;
        if (!r.inLink.isLast && m_route->GetNextLinkIdx(out) == 1) {
            r.outLink = out;
            // The out link counts as one, so two extra links give 3, and GetLastOutLink then asks
            // for index 2.
            r.outLinkCount = ((k & rg_gd::kTurn) ? rg_gd::TurnExtraLinks(d) : 0) + 1;
        }
        return;
    }
    if (r.kinds & kRGKindJoint) {
        // The link after the merge: the route planner counts it from the
        // step's first link, and when the merge ends the step it is the
        // first link of the next one.
        const int linkNo = rg_gd::JointLinkNo(d);
        if (linkNo < 0 || step->GetLinkCount() == 0) return;
        if (linkNo < step->GetLinkCount()) {
            r.outLink = linkIdx(linkNo);
        } else {
            _RP_LinkIdx_t after = linkIdx(step->GetLinkCount() - 1);
            // Steps on from the step's last link. With 5 links and link number 5 it moves once,
            // onto the next step's first link; link number 7 takes three moves.
            for (int i = step->GetLinkCount() - 1; i < linkNo; ++i)
                if (m_route->GetNextLinkIdx(after) != 1) return;
            r.outLink = after;
        }
        r.outLinkCount = 1;
        _RP_LinkIdx_t in = r.outLink;
        if (!m_route->IsFirstLinkIdx(in) && m_route->GetPrevLinkIdx(in) == 1) {
            // The copy still carries the out link's flag, so it is worked out anew for the link
            // before it.
            in.isLast = m_route->IsLastLinkIdx(in);
            r.inLink = in;
        }
        return;
    }
    // Other kinds: the link and shape point their own record names, in the
    // order the extractors ran.
    int linkNo = -1, shape = -1;
    // Cameras, facilities and service areas carry their own position. The others take theirs from
    // the link's shape point.
    bool ownPos = false;
    _NE_Pos_t pos{};
    if (r.kinds & kRGKindWarning) {
        if (r.warningSubBits & 32) {
            linkNo = rg_gd::CameraLinkNo(d);
            shape = rg_gd::CameraShape(d);
            pos = rg_gd::CameraPos(d);
            ownPos = true;
        } else if (r.warningSubBits & 64) {
            linkNo = rg_gd::LimitLinkNo(d);
            shape = rg_gd::LimitShape(d);
        } else {
            linkNo = rg_gd::SpecialLinkNo(d);
            shape = rg_gd::SpecialShape(d);
        }
    } else if (r.kinds & kRGKindLanes) {
        linkNo = rg_gd::LaneLinkNo(d);
        shape = rg_gd::LaneShape(d);
    } else if (r.kinds & kRGKindFacility) {
        if (r.facilitySubBits & 8) {
            linkNo = rg_gd::FacilityLinkNo(d);
            shape = rg_gd::FacilityShape(d);
            pos = rg_gd::FacilityPos(d);
            ownPos = true;
        } else if (r.facilitySubBits & 32) {
            linkNo = rg_gd::ServiceLinkNo(d);
            shape = rg_gd::ServiceShape(d);
            pos = rg_gd::ServicePos(d);
            ownPos = true;
        } else {
            linkNo = rg_gd::WarningLinkNo(d);
            shape = rg_gd::WarningShape(d);
        }
    } else if (r.kinds & kRGKindRegion) {
        linkNo = rg_gd::RegionLinkNo(d);
        shape = rg_gd::RegionShape(d);
    } else if (r.kinds & kRGKind512) {
        linkNo = rg_gd::AssistLinkNo(d);
        shape = rg_gd::AssistShape(d);
    } else if (r.kinds & kRGKindRoadName) {
        linkNo = rg_gd::RoadNameLinkNo(d);
        shape = rg_gd::RoadNameShape(d);
    }
    // These kinds get an in link only; outLink and outLinkCount keep their empty values.
    if (linkNo < 0 || linkNo >= step->GetLinkCount()) return;
    r.inLink = linkIdx(linkNo);
    if (ownPos)
        r.location = pos;
    else
        ShapeOf(step->GetLink(static_cast<uint32_t>(linkNo)), shape, r.location);
}

// Builds one point from one guide. On failure out may hold a partly filled record, but its route
// is null and valid is 0, so check the result or valid before reading it.
int CRGGuidePointExtractor::Extract(const _RP_GuideIdx_t& idx, CRGGuidePoint& out) const {
    out.Clear();
    if (!m_route || !m_route->IsValid() || !m_route->IsGuideInfoIdxValid(idx)) return kRGFail;
    const CRouteStep* step = m_route->GetLeg(idx.leg)->GetStep(static_cast<uint32_t>(idx.step));
    const CGuideInfo* g = step->GetGuideInfo(static_cast<uint32_t>(idx.guide));
    const _RP_GuideData_t& d = *g->GetGuideData();
    const uint32_t k = rg_gd::Kind(d);
    _RG_GuidePoint_t& r = out.rec;
    r.guideIdx[0] = idx.leg;
    r.guideIdx[1] = idx.step;
    r.guideIdx[2] = idx.guide;
    r.guideIdx[3] = 0;
    const int32_t position = static_cast<int32_t>(g->GetAddDist());

    // The results are not needed, because accepted kinds show in r.kinds. The order matters:
    // extent holds what the last accepting kind wrote, and ExtractDest overrides the turn's icon.
    ExtractTurn(step, g, r);
    ExtractDest(idx, step, g, r);
    ExtractNameChange(idx, step, g, r);
    ExtractWarnings(step, g, r);
    ExtractLanes(g, r);
    ExtractFacility(g, r);
    if ((m_params.kinds & kRGKindJoint) && (k & rg_gd::kJoint) && (m_params.jointMask & 4)) {
        r.kinds |= kRGKindJoint;
        r.jointSubBits = 4;
        const int side = rg_gd::JointSide(d);
        // Source side 1 becomes 2 and 0 becomes 1, which leaves 0 for any other value.
        r.jointSide = side == 1 ? 2 : side == 0 ? 1 : 0;
        r.extent = 0;
    }
    if ((m_params.kinds & kRGKindRegion) && (k & rg_gd::kRegion) && (m_params.regionMask & 4)) {
        r.kinds |= kRGKindRegion;
        r.regionSubBits = 4;
        CopyName(r.regionName, rg_gd::RegionName(d), 32);
        r.extent = 0;
    }
    if ((m_params.kinds & kRGKind512) && (k & rg_gd::kAssistTurn)) {
        r.kinds |= kRGKind512;
        r.value512A = rg_gd::AssistDirection(d);
        r.value512B = rg_gd::AssistValue(d);
        r.extent = 0;
    }
    if ((m_params.kinds & kRGKindRoadName) && (k & rg_gd::kRoadName)) {
        r.kinds |= kRGKindRoadName;
        CopyName(r.roadName, rg_gd::RoadNameText(d), 32);
        // An absolute distance along the route: a name starting at 1200 and running for 300 ends
        // at 1500. Trim compares it with the distance travelled.
        r.roadNameEnd = position + static_cast<int32_t>(rg_gd::RoadNameLength(d));
        r.extent = 0;
    }
    if (!r.kinds) return kRGFail;
    r.position = position;
    // An insignificant turn refuses the whole point, including other kinds the guide carried.
    if (r.kinds & kRGKindTurn) {
        if (r.iconCode == kRGIconNone) return kRGFail;
        if (r.iconCode == kRGIconStraight && !(r.kinds & kRGKindNameChange) && (r.turnSubType < 2 || r.turnSubType > 6))
            return kRGFail;
    }
    FillLinks(idx, step, g, r);
    out.route = m_route;
    out.valid = 1;
    return kRGDone;
}

// ---------------------------------------------------------------- window

CRGGuidePoints::CRGGuidePoints() = default;

// Resets the window before reading the new route. The extractor must be set up before LoadForward,
// which walks through it. The capacity serves both as limit and as the number of points to load
// first.
void CRGGuidePoints::Build(const _RG_GP_Params_t& params, const CRoute* route) {
    m_route = nullptr;
    m_frontTrimmed = 0;
    m_endReached = 0;
    m_trimDist = 0;
    m_points.RemoveAll();
    m_params = params;
    m_route = route;
    m_extractor.Init(params, route);
    const int r = LoadForward(params.capacity);
    if (r == kRGRouteEnd || r == kRGLastGuide) m_endReached = 1;
}

// Goes on from a point to the next guide that passes the caller's filter and can be extracted.
// Guides that fail are skipped, so one call may pass many. The route's last guide is reported as
// kRGLastGuide whether or not it gave a real point.
int CRGGuidePoints::Walk(const CRGGuidePoint& from, CRGGuidePoint& out) const {
    _RP_GuideIdx_t idx = from.GetGuideIdx();
    for (;;) {
        if (m_extractor.NextGuideIdx(idx) != kRGDone) {
            NLog(5, "%s", "RG --- Fail!");
            return kRGRouteEnd;
        }
        const bool last = m_extractor.IsLastGuideIdx(idx);
        // The caller's filter is optional and is asked before extraction; without one, each guide
        // goes on to Extract.
        const bool passes = !m_params.filter || m_params.filter(m_route, idx);
        if (passes && m_extractor.Extract(idx, out) == kRGDone) return last ? kRGLastGuide : kRGDone;
        if (last) {
            if (!passes) NLog(5, "%s", "RG --- Fail!");
            // An empty point that still marks how far the walk got.
            out.Clear();
            // Its kinds stay 0, so no filter matches it; it serves as cursor and end mark.
            out.route = m_route;
            out.rec.guideIdx[0] = idx.leg;
            out.rec.guideIdx[1] = idx.step;
            out.rec.guideIdx[2] = idx.guide;
            // Where it lies, so that trimming keeps it behind the points before it.
            out.rec.position = static_cast<int32_t>(m_route->GetLeg(idx.leg)
                                                        ->GetStep(static_cast<uint32_t>(idx.step))
                                                        ->GetGuideInfo(static_cast<uint32_t>(idx.guide))
                                                        ->GetAddDist());
            return kRGLastGuide;
        }
    }
}

// Appends up to n points and stops early at the route's end. A window that is full on entry is
// refused, but one that fills up during the loop drops its oldest: with capacity 10, 8 held and n
// = 5, the first three go.
int CRGGuidePoints::LoadForward(int n) {
    if (!m_route || m_params.capacity <= 0) return kRGFail;
    if (m_points.GetSize() >= m_params.capacity) return kRGWindowFull;
    int result = kRGDone;
    for (int i = 0; i < n; ++i) {
        CRGGuidePoint from;
        // An empty window leaves from cleared, so loading starts at the beginning of the route.
        if (const CRGGuidePoint* last = m_points.Back()) from = *last;
        CRGGuidePoint pt;
        result = Walk(from, pt);
        if (result != kRGDone && result != kRGLastGuide) break;
        if (m_points.GetSize() >= m_params.capacity) {
            m_points.RemoveAt(0);
            m_frontTrimmed = 0;
        }
        if (!m_points.PushBack(pt)) {
            NLog(5, "%s", "RG --- No Enough Memory!");
            return kRGNoMemory;
        }
        if (result == kRGLastGuide) break;
    }
    return result;
}

// Drops points that lie before routeDist; one exactly at it stays.
void CRGGuidePoints::Trim(int routeDist) {
    m_trimDist = routeDist;
    int i = 0;
    // One point is always left, because an emptied window would lose its cursor and load from the
    // route's start again.
    while (m_points.GetSize() > 1 && i < m_points.GetSize()) {
        const CRGGuidePoint& p = *m_points.GetAt(i);
        if (p.rec.position >= routeDist) {
            ++i;
            continue;
        }
        m_frontTrimmed = 1;
        // The road name that starts at 0 stays while the distance is still within it: with its end
        // at 500 it survives a trim at 300 and goes at 500.
        const bool keepRoadName =
            p.rec.position == 0 && (p.rec.kinds & kRGKindRoadName) && routeDist < p.rec.roadNameEnd;
        if (keepRoadName)
            ++i;
        else
            m_points.RemoveAt(i);
    }
}

// Common end of both searches. A match before the last point needs no loading; a match on the last
// point, or none, asks for one more so that the next search can go further.
int CRGGuidePoints::Conclude(int match, CRGGuidePoint& out) {
    const int lastIdx = m_points.GetSize() - 1;
    if (match >= 0 && match < lastIdx) {
        out = *m_points.GetAt(match);
        return kRGDone;
    }
    // In an empty window both indexes are -1, and the second test keeps GetAt from being called
    // with it. The copy is taken before loading, which may change the array.
    if (match == lastIdx && match >= 0) out = *m_points.GetAt(match);
    if (m_endReached) return match >= 0 ? kRGLastGuide : kRGRouteEnd;
    const int r = LoadForward(1);
    if (r == kRGRouteEnd || r == kRGLastGuide) m_endReached = 1;
    // Without a match out is untouched, and kRGLoadedOne tells the caller to search again.
    return match >= 0 ? kRGDone : kRGLoadedOne;
}

// Searches from the front of the window, so points already passed are found too until Trim removes
// them.
int CRGGuidePoints::FindNext(const _RG_GP_Filter_t* filter, CRGGuidePoint& out) {
    if (!filter) {
        NLog(5, "%s", "RG --- Invalid Param!");
        return kRGInvalidParam;
    }
    int match = -1;
    for (int i = 0; i < m_points.GetSize() && match < 0; ++i)
        if (m_points.GetAt(i)->Matches(*filter)) match = i;
    return Conclude(match, out);
}

int CRGGuidePoints::FindNextAfter(const _RG_GP_Filter_t* filter, const CRGGuidePoint& after, CRGGuidePoint& out) {
    if (!filter) {
        NLog(5, "%s", "RG --- Invalid Param!");
        return kRGInvalidParam;
    }
    int held = -1;
    for (int i = 0; i < m_points.GetSize() && held < 0; ++i)
        if (m_points.GetAt(i)->SameGuideIdx(after)) held = i;
    // The point was trimmed or pushed out of the window, so there is no place to go on from.
    if (held < 0) return kRGNotHeld;
    // Nothing is held behind the last point, so this call only loads; the caller has to search
    // again to get a match.
    if (held == m_points.GetSize() - 1) {
        if (m_endReached) return kRGRouteEnd;
        // Taken before loading, since the new point may itself fill the window.
        const bool full = m_points.GetSize() >= m_params.capacity;
        const int r = LoadForward(1);
        if (r == kRGRouteEnd || r == kRGLastGuide) m_endReached = 1;
        return full ? kRGWindowFull : kRGLoadedOne;
    }
    int match = -1;
    for (int i = held + 1; i < m_points.GetSize() && match < 0; ++i)
        if (m_points.GetAt(i)->Matches(*filter)) match = i;
    return Conclude(match, out);
}

// Looks at held points only and loads nothing. Matches are added to what out already holds, and
// the result looks at its total size, so pass an empty array.
int CRGGuidePoints::CollectInRange(const _RG_GP_Filter_t* filter, int start, int length,
                                   _tamor_vi::CVArray<CRGGuidePoint, const CRGGuidePoint&>& out) const {
    if (!filter) {
        NLog(5, "%s", "RG --- Invalid Param!");
        return kRGInvalidParam;
    }
    for (int i = 0; i < m_points.GetSize(); ++i) {
        const CRGGuidePoint& p = *m_points.GetAt(i);
        // Both ends are excluded: start 100 and length 50 take positions 101 to 149.
        if (p.rec.position > start && p.rec.position < start + length && p.Matches(*filter)) out.Add(p);
    }
    return out.GetSize() > 0 ? kRGDone : kRGNothing;
}

// Looks the link up in the window's own route, so the position must refer to the route given to
// Build. On failure out is left as it was.
int CRGGuidePoints::GetLinkName(const _RG_Position_t& pos, CVString& out) const {
    const _RP_LinkIdx_t idx{pos.link[0], pos.link[1], pos.link[2], 0};
    CRPLink* link = nullptr;
    if (!m_route || !m_route->IsLinkIdxValid(idx) || m_route->GetLinkByIdx(idx, link) != 1 || !link) {
        NLog(5, "%s", "RG --- Fail!");
        return kRGFail;
    }
    link->GetName(out);
    return kRGDone;
}

}  // namespace navi
