/*
 * Answers POI, district, suggestion and map point queries from one attached data file, m_file, and
 * the readers held in m_shared. An indexed search gathers handles in m_handles, lets a strategy
 * merge them into candidates, and passes these to ReadCandidates, which drops deleted POIs, walks
 * the rest by key and reads their records. A ranked read also leaves m_ranks and, on request,
 * m_hits behind, and CountHits works on those hits afterwards. AttachFile has to come before the
 * queries that need the file, since it sets both the file and the deletion list they test against.
 * The district queries need just m_shared and share FillDistrict for their output.
 */
#include "engine/search/src/OfflineSearchEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "vi/com/datafile/SELog.h"
#include "vi/com/datafile/SEUtil.h"
#include "vi/vos/vbase/VString.h"

namespace navi_engine_search {

namespace {

// The output is zeroed first, so fields without a source in the record read as zero. unID receives
// the record's locator here; ReadCandidates replaces it with the POI index, while the other
// callers of ReadPoi pass the locator on.
void ConvertRecord(const PoiRecord& r, _NE_Search_POIInfo_t* out) {
    std::memset(out, 0, sizeof *out);
    out->unID = r.locator;
    out->guidePoint = {r.x, r.y};
    out->viewPoint = {r.x2, r.y2};
    out->nDistrictID = r.districtId;
    SEUtil::GbkToWide(r.name, out->strName.usName, kNESearchPoiNameUnits);
    // The record may claim more numbers than the output has room for. nTelCount takes the clamped
    // value, so a record with telCount 5 yields two numbers and a count of 2.
    const unsigned tels = std::min<unsigned>(r.telCount, 2);
    for (unsigned i = 0; i < tels; ++i) SEUtil::GbkToWide(r.tel[i], out->telArray[i].usTel, kNESearchTelUnits);
    out->nTelCount = tels;
    SEUtil::GbkToWide(r.address, out->strDiscription, kNESearchDescriptionUnits);
}

// The 16-bit district a 32-bit id names: the lower half, or the province
// for a whole province.
unsigned short DistrictOf(int districtId) {
    uint16_t province = 0, district = 0;
    SESplitDistrictId(static_cast<uint32_t>(districtId), &province, &district);
    return district ? district : province;
}

}  // namespace

OfflineSearchEngine::OfflineSearchEngine() : SearchEngine(nullptr) {}

OfflineSearchEngine::~OfflineSearchEngine() { DestroyHandles(); }

// Keeps the two pointers without copying, so the file and the deletion list must outlive their use
// here. The list must ascend, because IsDeleted searches it by halves and ReadCandidates walks it
// in step with the candidates. A count of zero or less is stored as a null list with count 0.
void OfflineSearchEngine::AttachFile(SEFileModules* file, const uint32_t* deleted, int deletedCount) {
    m_file = file;
    m_deleted = deletedCount > 0 ? deleted : nullptr;
    m_deletedCount = m_deleted ? deletedCount : 0;
    m_deletedBits.clear();
    constexpr uint32_t kDeletedBitsMax = 1u << 26;
    // The bitmap is sized by the highest deleted index, not by the number of deletions. Below the
    // bound of 2^26 it takes at most 8 MB; with a higher index it stays empty and ReadCandidates
    // falls back to walking the list.
    const uint32_t highest = m_deleted ? *std::max_element(m_deleted, m_deleted + m_deletedCount) : 0;
    if (m_deleted && highest < kDeletedBitsMax) {
        // One bit for each POI index up to the highest. With 130 as the highest, 130 / 64 + 1
        // gives 3 words, and index 130 is bit 2 of word 2.
        m_deletedBits.assign(highest / 64 + 1, 0);
        for (int i = 0; i < m_deletedCount; ++i) m_deletedBits[m_deleted[i] / 64] |= 1ull << (m_deleted[i] % 64);
    }
    // The space reader gets the list as well, since the rectangle queries here return its points
    // without a deletion test of their own. An empty list is passed on too, as null and 0.
    if (m_file) m_file->space.SetDeletedPois(m_deleted, m_deletedCount);
}

int OfflineSearchEngine::Init(const _tamor_vi::CVString&, int districtId) {
    m_districtId = districtId;
    m_state = 0;
    return 1;
}

// Acts once after an Init: m_state 0 marks the engine as loaded, and a second call finds 1 and
// changes nothing. The attached file and the handles are not touched.
int OfflineSearchEngine::Unload() {
    if (m_state == 0) {
        m_districtId = 0;
        m_state = 1;
    }
    return 1;
}

// Takes ownership in every case: a handle that finds no free slot is deleted here, so the caller
// must not use the pointer after a false return. Null is accepted and refused, which lets callers
// pass the result of a create call straight in.
bool OfflineSearchEngine::AddHandle(IndexHandleBase* h) {
    if (!h) return false;
    if (m_handleCount >= kSEQueryHandlesMax) {
        delete h;
        return false;
    }
    m_handles[m_handleCount++] = h;
    return true;
}

// Resets the count as well as the slots, so a repeated call does nothing. The searches and the
// destructor can therefore call it without asking whether handles are left.
void OfflineSearchEngine::DestroyHandles() {
    for (unsigned i = 0; i < m_handleCount; ++i) {
        delete m_handles[i];
        m_handles[i] = nullptr;
    }
    m_handleCount = 0;
}

// The strategy object lives for this one call, while the handles stay in m_handles for the caller
// to drop with DestroyHandles. A kind that yields no strategy returns 0, the same as a search
// without hits.
int OfflineSearchEngine::SearchStrategic(SEResultMap& result, int, int kind) {
    StrategicBase* s = SECreateStrategic(kind);
    if (!s) return 0;
    const int n = s->Search(m_handles, m_handleCount, result);
    delete s;
    return n;
}

// Like SearchStrategic, but delivers the candidate list that ReadCandidates takes.
int OfflineSearchEngine::CollectStrategic(SECandidates& result, int kind) {
    StrategicBase* s = SECreateStrategic(kind);
    if (!s) return 0;
    const int n = s->Collect(m_handles, m_handleCount, result);
    delete s;
    return n;
}

// For single lookups, in logarithmic time; ReadCandidates has its own faster pass for whole
// candidate lists.
bool OfflineSearchEngine::IsDeleted(uint32_t poiIndex) const {
    return m_deleted && std::binary_search(m_deleted, m_deleted + m_deletedCount, poiIndex);
}

// The output is written after the record has been read, so a false return leaves it as it was. The
// failure text serves the log and nothing else.
bool OfflineSearchEngine::ReadPoi(unsigned int poiIndex, _NE_Search_POIInfo_t* out, const char* failure) {
    unsigned int locator = 0;
    // Locator 0 is the first POI of cell 0, a record like any other.
    if (!m_file->poi.IndexToLocator(poiIndex, &locator)) return false;
    PoiRecord r;
    std::memset(&r, 0, sizeof r);
    if (!m_file->poi.ReadRecord(locator, &r)) {
        SE_LOG_ERROR("%s %u", failure, poiIndex);
        return false;
    }
    ConvertRecord(r, out);
    return true;
}

// Packs four criteria into one integer, so that a plain comparison settles tier first (bits
// 62-63), then name terms (58-61), score (32-57) and distance (0-31). Distance is subtracted from
// the maximum to make the nearer POI the larger key. Tier 2, 1 term, score 5 and distance 100 give
// 0x84000005FFFFFF9B.
uint64_t SERankKey(int tier, unsigned nameTerms, uint32_t score, uint64_t distance) {
    // The score has 26 bits. Without this cap, and that of 15 on the terms, a large value would
    // spill into the field above and outweigh a more important criterion.
    constexpr uint32_t kScoreMax = (1u << 26) - 1;
    return (static_cast<uint64_t>(tier & 3) << 62) | (static_cast<uint64_t>(std::min(nameTerms, 15u)) << 58) |
           (static_cast<uint64_t>(std::min(score, kScoreMax)) << 32) |
           (0xFFFFFFFFu - std::min<uint64_t>(distance, 0xFFFFFFFFu));
}

bool SEIsBlankOrPunctuation(unsigned short u) {
    // In ASCII everything but digits and letters counts as blank, control characters included.
    if (u < 0x80) return !((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'));
    // The gaps in the 0xFF ranges are the full-width digits and letters, which must count as text:
    // 0xFF10-0xFF19, 0xFF21-0xFF3A and 0xFF41-0xFF5A.
    return u == 0xA0 || u == 0xB7 || (u >= 0x2000 && u <= 0x206F) || (u >= 0x3000 && u <= 0x303F) ||
           (u >= 0xFF01 && u <= 0xFF0F) || (u >= 0xFF1A && u <= 0xFF20) || (u >= 0xFF3B && u <= 0xFF40) ||
           (u >= 0xFF5B && u <= 0xFF65) || (u >= 0xFE10 && u <= 0xFE6B);
}

// Width is folded before case, so a full-width small letter passes through both steps: 0xFF41
// becomes 0x61 and then 0x41, a plain 'A'. The ideographic space needs its own line because it
// lies outside the block that shifts by 0xFEE0.
unsigned short SEHalfWidthUpper(unsigned short u) {
    if (u == 0x3000) return ' ';
    if (u >= 0xFF01 && u <= 0xFF5E) u = static_cast<unsigned short>(u - 0xFEE0);
    if (u >= 'a' && u <= 'z') u = static_cast<unsigned short>(u - 'a' + 'A');
    return u;
}

// Folds each unit first and then drops blanks and punctuation, so "a-b 1" becomes "AB1" with
// length 3. Reading ends at max, at a zero unit or when the output is full; text that doesn't fit
// is cut silently. A null text gives an empty string.
int SECompactText(const unsigned short* text, int max, unsigned short* out, int outMax) {
    int n = 0;
    if (!out || outMax <= 0) return 0;
    // n + 1 keeps one unit free for the terminator written after the loop.
    for (int i = 0; text && i < max && text[i] && n + 1 < outMax; ++i) {
        const unsigned short u = SEHalfWidthUpper(text[i]);
        if (!SEIsBlankOrPunctuation(u)) out[n++] = u;
    }
    out[n] = 0;
    return n;
}

// Grades how well a name fits a keyword: 2 when both are equal once compacted, 1 when the
// keyword's units occur in the name in the same order, with gaps allowed, and 0 otherwise. For the
// name "ABCD", "ab-cd" gives 2, "acd" gives 1 and "adc" gives 0.
int SENameTier(const unsigned short* name, int nameMax, const unsigned short* keyword) {
    if (!name || !keyword || !keyword[0]) return 0;
    // Both as typed and as printed, a name may hold blanks, punctuation,
    // full-width or lower-case letters that the other leaves out.
    constexpr int kUnits = 128;
    // With the terminator, 127 compacted units of each text take part in the comparison.
    unsigned short n[kUnits], k[kUnits];
    const int nl = SECompactText(name, nameMax, n, kUnits);
    const int kl = SECompactText(keyword, kUnits, k, kUnits);
    // A keyword of nothing but punctuation compacts to nothing. Without this return the loop below
    // would run zero times and report tier 1 for it.
    if (kl == 0) return 0;
    if (kl == nl && std::equal(n, n + nl, k)) return 2;
    int at = 0;
    // Taking the first occurrence of each unit is enough: it leaves the longest rest of the name
    // for the units to come. Stepping past a match makes a repeated unit need a second occurrence,
    // so "AA" is not found in "AB".
    for (int i = 0; i < kl; ++i) {
        while (at < nl && n[at] != k[i]) ++at;
        if (at == nl) return 0;
        ++at;
    }
    return 1;
}

namespace {

// Records read past the capacity while ranking, at most: the exact names
// hide among the candidates whose names hold every query term, and a tie
// at the capacity is settled by distance.
constexpr int kRankReadMax = 256;

// The walk order of the candidates: the highest key first, within a key
// the highest POI index (a POI is a candidate once, so the order is total).
bool WalkedBefore(const SECandidate& x, const SECandidate& y) { return x.key != y.key ? x.key > y.key : x.id > y.id; }

// The first `keep` candidates of the walk order, sorted, without sorting or
// copying the whole list: a pass from the highest POI index down keeps
// those that beat the worst kept so far (a candidate tied in key with the
// kept ones loses at once, as its index is lower).
void SelectFront(const SECandidates& all, std::size_t keep, std::vector<SECandidate>& front) {
    front.clear();
    if (keep == 0) return;
    // The buffer fills to twice the wanted size before it is cut, so the cost of each cut is
    // spread over at least `keep` new entries.
    front.reserve(2 * keep);
    bool full = false;
    SECandidate edge{};
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        // Once a cut has been made, `keep` better candidates are already held, and one that
        // doesn't come before the edge can't be in the result.
        if (full && !WalkedBefore(*it, edge)) continue;
        front.push_back(*it);
        if (front.size() == 2 * keep) {
            // nth_element puts the worst of the kept candidates exactly at keep - 1 and the better
            // ones before it. After the resize it is therefore the last element, which becomes the
            // new edge.
            std::nth_element(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(keep - 1), front.end(),
                             WalkedBefore);
            front.resize(keep);
            edge = front.back();
            full = true;
        }
    }
    // The walk usually ends between two cuts, with up to 2 * keep - 1 entries left in the buffer.
    if (front.size() > keep) {
        std::nth_element(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(keep - 1), front.end(),
                         WalkedBefore);
        front.resize(keep);
    }
    std::sort(front.begin(), front.end(), WalkedBefore);
}

}  // namespace

// Turns candidates into at most `capacity` results in `out` and returns how many were written. A
// key holds the number of matched name terms in its upper 32 bits and the score in its lower 32.
// The candidate list is changed: deleted POIs are squeezed out, and a rank with keepHits takes the
// list away. After a ranked read m_ranks runs parallel to `out`.
int OfflineSearchEngine::ReadCandidates(SECandidates& candidates, int capacity, _NE_Search_POIInfo_t* out,
                                        const SEAreaList& areas, const SERankQuery* rank) {
    // Both lists ascend by POI index.
    if (!m_deletedBits.empty()) {
        const uint64_t* bits = m_deletedBits.data();
        const std::size_t words = m_deletedBits.size();
        std::size_t k = 0;
        for (const SECandidate& c : candidates) {
            const std::size_t w = c.id / 64;
            // An index beyond the last word is higher than any deleted one, so it is kept without
            // a look at the bits.
            if (w < words && (bits[w] >> (c.id % 64)) & 1) continue;
            // Compacting in place is possible because k never runs ahead of the element being
            // read.
            candidates[k++] = c;
        }
        candidates.resize(k);
    } else if (m_deletedCount) {
        const uint32_t* d = m_deleted;
        const uint32_t* end = m_deleted + m_deletedCount;
        std::size_t k = 0;
        for (const SECandidate& c : candidates) {
            // Galloping: the deletion list may be far longer than the
            // candidates.
            if (d != end && *d < c.id) {
                // The step doubles until hi reaches an entry not below the candidate, with d kept
                // just past the last entry known to be below it; the binary search then covers
                // that gap. With deletions 1, 3, 5, 7, 9, 11 and candidate 10, the probes hit 1, 3
                // and 7, then hi is the end, and the search between 9 and the end stops at 11. d
                // is not reset, as the next candidate is higher.
                const uint32_t* hi = d;
                std::size_t step = 1;
                while (hi != end && *hi < c.id) {
                    d = hi + 1;
                    hi = static_cast<std::size_t>(end - hi) > step ? hi + step : end;
                    step *= 2;
                }
                d = std::lower_bound(d, hi, c.id);
            }
            if (d != end && *d == c.id) continue;
            candidates[k++] = c;
        }
        candidates.resize(k);
    }
    // Cleared on each read, so that CountHits can't count the hits of an earlier query.
    m_ranks.clear();
    m_hits.clear();
    // Without a rank the records go straight out. With one, up to
    // kRankReadMax more than the capacity are read, but only what the rank
    // needs of them (name, point, district): the records that make the
    // results are read whole at the end.
    struct Ranked {
        uint32_t id;
        uint64_t key;
        uint64_t rank;
    };
    std::vector<Ranked> ranked;
    if (rank) ranked.reserve(static_cast<size_t>(capacity) + kRankReadMax);
    const int limit = rank ? capacity + kRankReadMax : capacity;
    uint64_t boundary = 0;  // the key of the result at the capacity
    int count = 0;
    // Decides whether the walk goes on. Up to the capacity each key is wanted. Past it a ranked
    // read continues, up to the limit, for keys tied with the boundary and for names that hold
    // every word term. Keys fall along the walk, so once one is unwanted the later ones are too,
    // and the loop can break there.
    auto wanted = [&](uint64_t key) {
        if (count < capacity) return true;
        if (!rank || count >= limit) return false;
        return key == boundary || (rank->wordTerms && (key >> 32) >= rank->wordTerms);
    };
    auto inArea = [&](uint32_t id, unsigned short district) {
        // A zero ends the area list, so a zero in first place means no filter.
        if (!areas[0]) return true;
        for (const uint16_t a : areas) {
            if (!a) break;
            if (district == a || m_shared->district.IsUnder(a, district)) return true;
        }
        SE_LOG_DEBUG("filter areaid after result %u", id);
        return false;
    };
    // Only the front of the walk is picked out and sorted; the rest when
    // the walk gets there.
    const std::size_t n = candidates.size();
    std::vector<SECandidate> order;
    // The 64 spare candidates make up for records that can't be read or lie outside the area,
    // which use up the walk without counting as results. With capacity 20 and a rank, 20 + 256 +
    // 64 = 340 are picked.
    SelectFront(candidates, std::min(n, static_cast<std::size_t>(limit) + 64), order);
    for (std::size_t i = 0; i < n; ++i) {
        if (i == order.size()) {
            // A copy, not a reference, because the push_back below may move the vector's storage.
            // The order is total, so the candidates after this one are exactly those not yet in
            // the list.
            const SECandidate last = order.back();
            const std::size_t at = order.size();
            for (const SECandidate& c : candidates)
                if (WalkedBefore(last, c)) order.push_back(c);
            std::sort(order.begin() + static_cast<std::ptrdiff_t>(at), order.end(), WalkedBefore);
        }
        const SECandidate& c = order[i];
        if (!wanted(c.key)) break;
        if (!rank) {
            _NE_Search_POIInfo_t& r = out[count];
            // Neither a failed read nor a rejected area advances count, so the next candidate
            // reuses the same output slot.
            if (!ReadPoi(c.id, &r, "can't read record at")) continue;
            if (!inArea(c.id, static_cast<unsigned short>(r.nDistrictID))) continue;
            r.nWeight = static_cast<int32_t>(c.key & 0xFFFFFFFFu);
            // Replaces the locator that ConvertRecord stored with the POI index.
            r.unID = c.id;
        } else {
            unsigned int locator = 0;
            if (!m_file->poi.IndexToLocator(c.id, &locator)) continue;
            PoiRecord r;
            std::memset(&r, 0, sizeof r);
            if (!m_file->poi.ReadRecord(locator, &r, false)) {
                SE_LOG_ERROR("%s %u", "can't read record at", c.id);
                continue;
            }
            if (!inArea(c.id, r.districtId)) continue;
            unsigned short name[kNESearchPoiNameUnits] = {};
            SEUtil::GbkToWide(r.name, name, kNESearchPoiNameUnits);
            // Computed in double because the square of a coordinate difference may not fit an
            // integer of the coordinate's size.
            const double dx = static_cast<double>(r.x) - rank->centreX;
            const double dy = static_cast<double>(r.y) - rank->centreY;
            int tier = SENameTier(name, kNESearchPoiNameUnits, rank->keyword);
            // A match on `what` lifts a name to tier 1 and no further; tier 2 is kept for names
            // equal to the whole keyword.
            if (tier == 0 && rank->what && rank->what[0] && SENameTier(name, kNESearchPoiNameUnits, rank->what) > 0)
                tier = 1;
            ranked.push_back(Ranked{c.id, c.key,
                                    SERankKey(tier, static_cast<unsigned>(c.key >> 32), static_cast<uint32_t>(c.key),
                                              static_cast<uint64_t>(std::sqrt(dx * dx + dy * dy)))});
        }
        // True once at most, when the last regular result comes in. Its key is what later
        // candidates must tie with.
        if (++count == capacity) boundary = c.key;
    }
    // Must follow the walk, which may still go back to the full list for its second part. m_hits
    // was cleared above, so the caller gets an empty list in exchange. The hits are free of
    // deleted POIs but not filtered by area.
    if (rank && rank->keepHits) m_hits.swap(candidates);
    if (!rank) return count;
    // Equal ranks keep the reading order (the higher POI index first).
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.rank > b.rank; });
    // The extra records have had their chance to rank into the front; the rest is dropped here.
    count = std::min(count, capacity);
    m_ranks.reserve(static_cast<size_t>(count));
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const Ranked& c = ranked[static_cast<size_t>(i)];
        _NE_Search_POIInfo_t& r = out[kept];
        // A record that fails on this second read is left out without a substitute, and its rank
        // is not stored either, which keeps m_ranks and the output aligned.
        if (!ReadPoi(c.id, &r, "can't read record at")) continue;
        r.nWeight = static_cast<int32_t>(c.key & 0xFFFFFFFFu);
        r.unID = c.id;
        m_ranks.push_back(c.rank);
        ++kept;
    }
    return kept;
}

