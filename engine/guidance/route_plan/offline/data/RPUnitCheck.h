#pragma once
// Loads a unit image the way the route database does on a cache miss
// (inflate to exactly the unpacked size, decode, check every index) and then
// touches every record through the accessors: the entry point of the unit
// fuzz target and of its seed-corpus test.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace navi {

// Image: byte 0 bit 0 = region unit (else calc unit), bit 1 = the file's
// little-endian flag, bit 2 = deflated; bytes 1-4 the link-id base and bytes
// 5-8 the unpacked size (both little-endian); then the stored unit. Returns
// the load code (1 when loaded).
int RPLoadUnitImage(const unsigned char* data, std::size_t size);

std::vector<unsigned char> RPMakeUnitImage(bool region, bool littleEndianFlag, bool deflated, uint32_t idBase,
                                           uint32_t unpackedSize, const std::vector<unsigned char>& stored);

}  // namespace navi
