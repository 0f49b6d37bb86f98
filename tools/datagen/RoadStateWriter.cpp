/*
 * Turns a region's traffic into compressed road-state files, one index of all tiles and one
 * container per district. Tiles are first sampled from the traffic source and assigned to the
 * districts they overlap, then checked, ordered by (x, y, level) and written. A tile in several
 * districts is stored whole in the file of each. The index is written before the district files,
 * and the first failed write stops the run, leaving the files already written in place.
 */
#include "tools/datagen/RoadStateWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <tuple>

#include "tools/datagen/DataFile.h"
#include "tools/datagen/GenerationStamp.h"
#include "tools/datagen/SearchHeaderWriter.h"
#include "vi/com/util/ByteLayout.h"

namespace tamor_datagen {

using _tamor_vi::CVByteWriter;

namespace {

TrafficBytes Deflate(const TrafficBytes& in) {
    // compressBound gives the worst-case size, so the buffer is large enough for any input.
    // compress2 then replaces n with the real length, to which the buffer is cut.
    uLongf n = compressBound(static_cast<uLong>(in.size()));
    TrafficBytes out(n);
    if (compress2(out.data(), &n, in.data(), static_cast<uLong>(in.size()), 9) != Z_OK) return {};
    out.resize(n);
    return out;
}

bool WriteTrafficFile(const std::string& path, const TrafficBytes& bytes, std::string* why) {
    std::error_code ec;
    // The error code keeps this call from throwing. It is not examined, so the result comes from
    // WriteDataFile alone.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return WriteDataFile(path, bytes, why);
}

using RoadKey = std::tuple<uint16_t, uint16_t, uint16_t>;

}  // namespace

bool WriteRoadStateFiles(const std::string& folder, const std::vector<RoadStateTile>& tiles,
                         const std::string& dataVersion, std::string* why) {
    std::map<RoadKey, const RoadStateTile*> sorted;  // the files' order: unsigned (x, y, level)
    std::map<int, std::vector<const RoadStateTile*>> byDistrict;
    // All tiles are checked before the first write, so a bad tile leaves the folder untouched.
    // Both maps keep pointers into the caller's vector, which must stay unchanged until the end.
    for (const RoadStateTile& t : tiles) {
        if (t.slots.size() != 96 || t.districts.empty() || t.districts.size() > 4) {
            *why = "a road-state tile needs 96 slots and 1 to 4 districts";
            return false;
        }
        // A block records only one slot length, so equal sizes are what lets a reader locate a
        // slot. With 40-byte slots, slot 2 starts at 80 and the tail at 96 * 40 = 3840.
        for (const TrafficBytes& s : t.slots)
            if (s.size() != t.slots[0].size()) {
                *why = "a road-state tile's slots differ in size";
                return false;
            }
        sorted[RoadKey(t.x, t.y, t.level)] = &t;
        for (int d : t.districts) {
            // The index stores a district as a signed byte and uses 0 for an unused place, which
            // leaves 1 to 127.
            if (d < 1 || d > 127) {
                *why = "district numbers are 1 to 127";
                return false;
            }
            byDistrict[d].push_back(&t);
        }
    }
    // The common index.
    CVByteWriter entries;
    // Each tile takes 10 bytes: three 16-bit keys and four district bytes. Districts 3 and 5 are
    // written as 3, 5, 0, 0.
    for (const auto& e : sorted) {
        entries.U16(e.second->x);
        entries.U16(e.second->y);
        entries.U16(e.second->level);
        for (int k = 0; k < 4; ++k)
            entries.S8(
                static_cast<int8_t>(k < static_cast<int>(e.second->districts.size()) ? e.second->districts[k] : 0));
    }
    const TrafficBytes zipped = Deflate(entries.Data());
    CVByteWriter common;
    WriteSearchCommonHeader(common, dataVersion);
    common.U32(static_cast<uint32_t>(sorted.size()));
    // Only the compressed size is stored, since the plain size follows from the tile count at 10
    // bytes each.
    common.U32(static_cast<uint32_t>(zipped.size()));
    common.Bytes(zipped.data(), zipped.size());
    if (!WriteTrafficFile(folder + "/0/0.rs", common.Data(), why)) return false;
    // A file per district: the block index, then the blocks.
    for (auto& d : byDistrict) {
        std::sort(d.second.begin(), d.second.end(), [](const RoadStateTile* a, const RoadStateTile* b) {
            return RoadKey(a->x, a->y, a->level) < RoadKey(b->x, b->y, b->level);
        });
        CVByteWriter file;
        WriteSearchCommonHeader(file, dataVersion);
        file.U32(static_cast<uint32_t>(d.second.size()));
        // The blocks are held back because the index before them needs their compressed sizes. No
        // offsets are stored: after blocks of 100 and 80 bytes, the third starts 180 bytes past
        // the index.
        std::vector<TrafficBytes> blocks;
        for (const RoadStateTile* t : d.second) {
            TrafficBytes plain;
            for (const TrafficBytes& s : t->slots) plain.insert(plain.end(), s.begin(), s.end());
            plain.insert(plain.end(), t->tail.begin(), t->tail.end());
            blocks.push_back(Deflate(plain));
            file.U16(t->x);
            file.U16(t->y);
            file.U16(t->level);
            file.U16(t->version);
            file.U32(static_cast<uint32_t>(blocks.back().size()));
            // The tail length is implied: a plain size of 4000 with 40-byte slots leaves 4000 -
            // 3840 = 160 bytes.
            file.U32(static_cast<uint32_t>(plain.size()));
            file.U32(static_cast<uint32_t>(t->slots[0].size()));
        }
        for (const TrafficBytes& b : blocks) file.Bytes(b.data(), b.size());
        char name[32];
        std::snprintf(name, sizeof name, "/%d/%d.rs", d.first, d.first);
        if (!WriteTrafficFile(folder + name, file.Data(), why)) return false;
    }
    return true;
}

std::vector<RoadStateTile> RegionRoadStateTiles(const RegionModel& model) {
    const TrafficTileSource source(model);
    // The districts in map units.
    struct Box {
        int number;
        int64_t l, b, r, t;
    };
    std::vector<Box> boxes;
    for (const ModelDistrict& d : model.districts) {
        Box box{d.number, 0, 0, 0, 0};
        // A district with a corner that cannot be converted is left out and receives no tiles.
        if (!ModelToMapUnits({d.left, d.bottom}, &box.l, &box.b) || !ModelToMapUnits({d.right, d.top}, &box.r, &box.t))
            continue;
        boxes.push_back(box);
    }
    std::vector<RoadStateTile> out;
    for (const _tamor_framework::CQVDBID& id : source.RegionTiles()) {
        RoadStateTile t;
        t.x = static_cast<uint16_t>(id.column);
        t.y = static_cast<uint16_t>(id.row);
        t.level = static_cast<uint16_t>(id.classLowLevel);
        t.version = static_cast<uint16_t>(kTrafficGeometryVersion);
        // The strict comparisons exclude a tile that merely touches a district's edge. Stopping at
        // four, in model order, keeps within the limit that WriteRoadStateFiles enforces.
        for (const Box& b : boxes)
            if (b.l < id.bound.right && id.bound.left < b.r && b.b < id.bound.top && id.bound.bottom < b.t &&
                t.districts.size() < 4)
                t.districts.push_back(b.number);
        // A tile beside the region goes to the nearest district.
        if (t.districts.empty() && !boxes.empty()) {
            const int64_t cx = (int64_t{id.bound.left} + id.bound.right) / 2;
            const int64_t cy = (int64_t{id.bound.bottom} + id.bound.top) / 2;
            // Distance from the tile's centre to the box, summed over both axes and 0 inside it.
            // For a box spanning 100 to 200 both ways, a centre at (230, 90) gives 30 + 10 = 40.
            auto gap = [cx, cy](const Box& b) {
                const int64_t dx = cx < b.l ? b.l - cx : cx > b.r ? cx - b.r : 0;
                const int64_t dy = cy < b.b ? b.b - cy : cy > b.t ? cy - b.t : 0;
                return dx + dy;
            };
            const Box* best = &boxes[0];
            // The strict comparison keeps the earlier district on a tie.
            for (const Box& b : boxes)
                if (gap(b) < gap(*best)) best = &b;
            t.districts.push_back(best->number);
        }
        // Reached only when no district box could be made; the writer would reject such a tile.
        if (t.districts.empty()) continue;
        TrafficTime when;
        when.slot = 0;
        TrafficRecord record = source.Record(id, when);
        // The geometry is encoded once, from the slot 0 record. The loop then reuses that record,
        // updating it for each slot and encoding just the status part.
        t.tail = EncodeTrafficGeometryPart(record);
        for (int s = 0; s < 96; ++s) {
            source.Restatus(&record, s);
            t.slots.push_back(EncodeTrafficStatusPart(record));
        }
        out.push_back(std::move(t));
    }
    return out;
}

bool WriteRegionRoadStates(const RegionModel& model, const std::string& folder, std::size_t* tiles, std::string* why) {
    const std::vector<RoadStateTile> list = RegionRoadStateTiles(model);
    // The count is set before writing, so the caller gets it even when a write fails.
    if (tiles) *tiles = list.size();
    return WriteRoadStateFiles(folder, list, SearchDataVersion(model), why);
}

bool RoadStateWhole(const std::string& folder, std::string* why) {
    return GenerationWhole(folder + "/" + kRoadStateStampName, why);
}

}  // namespace tamor_datagen