// Counts the hits of the last ranked read that lie in the district and score at least minScore. It
// needs that read to have had keepHits set; otherwise m_hits is empty and the answer is 0.
unsigned OfflineSearchEngine::CountHits(unsigned short district, uint32_t minScore) {
    if (!m_file || m_hits.empty()) return 0;
    const std::vector<_PoiIndexRange>* ranges = m_file->poi.DistrictRanges(district);
    if (!ranges) return 0;
    // The ranges come in cell order, which is POI index order: one walk
    // through them and the hits, galloping over the hits between ranges
    // (a range out of order looks back).
    auto byId = [](const SECandidate& c, uint32_t id) { return c.id < id; };
    unsigned n = 0;
    const auto begin = m_hits.cbegin(), end = m_hits.cend();
    auto at = begin;
    for (const _PoiIndexRange& range : *ranges) {
        // Handles a range that starts at or before a hit already passed. If the ranges 50-60 and
        // 10-20 come in this order, the second is looked up again among the hits from the
        // beginning up to the current position.
        if (at != begin && (at - 1)->id >= range.first) at = std::lower_bound(begin, at, range.first, byId);
        auto hi = at;
        std::ptrdiff_t step = 1;
        // The same doubling search as in ReadCandidates, here over the hits: at stays just past a
        // hit known to lie below the range.
        while (hi != end && hi->id < range.first) {
            at = hi + 1;
            hi = end - hi > step ? hi + step : end;
            step *= 2;
        }
        at = std::lower_bound(at, hi, range.first, byId);
        // Both ends of a range belong to it. The cast drops the term count in the upper half of
        // the key, so the score alone is compared.
        for (; at != end && at->id <= range.last; ++at) n += static_cast<uint32_t>(at->key) >= minScore ? 1 : 0;
    }
    return n;
}

