#pragma once
// Guide points: flat records, one per guide information of the route worth
// telling about, extracted lazily into windows that hold the next few points
// ahead of the vehicle. The writers of guidance work on these, never on the
// route model. Engine thread only.
//
// Results: 1 done, 2 failure, 4 invalid argument, 5 walked past the route's
// end, 6 the route's last guide information was handled, 7 the window grew
// by one point (search again next cycle), 8 the point searched from is no
// longer held, 9 nothing found/invalid link, 10 the window is full.
#include <cstdint>

#include "engine/guidance/navi_control/NaviEngineRecords.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/NDeque.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"

namespace navi {

enum : int {
    kRGDone = 1,
    kRGFail = 2,
    kRGNoMemory = 3,
    kRGInvalidParam = 4,
    kRGRouteEnd = 5,
    kRGLastGuide = 6,
    kRGLoadedOne = 7,
    kRGNotHeld = 8,
    kRGNothing = 9,
    kRGWindowFull = 10,
};
// "done", "failure" ...; "unknown result" for other values.
const char* RGResultText(int result);

// Guide-point kinds.
enum : int {
    kRGKindTurn = 1,
    kRGKindJoint = 2,
    kRGKindDest = 4,
    kRGKindFacility = 8,
    kRGKindNameChange = 16,
    kRGKindLanes = 32,
    kRGKindWarning = 64,
    kRGKindRegion = 128,
    kRGKindRoadName = 256,
    kRGKind512 = 512,
};

// The director's position record: what the writers know of the vehicle.
struct _RG_Position_t {
    int32_t matched;    // 1 when the fix is matched onto the route
    int32_t routeDist;  // metres from the route start
    float speed;        // m/s
    int32_t link[5];    // leg, step, link of the current link and two more words
    int32_t status;
    int32_t subStatus;
};
static_assert(sizeof(_RG_Position_t) == 40, "the position record is ten words");

constexpr int kRGNameUnits = 32;  // 31 characters and a zero
constexpr int kRGTextBytes = 36;

struct _RG_GP_TextEntry_t {
    int32_t type;  // 1 junction picture, 2 ..., 3 direction board
    char text[2][kRGTextBytes];
};

struct _RG_GP_Arrow_t {
    uint16_t laneMask;  // bit n = lane n + 1
    uint16_t spare;
    int32_t code;  // 1, 3, 5 or 7
};

// The point record.
struct _RG_GuidePoint_t {
    // header
    int32_t guideIdx[4];  // leg, step, guide information, 0
    int32_t kinds;
    int32_t position;
    int32_t extent;
    // links
    _RP_LinkIdx_t inLink;
    _RP_LinkIdx_t outLink;
    int32_t outLinkCount;
    _NE_Pos_t location;
    // turn (kind 1)
    int32_t turnSubBits;
    int32_t turnReserved0;
    int32_t turnSpare;
    int32_t iconCode;
    int32_t turnSubType;
    int32_t turnReserved1;
    int32_t slope;
    _RG_GP_TextEntry_t texts[3];
    int32_t textCount;
    int32_t ringExit;
    int32_t ringDirection;
    int32_t junctionLength;
    int32_t laneChange;
    int32_t outRoadWidth;
    unsigned short exitName[kRGNameUnits];
    unsigned short directionName[kRGNameUnits];
    unsigned short serviceName[kRGNameUnits];
    int32_t serviceFlag;
    // joint (kind 2)
    int32_t jointSubBits;
    int32_t jointSide;
    // destination (kind 4)
    int32_t destSubBits;
    int32_t destSide;
    int32_t destSideDist;
    int32_t legCount;
    unsigned short destName[kRGNameUnits];
    // facility (kind 8)
    int32_t facilitySubBits;
    int32_t facilitySpare;
    int32_t nextServiceDist;
    unsigned short facilityName[kRGNameUnits];
    // lanes (kind 32)
    int16_t laneCount;
    int16_t laneValueA;
    int16_t laneValueB;
    int16_t laneReserved[2];
    int16_t arrowCount;
    int32_t laneMode;
    _RG_GP_Arrow_t arrows[4];
    // region (kind 128)
    int32_t regionSubBits;
    unsigned short regionName[kRGNameUnits];
    // warnings (kind 64)
    int32_t warningSubBits;
    int32_t warningSpare;
    int32_t bendSide;
    int32_t warningType;
    int32_t warningValue;
    // road name (kind 256)
    unsigned short roadName[kRGNameUnits];
    int32_t roadNameEnd;
    // kind 512
    int32_t value512A;
    int32_t value512B;
};

// Which guide information may become a point at all.
using RGGuideFilter = bool (*)(const CRoute* route, const _RP_GuideIdx_t& idx);

// What a window takes: the director's two parameter sets.
struct _RG_GP_Params_t {
    int32_t capacity;
    int32_t kinds;
    int32_t turnMask;
    int32_t jointMask;
    int32_t destMask;
    int32_t facilityMask;
    int32_t warningMask;
    int32_t regionMask;
    RGGuideFilter filter;
};

// What a search asks for: kind bits, then the sub-masks of kinds 1, 2, 4,
// 8, 64 and 128.
struct _RG_GP_Filter_t {
    int32_t kinds;
    int32_t turnMask;
    int32_t jointMask;
    int32_t destMask;
    int32_t facilityMask;
    int32_t warningMask;
    int32_t regionMask;
};

class CRGGuidePoint {
public:
    // An empty point: walking forward from it starts at the first guide
    // information.
    CRGGuidePoint();
    CRGGuidePoint(const CRGGuidePoint&) = default;
    CRGGuidePoint& operator=(const CRGGuidePoint&) = default;
    virtual ~CRGGuidePoint() = default;

