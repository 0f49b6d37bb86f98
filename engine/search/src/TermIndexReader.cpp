/*
 * Finds a term's posting lists in the name section and the other section of an index and gives
 * them out as one stream merged by id. Init keeps each section's high index in memory;
 * OpenHandleByName has FindList go from there to one block, and ReadList from the block to a list.
 * GetIndexVector takes postings that Refill decodes in batches, while Have inflates more of a long
 * list when a cursor gets there. Cursors and the cache m_inflated share each deflated list's
 * ListSource, so a list dropped from the cache lives on while a cursor reads it. Handles end with
 * CloseHandle.
 */
#include "engine/search/src/TermIndexReader.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <zlib.h>

#include "vi/com/datafile/SELog.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VLog.h"
#include "vi/vos/vsi/VMem.h"

namespace navi_engine_search {

// The units of a list: all of a plain or small list; of a large deflated
// one as far as the cursors reading it have needed, with the stream that
// gives the rest.
struct TermIndexReader::ListSource {
    std::vector<uint16_t> units;
    // True when no more units will come, be it that the list is whole, has ended or has failed. It
    // starts true so that lists filled in one go need no stream.
    bool complete = true;
    uint64_t estimate = 0;  // units, for the size a cursor reports before the end
    // Streaming: the deflated bytes, the stream and the bytes it gave.
    std::vector<unsigned char> packed;
    // zlib's inflate state refers back to the z_stream it was set up with, which is why a
    // ListSource cannot be copied and is held by shared_ptr.
    z_stream zs{};
    // Set once inflateInit has succeeded, so that End calls inflateEnd once and only for a stream
    // that exists.
    bool open = false;
    // All three count inflated bytes, not units: passing firstCap is logged, passing lastCap ends
    // the list.
    uint64_t produced = 0, firstCap = 0, lastCap = 0;
    int carry = -1;  // the low byte of a unit the last piece cut