void OfflineSearchEngine::NoteExactNames(const SECandidates& candidates, unsigned wordTerms,
                                         const unsigned short* keyword) {
    // A name that holds every term is read to be compared; a term that
    // thousands of names hold (a category word typed alone) stops at the
    // bound, where a name of that single word would be rare.
    constexpr int kExactReadMax = 4096;
    // Holds one entry for each matching name, so a district with three exact matches appears three
    // times. It is cleared before the checks, and an early return leaves it empty.
    m_exactDistricts.clear();
    // With zero word terms the test in the loop would let every candidate through, so nothing is
    // read at all.
    if (!m_file || !keyword || wordTerms == 0) return;
    int reads = 0;
    PoiRecord r;
    for (const SECandidate& c : candidates) {
        if ((c.key >> 32) < wordTerms) continue;
        // Counts attempts, not successes: a record that can't be read uses up the bound as well.
        if (++reads > kExactReadMax) break;
        unsigned int locator = 0;
        if (!m_file->poi.IndexToLocator(c.id, &locator)) continue;
        std::memset(&r, 0, sizeof r);
        if (!m_file->poi.ReadRecord(locator, &r, false)) continue;
        unsigned short name[kNESearchPoiNameUnits] = {};
        SEUtil::GbkToWide(r.name, name, kNESearchPoiNameUnits);
        if (SENameTier(name, kNESearchPoiNameUnits, keyword) == 2) m_exactDistricts.push_back(r.districtId);
    }
}

