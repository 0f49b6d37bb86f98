#pragma once
// The shell of an offline city package (".dat", ".b", ".p"): the 256-byte
// header and the check text over what follows it. The body (layer records,
// offset arrays, unit records) is the caller's; its offsets are absolute
// file offsets, so the body starts at byte 256.
//
// Header (little-endian; S = 64 for format 1000, 76 for format 2000):
//   0   32  check text: 32 lower-case hex digits of the MD5 of the file
//           from byte 32 to its end, or of its three-piece sample when that
//           part is longer than 1,048,576 bytes (204,800 bytes each from
//           byte 32, from length / 2 and from length - 204,800)
//   32  20  zero
//   52  4   city id      56 4 format version      60 4 data version
//   64  12  format 2000 only: three values
//   S   32  signature "TAMOR", zero-padded
//   S+32 16 city rectangle minX, minY, maxX, maxY
//   S+48 16 grid extent minX, minY, maxX, maxY
//   S+64 2  lowest level   S+66 2 highest level   S+68 4 index entry count
//   S+72    8 per entry: int32 layer-record offset, int16 data level,
//           uint16 number of levels; zeros to byte 256
#include <cstdint>
#include <string>
#include <vector>

namespace tamor_datagen {

struct MapPackageIndexEntry {
    int32_t layerOffset = 0;
    int16_t dataLevel = 0;
    uint16_t levels = 1;
};

struct MapPackageHeader {
    int32_t cityId = 0;
    int32_t format = 1000;  // 1000 or 2000
    int32_t dataVersion = 0;
    int32_t extra[3] = {0, 0, 0};  // format 2000 only
    std::string signature = "TAMOR";
    int32_t cityMinX = 0, cityMinY = 0, cityMaxX = 0, cityMaxY = 0;
    int32_t gridMinX = 0, gridMinY = 0, gridMaxX = 0, gridMaxY = 0;
    uint16_t lowLevel = 0, highLevel = 0;
    // The first entry holds the highest levels (see the package reader).
    std::vector<MapPackageIndexEntry> entries;
};

constexpr int kMapPackageHeaderSize = 256;
constexpr std::size_t kMapPackageCheckStart = 32;
constexpr std::size_t kMapPackageWholeLimit = 1048576;

// The entries one header has room for: 15 for format 1000, 13 for 2000.
int MapPackageEntryRoom(int format);

// Header + body with its check text; false (with the reason) for a format
// other than 1000 or 2000 or more entries than the header holds.
bool WriteMapPackageShell(const MapPackageHeader& header, const std::vector<unsigned char>& body,
                          std::vector<unsigned char>* out, std::string* error);
// Writes the check text of a whole package file (at least 32 bytes) into
// its first 32 bytes.
void FillMapPackageCheckText(std::vector<unsigned char>& file);

}  // namespace tamor_datagen