    ListSource() = default;
    ListSource(const ListSource&) = delete;
    ListSource& operator=(const ListSource&) = delete;
    ~ListSource() { End(); }
    // Units already inflated stay readable. Swapping with an empty vector gives the deflated
    // bytes' memory back, where clear() would keep the capacity.
    void End() {
        if (open) inflateEnd(&zs);
        open = false;
        complete = true;
        std::vector<unsigned char>().swap(packed);
    }
    // Inflates the next piece; false when the list ends or fails.
    bool Step() {
        if (complete) return false;
        unsigned char piece[16384];
        zs.next_out = piece;
        zs.avail_out = sizeof piece;
        // The stream was given all its input at the start, so a list cut short ends in an error
        // code here, not in a wait for more.
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const uint32_t got = static_cast<uint32_t>(sizeof piece - zs.avail_out);
        const uint64_t before = produced;
        produced += got;
        // What a whole inflation allows: twice the deflated size, and on the
        // retry four times.
        if (before <= firstCap && produced > firstCap) SE_LOG_ERROR("unzip term index list failed");
        // A piece that passes the cap is dropped whole, while the units of earlier pieces stay.
        // With lastCap 160000, the tenth full piece brings produced to 163840 and ends the list.
        if (produced > lastCap || (rc != Z_OK && rc != Z_STREAM_END)) {
            SE_LOG_ERROR("unzip term index list failed twice.");
            End();
            return false;
        }
        for (uint32_t i = 0; i < got; ++i) {
            // A piece may end in the middle of a unit. If 0x34 is its last byte and 0x12 the first
            // of the next, carry holds 0x34 over and the unit becomes 0x1234. A byte still held at
            // the list's end gives no unit.
            if (carry < 0) {
                carry = piece[i];
            } else {
                units.push_back(static_cast<uint16_t>(carry | (piece[i] << 8)));
                carry = -1;
            }
        }
        if (rc == Z_STREAM_END) End();
        // The last piece still counts as progress, so Have looks at the size again before it gives
        // up.
        return got > 0 || !complete;
    }
};

struct TermIndexReader::Cursor {
    // Index in source->units of the next unit to decode. It belongs to the cursor, so several
    // cursors can be at different places of one shared list.
    uint32_t consumed;
    uint32_t kind;
    uint32_t high;  // H of the postings that follow
    int nameSection;
    // The units, shared with the cache of inflated lists: a very common
    // term (号 of every address) is opened without copying its million
    // postings, and without inflating them before they are read.
    std::shared_ptr<ListSource> source;
    OffsetData buffer[kTermDecodeBatch];
    // Decoded postings lie in buffer from read up to fill; when the two meet, Refill has to run.
    uint32_t fill;
    uint32_t read;
};

struct TermIndexReader::Handle {
    Cursor* cursors[2];  // name section, other section; either may be null
};

TermIndexReader::~TermIndexReader() { UnInit(); }

int TermIndexReader::UnInit() {
    // Drops only the cache's share of the lists; cursors still open keep theirs.
    m_inflated.clear();
    m_inflatedUnits = 0;
    for (Section& s : m_sections) {
        s.high.Free();
        s.count = 0;
    }
    m_block.Free();
    m_ready = 0;
    return 1;
}

// Counts the units in memory now. m_inflatedUnits is the sum charged by Remember instead, and the
// two differ for a list that is still being streamed.
uint64_t TermIndexReader::InflatedUnits() const {
    uint64_t n = 0;
    for (const auto& e : m_inflated) n += e.second.source->units.size();
    return n;
}

// Steps the stream until unit i is there; false when the list ends or fails before it. New units
// may move the vector, so a pointer into it must be fetched again after this call.
bool TermIndexReader::Have(ListSource& s, uint64_t i) {
    while (i >= s.units.size())
        if (!s.Step()) return i < s.units.size();
    return true;
}

// The units given are the charge for the list: its unit count when whole, its deflated size when
// streamed. A list above half the limit is not kept, since it would push out too many others.
void TermIndexReader::Remember(uint32_t offset, const std::shared_ptr<ListSource>& source, uint64_t units) {
    if (units > kInflatedCacheUnits / 2) return;
    // Drops the list with the oldest use stamp until the new one fits. What is taken off is the
    // charge stored with it, so the sum stays right even if a streamed list has grown since.
    while (m_inflatedUnits + units > kInflatedCacheUnits && !m_inflated.empty()) {
        auto oldest = m_inflated.begin();
        for (auto it = m_inflated.begin(); it != m_inflated.end(); ++it)
            if (it->second.used < oldest->second.used) oldest = it;
        m_inflatedUnits -= oldest->second.units;
        m_inflated.erase(oldest);
    }
    // ReadList comes here only after missing this offset in the cache, so no list is charged
    // twice.
    Inflated& keep = m_inflated[offset];
    keep.source = source;
    keep.units = units;
    keep.used = ++m_useClock;
    m_inflatedUnits += units;
}

unsigned int TermIndexReader::GetMemSize() { return 2100 + 8 * (m_sections[0].count + m_sections[1].count); }

// The closing entry that LoadSection adds is not counted. Without the m_ready test, the count of 0
// in an unloaded section would wrap to a huge number.
unsigned int TermIndexReader::GetHighIndexCount(int section) const {
    if (!m_ready || section < 0 || section > 1) return 0;
    return m_sections[section].count - 1;
}

// Worked values: 0 to 3 give 0, 3, 4, 6; 4 and 5 give 12 and 14; 6 to 10 wrap round to 0, 2, 4, 6,
// 8; 11 gives 10. The mapping cannot be undone, as 2 and 8 both give 4.
uint8_t TermIndexReader::RemapOtherPosition(unsigned p) {
    if (p <= 1) return static_cast<uint8_t>(3 * p);
    if (p <= 3) return static_cast<uint8_t>(2 * p);
    if (p <= 10) return static_cast<uint8_t>((2 * p + 4) % 16);
    return static_cast<uint8_t>(p - 1);
}

// Needs m_file and m_sectionOffset to be set beforehand; the folder and district are not used.
// When already loaded it returns 1 without reading again, so a changed file needs UnInit first.
int TermIndexReader::Init(const _tamor_vi::CVString&, int) {
    if (m_ready) return 1;
    UnInit();
    if (!m_file) return 0;
    m_fileLength = SEUtil::FileLength(m_file);
    const uint32_t s = m_sectionOffset;
    // The header read below goes on from the position this seek leaves, so nothing may move the
    // file in between.
    if (m_file->Seek(static_cast<int>(s), 0) != static_cast<int>(s)) {
        SE_LOG_ERROR("read common header failed");
        return V_FAIL(0, "the term index at %u lies past the end of the file", s);
    }
    unsigned char head[8];
    if (!SEUtil::ReadExactly(head, sizeof head, m_file)) {
        SE_LOG_ERROR("read header failed");
        return V_FAIL(0, "the term index at %u is cut short", s);
    }
    _tamor_vi::CVByteReader r(head, sizeof head);
    // The declarators are evaluated in order, so the name section's offset is read first. Both
    // offsets count from m_sectionOffset, which LoadSection adds.
    const uint32_t nameAt = r.U32(), otherAt = r.U32();
    if (!LoadSection(nameAt, &m_sections[kNameSection])) {
        SE_LOG_ERROR("can't init name section index");
        UnInit();
        return 0;
    }
    if (!LoadSection(otherAt, &m_sections[kOtherSection])) {
        SE_LOG_ERROR("can't init other section index");
        UnInit();
        return 0;
    }
    // Room for the one block a look-up reads: 8 bytes that are passed over, then 8 per entry.
    // FindList reuses it for each section.
    if (!m_block.Allocate(8 + 8 * kTermBlockMax)) {
        UnInit();
        return V_FAIL(0, "no memory for a term index block");
    }
    m_ready = 1;
    return 1;
}

// Flattens the section's chain of high-index blocks into one sorted array that FindList can search
// without reading the file. Each block is a 2-byte count, 8 bytes passed over and 8 bytes per
// entry.
int TermIndexReader::LoadSection(uint32_t headerOffset, Section* section) {
    const uint64_t at = static_cast<uint64_t>(m_sectionOffset) + headerOffset;
    unsigned char head[16];
    if (!SEUtil::RangeInFile(m_file, at, 0)) {
        SE_LOG_ERROR("seek to %d failed", static_cast<int>(at));
        return V_FAIL(0, "a term section header at %llu lies past the end of the file",
                      static_cast<unsigned long long>(at));
    }
    if (!SEUtil::ReadAt(m_file, at, head, sizeof head)) {
        SE_LOG_ERROR("read section header failed");
        return V_FAIL(0, "the term section header at %llu is cut short", static_cast<unsigned long long>(at));
    }
    _tamor_vi::CVByteReader r(head, sizeof head);
    const uint32_t entries = r.U32(), highOffset = r.U32(), highLength = r.U32(), lowOffset = r.U32();
    SELogAt(_tamor_vi::CVLog::kDebug, "index block size %d, high index offset %d, low index offset %d",
            static_cast<int>(entries), static_cast<int>(highOffset), static_cast<int>(lowOffset));
    const uint64_t highAt = static_cast<uint64_t>(m_sectionOffset) + highOffset;
    // Each entry takes 8 bytes of the area, and the area lies in the file.
    if (entries > highLength / 8 || !SEUtil::RangeInFile(m_file, highAt, highLength)) {
        SE_LOG_ERROR("allocate %d failed", static_cast<int>(entries));
        return V_FAIL(0, "a term section claims %u high-index entries in an area of %u bytes at %llu", entries,
                      highLength, static_cast<unsigned long long>(highAt));
    }
    if (!section->high.Allocate(static_cast<uint64_t>(entries) + 1)) {
        SE_LOG_ERROR("allocate %d failed", static_cast<int>(entries + 1));
        return V_FAIL(0, "no memory for %u high-index entries", entries);
    }
    uint32_t collected = 0;
    uint64_t done = 0, pos = highAt;
    unsigned char block[8 + 8 * kTermBlockMax];
    // Ends when the entries are collected or the area is used up, whichever comes first. An empty
    // block still moves on by 10 bytes, so a run of them cannot hold the loop; one of 3 entries
    // takes 34.
    while (collected < entries && done < highLength) {
        unsigned char countBytes[2];
        bool ok = SEUtil::ReadAt(m_file, pos, countBytes, 2);
        const unsigned count = countBytes[0] | (countBytes[1] << 8);
        // The count is checked before the read, as it decides how many bytes go into the fixed
        // buffer.
        ok = ok && count <= kTermBlockMax && SEUtil::ReadAt(m_file, pos + 2, block, 8 + 8 * count);
        if (!ok) {
            SE_LOG_ERROR("Read header at %u failed", static_cast<unsigned>(pos));
            SE_LOG_ERROR("read offset failed");
            return V_FAIL(0, "the high-index block at %llu cannot be read", static_cast<unsigned long long>(pos));
        }
        _tamor_vi::CVByteReader b(block + 8, 8 * count);
        for (unsigned k = 0; k < count && collected < entries; ++k) {
            HighEntry& e = section->high[collected++];
            e.key = b.U32();
            const uint64_t abs = static_cast<uint64_t>(b.U32()) + m_sectionOffset;
            // A sum beyond 32 bits is pinned to the largest offset, as wrapping would turn it into
            // a low one that looks valid.
            e.offset = abs > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(abs);
        }
        done += 10 + 8ull * count;
        pos += 10 + 8ull * count;
    }
    // Closes the array with the greatest possible key. It is included in count, so code that wants
    // the real entries takes one off.
    section->high[collected] = HighEntry{0xFFFFFFFFu, 0};
    section->count = collected + 1;
    return 1;
}

// Null is accepted, so callers can pass both sections' cursors without asking which were found.
void TermIndexReader::FreeCursor(Cursor* c) {
    if (c) VDelete(c);
}

// Gives 1 with a cursor in *out, 0 when the list belongs to another term, and -1 when it cannot be
// read; *out is set only with 1. The offset is absolute and also the list's key in the cache.
int TermIndexReader::ReadList(uint32_t offset, uint32_t h2, Cursor** out) {
    unsigned char head[12];
    if (!SEUtil::RangeFits(m_fileLength, offset, 0)) {
        SE_LOG_ERROR("seek to %d failed", static_cast<int>(offset));
        return -1;
    }
    if (!SEUtil::ReadAt(m_file, offset, head, sizeof head)) {
        SE_LOG_ERROR("read id failed");
        return -1;
    }
    _tamor_vi::CVByteReader r(head, sizeof head);
    r.U32();
    const uint32_t hash = r.U32(), sizeKind = r.U32();
    // The block matched the first hash only. The second one, stored with the list, tells apart
    // terms that share the first.
    if (hash != h2) {
        SE_LOG_DEBUG("Two term are different: %u %u", hash, h2);
        return 0;
    }
    // The low two bits are the kind and the rest is the size. A value of 401 is kind 1 with size
    // 100: 100 plain units, so 200 stored bytes. For other kinds the size is the number of
    // deflated bytes.
    const uint32_t kind = sizeKind & 3, size = sizeKind >> 2;
    const uint64_t stored = kind == 1 ? 2ull * size : size;
    const uint32_t dataAt = offset + static_cast<uint32_t>(sizeof head);
    if (!SEUtil::RangeFits(m_fileLength, dataAt, stored)) {
        SE_LOG_ERROR("read term index list failed");
        return -1;
    }
    Cursor* c = VNew(Cursor, 1);
    if (!c) {
        SE_LOG_ERROR("allocate %u memory failed", static_cast<unsigned>(sizeof(Cursor)));
        return -1;
    }
    c->kind = kind;
    // Plain lists are read from the file at each opening; deflated ones are looked up first, to
    // save inflating them again. A hit also shares whatever another cursor has already inflated.
    if (kind != 1) {
        auto known = m_inflated.find(offset);
        if (known != m_inflated.end()) {
            known->second.used = ++m_useClock;
            c->source = known->second.source;
            *out = c;
            return 1;
        }
    }
    auto source = std::make_shared<ListSource>();
    if (kind != 1 && size > kStreamedListBytes) {
        // Inflated as it is read: its first piece now, so that a list that
        // does not inflate gives no handle.
        ListSource& ls = *source;
        ls.packed.resize(size);
        ls.firstCap = 2ull * size;
        ls.lastCap = 4ull * size;
        ls.estimate = size;  // 2 * size bytes of units at most (one retry allowed beyond)
        // Must come before Have below: on a complete source Step returns at once and nothing would
        // be inflated.
        ls.complete = false;
        if (!SEUtil::ReadAt(m_file, dataAt, ls.packed.data(), size)) {
            SE_LOG_ERROR("read term index list failed");
            FreeCursor(c);
            return -1;
        }
        // The stream reads straight from packed, which therefore must not be resized until End
        // lets it go.
        ls.zs.next_in = ls.packed.data();
        ls.zs.avail_in = size;
        if (inflateInit(&ls.zs) != Z_OK) {
            SE_LOG_ERROR("unzip term index list failed twice.");
            ls.complete = true;
            FreeCursor(c);
            return -1;
        }
        ls.open = true;
        if (!Have(ls, 0)) {
            FreeCursor(c);
            return -1;
        }
        c->source = source;
        // The final unit count is not known yet, so the deflated size is charged, the same figure
        // as the estimate.
        Remember(offset, source, size);
        *out = c;
        return 1;
    }
    SEBlock<unsigned char> bytes;
    uint32_t produced = 0;
    if (kind == 1) {
        if (!bytes.Allocate(stored) || !SEUtil::ReadAt(m_file, dataAt, bytes.Data(), static_cast<uint32_t>(stored))) {
            SE_LOG_ERROR("read term index list failed");
            FreeCursor(c);
            return -1;
        }
        produced = static_cast<uint32_t>(stored);
    } else {
        SEBlock<unsigned char> packed;
        if (!packed.Allocate(stored) || !SEUtil::ReadAt(m_file, dataAt, packed.Data(), size)) {
            SE_LOG_ERROR("read term index list failed");
            FreeCursor(c);
            return -1;
        }
        // The list's inflated size is not stored: twice its deflated size,
        // and on a second try four times, is what it may take.
        if (!bytes.Allocate(2ull * size) || !SEUtil::Inflate(packed.Data(), size, bytes.Data(), 2 * size, &produced)) {
            SE_LOG_ERROR("unzip term index list failed");
            if (!bytes.Allocate(4ull * size) ||
                !SEUtil::Inflate(packed.Data(), size, bytes.Data(), 4 * size, &produced)) {
                SE_LOG_ERROR("unzip term index list failed twice.");
                FreeCursor(c);
                return -1;
            }
        }
    }
    // An odd last byte is dropped: 201 bytes give 100 units.
    const uint32_t unitCount = produced / 2;
    source->units.reserve(unitCount);
    for (uint32_t i = 0; i < unitCount; ++i)
        source->units.push_back(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    source->estimate = unitCount;
    c->source = source;
    if (kind != 1) Remember(offset, source, unitCount);
    *out = c;
    return 1;
}

// Narrows by h1 from the high index to a block and then to an entry, and leaves the check of h2 to
// ReadList. The term itself serves only the log. Null covers both a term that is not there and a
// read that failed.
TermIndexReader::Cursor* TermIndexReader::FindList(const Section& section, const char* term, uint32_t h1, uint32_t h2) {
    const uint32_t entries = section.count ? section.count - 1 : 0;
    const HighEntry* high = section.high.Data();
    // The block whose smallest key is the greatest not above h1.
    const HighEntry* after =
        std::upper_bound(high, high + entries, h1, [](uint32_t k, const HighEntry& e) { return k < e.key; });
    // With block keys 100, 500 and 900 and h1 = 600, `after` is the entry of 900 and the block of
    // 500 is read. It equals `high` when h1 is below the first key or the section is empty.
    if (after == high) {
        SE_LOG_DEBUG("Can't find offset for term %s", term);
        return nullptr;
    }
    const uint32_t blockAt = (after - 1)->offset;
    unsigned char countBytes[2];
    unsigned count = 0;
    bool ok = SEUtil::ReadAt(m_file, blockAt, countBytes, 2);
    count = countBytes[0] | (countBytes[1] << 8);
    ok = ok && count <= kTermBlockMax &&
         SEUtil::ReadAt(m_file, static_cast<uint64_t>(blockAt) + 2, m_block.Data(), 8 + 8 * count);
    // An empty block has to stop here, since keyAt(count - 1) below would wrap round to an index
    // far outside it.
    if (!ok || count == 0) {
        SE_LOG_ERROR("can't read block at %u for term %s", blockAt, term);
        return nullptr;
    }
    // Entries start 8 bytes into m_block, each a key followed by its offset; that is why offsetAt
    // starts at 12.
    auto keyAt = [&](unsigned k) {
        const unsigned char* p = m_block.Data() + 8 + 8 * k;
        return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
    };
    auto offsetAt = [&](unsigned k) {
        const unsigned char* p = m_block.Data() + 12 + 8 * k;
        const uint64_t rel = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
        const uint64_t abs = rel + m_sectionOffset;
        return abs > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(abs);
    };
    int found = -1;
    // A hash above the block's last key falls in the gap before the next block, so the search is
    // not begun.
    if (h1 >= keyAt(0) && h1 <= keyAt(count - 1)) {
        int lo = 0, hi = static_cast<int>(count) - 1;
        while (lo <= hi) {
            const int mid = lo + (hi - lo) / 2;
            const uint32_t k = keyAt(static_cast<unsigned>(mid));
            if (k == h1) {
                found = mid;
                break;
            }
            if (k < h1)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
    }
    if (found < 0) {
        // A word the file does not hold: no results, not a fault.
        SE_LOG_DEBUG("Can't find offset of term %s", term);
        return nullptr;
    }
    // The found entry, then the entries before it with the same key, then
    // those after it.
    Cursor* c = nullptr;
    // With keys 5, 7, 7, 7, 9 and h1 = 7, the search stops at index 2; the lists of entries 2, 1
    // and 3 are tried in turn. A list that cannot be read does not end the tries.
    if (ReadList(offsetAt(static_cast<unsigned>(found)), h2, &c) == 1) return c;
    for (int k = found - 1; k >= 0 && keyAt(static_cast<unsigned>(k)) == h1; --k)
        if (ReadList(offsetAt(static_cast<unsigned>(k)), h2, &c) == 1) return c;
    for (unsigned k = static_cast<unsigned>(found) + 1; k < count && keyAt(k) == h1; ++k)
        if (ReadList(offsetAt(k), h2, &c) == 1) return c;
    return nullptr;
}

// One section is enough for a handle; the missing one's cursor stays null and is passed over by
// the calls that take the handle.
void* TermIndexReader::OpenHandleByName(const char* term) {
    if (!m_ready || !term) return nullptr;
    const uint32_t h1 = SEUtil::Hash131(term), h2 = SEUtil::Hash13131(term);
    Cursor* name = FindList(m_sections[kNameSection], term, h1, h2);
    Cursor* other = FindList(m_sections[kOtherSection], term, h1, h2);
    if (!name && !other) {
        SE_LOG_DEBUG("Can't open handle by term %s", term);
        return nullptr;
    }
    // ReadList does not know which section it serves, so the mark is set here. Refill chooses
    // position, score and nameMask by it.
    if (name) name->nameSection = 1;
    if (other) other->nameSection = 0;
    Handle* h = VNew(Handle, 1);
    if (!h) {
        SE_LOG_ERROR("allocate IndexHandle failed");
        // No handle owns the cursors yet, so they have to be released here.
        FreeCursor(name);
        FreeCursor(other);
        return nullptr;
    }
    h->cursors[0] = name;
    h->cursors[1] = other;
    return h;
}

// Counts units, not postings: 0xC001 followed by 0x0005 counts as 2 but holds one posting. For a
// list still streaming it is the estimate, or the units so far if those are more, so the answer
// can change while the list is read.
unsigned int TermIndexReader::GetIndexSize(void* handle) {
    if (!handle) return 0;
    const Handle* h = static_cast<const Handle*>(handle);
    uint64_t n = 0;
    for (const Cursor* c : h->cursors)
        if (c)
            n += c->source->complete ? c->source->units.size()
                                     : std::max<uint64_t>(c->source->estimate, c->source->units.size());
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(n);
}

// Decodes the next batch. A unit from 0xC000 up sets the high part for the postings after it, one
// from 0x8000 up is a posting followed by an extra unit, and a lower one is a posting alone. With
// 0xC002 and then 0x8005, the id is 2 * 16384 + 5 = 32773. False means the list has ended.
bool TermIndexReader::Refill(Cursor* c) {
    c->fill = 0;
    c->read = 0;
    ListSource& s = *c->source;
    // A batch of nothing but high units yields no posting, so the loop goes on to the next one
    // instead of reporting the end.
    while (c->fill == 0 && Have(s, c->consumed)) {
        const uint32_t start = c->consumed;
        // A unit gives at most one posting, so a batch of kTermDecodeBatch units cannot overfill
        // the buffer.
        const uint32_t take = std::min<uint32_t>(kTermDecodeBatch, static_cast<uint32_t>(s.units.size()) - start);
        const uint32_t end = start + take;
        // Moved on before decoding, so that an extra unit just behind the batch can be taken at
        // this index.
        c->consumed = end;
        const uint16_t* data = s.units.data();
        for (uint32_t i = start; i < end; ++i) {
            const uint16_t u = data[i];
            if (u >= 0xC000) {
                c->high = u & 0x3FFFu;
                continue;
            }
            OffsetData& d = c->buffer[c->fill++];
            d.id = c->high * 16384u + (u & 0x3FFFu);
            d.termMask = 0;
            d.mustMask = 0;
            d.nameMask = c->nameSection ? 1 : 0;
            bool extra = false;
            uint16_t x = 0;
            if (u >= 0x8000) {
                // The extra unit may lie beyond the batch: it is then taken
                // from the list and counted as consumed.
                if (i + 1 < end) {
                    x = data[++i];
                    extra = true;
                } else if (Have(s, c->consumed)) {
                    data = s.units.data();  // inflating on may have moved them
                    x = data[c->consumed++];
                    extra = true;
                }
            }
            // A posting without its extra unit keeps position 0 and an empty field mask. In the
            // name section it scores 4, and 5 with an extra unit; in the other section the score
            // is 0.
            unsigned position = 0, base = 1;
            d.fieldMask = 0;
            if (extra) {
                d.fieldMask = static_cast<uint16_t>(1u << FieldOfExtra(x));
                position = PositionOfExtra(x);
                base = 2;
            }
            if (c->nameSection) {
                d.position = static_cast<uint8_t>(position);
                d.score = static_cast<uint8_t>(base + 3);
            } else {
                d.position = RemapOtherPosition(position);
                d.score = 0;
            }
        }
    }
    return c->fill > 0;
}

// Merges the two sections and returns fewer than max only when both have ended. Name ids 3, 7 and
// other ids 3, 5 come out as 3 (other), 3 (name), 5, 7: equal ids are both given, not joined.
unsigned int TermIndexReader::GetIndexVector(void* handle, OffsetData* out, unsigned int max) {
    if (!handle || !out) return 0;
    Handle* h = static_cast<Handle*>(handle);
    auto peek = [](Cursor* c) -> OffsetData* {
        if (!c) return nullptr;
        if (c->read >= c->fill && !Refill(c)) return nullptr;
        return &c->buffer[c->read];
    };
    unsigned n = 0;
    while (n < max) {
        OffsetData* a = peek(h->cursors[0]);
        // Each cursor has its own buffer, so refilling this one leaves the posting `a` points at
        // in place.
        OffsetData* b = peek(h->cursors[1]);
        if (!a && !b) break;
        if (!a || !b) {
            // One list left: its decoded postings go out as they are.
            Cursor* c = a ? h->cursors[0] : h->cursors[1];
            // Takes only what is decoded; the next round has peek refill the buffer or find the
            // end.
            const unsigned take = std::min(max - n, c->fill - c->read);
            std::copy(c->buffer + c->read, c->buffer + c->read + take, out + n);
            c->read += take;
            n += take;
            continue;
        }
        // On equal ids the other section's posting comes first.
        if (b->id <= a->id) {
            out[n++] = *b;
            ++h->cursors[1]->read;
        } else {
            out[n++] = *a;
            ++h->cursors[0]->read;
        }
    }
    return n;
}

// Moves each cursor forward to its first posting with an id of at least target, never back. It
// relies on ids ascending within a list. Units passed over are still inflated, but no posting is
// built from them.
void TermIndexReader::SkipTo(void* handle, unsigned int target) {
    if (!handle) return;
    for (Cursor* c : static_cast<Handle*>(handle)->cursors) {
        if (!c) continue;
        const OffsetData* end = c->buffer + c->fill;
        const OffsetData* at = std::lower_bound(static_cast<const OffsetData*>(c->buffer + c->read), end, target,
                                                [](const OffsetData& d, unsigned int id) { return d.id < id; });
        c->read = static_cast<uint32_t>(at - c->buffer);
        // The wanted posting is already decoded, so the units need not be touched.
        if (at != end) continue;
        // The decoded postings are all below target: on through the units
        // (c->high is that of the unit at c->consumed once they are used).
        ListSource& s = *c->source;
        while (Have(s, c->consumed)) {
            const uint16_t u = s.units[c->consumed];
            if (u >= 0xC000) {
                c->high = u & 0x3FFFu;
                ++c->consumed;
                continue;
            }
            // Stops on the posting's own unit, with c->high already right for it. With high 2 and
            // target 32780, unit 0x0005 (id 32773) is passed and 0x000C (id 32780) stops the walk.
            if (c->high * 16384u + (u & 0x3FFFu) >= target) break;
            // The extra unit is stepped over together with its posting; read by itself it would be
            // taken for a posting or a high part.
            c->consumed += u >= 0x8000 ? 2 : 1;
        }
        // An extra unit cut off at the end.
        if (c->consumed > s.units.size() && s.complete) c->consumed = static_cast<uint32_t>(s.units.size());
        // Marks the buffer as used up, so that the next peek decodes from the new place.
        c->fill = 0;
        c->read = 0;
    }
}

// Call it once per handle, which is gone afterwards. Lists held by the cache stay there for the
// next opening.
void TermIndexReader::CloseHandle(void* handle) {
    if (!handle) return;
    Handle* h = static_cast<Handle*>(handle);
    FreeCursor(h->cursors[0]);
    FreeCursor(h->cursors[1]);
    VDelete(h);
}

// Goes through the module's own open and close, so it costs a full look-up, for this reader
// including the reading of the lists found. A null module counts as not having the term.
int TermIndexReader::HasTerm(SEPoiIndexBaseModule* module, const char* term) {
    if (!module) return 0;
    void* h = module->OpenHandleByName(term);
    if (!h) return 0;
    module->CloseHandle(h);
    return 1;
}

}  // namespace navi_engine_search
