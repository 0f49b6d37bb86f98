#pragma once
// Memory recorder of a test run. The engine allocator does not record into
// it, so both lists stay empty here; its destructor writes the leak and the
// large-allocation reports. At most one process-wide instance exists, made and
// destroyed by the track test tool.
#include <cstdint>
#include <vector>

#include "engine/guidance/util/NaviReport.h"
#include "engine/guidance/util/ios/NMutex.h"

struct _Navi_MemoryItem_t {
    void* address;
    int32_t size;
    const char* file;
    int32_t line;
};

struct _Navi_LargeMemoryItem_t {
    int32_t size;
    int32_t count;
    const char* file;
    int32_t line;
};

class CNaviMemoryRecord {
public:
    CNaviMemoryRecord() = default;
    virtual ~CNaviMemoryRecord();

    static CNaviMemoryRecord* Get();
    static CNaviMemoryRecord* Create();
    static void Destroy();

    int SetReportFolder(const unsigned short* path) { return m_target.SetFolder(path); }
    void SetVersion(const char* text) { m_target.SetVersion(text); }

private:
    void WriteReports();

    std::vector<_Navi_MemoryItem_t> m_items;
    std::vector<_Navi_LargeMemoryItem_t> m_largeItems;
    CNMutex m_mutex;
    navi::NReportTarget m_target;
};
