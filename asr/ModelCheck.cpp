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

uint32_t Crc(const uint8_t* bytes, std::size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t at = kModelPreamble; at < size;) {
        const std::size_t n = std::min<std::size_t>(size - at, 1u << 30);
        crc = crc32(crc, bytes + at, static_cast<uInt>(n));
        at += n;
    }
    return static_cast<uint32_t>(crc);
}

}  // namespace

ModelCheck CheckModelBytes(const uint8_t* bytes, std::size_t size) {
    if (!bytes || size < kModelPreamble || std::memcmp(bytes + kModelCheckAt, kTag, kTagBytes) != 0)
        return ModelCheck::kNone;
    char hex[9] = {};
    std::memcpy(hex, bytes + kModelCheckAt + kTagBytes, 8);
    char want[9];
    std::snprintf(want, sizeof want, "%08x", static_cast<unsigned>(Crc(bytes, size)));
    return std::memcmp(hex, want, 8) == 0 ? ModelCheck::kHolds : ModelCheck::kFails;
}

bool StampModelCheck(std::vector<uint8_t>* bytes) {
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

}  // namespace easr