// Fills the output for one district id, and leaves it untouched if the id is unknown. Callers must
// have checked m_shared.
bool OfflineSearchEngine::FillDistrict(unsigned short id, _NE_Search_DistrictInfo_t* out) {
    DistrictInfo d;
    std::memset(&d, 0, sizeof d);
    if (!m_shared->district.GetDistrictInfo(id, &d, 1)) return false;
    std::memset(out, 0, sizeof *out);
    out->eType = d.level;
    // A level 2 district is its own province, so there unID, nProviceID and nCityID carry the same
    // id. Below that, the first two name the province and nCityID the district itself.
    const unsigned short province = d.level == 2 ? d.id : m_shared->district.GetProvinceId(d.id);
    out->unID = province;
    out->nProviceID = province;
    out->nCityID = d.id;
    SEUtil::GbkToWide(d.name, out->strName, kNESearchDistrictNameUnits);
    out->centerPoint = {d.x, d.y};
    out->childCnt = d.childCount;
    return true;
}

// Returns 0 for success and 1 for failure, the reverse of the district and POI queries. The handle
// is the address of the attached file's own suggest reader, not an allocation, so it is good just
// as long as that file stays. A reader that is already set up is handed out again without a second
// Init.
int OfflineSearchEngine::InitSugHandle(void** handle, int districtId) {
    if (!m_file || !handle) return 1;
    if (!m_file->suggest.IsReady() && !m_file->suggest.Init(_tamor_vi::CVString(), districtId)) {
        SE_LOG_ERROR("can't init sug reader");
        *handle = nullptr;
        return 1;
    }
    *handle = &m_file->suggest;
    return 0;
}

