/*
 * Combines the posting lists of several index handles into candidates, each an id with a key made
 * from its merged match. StrategicFullMatch keeps the ids present in every list. StrategicType
 * starts from the last list and StrategicWhere from all but the first, and in both the remaining
 * lists can change a match but never remove an id. Each Collect stores the handles and their count
 * before it calls the helpers, which read them from there. Search runs Collect and puts the
 * candidates into a result map.
 */
#include "engine/search/src/Strategic.h"

#include <algorithm>
#include <new>

#include "engine/search/src/BinaryHeap.h"
#include "vi/com/datafile/SELog.h"

namespace navi_engine_search {

namespace {

// Limits only the room reserved ahead, to 2,097,152 candidates. A longer result still grows past
// it.
constexpr unsigned kCollectReserveMax = 1u << 21;
constexpr unsigned kCollectBlock = 256;

// Field by field: a whole record built on the stack and copied in stalls
// the copy on its two stores, once per posting.
inline void Append(SECandidates& result, uint64_t key, uint32_t id) {
    SECandidate& c = result.emplace_back();
    c.key = key;
    c.id = id;
}

}  // namespace

StrategicBase::~StrategicBase() = default;

// Returns how many candidates the map accepted, which can be fewer than Collect found.
int StrategicBase::Search(IndexHandleBase** handles, uint8_t count, SEResultMap& result) {
    SECandidates found;
    Collect(handles, count, found);
    int n = 0;
    for (const SECandidate& c : found)
        if (result.insert(c.key, c.id) >= 0) ++n;
    return n;
}

// Walks two ascending lists, with the one behind seeking to the other's id. For 3, 9, 20 and 9,
// 15, 20, the first list seeks to 9 and take gets 9. The first then moves to 20, the second seeks
// past 15 to 20, and take gets 20. The walk ends when a list runs out or take returns false.
template <typename Take>
void StrategicFullMatch::IntersectEach(unsigned i, unsigned j, Take take) {
    IndexHandleBase* a = m_handles[i];
    IndexHandleBase* b = m_handles[j];
    OffsetData da{}, db{};
    if (!a->Next(da, 0, 0) || !b->Next(db, 0, 0)) return;
    for (;;) {
        if (da.id == db.id) {
            SEMatch m = SEMatchOf(da);
            SEMatchMerge(m, db);
            if (!take(da.id, m)) return;
            // For the highest id, id + 1 would wrap to 0 and no longer move the list forward.
            if (da.id == 0xFFFFFFFFu || !a->Next(da, da.id + 1, 0)) return;
        } else if (da.id < db.id) {
            if (!a->Next(da, db.id, 0)) return;
        } else if (!b->Next(db, da.id, 0)) {
            return;
        }
    }
}

void StrategicFullMatch::Intersect(unsigned i, unsigned j, SEWorkMap& map) {
    // Ids come ascending: once the map is full, no later one would be kept.
    IntersectEach(i, j, [&](uint32_t id, const SEMatch& m) { return map.insert(id, m) >= 0; });
}

// Keeps only the nodes whose id is also in list i. With 5, 8, 12 in the map and 8, 20 in the list,
// 5 is removed, 8 is merged, and 12 is removed once 20 is read. When the list ends, all remaining
// nodes go.
void StrategicFullMatch::IntersectMap(unsigned i, SEWorkMap& map) {
    IndexHandleBase* h = m_handles[i];
    SEWorkMap::Node* node = map.first();
    if (!node) return;
    OffsetData d{};
    bool have = h->Next(d, node->key, 0) != 0;
    while (node) {
        if (!have) {
            while (node) node = map.remove_node(node);
            return;
        }
        if (d.id < node->key) {
            have = h->Next(d, node->key, 0) != 0;
        } else if (d.id == node->key) {
            SEMatchMerge(node->value, d);
            node = map.next(node);
        } else {
            node = map.remove_node(node);
        }
    }
}

// Unlike IntersectMap, this removes nothing: nodes the list does not hold stay as they are, and
// postings without a node add none.
void StrategicFullMatch::Boost(unsigned i, SEWorkMap& map) {
    IndexHandleBase* h = m_handles[i];
    OffsetData d{};
    for (SEWorkMap::Node* node = map.first(); node; node = map.next(node)) {
        if (!h->Next(d, node->key, 0)) return;
        if (d.id == node->key) {
            SEMatchMerge(node->value, d);
        } else {
            // Skip the map ahead to the posting just read.
            SEWorkMap::Node* n = node;
            while (n && n->key < d.id) n = map.next(n);
            if (!n) return;
            if (n->key == d.id) SEMatchMerge(n->value, d);
            node = n;
        }
    }
}

void StrategicFullMatch::Load(unsigned i, SEWorkMap& map) {
    IndexHandleBase* h = m_handles[i];
    OffsetData d{};
    unsigned target = 0;
    while (h->Next(d, target, 0)) {
        map.insert(d.id, SEMatchOf(d));
        if (d.id == 0xFFFFFFFFu) return;
        target = d.id + 1;
    }
}

// Needs at least two lists from first on, because two are popped without a check; the callers make
// sure of that. Each further list can only shrink the map, so an empty map ends the work at once.
// False means there is nothing to emit.
bool StrategicFullMatch::IntersectAll(unsigned first, SEWorkMap& map) {
    BinaryHeap<IndexSize> heap;
    if (!heap.Init(m_count - first)) return false;
    for (unsigned i = first; i < m_count; ++i) heap.Append(IndexSize{static_cast<uint8_t>(i), m_handles[i]->Size()});
    IndexSize a{}, b{};
    heap.Pop(a);
    heap.Pop(b);
    Intersect(a.handle, b.handle, map);
    if (map.empty()) {
        SE_LOG_DEBUG("after combined index %d and index %d, result is empty.", a.handle, b.handle);
        return false;
    }
    IndexSize next{};
    while (heap.Pop(next)) {
        IntersectMap(next.handle, map);
        if (map.empty()) {
            SE_LOG_DEBUG("after combined index %d, result is empty.", next.handle);
            return false;
        }
    }
    return true;
}

int StrategicFullMatch::Emit(SEWorkMap& map, SECandidates& result, unsigned minPosition) {
    int n = 0;
    for (SEWorkMap::Node* node = map.first(); node; node = map.next(node)) {
        // A minPosition of 0 turns the filter off, so matches whose byte is 0 are then kept as
        // well. With 15, a byte of 0x0F is dropped and 0x10 stays.
        if (((node->value.word >> 48) & 0xFFu) <= minPosition && minPosition) continue;
        result.push_back(SECandidate{SEResultKey(node->value), node->key});
        ++n;
    }
    return n;
}

int StrategicFullMatch::Collect(IndexHandleBase** handles, uint8_t count, SECandidates& result) {
    m_handles = handles;
    m_count = count;
    if (!handles || count == 0) return 0;
    if (count == 1) {
        int n = 0;
        // Room for the whole list at once (its size bounds the postings).
        result.reserve(result.size() + std::min(handles[0]->Size(), kCollectReserveMax));
        // In blocks: one call per block rather than per posting.
        OffsetData block[kCollectBlock];
        unsigned got = 0;
        while ((got = handles[0]->Fetch(block, kCollectBlock)) > 0) {
            const std::size_t at = result.size();
            result.resize(at + got);
            SECandidate* to = result.data() + at;
            for (unsigned k = 0; k < got; ++k) {
                to[k].key = SEResultKey(SEMatchOf(block[k]));
                to[k].id = block[k].id;
            }
            n += static_cast<int>(got);
        }
        return n;
    }
    if (count == 2) {
        // Straight into the result, in the order and up to the number of
        // entries the working map would have held.
        const std::size_t room =
            static_cast<std::size_t>(kStrategicPoolSize) * Allocator<unsigned int, SEMatch>::kMaxPools;
        int n = 0;
        // An intersection cannot hold more ids than the shorter of its lists, so the smaller size
        // is room enough.
        result.reserve(result.size() + std::min({handles[0]->Size(), handles[1]->Size(), kCollectReserveMax,
                                                 static_cast<unsigned>(room)}));
        IntersectEach(0, 1, [&](uint32_t id, const SEMatch& m) {
            if (static_cast<std::size_t>(n) >= room) return false;
            Append(result, SEResultKey(m), id);
            ++n;
            return true;
        });
        return n;
    }
    SEWorkMap map(kStrategicPoolSize);
    if (!IntersectAll(0, map)) return 0;
    return Emit(map, result);
}

int StrategicType::Collect(IndexHandleBase** handles, uint8_t count, SECandidates& result) {
    m_handles = handles;
    m_count = count;
    if (!handles || count == 0) return 0;
    // With a single handle no Boost runs, and the result is that list as loaded.
    SEWorkMap map(kStrategicPoolSize);
    Load(count - 1, map);
    for (unsigned i = 0; i + 1 < count; ++i) Boost(i, map);
    return Emit(map, result);
}

// List 0 is optional for a match, while an id must be in all the others. IntersectAll needs two
// lists or more, so a count of 2 loads list 1 directly.
int StrategicWhere::Collect(IndexHandleBase** handles, uint8_t count, SECandidates& result) {
    m_handles = handles;
    m_count = count;
    if (!handles || count < 2) return 0;
    SEWorkMap map(kStrategicPoolSize);
    if (count == 2)
        Load(1, map);
    else if (count == 3)
        Intersect(1, 2, map);
    else if (!IntersectAll(1, map))
        return 0;
    if (!map.empty()) Boost(0, map);
    return Emit(map, result, 15);
}

// The caller owns the object. Null means an unknown kind or no memory.
StrategicBase* SECreateStrategic(int kind) {
    switch (kind) {
        case 3:
            return new (std::nothrow) StrategicFullMatch();
        case 2:
            return new (std::nothrow) StrategicWhere();
        case 1:
            return new (std::nothrow) StrategicType();
        default:
            return nullptr;
    }
}

}  // namespace navi_engine_search
