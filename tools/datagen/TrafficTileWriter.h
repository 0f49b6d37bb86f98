#pragma once
// Traffic tiles from the region model: the tile record of a traffic tile id
// at a time (its roads clipped to the tile with a status per polyline), the
// tile reply that carries records, damaged variants of both for the
// readers' tests, and the 96 half-hour status parts of a tile that the
// road-state files hold. Choices the format leaves open are in
// traffic_layout.md beside this file.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/mapdata/QVDBID.h"
#include "tools/datagen/MapUnitContent.h"
#include "tools/datagen/RegionModel.h"

namespace tamor_datagen {

using TrafficBytes = std::vector<unsigned char>;

// The traffic block of the style ids: a road class's base id is
// kStyleTrafficExpressway + 10 x its class (RoadClass order); a polyline's
// style is the base + its status (0 no data, 1 free, 2 slow, 3 jammed).
constexpr int32_t kStyleTrafficExpressway = 610;
int32_t TrafficBaseStyle(RoadClass c);

// The geometry version every tile this writer makes carries.
constexpr int32_t kTrafficGeometryVersion = 1;

// The time statuses are made for: real time (seconds since the epoch, read
// as local time), or a week day (1 Monday to 7 Sunday) and an hour when
// week is not 0. Half-hour profiles: slot 0-47 of a working day or 48-95
// of Saturday and Sunday.
struct TrafficTime {
    int64_t when = 0;
    int week = 0;
    int hour = 0;
    int slot = -1;  // a profile slot given directly (road-state files)
};
// The profile slot (0 to 95) of a time.
int TrafficSlot(const TrafficTime& t);

// A tile record as a model: header fields, and elements of groups of
// polylines (16-bit tile-local points) with one status each.
struct TrafficRecord {
    struct Group {
        uint32_t style = 0;
        std::vector<std::vector<UnitPoint>> polylines;
        std::vector<uint8_t> statuses;  // one per polyline
        RoadClass cls = RoadClass::CityMinor;
        std::vector<std::size_t> roads;  // the source's road of each polyline
    };
    struct Element {
        std::vector<Group> groups;
    };
    int32_t geometryVersion = kTrafficGeometryVersion;
    int16_t bitsPerStatus = 2;
    uint32_t statusVersion = 0;
    uint32_t timeStamp = 0;
    int32_t left = 0, bottom = 0, right = 0, top = 0;
    int16_t format = 2;
    std::vector<Element> elements;
};

// Encoders: the status part, the geometry part, and the whole record with
// either part left out (0xFFFFFFFF as its length).
TrafficBytes EncodeTrafficStatusPart(const TrafficRecord& r);
TrafficBytes EncodeTrafficGeometryPart(const TrafficRecord& r);
TrafficBytes EncodeTrafficRecord(const TrafficRecord& r, bool withStatus, bool withGeometry);
// A record from its header and the two parts as bytes (empty = absent).
TrafficBytes EncodeTrafficRecordParts(const TrafficRecord& header, const TrafficBytes& status,
                                      const TrafficBytes& geometry, bool withStatus, bool withGeometry);

// The reply: 38-byte header ("TAMOR", version, refresh minutes, n, the
// offsets) and the items back to back.
TrafficBytes EncodeTrafficReply(const std::vector<TrafficBytes>& items, int16_t refreshMinutes = 5,
                                int16_t version = 11);

// The region's roads per traffic tile.
class TrafficTileSource {
public:
    explicit TrafficTileSource(const RegionModel& model);

    // The record of a traffic tile id: elements in drawing order (minor
    // roads, main roads, national and provincial roads, expressways and
    // ramps), a group per road class present; a tile without roads gets one
    // empty element. Status version = the time rounded down to 300 s, time
    // stamp = the time.
    TrafficRecord Record(const _tamor_framework::CQVDBID& id, const TrafficTime& t) const;
    // The reply to a request list in request order: an id whose geometry
    // version is the writer's gets its statuses only.
    TrafficBytes Reply(const std::vector<_tamor_framework::CQVDBID>& ids, const TrafficTime& t,
                       int16_t refreshMinutes = 5) const;
    // The record's statuses made anew for a profile slot.
    void Restatus(TrafficRecord* r, int slot) const;
    // The status of road i (the source's road index) at profile slot.
    static int Status(uint64_t seed, std::size_t road, RoadClass cls, int slot);

    // Every traffic tile of the table's tile levels 10 to 17 that the
    // region's roads overlap, and the ring of tiles around them, at its own
    // level.
    std::vector<_tamor_framework::CQVDBID> RegionTiles() const;

    const MapUnitSource& Source() const { return m_source; }

private:
    MapUnitSource m_source;
    uint64_t m_seed;
};

// Damage for the readers' tests.
enum class TrafficDamage {
    Version10,           // reply format version 10
    Truncated,           // the reply cut in the middle of its last item
    ItemOffsetPastEnd,   // item 0's offset beyond the reply
    StatusLengthPast,    // item 0's status length past its record
    GroupOffsetPast,     // a group offset past the geometry part
    PolylineLengthPast,  // a polyline length past the geometry part
    ElementMismatch,     // status part with one element more than the geometry
    SixBytePolyline,     // a polyline of 6 bytes
    Width0,              // bits per status 0
    Width6,
    Width8,
};
const char* TrafficDamageName(TrafficDamage d);
// The reply of these records with the damage done to item 0 (or to the
// reply); records must have both parts and at least one polyline.
TrafficBytes DamagedTrafficReply(const std::vector<TrafficRecord>& records, TrafficDamage d);

}  // namespace tamor_datagen
