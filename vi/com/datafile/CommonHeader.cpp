/*
 * Turns the first bytes of a data file into an SECommonHeader and decides whether a reader may go
 * on with the file. ReadVerifiedHeader chains the steps: ReadCommonHeader fetches the bytes,
 * ParseCommonHeader splits them into fields, and VerifyCommonHeader judges the result. The reason
 * for a refusal travels through the base library's last-failure record and not through the return
 * value, so ReadVerifiedHeader takes it from there and puts the path in front.
 */
#include "vi/com/datafile/CommonHeader.h"

#include <cstdio>
#include <cstring>

#include "vi/com/datafile/SELog.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

namespace navi_engine_search {

namespace {

// Equal texts up to the field's zero; a field without a zero within its
// width equals no shorter text.
bool FieldEquals(const char* field, std::size_t width, const char* text) {
    const std::size_t n = std::strlen(text);
    // strncmp compares the terminating zero as well, so a field holding TAMORS differs from TAMOR
    // at the sixth byte, S against 0.
    return n < width && std::strncmp(field, text, width) == 0;
}

}  // namespace

void SEFieldText(const char* field, std::size_t width, char* out, std::size_t max) {
    if (!out || max == 0) return;
    std::size_t o = 0;
    for (std::size_t i = 0; field && i < width && field[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        // Room for the longest piece: a backslash, x, two hex digits and the zero.
        char piece[5] = {static_cast<char>(c), 0};
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') std::snprintf(piece, sizeof piece, "\\x%02X", c);
        const std::size_t len = std::strlen(piece);
        // Stops before a piece that does not fit whole with the zero behind it, so an escape is
        // never cut in half. With max 5 and o at 1, a four-byte escape gives 5 >= 5 and is left
        // out.
        if (o + len >= max) break;
        std::memcpy(out + o, piece, len);
        o += len;
    }
    out[o] = 0;
}

int ParseCommonHeader(const unsigned char* data, std::size_t size, SECommonHeader* out) {
    if (!data || !out || size < kSECommonHeaderSize) return 0;
    // The reads below must follow the order on disk, as the reader only moves forward: 4 + 4 + 4 +
    // 16 + 16 + 24 = 68 bytes.
    _tamor_vi::CVByteReader r(data, kSECommonHeaderSize);
    r.Bytes(out->endian, sizeof out->endian);
    out->secondWord = r.U32();
    out->magic = r.U32();
    r.Bytes(out->version, sizeof out->version);
    r.Bytes(out->dataVersion, sizeof out->dataVersion);
    r.Bytes(out->maker, sizeof out->maker);
    return r.Ok() ? 1 : 0;
}

int ReadCommonHeader(_tamor_vi::CVFile* file, SECommonHeader* out) {
    if (!file || !out) return 0;
    unsigned char bytes[kSECommonHeaderSize];
    const unsigned got = file->Read(bytes, sizeof bytes);
    if (got < sizeof bytes) {
        V_FAIL(1, "short file: %u of the %u header bytes", got, kSECommonHeaderSize);
        return 0;
    }
    return ParseCommonHeader(bytes, sizeof bytes, out);
}

int VerifyCommonHeader(const SECommonHeader* header, const char* version) {
    if (!header || !version) return 0;
    char text[100];
    // The magic comes first, so a file of another kind is reported as such whatever its other
    // fields hold.
    if (header->magic != kSEDataMagic) {
        SE_LOG_ERROR("invalid data file");
        V_FAIL(1, "invalid data file: magic 0x%08X, not 0x%08X", header->magic, kSEDataMagic);
        return 0;
    }
    if (!FieldEquals(header->maker, sizeof header->maker, kSEDataMaker)) {
        SE_LOG_ERROR("invalid data file");
        SEFieldText(header->maker, sizeof header->maker, text, sizeof text);
        V_FAIL(1, "invalid data file: maker \"%s\", not \"%s\"", text, kSEDataMaker);
        return 0;
    }
    if (!FieldEquals(header->version, sizeof header->version, version)) {
        SE_LOG_ERROR("invalid data file");
        SEFieldText(header->version, sizeof header->version, text, sizeof text);
        V_FAIL(1, "invalid data file: version \"%s\", this build reads \"%s\"", text, version);
        return 0;
    }
    if (header->endian[0] != 0) {
        SE_LOG_ERROR("not support endian %d", header->endian[0]);
        V_FAIL(1, "not support endian %d: only little-endian files (0) are read", header->endian[0]);
        return 0;
    }
    return 1;
}

int ReadVerifiedHeader(_tamor_vi::CVFile* file, const char* where, SECommonHeader* out) {
    // The && keeps the checks away from a header that was not filled.
    if (ReadCommonHeader(file, out) && VerifyCommonHeader(out, kSEDataFormatVersion)) return 1;
    // The message is formatted into the record it is taken from: copied first.
    char why[sizeof _tamor_vi::VFailure().message];
    std::snprintf(why, sizeof why, "%s", _tamor_vi::VLastFailure().message);
    V_FAIL(1, "%s: %s", where ? where : "", why[0] ? why : "the header cannot be read");
    return 0;
}

}  // namespace navi_engine_search
