#pragma once
// Intermediate route results of the offline planner: per preference a route
// of sections (one per trip leg), each an ordered list of travelled links
// carrying everything the guide builder needs without going back to the
// search.
#include <cstdint>
#include <type_traits>

#include "engine/guidance/navi_control/NaviEngineRecords.h"
#include "engine/guidance/util/RPDeque.h"

namespace navi {

// A road at a junction: a link leaving the end node of a travelled link, or
// a branch of the junction ahead.
struct _RP_JunctionRecord_t {
    uint32_t linkId[3];
    int32_t heading;   // degrees, the link's heading at the junction
    int32_t endFlag;   // which end of the link lies at the junction
    int32_t sizeClass; // bits 4-5 of the region link's word at 8
    int32_t roadClass;
    int32_t attr;      // bits 4-29 of the region link's word at 4
    int32_t dirCode;   // branch records: direction code of the calc link
    int32_t length;    // branch records: calc link length, metres
    int32_t extra[2];  // set by the planner: [0] 1 when the heading was refined, [1] refined heading
};
static_assert(sizeof(_RP_JunctionRecord_t) == 48, "junction record is 48 bytes");

constexpr int kRPMaxJunctionRecords = 16;

// Guide records of one link as read from the route data (kinds 0 to 6).
struct _RP_MidGuide0_t {
    int32_t value24;
    unsigned char field0[12];
    unsigned char field1[12];
    char district[4];  // district number as decimal text
};
struct _RP_MidGuide2_t {
    int32_t type;      // low 4 bits of the record's first byte
    int32_t value;     // second byte x 1000
    int32_t position;  // metres along the link in the travel direction
};
struct _RP_MidGuide_t {
    int32_t count0;
    _RP_MidGuide0_t kind0[3];
    int32_t has1;
    uint32_t lanes1;
    int32_t laneCount1;
    int32_t laneAttr1;  // signed byte
    int32_t side1Hi;    // bits 2-3 of byte 6
    int32_t side1Lo;    // bits 0-1 of byte 6
    int32_t count2;
    _RP_MidGuide2_t kind2[10];
    int32_t count3;
    uint16_t kind3[10];
    int32_t count4;            // junction branches examined
    int32_t branchBits4[kRPMaxJunctionRecords];  // attribute bits 6-7 of each
    int32_t flag4;
    int32_t district4;
    int32_t name4;
    int32_t nextFlag4;
    int32_t nextDistrict4;
    int32_t nextName4;
    int32_t has5;
    uint16_t kind5[3];
    int32_t has6;
    uint16_t kind6[3];
    int32_t reserved[77];
};
static_assert(sizeof(_RP_MidGuide_t) == 696, "guide records of a link take 696 bytes");

// One travelled link of a section.
struct CRPMidLink {
    CRPMidLink();
    ~CRPMidLink();
    CRPMidLink(const CRPMidLink&) = delete;
    CRPMidLink& operator=(const CRPMidLink&) = delete;

    int32_t sectionIndex = 0;
    int32_t linkIndex = 0;
    int32_t isLast = 0;
    uint32_t linkId[3] = {0, 0, 0};
    int32_t length = 0;     // metres travelled, a 16-bit value
    int32_t direction = 0;  // 1: travelled from the link's start node to its end node
    int32_t flag27 = 0;
    int32_t runningDist = 0;  // metres of the calculation before this link
    int16_t startShapeIdx = 0;
    int16_t endShapeIdx = 0;
    int16_t startOffset = 0;
    int16_t endOffset = 0;
    CRPDeque<_NE_Pos_Ex_t> shape;  // 1e-5 degree, in travel order
    int32_t nameIndex = 0;
    int32_t roadClass = -1;
    int32_t attr = 0;
    int32_t flag30 = 0;
    int32_t flag31 = 0;
    int32_t field8[4] = {-1, 3, 4, 4};  // bits 0-1, 2-3, 4-5, 6-7 of word 8; [3] the direction code
    int32_t speedClass = -1;
    int32_t field8Hi = 0;  // bits 12-15 of word 8
    int32_t speedLimit = 0;  // km/h, 0 for none
    int16_t areaIdx[2] = {0, 0};
    int16_t districtNo[2] = {0, 0};
    int32_t headingIn = 0;
    int32_t headingOut = 0;
    _RP_JunctionRecord_t leaving[kRPMaxJunctionRecords] = {};
    int32_t leavingCount = 0;
    _RP_JunctionRecord_t branches[kRPMaxJunctionRecords] = {};
    int32_t branchCount = 0;
    int32_t routeBranch = 0;
    int32_t waiting = 0;
    int32_t turnKindPlus1 = 0;
    double travelTime = 0;  // seconds
    _RP_MidGuide_t guide = {};
    int32_t word28 = 0;
    int32_t secondName[2] = {0, 0};
    int32_t plannerWords[6] = {0, 0, 0, 0, 0, 0};
    int32_t linkProperty = 0;
    int32_t branchProperty = 0;

    int DirectionCode() const { return field8[3]; }
};

// The guide builder's questions about a link.
bool IsOneWay(const CRPMidLink& l);
bool IsRoundabout(const CRPMidLink& l);
// Bit b of the attribute value (3, 4, 5, 6, 7, 10, 11, 18, 21, 22 or 23).
bool HasAttribute(const CRPMidLink& l, int bit);
bool IsClass8(const CRPMidLink& l);
bool IsExpresswayClass(const CRPMidLink& l);
bool IsUrbanExpresswayClass(const CRPMidLink& l);
bool IsMainRoad(const CRPMidLink& l);
bool IsExpresswayMainRoad(const CRPMidLink& l);
bool IsUrbanExpresswayMainRoad(const CRPMidLink& l);
bool IsJunctionInternal(const CRPMidLink& l);
// prev and next may be null.
bool IsShortConnector(const CRPMidLink& l, const CRPMidLink* prev, const CRPMidLink* next);

// One trip leg of a route.
struct CRPMidSection {
    CRPMidSection();
    ~CRPMidSection();
    CRPMidSection(const CRPMidSection&) = delete;
    CRPMidSection& operator=(const CRPMidSection&) = delete;

    // 1, or 4 when the link list cannot be set up.
    int InitOk() const { return m_initOk ? 1 : 4; }

    int32_t sectionIndex = 0;
    int32_t isLast = 0;
    CRPDeque<CRPMidLink*> links;
    unsigned char startProjection[76] = {};
    unsigned char endProjection[76] = {};
    int32_t mode = 0;

private:
    bool m_initOk = false;
};

// One preference's route.
class CRPMidRoute {
public:
    CRPMidRoute();
    ~CRPMidRoute();
    CRPMidRoute(const CRPMidRoute&) = delete;
    CRPMidRoute& operator=(const CRPMidRoute&) = delete;

    // Frees every section and empties the list.
    void Clear();
    // A new section appended to the route: 1, or 4 when it cannot be
    // allocated or stored (nothing is appended then).
    int AppendSection(int sectionIndex, int isLast, CRPMidSection** out);

    int32_t mode = 0;
    CRPDeque<CRPMidSection*> sections;
};

// Frees a section's links and the section.
void RPDestroyMidSection(CRPMidSection* s);
// A new link (one-element counted array), or null.
CRPMidLink* RPNewMidLink();
void RPDestroyMidLink(CRPMidLink* l);

}  // namespace navi
