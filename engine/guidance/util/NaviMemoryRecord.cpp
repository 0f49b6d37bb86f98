/*
 * Holds one process-wide recorder behind an atomic pointer and turns its two lists into two text
 * reports when a recorder is destroyed. Folder and version have to be set before that moment,
 * because the destructor does the writing; without a folder the path is empty, and both writes end
 * in a log line.
 */
#include "engine/guidance/util/NaviMemoryRecord.h"

#include <atomic>
#include <cstdio>
#include <new>
#include <string>

#include "engine/guidance/util/NaviLog.h"

namespace {
std::atomic<CNaviMemoryRecord*> g_memoryRecord{nullptr};

const unsigned short kMutexName[] = {'N', 'a', 'v', 'i', 'M', 'e', 'm', 'o', 'r', 'y', 'R', 'e', 'c',
                                     'o', 'r', 'd', 'M', 'u', 't', 'e', 'x', 0};
}  // namespace

CNaviMemoryRecord* CNaviMemoryRecord::Get() { return g_memoryRecord.load(); }

CNaviMemoryRecord* CNaviMemoryRecord::Create() {
    CNaviMemoryRecord* r = g_memoryRecord.load();
    if (r) return r;
    r = new (std::nothrow) CNaviMemoryRecord();
    CNaviMemoryRecord* expected = nullptr;
    // When two threads both find no instance, only one exchange succeeds. The other deletes its
    // own object and returns the winner, which the failed exchange has stored in expected.
    if (r && !g_memoryRecord.compare_exchange_strong(expected, r)) {
        delete r;
        r = expected;
    }
    return r;
}

// The pointer is cleared before the delete, so Get already returns null while the reports are
// being written.
void CNaviMemoryRecord::Destroy() { delete g_memoryRecord.exchange(nullptr); }

CNaviMemoryRecord::~CNaviMemoryRecord() { WriteReports(); }

void CNaviMemoryRecord::WriteReports() {
    if (!m_mutex.IsCreated()) m_mutex.Create(kMutexName);
    m_mutex.Lock(-1);
    std::string leak, large;
    char line[512];
    for (const auto& it : m_items) {
        std::snprintf(line, sizeof(line), "%d,%s,%d\n", it.size, it.file ? it.file : "", it.line);
        leak += line;
    }
    if (m_items.empty()) leak = "No Memory Leak!";
    for (const auto& it : m_largeItems) {
        std::snprintf(line, sizeof(line), "%d,%d,%s,%d\n", it.size, it.count, it.file ? it.file : "", it.line);
        large += line;
    }
    if (m_largeItems.empty()) large = "No Memory Large!";
    // The file writing below uses only the local texts, so it runs outside the lock.
    m_mutex.Unlock();
    if (!navi::NWriteReportFile(m_target.FilePath("navi_memory_leak_report"), leak))
        NLog(5, "%s", "MemoryLeakReport Write File Fail!!!\n");
    if (!navi::NWriteReportFile(m_target.FilePath("navi_memory_Large_report"), large))
        NLog(5, "%s", "MemoryLargeReport Write File Fail!!!\n");
}
