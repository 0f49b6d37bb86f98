#pragma once
// navi::CRGSignActionWriter: the writer of the turn panel, lane and warning
// signs (thirteen sign kinds) and of the remaining-route sign. Each cycle
// every kind looks for its next guide point, decides over which stretch of
// the route its sign shows and fills the kind's data; every sign that is
// shown, updated or hidden (status 1, 2 or 3) is reported.
#include "engine/guidance/driver_guide/src/routeguide_action_writer.h"

namespace navi {

// Sign kinds.
enum : int {
    kRGSignRoadName = 1,
    kRGSignSimpleMap = 2,
    kRGSignMerge = 3,
    kRGSignLanes = 4,
    kRGSignTunnel = 5,
    kRGSignBridge = 6,
    kRGSignRailway = 7,
    kRGSignBend = 8,
    kRGSignSlope = 9,
    kRGSignRockfall = 10,
    kRGSignAccident = 11,
    kRGSignCamera = 12,
    kRGSignRemainRoute = 13,
};

// The simple-map record: up to 100 positions, their count at byte 1600 and
// the exit bearing at byte 1604.
constexpr int kRGSimpleMapMaxPos = 100;
constexpr int kRGSimpleMapCountAt = 1600;
constexpr int kRGSimpleMapBearingAt = 1604;

// Builds the simple-map record of a point into `record` (1,612 bytes): 1
// when all three parts could be built, else 0 with the record untouched.
int RGBuildSimpleMap(const CRoute* route, const CRGGuidePoint& point, int approachLength, int exitLength,
                     unsigned char* record);
// Fills the 368-byte lane record of a lane point (bytes 0 to 355; the
// distances are the caller's).
void RGFillLaneRecord(const CRGGuidePoint& point, unsigned char* record);

class CRGSignActionWriter : public CRGActionWriter {
public:
    static constexpr int kSignKinds = 13;

    CRGSignActionWriter();
    ~CRGSignActionWriter() override = default;

    int Start(const CRoute* route, CRGGuidePoints* manoeuvre, CRGGuidePoints* sign, int firstStart,
              int simulation) override;
    int Reset() override;
    int Write(const _RG_Position_t* pos) override;
    int UpdateDistances(const _RG_Position_t* pos) override;
    int GetActionCount() const override;
    // The index-th reported action, or null past them; 1; 4 without an out
    // pointer or queue.
    int GetAction(int index, CRGAction** out) const override;

protected:
    // Clears the finished flags, the point slots and the stored position.
    void ResetOwn();
    // Previous := current, then the next point of the kind into current:
    // the search's result; 5 and 6 finish the kind.
    int Search(int kind, CRGGuidePoints* window, const _RG_GP_Filter_t& filter);
    // A new sign of the kind for point P with the common values; null (and
    // the memory line logged unless quiet) when it cannot be allocated.
    CRGSignAction* NewSign(int kind, int target, int start, const _RG_Position_t& pos, bool quiet = false);

    void WriteRoadName(const _RG_Position_t& pos);
    void WriteSimpleMap(const _RG_Position_t& pos);
    void WriteMerge(const _RG_Position_t& pos);
    void WriteLanes(const _RG_Position_t& pos);
    void WriteWarning(int kind, const _RG_Position_t& pos);
    void WriteCamera(const _RG_Position_t& pos);
    void WriteRemainRoute(const _RG_Position_t& pos);
    // The simple-map sign's text and icon code for the point.
    void SimpleMapText(const CRGGuidePoint& point, CRGSignAction& sign) const;
    // The route length and the remaining time from route distance d.
    bool RemainRoute(int d, int& length, int& time) const;
    // The gap after the previous sign of the point's road class (positive).
    int PreviousGap(const CRGGuidePoint& point) const;

    int32_t m_finished[kSignKinds];
    CRGGuidePoint m_previous[kSignKinds - 1];
    CRGGuidePoint m_current[kSignKinds - 1];
    CRGGuidePoint m_laneAhead;
    _RG_Position_t m_lastPos;
};

}  // namespace navi
