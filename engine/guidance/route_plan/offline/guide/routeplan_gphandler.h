#pragma once
// The guide builder of offline routes: turns one intermediate route (the
// sections of travelled links the two-ended search found) into the route
// result model that guidance, matching, the map and the UI read. A step
// covers one road stretch up to the next decision point; its guide info
// says what happens at or near the step's end (the manoeuvre with its turn
// code, fork code, direction boards and junction names, and the smaller
// guide kinds).
//
// The manoeuvre and fork rules (turn table, forks, main/side roads,
// junction names, assisting turn) live in routeplan_gphandler_maneuver.cpp;
// the step, link and guide assembly in routeplan_gphandler.cpp.
#include <cstdint>

#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/route_plan/RouteFactory.h"
#include "engine/guidance/route_plan/offline/search/RPMidRoute.h"
#include "vi/vos/vbase/VString.h"

namespace navi {

class CRPDBControl;

// One step while it is being built: a run of links of one section. The
// first link ends at the manoeuvre point; the collected links follow it,
// and the last collected one begins the next step.
struct _RP_GPStep_t {
    CRPMidSection* section = nullptr;
    int sectionIdx = 0;
    int first = 0;  // index of the first link in the section
    int last = 0;   // index of the last collected link; == first without collected links
    int stepNo = 0;
    bool maneuver = false;
    bool consecutiveFork = false;  // the two-forks rule extended the collected links

    bool HasCollected() const { return last > first; }
    int CollectedCount() const { return last - first; }
};

class CRPGPHandler {
public:
    // Name fields of the guide records hold this many UTF-16 units with the
    // terminator.
    static constexpr int kNameUnits = 32;

    CRPGPHandler() = default;
    virtual ~CRPGPHandler() = default;
    CRPGPHandler(const CRPGPHandler&) = delete;
    CRPGPHandler& operator=(const CRPGPHandler&) = delete;

    void SetDBControl(CRPDBControl* db) { m_db = db; }
    // Copies the via points and the destination (in travel order): their
    // texts end up in the via-point and destination manoeuvres.
    void SetDests(const CRouteNodeArray& dests);

    // Fills an empty route from an intermediate route: 1; 3 for a missing
    // argument or a section that is not there; 4 when an object cannot be
    // allocated (what was built stays in the route).
    int ConvertRoute(CRPMidRoute* midRoute, CRoute* route);

    // Builder stages, in calling order; public so that the rules can be
    // checked on hand-made sections.
    int BuildLeg(int sectionIdx, CRouteLeg* leg);
    void CollectStepLinks(_RP_GPStep_t& step) const;
    // The step's guide info; kind 0 when no kind applies.
    void BuildGuideInfo(_RP_GPStep_t& step, CGuideInfo& guide);
    int BuildStepLinks(const _RP_GPStep_t& step, CRouteStep* out);
    // The road name of a link, with the look-ahead past unnamed ramps: 1;
    // 3 without a database control (name untouched); a link without identity
    // leaves the name untouched.
    int GetLinkName(const CRPMidLink& link, _tamor_vi::CVString& name);
    void FinishLeg(const CRPMidSection& section, CRouteLeg* leg) const;
    void FinishRoute(CRoute* route) const;
    int AddRoadNameGuides(CRoute* route);

