#pragma once
// The usage log's writer: records (JSON texts) are collected in a buffer
// behind a head that describes the device and the application; a full
// buffer (or a Flush) becomes one zlib-compressed file in the log folder:
//
//   {"head":{"sv":..,"sw":..,"os":..,"im":..,"pd":..,"ch":..,"sh":..,"mb":..,"ov":..,"ver":"2" },"log":[r1,r2]}
//
// The buffer lock guards the buffer, its used length and record count; the
// file lock guards compressing and writing. Lock order: buffer, then file.
#include <string>
#include <vector>

#include "engine/guidance/util/ios/NMutex.h"
#include "engine/userdata/statistics/navi_engine_statistics_config.h"
#include "vi/vos/vbase/VString.h"

namespace navi_engine_statistics {

class CNaviEngineLogWriter {
public:
    static constexpr int kMinCapacity = 1024;
    static constexpr const char* kDefaultChannel = "tamor";

    CNaviEngineLogWriter();
    ~CNaviEngineLogWriter();
    CNaviEngineLogWriter(const CNaviEngineLogWriter&) = delete;
    CNaviEngineLogWriter& operator=(const CNaviEngineLogWriter&) = delete;

    // Keeps the folder (made when missing) and the capacity (at least
    // 1,024 bytes): 1, or 2 with a capacity of 0 (every record refused).
    int Init(const _tamor_vi::CVString& folder, int capacity, const CNaviEngineStatisticsConfig& config);
    // A new buffer with a head of this channel (empty: "tamor"); records
    // still in the old one are dropped. 1, or 2 when memory is out.
    int SetChannel(const char* channel);
    // 1 taken; 2 not JSON, too long for an empty buffer, or the full buffer
    // could not be saved (the buffer then keeps its records).
    int AddLog(const char* text);
    // Writes the records to a file now: 1 (also when there is none); 2 when
    // the file could not be written (the records stay for the next try).
    int Flush();

    // The head's values as the system gives them now, with the fallbacks.
    std::string BuildHead();

    // The files written since the last call (full paths), oldest first.
    std::vector<std::string> TakeWrittenFiles();
    int Capacity() const { return m_capacity; }
    int UsedLength();
    int HeadLength();
    int RecordCount();
    // Makes every later save fail (tests of the failure path).
    void FailSavesForTest(bool fail) { m_failSaves = fail; }

    // The 45-character name of a log file (without ".dat") from its
    // compressed bytes and the position p (0 to 65) in the alphabet; empty
    // when an argument is unusable.
    static std::string MakeFileName(const unsigned char* data, int length, int p, const std::string& alphabet,
                                    const std::string& key);

private:
    // Under the buffer lock.
    int NewBufferLocked();
    void ReleaseBufferLocked();
    // The buffer holds "..,"+ records: closes it with "]}", saves it, and
    // on failure takes the closing back. 1 or 2.
    int CloseAndSaveLocked();
    // Under the file lock (taken here): compresses the text and writes it.
    int Save(const char* text, int length);

    _tamor_vi::CVString m_folder;
    std::string m_folderUtf8;
    char* m_buffer = nullptr;
    CNMutex m_bufferLock;
    CNMutex m_fileLock;
    int m_used = 0;
    int m_capacity = 0;
    int m_records = 0;
    int m_headLength = 0;
    std::string m_channel = kDefaultChannel;
    CNaviEngineStatisticsConfig m_config;
    std::vector<std::string> m_written;
    bool m_failSaves = false;
};

}  // namespace navi_engine_statistics
