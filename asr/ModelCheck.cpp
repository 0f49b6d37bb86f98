/*
 * Stamps and verifies a CRC-32 and a model id, in binary models at fixed places in the preamble
 * and in text files as leading lines. The binary check covers the bytes after the preamble, so
 * check and id can be stamped in either order. In a text the check line comes first and covers the
 * id line below it, so changing the id means stamping the check anew. A check that is absent is
 * told apart from one that fails, and only the latter makes ModelCheckHolds refuse a file.
 */
#include "asr/ModelCheck.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "asr/ReportError.h"
#include "vi/vos/vsi/VError.h"

namespace easr {

namespace {

constexpr char kTag[] = "crc32 ";
constexpr std::size_t kTagBytes = sizeof kTag - 1;
constexpr char kIdTag[] = "model ";
constexpr std::size_t kIdTagBytes = sizeof kIdTag - 1;

uint32_t Crc(const uint8_t* bytes, std::size_t size, std::size_t from = kModelPreamble) {
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t at = from; at < size;) {
        // zlib takes the length as a uInt, which may be narrower than size_t, so large input goes
        // in pieces of at most 1 GiB and the CRC is carried along.
        const std::size_t n = std::min<std::size_t>(size - at, 1u << 30);
        crc = crc32(crc, bytes + at, static_cast<uInt>(n));
        at += n;
    }
    return static_cast<uint32_t>(crc);
}

// Bits in which the tag at p differs from the check's tag.
int TagBitsOff(const uint8_t* p) {
    int n = 0;
    for (std::size_t i = 0; i < kTagBytes; ++i)
        for (unsigned d = p[i] ^ static_cast<uint8_t>(kTag[i]); d; d &= d - 1) ++n;
    return n;
}

// A tag and the check in 8 hex digits at p, against the CRC of bytes[from..).
ModelCheck CompareCheck(const uint8_t* p, const uint8_t* bytes, std::size_t size, std::size_t from) {
    const int off = TagBitsOff(p);
    // A tag one or two bits away was a check (a file without one has zeros
    // or other text there): damaged, not unchecked.
    if (off > 2) return ModelCheck::kNone;
    if (off > 0) return ModelCheck::kFails;
    char want[9];
    std::snprintf(want, sizeof want, "%08x", static_cast<unsigned>(Crc(bytes, size, from)));
    return std::memcmp(p + kTagBytes, want, 8) == 0 ? ModelCheck::kHolds : ModelCheck::kFails;
}

}  // namespace

ModelCheck CheckModelBytes(const uint8_t* bytes, std::size_t size) {
    if (!bytes || size < kModelPreamble) return ModelCheck::kNone;
    return CompareCheck(bytes + kModelCheckAt, bytes, size, kModelPreamble);
}

namespace {

constexpr uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

std::size_t ByteOrderMarkBytes(const uint8_t* bytes, std::size_t size) {
    return bytes && size >= sizeof kByteOrderMark && std::memcmp(bytes, kByteOrderMark, sizeof kByteOrderMark) == 0
               ? sizeof kByteOrderMark
               : 0;
}

// "crc32 " or "model " + 8 digits + a line end; a word's line holds a tab.
constexpr std::size_t kTextLine = kTagBytes + 8 + 1;
static_assert(kTagBytes == kIdTagBytes, "the check and the id lines are alike");

}  // namespace

// checkLineBytes tells where the content starts: past the byte order mark without a check, past
// the check line with one, so 3 or 18 for a text with a mark. It stays 0 when the check line is
// cut short or not ended.
ModelCheck CheckTextBytes(const uint8_t* bytes, std::size_t size, std::size_t* checkLineBytes) {
    *checkLineBytes = 0;
    const std::size_t mark = ByteOrderMarkBytes(bytes, size);
    if (!bytes || size < mark + kTagBytes || TagBitsOff(bytes + mark) > 2) {
        *checkLineBytes = mark;
        return ModelCheck::kNone;
    }
    if (size < mark + kTextLine || bytes[mark + kTextLine - 1] != '\n') return ModelCheck::kFails;
    *checkLineBytes = mark + kTextLine;
    return CompareCheck(bytes + mark, bytes, size, mark + kTextLine);
}

