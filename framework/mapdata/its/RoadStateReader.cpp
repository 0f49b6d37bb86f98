/*
 * Answers road-state queries from compressed files. Init loads the common index 0/0.rs, which
 * names up to four district files for a tile; QueryOne finds the tile there, has InitRSIndex open
 * a district, looks the tile up again and inflates its block. QueryRoadStates then packs one time
 * slot per tile, and the block's tail when the data is newer, into a single buffer. One district
 * is open at a time, and its file, index and offsets are members, so calls on one reader must not
 * overlap.
 */
#include "framework/mapdata/its/RoadStateReader.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "vi/com/datafile/CommonHeader.h"
#include "vi/com/datafile/SELog.h"
#include "vi/com/datafile/SEUtil.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VError.h"

using _tamor_framework::_RSBlockQueryID_t;
using _tamor_vi::CVByteReader;
using _tamor_vi::CVString;
using navi_engine_search::SEUtil;

namespace {

std::atomic<RoadStateClockFn> g_clock{nullptr};

// Bytes 0 to 5 are the key x, y, level; bytes 6 to 9 are four one-byte district ids.
constexpr uint32_t kCommonEntry = 10;
// Bytes 0 to 5 are the key, 6 and 7 the version, then come three 32-bit sizes: zipped, unzipped
// and one slot.
constexpr uint32_t kBlockEntry = 20;
// zlib inflates at most about 1032 bytes per stored byte: a stated size
// beyond that is not believed (and not allocated).
constexpr uint64_t kMaxInflateRatio = 1032;

uint64_t InflateBound(uint64_t zipped) { return zipped * kMaxInflateRatio + 64; }

// (x, y, level) as unsigned 16-bit values, the files' order.
int CompareKey(const unsigned char* entry, uint16_t x, uint16_t y, uint16_t level) {
    CVByteReader r(entry, 6);
    const uint16_t ex = r.U16(), ey = r.U16(), el = r.U16();
    if (ex != x) return ex < x ? -1 : 1;
    if (ey != y) return ey < y ? -1 : 1;
    if (el != level) return el < level ? -1 : 1;
    return 0;
}

// Lower bound in count entries of width bytes; the equal entry or -1.
int64_t Find(const unsigned char* entries, uint32_t count, uint32_t width, uint16_t x, uint16_t y, uint16_t level) {
    // The entries must be sorted by CompareKey. Those before lo are smaller than the key and those
    // from hi on are not, so among duplicates the first one is found.
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (CompareKey(entries + uint64_t{mid} * width, x, y, level) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // lo equals count when every entry is smaller or there are none, so it is tested before the
    // entry is read.
    if (lo < count && CompareKey(entries + uint64_t{lo} * width, x, y, level) == 0) return lo;
    return -1;
}

bool ReadHeader(_tamor_vi::CVFile* file) {
    navi_engine_search::SECommonHeader header{};
    if (!navi_engine_search::ReadCommonHeader(file, &header)) return false;
    // The endian byte is not examined.
    header.endian[0] = 0;
    return navi_engine_search::VerifyCommonHeader(&header, navi_engine_search::kSEDataFormatVersion) != 0;
}

bool ReadU32(_tamor_vi::CVFile* file, uint32_t* out) {
    unsigned char b[4];
    if (!SEUtil::ReadExactly(b, 4, file)) return false;
    CVByteReader r(b, 4);
    *out = r.U32();
    return true;
}

// The tile size of a level: 16384 for 10 to 15, 8192 for 16 to 19, else 0.
int32_t TileSize(int level) {
    if (level >= 10 && level <= 15) return 16384;
    if (level >= 16 && level <= 19) return 8192;
    return 0;
}

}  // namespace

void RoadStateSetClock(RoadStateClockFn clock) { g_clock.store(clock); }

int64_t RoadStateNow() {
    const RoadStateClockFn clock = g_clock.load();
    return clock ? clock() : static_cast<int64_t>(std::time(nullptr));
}

int RoadStateWeekday(int year, int month, int day) {
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end. The result runs from 0 for Monday to 6 for Sunday: day 1 of month 1 of 2000
    // becomes month 13 of 1999, 2533 - 19 + 4 = 2518, and 2518 % 7 = 5, a Saturday.
    if (month < 3) {
        month += 12;
        year -= 1;
    }
    // The test sees the shifted values: January 1753 arrives as month 13 of 1752 and so already
    // counts as Gregorian.
    const bool julian = year < 1752 || (year == 1752 && (month < 9 || (month == 9 && day < 14)));
    const int base = day + 2 * month + 3 * (month + 1) / 5 + year + year / 4;
    return julian ? (base + 5) % 7 : (base - year / 100 + year / 400) % 7;
}

int RoadStateSlot(int64_t when) {
    const std::time_t t = static_cast<std::time_t>(when);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_year counts from 1900 and tm_mon from 0, while RoadStateWeekday takes the full year and
    // months from 1.
    const int weekday = RoadStateWeekday(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // The second day type: Saturday and Sunday.
    const bool second = weekday == 5 || weekday == 6;
    // Two slots per hour, the second day type starting at 48: Saturday 18:40 gives 36 + 1 + 48 =
    // 85, and the highest slot is 95.
    return 2 * local.tm_hour + (local.tm_min >= 30 ? 1 : 0) + (second ? 48 : 0);
}

// Weeks 1 to 7 stand for Monday to Sunday, so 6 and 7 use the second day type. Just the first half
// hour can be chosen: week 6, hour 18 gives 84.
int RoadStateHistorySlot(int week, int hour) {
    if (week < 1 || week > 7 || hour < 0 || hour > 23) return -1;
    return 2 * hour + (week >= 6 ? 48 : 0);
}

// A pair out of range, such as 0 and 0, stores -1, and queries then take their slot from the
// clock.
void RoadStateReader::SetHistoryTime(int week, int hour) { m_historySlot = RoadStateHistorySlot(week, hour); }

// The answer for one tile before packing. It owns block but has no destructor; QueryRoadStates
// frees it. found may be true with a null block, when the stored version is older than the
// caller's or the data could not be read.
struct RoadStateReader::Result {
    uint16_t x = 0, y = 0, level = 0, version = 0;
    uint32_t zipSize = 0, unzipSize = 0, slotSize = 0;
    unsigned char* block = nullptr;  // inflated, or null
    bool found = false;
    uint32_t queryVersion = 0;
};

RoadStateReader::RoadStateReader()
    : m_ready(0),
      m_commonCount(0),
      m_common(nullptr),
      m_district(0),
      m_blockCount(0),
      m_blocks(nullptr),
      m_blockOffsets(nullptr),
      m_fileLength(0) {}

RoadStateReader::~RoadStateReader() { UnInit(); }

int RoadStateReader::IsReady() { return m_ready; }

// The index and the offsets describe the open file, so they go together with it. District 0 means
// none is open, which makes the next InitRSIndex load afresh.
void RoadStateReader::CloseDistrict() {
    m_file.Close();
    std::free(m_blocks);
    std::free(m_blockOffsets);
    m_blocks = nullptr;
    m_blockOffsets = nullptr;
    m_blockCount = 0;
    m_district = 0;
    m_fileLength = 0;
}

// May be repeated, since the freed pointers are set to null. The folder and the chosen history
// slot are kept.
int RoadStateReader::UnInit() {
    CloseDistrict();
    std::free(m_common);
    m_common = nullptr;
    m_commonCount = 0;
    m_ready = 0;
    return 1;
}

unsigned int RoadStateReader::GetMemSize() { return 10 * m_commonCount + 20 * m_blockCount + 56; }

int RoadStateReader::Init(const CVString& folder) {
    // A ready reader ignores the folder passed in; call UnInit first to switch to another one.
    if (m_ready) return 1;
    UnInit();
    const CVString base = _tamor_vi::VEnsureTrailingSlash(folder);
    _tamor_vi::CVFile file;
    if (!file.Open(base + "0/0.rs", _tamor_vi::CVFile::kRead)) {
        SE_LOG_DEBUG("Init()1 failed");
        return V_FAIL(0, "%s", "the road-state index 0/0.rs cannot be opened");
    }
    if (!ReadHeader(&file)) {
        SE_LOG_ERROR("VerifyCommonHeader failed");
        return 0;
    }
    uint32_t count = 0, zipped = 0;
    if (!ReadU32(&file, &count)) {
        SE_LOG_ERROR("Read CommonBlockCnt failed");
        return V_FAIL(0, "%s", "the road-state index is cut short");
    }
    if (!ReadU32(&file, &zipped)) {
        SE_LOG_ERROR("Read ZipSize failed");
        return V_FAIL(0, "%s", "the road-state index is cut short");
    }
    // Computed in 64 bits so that a large count cannot wrap. A 4-byte stream, for example, is
    // credited with at most 4 * 1032 + 64 = 4192 bytes, so 419 entries pass and 420 are refused
    // before memory is allocated.
    const uint64_t inflated = uint64_t{kCommonEntry} * count;
    if (!SEUtil::RangeInFile(&file, 76, zipped) || inflated > InflateBound(zipped) || inflated > 0x7FFFFFFF) {
        SE_LOG_ERROR("Read RsBlockIndex failed");
        return V_FAIL(0, "road-state index: %u entries in a stream of %u bytes do not fit the file", count, zipped);
    }
    // One allocation serves both: the entries at the front and the compressed stream behind them,
    // at offset inflated.
    unsigned char* mem = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(inflated + zipped + 1)));
    if (!mem) {
        SE_LOG_ERROR("Allocate memory failed");
        return 0;
    }
    if (!SEUtil::ReadAt(&file, 76, mem + inflated, zipped)) {
        SE_LOG_ERROR("Read RsBlockIndex failed");
        std::free(mem);
        return 0;
    }
    uint32_t produced = 0;
    // The stream must inflate to exactly 10 n bytes (one byte of room more
    // tells a longer stream apart).
    if (!SEUtil::Inflate(mem + inflated, zipped, mem, static_cast<uint32_t>(inflated + 1), &produced) ||
        produced != inflated) {
        std::free(mem);
        UnInit();
        return V_FAIL(0, "%s", "the road-state index does not inflate to its entries");
    }
    // The members are set after the last check, so a failed Init leaves the reader not ready.
    m_common = mem;
    m_commonCount = count;
    m_folder = base;
    m_ready = 1;
    return 1;
}

