/*
 * Looks words up in a trie packed into one array of 32-bit units, and turns a dictionary file into
 * such an array. Loading goes from path to raw bytes to a checked record: the reader hands over a
 * malloc'd block, the parser copies what it needs, and the block is freed. The look-ups only read
 * the record, stepping from unit to unit by XOR and comparing a label at each step. The full walk
 * takes a loaded record and finds damage that the size checks cannot see.
 */
#include "engine/search/wordseg-lite/wordseglite_dict.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Bit 31 stays in the result, so a value unit such as 0x80000061 never equals the byte 0x61.
inline uint32_t LabelOf(uint32_t unit) { return unit & 0x800000FFu; }
inline bool HasLeaf(uint32_t unit) { return (unit >> 8) & 1u; }
// Bit 9 is worth 512 and 512 >> 6 is 8, so the extra shift is 8 or 0: unit 0x400 gives offset 1,
// unit 0x600 gives 256.
inline uint32_t OffsetOf(uint32_t unit) { return (unit >> 10) << ((unit & (1u << 9)) >> 6); }
inline int ValueOf(uint32_t unit) { return static_cast<int>(unit & 0x7FFFFFFFu); }

uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

int wordseglite_dict_exact(const wordseglite_dict_t* dict, const char* key, int len) {
    if (!dict || !dict->puiUnits || dict->iUnitCount <= 0 || !key || len <= 0) return -1;
    const uint32_t n = static_cast<uint32_t>(dict->iUnitCount);
    const uint32_t* units = dict->puiUnits;
    uint32_t pos = 0;
    uint32_t unit = units[0];
    for (int i = 0; i < len; ++i) {
        const uint32_t c = static_cast<unsigned char>(key[i]);
        // pos is still the parent's index here; its offset and the byte are XORed in together to
        // reach the child.
        pos ^= OffsetOf(unit) ^ c;
        if (pos >= n) return -1;
        unit = units[pos];
        if (LabelOf(unit) != c) return -1;
    }
    // All bytes matched, but the key may be just the beginning of longer words, and then there is
    // no value to fetch.
    if (!HasLeaf(unit)) return -1;
    pos ^= OffsetOf(unit);
    if (pos >= n) return -1;
    // With bit 31 masked off the value is 0 or more, so it cannot be mistaken for the -1 of a
    // miss.
    return ValueOf(units[pos]);
}

int wordseglite_dict_prefix(const wordseglite_dict_t* dict, const char* key, int len, wordseglite_match_t* out,
                            int max) {
    if (!dict || !dict->puiUnits || dict->iUnitCount <= 0 || !key || len <= 0 || max <= 0) return 0;
    const uint32_t n = static_cast<uint32_t>(dict->iUnitCount);
    const uint32_t* units = dict->puiUnits;
    int found = 0;
    // Unlike in the exact look-up, pos holds the node's index already XORed with its offset: the
    // place of its value and the base of its children. The root's index is 0, so its offset alone
    // is the start.
    uint32_t pos = OffsetOf(units[0]);
    // Only the first max matches are wanted: the walk stops there.
    for (int i = 0; i < len && found < max; ++i) {
        const uint32_t c = static_cast<unsigned char>(key[i]);
        pos ^= c;
        if (pos >= n) break;
        const uint32_t unit = units[pos];
        if (LabelOf(unit) != c) break;
        pos ^= OffsetOf(unit);
        if (HasLeaf(unit)) {
            // The matches found so far are still reported.
            if (pos >= n) break;
            // A null out only counts the matches.
            if (out) {
                out[found].iValue = ValueOf(units[pos]);
                out[found].iLength = i + 1;
            }
            ++found;
        }
    }
    return found;
}