    // Back to the empty point.
    void Clear();

    int IsValid() const { return valid; }
    int GetPosition() const { return rec.position; }
    int GetExtent() const { return rec.extent; }
    int GetKinds() const { return rec.kinds; }
    const CRoute* GetRoute() const { return route; }
    _RP_GuideIdx_t GetGuideIdx() const { return _RP_GuideIdx_t{rec.guideIdx[0], rec.guideIdx[1], rec.guideIdx[2]}; }
    bool SameGuideIdx(const CRGGuidePoint& o) const;

    // Kinds 1, 2, 4, 8, 64, 128: with mask -1 whether the point has the
    // kind, else its sub-bits of the kind AND mask. Kinds 16, 32, 256, 512:
    // whether the point has it. Other kinds: 0.
    int TestKind(int kind, int mask) const;
    // The first non-zero TestKind over the kinds the filter names.
    int Matches(const _RG_GP_Filter_t& filter) const;

    // Destination sub-bit b (1 to 256) tests; false without kind 4.
    bool HasDestBit(int b) const { return (rec.kinds & kRGKindDest) && (rec.destSubBits & b); }
    bool IsViaPoint() const { return HasDestBit(2) || HasDestBit(4) || HasDestBit(8) || HasDestBit(16); }
    bool IsDestination() const { return HasDestBit(128); }
    // A turn that needs no telling: plain straight on, or icon code 0.
    bool IsMinorTurn() const;

    // 1 and the incoming link; 9 for an invalid route or index.
    int GetInLink(CRPLink*& out) const;
    // The link i places after the outgoing link, going on into the next
    // step; 2 past the route's end, 9 for an invalid route or index.
    int GetOutLinkAt(int i, CRPLink*& out) const;
    // The last of the outgoing links; null and 2 when there are none.
    int GetLastOutLink(CRPLink*& out) const;

