/*
 * Packs a word list with values into a double-array trie of 32-bit units and writes it as a
 * dictionary file. The words are sorted and checked first; the builder then places the trie node
 * by node from the root at unit 0, each node choosing a base q so that its child for byte c lies
 * at q ^ c. A free list of empty units keeps the search for such a base short. Sorting matters
 * throughout, as words with a common prefix must be neighbours.
 */
#include "tools/datagen/DoubleArrayBuilder.h"

#include <algorithm>

#include "tools/datagen/DataFile.h"

namespace tamor_datagen {

namespace {

// An inner unit has its label in bits 0 to 7, these two flags in bits 8 and 9, and the offset from
// bit 10 up to 30. Bit 31 marks a leaf, whose other 31 bits are the value.
constexpr uint32_t kLeafBit = 0x80000000u;
constexpr uint32_t kHasLeafBit = 1u << 8;
constexpr uint32_t kExtendedBit = 1u << 9;
// Free places further back than this from the end are given up, so that a
// search for room looks at a bounded stretch (the array stays correct: a
// place given up stays an empty unit).
constexpr uint32_t kSearchWindow = 4096;

// Holds a reference to the keys, which must outlive it. The unit array is moved out at the end, so
// one builder makes one array.
class Builder {
public:
    explicit Builder(const std::vector<DictEntry>& keys) : keys_(keys) {}

    bool Build(std::vector<uint32_t>* out, std::string* err) {
        Grow(256);
        // The root's place is taken before any search, so no child can land on it.
        Use(0);
        if (!Node(0, keys_.size(), 0, 0, err)) return false;
        // Growth goes in blocks of 256, so the empty units after the last used one are cut off.
        uint32_t last = 0;
        for (uint32_t i = 0; i < units_.size(); ++i)
            if (used_[i]) last = i;
        units_.resize(last + 1);
        *out = std::move(units_);
        return true;
    }

private:
    // Room for positions below n; new places join the free list's tail.
    void Grow(uint32_t n) {
        const uint32_t old = static_cast<uint32_t>(units_.size());
        if (n <= old) return;
        // Whole blocks; the vectors grow their capacity geometrically.
        n = (n + 255) & ~255u;
        // The five arrays are indexed by the same position and must grow together.
        units_.resize(n, 0);
        used_.resize(n, 0);
        base_.resize(n, 0);
        next_.resize(n, 0);
        prev_.resize(n, 0);
        for (uint32_t i = old; i < n; ++i) {
            prev_[i] = tail_;
            next_[i] = kNone;
            if (tail_ == kNone)
                head_ = i;
            else
                next_[tail_] = i;
            tail_ = i;
        }
    }

    void Unlink(uint32_t i) {
        if (prev_[i] == kNone)
            head_ = next_[i];
        else
            next_[prev_[i]] = next_[i];
        if (next_[i] == kNone)
            tail_ = prev_[i];
        else
            prev_[next_[i]] = prev_[i];
        prev_[i] = next_[i] = kNone;
    }

    void Use(uint32_t i) {
        Grow(i + 1);
        used_[i] = 1;
        Unlink(i);
    }

    // Stores the distance between a node and its base. Below 2^21 it fits as it is: 5 gives 5 <<
    // 10 = 5120. Above that, only multiples of 256 fit, stored without their low byte and flagged:
    // 0x200000 gives 0x800200. For other distances the caller has to try another place.
    static bool Encode(uint32_t offset, uint32_t* bits) {
        if (offset < (1u << 21)) {
            *bits = offset << 10;
            return true;
        }
        if ((offset & 0xFFu) == 0 && offset < (1u << 29)) {
            *bits = ((offset >> 8) << 10) | kExtendedBit;
            return true;
        }
        return false;
    }

    // The base q for a node at p with these labels (ascending).
    uint32_t Place(uint32_t p, const std::vector<uint32_t>& labels, uint32_t* bits) {
        for (;;) {
            while (head_ != kNone && head_ + kSearchWindow < units_.size()) Unlink(head_);
            for (uint32_t pos = head_; pos != kNone; pos = next_[pos]) {
                // The first label goes to the free place, which fixes the base. With labels 97 and
                // 98 and place 1 free, q is 1 ^ 97 = 96, and the second child falls on 96 ^ 98 =
                // 2.
                const uint32_t q = pos ^ labels[0];
                // Two nodes with the same base would mix up their children, even where the labels
                // themselves do not collide.
                if (q < base_.size() && base_[q]) continue;
                bool fits = true;
                for (uint32_t c : labels) {
                    const uint32_t at = q ^ c;
                    if (at < used_.size() && used_[at]) {
                        fits = false;
                        break;
                    }
                }
                if (fits && Encode(p ^ q, bits)) return q;
            }
            // An empty block takes any set of labels and offers every low byte for q. One of them
            // equals the low byte of p, so the distance is a multiple of 256 and can be encoded
            // while it is below 2^29.
            Grow(static_cast<uint32_t>(units_.size()) + 256);
        }
    }