int wordseglite_dict_parse(const unsigned char* bytes, long size, wordseglite_dict_t* dict) {
    if (!dict) return 0;
    // Pointers already in the record are overwritten, not freed, so a filled record has to go
    // through wordseglite_dict_free first.
    std::memset(dict, 0, sizeof *dict);
    if (!bytes || size < 8) return 0;
    const int32_t n = static_cast<int32_t>(Le32(bytes));
    const int32_t l = static_cast<int32_t>(Le32(bytes + 4));
    // Both counts against what is really there before anything is allocated.
    if (n < 0 || l < 0 || l > size - 8) return 0;
    // With a 5-byte version text and 3 units the size is 8 + 5 + 12 = 25, so rest is 12 and N must
    // be 3.
    const long rest = size - 8 - l;
    if (rest % 4 != 0 || rest / 4 != n) return 0;
    char* version = static_cast<char*>(std::malloc(static_cast<size_t>(l) + 1));
    // N = 0 is accepted with null units; the look-ups then miss on the unit count.
    uint32_t* units = n ? static_cast<uint32_t*>(std::malloc(static_cast<size_t>(n) * 4)) : nullptr;
    if (!version || (n && !units)) {
        std::free(version);
        std::free(units);
        return 0;
    }
    std::memcpy(version, bytes + 8, static_cast<size_t>(l));
    version[l] = 0;
    const unsigned char* p = bytes + 8 + l;
    // The units start after a text of any length, so p may be unaligned; reading byte by byte also
    // makes the host's byte order irrelevant.
    for (int32_t i = 0; i < n; ++i) units[i] = Le32(p + 4 * i);
    dict->iUnitCount = n;
    dict->puiUnits = units;
    dict->pszVersion = version;
    dict->iVersionLen = l;
    return 1;
}

int wordseglite_read_file(const char* path, unsigned char** bytes, long* size) {
    if (!path || !bytes || !size) return 0;
    *bytes = nullptr;
    *size = 0;
    // Only a regular file is read: a FIFO or a device in place of a model
    // is refused at once rather than waited on.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    // Once fdopen succeeds the stream owns the descriptor and fclose closes it; only when there is
    // no stream is fd closed directly.
    std::FILE* f = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::fdopen(fd, "rb") : nullptr;
    if (!f) {
        ::close(fd);
        return 0;
    }
    long n = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) n = std::ftell(f);
    if (n < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return 0;
    }
    // An empty file still gets one byte, so a null buffer can only mean that the allocation
    // failed.
    unsigned char* buf = static_cast<unsigned char*>(std::malloc(n ? static_cast<size_t>(n) : 1));
    if (!buf || std::fread(buf, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
        std::free(buf);
        std::fclose(f);
        return 0;
    }
    std::fclose(f);
    *bytes = buf;
    *size = n;
    return 1;
}

int wordseglite_dict_read(const char* path, wordseglite_dict_t* dict) {
    if (!dict) return 0;
    std::memset(dict, 0, sizeof *dict);
    unsigned char* bytes = nullptr;
    long size = 0;
    if (!wordseglite_read_file(path, &bytes, &size)) return 0;
    const int ok = wordseglite_dict_parse(bytes, size, dict);
    // The parser made its own copies, so the file's bytes go whether it succeeded or not.
    std::free(bytes);
    return ok;
}

long wordseglite_dict_check(const wordseglite_dict_t* dict) {
    if (!dict || !dict->puiUnits || dict->iUnitCount <= 0) return -1;
    const uint32_t n = static_cast<uint32_t>(dict->iUnitCount);
    const uint32_t* units = dict->puiUnits;
    // One bit per unit; n / 64 + 1 words leave room for the last index.
    std::vector<uint64_t> seen(n / 64 + 1, 0);
    std::vector<uint32_t> todo{0};
    seen[0] |= 1;
    long words = 0;
    while (!todo.empty()) {
        const uint32_t pos = todo.back();
        todo.pop_back();
        const uint32_t unit = units[pos];
        const uint32_t base = pos ^ OffsetOf(unit);
        if (HasLeaf(unit)) {
            if (base >= n || !(units[base] & 0x80000000u)) return -1;
            ++words;
        }
        // Byte 0 is left out because base ^ 0 is the place of the word's value, not a child.
        for (uint32_t c = 1; c < 256; ++c) {
            const uint32_t q = base ^ c;
            if (q >= n || LabelOf(units[q]) != c) continue;
            // A unit met again (damage can make a loop) is not walked twice.
            if ((seen[q / 64] >> (q % 64)) & 1) continue;
            // Marked when pushed, not when popped, so a unit enters the list at most once and the
            // walk ends even on a loop.
            seen[q / 64] |= 1ull << (q % 64);
            todo.push_back(q);
        }
    }
    return words;
}

// The record itself stays with the caller; as its pointers are null afterwards, a second call does
// nothing harmful.
void wordseglite_dict_free(wordseglite_dict_t* dict) {
    if (!dict) return;
    std::free(dict->puiUnits);
    std::free(dict->pszVersion);
    std::memset(dict, 0, sizeof *dict);
}
