/*
 * Serves a district's POIs as a posting list without storing postings: the ids are counted out of
 * the ranges that the POI reader keeps for the district. A handle is a position in those ranges,
 * moved forward by GetIndexVector, SkipTo and NextRun alike, so the calls can be mixed. Handles
 * are opened only after Init and SetPoiReader, and are given back through CloseHandle.
 */
#include "engine/search/src/AreaIndexReader.h"

#include "engine/search/src/IndexHandle.h"
#include "vi/com/datafile/SELog.h"
#include "vi/vos/vsi/VMem.h"

namespace navi_engine_search {

namespace {

struct AreaHandle {
    uint32_t total;
    uint16_t district;
    uint16_t weight;
    const std::vector<_PoiIndexRange>* ranges;  // kept by the POI reader
    std::size_t range;
    uint32_t position;  // within the current range
};

}  // namespace

void* AreaIndexReader::OpenHandleById(int key) {
    if (!m_ready || !m_poi) return nullptr;
    // Nothing below sets range and position, so the code relies on VNew to start them at 0.
    AreaHandle* h = VNew(AreaHandle, 1);
    if (!h) return nullptr;
    // A key of 0x00120105 gives district 0x12 and weight 0x0105, whose score is 8 * 5 + 2 * 1 =
    // 42.
    h->district = static_cast<uint16_t>(static_cast<uint32_t>(key) >> 16);
    h->weight = static_cast<uint16_t>(key & 0xFFFF);
    h->ranges = m_poi->DistrictRanges(h->district);
    if (!h->ranges) {
        SE_LOG_ERROR("AreaIndexReader OpenHandleByAreaId() failed");
        VDelete(h);
        return nullptr;
    }
    uint64_t total = 0;
    // Both ends belong to a range, so 10 to 14 counts 5. The sum is kept in 64 bits and capped
    // below rather than wrapped.
    for (const _PoiIndexRange& r : *h->ranges) total += r.last - r.first + 1;
    h->total = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
    return h;
}

unsigned int AreaIndexReader::GetIndexSize(void* handle) {
    if (!handle) {
        SE_LOG_ERROR("AreaIndexReader GetIndexSize() failed");
        return 0;
    }
    return static_cast<AreaHandle*>(handle)->total;
}

unsigned int AreaIndexReader::GetIndexVector(void* handle, OffsetData* out, unsigned int max) {
    if (!handle || !out) return 0;
    AreaHandle* h = static_cast<AreaHandle*>(handle);
    const uint8_t score = ScoreOfWeight(h->weight);
    unsigned n = 0;
    while (n < max && h->range < h->ranges->size()) {
        const _PoiIndexRange& r = (*h->ranges)[h->range];
        // Added in 64 bits, so that stepping past a range that ends near the 32-bit limit cannot
        // wrap to a small id.
        const uint64_t id = static_cast<uint64_t>(r.first) + h->position;
        if (id > r.last) {
            ++h->range;
            h->position = 0;
            continue;
        }
        OffsetData& d = out[n++];
        d.id = static_cast<uint32_t>(id);
        d.fieldMask = 0;
        d.termMask = 0;
        d.mustMask = 0;
        d.position = 0;
        d.score = score;
        d.nameMask = 0;
        ++h->position;
    }
    return n;
}

void AreaIndexReader::SkipTo(void* handle, unsigned int target) {
    if (!handle) return;
    AreaHandle* h = static_cast<AreaHandle*>(handle);
    // The ranges ascend and do not overlap.
    while (h->range < h->ranges->size()) {
        const _PoiIndexRange& r = (*h->ranges)[h->range];
        if (target <= r.last) {
            // Moves forward only. In a range starting at 10 with position 2, target 15 gives
            // position 5, while target 11 would give 1 and is ignored.
            if (target > r.first && target - r.first > h->position) h->position = target - r.first;
            return;
        }
        ++h->range;
        h->position = 0;
    }
}

int AreaIndexReader::NextRun(void* handle, unsigned int target, OffsetData* first, uint32_t* last) {
    if (!handle || !first || !last) return 0;
    SkipTo(handle, target);
    AreaHandle* h = static_cast<AreaHandle*>(handle);
    while (h->range < h->ranges->size()) {
        // The handle moves on to the next range at once, because the rest of this one is delivered
        // as a single run from first->id to last.
        const _PoiIndexRange& r = (*h->ranges)[h->range++];
        const uint64_t id = static_cast<uint64_t>(r.first) + h->position;
        h->position = 0;
        // The range was already read to its end by GetIndexVector: after all of 10 to 14 the
        // position is 5 and the id 15, so the next range is tried.
        if (id > r.last) continue;
        *first = OffsetData{};
        first->id = static_cast<uint32_t>(id);
        first->score = ScoreOfWeight(h->weight);
        *last = r.last;
        return 1;
    }
    return 0;
}

void AreaIndexReader::CloseHandle(void* handle) {
    if (!handle) {
        SE_LOG_ERROR("AreaIndexReader CloseHandle() failed");
        return;
    }
    VDelete(static_cast<AreaHandle*>(handle));
}

}  // namespace navi_engine_search
