/*
 * Reads the catalogue section of a file, which maps category ids to posting lists, and merges the
 * lists of a category and its descendants into one ascending stream of POI ids. Init loads the
 * table of ids and offsets; OpenHandleById reads the lists it needs in one block and puts the
 * first id of each into a min-heap. With several lists, the first read or skip tries to turn the
 * heap into a bitmap and falls back on the heap if an id is too large. Handles belong to the
 * reader, so UnInit frees those still open.
 */
#include "engine/search/src/CatalogIndexReader.h"

#include <algorithm>
#include <new>

#include "vi/com/datafile/SELog.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VMem.h"

namespace navi_engine_search {

namespace {

constexpr uint32_t kListHead = 10;  // id, POI count, unit count
// Stands for an exhausted list and sorts last in the heap. A real id cannot equal it, since an id
// has at most 30 bits.
constexpr uint32_t kEnd = 0xFFFFFFFFu;

}  // namespace

CatalogIndexReader::~CatalogIndexReader() { UnInit(); }

// The file and the section offset must be set beforehand. A failure goes through UnInit, which
// forgets both, so they have to be set again before another try. An empty table is accepted.
int CatalogIndexReader::Init(const _tamor_vi::CVString&, int) {
    if (m_ready) return 1;
    m_entries.Free();
    auto fail = [&](const char* what) {
        SE_LOG_ERROR("%s", what);
        UnInit();
        return 0;
    };
    if (!m_file) return fail("Initiate()1 failed");
    if (!m_file->IsOpened()) return fail("Initiate()2 failed");
    const uint32_t length = SEUtil::FileLength(m_file);
    if (m_sectionOffset > length) return fail("Initiate()3 failed");
    unsigned char word[4];
    if (!SEUtil::ReadAt(m_file, m_sectionOffset, word, 4)) return fail("Initiate()4 failed");
    const uint32_t n = word[0] | (word[1] << 8) | (word[2] << 16) | (static_cast<uint32_t>(word[3]) << 24);
    // Checked before anything is allocated, so a damaged count cannot ask for a huge table.
    if (n > kCatalogIndexMax) {
        SE_LOG_ERROR("Initiate() failed. too big count %d", static_cast<int>(n));
        V_FAIL(0, "the catalogue index lists %u categories, at most %u are taken", n, kCatalogIndexMax);
        UnInit();
        return 0;
    }
    SEBlock<unsigned char> raw;
    if (n && (!raw.Allocate(6ull * n) || !m_entries.Allocate(n) ||
              !SEUtil::ReadAt(m_file, m_sectionOffset + 4ull, raw.Data(), 6 * n)))
        return fail("Initiate()5 failed");
    _tamor_vi::CVByteReader r(raw.Data(), raw.Count());
    // Entries keep the file's order; the binary search in OpenHandleById needs the ids to ascend.
    for (uint32_t i = 0; i < n; ++i) {
        m_entries[i].id = r.U16();
        m_entries[i].offset = r.U32();
    }
    m_ready = 1;
    return 1;
}

void CatalogIndexReader::FreeHandles() {
    for (int i = 0; i < m_open.GetSize(); ++i) {
        Handle* h = static_cast<Handle*>(m_open[i]);
        // Handles are built with placement new in VMALLOC memory, so the destructor is called by
        // hand before the memory is given back.
        h->~Handle();
        VFREE(h);
    }
    m_open.RemoveAll();
}

int CatalogIndexReader::UnInit() {
    FreeHandles();
    m_entries.Free();
    m_file = nullptr;
    m_sectionOffset = 0;
    m_ready = 0;
    return 1;
}

unsigned int CatalogIndexReader::GetMemSize() {
    unsigned size = 6 * m_entries.Count() + 100;
    for (int i = 0; i < m_open.GetSize(); ++i) {
        const Handle* h = static_cast<const Handle*>(m_open[i]);
        size += h->buffer.Count() + 28 * h->lists + 24;
    }
    return size;
}

CatalogIdRelation CatalogIndexReader::RelateIds(unsigned a, unsigned b) {
    if (a == b) return {a, a};
    const unsigned h = std::min(a, b), g = std::max(a, b);
    const bool gBelowTop = !SECatalogIsTop(g);
    // An ancestor is the id with its low bits cleared: 0x0845 gives 0x0840 without the low 6 bits
    // and 0x0800 without the low 11. The first form is tried for leaves only. An ancestor is
    // therefore the smaller of the two numbers.
    if (gBelowTop && ((SECatalogIsLeaf(g) && h == (g & ~0x3Fu)) || h == (g & 0xF800u))) return {g, h};
    return {0, h};
}

bool CatalogIndexReader::IsUnder(unsigned id, unsigned c) {
    // Without id > c, an id of 0 would match the 0 that RelateIds returns as the descendant of
    // unrelated ids.
    return id == c || (id > c && RelateIds(id, c).descendant == id);
}

// A unit with the top bit set supplies the upper 15 bits for the units after it; the others
// deliver an id. The units 0x8001, 0x0005, 0x0007 give 32773 and 32775. The upper part stays in
// the cursor between calls.
uint32_t CatalogIndexReader::NextPosting(const Handle& h, Cursor& c) {
    const unsigned char* b = h.buffer.Data();
    while (c.unit < c.end) {
        const uint32_t unit = b[c.unit] | (b[c.unit + 1] << 8);
        c.unit += 2;
        if (unit & 0x8000u)
            c.high = (unit & 0x7FFFu) << 15;
        else
            return c.high | unit;
    }
    return kEnd;
}

// Restores the min-heap below slot i, with children at 2i + 1 and 2i + 2. Exhausted lists stay in
// the heap and sink, because kEnd is the largest value.
void CatalogIndexReader::SiftDown(Handle& h, uint32_t i) {
    Slot* heap = h.heap.Data();
    const uint32_t k = h.lists;
    for (;;) {
        const uint32_t l = 2 * i + 1, r = 2 * i + 2;
        if (l >= k) return;
        uint32_t child = l;
        if (r < k && heap[r].value < heap[l].value) child = r;
        if (heap[child].value >= heap[i].value) return;
        std::swap(heap[child], heap[i]);
        i = child;
    }
}

bool CatalogIndexReader::MergeIntoBits(Handle& h) {
    // A POI file holds far fewer POIs; an id past this is damage, and the
    // heap serves it.
    constexpr uint32_t kBitsIdMax = 1u << 24;
    std::vector<uint64_t> bits;
    for (uint32_t i = 0; i < h.lists; ++i) {
        // Works on a copy of the cursor, so returning false half way leaves the heap and its
        // cursors as they were.
        Cursor c = h.cursors[h.heap[i].cursor];
        // Starts with the value waiting in the heap, which the cursor has already passed. Ids
        // delivered earlier are thus not repeated, and one found in several lists sets the same
        // bit.
        for (uint32_t v = h.heap[i].value; v != kEnd; v = NextPosting(h, c)) {
            if (v >= kBitsIdMax) return false;
            // At least doubles the bitmap, so that ascending ids do not cause a reallocation for
            // each new word.
            if (v / 64 >= bits.size()) bits.resize(std::max<std::size_t>(v / 64 + 1, 2 * bits.size()), 0);
            bits[v / 64] |= 1ull << (v % 64);
        }
    }
    for (uint32_t i = 0; i < h.lists; ++i) h.heap[i].value = kEnd;
    h.bits.swap(bits);
    h.word = 0;
    h.merged = true;
    return true;
}

void* CatalogIndexReader::OpenHandleById(int id) {
    if (!m_ready || id < 0 || id > 0xFFFF) return nullptr;
    const CICatalogOffset* begin = m_entries.Data();
    const CICatalogOffset* end = begin + m_entries.Count();
    const CICatalogOffset* at =
        std::lower_bound(begin, end, id, [](const CICatalogOffset& e, int key) { return e.id < key; });
    if (at == end || at->id != id) {
        SE_LOG_ERROR("OpenHandleById()1 failed");
        return nullptr;
    }
    const uint32_t first = static_cast<uint32_t>(at - begin);
    uint32_t k = 1;
    if (!SECatalogIsLeaf(static_cast<unsigned>(id))) {
        // With ascending ids the descendants follow their ancestor directly. For 0x0840 below the
        // top level, 0x0841 and 0x087F still match under 0xFFC0, and 0x0880 ends the run.
        const unsigned mask = SECatalogIsTop(static_cast<unsigned>(id)) ? 0xF800u : 0xFFC0u;
        while (first + k < m_entries.Count() && (m_entries[first + k].id & mask) == static_cast<unsigned>(id)) ++k;
    }
    void* mem = VMALLOC(sizeof(Handle));
    if (!mem) {
        SE_LOG_ERROR("OpenHandleById()2 failed");
        return nullptr;
    }
    Handle* h = new (mem) Handle();
    auto fail = [&](const char* what) -> void* {
        SE_LOG_ERROR("%s", what);
        h->~Handle();
        VFREE(h);
        return nullptr;
    };
    const CICatalogOffset& firstEntry = m_entries[first];
    const CICatalogOffset& lastEntry = m_entries[first + k - 1];
    unsigned char head[kListHead];
    // The head of the last list is read first, because only its unit count tells where the whole
    // block ends.
    const uint64_t lastAt = static_cast<uint64_t>(m_sectionOffset) + lastEntry.offset;
    if (!m_file || !m_file->IsOpened()) return fail("OpenHandleById()3 failed");
    if (!SEUtil::ReadAt(m_file, lastAt, head, sizeof head)) return fail("OpenHandleById()4 failed");
    _tamor_vi::CVByteReader hr(head, sizeof head);
    const uint16_t lastId = hr.U16();
    hr.U32();
    const uint32_t lastUnits = hr.U32();
    if (lastId != lastEntry.id) return fail("OpenHandleById()4 failed");
    // The lists lie back to back from the first to the last: a section whose
    // offsets run backwards, or whose lists run past the file, is damaged.
    if (lastEntry.offset < firstEntry.offset) return fail("OpenHandleById()5 failed");
    // With the first offset at 100, the last at 160 and 5 units in the last list, the block is 60
    // + 10 + 10 = 80 bytes.
    const uint64_t size = static_cast<uint64_t>(lastEntry.offset - firstEntry.offset) + 2ull * lastUnits + kListHead;
    const uint64_t firstAt = static_cast<uint64_t>(m_sectionOffset) + firstEntry.offset;
    // The range test comes first, so a size that does not fit the file is not allocated.
    if (!SEUtil::RangeInFile(m_file, firstAt, size) || !h->buffer.Allocate(size) || !h->cursors.Allocate(k) ||
        !h->heap.Allocate(k))
        return fail("OpenHandleById()5 failed");
    if (!SEUtil::ReadAt(m_file, firstAt, h->buffer.Data(), static_cast<uint32_t>(size)))
        return fail("OpenHandleById()7 failed");
    h->lists = k;
    for (uint32_t i = 0; i < k; ++i) {
        const CICatalogOffset& e = m_entries[first + i];
        const uint64_t start = static_cast<uint64_t>(e.offset) - firstEntry.offset;
        // An offset before the first entry's would wrap start to a huge number, hence the separate
        // comparison.
        bool ok = e.offset >= firstEntry.offset && start + kListHead <= size;
        uint32_t count = 0, units = 0;
        if (ok) {
            _tamor_vi::CVByteReader lr(h->buffer.Data() + start, kListHead);
            ok = lr.U16() == e.id;
            count = lr.U32();
            units = lr.U32();
            ok = ok && start + kListHead + 2ull * units <= size;
        }
        if (!ok) {
            SE_LOG_ERROR("OpenHandleById()8 failed, i = %d, cId=0x%X", static_cast<int>(i), e.id);
            h->~Handle();
            VFREE(h);
            return nullptr;
        }
        h->total += count;
        Cursor& c = h->cursors[i];
        c.entry = first + i;
        c.start = static_cast<uint32_t>(start + kListHead);
        c.end = c.start + 2 * units;
        c.unit = c.start;
        c.high = 0;
        // Each slot holds the next id of its list, already taken from the cursor.
        h->heap[i] = Slot{i, NextPosting(*h, c)};
    }
    // Builds the heap from the last parent upwards; with one list the loop does not run.
    for (int i = static_cast<int>(k) / 2 - 1; i >= 0; --i) SiftDown(*h, static_cast<uint32_t>(i));
    // Registered only once complete, so the failure paths above can free the handle without
    // leaving it in m_open.
    if (m_open.Add(h) < 0) return fail("OpenHandleById()2 failed");
    return h;
}

// The sum of the counts stored in the list heads. A POI in two of the lists counts twice here,
// though the bitmap delivers it once.
unsigned int CatalogIndexReader::GetIndexSize(void* handle) {
    if (!handle) {
        SE_LOG_ERROR("GetIndexSize() failed");
        return 0;
    }
    return static_cast<Handle*>(handle)->total;
}

unsigned int CatalogIndexReader::GetIndexVector(void* handle, OffsetData* out, unsigned int max) {
    if (!handle || !out) {
        SE_LOG_ERROR("GetIndexVector()1 failed");
        return 0;
    }
    Handle& h = *static_cast<Handle*>(handle);
    unsigned n = 0;
    if (h.lists > 1 && !h.merged) MergeIntoBits(h);
    if (h.merged) {
        while (n < max && h.word < h.bits.size()) {
            uint64_t& w = h.bits[h.word];
            if (!w) {
                // Moves on only when the word is used up, so a call that stops at max resumes
                // within the same word.
                ++h.word;
                continue;
            }
            OffsetData& d = out[n++];
            d = OffsetData{};
            d.id = static_cast<uint32_t>(64 * h.word + static_cast<unsigned>(__builtin_ctzll(w)));
            d.score = kCatalogPostingScore;
            // Clears the lowest set bit, the one just delivered. Word 2 holding binary 10100
            // yields 130 and then 132.
            w &= w - 1;
        }
        return n;
    }
    while (n < max && h.lists) {
        Slot& top = h.heap[0];
        // The smallest value is kEnd, so the other lists are exhausted too.
        if (top.value == kEnd) break;
        OffsetData& d = out[n++];
        d = OffsetData{};
        d.id = top.value;
        d.score = kCatalogPostingScore;
        top.value = NextPosting(h, h.cursors[top.cursor]);
        SiftDown(h, 0);
    }
    return n;
}

void CatalogIndexReader::SkipTo(void* handle, unsigned int target) {
    if (!handle) return;
    Handle& h = *static_cast<Handle*>(handle);
    if (h.lists > 1 && !h.merged) MergeIntoBits(h);
    if (h.merged) {
        const std::size_t w = target / 64;
        if (w < h.word) return;
        h.word = w;
        // Target 130 falls in word 2 at bit 2, so bits 0 and 1 are dropped; a multiple of 64 drops
        // nothing.
        if (w < h.bits.size()) h.bits[w] &= ~((1ull << (target % 64)) - 1);
        return;
    }
    if (!h.lists || h.heap[0].value >= target) return;  // the smallest is there already
    for (uint32_t i = 0; i < h.lists; ++i) {
        Slot& s = h.heap[i];
        while (s.value != kEnd && s.value < target) s.value = NextPosting(h, h.cursors[s.cursor]);
    }
    // Several slots may have changed, so the heap is rebuilt instead of sifting the top alone.
    for (int i = static_cast<int>(h.lists) / 2 - 1; i >= 0; --i) SiftDown(h, static_cast<uint32_t>(i));
}

// Frees a handle only if m_open lists it, so one that UnInit has already freed is ignored.
void CatalogIndexReader::CloseHandle(void* handle) {
    if (!handle) return;
    for (int i = 0; i < m_open.GetSize(); ++i) {
        if (m_open[i] != handle) continue;
        m_open.RemoveAt(i);
        Handle* h = static_cast<Handle*>(handle);
        h->~Handle();
        VFREE(h);
        return;
    }
}

}  // namespace navi_engine_search
