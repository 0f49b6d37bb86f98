// Manoeuvre and fork classification of offline route steps: which
// manoeuvre ends a step (arrival, class-8 roads, marked exit, roundabout,
// fork, plain turn, main/side road), its turn code, the direction boards and
// junction names copied into the record, and the assisting turn that lists
// the side roads of a junction passed straight on. The rules run in a fixed
// order and the first that applies decides.
#include <algorithm>
#include <cstring>

#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"
#include "engine/guidance/route_plan/offline/guide/routeplan_gphandler.h"
#include "engine/guidance/util/NaviGeo.h"

namespace navi {

namespace {

using _tamor_vi::CVString;

// Takes the angle by value, so the caller's variable stays as it was. The rules test the result
// against ranges such as 61 to 299, so raw heading differences have to pass through here first.
int ManeuverNorm(int d) {
    NE_NormalizeAngleInt(&d);
    return d;
}

// A heading change folded to 0..180.
int Fold(int d) {
    NE_FoldAngle(&d);
    return d;
}

const unsigned short* ManeuverU16(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

// Bits that end a fork examination or make a link part of a junction.
constexpr uint32_t kJunctionBits = RPBits(0, 4, 18, 21, 22);
// BuildManoeuvre drops the manoeuvre when the step's first link has one of these bits and its last
// link is a fast main road.
constexpr uint32_t kLinkingBits = RPBits(3, 5, 6, 7, 23);

// Raises two or three headings by their span while they straddle north, so
// that "smaller" means "further left".
void RaiseBySpan(int* h, int n, int times) {
    // Example: 350, 10 and 30 span 340, so the first pass gives 330, 350 and 10. They still
    // straddle north; the second pass adds 340 again and gives 310, 330 and 350, in left-to-right
    // order. Two headings need one pass, three may need two.
    for (int t = 0; t < times; ++t) {
        int lo = *std::min_element(h, h + n), hi = *std::max_element(h, h + n);
        int span = hi - lo;
        if (span <= 180) return;
        for (int k = 0; k < n; ++k) h[k] = ManeuverNorm(h[k] + span);
    }
}

// The largest folded difference between any two headings of a set.
int SpanOf(const int* h, int n) {
    // Folded differences need no raising across north: 350 and 10 are 20 apart here.
    int best = 0;
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b) best = std::max(best, Fold(h[a] - h[b]));
    return best;
}

// The projection is a raw byte record, so values are copied out with memcpy rather than read
// through a cast pointer.
int ManeuverProjInt(const unsigned char* proj, int off) {
    int32_t v;
    std::memcpy(&v, proj + off, sizeof v);
    return v;
}

// The doubles sit at offsets 4 and 12, which are not multiples of 8, so a direct double read could
// be misaligned.
double ManeuverProjDouble(const unsigned char* proj, int off) {
    double v;
    std::memcpy(&v, proj + off, sizeof v);
    return v;
}

// Copies a zero-terminated text into a fixed field, cut to cap - 1 units.
void ManeuverCopyText(unsigned short* dst, int cap, const unsigned short* src) {
    // A null source is allowed and clears the whole field. The rest of the field is zeroed too, so
    // the text is terminated and nothing of an earlier, longer text stays behind.
    int n = 0;
    for (; src && src[n] && n < cap - 1; ++n) dst[n] = src[n];
    for (int k = n; k < cap; ++k) dst[k] = 0;
}

}  // namespace

// Positions inside the 76-byte projection record.
constexpr int kProjPosX = 4, kProjPosY = 12, kProjFootX = 40, kProjFootY = 44, kProjDist = 48;

bool RPSameLinkId(const uint32_t a[3], const uint32_t b[3]) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

bool RPFastMainRoad(const CRPMidLink& l) { return IsExpresswayMainRoad(l) || IsUrbanExpresswayMainRoad(l); }

// An expressway and an urban expressway do not match by road type; such a pair needs a shared bit
// 5, 3 or 11, or equal attribute values.
bool RPSameKind(const CRPMidLink& a, const CRPMidLink& b) {
    if (IsExpresswayMainRoad(a) && IsExpresswayMainRoad(b)) return true;
    if (IsUrbanExpresswayMainRoad(a) && IsUrbanExpresswayMainRoad(b)) return true;
    for (int bit : {5, 3, 11})
        if (RPAttr(a, bit) && RPAttr(b, bit)) return true;
    return a.attr == b.attr;
}

// extra[0] is the presence mark and extra[1] the value, so a refined heading of 0 still counts.
int RPBranchHeading(const _RP_JunctionRecord_t& b, bool useRefined) {
    return useRefined && b.extra[0] ? b.extra[1] : b.heading;
}

// The order of the tests matters, since each one relies on the smaller angles being gone. The
// edges are uneven: 21 is still straight on and 22 is code 2, while 338 is code 8 and 339 straight
// on. A change of -90 becomes 270 and gives 7.
int CRPGPHandler::GetTurnCode(int d) {
    d = ManeuverNorm(d);
    if (d < 22 || d > 338) return 1;
    if (d <= 45) return 2;
    if (d <= 135) return 3;
    if (d <= 175) return 4;
    if (d <= 203) return 5;
    if (d <= 235) return 6;
    if (d <= 315) return 7;
    return 8;
}

int CRPGPHandler::PlainTurnCode(const _RP_GPStep_t& st) {
    if (!st.HasCollected()) return 0;
    const CRPMidLink& f = **st.section->links[st.first];
    const CRPMidLink& c1 = **st.section->links[st.first + 1];
    const CRPMidLink& l = **st.section->links[st.last];
    // The turn is measured over the whole junction, from the exit of the first link to the entry
    // of the last one, so short links in between do not split it.
    int c = GetTurnCode(l.headingIn - f.headingOut);
    // A turn back that starts to the left can end at an angle that looks like a sharp right. With
    // an exit heading of 0, a first collected heading of 270 (code 7) and a last one of 170 (code
    // 4), the result is 5.
    if (c == 4 && GetTurnCode(c1.headingIn - f.headingOut) == 7) c = 5;
    // A sharp left onto a link of equal class and attributes is taken as turning back: a change of
    // 220 gives 6 and becomes 5.
    if (c == 6 && l.roadClass == f.roadClass && l.attr == f.attr) c = 5;
    return c;
}

// Two links are one road when name, class, field8[2] and kind agree. needBit2 decides how
// attribute bit 2 counts: without it the shared bit alone is enough, with it both tests must hold.
// Names that cannot be read fail the first test.
bool CRPGPHandler::SameRoad(const CRPMidLink& a, const CRPMidLink& b, bool needBit2) {
    CVString na, nb;
    bool named = ReadLinkName(a, na) && ReadLinkName(b, nb);
    bool same = named && na == nb && a.roadClass == b.roadClass && a.field8[2] == b.field8[2] && RPSameKind(a, b);
    bool bit2 = RPAttr(a, 2) && RPAttr(b, 2);
    return needBit2 ? same && bit2 : same || bit2;
}

// Runs when the step's first link is the last of its section, so the step ends at a via point or
// the destination. Sections 0 to 3 have a via flag of their own; a later via section gets no flag,
// but its text is still copied if the node exists.
void CRPGPHandler::ViaOrDestination(const _RP_GPStep_t& st, _RP_GuideManeuver_t& rec) {
    const CRPMidSection& sec = *st.section;
    const CRPMidLink& f = *Link(st.section, st.first);
    if (sec.isLast)
        rec.flags |= kManeuverDest;
    else if (st.sectionIdx >= 0 && st.sectionIdx < 4)
        rec.flags |= kManeuverViaLeg0 << st.sectionIdx;
    if (st.sectionIdx >= 0 && st.sectionIdx < m_dests.GetSize())
        std::memcpy(rec.destText, m_dests[st.sectionIdx].description, sizeof rec.destText);
    // Direction 3 stays when the point is at most 9 away from the road or the link has fewer than
    // two shape points, as there is then no segment to compare with.
    rec.endDirection = 3;
    rec.endDist = ManeuverProjInt(sec.endProjection, kProjDist);
    int n = f.shape.GetSize();
    if (rec.endDist > 9 && n >= 2) {
        // Which side of the last shape segment the destination lies on.
        const _NE_Pos_Ex_t& s = *f.shape[static_cast<unsigned>(n - 2)];
        int64_t px = ManeuverProjInt(sec.endProjection, kProjFootX),
                py = ManeuverProjInt(sec.endProjection, kProjFootY);
        // The position is stored as doubles and scaled by 100000 to the integer units of the foot
        // point and the shape. The 64-bit type keeps the products below from overflowing.
        int64_t dx = static_cast<int64_t>(ManeuverProjDouble(sec.endProjection, kProjPosX) * 100000.0);
        int64_t dy = static_cast<int64_t>(ManeuverProjDouble(sec.endProjection, kProjPosY) * 100000.0);
        // Cross product of the lines from the shape point to the foot and to the position. With
        // the shape point at (0,0), the foot at (0,10) and the position at (5,10) it is 50, giving
        // 2; at (-5,10) it is -50, giving 1; on the line it is 0, giving 4.
        int64_t v = (py - s.y) * (dx - s.x) - (dy - s.y) * (px - s.x);
        rec.endDirection = v < 0 ? 1 : v == 0 ? 4 : 2;
    }
}

// Looks for a second fork shortly after the first and joins both into one code. The step is
// changed just before the successful return, so after a 0 the caller can go on to TwoWayFork with
// the same links.
int CRPGPHandler::ConsecutiveFork(_RP_GPStep_t& st, const int cand[2]) {
    CRPMidSection* sec = st.section;
    const int n = sec->links.GetSize();
    const CRPMidLink& f = *Link(sec, st.first);
    const _RP_JunctionRecord_t& b0 = f.branches[cand[0]];
    const _RP_JunctionRecord_t& b1 = f.branches[cand[1]];
    if (f.roadClass > 4 || std::abs(b0.roadClass - b1.roadClass) > 4 || Fold(b0.heading - b1.heading) > 74) return 0;
    int sum = 0;
    for (int k = st.first + 1; k <= st.last; ++k) sum += Link(sec, k)->length;
    if (sum > 59) return 0;

    int second = -1;
    for (int k = st.last; k < n && second < 0; ++k) {
        const CRPMidLink& l = *Link(sec, k);
        // The way to the second fork may hold just one-way links, and those without branches are
        // walked over. Any other branch layout than two branches with one leaving record ends the
        // search.
        if (!IsOneWay(l)) return 0;
        if (l.branchCount == 0) {
            sum += l.length;
            if (sum >= 60) return 0;
        } else if (l.branchCount == 2 && l.leavingCount == 1) {
            second = k;
        } else {
            return 0;
        }
    }
    if (second < 0) return 0;
    const CRPMidLink& s = *Link(sec, second);
    int sb[2], m = 0;
    for (int k = 0; k < 2; ++k)
        if (!RPSameLinkId(s.branches[k].linkId, s.linkId)) sb[m++] = k;
    // Neither branch may be the link itself, and the route must take one of the two. This makes
    // the index 1 - routeBranch below valid.
    if (m != 2 || (s.routeBranch != 0 && s.routeBranch != 1)) return 0;
    const _RP_JunctionRecord_t& s0 = s.branches[sb[0]];
    const _RP_JunctionRecord_t& s1 = s.branches[sb[1]];
    if (std::abs(s0.roadClass - s1.roadClass) > 4 || Fold(s0.heading - s1.heading) > 79) return 0;
    int all[4] = {b0.heading, b1.heading, s0.heading, s1.heading};
    // All four branches must lie within a 106 degree fan, even when each fork on its own is narrow
    // enough.
    if (SpanOf(all, 4) > 106) return 0;

    const int routeAt1 = f.routeBranch == cand[0] ? 0 : 1;
    const _RP_JunctionRecord_t& other1 = f.branches[cand[1 - routeAt1]];
    int cls[3] = {s0.roadClass, s1.roadClass, other1.roadClass};
    std::sort(cls, cls + 3);
    // The highest of the three classes may stand 5 or more above the middle one just when the
    // route's own branch at the second fork has that class. Classes 2, 3 and 8 with the route on 2
    // are rejected.
    if (!(cls[2] - cls[1] < 5 || cls[2] == s.branches[s.routeBranch].roadClass)) return 0;

    // Left and right are decided on refined headings where present, while the angle limits above
    // use the plain ones.
    auto routeOnLeft = [](const _RP_JunctionRecord_t& route, const _RP_JunctionRecord_t& other) {
        int h[2] = {RPBranchHeading(route, true), RPBranchHeading(other, true)};
        RaiseBySpan(h, 2, 1);
        return h[0] < h[1];
    };
    bool left1 = routeOnLeft(f.branches[f.routeBranch], other1);
    bool left2 = routeOnLeft(s.branches[s.routeBranch], s.branches[1 - s.routeBranch]);
    // 11 means left at both forks, 13 right at both, and 12 one of each.
    int code = left1 && left2 ? 11 : !left1 && !left2 ? 13 : 12;

    // The second fork is announced with the first: its links join this step.
    st.last = std::min(second + 1, n - 1);
    while (st.last + 1 < n && IsJunctionInternal(*Link(sec, st.last))) ++st.last;
    // BuildManoeuvre reads this mark and then copies the direction boards just when the first
    // board's value24 is 5 or 6.
    st.consecutiveFork = true;
    return code;
}

// Tries its rules from narrow forks to attribute marks to fast main roads; the code depends on the
// side the route takes and on whether it really leaves its road. 0 sends the step on to PlainTurn.
int CRPGPHandler::TwoWayFork(const _RP_GPStep_t& st, const int cand[2]) {
    const CRPMidLink& f = *Link(st.section, st.first);
    const CRPMidLink& l = *Link(st.section, st.last);
    const _RP_JunctionRecord_t* c[2] = {&f.branches[cand[0]], &f.branches[cand[1]]};
    const int r = f.routeBranch == cand[0] ? 0 : 1, o = 1 - r;
    int h[2] = {c[0]->heading, c[1]->heading};
    RaiseBySpan(h, 2, 1);
    const int spread = std::abs(h[0] - h[1]);
    const int classRange = std::abs(c[0]->roadClass - c[1]->roadClass);
    const bool routeLeft = h[r] < h[o];
    const int a = Fold(l.headingIn - f.headingOut);
    const int oAngle = Fold(c[o]->heading - f.headingOut);
    const bool same = SameRoad(f, l, false);
    // A route that bends by 10 degrees or more, or changes road, gets 9 or 10 from decide; one
    // that simply carries on gets 24 or 25.
    const bool wide = a > 9 || !same;
    int v = 0;
    // Takes the first non-zero property among the collected links; a later 1 or 2 does not count
    // if another value comes first.
    for (int k = st.first + 1; k <= st.last && !v; ++k) v = Link(st.section, k)->linkProperty;
    const bool v12 = v == 1 || v == 2;
    auto candHas = [&](uint32_t mask) { return RPAttrAny(c[0]->attr, mask) || RPAttrAny(c[1]->attr, mask); };
    auto decide = [&] { return wide ? (routeLeft ? 9 : 10) : (routeLeft ? 24 : 25); };

    int code = 0;
    // Branches of similar class count as a fork unless no branch has bit 3 and the route stays on
    // its road. With a class difference of 3 or more, it counts when the route takes the higher
    // class number.
    if (spread < 45) {
        if (classRange < 3) {
            if (!(!candHas(RPBits(3)) && same)) code = decide();
        } else if (c[r]->roadClass >= c[o]->roadClass) {
            code = decide();
        }
    }
    if (!code) {
        for (int bit : {5, 3, 11})
            if (RPAttr(f, bit) && candHas(RPBits(bit))) code = decide();
    }
    bool toStep4 = !code;
    if (!code && (candHas(RPBits(5)) || RPAttr(l, 3) || candHas(RPBits(11, 23)) || v12 || f.branchProperty)) {
        const uint32_t mask = RPBits(5, 3, 23, 11);
        if (RPAttrAny(f.attr, mask) || RPAttrAny(l.attr, mask) || v12 || f.branchProperty) {
            code = decide();
            toStep4 = false;
        } else if (RPAttrAny(c[o]->attr, RPBits(5, 11, 23)) && wide && !(same && a < 21)) {
            code = routeLeft ? 9 : 10;
            toStep4 = false;
        }
    }
    if (toStep4 && RPFastMainRoad(f) && (!candHas(RPBits(5, 6, 7)) || !same)) code = decide();
    if (!code) return 0;

    // The other branch runs on nearly straight while the route bends off by more than 20 degrees
    // onto a marked link: 9 becomes 20 and 10 becomes 21.
    if ((code == 9 || code == 10) && RPAttrAny(l.attr, RPBits(1, 3, 5, 11, 23)) && oAngle < 10 && a > 20)
        code = code == 9 ? 20 : 21;
    // A change of name alone should not sound like a turn. With a bend of 5 degrees onto a link of
    // the same kind, 9 becomes 24 and 10 becomes 25. It cannot undo the step above, which needs
    // more than 20 degrees.
    if (a < 10 && RPSameKind(f, l)) {
        if (code == 9) code = 24;
        if (code == 10) code = 25;
    }
    return code;
}

int CRPGPHandler::ThreeWayFork(const _RP_GPStep_t& st, const int cand[3]) {
    CRPMidLink& f = *Link(st.section, st.first);
    const CRPMidLink& l = *Link(st.section, st.last);
    bool refined = false;
    // One refined branch is enough to start the replacement; branches without a refined heading
    // keep their own. The link is changed in the intermediate route itself, so it cannot be const
    // here.
    for (int k = 0; k < 3; ++k) refined = refined || f.branches[cand[k]].extra[0];
    if (refined) {
        // The refined headings stand for the branches from here on, for the
        // main/side rule and the assisting turn as well.
        for (int k = 0; k < f.branchCount && k < kRPMaxJunctionRecords; ++k)
            if (f.branches[k].extra[0]) f.branches[k].heading = f.branches[k].extra[1];
    }
    const _RP_JunctionRecord_t* c[3] = {&f.branches[cand[0]], &f.branches[cand[1]], &f.branches[cand[2]]};
    int r = 0;
    for (int k = 0; k < 3; ++k)
        if (cand[k] == f.routeBranch) r = k;
    int h[3] = {c[0]->heading, c[1]->heading, c[2]->heading};
    // Three headings can still straddle north after one pass, hence the two.
    RaiseBySpan(h, 3, 2);
    const int spread = *std::max_element(h, h + 3) - *std::min_element(h, h + 3);
    int cls[3] = {c[0]->roadClass, c[1]->roadClass, c[2]->roadClass};
    int sorted[3] = {cls[0], cls[1], cls[2]};
    std::sort(sorted, sorted + 3);
    // The gap is taken between the two highest class numbers, to tell whether one branch stands
    // apart: classes 2, 3 and 7 give 4.
    const int gap = sorted[2] - sorted[1];
    const bool routeLargest = cls[r] == sorted[2];
    const int a = Fold(l.headingIn - f.headingOut);
    int v = 0;
    for (int k = st.first + 1; k <= st.last && !v; ++k) v = Link(st.section, k)->linkProperty;
    const bool same = SameRoad(f, l, true);
    const bool close = a < 10 && same;
    auto candHas = [&](uint32_t mask) {
        return RPAttrAny(c[0]->attr, mask) || RPAttrAny(c[1]->attr, mask) || RPAttrAny(c[2]->attr, mask);
    };
    auto decide = [&] {
        // Comparison is strict, so a route heading equal to another branch's heading is neither
        // leftmost nor rightmost and gets the middle code. With raised headings 310, 330 and 350,
        // a route on 310 gives 11, or 26 when it carries on along its road.
        bool smallest = true, largest = true;
        for (int k = 0; k < 3; ++k) {
            if (k == r) continue;
            if (h[k] <= h[r]) smallest = false;
            if (h[k] >= h[r]) largest = false;
        }
        if (smallest) return close ? 26 : 11;
        if (largest) return close ? 28 : 13;
        return close ? 27 : 12;
    };

    int code = 0;
    if (spread < 60) {
        if (gap < 3) {
            if (!(!candHas(RPBits(3)) && same)) code = decide();
        } else if (routeLargest) {
            code = decide();
        }
    }
    if (!code) {
        for (int bit : {5, 3, 11})
            if (!code && RPAttr(f, bit) && candHas(RPBits(bit))) code = decide();
    }
    if (!code && (RPAttrAny(l.attr, RPBits(5, 3, 23, 11)) || v == 1 || v == 2 || f.branchProperty)) code = decide();
    if (!code && RPFastMainRoad(f) && !(candHas(RPBits(5, 6, 7)) && same)) code = decide();
    if (!code && !routeLargest && gap >= 3) {
        // The minor road is set aside; the fork is then a two-way one.
        int other = 0;
        // A gap of 3 or more means a single candidate has the highest class, and the route is not
        // on it, so exactly one other branch is left. With classes 2, 3 and 7 and the route on 2,
        // the 7 is dropped and the 3 is compared.
        for (int k = 0; k < 3; ++k)
            if (k != r && cls[k] != sorted[2]) other = k;
        int hp[2] = {c[r]->heading, c[other]->heading};
        RaiseBySpan(hp, 2, 1);
        code = hp[0] < hp[1] ? 9 : 10;
    }
    // Adding 15 turns 9 to 13 into 24 to 28, so 11 becomes 26. The range test keeps codes that
    // decide already raised from being raised twice.
    if (code && a < 10 && RPSameKind(f, l) && code >= 9 && code <= 13) code += 15;
    return code;
}

// Collects the branches that lead roughly forward and hands two or three of them to the matching
// rule. Other counts leave the code at 0, and the caller then tries PlainTurn.
int CRPGPHandler::ForkCode(_RP_GPStep_t& st, int* codeOut) {
    *codeOut = 0;
    if (!st.HasCollected()) return 0;
    const CRPMidLink& f = *Link(st.section, st.first);
    if (RPAttrAny(f.attr, kJunctionBits)) return 0;
    const int nb = std::min(f.branchCount, kRPMaxJunctionRecords);
    // A two-way link needs one branch more, since it can appear among its own branches as the way
    // back.
    if (IsOneWay(f) ? nb < 2 : nb <= 2) return 0;
    int cand[kRPMaxJunctionRecords], nc = 0;
    bool routeIsCandidate = false;
    for (int i = 0; i < nb; ++i) {
        const _RP_JunctionRecord_t& b = f.branches[i];
        if (RPAttrAny(b.attr, kJunctionBits)) return 0;
        if (RPSameLinkId(b.linkId, f.linkId)) continue;
        int d = ManeuverNorm(b.heading - f.headingOut);
        // Branches within 60 degrees to either side are candidates. A route that leaves at a wider
        // angle is a turn, not a fork.
        if (d >= 61 && d <= 299) {
            if (i == f.routeBranch) return 0;
            continue;
        }
        if (b.roadClass == 9) continue;
        if (i == f.routeBranch) routeIsCandidate = true;
        cand[nc++] = i;
    }
    // A route on a class 9 branch was skipped above and ends here. The fork rules rely on this
    // test, since they look up the route's place among the candidates without checking that it is
    // there.
    if (!routeIsCandidate) return 0;
    int code = 0;
    if (nc == 2) {
        // Goes first because a close second fork changes both the code and the extent of the step.
        code = ConsecutiveFork(st, cand);
        if (!code) code = TwoWayFork(st, cand);
    } else if (nc == 3) {
        code = ThreeWayFork(st, cand);
    }
    *codeOut = code;
    return code ? 1 : 0;
}

int CRPGPHandler::PlainTurn(const _RP_GPStep_t& st) {
    if (!st.HasCollected()) return 0;
    const CRPMidLink& f = *Link(st.section, st.first);
    const CRPMidLink& l = *Link(st.section, st.last);
    if (RPFastMainRoad(f)) return 0;
    // Returning on the link just travelled is a turn back whatever the angles say. The test for a
    // non-zero first word keeps two unset identities from matching.
    if (!IsOneWay(f) && f.linkId[0] != 0 && RPSameLinkId(l.linkId, f.linkId)) return 5;
    // i counts the branches other than the first link itself, j the records in leaving other than
    // the step's last link.
    int i = 0, j = 0;
    for (int k = 0; k < std::min(f.branchCount, kRPMaxJunctionRecords); ++k)
        if (!RPSameLinkId(f.branches[k].linkId, f.linkId)) ++i;
    const int arriving = std::min(f.leavingCount, kRPMaxJunctionRecords);
    for (int k = 0; k < arriving; ++k)
        if (!RPSameLinkId(f.leaving[k].linkId, l.linkId)) ++j;
    const int c = PlainTurnCode(st);
    bool counts;
    // With a single way on, just the clear turns 3, 4, 6 and 7 onto a one-way link are announced,
    // and not from a link with bit 3, 5, 11 or 23.
    if (j == 2 && i == 1) {
        counts = !RPAttrAny(f.attr, RPBits(3, 5, 11, 23)) && IsOneWay(l) && c != 1 && c != 2 && c != 5 && c != 8;
    } else {
        // The arriving test guards the read of the first two records. Without a second way on,
        // those two must differ by more than 44 degrees.
        counts = i > 1 || (j > 1 && arriving >= 2 && NE_GetAngleDiffInt(f.leaving[0].heading, f.leaving[1].heading) > 44);
        // Going straight on is normally silent; it counts when the first link's class is neither 0
        // nor 1 and the last link has bit 5.
        if (counts && c == 1) counts = f.roadClass != 0 && f.roadClass != 1 && RPAttr(l, 5);
    }
    return counts ? c : 0;
}

// Needs collected links, as it reads the link after the first; BuildManoeuvre checks this. The
// turn code must already be set, because a step that is nearly straight can be rejected on it.
int CRPGPHandler::MainSide(const _RP_GPStep_t& st, int turnCode) {
    const CRPMidLink& f = *Link(st.section, st.first);
    const CRPMidLink& c1 = *Link(st.section, st.first + 1);
    const CRPMidLink& l = *Link(st.section, st.last);
    if (RPAttr(f, 23)) return 0;
    if (RPAttr(c1, 23)) return RPAttr(f, 10) ? 3 : IsMainRoad(f) ? 2 : 6;
    // Looks for a road running beside the route: a branch with the wanted attributes whose heading
    // is within about 21 degrees of the last link's entry heading.
    auto straightBranch = [&](uint32_t need, uint32_t without) {
        for (int k = 0; k < std::min(f.branchCount, kRPMaxJunctionRecords); ++k) {
            const _RP_JunctionRecord_t& b = f.branches[k];
            if (RPSameLinkId(b.linkId, f.linkId)) continue;
            if (RPAttrAny(b.attr, need) && !RPAttrAny(b.attr, without) && GetTurnCode(l.headingIn - b.heading) == 1)
                return true;
        }
        return false;
    };
    if (RPAttr(l, 10) || (RPAttr(l, 1) && straightBranch(RPBits(2, 12), RPBits(3, 6, 7)))) {
        if (IsMainRoad(f)) return 2;
        bool bit4 = false;
        for (int k = st.first + 1; k <= st.last; ++k) bit4 = bit4 || RPAttr(*Link(st.section, k), 4);
        // Turn code 0 or 1 without a collected link with bit 4 gives no main/side change; with
        // turn code 3 the result is 4 or 6.
        if (!bit4 && turnCode < 2) return 0;
        return RPAttr(f, 10) ? 4 : 6;
    }
    if (straightBranch(RPBits(1, 10), 0) && IsMainRoad(l) && RPAttr(f, 10)) return 3;
    return 0;
}

void CRPGPHandler::JunctionNames(const CRPMidLink& f, _RP_GuideManeuver_t& rec) {
    const int district = static_cast<int>(RPUnpackLinkId(f.linkId).district);
    auto compose = [&](const uint16_t* values, int has, const char16_t* suffix, unsigned short* out) {
        ManeuverCopyText(out, kNameUnits, nullptr);
        if (!has) return;
        CVString text;
        int total = 0;
        bool any = false;
        // The list ends at the first zero. Stored values count from 1, so 1 is subtracted for the
        // lookup. A name that cannot be read is skipped and the next one is tried.
        for (int k = 0; k < 3 && values[k]; ++k) {
            unsigned short buf[kNameUnits];
            if (ReadName(district, values[k] - 1, buf, kNameUnits) != 1) continue;
            int len = _tamor_vi::vwcslen(buf);
            // Boards stay short: names join while their lengths stay below 9.
            if (len + total >= 9) continue;
            text += buf;
            text += static_cast<unsigned short>(u',');
            total += len;
            any = true;
        }
        if (!any) return;
        // Removes the comma after the last name before the suffix is added.
        CVString composed = text.Left(text.GetLength() - 1);
        composed += ManeuverU16(suffix);
        ManeuverCopyText(out, kNameUnits, composed.GetBuffer());
    };
    compose(f.guide.kind5, f.guide.has5, RPFastMainRoad(f) ? u"出口" : u"入口", rec.junctionName);
    compose(f.guide.kind6, f.guide.has6, u"方向", rec.directionName);
}

int CRPGPHandler::BuildManoeuvre(_RP_GPStep_t& st, _RP_GuideManeuver_t& rec) {
    // Fields that no rule sets stay zero, and the later steps rely on this, for example when they
    // test for a missing turn code.
    std::memset(&rec, 0, sizeof rec);
    CRPMidSection* sec = st.section;
    const CRPMidLink& f = *Link(sec, st.first);
    if (st.HasCollected() && RPAttrAny(f.attr, kLinkingBits) && RPFastMainRoad(*Link(sec, st.last))) return 0;

    bool rule = true;
    const int n = sec->links.GetSize();
    // Arrival comes before the other rules, because the section's last link has no following links
    // for them to read.
    if (st.first == n - 1) {
        ViaOrDestination(st, rec);
    } else if (st.HasCollected() && f.roadClass == 8 && Link(sec, st.last)->roadClass != 8) {
        rec.flags |= kManeuverTurn16;
        rec.turnCode = 16;
    } else if (st.HasCollected() && f.roadClass != 8 && Link(sec, st.last)->roadClass == 8) {
        rec.flags |= kManeuverTurn15;
        rec.turnCode = 15;
    } else if (f.flag27 || f.guide.nextFlag4) {
        rec.flags |= kManeuverTurn17;
        rec.turnCode = 17;
        if (f.guide.nextFlag4) {
            // The exit's name rides in the second half of the text field.
            unsigned short buf[kNameUnits];
            if (ReadName(f.guide.nextDistrict4, f.guide.nextName4, buf, kNameUnits) == 1)
                ManeuverCopyText(rec.destText + 32, kNameUnits, buf);
        }
    } else if (st.CollectedCount() >= 2 && IsRoundabout(*Link(sec, st.first + 1))) {
        // At least two collected links are needed so that the one before the last belongs to the
        // ring. ring counts the links with two or more branches before the last collected link.
        rec.flags |= kManeuverTurn;
        rec.turnCode = 14;
        for (int k = st.first + 1; k < st.last; ++k)
            if (Link(sec, k)->branchCount >= 2) ++rec.ring;
        // Adds up the way from the last ring link with another exit to the exit taken. Ring
        // lengths 20 (two branches), 15 (one branch) and 10 give 25; links without branches are
        // passed but not added.
        int out = Link(sec, st.last - 1)->length;
        for (int k = st.last - 2; k > st.first; --k) {
            const CRPMidLink& l = *Link(sec, k);
            if (l.branchCount >= 2) break;
            if (l.branchCount == 1) out += l.length;
        }
        rec.outDist = out;
    } else {
        int code = 0;
        // ForkCode may move st.last, so everything below reads the step's end afresh.
        if (!ForkCode(st, &code)) code = PlainTurn(st);
        if (code) {
            rec.flags |= kManeuverTurn;
            rec.turnCode = code;
        } else {
            rule = false;
        }
    }

    // Runs even when no turn rule applied: a change between main and side road is a manoeuvre of
    // its own and then gets turn code 1.
    const int mainSide = st.HasCollected() ? MainSide(st, rec.turnCode) : 0;
    if (mainSide) {
        rec.mainSide = mainSide;
        rec.flags |= kManeuverTurn;
        if (!rec.turnCode) rec.turnCode = 1;
    }
    if (!rule && !mainSide) {
        std::memset(&rec, 0, sizeof rec);
        return 0;
    }

    rec.linkNo = 0;
    // The manoeuvre point is the last shape point of the step's first link.
    rec.shapeIdx = f.shape.GetSize() - 1;
    const int boards = std::min(f.guide.count0, 3);
    if (boards > 0 && (!st.consecutiveFork || f.guide.kind0[0].value24 == 5 || f.guide.kind0[0].value24 == 6)) {
        for (int k = 0; k < boards; ++k) {
            const _RP_MidGuide0_t& g = f.guide.kind0[k];
            _RP_GuideGraph_t& out = rec.graphs[k];
            out.type = g.value24;
            std::memcpy(out.district, g.district, std::min(sizeof out.district, sizeof g.district));
            // The copy is cut to the smaller of the two fields, so the terminator is set by hand.
            out.district[sizeof out.district - 1] = 0;
            std::memcpy(out.pattern, g.field0, sizeof g.field0);
            std::memcpy(out.arrow, g.field1, sizeof g.field1);
        }
        rec.graphCount = boards;
        rec.flags |= kManeuverTurn;
        // Boards do not create a manoeuvre, since steps without one have already returned. They
        // give a turn code to a record that has none yet, such as an arrival.
        if (!rec.turnCode) rec.turnCode = 1;
    }
    JunctionNames(f, rec);
    for (int k = st.first + 1; k <= st.last; ++k) {
        int p = Link(sec, k)->linkProperty;
        // Values other than 1 and 2 are passed over here, whereas the fork rules stop at the first
        // non-zero one.
        if (p == 1 || p == 2) {
            rec.dirValue = p;
            break;
        }
    }
    double virtualLen = 0;
    // The last collected link is left out because it begins the next step. Collected lengths 12, 8
    // and 300 give a length of 20 and a count of 2.
    for (int k = st.first + 1; k < st.last; ++k) virtualLen += Link(sec, k)->length;
    rec.virtualLinkLen = virtualLen;
    rec.virtualLinkCount = std::max(0, st.CollectedCount() - 1);
    return 1;
}

int CRPGPHandler::BuildAssistingTurn(const _RP_GPStep_t& st, _RP_GuideAssistTurn_t& rec) {
    std::memset(&rec, 0, sizeof rec);
    // Code 1 also proves that there are collected links, so the reads below are valid.
    if (PlainTurnCode(st) != 1) return 0;
    const CRPMidLink& f = *Link(st.section, st.first);
    const CRPMidLink& c1 = *Link(st.section, st.first + 1);
    const CRPMidLink& l = *Link(st.section, st.last);
    const int r = ManeuverNorm(l.headingIn - f.headingOut);
    const uint32_t excluded = RPBits(6, 7, 9, 13, 14, 20, 24, 25);
    int counted = 0, straight = 0;
    bool marked = false, lastLacksBit1 = false;
    uint32_t bits = 0;
    for (int k = 0; k < std::min(f.branchCount, kRPMaxJunctionRecords); ++k) {
        const _RP_JunctionRecord_t& b = f.branches[k];
        if (RPSameLinkId(b.linkId, f.linkId)) continue;
        bool collected = false;
        for (int m = st.first + 1; m <= st.last && !collected; ++m)
            collected = RPSameLinkId(b.linkId, Link(st.section, m)->linkId);
        // Roads the route itself uses are not side roads, and branches with an excluded bit are
        // not counted at all.
        if (collected || RPAttrAny(b.attr, excluded)) continue;
        const int d = ManeuverNorm(b.heading - f.headingOut);
        switch (GetTurnCode(d)) {
            case 1:
                // A side road that is also nearly straight is placed relative to the route. With
                // the route at 5, a branch at 15 sets 0x2 and one at 350 sets 0x80. The other
                // cases set bit code - 1.
                bits |= d == r ? 0x1 : ManeuverNorm(d - r) < 180 ? 0x2 : 0x80;
                ++straight;
                break;
            case 2: bits |= 0x2; break;
            case 3: bits |= 0x4; break;
            case 4: bits |= 0x8; break;
            case 6: bits |= 0x20; break;
            case 7: bits |= 0x40; break;
            case 8: bits |= 0x80; break;
            default: continue;  // a side road behind is no help
        }
        ++counted;
        marked = marked || RPAttrAny(b.attr, RPBits(5, 11, 23));
        // Holds the state of the last counted branch; it is used below when there is exactly one.
        lastLacksBit1 = !RPAttrAny(b.attr, RPBits(1));
    }
    // Kept in three cases: a marked side road between fast main roads or as the single straight
    // one, several side roads with none straight, or a single side road without bit 1.
    const bool retained = (marked && ((RPFastMainRoad(f) && RPFastMainRoad(c1)) || (counted == 1 && straight == 1))) ||
                          (straight == 0 && counted > 1) || (counted == 1 && lastLacksBit1);
    if (!retained) return 0;
    rec.linkNo = 0;
    rec.shapeIdx = f.shape.GetSize() - 1;
    rec.turn = static_cast<int32_t>(bits);
    return 1;
}

}  // namespace navi
