/*
 * Makes traffic tiles from a region's roads and encodes them as the binary reply a map client
 * reads. For a tile, the source clips the roads to its bounds, groups them by class in drawing
 * order and gives each road a status computed from seed, road, class and time slot. The record
 * then becomes a status part and a geometry part, which are joined behind a header and collected
 * in a reply with an offset table. Statuses carry no road or polyline number, so both parts have
 * to be written in the same element, group and polyline order. A last function spoils chosen
 * fields of such replies for tests of the reader.
 */
#include "tools/datagen/TrafficTileWriter.h"

#include <algorithm>
#include <ctime>

#include "framework/mapdata/its/QVIDTileTable.h"
#include "vi/com/util/ByteLayout.h"

namespace tamor_datagen {

using _tamor_framework::CQVDBID;
using _tamor_vi::CVByteReader;
using _tamor_vi::CVByteWriter;

namespace {

// The elements in drawing order and the classes each groups.
const std::vector<std::vector<RoadClass>>& DrawingOrder() {
    // Record walks this table alone, so a road class that stands in none of the rows would not
    // appear in any tile.
    static const std::vector<std::vector<RoadClass>> order = {
        {RoadClass::CityMinor},
        {RoadClass::County, RoadClass::CityMain, RoadClass::Roundabout},
        {RoadClass::National, RoadClass::Provincial},
        {RoadClass::Expressway, RoadClass::Ramp},
    };
    return order;
}

// The splitmix64 step, with arithmetic that wraps at 64 bits: neighbouring inputs such as roads 4
// and 5 give unrelated values, while the same input gives the same value on every run.
uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

bool MainRoad(RoadClass c) { return c != RoadClass::CityMinor && c != RoadClass::Roundabout; }

// Geometry part with pad extra bytes after the first polyline, counted in
// its length (the damaged variant of a polyline that is not whole points).
TrafficBytes EncodeGeometry(const TrafficRecord& r, int pad) {
    // Layout: a 16-bit element count, a 32-bit offset for each element, then the elements. An
    // element is a 32-bit group count, a 32-bit offset for each group, and the groups. A group is
    // its style, a 16-bit polyline count, all polyline lengths in bytes, and then all points as
    // pairs of 16-bit x and y. The tables are first written as zeros and patched once the
    // positions are known.
    CVByteWriter w;
    const std::size_t n = r.elements.size();
    w.U16(static_cast<uint16_t>(n));
    const std::size_t table = w.Pos();
    w.Zeros(4 * n);
    bool padded = false;
    for (std::size_t e = 0; e < n; ++e) {
        w.PatchU32(table + 4 * e, static_cast<uint32_t>(w.Pos()));
        const std::size_t start = w.Pos();
        const auto& groups = r.elements[e].groups;
        w.S32(static_cast<int32_t>(groups.size()));
        const std::size_t gtable = w.Pos();
        w.Zeros(4 * groups.size());
        for (std::size_t g = 0; g < groups.size(); ++g) {
            // Counted from the element's start, while the element offsets count from the start of
            // the part. With two groups the first offset is 12: 4 bytes of count and 8 of table.
            w.PatchU32(gtable + 4 * g, static_cast<uint32_t>(w.Pos() - start));
            w.U32(groups[g].style);
            w.U16(static_cast<uint16_t>(groups[g].polylines.size()));
            // Lengths are written before points, so this has to pick the same polyline that the
            // point loop pads later. A group without polylines leaves padded unset, and the next
            // group gets the extra bytes.
            bool first = !padded;
            for (const auto& line : groups[g].polylines) {
                w.U16(static_cast<uint16_t>(4 * line.size() + (first ? pad : 0)));
                first = false;
            }
            for (const auto& line : groups[g].polylines) {
                for (const UnitPoint& p : line) {
                    w.S16(p.x);
                    w.S16(p.y);
                }
                if (!padded) {
                    w.Zeros(static_cast<std::size_t>(pad));
                    padded = true;
                }
            }
        }
    }
    return w.Take();
}

TrafficBytes EncodeStatus(const TrafficRecord& r, int extraElements) {
    CVByteWriter w;
    const std::size_t n = r.elements.size() + static_cast<std::size_t>(extraElements);
    // Layout: a 16-bit element count, a 32-bit offset for each element from the start of the part,
    // then for each element a 16-bit number of statuses and the packed bits. Elements beyond the
    // record's own are written with no statuses.
    w.U16(static_cast<uint16_t>(n));
    const std::size_t table = w.Pos();
    w.Zeros(4 * n);
    // Any width other than 4 is packed as 2 bits, whatever the record says.
    const int bits = r.bitsPerStatus == 4 ? 4 : 2;
    for (std::size_t e = 0; e < n; ++e) {
        w.PatchU32(table + 4 * e, static_cast<uint32_t>(w.Pos()));
        std::vector<uint8_t> all;
        if (e < r.elements.size())
            for (const auto& g : r.elements[e].groups) all.insert(all.end(), g.statuses.begin(), g.statuses.end());
        w.U16(static_cast<uint16_t>(all.size()));
        // Rounded up to whole bytes: five statuses of 2 bits take 10 bits and so 2 bytes.
        std::vector<unsigned char> packed((all.size() * static_cast<std::size_t>(bits) + 7) / 8, 0);
        for (std::size_t j = 0; j < all.size(); ++j) {
            const std::size_t bit = j * static_cast<std::size_t>(bits);
            // The first status sits in the highest bits: 1, 2, 3 at 2 bits get shifts 6, 4 and 2
            // and make the byte 0x6C.
            const int shift = 8 - bits - static_cast<int>(bit % 8);
            packed[bit / 8] |= static_cast<unsigned char>((all[j] & ((1 << bits) - 1)) << shift);
        }
        w.Bytes(packed.data(), packed.size());
    }
    return w.Take();
}

}  // namespace

// Follows the numeric value of the class, ten styles apart, so reordering the enum changes the
// styles of the tiles.
int32_t TrafficBaseStyle(RoadClass c) { return kStyleTrafficExpressway + 10 * static_cast<int32_t>(c); }

// Slots 0 to 47 are the half hours of a weekday, 48 to 95 those of the weekend. An explicit slot
// wins, then a week day with its hour, then the clock time in the local time zone. Week day 6 at
// hour 8 gives 16 + 48 = 64; a Saturday at 08:40 by the clock gives 65.
int TrafficSlot(const TrafficTime& t) {
    if (t.slot >= 0) return t.slot % 96;
    if (t.week != 0) return 2 * t.hour + (t.week >= 6 ? 48 : 0);
    const std::time_t when = static_cast<std::time_t>(t.when);
    std::tm local{};
    localtime_r(&when, &local);
    const bool weekend = local.tm_wday == 0 || local.tm_wday == 6;
    return 2 * local.tm_hour + (local.tm_min >= 30 ? 1 : 0) + (weekend ? 48 : 0);
}

TrafficBytes EncodeTrafficStatusPart(const TrafficRecord& r) { return EncodeStatus(r, 0); }

TrafficBytes EncodeTrafficGeometryPart(const TrafficRecord& r) { return EncodeGeometry(r, 0); }

TrafficBytes EncodeTrafficRecordParts(const TrafficRecord& h, const TrafficBytes& status, const TrafficBytes& geometry,
                                      bool withStatus, bool withGeometry) {
    // The fields up to format take 32 bytes, the status length stands at 32, the geometry length
    // at 36, and the parts begin at 40. DamagedTrafficReply patches byte 32 by number, so a change
    // of the header has to be carried over there.
    CVByteWriter w;
    w.S32(h.geometryVersion);
    w.S16(h.bitsPerStatus);
    w.U32(h.statusVersion);
    w.U32(h.timeStamp);
    w.S32(h.left);
    w.S32(h.bottom);
    w.S32(h.right);
    w.S32(h.top);
    w.S16(h.format);
    // All ones means that the part is not in the record, which differs from a part of length 0.
    w.U32(withStatus ? static_cast<uint32_t>(status.size()) : 0xFFFFFFFFu);
    w.U32(withGeometry ? static_cast<uint32_t>(geometry.size()) : 0xFFFFFFFFu);
    if (withStatus) w.Bytes(status.data(), status.size());
    if (withGeometry) w.Bytes(geometry.data(), geometry.size());
    return w.Take();
}

TrafficBytes EncodeTrafficRecord(const TrafficRecord& r, bool withStatus, bool withGeometry) {
    return EncodeTrafficRecordParts(r, EncodeStatus(r, 0), EncodeGeometry(r, 0), withStatus, withGeometry);
}

TrafficBytes EncodeTrafficReply(const std::vector<TrafficBytes>& items, int16_t refreshMinutes, int16_t version) {
    // The text takes 32 bytes, followed by version at 32, refresh time at 34, item count at 36 and
    // the offset table at 38. Offsets count from the start of the reply, so with two items the
    // first one is at 46. DamagedTrafficReply uses these positions as well.
    CVByteWriter w;
    w.FixedText("TAMOR", 32);
    w.S16(version);
    w.S16(refreshMinutes);
    w.S16(static_cast<int16_t>(items.size()));
    const std::size_t table = w.Pos();
    w.Zeros(4 * items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        w.PatchU32(table + 4 * i, static_cast<uint32_t>(w.Pos()));
        w.Bytes(items[i].data(), items[i].size());
    }
    return w.Take();
}

// ---------------------------------------------------------------- source

TrafficTileSource::TrafficTileSource(const RegionModel& model) : m_source(model), m_seed(model.seed) {}

int TrafficTileSource::Status(uint64_t seed, std::size_t road, RoadClass cls, int slot) {
    // Depends on nothing but the arguments, so a road that crosses several tiles has the same
    // status in all of them at one slot. The road is known by its index: reordering the region's
    // roads changes the picture.
    const uint64_t h = Mix(Mix(seed) ^ Mix(static_cast<uint64_t>(road) * 97 + 1) ^ static_cast<uint64_t>(slot) << 40);
    const int halfHour = slot % 48;
    const bool weekend = slot >= 48;
    // Half hours 14 to 17 are 07:00 to 09:00, and 34 to 37 are 17:00 to 19:00.
    const bool rush = !weekend && ((halfHour >= 14 && halfHour < 18) || (halfHour >= 34 && halfHour < 38));
    // A draw from 0 to 99 against thresholds that depend on road and time. A draw of 20 gives 3 on
    // a main road in the rush, 2 on another road in the rush, and 1 at other times.
    const int p = static_cast<int>(h % 100);
    // Uses the upper half of the hash, so that missing data is not tied to the draw above; about
    // one minor road in 20 is hit.
    if (cls == RoadClass::CityMinor && (h >> 32) % 20 == 0) return 0;  // no data
    if (rush && MainRoad(cls)) return p < 35 ? 3 : p < 75 ? 2 : 1;
    if (rush) return p < 10 ? 3 : p < 35 ? 2 : 1;
    return p < 3 ? 3 : p < 12 ? 2 : 1;
}

TrafficRecord TrafficTileSource::Record(const CQVDBID& id, const TrafficTime& t) const {
    TrafficRecord r;
    const int64_t when = t.when;
    // Rounded down to five minutes: 1709626150 becomes 1709625900, and requests within the same
    // five minutes carry the same status version.
    r.statusVersion = static_cast<uint32_t>(when - when % 300);
    r.timeStamp = static_cast<uint32_t>(when);
    r.left = id.bound.left;
    r.bottom = id.bound.bottom;
    r.right = id.bound.right;
    r.top = id.bound.top;
    const int slot = TrafficSlot(t);
    // The grid halves with each level: 256 units at level 10, 2 at level 17, and 1 from level 18
    // on.
    const int64_t step = int64_t{1} << std::max(0, 18 - static_cast<int>(id.dataLevel));
    MapUnitCell cell;
    cell.left = r.left;
    cell.bottom = r.bottom;
    cell.right = r.right;
    cell.top = r.top;
    const MapRect rect{cell.left, cell.bottom, cell.right, cell.top};
    // A polyline's length is 16 bits of bytes: longer lines go on in a piece
    // of their own.
    constexpr std::size_t kMaxPoints = 16000;
    for (const auto& classes : DrawingOrder()) {
        TrafficRecord::Element element;
        for (RoadClass cls : classes) {
            TrafficRecord::Group group;
            group.style = static_cast<uint32_t>(TrafficBaseStyle(cls));
            group.cls = cls;
            for (std::size_t i = 0; i < m_source.roads.size(); ++i) {
                const MapUnitSource::Road& road = m_source.roads[i];
                // A quick test on bounding boxes before the costly clipping; a road whose box just
                // touches the tile stays in.
                if (road.cls != cls || road.maxX < rect.l || road.minX > rect.r || road.maxY < rect.b ||
                    road.minY > rect.t)
                    continue;
                // Taken once for the road, so all pieces it is cut into within the tile share one
                // status.
                const int status = Status(m_seed, i, cls, slot);
                for (const auto& piece : CutPolyline(road.points, rect)) {
                    std::vector<UnitPoint> pts = QuantiseLine(piece, cell, step, 0);
                    // Neighbouring pieces share a point, so the line has no gap: 20000 points
                    // become points 0 to 15999 and 15999 to 19999. The test on from + 1 prevents a
                    // last piece of a single point, and a line quantised to fewer than two points
                    // is dropped.
                    for (std::size_t from = 0; pts.size() >= 2 && from + 1 < pts.size(); from += kMaxPoints - 1) {
                        const std::size_t to = std::min(pts.size(), from + kMaxPoints);
                        group.polylines.emplace_back(pts.begin() + static_cast<std::ptrdiff_t>(from),
                                                     pts.begin() + static_cast<std::ptrdiff_t>(to));
                        group.statuses.push_back(static_cast<uint8_t>(status));
                        // Polylines, statuses and roads grow together, one entry each; Restatus
                        // finds a polyline's road by the same index.
                        group.roads.push_back(i);
                    }
                }
            }
            if (!group.polylines.empty()) element.groups.push_back(std::move(group));
        }
        if (!element.groups.empty()) r.elements.push_back(std::move(element));
    }
    // Stored all the same, so the tile is not asked for again.
    if (r.elements.empty()) r.elements.emplace_back();
    return r;
}

void TrafficTileSource::Restatus(TrafficRecord* r, int slot) const {
    // Gives the statuses Record would give for that slot, without clipping again, since both ask
    // Status with the same seed, road index and class. Versions and time stamp stay as they are.
    for (auto& e : r->elements)
        for (auto& g : e.groups)
            for (std::size_t j = 0; j < g.statuses.size() && j < g.roads.size(); ++j)
                g.statuses[j] = static_cast<uint8_t>(Status(m_seed, g.roads[j], g.cls, slot));
}

TrafficBytes TrafficTileSource::Reply(const std::vector<CQVDBID>& ids, const TrafficTime& t,
                                      int16_t refreshMinutes) const {
    std::vector<TrafficBytes> items;
    for (const CQVDBID& id : ids) {
        // An ID that already names the current geometry version gets statuses alone. The items
        // keep the order of the IDs.
        const bool statusOnly = id.geoVersion == kTrafficGeometryVersion;
        items.push_back(EncodeTrafficRecord(Record(id, t), true, !statusOnly));
    }
    return EncodeTrafficReply(items, refreshMinutes);
}

std::vector<CQVDBID> TrafficTileSource::RegionTiles() const {
    std::vector<CQVDBID> out;
    for (int row = 0; row < _tamor_framework::kQVIDTileRows; ++row) {
        const _tamor_framework::QVIDTileRow* r = _tamor_framework::QVIDTileRowAt(row);
        if (r->tileLevel < 10 || r->tileLevel > 17) continue;
        CQVDBID lo, hi;
        // A table row is left out when either corner of the region has no tile there. The loops
        // below count upwards, from the tile of the left bottom corner to that of the right top
        // one.
        if (!_tamor_framework::QVIDTileIDAt(r->tileLevel, m_source.left, m_source.bottom, &lo) ||
            !_tamor_framework::QVIDTileIDAt(r->tileLevel, m_source.right, m_source.top, &hi))
            continue;
        // One tile more on every side: a view at the region's edge asks for
        // those too, and finds them empty rather than missing.
        for (int32_t y = lo.row - 1; y <= hi.row + 1; ++y)
            for (int32_t x = lo.column - 1; x <= hi.column + 1; ++x) {
                CQVDBID id;
                // The extra ring can leave the valid range; positions for which no ID can be made
                // are skipped.
                if (_tamor_framework::QVIDMakeTileID(row, r->tileLevel, x, y, &id)) out.push_back(id);
            }
    }
    return out;
}

// ---------------------------------------------------------------- damage

const char* TrafficDamageName(TrafficDamage d) {
    switch (d) {
        case TrafficDamage::Version10:
            return "version 10";
        case TrafficDamage::Truncated:
            return "truncated";
        case TrafficDamage::ItemOffsetPastEnd:
            return "item offset past the reply";
        case TrafficDamage::StatusLengthPast:
            return "status length past the record";
        case TrafficDamage::GroupOffsetPast:
            return "group offset past the geometry";
        case TrafficDamage::PolylineLengthPast:
            return "polyline length past the geometry";
        case TrafficDamage::ElementMismatch:
            return "element counts differ";
        case TrafficDamage::SixBytePolyline:
            return "6-byte polyline";
        case TrafficDamage::Width0:
            return "status width 0";
        case TrafficDamage::Width6:
            return "status width 6";
        case TrafficDamage::Width8:
            return "status width 8";
    }
    // Reached by a value outside the enum. The switch has no default, so a compiler that checks
    // enum switches can point out a kind without a name.
    return "?";
}

// Field damage goes into the first record and leaves the others whole; truncation hits the last
// item. The order of steps matters: each part is encoded before the record fields it must not
// reflect are changed, and bytes at fixed positions are patched after encoding.
TrafficBytes DamagedTrafficReply(const std::vector<TrafficRecord>& records, TrafficDamage d) {
    std::vector<TrafficBytes> items;
    for (std::size_t i = 0; i < records.size(); ++i) {
        TrafficRecord r = records[i];
        // One element more than the geometry has, so the two counts disagree while each part is
        // well formed by itself.
        TrafficBytes status = EncodeStatus(r, i == 0 && d == TrafficDamage::ElementMismatch ? 1 : 0);
        if (i == 0 && d == TrafficDamage::SixBytePolyline) {
            // The first polyline becomes one point plus two stray bytes.
            [&r] {
                for (auto& e : r.elements)
                    for (auto& g : e.groups)
                        if (!g.polylines.empty()) {
                            // Shortened after the status part was made, so the number of statuses
                            // still fits. One point of 4 bytes and the 2 bytes of padding give the
                            // length 6.
                            g.polylines[0].resize(1);
                            return;
                        }
            }();
        }
        TrafficBytes geometry = EncodeGeometry(r, i == 0 && d == TrafficDamage::SixBytePolyline ? 2 : 0);
        if (i == 0) {
            // Set after the statuses were packed, so only the width in the header changes and the
            // bits stay as they were.
            if (d == TrafficDamage::Width0) r.bitsPerStatus = 0;
            if (d == TrafficDamage::Width6) r.bitsPerStatus = 6;
            if (d == TrafficDamage::Width8) r.bitsPerStatus = 8;
            // The first element block with a group: patch its first group
            // offset or its first polyline length.
            if (d == TrafficDamage::GroupOffsetPast || d == TrafficDamage::PolylineLengthPast) {
                CVByteReader g(geometry.data(), geometry.size());
                const uint16_t n = g.U16();
                for (uint16_t e = 0; e < n; ++e) {
                    const uint32_t start = g.U32At(2 + 4u * e);
                    CVByteReader el(geometry.data() + start, geometry.size() - start);
                    // An element without groups has no group offset or polyline length to patch,
                    // so the search goes on to the next one.
                    if (el.S32() <= 0) continue;
                    const uint32_t groupAt = el.U32();
                    if (d == TrafficDamage::GroupOffsetPast) {
                        // The first group offset follows the 4-byte group count. Twice the size of
                        // the part lies beyond its end, whichever start it is counted from.
                        const std::size_t at = start + 4;
                        const uint32_t v = static_cast<uint32_t>(geometry.size()) * 2;
                        for (int b = 0; b < 4; ++b) geometry[at + b] = static_cast<unsigned char>(v >> (8 * b));
                    } else {
                        // Behind the 4-byte style and the 2-byte polyline count stands the first
                        // length; it becomes 65535.
                        const std::size_t at = start + groupAt + 6;
                        geometry[at] = geometry[at + 1] = 0xFF;
                    }
                    break;
                }
            }
        }
        // The part lengths are taken from the bytes as they are now, so damage inside a part
        // leaves the record's outer frame consistent.
        TrafficBytes item = EncodeTrafficRecordParts(r, status, geometry, true, true);
        if (i == 0 && d == TrafficDamage::StatusLengthPast) {
            // Still positive as a signed 32-bit number, but adding the 40 bytes of the header to
            // it would overflow one.
            const uint32_t v = 0x7FFFFFF0u;
            for (int b = 0; b < 4; ++b)
                item[32 + static_cast<std::size_t>(b)] = static_cast<unsigned char>(v >> (8 * b));
        }
        items.push_back(std::move(item));
    }
    TrafficBytes reply = EncodeTrafficReply(items);
    switch (d) {
        case TrafficDamage::Version10:
            // The version, low byte first, right behind the 32 bytes of text.
            reply[32] = 10;
            reply[33] = 0;
            break;
        case TrafficDamage::Truncated: {
            CVByteReader r(reply.data(), reply.size());
            // Found through the table, so the cut falls in the middle of the last item and earlier
            // ones stay whole: an item of 200 bytes at 500 leaves a reply of 600 bytes.
            const uint32_t last = r.U32At(38 + 4 * (items.size() - 1));
            reply.resize(last + items.back().size() / 2);
            break;
        }
        case TrafficDamage::ItemOffsetPastEnd: {
            // Replaces the first entry of the offset table with a position 100 bytes behind the
            // end of the reply.
            const uint32_t v = static_cast<uint32_t>(reply.size()) + 100;
            for (int b = 0; b < 4; ++b)
                reply[38 + static_cast<std::size_t>(b)] = static_cast<unsigned char>(v >> (8 * b));
            break;
        }
        // The other kinds were already built into the first item.
        default:
            break;
    }
    return reply;
}

}  // namespace tamor_datagen
