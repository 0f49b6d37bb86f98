/*
 * Classifies links of an intermediate route from their attribute bits, road class, id and
 * neighbours, and manages the memory of the route. The predicates only read the link and keep no
 * state. Ownership runs downwards: clearing or destroying a route destroys its sections, and each
 * section destroys its links, so pointers to either must not be used after that.
 */
#include "engine/guidance/route_plan/offline/search/RPMidRoute.h"

#include <initializer_list>

namespace navi {

namespace {

bool Bit(int32_t v, int b) { return (static_cast<uint32_t>(v) >> b) & 1u; }

bool AnyBit(int32_t v, std::initializer_list<int> bits) {
    for (int b : bits)
        if (Bit(v, b)) return true;
    return false;
}

bool SameId(const uint32_t a[3], const uint32_t b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

}  // namespace

CRPMidLink::CRPMidLink() {}

CRPMidLink::~CRPMidLink() {}

CRPMidLink* RPNewMidLink() { return NNew(CRPMidLink, 1); }

void RPDestroyMidLink(CRPMidLink* l) { NDelete(l); }

bool IsOneWay(const CRPMidLink& l) { return l.DirectionCode() == 2 || l.DirectionCode() == 3; }
bool IsRoundabout(const CRPMidLink& l) { return Bit(l.attr, 0); }
bool HasAttribute(const CRPMidLink& l, int bit) { return bit >= 0 && bit < 32 && Bit(l.attr, bit); }
bool IsClass8(const CRPMidLink& l) { return l.roadClass == 8; }
bool IsExpresswayClass(const CRPMidLink& l) { return l.roadClass == 0; }
bool IsUrbanExpresswayClass(const CRPMidLink& l) { return l.roadClass == 1; }

// Bits 3, 5, 6 and 7 override the main-road bits: a link with bits 12 and 5 is not a main road.
bool IsMainRoad(const CRPMidLink& l) {
    return (Bit(l.attr, 2) || Bit(l.attr, 12)) && !AnyBit(l.attr, {3, 5, 6, 7});
}
bool IsExpresswayMainRoad(const CRPMidLink& l) { return l.roadClass == 0 && IsMainRoad(l); }
bool IsUrbanExpresswayMainRoad(const CRPMidLink& l) { return l.roadClass == 1 && IsMainRoad(l); }

bool IsJunctionInternal(const CRPMidLink& l) {
    if (l.linkId[0] == 0) return true;
    if (AnyBit(l.attr, {0, 4, 18, 21, 22})) return true;
    return Bit(l.attr, 23) && !Bit(l.attr, 3) && !Bit(l.attr, 5);
}

// Links inside a junction pass at once, whatever their length. For others the neighbours can only
// rule a link out, and a null neighbour skips its checks.
bool IsShortConnector(const CRPMidLink& l, const CRPMidLink* prev, const CRPMidLink* next) {
    if (l.linkId[0] == 0 || IsJunctionInternal(l)) return true;
    if (l.roadClass > 3) return false;
    if (prev) {
        if (prev->branchCount < 2) return false;
        if (prev->branchCount == 2 &&
            (SameId(prev->branches[0].linkId, prev->linkId) || SameId(prev->branches[1].linkId, prev->linkId)))
            return false;
        if (AnyBit(prev->attr, {0, 4, 18, 21, 22, 23})) return false;
    }
    if (next && AnyBit(next->attr, {0, 4, 18, 21, 22, 23})) return false;
    if (!Bit(l.attr, 12)) return false;
    // Limits by size code, with the limit itself excluded: at size 2 a length of 39 passes and 40
    // does not.
    static const int kLimit[4] = {3, 20, 40, 60};
    int size = l.field8[2];
    if (size < 0 || size > 3) return false;
    return l.length < kLimit[size];
}

// A constructor cannot return an error, so the result is kept for AppendSection, which drops a
// section whose list failed.
CRPMidSection::CRPMidSection() { m_initOk = links.Init(1024, 100, __FILE__, __LINE__) == 1; }

CRPMidSection::~CRPMidSection() {
    for (int i = 0; i < links.GetSize(); ++i) {
        CRPMidLink** l = links[static_cast<unsigned>(i)];
        if (l) RPDestroyMidLink(*l);
    }
    links.Clear();
}

void RPDestroyMidSection(CRPMidSection* s) { NDelete(s); }

CRPMidRoute::CRPMidRoute() { sections.Init(5, 10, __FILE__, __LINE__); }

CRPMidRoute::~CRPMidRoute() { Clear(); }

void CRPMidRoute::Clear() {
    for (int i = 0; i < sections.GetSize(); ++i) {
        CRPMidSection** s = sections[static_cast<unsigned>(i)];
        if (s) {
            RPDestroyMidSection(*s);
            *s = nullptr;
        }
    }
    sections.Clear();
}

// Returns 4 on failure, with out set to null. On success the route owns the section, which copies
// the route's mode as it is now; later changes do not reach it.
int CRPMidRoute::AppendSection(int sectionIndex, int isLast, CRPMidSection** out) {
    if (out) *out = nullptr;
    CRPMidSection* s = NNew(CRPMidSection, 1);
    if (!s) return 4;
    if (s->InitOk() != 1 || !sections.PushBack(s)) {
        RPDestroyMidSection(s);
        return 4;
    }
    s->sectionIndex = sectionIndex;
    s->isLast = isLast;
    s->mode = mode;
    if (out) *out = s;
    return 1;
}

}  // namespace navi
