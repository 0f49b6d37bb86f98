/*
 * Keeps running minimum, maximum, sum and count for each timing item and writes them as one CSV
 * line per item. Samples are folded in as they arrive and not stored, so a report can be written
 * at any point between them. Only the instance pointer is atomic; the items are plain fields, so
 * the callers have to order their access.
 */
#include "engine/guidance/util/NaviPerformanceRecord.h"

#include <atomic>
#include <cstdio>

#include "vi/vos/vsi/VLog.h"

namespace {
std::atomic<CNaviPerformanceRecord*> g_performanceRecord{nullptr};
}

CNaviPerformanceRecord::CNaviPerformanceRecord() { Reset(); }

CNaviPerformanceRecord* CNaviPerformanceRecord::Get() { return g_performanceRecord.load(); }

CNaviPerformanceRecord* CNaviPerformanceRecord::Create() {
    CNaviPerformanceRecord* r = g_performanceRecord.load();
    if (r) return r;
    r = new (std::nothrow) CNaviPerformanceRecord();
    CNaviPerformanceRecord* expected = nullptr;
    if (r && !g_performanceRecord.compare_exchange_strong(expected, r)) {
        delete r;
        r = expected;
    }
    return r;
}

void CNaviPerformanceRecord::Destroy() { delete g_performanceRecord.exchange(nullptr); }

void CNaviPerformanceRecord::Reset() {
    // The minimum starts at the largest value so that the first sample replaces it.
    for (auto& it : m_items) it = {0, 0, 0xFFFFFFFFu, 0, 0};
}

void CNaviPerformanceRecord::AddSample(int item, unsigned ms) {
    if (item < 0 || item >= kItemCount) return;
    _Navi_PerformanceItem_t& it = m_items[item];
    if (ms < it.min) it.min = ms;
    if (ms > it.max) it.max = ms;
    // A sum that would wrap restarts the average like a full count does;
    // a wrapped sum would give a meaningless average.
    if (it.count >= 1 && it.count <= 0xFFFFFFFEu && it.sum <= 0xFFFFFFFFu - ms) {
        it.sum += ms;
        it.count += 1;
        // Integer division drops the fraction: samples 4 and 9 give 13 / 2 = 6.
        it.average = it.sum / it.count;
    } else {
        // The first sample after Reset also comes here, because count is 0. Minimum and maximum
        // were updated above and survive a restart.
        it.sum = ms;
        it.count = 1;
        it.average = ms;
    }
}

void CNaviPerformanceRecord::WriteReport() {
    static const char* const kNames[kItemCount] = {"GeoTime",         "MatchTime",     "GuideTime",        "RouteRequestTime",
                                                   "RouteParserTime", "RoutePlanTime", "RoadConditionTime"};
    std::string text;
    for (int i = 0; i < kItemCount; ++i) {
        char line[96];
        // The cast shows the unset minimum 0xFFFFFFFF as -1, so an item without samples reads
        // "-1,0,0".
        std::snprintf(line, sizeof(line), "%s,%d,%d,%d\n", kNames[i], static_cast<int>(m_items[i].min),
                      static_cast<int>(m_items[i].max), static_cast<int>(m_items[i].average));
        text += line;
    }
    if (!navi::NWriteReportFile(m_target.FilePath("navi_performance_report"), text))
        _tamor_vi::CVLog::Log(4, "%s", "CNaviPerformanceRecord Write File Fail!!!\n");
}