int RoadStateReader::InitRSIndex(int id) {
    if (!m_ready) return 0;
    // Consecutive tiles of one district reuse the loaded index without touching the disk.
    if (id == m_district && m_district != 0) return 1;
    CloseDistrict();
    CVString name;
    char text[32];
    // District 5 is read from 5/5.rs below the folder.
    std::snprintf(text, sizeof text, "%d/%d%s", id, id, ".rs");
    if (!m_file.Open(m_folder + text, _tamor_vi::CVFile::kRead)) {
        SE_LOG_ERROR("InitRSIndex() failed");
        return 0;
    }
    if (!ReadHeader(&m_file)) {
        SE_LOG_ERROR("VerifyCommonHeader failed");
        CloseDistrict();
        return 0;
    }
    uint32_t count = 0;
    if (!ReadU32(&m_file, &count)) {
        SE_LOG_ERROR("Read RsBlockCnt failed");
        CloseDistrict();
        return 0;
    }
    const uint64_t indexBytes = uint64_t{kBlockEntry} * count;
    if (!SEUtil::RangeInFile(&m_file, 72, indexBytes)) {
        SE_LOG_ERROR("Read RsBlockIndex failed");
        CloseDistrict();
        return 0;
    }
    // The index, and beside it the m block offsets (8 bytes each here).
    unsigned char* mem = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(indexBytes + 1)));
    if (!mem) {
        SE_LOG_ERROR("Allocate memory failed");
        CloseDistrict();
        return 0;
    }
    // An empty index is valid and needs no read.
    if (count && !SEUtil::ReadAt(&m_file, 72, mem, static_cast<uint32_t>(indexBytes))) {
        SE_LOG_ERROR("Read RsBlockIndex failed");
        std::free(mem);
        CloseDistrict();
        return 0;
    }
    m_blocks = mem;
    m_blockOffsets = reinterpret_cast<uint64_t*>(std::malloc(8 * uint64_t{count} + 8));
    if (!m_blockOffsets) {
        SE_LOG_ERROR("Allocate memory failed");
        CloseDistrict();
        return 0;
    }
    // Blocks lie back to back behind the index in entry order, so each offset is the sum of the
    // zipped sizes before it. With two entries the index ends at 72 + 40 = 112; if the first block
    // takes 100 bytes, the second starts at 212.
    uint64_t at = 72 + indexBytes;
    for (uint32_t i = 0; i < count; ++i) {
        m_blockOffsets[i] = at;
        CVByteReader r(mem + uint64_t{i} * kBlockEntry + 8, 4);
        at += r.U32();
    }
    m_blockCount = count;
    m_district = id;
    m_fileLength = SEUtil::FileLength(&m_file);
    return 1;
}

