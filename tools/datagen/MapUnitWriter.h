#pragma once
// The map-unit record encoder: a unit record (layers of object sets of
// geometry objects, little-endian, see map_data_layout.md) from a plain
// description, plus damaged variants of a record for the readers' tests.
// Everything here is written with its own byte writer; nothing of the
// engine's readers is used.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tamor_datagen {

using UnitBytes = std::vector<unsigned char>;

// A point of a unit: 16-bit values from the unit's bottom-left corner in
// steps of 2^(18 - data level) map units.
struct UnitPoint {
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
    bool operator==(const UnitPoint& o) const { return x == o.x && y == o.y && z == o.z; }
};

// What a line label's reference names: an object of the record (a polyline
// of kind 4 for kind 5, a 3-D polyline of kind 12 for kind 13), one of the
// record's extra blocks, or a raw offset and size.
struct UnitRef {
    int layer = -1, set = -1, object = -1;
    int block = -1;
    bool raw = false;
    uint32_t offset = 0;
    uint16_t size = 0;

    static UnitRef Object(int l, int s, int o) {
        UnitRef r;
        r.layer = l, r.set = s, r.object = o;
        return r;
    }
    static UnitRef Block(int b) {
        UnitRef r;
        r.block = b;
        return r;
    }
    static UnitRef Raw(uint32_t at, uint16_t n) {
        UnitRef r;
        r.raw = true, r.offset = at, r.size = n;
        return r;
    }
};

// One object; the fields its kind uses.
struct UnitObject {
    int kind = 4;
    uint8_t level = 0xFF;
    // Kinds 4, 7, 8 (x, y), 12 (x, y, z).
    std::vector<UnitPoint> points;
    int16_t height = 0;  // kind 8
    // Kind 3 (int32): the position in map units; kind 9 (int16): in unit
    // coordinates.
    int32_t x = 0;
    int32_t y = 0;
    // Kind 3.
    int32_t attr1 = 0;
    int32_t attr2 = 0;
    uint16_t priority = 0;
    uint16_t displayLow = 0;   // record version 2000: the display words
    uint16_t displayHigh = 0;  // (bit 15: shown, low 15 bits the value)
    uint8_t displayByte = 0;   // version 1000: low nibble low density, high nibble high
    // Kinds 3, 5, 13: the text as UTF-8, written as UTF-16 little-endian
    // without a terminator; textBytes, when not empty, instead.
    std::string text;
    UnitBytes textBytes;
    // Kinds 5, 13.
    int16_t value = 0;
    std::vector<UnitRef> refs;
    // Kind 9: the PNG bytes; the size word is their length << 4 | sizeLow.
    UnitBytes png;
    uint8_t sizeLow = 0;
    // When not empty: the object's bytes exactly as given (any kind).
    UnitBytes raw;
};

struct UnitSet {
    int32_t style = 0;
    std::vector<UnitObject> objects;
};

struct UnitLayer {
    int kind = 4;
    std::vector<UnitSet> sets;
};

struct UnitRecordModel {
    std::vector<UnitLayer> layers;
    // Bytes placed between the set headers and the first set's data: the
    // polylines of label records, which hold no road layer to refer to.
    std::vector<UnitBytes> blocks;
};

// Where the parts of an encoded record lie.
struct EncodedUnit {
    UnitBytes bytes;
    std::vector<std::size_t> setHeaders;  // every set, in header order
    std::vector<std::size_t> setData;     // start of each set's data
    // [layer][set][object]: offset and size of each object.
    std::vector<std::vector<std::vector<std::pair<std::size_t, std::size_t>>>> objects;
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
};

// An object of a point-list kind (4, 7, 8, 12) through the points (x, y),
// shown at the levels of the level byte.
UnitObject UnitLine(const std::vector<std::pair<int, int>>& xy, uint8_t level = 0xFF, int kind = 4);

// The bytes of one object record (references left at offset 0).
UnitBytes EncodeUnitObject(const UnitObject& o, int labelVersion);
// A 3-D polyline or polyline record from points (a block of a label record).
UnitBytes EncodePolylineRecord(uint8_t level, const std::vector<UnitPoint>& points, bool threeD);

// The whole record; point labels in record version 1000 or 2000. false,
// with why, for a reference that names nothing, a layer of more than 32,767
// sets, a set of more than 65,535 objects, an object over 65,535 bytes or a
// record over 4 GB.
bool EncodeUnitRecord(const UnitRecordModel& m, int labelVersion, EncodedUnit* out, std::string* why);

// Damaged copies of an encoded record, for the readers' tests.
enum class UnitDamage {
    HeaderKind6,         // the first layer's kind becomes 6
    HeaderKind10,        // ... 10
    HeaderKind14,        // ... 14
    OffsetsDecreasing,   // the second set starts before the first
    OffsetBeyondRecord,  // the last set starts past the end
    SetSpanLonger,       // a spare byte after the last set
    ObjectSizeLarger,    // the first object's size one more than written
    ObjectSizeSmaller,   // ... one less
    CutInSetHeaders,     // the record ends inside the set headers
    ReferenceOutside,    // the first line label's first reference ends past the record
};
// The damaged bytes; empty when the record has nothing to damage that way
// (no second set, no line label ...).
UnitBytes DamageUnitRecord(const EncodedUnit& e, UnitDamage d);
const char* UnitDamageName(UnitDamage d);
std::vector<UnitDamage> AllUnitDamages();

}  // namespace tamor_datagen
