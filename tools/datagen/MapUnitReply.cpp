/*
 * Writes the map service's unit replies and damaged variants of them for reader tests.
 * EncodeMapUnitReply lays out the count, a table of sizes and then the records. DamageMapUnitReply
 * works on a copy and goes through the same encoder: damage inside a record is made before
 * encoding, so the size table still agrees with it, and damage to the count, the table or the
 * reply's length is made on the encoded bytes.
 */
#include "tools/datagen/MapUnitReply.h"

#include "tools/datagen/MapPackageWriter.h"

namespace tamor_datagen {

namespace {

// Overwrites four bytes in place, low byte first, so b must already reach at + 4; AddS32 grows the
// buffer before calling it. The value -7 becomes F9 FF FF FF.
void ReplyPutS32(std::vector<unsigned char>& b, std::size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

void AddS32(std::vector<unsigned char>& b, int32_t v) {
    b.resize(b.size() + 4);
    ReplyPutS32(b, b.size() - 4, v);
}

}  // namespace

std::vector<unsigned char> EncodeMapUnitReply(const std::vector<MapReplyUnit>& units) {
    std::vector<unsigned char> out;
    AddS32(out, static_cast<int32_t>(units.size()));
    for (const MapReplyUnit& u : units) {
        // A record's own length wins over size; size counts only for an empty record and should
        // then be 0 or negative, as no bytes follow for it. A 3-byte record and a unit of size -1
        // make 4 + 2 * 8 + 3 = 23 bytes.
        AddS32(out, u.record.empty() ? u.size : static_cast<int32_t>(u.record.size()));
        AddS32(out, 0);
    }
    for (const MapReplyUnit& u : units) out.insert(out.end(), u.record.begin(), u.record.end());
    return out;
}

std::vector<unsigned char> MapServiceUnitRecord(const std::vector<unsigned char>& body, int format, int32_t version,
                                                bool deflate) {
    return EncodeMapUnitRecord(body, format, format == 1000 ? version : 0, version, deflate);
}

const char* MapReplyDamageName(MapReplyDamage d) {
    switch (d) {
        case MapReplyDamage::CountNegative:
            return "count negative";
        case MapReplyDamage::CountHuge:
            return "count huge";
        case MapReplyDamage::SizeHuge:
            return "size huge";
        case MapReplyDamage::SizeOverUnitMax:
            return "size over the unit maximum";
        case MapReplyDamage::SizeNegative:
            return "size negative";
        case MapReplyDamage::HeaderCut:
            return "header cut";
        case MapReplyDamage::RecordCut:
            return "record cut";
        case MapReplyDamage::RecordHeaderCut:
            return "record header cut";
        case MapReplyDamage::LengthsPast32Bits:
            return "lengths past 32 bits";
        case MapReplyDamage::StoredNotSmaller:
            return "stored not smaller";
    }
    return "?";
}

std::vector<MapReplyDamage> AllMapReplyDamages() {
    // The list is kept by hand: a new enumerator must be added here and in MapReplyDamageName, or
    // tests that loop over the list miss it.
    return {MapReplyDamage::CountNegative,   MapReplyDamage::CountHuge,       MapReplyDamage::SizeHuge,
            MapReplyDamage::SizeOverUnitMax, MapReplyDamage::SizeNegative,    MapReplyDamage::HeaderCut,
            MapReplyDamage::RecordCut,       MapReplyDamage::RecordHeaderCut, MapReplyDamage::LengthsPast32Bits,
            MapReplyDamage::StoredNotSmaller};
}

std::vector<unsigned char> DamageMapUnitReply(const std::vector<MapReplyUnit>& units, MapReplyDamage d) {
    std::vector<MapReplyUnit> u = units;
    std::vector<unsigned char> out;
    switch (d) {
        case MapReplyDamage::RecordHeaderCut:
            u[0].record.resize(10);
            return EncodeMapUnitReply(u);
        case MapReplyDamage::LengthsPast32Bits:
            // The words at 8 and 12 are the data and stored lengths, so the first record must be
            // at least 16 bytes long.
            ReplyPutS32(u[0].record, 8, -1);
            ReplyPutS32(u[0].record, 12, -1);
            return EncodeMapUnitReply(u);
        case MapReplyDamage::StoredNotSmaller: {
            std::vector<unsigned char>& r = u[0].record;
            const int32_t length = static_cast<int32_t>(r[8] | r[9] << 8 | r[10] << 16 | r[11] << 24);
            ReplyPutS32(r, 12, length);
            return EncodeMapUnitReply(u);
        }
        default:
            break;
    }
    out = EncodeMapUnitReply(u);
    switch (d) {
        case MapReplyDamage::CountNegative:
            ReplyPutS32(out, 0, -1);
            break;
        case MapReplyDamage::CountHuge:
            ReplyPutS32(out, 0, 0x7fffffff);
            break;
        case MapReplyDamage::SizeHuge:
            ReplyPutS32(out, 4, 0x7fffffff);
            break;
        case MapReplyDamage::SizeOverUnitMax:
            ReplyPutS32(out, 4, 262145);
            break;
        case MapReplyDamage::SizeNegative:
            ReplyPutS32(out, 4, -7);
            break;
        case MapReplyDamage::HeaderCut:
            // For one unit this leaves 9 of the 12 header bytes: the count, the size and one byte
            // of the skipped word.
            out.resize(4 + 8 * u.size() - 3);
            break;
        case MapReplyDamage::RecordCut:
            out.pop_back();
            break;
        default:
            break;
    }
    return out;
}

}  // namespace tamor_datagen