void RoadStateReader::QueryOne(const _RSBlockQueryID_t& q, Result* out) {
    // The cut to 16 bits matches the stored keys: column -1 is looked up as 65535.
    out->x = static_cast<uint16_t>(q.x);
    out->y = static_cast<uint16_t>(q.y);
    out->level = static_cast<uint16_t>(q.level);
    out->queryVersion = static_cast<uint32_t>(q.GeoVer);
    const int64_t entry = Find(m_common, m_commonCount, kCommonEntry, out->x, out->y, out->level);
    // An unlisted tile stays not found, and its record later repeats the caller's version without
    // data.
    if (entry < 0) return;
    const unsigned char* ids = m_common + static_cast<uint64_t>(entry) * kCommonEntry + 6;
    for (int k = 0; k < 4; ++k) {
        const int id = static_cast<int8_t>(ids[k]);
        // 0 marks an unused place. A district that cannot be opened is passed over, so another one
        // may still supply the tile.
        if (id == 0 || !InitRSIndex(id)) continue;
        const int64_t b = Find(m_blocks, m_blockCount, kBlockEntry, out->x, out->y, out->level);
        if (b < 0) continue;
        CVByteReader r(m_blocks + static_cast<uint64_t>(b) * kBlockEntry + 6, 14);
        out->version = r.U16();
        out->zipSize = r.U32();
        out->unzipSize = r.U32();
        out->slotSize = r.U32();
        out->found = true;
        if (out->version < out->queryVersion) return;  // found, no data wanted
        const uint64_t slots = uint64_t{kSlots} * out->slotSize;
        const uint64_t offset = m_blockOffsets[b];
        // Sizes the file cannot hold, or a block too small for its slots,
        // count as not read.
        if (slots > out->unzipSize || !SEUtil::RangeFits(m_fileLength, offset, out->zipSize) ||
            out->unzipSize > InflateBound(out->zipSize) || out->unzipSize > 0x7FFFFFF0u)
            continue;
        std::vector<unsigned char> zipped(out->zipSize);
        // The extra byte lets a stream longer than stated show itself, since produced then differs
        // from unzipSize.
        unsigned char* block = static_cast<unsigned char*>(std::malloc(uint64_t{out->unzipSize} + 1));
        uint32_t produced = 0;
        if (block && SEUtil::ReadAt(&m_file, offset, zipped.data(), out->zipSize) &&
            SEUtil::Inflate(zipped.data(), out->zipSize, block, out->unzipSize + 1, &produced) &&
            produced == out->unzipSize) {
            // Ownership of the block passes to the result.
            out->block = block;
            return;
        }
        // After a failed read the loop goes on to the next district; found stays set, so the
        // version last read is still reported.
        std::free(block);
    }
    if (!out->found) out->version = static_cast<uint16_t>(out->queryVersion);
}