bool ModelIdOfText(const uint8_t* bytes, std::size_t size, uint32_t* id) {
    std::size_t at = 0;
    // A text without a check may still carry an id; a damaged one gives none.
    if (!bytes || CheckTextBytes(bytes, size, &at) == ModelCheck::kFails) return false;
    if (size - at < kTextLine || std::memcmp(bytes + at, kIdTag, kIdTagBytes) != 0 || bytes[at + kTextLine - 1] != '\n')
        return false;
    uint32_t v = 0;
    for (std::size_t i = at + kIdTagBytes; i < at + kTextLine - 1; ++i) {
        const char c = static_cast<char>(bytes[i]);
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        // Four bits per digit, the highest first: 0000001f gives 1 * 16 + 15 = 31.
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    *id = v;
    return true;
}

// Works only on a text whose check holds, so that a new check is not put over damaged content; on
// false the bytes are unchanged.
bool StampTextModelId(std::vector<uint8_t>* bytes, uint32_t id) {
    std::size_t at = 0;
    if (CheckTextBytes(bytes->data(), bytes->size(), &at) != ModelCheck::kHolds) return false;
    uint32_t old = 0;
    if (ModelIdOfText(bytes->data(), bytes->size(), &old)) at += kTextLine;
    char line[32];
    std::snprintf(line, sizeof line, "%s%08x\n", kIdTag, static_cast<unsigned>(id));
    const std::string text =
        StampTextCheck(line + std::string(reinterpret_cast<const char*>(bytes->data()) + at, bytes->size() - at));
    bytes->assign(text.begin(), text.end());
    return true;
}

// The CRC runs from 0, as the check line is not in front yet; CheckTextBytes starts its own behind
// that line, at the same byte.
std::string StampTextCheck(const std::string& text) {
    char line[32];
    std::snprintf(line, sizeof line, "%s%08x\n", kTag,
                  static_cast<unsigned>(Crc(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0)));
    return line + text;
}

void NameRefusedFile(const char* path, unsigned long serial) {
    const _tamor_vi::VFailure& f = _tamor_vi::VLastFailure();
    const std::string named = path ? path : "";
    // A failure with another serial that already names the path is kept; otherwise the last report
    // is turned into one that does.
    if (f.serial != serial && std::strstr(f.message, named.c_str())) return;
    std::string why = LastReport();
    if (const std::size_t tab = why.find('\t'); tab != std::string::npos) why.erase(0, tab + 1);
    if (why.empty()) why = "its contents cannot be read";
    V_FAIL(-1, "%s: refused: %s", named.c_str(), why.c_str());
}

bool StampModelCheck(std::vector<uint8_t>* bytes) {
    // The place must still be zero, so a second stamp is refused rather than laid over the first.
    if (bytes->size() < kModelPreamble ||
        std::any_of(bytes->begin() + kModelCheckAt, bytes->begin() + kModelPreamble, [](uint8_t b) { return b != 0; }))
        return false;
    char stamp[16] = {};
    std::snprintf(stamp, sizeof stamp, "%s%08x", kTag, static_cast<unsigned>(Crc(bytes->data(), bytes->size())));
    std::memcpy(bytes->data() + kModelCheckAt, stamp, sizeof stamp);
    return true;
}

bool ModelCheckHolds(const std::vector<uint8_t>& bytes, const char* path) {
    if (CheckModelBytes(bytes.data(), bytes.size()) != ModelCheck::kFails) return true;
    const std::string why = std::string(path ? path : "") + ": damaged: its bytes do not match the check in its head";
    ReportError(SERIOUS, why.c_str());
    V_FAIL(-1, "%s", why.c_str());
    return false;
}

bool ModelIdOf(const uint8_t* bytes, std::size_t size, uint32_t* id) {
    if (!bytes || size < kModelPreamble || std::memcmp(bytes + kModelIdAt, kIdTag, kIdTagBytes) != 0) return false;
    uint32_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const char c = static_cast<char>(bytes[kModelIdAt + kIdTagBytes + i]);
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    *id = v;
    return true;
}

bool ModelIdOfFile(const char* path, uint32_t* id) {
    uint8_t head[kModelPreamble];
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return false;
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // A file shorter than the preamble gives a small n, which ModelIdOf refuses.
    return ModelIdOf(head, n, id);
}

// An id already there may be replaced, while other bytes that are not zero are refused. The check
// stays valid, since its CRC starts after the preamble.
bool StampModelId(std::vector<uint8_t>* bytes, uint32_t id) {
    uint32_t old = 0;
    if (bytes->size() < kModelPreamble ||
        (!ModelIdOf(bytes->data(), bytes->size(), &old) &&
         std::any_of(bytes->begin() + kModelIdAt, bytes->begin() + kModelCheckAt, [](uint8_t b) { return b != 0; })))
        return false;
    char stamp[16] = {};
    std::snprintf(stamp, sizeof stamp, "%s%08x", kIdTag, static_cast<unsigned>(id));
    std::memcpy(bytes->data() + kModelIdAt, stamp, sizeof stamp);
    return true;
}

void ReportAnotherModel(const char* path, uint32_t id, uint32_t modelId) {
    char ids[64];
    std::snprintf(ids, sizeof ids, " (model %08x, the files loaded with it %08x)", static_cast<unsigned>(id),
                  static_cast<unsigned>(modelId));
    const std::string why = std::string(path ? path : "") + ": belongs to another model" + ids;
    ReportError(SERIOUS, why.c_str());
    // The text is passed as an argument, so a percent sign in the path is not read as a format.
    V_FAIL(-1, "%s", why.c_str());
}

}  // namespace easr
