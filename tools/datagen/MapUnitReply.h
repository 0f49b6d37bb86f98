#pragma once
// The reply of the map data service to a unit request ("?qt=vUnit",
// "?qt=vBak", "?qt=vLab"), little-endian: int32 n, then per unit an int32
// size and an int32 the reader skips (written 0), then the records of the
// units whose size is at least 1, back to back. Sizes -1 (a unit without
// content), -2 (unchanged since the version asked) and 0 carry no bytes.
// Damaged replies for the readers' tests come from the same description.
#include <cstdint>
#include <string>
#include <vector>

namespace tamor_datagen {

struct MapReplyUnit {
    int32_t size = 0;                   // written as is for an empty record
    std::vector<unsigned char> record;  // when not empty: its length is the size
};

std::vector<unsigned char> EncodeMapUnitReply(const std::vector<MapReplyUnit>& units);

// A unit record as the service sends it: format 1000 carries the version in
// its first word, format 2000 in the word at 16 (the first word 0).
std::vector<unsigned char> MapServiceUnitRecord(const std::vector<unsigned char>& body, int format, int32_t version,
                                                bool deflate);

enum class MapReplyDamage {
    CountNegative,      // n = -1
    CountHuge,          // n = 0x7fffffff
    SizeHuge,           // the first size 0x7fffffff
    SizeOverUnitMax,    // the first size 262,145
    SizeNegative,       // the first size -7
    HeaderCut,          // the reply ends inside the size words
    RecordCut,          // the last record lacks its final byte
    RecordHeaderCut,    // the first record is 10 bytes long
    LengthsPast32Bits,  // the first record's data and stored lengths 0xffffffff
    StoredNotSmaller,   // the first record's stored length equals its data length
};
const char* MapReplyDamageName(MapReplyDamage d);
std::vector<MapReplyDamage> AllMapReplyDamages();
// The damaged copy of the reply of units (which must hold a record first).
std::vector<unsigned char> DamageMapUnitReply(const std::vector<MapReplyUnit>& units, MapReplyDamage d);

}  // namespace tamor_datagen
