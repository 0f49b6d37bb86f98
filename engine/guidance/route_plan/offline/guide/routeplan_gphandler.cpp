// Route steps, links and guide infos from an intermediate route. One leg per
// section; a step runs from one decision point to the next, its links carry
// the road name of its first link, and its guide info collects every guide
// kind that applies at or near the step's end.
#include "engine/guidance/route_plan/offline/guide/routeplan_gphandler.h"

#include <algorithm>
#include <cstring>

#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviMem.h"

namespace navi {

namespace {

using _tamor_vi::CVString;

// CVString works on unsigned short units, while u"" literals are char16_t; both are 16 bits wide
// here.
const unsigned short* GpU16(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

const char16_t kUnnamedRoad[] = u"无名路";
const char16_t kBridge[] = u"桥";

// Bits of ramps and other linking roads whose own name says nothing.
constexpr uint32_t kRampNameBits = RPBits(5, 3, 23);
constexpr uint32_t kServiceBits = RPBits(6, 7);

// Copies up to cap - 1 units and fills the rest with zeros, so the field is terminated and keeps
// no old text. A null src clears it. With cap 32, a 40-unit name keeps its first 31 units.
void CopyText(unsigned short* dst, int cap, const unsigned short* src) {
    int n = 0;
    for (; src && src[n] && n < cap - 1; ++n) dst[n] = src[n];
    for (int k = n; k < cap; ++k) dst[k] = 0;
}

// A zero first word marks a link without an id. Name lookups skip such links, because the district
// is unpacked from the id.
bool HasLinkId(const CRPMidLink& l) { return l.linkId[0] != 0; }

int LinkDistrict(const CRPMidLink& l) { return static_cast<int>(RPUnpackLinkId(l.linkId).district); }

// Grows r to hold q; `has` tells whether r holds anything yet.
void UnionRect(_NE_Rect_t& r, bool& has, const _NE_Rect_t& q) {
    if (!has) {
        r = q;
        has = true;
        return;
    }
    r.left = std::min(r.left, q.left);
    r.top = std::min(r.top, q.top);
    r.right = std::max(r.right, q.right);
    r.bottom = std::max(r.bottom, q.bottom);
}

bool HasServiceBranch(const CRPMidLink& l) {
    // The count is clamped to kRPMaxJunctionRecords before it is used to index branches.
    for (int k = 0; k < std::min(l.branchCount, kRPMaxJunctionRecords); ++k)
        if (RPAttrAny(l.branches[k].attr, kServiceBits)) return true;
    return false;
}

// Unsigned truncation of a distance, wrapping like the int conversion would
// rather than leaving a negative value undefined.
uint32_t UTrunc(double v) { return static_cast<uint32_t>(static_cast<int64_t>(v)); }

// The projection is a run of raw bytes whose doubles sit at offsets 4 and 12, so they need not be
// aligned for a direct read; memcpy avoids that requirement.
double ProjDouble(const unsigned char* proj, int off) {
    double v;
    std::memcpy(&v, proj + off, sizeof v);
    return v;
}

int ProjInt(const unsigned char* proj, int off) {
    int32_t v;
    std::memcpy(&v, proj + off, sizeof v);
    return v;
}

}  // namespace

void CRPGPHandler::SetDests(const CRouteNodeArray& dests) { m_dests.Copy(dests); }

// Null without a current route, for an index out of range and for an empty slot. ServiceArea
// relies on the null to stop after the last section.
CRPMidSection* CRPGPHandler::Section(int i) const {
    if (!m_mid || i < 0 || i >= m_mid->sections.GetSize()) return nullptr;
    CRPMidSection* const* p = m_mid->sections[static_cast<unsigned>(i)];
    return p ? *p : nullptr;
}

int CRPGPHandler::SectionCount() const { return m_mid ? m_mid->sections.GetSize() : 0; }

// Leaves i unchecked. ConvertRoute tests the links of all sections before any step is built, which
// is why the step builders dereference the result for indexes inside the section.
CRPMidLink* CRPGPHandler::Link(const CRPMidSection* s, int i) const {
    CRPMidLink* const* p = s->links[static_cast<unsigned>(i)];
    return p ? *p : nullptr;
}

bool CRPGPHandler::IsRouteFirstLink(const _RP_GPStep_t& st) const { return st.sectionIdx == 0 && st.first == 0; }

// Returns 1 with the name in buf, or another code with buf cleared. The negative checks come
// before the casts, which would turn -1 into a huge unsigned index.
int CRPGPHandler::ReadName(int district, int index, unsigned short* buf, int cap) {
    CopyText(buf, cap, nullptr);
    if (!m_db) return 3;
    if (district < 0 || index < 0) return 3;
    uint32_t len = static_cast<uint32_t>(cap);
    int r = m_db->GetName(static_cast<uint32_t>(district), static_cast<uint32_t>(index), buf, &len);
    if (r == 5) {
        // Cut to the field: still the road's name.
        buf[cap - 1] = 0;
        return 1;
    }
    if (r != 1) CopyText(buf, cap, nullptr);
    return r;
}

int CRPGPHandler::ReadAreaEntry(int district, int index, uint32_t* entry) {
    if (!m_db) return 3;
    if (district < 0 || index < 0) return 3;
    return m_db->GetAreaEntry(static_cast<uint32_t>(district), static_cast<uint32_t>(index), entry);
}

// Unlike ReadName, this accepts no result but 1, so with any other code the buffer is cleared.
int CRPGPHandler::ReadDistrictName(int district, unsigned short* buf, int cap) {
    CopyText(buf, cap, nullptr);
    if (!m_db) return 3;
    if (district < 0) return 3;
    uint32_t len = static_cast<uint32_t>(cap);
    int r = m_db->GetDistrictName(static_cast<uint32_t>(district), buf, &len);
    if (r != 1) CopyText(buf, cap, nullptr);
    return r;
}

// out is emptied first, so a caller that ignores the return value, as GetLinkName does, sees an
// empty name on failure.
bool CRPGPHandler::ReadLinkName(const CRPMidLink& link, CVString& out) {
    out.Empty();
    if (!HasLinkId(link)) return false;
    unsigned short buf[kNameUnits];
    if (ReadName(LinkDistrict(link), link.nameIndex, buf, kNameUnits) != 1) return false;
    out = buf;
    return true;
}

// Returns 3 without a name source and 1 otherwise. For a link without an id, name is left as the
// caller passed it; when the name cannot be read, it becomes empty.
int CRPGPHandler::GetLinkName(const CRPMidLink& link, CVString& name) {
    if (!HasNameSource()) return 3;
    if (!HasLinkId(link)) return 1;
    CVString own;
    ReadLinkName(link, own);
    if (own.Compare(GpU16(kUnnamedRoad)) == 0 && RPAttrAny(link.attr, kRampNameBits) && m_mid) {
        // A ramp is announced by the road it leads onto.
        bool found = false;
        for (int s = link.sectionIndex; s < SectionCount() && !found; ++s) {
            const CRPMidSection* sec = Section(s);
            if (!sec) continue;
            const int n = sec->links.GetSize();
            // In the link's own section the walk starts at the link itself, which the ramp test
            // then passes over; later sections are walked from their first link.
            for (int k = s == link.sectionIndex ? std::max(0, link.linkIndex) : 0; k < n && !found; ++k) {
                const CRPMidLink* l = Link(sec, k);
                if (!l || RPAttrAny(l->attr, kRampNameBits) || !HasLinkId(*l)) continue;
                CVString next;
                // The first non-ramp link with an id ends the search even if its name cannot be
                // read; the ramp then stays unnamed rather than borrowing a name from further on.
                if (ReadLinkName(*l, next)) own = next;
                found = true;
            }
        }
    }
    name = own;
    return 1;
}

// Sets last to the link the step leads onto. At least one link after first is taken if the section
// has one, and more while the link just taken is a short connector. With first 0 and link 1 a
// short connector but link 2 not, last is 2. On the section's final link, last stays equal to
// first.
void CRPGPHandler::CollectStepLinks(_RP_GPStep_t& st) const {
    const int n = st.section->links.GetSize();
    st.last = st.first;
    for (int k = st.first + 1; k < n; ++k) {
        st.last = k;
        const CRPMidLink* next = k + 1 < n ? Link(st.section, k + 1) : nullptr;
        if (!IsShortConnector(*Link(st.section, k), Link(st.section, k - 1), next)) break;
    }
}

void CRPGPHandler::PointWithSpeed(const _RP_GPStep_t& st, CGuideInfo& g) {
    const _RP_MidGuide_t& gd = Link(st.section, st.first)->guide;
    const int n = std::min(gd.count2, 10);
    if (n <= 0) return;
    // The first record of type 1 wins; without one, the last of the at most ten records looked at
    // is used.
    int pick = n - 1;
    for (int k = 0; k < n; ++k)
        if (gd.kind2[k].type == 1) {
            pick = k;
            break;
        }
    _RP_GuidePointSpeed_t& rec = g.data.pointSpeed;
    rec.linkNo = 0;
    rec.shapeIdx = -1;
    rec.offset = gd.kind2[pick].position;
    rec.subtype = gd.kind2[pick].type;
    rec.speed = gd.kind2[pick].value;
    g.kind() |= kGuidePointSpeed;
}

void CRPGPHandler::SpeedLimitStretch(const _RP_GPStep_t& st, CGuideInfo& g) {
    const CRPMidLink& f = *Link(st.section, st.first);
    const int lastLimit = st.HasCollected() ? Link(st.section, st.last)->speedLimit : 0;
    // A limit of 0 means none is known, so a change needs two nonzero limits that differ. The
    // route's first link is let through without a change, provided the last link has a limit.
    const bool change = f.speedLimit && lastLimit && f.speedLimit != lastLimit;
    if (!change && !(IsRouteFirstLink(st) && lastLimit)) return;
    _RP_GuideSpeedLimit_t& rec = g.data.speedLimit;
    rec.linkNo = 0;
    rec.shapeIdx = f.shape.GetSize() - 1;
    rec.speed = f.speedLimit;
    double covered = 0;
    int count = 0;
    // The stretch may run past the step, up to the section's end. A first link without a limit
    // skips the loop, leaving count and length at 0.
    for (int k = st.first; f.speedLimit && k < st.section->links.GetSize(); ++k) {
        const CRPMidLink& l = *Link(st.section, k);
        if (l.speedLimit != f.speedLimit) break;
        ++count;
        covered += l.length;
    }
    rec.linkCount = count;
    rec.coveredLen = covered;
    g.kind() |= kGuideSpeedLimit;
}

void CRPGPHandler::SidePoint(const _RP_GPStep_t& st, CGuideInfo& g) {
    if (st.CollectedCount() != 1) return;
    const CRPMidLink& f = *Link(st.section, st.first);
    const CRPMidLink& c = *Link(st.section, st.last);
    // The pattern wanted is a plain merge: one way on, two records in leaving, and one-way roads
    // before and after the junction.
    if (f.branchCount != 1 || f.leavingCount != 2 || !IsOneWay(f) || !IsOneWay(c)) return;
    if (!(IsExpresswayMainRoad(f) || RPAttr(f, 3) || RPAttr(f, 5)) || !IsExpresswayMainRoad(c)) return;
    // The other road merging here: which side it comes from.
    const _RP_JunctionRecord_t* other = &f.leaving[0];
    // One of the two records may be the route's own link; the other one is the road that joins.
    if (RPSameLinkId(other->linkId, f.linkId)) other = &f.leaving[1];
    int d = other->heading - f.headingOut;
    NE_NormalizeAngleInt(&d);
    _RP_GuideSidePoint_t& rec = g.data.sidePoint;
    rec.linkNo = 1;
    rec.shapeIdx = f.shape.GetSize() - 1;
    // The side follows from the normalised angle between the two headings. With headingOut 90 and
    // the other road at 100, d is 10 and side is 0; from 180 up, side is 1.
    rec.side = d > 179 ? 1 : 0;
    g.kind() |= kGuideSidePoint;
}

void CRPGPHandler::RoadNameChange(const _RP_GPStep_t& st, CGuideInfo& g) {
    if (!st.HasCollected()) return;
    const CRPMidLink& f = *Link(st.section, st.first);
    const CRPMidLink& l = *Link(st.section, st.last);
    // Comparing the indexes first spares the two database reads when the step stays on one name.
    if (f.nameIndex == l.nameIndex) return;
    CVString nf, nl;
    if (!ReadLinkName(f, nf) || !ReadLinkName(l, nl)) return;
    // A change to or from an unnamed road gives the driver nothing to hear, so both names must be
    // real.
    if (nf.Compare(GpU16(kUnnamedRoad)) == 0 || nl.Compare(GpU16(kUnnamedRoad)) == 0) return;
    // A bridge takes its own name for a stretch; not worth announcing.
    if (nf.Find(GpU16(kBridge)) >= 0 || nl.Find(GpU16(kBridge)) >= 0) return;
    _RP_GuideRoadName_t& rec = g.data.roadName;
    rec.linkNo = 0;
    rec.shapeIdx = f.shape.GetSize() - 1;
    CopyText(rec.name, kNameUnits, nl.GetBuffer());
    g.kind() |= kGuideRoadName;
}

void CRPGPHandler::SpecialAttrStretch(const _RP_GPStep_t& st, CGuideInfo& g) {
    if (!st.HasCollected()) return;
    const CRPMidLink& f = *Link(st.section, st.first);
    const CRPMidLink& l = *Link(st.section, st.last);
    // Fires on entering, not on leaving: bit 8 or bit 15 must be set on the last link and clear on
    // the first.
    if (!((!RPAttr(f, 8) && RPAttr(l, 8)) || (!RPAttr(f, 15) && RPAttr(l, 15)))) return;
    _RP_GuideSpecialAttr_t& rec = g.data.specialAttr;
    rec.linkNo = 0;
    rec.shapeIdx = f.shape.GetSize() - 1;
    rec.attr = l.attr;
    int count = 0;
    double covered = 0;
    for (int k = st.first + 1; k < st.section->links.GetSize(); ++k) {
        const CRPMidLink& m = *Link(st.section, k);
        // The whole attribute word is compared, not just bits 8 and 15, so a difference in any
        // other bit also ends the stretch.
        if (m.attr != l.attr) break;
        ++count;
        covered += m.length;
    }
    rec.linkCount = count;
    rec.coveredLen = covered;
    g.kind() |= kGuideSpecialAttr;
}

void CRPGPHandler::NamedLink(const _RP_GPStep_t& st, CGuideInfo& g) {
    if (!st.HasCollected()) return;
    const CRPMidLink& f = *Link(st.section, st.first);
    const CRPMidLink& l = *Link(st.section, st.last);
    // Links whose two sides lie in different districts are left out, as there is no single
    // district to name.
    if (f.districtNo[0] != f.districtNo[1] || l.districtNo[0] != l.districtNo[1]) return;
    // The last link must have the same area on both sides, and that area must not touch the first
    // link; otherwise the step has not clearly entered a new area.
    if (l.areaIdx[0] != l.areaIdx[1] || l.areaIdx[0] == f.areaIdx[0] || l.areaIdx[0] == f.areaIdx[1]) return;
    uint32_t ef = 0, el = 0;
    const int ld = LinkDistrict(l);
    if (ReadAreaEntry(LinkDistrict(f), f.areaIdx[0], &ef) != 1 || ReadAreaEntry(ld, l.areaIdx[0], &el) != 1) return;
    // An area entry packs two name indexes, the first in the low half and the second in the high
    // half: 0x00050003 gives 3 and 5.
    const int f0 = static_cast<int>(ef & 0xFFFF), f1 = static_cast<int>(ef >> 16);
    const int l0 = static_cast<int>(el & 0xFFFF), l1 = static_cast<int>(el >> 16);
    bool stepB = true, stepC = true;
    CVString text;
    // The text holds just what changed. A new district gives the district name and both area
    // names. Within one district, a new first name gives both area names, the same first name with
    // a new second gives the second alone, and two equal names give no guide.
    if (f.districtNo[0] != l.districtNo[0]) {
        unsigned short buf[kNameUnits];
        if (ReadDistrictName(l.districtNo[0], buf, kNameUnits) == 1) text = buf;
    } else if (f0 == l0) {
        if (f1 == l1) return;
        stepB = false;
    }
    const CVString stepA = text;
    CVString nameB;
    unsigned short buf[kNameUnits];
    if (stepB && ReadName(ld, l0, buf, kNameUnits) == 1) {
        nameB = buf;
        // Neighbouring parts that read the same are written once, so a district and an area of one
        // name do not appear doubled.
        if (nameB != stepA) text += nameB;
    }
    if (stepC && ReadName(ld, l1, buf, kNameUnits) == 1) {
        CVString nameC(buf);
        if (nameC != nameB) text += nameC;
    }
    _RP_GuideNamedLink_t& rec = g.data.namedLink;
    rec.linkNo = 0;
    rec.shapeIdx = f.shape.GetSize() - 1;
    // District and two area names can outgrow the field: cut at 31 units.
    CopyText(rec.name, kNameUnits, text.GetBuffer());
    g.kind() |= kGuideNamedLink;
}

void CRPGPHandler::PointWithSubtype(const _RP_GPStep_t& st, CGuideInfo& g) {
    const CRPMidLink& f = *Link(st.section, st.first);
    const int n = std::min(f.guide.count3, 10);
    if (n <= 0) return;
    // The lowest of up to ten subtypes is reported, and it is capped at 46: 50 and 48 give 46,
    // while 50 and 12 give 12.
    int smallest = f.guide.kind3[0];
    for (int k = 1; k < n; ++k) smallest = std::min<int>(smallest, f.guide.kind3[k]);
    _RP_GuidePointSubtype_t& rec = g.data.pointSubtype;
    rec.linkNo = 0;
    rec.shapeIdx = f.shape.GetSize() - 1;
    rec.subtype = std::min(smallest, 46);
    g.kind() |= kGuidePointSubtype;
}

void CRPGPHandler::Lanes(const _RP_GPStep_t& st, CGuideInfo& g) {
    const CRPMidLink& f = *Link(st.section, st.first);
    if (!f.guide.has1 || f.guide.laneCount1 == 0) return;
    // Filled for guidance to read; offline routes do not announce lanes,
    // so the kind bit stays clear.
    _RP_GuideLane_t& rec = g.data.lane;
    rec.linkNo = 0;
    rec.shapeIdx = f.shape.GetSize() - 1;
    rec.laneCount = f.guide.laneCount1;
    rec.laneBitsHigh = 0;
    rec.laneBitsLow = f.guide.lanes1;
    rec.laneTurn = 0;
    // Goes through int8_t so that the byte is sign-extended: 0xFF becomes -1, not 255.
    rec.laneAttr = static_cast<int16_t>(static_cast<int8_t>(f.guide.laneAttr1));
    rec.lanesLeft = f.guide.side1Hi;
    rec.lanesRight = f.guide.side1Lo;
}

void CRPGPHandler::ServiceArea(const _RP_GPStep_t& st, CGuideInfo& g) {
    if (!st.HasCollected()) return;
    const CRPMidLink& f = *Link(st.section, st.first);
    const CRPMidLink& l = *Link(st.section, st.last);
    if (!RPFastMainRoad(f) || !RPFastMainRoad(l)) return;
    // Either sign of a service area is enough, but only flag4 brings a name index with it.
    if (!f.guide.flag4 && !HasServiceBranch(f)) return;
    _RP_GuideServiceArea_t& rec = g.data.serviceArea;
    rec.linkNo = 0;
    rec.shapeIdx = f.shape.GetSize() - 1;
    if (f.guide.flag4) {
        unsigned short buf[kNameUnits];
        if (ReadName(f.guide.district4, f.guide.name4, buf, kNameUnits) == 1) CopyText(rec.name, kNameUnits, buf);
    }
    // Distance to the first junction ahead that leads into a service area.
    double sum = 0;
    bool found = false;
    // k starts after the step's first link and returns to 0 for each later section, so the search
    // crosses section ends until a junction is found or Section gives null.
    for (int s = st.sectionIdx, k = st.first + 1; !found; ++s, k = 0) {
        const CRPMidSection* sec = s == st.sectionIdx ? st.section : Section(s);
        if (!sec) break;
        for (; k < sec->links.GetSize() && !found; ++k) {
            const CRPMidLink& m = *Link(sec, k);
            sum += m.length;
            found = HasServiceBranch(m);
        }
    }
    // The sum includes the link that ends at the junction. When the search finds none, 0 is stored
    // instead of the distance to the route's end.
    rec.distance = found ? static_cast<int32_t>(sum) : 0;
    g.kind() |= kGuideServiceArea;
}

void CRPGPHandler::BuildGuideInfo(_RP_GPStep_t& st, CGuideInfo& g) {
    g = CGuideInfo();
    const CRPMidLink& f = *Link(st.section, st.first);
    // Places the guide at the end of the step's first link: with runningDist 1200 and length 300,
    // addDist is 1500.
    g.addDist = static_cast<double>(f.runningDist) + f.length;
    // Has to come first: the result decides below whether an assisting turn and a name change are
    // looked for, and BuildStepLinks later reads st.maneuver for the link flags.
    st.maneuver = BuildManoeuvre(st, g.data.maneuver) == 1;
    if (st.maneuver) g.kind() |= kGuideManeuver;
    PointWithSpeed(st, g);
    SpeedLimitStretch(st, g);
    SidePoint(st, g);
    if (!st.maneuver) {
        if (BuildAssistingTurn(st, g.data.assistTurn)) g.kind() |= kGuideAssistTurn;
        RoadNameChange(st, g);
    }
    SpecialAttrStretch(st, g);
    NamedLink(st, g);
    PointWithSubtype(st, g);
    Lanes(st, g);
    ServiceArea(st, g);
    g.legNo = st.sectionIdx;
    g.stepNo = st.stepNo;
    g.guideNo = 0;
    g.maneuverFlag = st.maneuver ? 1 : 0;
}

int CRPGPHandler::BuildStepLinks(const _RP_GPStep_t& st, CRouteStep* out) {
    const CRPMidLink& f = *Link(st.section, st.first);
    CVString name;
    GetLinkName(f, name);
    // The rewriting comes after GetLinkName, so a name that a ramp borrowed is rewritten too. For
    // road class 2, G104 becomes 国道104.
    if (f.roadClass == 2) name.Replace(GpU16(u"G"), GpU16(u"国道"));
    name.Replace(GpU16(u"S"), GpU16(u"省道"));
    name.Replace(GpU16(u"X"), GpU16(u"县道"));
    name.Replace(GpU16(u"辅道"), GpU16(u"辅路"));
    name.Replace(GpU16(u"主道"), GpU16(u"主路"));

    // The last collected link is left out because the next step begins with it: first 3 and last 5
    // give links 3 and 4. A step without collected links has just its first link.
    const int end = st.HasCollected() ? st.last : st.first + 1;
    bool hasRect = false;
    int shapeCount = 0;
    for (int k = st.first; k < end; ++k) {
        const CRPMidLink& m = *Link(st.section, k);
        // The link belongs to this method until AddLink succeeds, so the failure paths before that
        // delete it. Links already added stay with out, which the caller owns.
        CRPLink* l = NNew(CRPLink, 1);
        if (!l) return 4;
        if (k == st.first)
            l->flags = st.maneuver ? 3 : 1;
        else
            l->flags = st.maneuver ? 5 : 1;
        l->roadClass = m.roadClass;
        l->attr = static_cast<uint32_t>(m.attr);
        l->dirCode = m.field8[3];
        l->length = m.length;
        l->addDist = m.runningDist;
        l->duration = m.travelTime;
        l->speedClass = m.speedClass;
        l->limitSpeed = m.speedLimit;
        l->roadWidth = m.field8[2];
        // The final field is 1 on the last link of a manoeuvre step and 0 elsewhere; the third
        // counts links from the start of the step.
        l->linkIdx = _RP_LinkIdx_t{st.sectionIdx, st.stepNo, k - st.first, st.maneuver && k == end - 1 ? 1 : 0};
        l->name = name;
        const int n = m.shape.GetSize();
        if (n > 0 && !l->shapes.SetSize(n)) {
            NDelete(l);
            return 4;
        }
        for (int p = 0; p < n; ++p) {
            const _NE_Pos_Ex_t& q = *m.shape[static_cast<unsigned>(p)];
            // Shape points are whole 1e-5 degrees, and the route wants degrees: 11640000 becomes
            // 116.4.
            l->shapes[p] = _NE_Pos_t{q.x / 100000.0, q.y / 100000.0};
        }
        l->CalcMBR();
        if (m_route && static_cast<uint32_t>(n) > m_route->maxShapeCount) m_route->maxShapeCount = static_cast<uint32_t>(n);
        // A link without shape points has no extent, and its rectangle would distort the union.
        if (n > 0) UnionRect(out->rect, hasRect, l->mbr);
        shapeCount += n;
        out->length += l->length;
        out->duration += l->duration;
        if (!out->AddLink(l)) {
            NDelete(l);
            return 4;
        }
    }
    out->addDist = f.runningDist;
    out->shapeCount = shapeCount;
    return 1;
}

// Cuts the section into steps that follow on without gaps: each starts at the link where the
// previous one ended. Returns 1, 3 for a missing section or leg, or 4 when memory runs out.
int CRPGPHandler::BuildLeg(int sectionIdx, CRouteLeg* leg) {
    CRPMidSection* sec = Section(sectionIdx);
    if (!sec || !leg) return 3;
    const int n = sec->links.GetSize();
    for (int start = 0; start < n;) {
        _RP_GPStep_t st;
        st.section = sec;
        st.sectionIdx = sectionIdx;
        st.first = st.last = start;
        // Taken before the step is added, so steps are numbered from 0 in order.
        st.stepNo = leg->GetStepCount();
        CollectStepLinks(st);
        CGuideInfo guide;
        BuildGuideInfo(st, guide);
        CRouteStep* step = NNew(CRouteStep, 1);
        if (!step) return 4;
        step->legNo = sectionIdx;
        step->stepNo = st.stepNo;
        int r = BuildStepLinks(st, step);
        // The guide is built on the stack and moves to the heap only when some kind applied, so a
        // step without one gets no guide here.
        if (r == 1 && guide.kind()) {
            CGuideInfo* g = NNew(CGuideInfo, 1);
            if (g) {
                *g = guide;
                g->guideNo = step->GetGuideInfoCount();
            }
            if (!g || !step->AddGuideInfo(g)) {
                NDelete(g);
                r = 4;
            }
        }
        // The step is handed over even if building it failed, so the leg owns what was made; r is
        // returned only afterwards.
        if (!leg->AddStep(step)) {
            NDelete(step);
            return 4;
        }
        leg->duration += step->duration;
        if (r != 1) return r;
        // Without collected links the section's final link has been used up. Otherwise last lies
        // beyond first, so the loop moves forward.
        if (!st.HasCollected()) break;
        start = st.last;
    }
    return 1;
}

void CRPGPHandler::FinishLeg(const CRPMidSection& sec, CRouteLeg* leg) const {
    leg->legNo = sec.sectionIndex;
    leg->isLast = sec.isLast;
    bool hasRect = false;
    for (int s = 0; s < leg->GetStepCount(); ++s) {
        const CRouteStep* step = leg->GetStep(static_cast<uint32_t>(s));
        if (step->GetLinkCount() > 0) UnionRect(leg->rect, hasRect, step->rect);
    }
    leg->endNode.wayPos.kind = 1;
    // Offsets 40 and 44 match footX and footY of _RP_ProjRecord_t, in 1e-5 degrees: the leg ends
    // at the foot point on the network, not at the requested position.
    leg->endNode.wayPos.pos.x = ProjInt(sec.endProjection, 40) / 100000.0;
    leg->endNode.wayPos.pos.y = ProjInt(sec.endProjection, 44) / 100000.0;
    leg->addDist = leg->GetStepCount() > 0 ? leg->GetStep(0)->addDist : 0;
    double length = 0;
    int shapes = 0;
    // Length and shape count are summed over the section's links, so they cover the whole section
    // even if BuildLeg stopped early.
    for (int k = 0; k < sec.links.GetSize(); ++k) {
        const CRPMidLink& m = *Link(&sec, k);
        length += m.length;
        shapes += m.shape.GetSize();
    }
    leg->length = length;
    leg->shapeCount = shapes;
    if (leg->GetStepCount() > 0) {
        const CRouteStep* last = leg->GetStep(static_cast<uint32_t>(leg->GetStepCount() - 1));
        // Has to run before AddRoadNameGuides: until then a step's last guide is the one BuildLeg
        // made, which carries the manoeuvre's end values.
        if (last->GetGuideInfoCount() > 0) {
            const CGuideInfo* g = last->GetGuideInfo(static_cast<uint32_t>(last->GetGuideInfoCount() - 1));
            leg->endDirection = g->data.maneuver.endDirection;
            leg->endDist = g->data.maneuver.endDist;
        }
    }
}

void CRPGPHandler::FinishRoute(CRoute* route) const {
    bool hasRect = false;
    double length = 0;
    for (int i = 0; i < route->GetLegCount(); ++i) {
        const CRouteLeg* leg = route->GetLeg(i);
        // A leg without steps has no rectangle worth merging, though its length still counts.
        if (leg->GetStepCount() > 0) UnionRect(route->rect, hasRect, leg->rect);
        length += leg->length;
    }
    route->length = length;
    route->calcMode = static_cast<uint32_t>(m_mid->mode);
    if (const CRPMidSection* first = Section(0)) {
        // Offsets 4 and 12 match x and y of _RP_ProjRecord_t. They are already degrees, so unlike
        // the leg's end point they are not divided.
        route->startNode.wayPos.pos.x = ProjDouble(first->startProjection, 4);
        route->startNode.wayPos.pos.y = ProjDouble(first->startProjection, 12);
    }
}

// Gives each step a road-name guide at its start, then fills in the distances between guides. It
// works on one flat list of steps, so that a step can look ahead into the next leg.
int CRPGPHandler::AddRoadNameGuides(CRoute* route) {
    _tamor_vi::CVArray<CRouteStep*> steps;
    for (int i = 0; i < route->GetLegCount(); ++i) {
        CRouteLeg* leg = route->GetLeg(i);
        for (int s = 0; s < leg->GetStepCount(); ++s)
            if (steps.Add(leg->GetStep(static_cast<uint32_t>(s))) < 0) return 4;
    }
    for (int s = 0; s < steps.GetSize(); ++s) {
        CRouteStep* step = steps[s];
        CGuideInfo* g = NNew(CGuideInfo, 1);
        if (!g) return 4;
        g->kind() = kGuideRoadName;
        g->legNo = step->legNo;
        g->stepNo = step->stepNo;
        g->addDist = step->addDist;
        for (int k = 0; k < step->GetLinkCount(); ++k) {
            const CRPLink* l = step->GetLink(static_cast<uint32_t>(k));
            CopyText(g->data.roadName.name, kNameUnits, l->name.GetBuffer());
            // Stops at the first real name; if all links are unnamed, the last copy leaves the
            // unnamed text in place.
            if (l->name.Compare(GpU16(kUnnamedRoad)) != 0) break;
        }
        const int before = step->guides.GetSize();
        step->guides.InsertAt(0, g);
        // A failed insert shows only in the unchanged size, and g then still belongs to this
        // method.
        if (step->guides.GetSize() != before + 1) {
            NDelete(g);
            return 4;
        }
        // Inserting at the front shifts the guides that were there, so their numbers must be
        // written again.
        for (int k = 0; k < step->guides.GetSize(); ++k) step->guides[k]->guideNo = k;
    }
    // Each guide's distance to the next road-name guide, walking from one
    // road-name guide to the next and on into the following step.
    for (int s = 0; s < steps.GetSize(); ++s) {
        CRouteStep* step = steps[s];
        const int n = step->GetGuideInfoCount();
        for (int c = 0; c < n;) {
            CGuideInfo* g = step->guides[c];
            if (c == n - 1) {
                if (s + 1 < steps.GetSize()) {
                    const CRouteStep* next = steps[s + 1];
                    for (int k = 0; k < next->GetGuideInfoCount(); ++k) {
                        const CGuideInfo* m = next->GetGuideInfo(static_cast<uint32_t>(k));
                        if (m->kind() & kGuideRoadName) {
                            g->data.roadName.distToNext =
                                UTrunc(m->addDist + m->data.maneuver.virtualLinkLen - g->addDist);
                            break;
                        }
                    }
                }
                // The last guide of the route has nothing after it, so its distance is not set
                // here.
                break;
            }
            // The search stops at the step's last guide whatever its kind, so m stays inside the
            // step.
            int m = c + 1;
            while (m < n - 1 && !(step->guides[m]->kind() & kGuideRoadName)) ++m;
            const CGuideInfo* nx = step->guides[m];
            // With this guide at 1000, the next at 1200 and a virtualLinkLen of 0, the distance is
            // 200.
            g->data.roadName.distToNext = UTrunc(nx->addDist + nx->data.maneuver.virtualLinkLen - g->addDist);
            c = m;
        }
    }
    return 1;
}

// Checks the input, builds and finishes one leg per section, then totals the route and adds the
// road-name guides. Returns 1, 3 for unusable input or 4 when memory runs out. m_mid and m_route
// are borrowed for the length of the call and reset on the way out.
int CRPGPHandler::ConvertRoute(CRPMidRoute* midRoute, CRoute* route) {
    if (!midRoute || !route) return 3;
    m_mid = midRoute;
    m_route = route;
    for (int s = 0; s < SectionCount(); ++s) {
        const CRPMidSection* sec = Section(s);
        bool ok = sec != nullptr;
        // A single missing link rejects the route before anything is built, since the helpers
        // below dereference links without testing them.
        for (int k = 0; ok && k < sec->links.GetSize(); ++k) ok = Link(sec, k) != nullptr;
        if (!ok) {
            m_mid = nullptr;
            m_route = nullptr;
            return 3;
        }
    }
    int result = 1;
    route->duration = 0;
    for (int s = 0; s < SectionCount() && result == 1; ++s) {
        CRouteLeg* leg = NNew(CRouteLeg, 1);
        if (!leg) {
            result = 4;
            break;
        }
        result = BuildLeg(s, leg);
        // Runs after a failed BuildLeg too, and the leg is still added, so on an error the route
        // keeps the legs built so far.
        FinishLeg(*Section(s), leg);
        route->duration += leg->duration;
        if (!route->AddLeg(leg)) {
            NDelete(leg);
            result = 4;
        }
    }
    if (result == 1) {
        // Needs the finished legs and m_mid, so it stands after the loop and before the reset.
        FinishRoute(route);
        result = AddRoadNameGuides(route);
    }
    m_mid = nullptr;
    m_route = nullptr;
    return result;
}

}  // namespace navi
