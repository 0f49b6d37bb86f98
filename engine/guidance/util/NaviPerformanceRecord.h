#pragma once
// Timing statistics of a test run: seven timing items and a CSV report.
// At most one process-wide instance exists, made and destroyed by the track
// test tool; components that sample time check Get() first.
#include <cstdint>

#include "engine/guidance/util/NaviReport.h"

struct _Navi_PerformanceItem_t {
    uint32_t sum;
    uint32_t count;
    uint32_t min;  // 0xFFFFFFFF until the first sample
    uint32_t max;
    uint32_t average;
};

class CNaviPerformanceRecord {
public:
    enum Item {
        GeoTime,
        MatchTime,
        GuideTime,
        RouteRequestTime,
        RouteParserTime,
        RoutePlanTime,
        RoadConditionTime,
        kItemCount
    };

    CNaviPerformanceRecord();
    virtual ~CNaviPerformanceRecord() = default;

    // The process-wide instance (null when none exists).
    static CNaviPerformanceRecord* Get();
    static CNaviPerformanceRecord* Create();
    static void Destroy();

    // Clears every item (min back to 0xFFFFFFFF).
    void Reset();
    void AddSample(int item, unsigned ms);
    const _Navi_PerformanceItem_t& GetItem(int item) const { return m_items[item]; }

    int SetReportFolder(const unsigned short* path) { return m_target.SetFolder(path); }
    void SetVersion(const char* text) { m_target.SetVersion(text); }
    // Writes navi_performance_report_<version>_<time>.csv into the folder.
    void WriteReport();

private:
    _Navi_PerformanceItem_t m_items[kItemCount];
    navi::NReportTarget m_target;
};