    // Handles the keys from begin up to end, which share their first depth bytes and have their
    // node at p. Keys are grouped by their next byte, with 0 standing for the end of a word. For
    // "ab" and "abc" at depth 2 the labels are 0 and 'c'. The recursion goes as deep as the
    // longest word.
    bool Node(std::size_t begin, std::size_t end, std::size_t depth, uint32_t p, std::string* err) {
        std::vector<uint32_t> labels;
        std::vector<std::size_t> starts;
        for (std::size_t k = begin; k < end; ++k) {
            const std::string& key = keys_[k].first;
            const uint32_t c = depth < key.size() ? static_cast<unsigned char>(key[depth]) : 0;
            if (labels.empty() || labels.back() != c) {
                labels.push_back(c);
                starts.push_back(k);
            }
        }
        // Closes the last group, so that group g always runs from starts[g] to starts[g + 1].
        starts.push_back(end);
        uint32_t bits = 0;
        const uint32_t q = Place(p, labels, &bits);
        if (q >= (1u << 29)) {
            *err = "the dictionary outgrows the double array's offsets";
            return false;
        }
        Grow(q + 256);
        base_[q] = 1;
        // All children are claimed before any of them is descended into; otherwise a deeper node
        // could settle on a sibling's place.
        for (uint32_t c : labels) {
            Use(q ^ c);
            units_[q ^ c] = c;
        }
        // Added with |= because p already holds the label its parent wrote there.
        units_[p] |= bits;
        // Label 0 can only come first, as a word sorts before its extensions. Its child lies at q
        // ^ 0 = q and becomes the leaf with the word's value.
        if (labels[0] == 0) {
            units_[p] |= kHasLeafBit;
            units_[q] = static_cast<uint32_t>(keys_[starts[0]].second) | kLeafBit;
        }
        for (std::size_t g = 0; g < labels.size(); ++g) {
            if (labels[g] == 0) continue;
            if (!Node(starts[g], starts[g + 1], depth + 1, q ^ labels[g], err)) return false;
        }
        return true;
    }

    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    const std::vector<DictEntry>& keys_;
    std::vector<uint32_t> units_;
    std::vector<uint8_t> used_, base_;
    std::vector<uint32_t> next_, prev_;
    uint32_t head_ = kNone, tail_ = kNone;
};

}  // namespace

// Sorting comes before the checks, so a word given twice shows up as two neighbours, even with
// different values. Negative values are refused because their top bit is the leaf mark, and zero
// bytes because 0 ends a word.
bool BuildDoubleArray(std::vector<DictEntry> entries, std::vector<uint32_t>* units, std::string* err) {
    std::sort(entries.begin(), entries.end());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DictEntry& e = entries[i];
        if (e.first.empty()) {
            *err = "an empty word";
            return false;
        }
        if (e.first.find('\0') != std::string::npos) {
            *err = "a word with a zero byte";
            return false;
        }
        if (e.second < 0) {
            *err = "word '" + e.first + "': a negative value";
            return false;
        }
        if (i > 0 && entries[i - 1].first == e.first) {
            *err = "word '" + e.first + "' given twice";
            return false;
        }
    }
    // The builder needs at least one key, as it reads the first label of each node; no words give
    // a single empty root unit.
    if (entries.empty()) {
        *units = {0};
        return true;
    }
    Builder b(entries);
    return b.Build(units, err);
}

// Layout: unit count, version length, version bytes, units, with all numbers little-endian on any
// host. Nothing is padded: version "1.0" and two units give 4 + 4 + 3 + 8 = 19 bytes, with the
// units starting at byte 11.
std::vector<unsigned char> DictFileBytes(const std::string& version, const std::vector<uint32_t>& units) {
    std::vector<unsigned char> out;
    auto u32 = [&out](uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(v >> (8 * k)));
    };
    out.reserve(8 + version.size() + 4 * units.size());
    u32(static_cast<uint32_t>(units.size()));
    u32(static_cast<uint32_t>(version.size()));
    out.insert(out.end(), version.begin(), version.end());
    for (uint32_t u : units) u32(u);
    return out;
}

bool WriteDictFile(const std::string& path, const std::string& version, const std::vector<DictEntry>& entries,
                   std::string* err) {
    std::vector<uint32_t> units;
    // A refused word list leaves the file untouched, and the message gets the path in front.
    if (!BuildDoubleArray(entries, &units, err)) {
        *err = path + ": " + *err;
        return false;
    }
    const std::vector<unsigned char> bytes = DictFileBytes(version, units);
    return WriteDataFile(path, bytes, err);
}

}  // namespace tamor_datagen
