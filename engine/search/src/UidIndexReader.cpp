/*
 * Maps a 64-bit id to a POI index using one section of an open file. Init reads the header, makes
 * its offsets absolute and loads the non-empty tables into memory; leaf blocks and full ids stay
 * in the file and are read during lookups, so the file must stay open after Init. A lookup turns
 * the id into a key, searches the tables for it, and confirms the hit against the full id where
 * the section has them. Until Init has set m_ready, lookups answer 0.
 */
#include "engine/search/src/UidIndexReader.h"

#include "vi/com/datafile/SELog.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

namespace navi_engine_search {

namespace {

// Little-endian, read byte by byte because fields of 13-byte entries fall on unaligned addresses.
uint32_t U32At(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The entry whose leading u32 key is key among count entries of width
// bytes sorted by key; null when there is none.
const unsigned char* FindEntry(const unsigned char* table, uint32_t count, unsigned width, uint32_t key) {
    int lo = 0, hi = static_cast<int>(count) - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const unsigned char* e = table + static_cast<std::size_t>(mid) * width;
        const uint32_t k = U32At(e);
        if (k == key) return e;
        if (k < key)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

}  // namespace

UidIndexReader::~UidIndexReader() { UnInit(); }

int UidIndexReader::UnInit() {
    m_first.Free();
    m_second.Free();
    m_direct.Free();
    // Zeroed counts and offsets keep GetMemSize and Header in step with the freed tables.
    m_header = UidSectionHeader{};
    m_ready = 0;
    return 1;
}

unsigned int UidIndexReader::GetMemSize() {
    return kUidRangeEntrySize * (m_header.firstEntries + m_header.secondEntries) +
           kUidDirectEntrySize * m_header.directEntries + 64;
}

// For v = 12345 and M = 100, r is 45, the quotients 123 and 1 give a = 3937, its low ten bits are
// 865, and the key is 45 | (865 << 15) | 0x2000000 = 61898797. Bit 25 is set here and clear in a
// DirectKey, so the two kinds cannot be mistaken for each other in a table.
uint32_t UidIndexReader::FoldKey(uint64_t v, uint32_t modulus) {
    if (modulus < 2) return 0;
    const uint32_t r = static_cast<uint32_t>(v % modulus);
    uint32_t a = 0;
    for (uint64_t q = v / modulus; q != 0; q /= modulus) a = (a << 5) | static_cast<uint32_t>(q & 0xFF);
    return (r & 0xFFFF) | ((a & 0x3FF) << 15) | 0x2000000u;
}

int UidIndexReader::Init(const _tamor_vi::CVString&, int) {
    if (m_ready) return 1;
    UnInit();
    const uint32_t s = m_sectionOffset;
    // A section that lies past the file's end is no section: the reader
    // stays not ready and finds nothing.
    if (!m_file || !SEUtil::RangeInFile(m_file, s, 0)) return 1;
    unsigned char head[kUidHeaderSize];
    if (!SEUtil::ReadAt(m_file, s, head, sizeof head)) {
        SE_LOG_ERROR("can't initiate uid reader.");
        return V_FAIL(0, "the UID section at %u is cut short", s);
    }
    _tamor_vi::CVByteReader r(head, sizeof head);
    UidSectionHeader h{};
    h.modulus = r.U32();
    h.directOffset = r.U32();
    h.directEntries = r.U32();
    h.firstOffset = r.U32();
    h.firstEntries = r.U32();
    h.secondOffset = r.U32();
    h.secondEntries = r.U32();
    h.leafOffset = r.U32();
    h.uidsOffset = r.U32();
    uint32_t* offsets[] = {&h.directOffset, &h.firstOffset, &h.secondOffset, &h.leafOffset, &h.uidsOffset};
    // Added in 64 bits and capped, so that a damaged offset cannot wrap round to a plausible place
    // in the file.
    for (uint32_t* o : offsets) {
        // Zero must survive as the mark for no full ids; rebased, it would make lookups compare
        // against unrelated bytes.
        if (o == &h.uidsOffset && !*o) continue;
        const uint64_t abs = static_cast<uint64_t>(*o) + s;
        *o = abs > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(abs);
    }
    struct Table {
        SEBlock<unsigned char>* block;
        uint32_t offset;
        uint32_t entries;
        unsigned width;
    };
    const Table tables[] = {
        {&m_first, h.firstOffset, h.firstEntries, kUidRangeEntrySize},
        {&m_second, h.secondOffset, h.secondEntries, kUidRangeEntrySize},
        {&m_direct, h.directOffset, h.directEntries, kUidDirectEntrySize},
    };
    // Folding divides by M until the quotient is 0.
    bool ok = h.modulus >= 2;
    for (const Table& t : tables) {
        if (!ok || !t.entries) continue;
        // In 32 bits, 0x15555556 entries of 12 bytes would wrap to 8 bytes and pass the range
        // check, which runs before Allocate so that a damaged count reserves nothing.
        const uint64_t bytes = static_cast<uint64_t>(t.entries) * t.width;
        ok = SEUtil::RangeInFile(m_file, t.offset, bytes) && t.block->Allocate(bytes) &&
             SEUtil::ReadAt(m_file, t.offset, t.block->Data(), static_cast<uint32_t>(bytes));
    }
    if (!ok) {
        SE_LOG_ERROR("can't initiate uid reader.");
        UnInit();
        return V_FAIL(0, "the UID section at %u cannot be read (modulus %u, %u direct entries, ranges %u and %u)", s,
                      h.modulus, h.directEntries, h.firstEntries, h.secondEntries);
    }
    // Set only once every table is loaded, so the counts match the blocks. The leaf and full-id
    // offsets are not checked here; a bad one makes the reads in lookups fail instead.
    m_header = h;
    m_ready = 1;
    return 1;
}

// Needs ascending ranges that don't overlap. With 100..110 and 120..130, key 115 is above the
// first and below the second, so the bounds cross and the result is -1.
int UidIndexReader::FindRange(const unsigned char* table, uint32_t count, uint32_t key) {
    int lo = 0, hi = static_cast<int>(count) - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const unsigned char* e = table + static_cast<std::size_t>(mid) * kUidRangeEntrySize;
        if (key < U32At(e + 4))
            hi = mid - 1;
        else if (U32At(e) >= key)
            return mid;
        else
            lo = mid + 1;
    }
    return -1;
}

int UidIndexReader::FindKey(uint32_t key, int* poiIndex, short* extra1, short* extra2, uint32_t* entry) {
    // A loaded direct table settles the answer alone: a key missing there is not sought in the
    // ranges.
    if (m_direct.Count()) {
        const unsigned char* e = FindEntry(m_direct.Data(), m_header.directEntries, kUidDirectEntrySize, key);
        if (!e) return 0;
        *entry = static_cast<uint32_t>((e - m_direct.Data()) / kUidDirectEntrySize);
        // The first extra is the low half: -12 and 30 are stored as 0x001EFFF4.
        const uint32_t extra = U32At(e + 8);
        *poiIndex = static_cast<int>(U32At(e + 4));
        *extra1 = static_cast<short>(extra & 0xFFFF);
        *extra2 = static_cast<short>(extra >> 16);
        return 1;
    }
    if (!m_first.Count() || !m_second.Count()) return 0;
    const int f = FindRange(m_first.Data(), m_header.firstEntries, key);
    if (f < 0) return 0;
    const unsigned char* fe = m_first.Data() + static_cast<std::size_t>(f) * kUidRangeEntrySize;
    const uint32_t secondAt = U32At(fe + 8);
    // Read as signed, so bytes from 0x80 up turn negative and are refused below.
    const int secondCount = static_cast<int8_t>(fe[12]);
    // The second-level entries named must lie in the second-level table.
    if (secondCount <= 0 || secondAt % kUidRangeEntrySize ||
        secondAt / kUidRangeEntrySize + static_cast<uint32_t>(secondCount) > m_header.secondEntries)
        return 0;
    const unsigned char* seconds = m_second.Data() + secondAt;
    const int s = FindRange(seconds, static_cast<uint32_t>(secondCount), key);
    if (s < 0) return 0;
    const unsigned char* se = seconds + static_cast<std::size_t>(s) * kUidRangeEntrySize;
    const int leaves = static_cast<int8_t>(se[12]);
    if (leaves <= 0) return 0;
    // A signed byte is at most 127, so the largest leaf count just fills this buffer.
    unsigned char block[kUidRangeCountMax * kUidLeafEntrySize];
    const uint64_t leafAt = static_cast<uint64_t>(m_header.leafOffset) + U32At(se + 8);
    if (!SEUtil::ReadAt(m_file, leafAt, block, static_cast<uint32_t>(leaves) * kUidLeafEntrySize)) return 0;
    // The place reported counts from the start of the leaf area: a block at byte 16 with the key
    // second gives 16 / 8 + 1 = 3.
    const unsigned char* e = FindEntry(block, static_cast<uint32_t>(leaves), kUidLeafEntrySize, key);
    if (!e) return 0;
    *entry = U32At(se + 8) / kUidLeafEntrySize + static_cast<uint32_t>((e - block) / kUidLeafEntrySize);
    *poiIndex = static_cast<int>(U32At(e + 4));
    *extra1 = 0;
    *extra2 = 0;
    return 1;
}

// The folded key is tried also when the direct key was found but belonged to another id.
int UidIndexReader::FindPoiByUid(unsigned long long uid, int* poiIndex, short* extra1, short* extra2) {
    return FindPoiByUidKey(uid, Key::kDirect, poiIndex, extra1, extra2) ||
           FindPoiByUidKey(uid, Key::kFolded, poiIndex, extra1, extra2);
}

// Outputs are written only on success; the extras may be null.
int UidIndexReader::FindPoiByUidKey(unsigned long long uid, Key key, int* poiIndex, short* extra1, short* extra2) {
    if (!m_ready || !poiIndex) return 0;
    short e1 = 0, e2 = 0;
    int index = 0;
    uint32_t entry = 0;
    if (!FindKey(key == Key::kDirect ? DirectKey(uid) : FoldKey(uid, m_header.modulus), &index, &e1, &e2, &entry))
        return 0;
    if (m_header.uidsOffset) {
        // The key is this id's only when the entry's full id is.
        unsigned char full[8];
        // Id (1 << 37) | 77 has direct key 77, but the stored id 77 differs, so it is refused. A
        // failed read counts as not found.
        if (!SEUtil::ReadAt(m_file, static_cast<uint64_t>(m_header.uidsOffset) + uint64_t{entry} * 8, full, 8) ||
            (U32At(full) | static_cast<uint64_t>(U32At(full + 4)) << 32) != uid)
            return 0;
    }
    *poiIndex = index;
    if (extra1) *extra1 = e1;
    if (extra2) *extra2 = e2;
    return 1;
}

}  // namespace navi_engine_search