// There is no count of users: as one reader stands behind each handle, a single release shuts it
// down for every holder. A handle that belongs to another file is ignored.
void OfflineSearchEngine::ReleaseSugHandle(void* handle) {
    if (m_file && handle == &m_file->suggest) m_file->suggest.UnInit();
}

int OfflineSearchEngine::GetInputSuggest(void* handle, const unsigned short* input, _NE_Search_SugResult_t* out) {
    // Comparing addresses turns down a handle obtained before another file was attached.
    if (!m_file || handle != &m_file->suggest || !m_file->suggest.IsReady() || !input || !out) {
        SE_LOG_ERROR("Invalid sug handle");
        return 1;
    }
    std::memset(out, 0, sizeof *out);
    const _tamor_vi::CVString in(input);
    bool inputFirst = false;
    if (m_file->term.IsReady()) {
        char gbk[128];
        SEUtil::StringToGbkBuffer(in, gbk, sizeof gbk);
        // Input that is itself a term of the index goes first in the list, ahead of what the
        // suggest reader finds.
        if (gbk[0] && TermIndexReader::HasTerm(&m_file->term, gbk)) {
            // Leaves the last unit of the slot as the zero that memset wrote, since memcpy adds no
            // terminator.
            const int n = std::min(in.GetLength(), kNESearchSugUnits - 1);
            std::memcpy(out->usSug[0], in.GetBuffer(), static_cast<size_t>(n) * sizeof(unsigned short));
            out->nCount = 1;
            inputFirst = true;
        }
    }
    SuggestReader::StringArray words;
    if (!m_file->suggest.GetInputSuggest(input, words)) {
        SE_LOG_DEBUG("GetInputSuggest failed");
        return 1;
    }
    SEAppendSuggestions(out, words, in, inputFirst);
    return 0;
}