    // Manoeuvre and fork classification.
    // The turn table: 1 straight on, 2 to 4 right, 5 back, 6 to 8 left, for
    // a heading change in degrees (normalised first).
    static int GetTurnCode(int d);
    // Fills the manoeuvre record; 1 when the step has a manoeuvre. May extend
    // the step's collected links (two forks close together).
    int BuildManoeuvre(_RP_GPStep_t& step, _RP_GuideManeuver_t& rec);
    // The side roads of a junction passed straight on; 1 when retained.
    int BuildAssistingTurn(const _RP_GPStep_t& step, _RP_GuideAssistTurn_t& rec);
    // The code of the plain-turn rule with its adjustments; 0 without
    // collected links.
    static int PlainTurnCode(const _RP_GPStep_t& step);

protected:
    // Name lookups of the route data; overridden by tests that feed the
    // rules hand-made links. A name comes back zero-terminated, cut to cap
    // - 1 units; 1 (also when cut), else a failure code with buf empty.
    virtual bool HasNameSource() const { return m_db != nullptr; }
    virtual int ReadName(int district, int index, unsigned short* buf, int cap);
    virtual int ReadAreaEntry(int district, int index, uint32_t* entry);
    virtual int ReadDistrictName(int district, unsigned short* buf, int cap);

private:
    CRPMidLink* Link(const CRPMidSection* s, int i) const;
    CRPMidSection* Section(int i) const;
    int SectionCount() const;
    bool IsRouteFirstLink(const _RP_GPStep_t& step) const;
    // The road name of a link as stored (no look-ahead); false when it has
    // no identity or cannot be read.
    bool ReadLinkName(const CRPMidLink& link, _tamor_vi::CVString& out);

    // Manoeuvre rules.
    void ViaOrDestination(const _RP_GPStep_t& step, _RP_GuideManeuver_t& rec);
    int ForkCode(_RP_GPStep_t& step, int* codeOut);
    int ConsecutiveFork(_RP_GPStep_t& step, const int cand[2]);
    int TwoWayFork(const _RP_GPStep_t& step, const int cand[2]);
    int ThreeWayFork(const _RP_GPStep_t& step, const int cand[3]);
    int PlainTurn(const _RP_GPStep_t& step);
    int MainSide(const _RP_GPStep_t& step, int turnCode);
    bool SameRoad(const CRPMidLink& a, const CRPMidLink& b, bool needBit2);
    void JunctionNames(const CRPMidLink& first, _RP_GuideManeuver_t& rec);

    // Guide kinds besides the manoeuvre.
    void PointWithSpeed(const _RP_GPStep_t& step, CGuideInfo& g);
    void SpeedLimitStretch(const _RP_GPStep_t& step, CGuideInfo& g);
    void SidePoint(const _RP_GPStep_t& step, CGuideInfo& g);
    void RoadNameChange(const _RP_GPStep_t& step, CGuideInfo& g);
    void SpecialAttrStretch(const _RP_GPStep_t& step, CGuideInfo& g);
    void NamedLink(const _RP_GPStep_t& step, CGuideInfo& g);
    void PointWithSubtype(const _RP_GPStep_t& step, CGuideInfo& g);
    void Lanes(const _RP_GPStep_t& step, CGuideInfo& g);
    void ServiceArea(const _RP_GPStep_t& step, CGuideInfo& g);

    CRPDBControl* m_db = nullptr;
    CRPMidRoute* m_mid = nullptr;
    CRoute* m_route = nullptr;
    CRouteNodeArray m_dests;
};

// Attribute-value helpers shared by the rules (bit n of the attribute value).
inline bool RPAttr(const CRPMidLink& l, int bit) { return (static_cast<uint32_t>(l.attr) >> bit) & 1u; }
inline bool RPAttrAny(int32_t attr, uint32_t mask) { return (static_cast<uint32_t>(attr) & mask) != 0; }
constexpr uint32_t RPBits() { return 0; }
template <typename... R>
constexpr uint32_t RPBits(int b, R... rest) {
    return (1u << b) | RPBits(rest...);
}
// Both links expressway or urban-expressway main roads, or with one of a few
// shared attribute bits, or with equal attribute values.
bool RPSameKind(const CRPMidLink& a, const CRPMidLink& b);
bool RPFastMainRoad(const CRPMidLink& l);
bool RPSameLinkId(const uint32_t a[3], const uint32_t b[3]);
// Heading of a junction branch: its refined heading when it has one and
// useRefined is set.
int RPBranchHeading(const _RP_JunctionRecord_t& b, bool useRefined);

}  // namespace navi
