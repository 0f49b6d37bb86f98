#pragma once
// RoadStateReader: the road-state files of the navigation data. A common
// index ("0/0.rs") names for each tile the district files that hold it; a
// district file ("ID/ID.rs") holds per tile a zlib block of 96 half-hour
// status slots and a tail. A query list is answered with one buffer in the
// traffic tile reply format ("TAMOR", 11, 5, k offsets, k records), which
// the historical-traffic worker hands on unchanged.
//
// Files are outside input: sizes are checked in 64 bits, allocations are
// bounded by what the file can hold, and a block that does not inflate to
// exactly its stated size (at least 96 slots) counts as not read.
#include <cstdint>

#include "framework/mapdata/QVDBID.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VFile.h"

// In the global namespace, as the traffic worker that uses it.

// The wall clock of the slot and of the records' time (seconds since the
// epoch, read as local time): the system's unless a function is set (tests,
// commands with a fixed time); null restores it.
typedef int64_t (*RoadStateClockFn)();
void RoadStateSetClock(RoadStateClockFn clock);
int64_t RoadStateNow();
// Weekday of a date by Kim Larsen's formula, 0 Monday to 6 Sunday (the
// Julian calendar before 14 September 1752).
int RoadStateWeekday(int year, int month, int day);
// The slot of a time: 2 x hour + (minute >= 30) + 48 on Saturday and
// Sunday of the local date.
int RoadStateSlot(int64_t when);
// The slot of a historical time: week day 1 (Monday) to 7 (Sunday) and
// hour 0 to 23, at the whole hour; -1 outside those ranges.
int RoadStateHistorySlot(int week, int hour);

class RoadStateReader {
public:
    enum { kResultHeaderSize = 38, kRecordHeaderSize = 40, kSlots = 96 };

    RoadStateReader();
    virtual ~RoadStateReader();
    RoadStateReader(const RoadStateReader&) = delete;
    RoadStateReader& operator=(const RoadStateReader&) = delete;

    // Opens the common index of folder (ending with a separator or not):
    // 1 when ready (also when already ready), else 0.
    virtual int Init(const _tamor_vi::CVString& folder);
    virtual int IsReady();
    virtual int UnInit();
    virtual unsigned int GetMemSize();
    virtual int GetVersion(char*, unsigned int) { return 0; }
    virtual int GetDataVersion(char*, unsigned int) { return 0; }
    virtual int IsLittleEndian() { return 1; }
    virtual int Reserved1() { return 0; }
    virtual int Reserved2() { return 1; }

    // The result buffer (malloc; the caller frees it) and its size: 1, or
    // 0 with *buffer null and *size 0 when memory runs out.
    // Virtual so that a caller can be given another source of replies.
    virtual int QueryRoadStates(const _tamor_vi::CVArray<_tamor_framework::_RSBlockQueryID_t>& queries,
                                unsigned char** buffer, int* size);
    // Makes district file id the open one: 1, or 0 with none open.
    int InitRSIndex(int id);
    // The statuses of a week day and hour instead of the clock's (0, 0:
    // the clock's again), as the online source's historical traffic.
    void SetHistoryTime(int week, int hour);

private:
    struct Result;
    void QueryOne(const _tamor_framework::_RSBlockQueryID_t& q, Result* out);
    void CloseDistrict();

    int m_ready;
    _tamor_vi::CVString m_folder;
    uint32_t m_commonCount;
    unsigned char* m_common;  // 10 x n inflated entries
    int m_district;           // 0 = none open
    _tamor_vi::CVFile m_file;
    uint32_t m_blockCount;
    unsigned char* m_blocks;   // 20 x m index entries
    uint64_t* m_blockOffsets;  // m start offsets
    uint64_t m_fileLength;
    int m_historySlot = -1;  // -1: the clock's slot
};