// Appends behind the nCount entries already present. The output must have been zeroed beforehand,
// because the words are copied without a terminator.
void SEAppendSuggestions(_NE_Search_SugResult_t* out, const SuggestReader::StringArray& words,
                         const _tamor_vi::CVString& input, bool inputFirst) {
    for (int i = 0; i < words.GetSize() && out->nCount < kNESearchSugMax; ++i) {
        const _tamor_vi::CVString& w = words[i];
        // A word that would fill the slot leaves no room for its closing zero. It is skipped
        // whole, not cut, and takes up no slot.
        if (w.GetLength() >= kNESearchSugUnits) {
            SE_LOG_ERROR("result to long");
            continue;
        }
        // The input already stands in slot 0, and the reader may well return it again.
        if (inputFirst && w == input) continue;
        std::memcpy(out->usSug[out->nCount], w.GetBuffer(),
                    static_cast<size_t>(w.GetLength()) * sizeof(unsigned short));
        ++out->nCount;
    }
}

int OfflineSearchEngine::GetTopDistrictInfo(_NE_Search_DistrictInfo_t* out) {
    if (!m_shared || !m_shared->district.IsReady() || !out) {
        SE_LOG_ERROR("reader is not ready");
        return 0;
    }
    // District 1 is taken as the top of the district tree.
    if (!FillDistrict(1, out)) {
        SE_LOG_ERROR("GetTopDistrictInfo failed");
        return 0;
    }
    return 1;
}

// Works in two steps: with a null `out` it stores the number of children in *count, so the caller
// can size its array. With an array, *count is its capacity on entry and the number filled in on
// return.
int OfflineSearchEngine::GetChildDistrictInfo(int districtId, int* count, _NE_Search_DistrictInfo_t* out) {
    if (!m_shared || !m_shared->district.IsReady() || !count) {
        SE_LOG_ERROR("reader is not ready");
        return 0;
    }
    const unsigned short id = static_cast<unsigned short>(districtId & 0xFFFF);
    DistrictInfo d;
    if (!m_shared->district.GetDistrictInfo(id, &d, 1)) {
        SE_LOG_ERROR("GetDistrictInfo %d failed", id);
        return 0;
    }
    if (!out) {
        *count = d.childCount;
        return 1;
    }
    _tamor_vi::CVArray<DistrictInfo, DistrictInfo&> children;
    if (!m_shared->district.GetChildren(id, children, 0)) {
        SE_LOG_ERROR("GetChildDistrictInfo %d failed", id);
        return 0;
    }
    int n = 0;
    // A child whose data can't be filled in is passed over and its slot reused, so the result may
    // be shorter than the count from the first step.
    for (int i = 0; i < children.GetSize() && n < *count; ++i)
        if (FillDistrict(children[i].id, &out[n])) ++n;
    *count = n;
    return 1;
}