    const CRoute* route;
    _RG_GuidePoint_t rec;
    int32_t valid;
};

// Turns guide information into points for one window's parameters.
class CRGGuidePointExtractor {
public:
    void Init(const _RG_GP_Params_t& params, const CRoute* route);
    // 1 with the point; 2 when the guide information gives none.
    int Extract(const _RP_GuideIdx_t& idx, CRGGuidePoint& out) const;
    // One guide information forward, over steps and legs and past steps
    // without any: 1, or 5 past the route's last.
    int NextGuideIdx(_RP_GuideIdx_t& idx) const;
    bool IsLastGuideIdx(const _RP_GuideIdx_t& idx) const;

private:
    bool ExtractTurn(const CRouteStep* step, const CGuideInfo* g, _RG_GuidePoint_t& r) const;
    bool ExtractDest(const _RP_GuideIdx_t& idx, const CRouteStep* step, const CGuideInfo* g, _RG_GuidePoint_t& r) const;
    bool ExtractNameChange(const _RP_GuideIdx_t& idx, const CRouteStep* step, const CGuideInfo* g,
                           _RG_GuidePoint_t& r) const;
    bool ExtractWarnings(const CRouteStep* step, const CGuideInfo* g, _RG_GuidePoint_t& r) const;
    bool ExtractLanes(const CGuideInfo* g, _RG_GuidePoint_t& r) const;
    bool ExtractFacility(const CGuideInfo* g, _RG_GuidePoint_t& r) const;
    void FillLinks(const _RP_GuideIdx_t& idx, const CRouteStep* step, const CGuideInfo* g, _RG_GuidePoint_t& r) const;
    // The first step after (leg, step), crossing into the next leg.
    const CRouteStep* NextStep(int leg, int step, int* outLeg, int* outStep) const;

    _RG_GP_Params_t m_params{};
    const CRoute* m_route = nullptr;
};

class CRGGuidePoints {
public:
    CRGGuidePoints();
    virtual ~CRGGuidePoints() = default;
    CRGGuidePoints(const CRGGuidePoints&) = delete;
    CRGGuidePoints& operator=(const CRGGuidePoints&) = delete;

    // Resets the window and loads up to its capacity.
    void Build(const _RG_GP_Params_t& params, const CRoute* route);
    // Drops the points behind the vehicle; at least one stays.
    void Trim(int routeDist);
    int FindNext(const _RG_GP_Filter_t* filter, CRGGuidePoint& out);
    int FindNextAfter(const _RG_GP_Filter_t* filter, const CRGGuidePoint& after, CRGGuidePoint& out);
    // Held points strictly inside (start, start + length), appended.
    int CollectInRange(const _RG_GP_Filter_t* filter, int start, int length,
                       _tamor_vi::CVArray<CRGGuidePoint, const CRGGuidePoint&>& out) const;
    // The name of the link the position record names.
    int GetLinkName(const _RG_Position_t& pos, _tamor_vi::CVString& out) const;

    int GetCount() const { return m_points.GetSize(); }
    const CRGGuidePoint* GetAt(int i) const { return m_points.GetAt(i); }
    int IsEndReached() const { return m_endReached; }
    int IsFrontTrimmed() const { return m_frontTrimmed; }
    int GetTrimDist() const { return m_trimDist; }
    const _RG_GP_Params_t& GetParams() const { return m_params; }
    const CRoute* GetRoute() const { return m_route; }

private:
    // Loads up to n points forward: the last walk's result, 10 when full.
    int LoadForward(int n);
    // From the point `from` to the next point the filter and extractor give.
    int Walk(const CRGGuidePoint& from, CRGGuidePoint& out) const;
    // The search's answer once index `match` (or -1) is known.
    int Conclude(int match, CRGGuidePoint& out);

    _RG_GP_Params_t m_params{};
    const CRoute* m_route = nullptr;
    int m_frontTrimmed = 0;
    int m_endReached = 0;
    CNDeque<CRGGuidePoint, const CRGGuidePoint&> m_points;
    int m_trimDist = 0;
    CRGGuidePointExtractor m_extractor;
};

}  // namespace navi
