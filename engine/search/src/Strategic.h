#pragma once
// Match strategies: which POIs a query's posting-list handles select, and
// the score of each. A strategy combines the handles into a working map
// from POI index to the merged 64-bit match word (the OR of the postings'
// masks), then puts (score, POI index) into a score-ordered result map that
// the engine reads from the highest score down.
//
// Match word, low to high: fieldMask (bits 0-15), termMask (16-31),
// mustMask (32-47), position (48-55), score (56-63).
#include <cstdint>
#include <vector>

#include "engine/search/src/IndexHandle.h"
#include "engine/search/src/RBTree.h"

namespace navi_engine_search {

// Result keys: the score in the low 32 bits, and above it the number of
// query terms found in the POI's name, so that name matches come first.
using SEResultMap = MultiMap<unsigned long long, unsigned int>;

// A candidate of the working map: the merged match word, and the term bits
// of the query terms found in its name.
struct SEMatch {
    uint64_t word;
    uint16_t names;
};
using SEWorkMap = Map<unsigned int, SEMatch>;

// Nodes per pool of the working map and of the result's value sets.
constexpr unsigned kStrategicPoolSize = 4096;

inline uint64_t SEMatchWord(const OffsetData& d) {
    return static_cast<uint64_t>(d.fieldMask) | (static_cast<uint64_t>(d.termMask) << 16) |
           (static_cast<uint64_t>(d.mustMask) << 32) | (static_cast<uint64_t>(d.position) << 48) |
           (static_cast<uint64_t>(d.score) << 56);
}

// Bits set in each byte value.
struct SEByteBits {
    uint8_t n[256];
    constexpr SEByteBits() : n() {
        for (unsigned v = 1; v < 256; ++v) n[v] = static_cast<uint8_t>(n[v >> 1] + (v & 1));
    }
};
inline constexpr SEByteBits kSEByteBits{};
// Bits set in the low 16 bits of v (the builds target no popcount
// instruction, and the library call costs more than two look-ups).
inline unsigned SEBitCount16(unsigned v) { return kSEByteBits.n[v & 0xFFu] + kSEByteBits.n[(v >> 8) & 0xFFu]; }
// The score of a merged match word: 256 per pair of adjacent fields, 128 -
// 8n for a term position n (1 to 15), 32 per point of posting score, and
// 65,536 per step of closeness to a rectangle's centre.
inline uint32_t SEMatchScore(uint64_t word) {
    const unsigned field = static_cast<unsigned>(word & 0xFFFFu);
    const unsigned position = static_cast<unsigned>((word >> 48) & 0xFFu);
    const unsigned score = static_cast<unsigned>(word >> 56);
    uint32_t s = 256u * static_cast<uint32_t>(SEBitCount16(field & (field >> 1)));
    const unsigned n = position & 0xF;
    if (n) s += 128 - 8 * n;
    s += 32 * score;
    s += 4096u * (position & 0xF0u);
    return s;
}

inline SEMatch SEMatchOf(const OffsetData& d) { return SEMatch{SEMatchWord(d), d.nameMask}; }
inline void SEMatchMerge(SEMatch& into, const OffsetData& d) {
    into.word |= SEMatchWord(d);
    into.names = static_cast<uint16_t>(into.names | d.nameMask);
}
// The key a candidate goes into the result map with.
inline uint64_t SEResultKey(const SEMatch& m) {
    return (static_cast<uint64_t>(SEBitCount16(m.names)) << 32) | SEMatchScore(m.word);
}

// A candidate as a strategy finds it: its result key and POI index.
struct SECandidate {
    uint64_t key;
    uint32_t id;
};
using SECandidates = std::vector<SECandidate>;

class StrategicBase {
public:
    virtual ~StrategicBase();
    // Puts the candidates into result; how many (0: no result). The
    // handles stay the caller's.
    int Search(IndexHandleBase** handles, uint8_t count, SEResultMap& result);
    // The same into a list, in ascending POI index (what the engine reads:
    // a large answer costs no tree of it).
    virtual int Collect(IndexHandleBase** handles, uint8_t count, SECandidates& result) = 0;

protected:
    IndexHandleBase** m_handles = nullptr;
    uint8_t m_count = 0;
};

// Every handle must match (kind 3, what the offline searches use).
class StrategicFullMatch : public StrategicBase {
public:
    int Collect(IndexHandleBase** handles, uint8_t count, SECandidates& result) override;

protected:
    // The building blocks over the working map.
    void Intersect(unsigned i, unsigned j, SEWorkMap& map);
    // The postings of handles i and j with one POI, ascending, each merged
    // match given to take(id, match) until it answers false.
    template <typename Take>
    void IntersectEach(unsigned i, unsigned j, Take take);
    void IntersectMap(unsigned i, SEWorkMap& map);
    void Boost(unsigned i, SEWorkMap& map);
    void Load(unsigned i, SEWorkMap& map);
    // The smallest-first intersection of handles first to m_count - 1:
    // false when it came out empty.
    bool IntersectAll(unsigned first, SEWorkMap& map);
    // (score, id) of every entry whose position byte is above minPosition.
    static int Emit(SEWorkMap& map, SECandidates& result, unsigned minPosition = 0);
};

// The last handle decides, the others only add to the score (kind 1).
class StrategicType : public StrategicFullMatch {
public:
    int Collect(IndexHandleBase** handles, uint8_t count, SECandidates& result) override;
};

// Handles 1 on must match and the match must carry a position; handle 0
// only adds to the score (kind 2).
class StrategicWhere : public StrategicFullMatch {
public:
    int Collect(IndexHandleBase** handles, uint8_t count, SECandidates& result) override;
};

// The strategy of a kind (3 full match, 2 where, 1 type), null for any
// other kind; the caller deletes it.
StrategicBase* SECreateStrategic(int kind);

}  // namespace navi_engine_search