// Reads the district to learn its parentId, then fills the output from the parent. A parentId
// without a district makes the call fail.
int OfflineSearchEngine::GetParentDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) {
    if (!m_shared || !m_shared->district.IsReady() || !out) {
        SE_LOG_ERROR("reader is not ready");
        return 0;
    }
    const unsigned short id = static_cast<unsigned short>(districtId & 0xFFFF);
    DistrictInfo d;
    if (!m_shared->district.GetDistrictInfo(id, &d, 0)) {
        SE_LOG_ERROR("GetDistrictInfo %d failed", id);
        return 0;
    }
    if (!FillDistrict(d.parentId, out)) {
        SE_LOG_ERROR("GetDistrictInfo %d failed", d.parentId);
        return 0;
    }
    return 1;
}

int OfflineSearchEngine::GetDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) {
    if (!m_shared || !m_shared->district.IsReady() || !out) {
        SE_LOG_ERROR("reader is not ready");
        return 0;
    }
    const unsigned short id = static_cast<unsigned short>(districtId & 0xFFFF);
    if (!FillDistrict(id, out)) {
        SE_LOG_ERROR("GetDistrictInfo %d failed", id);
        return 0;
    }
    return 1;
}

int OfflineSearchEngine::SearchByName(int, const char*, int* count, _NE_Search_POIInfo_t*) {
    if (count) *count = 0;
    return 1;
}

int OfflineSearchEngine::SearchByRectAndName(int, const _NE_Search_Rect_t&, const char*, int* count,
                                             _NE_Search_POIInfo_t*) {
    if (count) *count = 0;
    return 1;
}

// Returns 0 when a reader isn't ready or the district is unknown; a search that finds nothing
// returns 1 with *count 0. On entry *count is the capacity of `out`, so it is saved before being
// zeroed for the early returns.
int OfflineSearchEngine::SearchByType(int districtId, int typeId, int* count, _NE_Search_POIInfo_t* out) {
    if (!m_shared || !m_file || !m_file->poi.IsReady() || !m_shared->catalog.IsReady() ||
        !m_file->catalogIndex.IsReady() || !m_file->term.IsReady() || !m_shared->district.IsReady()) {
        SE_LOG_ERROR("reader is not ready");
        return 0;
    }
    const int capacity = *count;
    *count = 0;
    const unsigned short id = DistrictOf(districtId);
    DistrictInfo d;
    if (!m_shared->district.GetDistrictInfo(id, &d, 0)) {
        SE_LOG_ERROR("Invalid district id %d", districtId);
        return 0;
    }
    // Handles left from an earlier search would otherwise be merged into this one.
    DestroyHandles();
    // Below a province only the district's POIs, as for a district named
    // exactly in a keyword.
    if (d.level >= 3) {
        // The key has the district in the upper 16 bits and the weight below: district 18 gives
        // 0x00120000 combined with kSEAreaWeightExact.
        const int key = static_cast<int>((static_cast<unsigned>(id) << 16) | kSEAreaWeightExact);
        if (!AddHandle(IndexSingleHandle::CreateById(&m_file->area, key)))
            SE_LOG_DEBUG("can't get where part index of term %d", id);
    }
    // Without the type's list the search has nothing to look for: the area
    // handle alone would list every POI of the district.
    if (!AddHandle(IndexSingleHandle::CreateById(&m_file->catalogIndex, typeId))) {
        SE_LOG_ERROR("can't get index of type %d", typeId);
        // Also drops the area handle, which brings the count to 0 and leads into the return just
        // below.
        DestroyHandles();
    }
    if (m_handleCount == 0) {
        SE_LOG_DEBUG("no valid index handle");
        return 1;
    }
    SECandidates result;
    if (CollectStrategic(result, 3) <= 0) {
        SE_LOG_ERROR("SearchStrategic failed");
        DestroyHandles();
        return 1;
    }
    // The type search reads as the keyword search does, without the area
    // filter (the area handle did that).
    *count = ReadCandidates(result, capacity, out, SEAreaList{});
    DestroyHandles();
    return 1;
}

// The rectangle and the type select the points; the district goes into the log and nowhere else. A
// negative *count is treated as capacity 0, because the cast to unsigned would make it huge.
int OfflineSearchEngine::SearchByRectAndType(int districtId, const _NE_Search_Rect_t& rect, int typeId, int* count,
                                             _NE_Search_PointInfo_t* out) {
    SE_LOG_DEBUG("SearchByRectAndType district = %d, type = %d, rect=%d:%d-%d:%d", districtId, typeId,
                 rect.leftBottom.iLongitude, rect.leftBottom.iLatitude, rect.rightTop.iLongitude,
                 rect.rightTop.iLatitude);
    if (!m_file || !m_file->poi.IsReady() || !m_file->space.IsReady()) {
        SE_LOG_ERROR("reader is not ready");
        return 0;
    }
    const unsigned capacity = *count > 0 ? static_cast<unsigned>(*count) : 0;
    *count =
        static_cast<int>(m_file->space.GetPointById(rect, static_cast<unsigned short>(typeId & 0xFFFF), out, capacity));
    return 1;
}

