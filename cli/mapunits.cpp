// `tamor-navi mapdata units`, `mapdata unit-read` and `mapdata view`: map
// units of a generated region, written as the data services deliver them and
// read back through the engine's unit reader, and the map data engine's view
// of a map data folder.
//   units      the base units around a position at a level: their layers
//              before and after the level-of-detail pass, and the line
//              labels joined across them
//   unit-read  the layers of one unit record file
//   view       the units, entities and labels the map data engine gives for
//              a view of a map data folder's offline packages
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/MapView.h"
#include "cli/Text.h"
#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBID.h"
#include "framework/mapdata/QVDTLableBuilder.h"
#include "tools/datagen/MapUnitContent.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VFileReplacer.h"

namespace tamor_cli {

namespace {

using namespace _tamor_framework;
using tamor_datagen::MapUnitCell;

// The id the vector-map kind gives a unit of a row asked at a level.
CQVDBID UnitId(const MapUnitCell& cell, int level) {
    // cell.row indexes the table of level rows; the row supplies the lowest level and the data
    // level, so only the asked level comes from the caller.
    const tamor_datagen::MapLevelRow& row = tamor_datagen::MapLevelRowAt(cell.row);
    CQVDBID id;
    id.kind = QV_KIND_VMAP;
    id.unitDepth = CQVDBID::kUnitDepth;
    id.levelClass = static_cast<int8_t>(cell.row);
    id.classLowLevel = static_cast<int8_t>(row.low);
    id.dataLevel = static_cast<int8_t>(row.dataLevel);
    // Levels that share a row share its units and data level. Ids built here for one cell at two
    // such levels therefore differ only in queryLevel and requestLevel.
    id.queryLevel = static_cast<int8_t>(level);
    id.requestLevel = static_cast<int8_t>(level);
    for (int d = 0; d < 4; ++d) id.unitIndex[d] = cell.index[d];
    // The rectangle is given as left, top, right, bottom, with the cell's coordinates cast down to
    // int.
    id.bound = _tamor_vi::CVRect(static_cast<int>(cell.left), static_cast<int>(cell.top), static_cast<int>(cell.right),
                                 static_cast<int>(cell.bottom));
    return id;
}

// Shared by the units and unit-read commands. On false the usage error has already been reported
// and *status holds the exit status the caller must return; on true *status is left untouched.
bool ParseLabelVersion(const Args& a, const OptionSpec& spec, int* version, int* status) {
    *version = 1000;
    // The default was stored just above, so an absent option is a success that yields 1000.
    if (!a.Has("version")) return true;
    long long v = 0;
    // The range is only the first test and the two accepted values decide: 1500 parses, yet is
    // refused like text that is no number. v is compared only once parsing has succeeded.
    if (!ParseInteger(a.Get("version"), 0, 65535, &v) || (v != 1000 && v != 2000)) {
        *status = UsageError(spec, "--version takes 1000 or 2000");
        return false;
    }
    *version = static_cast<int>(v);
    return true;
}

// --------------------------------------------------------------- units

OptionSpec UnitsSpec() {
    OptionSpec s("mapdata units",
                 "build the base map units around a position of a generated region and read them back");
    // The ranges in these help texts are plain words. RunUnits and ParseLabelVersion enforce them
    // with their own numbers, so a changed limit has to be changed in both places.
    s.Value("size", "S", "region size: tiny, city or province (default tiny)")
        .Value("seed", "N", "the region's seed (default 1)")
        .Value("at", "LON,LAT", "the position (GCJ-02 degrees) whose unit is listed first")
        .Value("level", "L", "the map level, 3 to 20")
        .Value("radius", "R", "units on each side of the one holding the position, 0 to 15 (default 1)")
        .Value("version", "V", "the record version of point labels: 1000 (default) or 2000")
        .Value("write-dir", "DIR", "also keep each unit record as DIR/<unit id>.unit")
        .Flag("progress", "say on standard error what is being done, also when it is not a terminal")
        .Notes(
            "Prints each unit of the (2R+1) x (2R+1) block (the one holding the position first): its unit id\n"
            "and per layer the kind, sets, objects and points before -> after the level-of-detail pass of the\n"
            "level; then the line labels of all units joined into multi-part labels (text, parts, points).");
    return s;
}

// The block of units around the one holding the point at, that unit
// first. false when the point lies outside the map's plane.
bool UnitsAround(const tamor_datagen::Pt& at, int row, long long radius, std::vector<MapUnitCell>* cells) {
    // The position goes from degrees to map units and from there to the cell of the row that holds
    // it. If either step fails, the result is false and *cells keeps what it had.
    int64_t mx = 0, my = 0;
    MapUnitCell centre;
    if (!tamor_datagen::ModelToMapUnits(at, &mx, &my) || !tamor_datagen::MapUnitCellAt(row, mx, my, &centre))
        return false;
    // One side length serves the whole block, since all its cells belong to the same row.
    const int64_t side = tamor_datagen::MapUnitSide(row);
    *cells = {centre};
    // Neighbours are found by stepping whole sides from the centre's left bottom corner, row by
    // row from the lowest dy up. Radius 1 asks for 9 cells and radius 15 for 31 x 31 = 961; radius
    // 0 leaves the centre alone.
    for (long long dy = -radius; dy <= radius; ++dy) {
        for (long long dx = -radius; dx <= radius; ++dx) {
            MapUnitCell c;
            // The pair 0,0 is skipped because the centre is already first in the list. A neighbour
            // that MapUnitCellAt refuses is left out without an error, so the block can hold fewer
            // than (2R+1) x (2R+1) cells.
            if ((dx || dy) && tamor_datagen::MapUnitCellAt(row, centre.left + dx * side, centre.bottom + dy * side, &c))
                cells->push_back(c);
        }
    }
    return true;
}

// One unit: written (to writeDir when given), read back and printed with
// its layers' counts before and after the level filter. Null after
// printing why.
std::unique_ptr<CQVDBEntiy> ReadUnit(const tamor_datagen::MapUnitSource& source, const MapUnitCell& cell, bool first,
                                     int level, int version, const std::string& writeDir, CQVDBBuffer& buffer) {
    std::string why;
    tamor_datagen::UnitBytes record;
    // The record is built in memory as a base unit. The same version has to be passed to Read
    // below, or point labels would be read in another form than they were written.
    if (!source.Record(cell, tamor_datagen::MapUnitContentKind::Base, version, &record, &why)) {
        std::fprintf(stderr, "tamor-navi mapdata units: the unit cannot be written: %s\n", why.c_str());
        return nullptr;
    }
    auto entity = std::make_unique<CQVDBEntiy>();
    // The id is set before anything else because its text form names the unit both in the printed
    // line and in the file kept under writeDir.
    entity->SetID(UnitId(cell, level));
    _tamor_vi::CVString idText;
    entity->GetID().GetUnitID(idText);
    const std::string name = ToUtf8(idText);
    // The bytes are stored before they are read back, so a record that then turns out INVALID is
    // still on disk to look at. A failed write ends the unit before anything is printed for it.
    if (!writeDir.empty()) {
        const std::string path = writeDir + "/" + name + ".unit";
        if (!_tamor_vi::CVFileReplacer::WriteWhole(path, record.data(), record.size())) {
            std::fprintf(stderr, "tamor-navi mapdata units: %s\n", _tamor_vi::VLastFailure().message);
            return nullptr;
        }
    }
    // A record counts as good only when Read's result equals its full size. A result that falls
    // short is treated as invalid, even if some layers were read.
    const int read = entity->Read(record.data(), static_cast<unsigned int>(record.size()), version);
    // Printed ahead of the validity test below, so an invalid unit is still listed with its id,
    // bound and size. That line is the only message for this failure.
    std::printf("unit %s%s: indices %d,%d,%d,%d, bound %lld,%lld to %lld,%lld, %zu bytes%s\n", name.c_str(),
                first ? " (holds the position)" : "", cell.index[0], cell.index[1], cell.index[2], cell.index[3],
                static_cast<long long>(cell.left), static_cast<long long>(cell.bottom),
                static_cast<long long>(cell.right), static_cast<long long>(cell.top), record.size(),
                read == static_cast<int>(record.size()) ? "" : ", INVALID");
    if (read != static_cast<int>(record.size())) return nullptr;
    // The pass runs on copies, as the map's front does: the read entity
    // keeps its full detail for the labels.
    CQVDBEntiy work;
    work.SetID(entity->GetID());
    // Counts taken before the pass, one per layer in the entity's order. The print loop pairs
    // before[l] with layer l of the filtered copy, so it relies on the pass keeping the number and
    // order of layers.
    std::vector<LayerCount> before;
    for (int l = 0; l < entity->GetGeoLayerCount(); ++l) {
        before.push_back(CountLayer(*entity->GetGeoLayers()[l]));
        work.AddGeoLayer(*entity->GetGeoLayers()[l]);
    }
    // The level for the pass comes from the id copied into work above, which is why SetID has to
    // come before this call.
    work.FilterByLevel(&buffer);
    for (int l = 0; l < work.GetGeoLayerCount(); ++l) {
        CQVDBGeoLayer& layer = *work.GetGeoLayers()[l];
        const LayerCount after = CountLayer(layer);
        std::printf("  layer %d: kind %d, %d sets, objects %d -> %d, points %lld -> %lld\n", l + 1, layer.kind,
                    layer.sets.GetSize(), before[l].objects, after.objects, before[l].points, after.points);
    }
    return entity;
}

// The line labels of all units joined, as the map's label query does.
void PrintJoinedLabels(std::vector<std::unique_ptr<CQVDBEntiy>>& entities, CQVDBBuffer& buffer) {
    CQVDTLableBuilder builder;
    // Both kinds of line label are gathered from each unit, and a unit lacking one adds nothing
    // for it. The layer pointer is used only after GetLabelLayer has returned true. Collect is
    // handed pointers into the entities, which the caller's vector keeps alive past Build.
    for (auto& e : entities) {
        CQVDBGeoLayer* layer = nullptr;
        if (e->GetLabelLayer(QV_GEO_BARC_LABLE, &layer)) builder.Collect(&e->GetID(), layer);
        if (e->GetLabelLayer(QV_GEO_BARC3D_LABLE, &layer)) builder.Collect(&e->GetID(), layer);
    }
    CQVDBEntiy labels;
    // back() needs at least one entity. That holds because UnitsAround puts the centre in the list
    // and RunUnits stops at the first unit that fails. The joined labels carry the id of the last
    // unit read.
    labels.SetID(entities.back()->GetID());
    builder.Build(&labels, &buffer);
    int count = 0;
    std::string lines;
    CQVDBGeoLayer* joined = nullptr;
    // The joined labels come out under a kind of their own, not the two kinds collected. Without
    // such a layer the count stays 0 and only the heading is printed.
    if (labels.GetLabelLayer(QV_GEO_MARC_LABLE, &joined)) {
        for (int s = 0; s < joined->sets.GetSize(); ++s) {
            CQVDBGeoObjSet* set = joined->sets[s];
            for (int i = 0; i < set->objects.GetSize(); ++i) {
                // The cast is unchecked: it rests on a layer of this kind holding only multi-part
                // line labels.
                const auto* l = static_cast<const CQVDBGeoMArcLable*>(set->objects[i]);
                char line[256];
                std::snprintf(line, sizeof line, "  \"%s\" (style %d): %d parts, %d points\n",
                              ToUtf8(LableTextString(l->text)).c_str(), set->style, l->GetMergedPartCount(),
                              static_cast<int>(l->pointCount));
                lines += line;
                ++count;
            }
        }
    }
    // The lines were gathered in a string first so that the total can stand above them.
    std::printf("multi-part labels: %d\n%s", count, lines.c_str());
}

// All options are checked before the region is generated, so a usage error costs no waiting. After
// that the position picks the cells, each cell is written and read back, and the entities kept
// from that are joined into labels. A usage error returns its own status, and a later failure
// returns 1.
int RunUnits(const Args& a) {
    const OptionSpec spec = UnitsSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    std::string size;
    uint64_t seed = 1;
    long long level = 0, radius = 1;
    // A negative result means the size and seed are settled and the command goes on; zero or more
    // is an exit status to return at once.
    if (const int r = RegionOption(spec, a, &size, &seed); r >= 0) return r;
    if (!a.Has("at")) return UsageError(spec, "--at LON,LAT is required");
    double lon = 0, lat = 0;
    std::string why;
    if (!ParsePosition(a.Get("at"), &lon, &lat, &why)) return UsageError(spec, "--at: " + why);
    // The level has no default, so a missing option and a bad value end in the same message.
    if (!a.Has("level") || !ParseInteger(a.Get("level"), 3, 20, &level))
        return UsageError(spec, "--level takes a map level from 3 to 20");
    // Parsing runs only when the option was given, which leaves the default of 1 in place
    // otherwise.
    if (a.Has("radius") && !ParseInteger(a.Get("radius"), 0, 15, &radius))
        return UsageError(spec, "--radius takes a whole number from 0 to 15");
    int version = 1000, status = 0;
    if (!ParseLabelVersion(a, spec, &version, &status)) return status;
    const std::string writeDir = a.Get("write-dir");
    // An empty writeDir means "keep no files" from here on, so a folder given as empty text is
    // refused instead of being taken for an absent option.
    if (a.Has("write-dir") && writeDir.empty()) return UsageError(spec, "--write-dir takes a folder");

    // Loaded before any record is built or read; unit-read does the same ahead of its own read.
    _tamor_vi::CVCMMap::LoadCodePageTables();
    Progress progress("mapdata units", a.Has("progress"));
    progress.StartTicking("generating the " + size + " region");
    tamor_datagen::RegionModel model;
    tamor_datagen::GenerateRegion(size, seed, &model);
    progress.StopTicking();
    progress.StartTicking("placing the region on the map plane");
    // The source is built on the model, which is declared first and so is destroyed after it.
    const tamor_datagen::MapUnitSource source(model);
    progress.StopTicking();

    // Positions are whole hundred-thousandths of a degree: 116.39748 becomes 11639748. Rounding
    // matters because the product can land just under the whole number, and a plain cast would
    // then give 11639747.
    const tamor_datagen::Pt at{static_cast<int32_t>(std::lround(lon * 1e5)),
                               static_cast<int32_t>(std::lround(lat * 1e5))};
    // The row, not the level, decides which cells exist, so any two levels of one row list the
    // same units and differ in what the level-of-detail pass leaves.
    const int row = tamor_datagen::MapLevelRowOf(static_cast<int>(level));
    std::vector<MapUnitCell> cells;
    if (!UnitsAround(at, row, radius, &cells)) {
        std::fprintf(stderr, "tamor-navi mapdata units: %s lies outside the map's plane\n", a.Get("at").c_str());
        return 1;
    }
    if (!writeDir.empty()) {
        std::error_code ec;
        // Done once ahead of the loop, since ReadUnit only joins folder and file name. A folder
        // that already exists is no error, so a run can be repeated into the same place, and the
        // error code form reports failure without throwing.
        std::filesystem::create_directories(writeDir, ec);
        if (ec) {
            std::fprintf(stderr, "tamor-navi mapdata units: cannot make %s: %s\n", writeDir.c_str(),
                         ec.message().c_str());
            return 1;
        }
    }

    const tamor_datagen::MapLevelRow& r = tamor_datagen::MapLevelRowAt(row);
    std::printf("region %s seed %llu: level %lld is row %d (levels %d to %d, data level %d); %zu units around %s\n",
                size.c_str(), static_cast<unsigned long long>(seed), level, row, r.low, r.high, r.dataLevel,
                cells.size(), a.Get("at").c_str());
    std::vector<std::unique_ptr<CQVDBEntiy>> entities;
    // One buffer serves the pass of each unit in turn and then the joining of the labels.
    CQVDBBuffer buffer;
    // Index 0 is the unit holding the position, as UnitsAround lists it first. The first unit that
    // fails ends the run with 1; units before it stay printed, and their files stay in the folder,
    // but no labels are joined.
    for (std::size_t i = 0; i < cells.size(); ++i) {
        progress.Say("unit " + std::to_string(i + 1) + " of " + std::to_string(cells.size()));
        std::unique_ptr<CQVDBEntiy> entity =
            ReadUnit(source, cells[i], i == 0, static_cast<int>(level), version, writeDir, buffer);
        if (!entity) return 1;
        // The entity is kept with its full detail, because the label joining below needs all units
        // together.
        entities.push_back(std::move(entity));
    }
    PrintJoinedLabels(entities, buffer);
    progress.Done();
    return FinishOutput(0, "mapdata units");
}

// ------------------------------------------------------------ unit-read

OptionSpec UnitReadSpec() {
    OptionSpec s("mapdata unit-read", "read one map unit record file and print its layers");
    s.Value("version", "V", "the record version of point labels: 1000 (default) or 2000")
        .Positional("FILE", {"FILE  a unit record (as mapdata units --write-dir keeps them)"})
        .Notes(
            "Prints per layer its kind and per set its style, objects and points; exit 1 when the\n"
            "record is invalid.");
    return s;
}

// The file passes a chain of tests before its layers are printed: it must be a regular file, of a
// size an int can hold, readable, consumed to its last byte, and not a zero layer count with bytes
// behind it. Each failed test ends with 1.
int RunUnitRead(const Args& a) {
    const OptionSpec spec = UnitReadSpec();
    if (a.Positional().size() != 1) return UsageError(spec, "one FILE is needed");
    int version = 1000, status = 0;
    if (!ParseLabelVersion(a, spec, &version, &status)) return status;
    const std::string path = a.Positional()[0];
    _tamor_vi::CVCMMap::LoadCodePageTables();
    std::error_code ec;
    // With an error code passed, a missing path gives false without throwing, so missing files and
    // folders both stop here.
    if (!std::filesystem::is_regular_file(path, ec)) {
        std::fprintf(stderr, "tamor-navi mapdata unit-read: %s is not a file\n", path.c_str());
        return 1;
    }
    // Unit records are small; a file larger than the reader takes is not one.
    const auto bytes = std::filesystem::file_size(path, ec);
    // 0x7fffffff is the largest int, so the casts of the size to unsigned int and int further down
    // cannot change it. The error is tested first because the size means nothing when the query
    // failed.
    if (ec || bytes > 0x7fffffffu) {
        std::fprintf(stderr, "tamor-navi mapdata unit-read: %s: not a unit record (too large)\n", path.c_str());
        return 1;
    }
    std::vector<unsigned char> data;
    if (!_tamor_vi::VReadWholeFile(path, &data)) {
        std::fprintf(stderr, "tamor-navi mapdata unit-read: %s\n", _tamor_vi::VLastFailure().message);
        return 1;
    }
    CQVDBEntiy entity;
    // An empty file is not handed to Read, as data() may then be null. Its result of 0 would equal
    // its size of 0, so the test below needs the separate check for emptiness to refuse it.
    const int read = data.empty() ? 0 : entity.Read(data.data(), static_cast<unsigned int>(data.size()), version);
    if (read != static_cast<int>(data.size()) || data.empty()) {
        std::printf("%s: invalid unit record (%zu bytes)\n", path.c_str(), data.size());
        return FinishOutput(1, "mapdata unit-read");
    }
    // An empty unit is its count byte alone: bytes after a zero count are a
    // head that was zeroed, not an empty unit.
    if (entity.GetGeoLayerCount() == 0 && data.size() > 1) {
        // For a file of 5 bytes whose count is zero, the message gives 5 bytes in all and 4 after
        // the layer count.
        std::printf("%s: invalid unit record (%zu bytes): no layers, yet %zu bytes after the layer count\n",
                    path.c_str(), data.size(), data.size() - 1);
        return FinishOutput(1, "mapdata unit-read");
    }
    std::printf("%s: %zu bytes, %d layers\n", path.c_str(), data.size(), entity.GetGeoLayerCount());
    for (int l = 0; l < entity.GetGeoLayerCount(); ++l) {
        CQVDBGeoLayer& layer = *entity.GetGeoLayers()[l];
        const LayerCount c = CountLayer(layer);
        std::printf("  layer %d: kind %d, %d sets, %d objects, %lld points\n", l + 1, layer.kind, layer.sets.GetSize(),
                    c.objects, c.points);
        for (int s = 0; s < layer.sets.GetSize(); ++s) {
            CQVDBGeoObjSet* set = layer.sets[s];
            // CountLayer gives totals for the whole layer only, so the objects and points of each
            // set are counted again here.
            long long points = 0;
            int objects = 0;
            for (int i = 0; i < set->objects.GetSize(); ++i) {
                // An empty slot in the array is passed over, so the printed number of objects can
                // be lower than the array's size.
                if (!set->objects[i]) continue;
                ++objects;
                points += PointsOf(set->objects[i]);
            }
            std::printf("    set style %d: %d objects, %lld points\n", set->style, objects, points);
        }
    }
    return FinishOutput(0, "mapdata unit-read");
}

// ---------------------------------------------------------------- view

OptionSpec ViewSpec() {
    OptionSpec s("mapdata view", "show what the map data engine gives for a view of a map data folder");
    // As with the units command, the ranges and the default view size are only described here;
    // RunView holds the values that apply.
    s.Value("data", "DIR", "the map data folder (as tamor-navi mapdata gen writes it)")
        .Value("level", "L", "the map level, 3 to 20")
        .Value("at", "LON,LAT", "the view's centre (GCJ-02 degrees)")
        .Value("view", "WxH", "the view in pixels, 1 to 4096 each (default 640x960)")
        .Flag("labels", "also the point labels and the joined line labels of the view")
        .Flag("parents", "also the loaded coarser units that stand in for units that could not be loaded")
        .Value("online", "URL",
               "fetch the units no package holds from the map data service at URL (http://HOST[:PORT]), "
               "e.g. tamor-navi map-service")
        .Notes(
            "The engine is set up on DIR/cfg/, DIR/vmp/, DIR/tmp/ and DIR/import/ for a view of W x H pixels;\n"
            "DIR/tmp/ also holds the system configuration. The view covers W x H x 2^(18 - L) map units\n"
            "centred on the point. Prints the unit ids nearest first with their bounds, then per id its\n"
            "entity set: the package it came from and per layer the kind, sets and objects after the\n"
            "level-of-detail pass; last the flaxsave counter (bytes read from packages, kept in DIR/tmp/).\n"
            "With --online every service host is taken from URL; the units of the view that no package holds\n"
            "are fetched (at most 10 s) into DIR/tmp/DTTempdat.sdb, where later views find them without the\n"
            "service, and the requests sent and units stored are printed. A catalogue file or package\n"
            "found damaged is named on standard error with what is wrong, and the exit status is 1.");
    return s;
}

// Only turns the options into a MapViewRequest. PrintMapView does the work and the printing, and
// the exit status is then chosen from its result and its list of damaged files.
int RunView(const Args& a) {
    const OptionSpec spec = ViewSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    if (!a.Has("data") || a.Get("data").empty()) return UsageError(spec, "--data DIR is required");
    long long level = 0;
    if (!a.Has("level") || !ParseInteger(a.Get("level"), 3, 20, &level))
        return UsageError(spec, "--level takes a map level from 3 to 20");
    if (!a.Has("at")) return UsageError(spec, "--at LON,LAT is required");
    double lon = 0, lat = 0;
    std::string why;
    if (!ParsePosition(a.Get("at"), &lon, &lat, &why)) return UsageError(spec, "--at: " + why);
    long long width = 640, height = 960;
    if (a.Has("view")) {
        const std::string v = a.Get("view");
        // The text is split at the first small x: 640x960 gives width 640 and height 960, while
        // 640X960 has no split point and is refused. Without the option both defaults stay.
        const std::size_t x = v.find('x');
        if (x == std::string::npos || !ParseInteger(v.substr(0, x), 1, 4096, &width) ||
            !ParseInteger(v.substr(x + 1), 1, 4096, &height))
            return UsageError(spec, "--view takes WxH, each 1 to 4096 pixels");
    }
    MapViewRequest request;
    request.dir = a.Get("data");
    request.level = static_cast<int>(level);
    request.lon = lon;
    request.lat = lat;
    request.width = static_cast<int>(width);
    request.height = static_cast<int>(height);
    request.labels = a.Has("labels");
    request.parents = a.Has("parents");
    if (a.Has("online")) {
        std::string host;
        // The host is parsed out only to check the URL before the engine is set up. The request
        // carries the URL as it was typed, and its online field is left alone when the option is
        // absent.
        if (!OnlineHost(a.Get("online"), &host, &why)) return UsageError(spec, why);
        request.online = a.Get("online");
    }
    std::string failure;
    std::vector<std::string> damaged;
    // False means the view could not be given, with the reason in failure. Damaged files do not
    // make it false: they are listed apart, and the view is still printed.
    if (!PrintMapView(request, &failure, &damaged)) {
        std::fprintf(stderr, "tamor-navi mapdata view: %s\n", failure.c_str());
        return 1;
    }
    // What the catalogue could not read leaves units out: said, and the
    // view is no success.
    for (const std::string& d : damaged) std::fprintf(stderr, "tamor-navi mapdata view: %s\n", d.c_str());
    // A view with one damaged package is printed in full as far as it was found, names that
    // package on standard error and still ends with 1, so scripts can tell it from a complete
    // view.
    return FinishOutput(damaged.empty() ? 0 : 1, "mapdata view");
}

}  // namespace

// These objects tie a command's name to the function that builds its options and the one that runs
// it. They are constructed at program start, and they stand outside the unnamed namespace while
// the functions they point to stay private to it.
TamorCommand mapdataUnitsCmd("mapdata units", UnitsSpec, RunUnits);
TamorCommand mapdataUnitReadCmd("mapdata unit-read", UnitReadSpec, RunUnitRead);
TamorCommand mapdataViewCmd("mapdata view", ViewSpec, RunView);

}  // namespace tamor_cli
