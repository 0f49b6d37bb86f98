#include "engine/search/src/IndexHandle.h"

#include <algorithm>
#include <cstdint>

#include "engine/search/src/SEBaseModule.h"
#include "vi/com/datafile/SELog.h"
#include "vi/vos/vsi/VMem.h"

namespace navi_engine_search {

namespace {

// The handle's address in the form the trace lines print it.
unsigned LogAddress(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// The target that moves a handle past the posting it delivered last.
unsigned After(uint32_t id) { return id == UINT32_MAX ? id : id + 1; }

}  // namespace

IndexHandleBase::~IndexHandleBase() = default;

void* IndexHandleBase::operator new(std::size_t size) noexcept {
    return _tamor_vi::CVMem::Allocate(static_cast<int>(size), __FILE__, __LINE__);
}

void IndexHandleBase::operator delete(void* p) noexcept { _tamor_vi::CVMem::Deallocate(p); }

// ---- single handle ----------------------------------------------------------

IndexSingleHandle::IndexSingleHandle(SEPoiIndexBaseModule* module, void* handle, uint16_t termBit, uint16_t mustBit)
    : m_module(module), m_handle(handle), m_mustBit(mustBit), m_termBit(termBit), m_runs(module->DeliversRuns()) {}

IndexSingleHandle::~IndexSingleHandle() {
    if (m_handle) m_module->CloseHandle(m_handle);
}

IndexSingleHandle* IndexSingleHandle::CreateById(SEPoiIndexBaseModule* module, int id) {
    if (!module) return nullptr;
    void* h = module->OpenHandleById(id);
    if (!h) return nullptr;
    IndexSingleHandle* handle = new IndexSingleHandle(module, h, 0, 0);
    if (!handle) {
        module->CloseHandle(h);
        return nullptr;
    }
    SE_LOG_DEBUG("Open handle %x by type %d, has %d index.", LogAddress(handle), id, static_cast<int>(handle->Size()));
    return handle;
}

IndexSingleHandle* IndexSingleHandle::CreateByRect(SEPoiIndexBaseModule* module,
                                                   const navi_engine_search::_NE_Search_Rect_t& rect) {
    if (!module) return nullptr;
    void* h = module->OpenHandleByRect(rect, 0xFFFFFFFFu);
    if (!h) return nullptr;
    IndexSingleHandle* handle = new IndexSingleHandle(module, h, 0, 0);
    if (!handle) {
        module->CloseHandle(h);
        return nullptr;
    }
    SE_LOG_DEBUG("Open handle %x by rect, has %d index.", LogAddress(handle), static_cast<int>(handle->Size()));
    return handle;
}

IndexSingleHandle* IndexSingleHandle::CreateByTerm(SEPoiIndexBaseModule* module, const char* term,
                                                   unsigned int termIndex, int must) {
    if (!module || !term) return nullptr;
    void* h = module->OpenHandleByName(term);
    if (!h) return nullptr;
    const uint16_t bit = SETermBit(termIndex);
    IndexSingleHandle* handle = new IndexSingleHandle(module, h, bit, must ? bit : 0);
    if (!handle) {
        module->CloseHandle(h);
        return nullptr;
    }
    SE_LOG_DEBUG("Open handle %x by term %s, has %d index.", LogAddress(handle), term,
                 static_cast<int>(handle->Size()));
    return handle;
}

unsigned int IndexSingleHandle::Read(OffsetData* out, unsigned int max) {
    if (max == 0) return 0;
    unsigned n = m_module->GetIndexVector(m_handle, out, max);
    return n > max ? max : n;  // a module never gives more than asked
}

bool IndexSingleHandle::Refill() {
    m_count = static_cast<uint8_t>(Read(m_buffer, m_leaping ? kLeapEntries : kBufferEntries));
    m_pos = 0;
    return m_count > 0;
}

int IndexSingleHandle::NextInRun(OffsetData& out, unsigned int target, int exact) {
    for (;;) {
        if (m_runNext <= m_runLast) {
            const uint64_t id = std::max<uint64_t>(m_runNext, target);
            if (id <= m_runLast) {
                if (exact && id != target) {
                    m_runNext = id;  // larger: read next
                    return 0;
                }
                OffsetInfo e = OffsetInfoOf(m_buffer[0], nullptr);
                e.id = static_cast<uint32_t>(id);
                Stamp(e);
                OffsetSetWords(out, e);
                m_runNext = id + 1;
                return 1;
            }
            m_runNext = m_runLast + 1;
        }
        uint32_t last = 0;
        if (!m_module->NextRun(m_handle, target, &m_buffer[0], &last)) return 0;
        m_runNext = m_buffer[0].id;
        m_runLast = last;
    }
}

int IndexSingleHandle::Next(OffsetData& out, unsigned int target, int exact) {
    if (m_runs) return NextInRun(out, target, exact);
    for (;;) {
        if (m_pos < m_count && m_buffer[m_count - 1].id < target) {
            // None of them will do. A list that an intersection leaps
            // through reads small blocks after the leap: most of a full one
            // would be passed over unread.
            m_leaping = m_pos < m_count / 4;
            m_pos = m_count;
        } else if (m_pos >= m_count && m_count) {
            m_leaping = false;  // read to its end: read on in full blocks
        }
        if (m_pos >= m_count) {
            if (target > 0) m_module->SkipTo(m_handle, target);
            if (!Refill()) return 0;
        }
        if (m_buffer[m_pos].id < target) {
            // The block holds the target's place: straight to it.
            const OffsetData* at = std::lower_bound(m_buffer + m_pos, m_buffer + m_count, target,
                                                    [](const OffsetData& d, unsigned int id) { return d.id < id; });
            m_pos = static_cast<uint8_t>(at - m_buffer);
            continue;
        }
        const OffsetData& e = m_buffer[m_pos];
        if (exact && e.id > target) return 0;  // left to be read next
        ++m_pos;
        if (exact ? e.id != target : e.id < target) continue;
        // A module may post one POI once per section (name, other text):
        // the handle delivers one posting with both words.
        OffsetInfo merged = OffsetInfoOf(e, nullptr);
        while ((m_pos < m_count || Refill()) && m_buffer[m_pos].id == merged.id)
            OffsetMerge(merged, OffsetInfoOf(m_buffer[m_pos++], nullptr));
        Stamp(merged);
        OffsetSetWords(out, merged);
        return 1;
    }
}

unsigned int IndexSingleHandle::Fetch(OffsetData* out, unsigned int max) {
    if (!out || max == 0) return 0;
    unsigned n = 0;
    if (m_runs) {
        while (n < max && NextInRun(out[n], 0, 0)) ++n;
        return n;
    }
    // Whole blocks at a time: what Next does posting by posting, the two
    // sections' postings of one POI merged into one.
    for (;;) {
        if (m_pos >= m_count) {
            m_leaping = false;
            if (!Refill()) break;
        }
        const OffsetData* e = m_buffer + m_pos;
        const OffsetData* end = m_buffer + m_count;
        if (n > 0 && e->id == out[n - 1].id) {
            OffsetData& into = out[n - 1];
            into.fieldMask = static_cast<uint16_t>(into.fieldMask | e->fieldMask);
            into.position = static_cast<uint8_t>(into.position | e->position);
            into.score = static_cast<uint8_t>(into.score | e->score);
            if (e->nameMask) into.nameMask = m_termBit;
            ++m_pos;
            continue;
        }
        if (n == max) break;  // the next POI's postings start here
        for (; e != end && n < max; ++e) {
            if (n > 0 && e->id == out[n - 1].id) break;
            out[n] = *e;
            Stamp(out[n]);
            ++n;
        }
        m_pos = static_cast<uint8_t>(e - m_buffer);
    }
    return n;
}

unsigned int IndexSingleHandle::Size() { return m_module->GetIndexSize(m_handle); }

// ---- combined handle --------------------------------------------------------

IndexVectHandle* IndexVectHandle::CreateIndexHandle(IndexHandleBase** subs, unsigned int count, int mode) {
    if (count > kMaxSubHandles || (count && !subs)) return nullptr;
    if (mode != kIntersection && mode != kUnion && mode != kPrimaryWithOptional) return nullptr;
    for (unsigned i = 0; i < count; ++i)
        if (!subs[i]) return nullptr;
    IndexVectHandle* h = new IndexVectHandle();
    if (!h) return nullptr;
    h->m_mode = mode;
    h->m_count = static_cast<uint8_t>(count);
    for (unsigned i = 0; i < count; ++i) h->m_subs[i] = subs[i];
    return h;
}

IndexVectHandle* IndexVectHandle::CreateIndexHandle(IndexHandleBase** subs, unsigned int count, int mode, int stamp,
                                                    unsigned int termIndex) {
    IndexVectHandle* h = CreateIndexHandle(subs, count, mode);
    if (!h) return nullptr;
    h->m_stamp = stamp;
    h->m_ownBit = SETermBit(termIndex);
    return h;
}

IndexVectHandle::~IndexVectHandle() {
    for (unsigned i = 0; i < m_count; ++i) delete m_subs[i];
}

bool IndexVectHandle::Advance(unsigned int i, unsigned int target) {
    if (m_mode != kUnion) {
        // An intersection leaps through its lists, where reading ahead
        // would mostly be wasted.
        OffsetData d;
        if (!m_subs[i]->Next(d, target, 0)) {
            m_live &= ~(1u << i);
            return false;
        }
        m_front[i] = OffsetInfoOf(d, m_subs[i]);
        m_live |= 1u << i;
        return true;
    }
    Ahead& a = m_ahead[i];
    const OffsetData* at = nullptr;
    if (a.pos < a.count) {
        const OffsetData* begin = a.data + a.pos;
        const OffsetData* end = a.data + a.count;
        if (end[-1].id >= target) {
            at = begin->id >= target ? begin
                                     : std::lower_bound(begin, end, target,
                                                        [](const OffsetData& d, unsigned int id) { return d.id < id; });
        } else {
            // None of them will do: after a leap over most of a block,
            // read one posting at a time.
            a.leaping = a.pos < a.count / 4;
        }
    } else if (a.count) {
        a.leaping = false;  // read to its end
    }
    if (!at) {
        // The sub-handle moves to the target itself (it may skip), then
        // the postings after it come in one call.
        a.pos = a.count = 0;
        if (!m_subs[i]->Next(a.data[0], target, 0)) {
            m_live &= ~(1u << i);
            return false;
        }
        a.count = static_cast<uint8_t>(1 + (a.leaping ? 0 : m_subs[i]->Fetch(a.data + 1, kAheadEntries - 1)));
        at = a.data;
    }
    a.pos = static_cast<uint8_t>(at - a.data + 1);
    m_front[i] = OffsetInfoOf(*at, m_subs[i]);
    m_live |= 1u << i;
    return true;
}

void IndexVectHandle::Prepare() {
    m_prepared = 1;
    if (m_mode == kPrimaryWithOptional) {
        // The first sub-handle leads; two are looked up directly, more
        // through their fronts.
        m_first = 1;
        if (m_count >= 3)
            for (unsigned i = 1; i < m_count; ++i) Advance(i, 0);
        return;
    }
    for (unsigned i = 0; i < m_count; ++i) Advance(i, 0);
    if (m_mode == kIntersection && m_live != AllLive()) m_failed = 1;
}

// The fronts are few (a query's terms and their synonyms): a look at each
// costs less than keeping them in a heap.
int IndexVectHandle::UnionNext(OffsetData& out, unsigned int target, int exact) {
    uint32_t lowest = 0;
    bool any = false;
    for (unsigned i = m_first; i < m_count; ++i) {
        if (!(m_live & (1u << i))) continue;
        if (m_front[i].id < target && !Advance(i, target)) continue;
        if (!any || m_front[i].id < lowest) lowest = m_front[i].id;
        any = true;
    }
    if (!any || (exact && lowest > target)) return 0;
    OffsetInfo e{lowest, 0, 0, 0, nullptr};
    for (unsigned i = m_first; i < m_count; ++i) {
        if (!(m_live & (1u << i)) || m_front[i].id != lowest) continue;
        OffsetMerge(e, m_front[i]);
        Advance(i, After(lowest));
    }
    OffsetSetWords(out, e);
    return 1;
}

int IndexVectHandle::IntersectNext(OffsetData& out, unsigned int target) {
    if (m_failed || m_count == 0) return 0;
    for (;;) {
        // Every list moves up to the highest front: no lower id is in all.
        uint32_t goal = target;
        for (unsigned i = 0; i < m_count; ++i) goal = std::max(goal, m_front[i].id);
        bool met = true;
        for (unsigned i = 0; i < m_count; ++i) {
            if (m_front[i].id >= goal) continue;
            if (!Advance(i, goal)) {
                m_failed = 1;
                return 0;
            }
            met = met && m_front[i].id == goal;
        }
        if (!met) continue;
        OffsetInfo e{goal, 0, 0, 0, nullptr};
        for (unsigned i = 0; i < m_count; ++i) OffsetMerge(e, m_front[i]);
        // A list that runs out ends the intersection, after this posting.
        for (unsigned i = 0; i < m_count; ++i)
            if (!Advance(i, After(goal))) m_failed = 1;
        OffsetSetWords(out, e);
        return 1;
    }
}

int IndexVectHandle::PrimaryNext(OffsetData& out) {
    if (m_count == 0 || !m_subs[0]->Next(out, 0, 0)) return 0;
    OffsetData found{};
    bool hit = false;
    if (m_count == 2)
        hit = m_subs[1]->Next(found, out.id, 1) != 0;
    else if (m_count >= 3)
        hit = UnionNext(found, out.id, 1) != 0;
    if (hit) {
        OffsetInfo e = OffsetInfoOf(out, nullptr);
        OffsetMerge(e, OffsetInfoOf(found, nullptr));
        OffsetSetWords(out, e);
    }
    return 1;
}

int IndexVectHandle::Next(OffsetData& out, unsigned int target, int exact) {
    if (!m_prepared) Prepare();
    int ok = 0;
    switch (m_mode) {
        case kUnion:
            ok = m_failed ? 0 : UnionNext(out, target, exact);
            break;
        case kIntersection:
            ok = IntersectNext(out, target);
            break;
        default:
            ok = PrimaryNext(out);
            break;
    }
    if (ok && m_stamp && out.mustMask == 0) out.termMask = m_ownBit;
    return ok;
}

unsigned int IndexVectHandle::Fetch(OffsetData* out, unsigned int max) {
    if (!out) return 0;
    unsigned n = 0;
    if (m_mode != kUnion) {
        while (n < max && Next(out[n], 0, 0)) ++n;
        return n;
    }
    // A union read through: UnionNext without a target, merged straight
    // from the read-ahead blocks (a front is always the entry before a
    // block's next one), every field ORed at once.
    if (!m_prepared) Prepare();
    const OffsetData* at[kMaxSubHandles] = {};
    const OffsetData* end[kMaxSubHandles] = {};
    for (unsigned i = 0; i < m_count; ++i) {
        if (!(m_live & (1u << i))) continue;
        at[i] = m_ahead[i].data + m_ahead[i].pos - 1;
        end[i] = m_ahead[i].data + m_ahead[i].count;
    }
    while (n < max && m_live) {
        uint32_t lowest = 0xFFFFFFFFu;
        for (unsigned i = 0; i < m_count; ++i)
            if ((m_live & (1u << i)) && at[i]->id < lowest) lowest = at[i]->id;
        // Two scalar words (kept in registers: a pair in memory, written
        // in halves and read whole, would stall each posting).
        uint64_t low = 0, high = 0;
        for (unsigned i = 0; i < m_count; ++i) {
            if (!(m_live & (1u << i)) || at[i]->id != lowest) continue;
            uint64_t w = 0;
            std::memcpy(&w, at[i], 8);
            low |= w;
            std::memcpy(&w, reinterpret_cast<const unsigned char*>(at[i]) + 8, 8);
            high |= w;
            if (++at[i] == end[i]) {
                m_ahead[i].pos = m_ahead[i].count;
                if (Advance(i, After(lowest))) {
                    at[i] = m_ahead[i].data + m_ahead[i].pos - 1;
                    end[i] = m_ahead[i].data + m_ahead[i].count;
                }
            }
        }
        std::memcpy(&out[n], &low, 8);
        std::memcpy(reinterpret_cast<unsigned char*>(&out[n]) + 8, &high, 8);
        if (m_stamp && out[n].mustMask == 0) out[n].termMask = m_ownBit;
        ++n;
    }
    for (unsigned i = 0; i < m_count; ++i) {
        if (!(m_live & (1u << i))) continue;
        m_ahead[i].pos = static_cast<uint8_t>(at[i] - m_ahead[i].data + 1);
        m_front[i] = OffsetInfoOf(*at[i], m_subs[i]);
    }
    return n;
}

unsigned int IndexVectHandle::Size() {
    if (m_mode == kUnion) {
        uint64_t sum = 0;
        for (unsigned i = 0; i < m_count; ++i) sum += m_subs[i]->Size();
        return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(sum);
    }
    if (m_mode == kPrimaryWithOptional) return m_count ? m_subs[0]->Size() : 0;
    unsigned smallest = 0xFFFFFFFFu;
    for (unsigned i = 0; i < m_count; ++i) {
        unsigned s = m_subs[i]->Size();
        if (s < smallest) smallest = s;
    }
    return smallest;
}

}  // namespace navi_engine_search