// Returns 1 even when the reader is not ready or tiles are missing; their records then carry no
// data. The buffer comes from malloc and passes to the caller. It holds a header, one 32-bit
// offset per query, then the records in query order.
int RoadStateReader::QueryRoadStates(const _tamor_vi::CVArray<_RSBlockQueryID_t>& queries, unsigned char** buffer,
                                     int* size) {
    if (!buffer || !size) return 0;
    *buffer = nullptr;
    *size = 0;
    const int k = queries.GetSize();
    std::vector<Result> results(static_cast<std::size_t>(k));
    if (m_ready)
        for (int i = 0; i < k; ++i) QueryOne(queries[i], &results[static_cast<std::size_t>(i)]);
    else
        for (int i = 0; i < k; ++i) {
            Result& r = results[static_cast<std::size_t>(i)];
            r.x = static_cast<uint16_t>(queries[i].x);
            r.y = static_cast<uint16_t>(queries[i].y);
            r.level = static_cast<uint16_t>(queries[i].level);
            r.queryVersion = static_cast<uint32_t>(queries[i].GeoVer);
            r.version = static_cast<uint16_t>(r.queryVersion);
        }
    // What each record carries: the slot when the block is read and not
    // older than the caller's, the tail as well when it is newer.
    std::vector<uint32_t> slotBytes(results.size()), tailBytes(results.size());
    uint64_t total = kResultHeaderSize;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Result& r = results[i];
        if (r.block && r.version >= r.queryVersion) slotBytes[i] = r.slotSize;
        // QueryOne accepted the block only if its slots fit in unzipSize, so this cannot go below
        // 0.
        if (r.block && r.version > r.queryVersion) tailBytes[i] = r.unzipSize - kSlots * r.slotSize;
        total += 4 + kRecordHeaderSize + uint64_t{slotBytes[i]} + tailBytes[i];
    }
    auto release = [&results] {
        for (Result& r : results) std::free(r.block);
    };
    // The limit keeps the total within the int that reports it.
    unsigned char* out = total <= 0x7FFFFFFF ? static_cast<unsigned char*>(std::malloc(total)) : nullptr;
    if (!out) {
        release();
        return 0;
    }
    const int64_t now = RoadStateNow();
    // Rounds down to the 300-second step: 1800000130 becomes 1800000000. The stamp follows the
    // clock even when a history slot is chosen.
    const uint32_t stamp = static_cast<uint32_t>(now - now % 300);
    const int slot = m_historySlot >= 0 ? m_historySlot : RoadStateSlot(now);
    _tamor_vi::CVByteWriter w;
    w.FixedText("TAMOR", 32);
    w.U16(11);
    w.U16(5);
    w.U16(static_cast<uint16_t>(k));
    // Offsets count from the start of the buffer, so with two queries the first record begins 8
    // bytes after the header. The sums must match those behind total, or the copies below would
    // run past the buffer.
    uint64_t at = kResultHeaderSize + 4 * uint64_t(k);
    for (std::size_t i = 0; i < results.size(); ++i) {
        w.U32(static_cast<uint32_t>(at));
        at += kRecordHeaderSize + uint64_t{slotBytes[i]} + tailBytes[i];
    }
    std::memcpy(out, w.Data().data(), w.Pos());
    uint64_t pos = w.Pos();
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Result& r = results[i];
        // Columns and rows are signed: tiles west or south of 0 keep their
        // true rectangle.
        const int32_t d = TileSize(r.level);
        // For x = 65535 at level 15 the cast gives -1, so left is -16384 and right is 0. A level
        // without a tile size yields a rectangle of zeros.
        const int32_t left = static_cast<int16_t>(r.x) * d, bottom = static_cast<int16_t>(r.y) * d;
        _tamor_vi::CVByteWriter rec;
        rec.U32(r.found ? r.version : static_cast<uint16_t>(r.queryVersion));
        rec.U16(2);
        rec.U32(stamp);
        rec.U32(0);
        rec.S32(left);
        rec.S32(bottom);
        rec.S32(left + d);
        rec.S32(bottom + d);
        rec.U16(2);
        rec.U32(slotBytes[i]);
        rec.U32(tailBytes[i]);
        std::memcpy(out + pos, rec.Data().data(), rec.Pos());
        pos += rec.Pos();
        if (slotBytes[i]) {
            // Slots have equal size and lie in slot order: with 10-byte slots, slot 85 starts at
            // byte 850.
            std::memcpy(out + pos, r.block + uint64_t{static_cast<uint32_t>(slot)} * r.slotSize, slotBytes[i]);
            pos += slotBytes[i];
        }
        if (tailBytes[i]) {
            // The tail is what follows the last slot of the block.
            std::memcpy(out + pos, r.block + uint64_t{kSlots} * r.slotSize, tailBytes[i]);
            pos += tailBytes[i];
        }
    }
    // The records hold copies, so the inflated blocks can go.
    release();
    *buffer = out;
    *size = static_cast<int>(total);
    return 1;
}