// Returns 1 if at least one POI was read. *count is the capacity on entry and is overwritten at
// the end, so after an earlier failure it still holds the caller's value.
int OfflineSearchEngine::GetPoiInfoByPoint(const _NE_Search_PointInfo_t& point, int* count, _NE_Search_POIInfo_t* out) {
    if (!m_file || !m_file->poi.IsReady() || !m_file->space.IsReady()) {
        SE_LOG_ERROR("reader is not ready");
        return 0;
    }
    SpaceIndexReader::PoiList indexes;
    if (!m_file->space.GetIndexByPoint(point, indexes)) {
        SE_LOG_ERROR("GetPoiInfoByPoint GetIndexByPoint %d:%d failed", point.point.iLongitude, point.point.iLatitude);
        return 0;
    }
    const int capacity = *count;
    int n = 0;
    for (int i = 0; i < indexes.GetSize() && n < capacity; ++i) {
        if (IsDeleted(indexes[i])) continue;
        // n advances on success alone, so unreadable records leave no gap in the output.
        if (ReadPoi(indexes[i], &out[n], "can't read poi record at")) ++n;
    }
    *count = n;
    return n > 0;
}

// The id is a POI index, the value that ReadCandidates stores in unID. The deletion list is not
// consulted.
int OfflineSearchEngine::GetPoiInfoById(unsigned int id, _NE_Search_POIInfo_t* out) {
    if (!m_file || !m_file->poi.IsReady() || !out) {
        SE_LOG_ERROR("reader is not ready");
        return 0;
    }
    return ReadPoi(id, out, "can't read record at");
}

// *count is the room in `ids` on entry and the number copied on success. When no type is found it
// keeps its old value, so callers must go by the return value.
int OfflineSearchEngine::GetTypeIdsByName(const _tamor_vi::CVString& name, int* count, int* ids) {
    if (!m_shared || !m_shared->catalog.IsReady()) {
        SE_LOG_ERROR("reader is not ready");
        return 0;
    }
    // The name has to fit the 32-byte buffer below, so longer ones are turned away before
    // conversion.
    if (name.GetLength() >= 32) {
        *count = 0;
        return 0;
    }
    char gbk[32];
    SEUtil::StringToGbkBuffer(name, gbk, sizeof gbk);
    const CatalogReader::IdArray* found = m_shared->catalog.GetCatalogIdByName(gbk);
    if (!found || found->GetSize() == 0) return 0;
    const int n = std::min(*count, found->GetSize());
    for (int i = 0; i < n; ++i) ids[i] = (*found)[i];
    *count = n;
    return 1;
}

int OfflineSearchEngine::GetDistrictIdByPoint(const _NE_Search_Point_t& point, _NE_Search_DistrictInfo_t* out) {
    if (!m_shared || !m_shared->polygon.IsReady() || !m_shared->city.IsReady() || !out) {
        SE_LOG_ERROR("reader is not ready");
        return 0;
    }
    int id = 0;
    // The order matters: the province lookup sets id, and the city lookup receives that same
    // variable and may refine it. If no province is found, the city reader isn't asked.
    if (!m_shared->polygon.GetProvinceIdByPoint(point, &id) || !m_shared->city.GetCityIdByPoint(point, &id)) {
        SE_LOG_ERROR("GetDistrictIdByPoint failed x = %d, y = %d", point.iLongitude, point.iLatitude);
        return 0;
    }
    if (!FillDistrict(static_cast<unsigned short>(id), out)) {
        SE_LOG_ERROR("GetDistrictInfoByID %d failed", id);
        return 0;
    }
    return 1;
}

// Tries the direct key first; the folded key is looked up just when the first attempt yields
// nothing, be it for want of an entry or because the POI is deleted.
int OfflineSearchEngine::SearchPoiByUid(int, int uidHigh, int uidLow, _NE_Search_POIInfo_t* out) {
    const uint64_t uid = SEUtil::MakeInt64(uidHigh, uidLow);
    return SearchPoiByUidKey(uid, UidIndexReader::Key::kDirect, out) ||
           SearchPoiByUidKey(uid, UidIndexReader::Key::kFolded, out);
}

int OfflineSearchEngine::SearchPoiByUidKey(uint64_t uid, UidIndexReader::Key key, _NE_Search_POIInfo_t* out) {
    if (!m_file || !m_file->uid.IsReady() || !m_file->poi.IsReady() || !out) {
        SE_LOG_ERROR("reader is not ready");
        return 0;
    }
    int poiIndex = 0;
    short dx = 0, dy = 0;
    if (!m_file->uid.FindPoiByUidKey(uid, key, &poiIndex, &dx, &dy)) return 0;
    // An update removed it, or holds its new version in a later file.
    if (IsDeleted(static_cast<uint32_t>(poiIndex))) return 0;
    if (!ReadPoi(static_cast<unsigned>(poiIndex), out, "can't read record at")) return 0;
    // The uid entry carries an offset that is added to the view point; the guide point stays as
    // the record has it.
    out->viewPoint.iLongitude += dx;
    out->viewPoint.iLatitude += dy;
    return 1;
}

// *count is the capacity on entry, with negative values taken as 0, and the number of points found
// on return.
int OfflineSearchEngine::GetNearestPoint(int, const _NE_Search_Rect_t& rect, _NE_Search_PointInfo_t* out, int* count) {
    if (!m_file || !m_file->space.IsReady()) {
        SE_LOG_ERROR("reader is not ready");
        return 0;
    }
    const unsigned capacity = *count > 0 ? static_cast<unsigned>(*count) : 0;
    *count = static_cast<int>(m_file->space.GetNearestPoint(rect, out, capacity));
    return 1;
}

}  // namespace navi_engine_search
