/*
 * Puts the fixed 256-byte header in front of a finished package body and seals the result with its
 * check text. The fields are written in file order by a byte writer, and the digest is computed
 * last, over the bytes already in place.
 */
#include "tools/datagen/MapPackageShell.h"

#include <cstring>

#include "vi/com/util/ByteLayout.h"
#include "vi/com/util/SampledMD5.h"

namespace tamor_datagen {

// Entries start 72 bytes after the signature and take 8 bytes each: (256 - 64 - 72) / 8 = 15, and
// (256 - 76 - 72) / 8 = 13.
int MapPackageEntryRoom(int format) {
    const int s = format == 2000 ? 76 : 64;
    return (kMapPackageHeaderSize - s - 72) / 8;
}

bool WriteMapPackageShell(const MapPackageHeader& h, const std::vector<unsigned char>& body,
                          std::vector<unsigned char>* out, std::string* error) {
    if (h.format != 1000 && h.format != 2000) {
        if (error) *error = "package format " + std::to_string(h.format) + " (1000 or 2000)";
        return false;
    }
    if (static_cast<int>(h.entries.size()) > MapPackageEntryRoom(h.format)) {
        if (error)
            *error = std::to_string(h.entries.size()) + " index entries, the header holds " +
                     std::to_string(MapPackageEntryRoom(h.format));
        return false;
    }
    _tamor_vi::CVByteWriter w;
    w.Zeros(52);  // check text (filled last) and reserved bytes
    w.S32(h.cityId);
    w.S32(h.format);
    w.S32(h.dataVersion);
    if (h.format == 2000)
        for (int32_t v : h.extra) w.S32(v);
    w.FixedText(h.signature, 32);
    for (int32_t v : {h.cityMinX, h.cityMinY, h.cityMaxX, h.cityMaxY, h.gridMinX, h.gridMinY, h.gridMaxX, h.gridMaxY})
        w.S32(v);
    w.U16(h.lowLevel);
    w.U16(h.highLevel);
    w.U32(static_cast<uint32_t>(h.entries.size()));
    for (const MapPackageIndexEntry& e : h.entries) {
        w.S32(e.layerOffset);
        w.S16(e.dataLevel);
        w.U16(e.levels);
    }
    // Pads up to the body's fixed start. Two entries in format 1000 end at byte 152, so 104 zeros
    // follow. The entry check above keeps this count from going negative.
    w.Zeros(kMapPackageHeaderSize - w.Pos());
    w.Bytes(body.data(), body.size());
    *out = w.Take();
    FillMapPackageCheckText(*out);
    return true;
}

void FillMapPackageCheckText(std::vector<unsigned char>& file) {
    if (file.size() < kMapPackageCheckStart) return;
    char hex[33];
    // The digest starts behind the check text, so filling the text in does not alter what it
    // covers. Any later change to the file needs a new call.
    _tamor_vi::VSampledMd5OfBytes(file.data(), file.size(), kMapPackageCheckStart, kMapPackageWholeLimit, hex);
    std::memcpy(file.data(), hex, 32);
}

}  // namespace tamor_datagen
