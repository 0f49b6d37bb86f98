#pragma once
// The body of an offline city package below the shell's header: one layer
// record per index entry, the four levels of offset arrays and the unit
// records, stored plain or deflated. Offsets are absolute file offsets.
//
// Layer record (64 bytes): eight signed grid numbers (block sets, blocks
// per block set, parcels per block, units per parcel; across then up),
// int32 reserved, int32 block-set count, int32 block-set array offset, 44
// zero bytes. Arrays: int32 per cell, row by row from the bottom-left; -1
// absent, 0 (units only) empty. Unit record: int32 0, int32 format, uint32
// data length, uint32 stored length (0 = plain), format 2000: int32 data
// version and 28 zero bytes; then the body.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/datagen/MapPackageShell.h"

namespace tamor_datagen {

struct MapPackageLayer {
    int8_t grid[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // The unit records by their four cell numbers; an empty body makes an
    // empty unit (entry 0). Cells not listed are absent.
    std::map<std::array<int, 4>, std::vector<unsigned char>> units;
};

struct MapPackageBodyOptions {
    bool deflate = true;          // deflate a body when that makes it shorter
    int32_t unitDataVersion = 0;  // format 2000 records
};

// One unit record: int32 leadWord (0 in packages, the data version in the
// online replies of format 1000), int32 format, uint32 data length, uint32
// stored length, format 2000: version2000 and 28 zero bytes; then the body,
// deflated when asked and shorter.
std::vector<unsigned char> EncodeMapUnitRecord(const std::vector<unsigned char>& body, int format, int32_t leadWord,
                                               int32_t version2000, bool deflate);

// Writes header + body; header.entries get their layer offsets (one entry
// per layer, in order). False with the reason for a bad header or a layer
// whose arrays would not fit their 16-bit lengths.
bool WriteMapPackage(MapPackageHeader header, const std::vector<MapPackageLayer>& layers,
                     const MapPackageBodyOptions& options, std::vector<unsigned char>* out, std::string* error);

}  // namespace tamor_datagen
