// `tamor-navi routedata`: offline route data. `gen` writes a synthetic
// region, `dump` prints what the engine's readers see in a data folder,
// `near` asks the route database where a position attaches to the roads.
// Subcommands live in one table so that further ones slot in beside these.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/route_plan/offline/data/RPDBParser.h"
#include "engine/guidance/route_plan/offline/data/RPMeshDBParser.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "engine/guidance/util/RPDeque.h"
#include "tools/datagen/OsmWriter.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RouteDataWriter.h"
#include "vi/vos/vsi/VPathLength.h"

namespace tamor_cli {

namespace {

using namespace navi;

// Gen calls this again for its usage errors and the command table at the end of the file holds it
// as well, so the options are described in one place. A name passed to Value or Flag here must
// match the string that Gen gives to Get or Has.
OptionSpec GenSpec() {
    OptionSpec s("routedata gen", "write a synthetic region as route data into DIR");
    s.Value("size", "SIZE", "tiny, city or province (default tiny)")
        .Value("seed", "N", "the region's seed (default 1)")
        .Value("osm", "FILE.osm", "also write the region as an OSM file")
        .Flag("plain", "store every unit uncompressed")
        .Flag("deflated", "store every unit deflated")
        .Flag("host-order", "write big-endian files")
        .Flag("logic-names", "name the files as the logic layer does: 0/0.rp the mesh index, i/i.rp district i")
        .Flag("progress", "say on standard error what is being done, also when it is not a terminal")
        .Positional("DIR", {"DIR  the folder to write"});
    return s;
}

// Checks the arguments first, then builds the region in memory, writes it as route data, and
// writes it as OSM if asked. The figures on standard output come last, so a run that fails prints
// no partial report there.
int Gen(const Args& a) {
    const OptionSpec spec = GenSpec();
    const std::string osm = a.Get("osm");
    std::string size, dir;
    uint64_t seed = 1;
    // A result of 0 or more is a finished exit status and ends the command at once; a negative one
    // means that size and seed are filled in and the work goes on. FolderArgument below is used in
    // the same way.
    if (const int r = RegionOption(spec, a, &size, &seed); r >= 0) return r;
    tamor_datagen::RouteDataOptions opt;
    if (a.Has("plain") && a.Has("deflated")) return UsageError(spec, "--plain or --deflated, not both");
    // With neither flag, SetAllDeflated isn't called and the choice made by the default options
    // stands. The check above rules out both flags together, so the order of these two lines
    // doesn't matter.
    if (a.Has("plain")) opt.SetAllDeflated(false);
    if (a.Has("deflated")) opt.SetAllDeflated(true);
    if (a.Has("host-order")) opt.littleEndian = false;
    opt.logicNames = a.Has("logic-names");
    // The later steps take an empty osm to mean that no OSM file is wanted. Without this check, an
    // option given with an empty name would be dropped silently.
    if (a.Has("osm") && osm.empty()) return UsageError(spec, "--osm: the file name is empty");
    if (const int r = FolderArgument(spec, a, &dir); r >= 0) return r;
    Progress progress("routedata gen", a.Has("progress"));
    progress.Say("generating the " + size + " region");
    // The four time points t0 to t3 bracket the model, the route data and the OSM file in turn. A
    // steady clock is used because a change of the system time would otherwise distort the
    // differences.
    auto t0 = std::chrono::steady_clock::now();
    tamor_datagen::RegionModel model;
    tamor_datagen::GenerateRegion(size, seed, &model);
    auto t1 = std::chrono::steady_clock::now();
    progress.Say("writing route data into " + dir);
    tamor_datagen::RouteDataReport rep;
    std::string err;
    if (!tamor_datagen::WriteRouteData(model, dir, opt, &rep, &err)) {
        std::fprintf(stderr, "routedata gen: %s\n", err.c_str());
        return 1;
    }
    auto t2 = std::chrono::steady_clock::now();
    if (!osm.empty()) progress.Say("writing " + osm);
    // The route data is already on disk here, so a failure returns 1 but leaves those files in
    // DIR. err is used for both writers, since the first one's failure has already returned.
    if (!osm.empty() && !tamor_datagen::WriteOsm(model, osm, &err)) {
        std::fprintf(stderr, "routedata gen: %s\n", err.c_str());
        return 1;
    }
    auto t3 = std::chrono::steady_clock::now();
    progress.Say("done");
    progress.Done();
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    std::printf("region %s seed %llu: %zu districts, %zu nodes, %zu links, %zu turn rules, %zu roundabouts, %zu names\n",
                size.c_str(), static_cast<unsigned long long>(seed), model.districts.size(), model.nodes.size(),
                model.links.size(), model.turns.size(), model.roundabouts.size(), model.names.size());
    std::printf("mesh index %s: %llu bytes\n", rep.meshPath.c_str(), static_cast<unsigned long long>(rep.meshBytes));
    // The total starts with the mesh index and gains each district file in the loop. Junction
    // picture packages and the OSM file are listed by name but not counted in it.
    uint64_t total = rep.meshBytes;
    for (const auto& d : rep.districts) {
        std::printf("district %d %s: %llu bytes, %u node numbers\n", d.district, d.path.c_str(),
                    static_cast<unsigned long long>(d.fileBytes), d.nodeNumbers);
        for (int l = 0; l < 3; ++l) {
            const auto& s = d.levels[l];
            std::printf("  level %d: %u regions, %u nodes (%u through), %u links, %u region links, %u turn entries, "
                        "%u transitions, %u guide records, units %llu -> %llu bytes\n",
                        l, s.regions, s.nodes, s.throughNodes, s.links, s.regionLinks, s.turnEntries, s.transitions,
                        s.guideRecords, static_cast<unsigned long long>(s.unpackedBytes),
                        static_cast<unsigned long long>(s.storedBytes));
        }
        total += d.fileBytes;
    }
    for (const std::string& p : rep.junctionPackages) std::printf("junction pictures %s\n", p.c_str());
    std::printf("total %llu bytes; model %.1f ms, route data %.1f ms", static_cast<unsigned long long>(total),
                ms(t0, t1), ms(t1, t2));
    if (!osm.empty()) std::printf(", osm %.1f ms (%s)", ms(t2, t3), osm.c_str());
    std::printf("\n");
    return 0;
}

// The path functions take a bare pointer to UTF-16 units with no length, so the end has to be
// marked by a zero unit. Callers keep the returned vector in a variable for as long as they use
// its data().
std::vector<unsigned short> U16(const std::string& s) {
    std::vector<unsigned short> u = RPUtf8ToUtf16(s);
    u.push_back(0);
    return u;
}

// Prints the nodes first and then the links. The numbers in a node's in[] and out[] lists are link
// positions within this unit, the same numbers that head the link lines below.
void DumpCalcUnit(const CRPCalcUnit& u) {
    std::printf("      calc unit: %u nodes, %u links, %u turn entries, %u in, %u out, id base %u, %u bytes\n",
                u.NodeCount(), u.LinkCount(), u.TurnCount(), u.InListCount(), u.OutListCount(), u.IdBase(),
                u.UnpackedSize());
    for (uint32_t i = 0; i < u.NodeCount(); ++i) {
        const _RPDB_CalcNode_t& n = *u.Node(i);
        RPNodeRef r = RPUnpackNodeId(n.id);
        std::printf("      node %u: number %u level %u top %u district %u region %u index %u at (%d,%d)%s%s%s%s", i,
                    r.number, r.level, r.topLevel, r.district, r.region, r.index, n.x, n.y,
                    RPNodeIsThrough(n) ? " through" : "", RPNodeFlag22(n) ? " f22" : "", RPNodeFlag23(n) ? " wait" : "",
                    RPNodeFlag31(n) ? " f31" : "");
        std::printf(" in[");
        // InLink is asked for position k until it says there is none, so the list needs no
        // separate count and an empty one prints as in[]. OutLink and TurnEntry are walked the
        // same way.
        for (uint32_t k = 0, li = 0; u.InLink(n, k, &li); ++k) std::printf("%s%u", k ? " " : "", li);
        std::printf("] out[");
        for (uint32_t k = 0, li = 0; u.OutLink(n, k, &li); ++k) std::printf("%s%u", k ? " " : "", li);
        std::printf("]");
        for (uint32_t k = 0, e = 0; u.TurnEntry(n, k, &e); ++k)
            std::printf(" turn(kind %u in %u out %u value %u)", RPTurnKind(e), RPTurnInPos(e), RPTurnOutPos(e), RPTurnValue(e));
        // Printed as first+count, not as a sum: 5+3 means three transitions beginning at number 5.
        // These numbers refer to the transitions that DumpRegionUnit lists.
        if (RPNodeTransitionCount(n))
            std::printf(" transitions %u+%u", RPNodeFirstTransition(n), RPNodeTransitionCount(n));
        std::printf("\n");
    }
    for (uint32_t i = 0; i < u.LinkCount(); ++i) {
        const _RPDB_CalcLink_t& l = *u.Link(i);
        RPNodeRef a = RPUnpackNodeId(l.startNode), b = RPUnpackNodeId(l.endNode);
        RPLinkRef id = RPUnpackLinkId(l.linkId);
        // The two bearings share the third word of the link id, six bits each in steps of ten. A
        // word whose low twelve bits are 0x6C9 gives 9 and 27, printed as 90 and 270.
        std::printf("      link %u: id %u region link %u, %u/%u/%u -> %u/%u/%u, dir %u class %u column %u kind %u, %u m, "
                    "bearings %u %u\n",
                    i, id.id, id.regionLink, a.district, a.region, a.index, b.district, b.region, b.index,
                    RPLinkDirection(l), RPLinkRoadClass(l), RPLinkSpeedColumn(l), RPLinkKind(l), RPLinkLength(l),
                    (l.linkId[2] & 0x3F) * 10, ((l.linkId[2] >> 6) & 0x3F) * 10);
    }
}

// names may be null when the district's name block could not be read; the links are then listed
// with an empty name, but their name index still shows. The six guide record counts are those for
// 0, 1, 2, 3, 5 and 6, so the fifth number printed belongs to 5.
void DumpRegionUnit(const CRPRegionUnit& u, const CRPNameBlock* names) {
    std::printf("      region unit: %u region links, %u transitions (%u entries), %u shapes (%u deltas), %u guide index, "
                "guide records %u/%u/%u/%u/%u/%u, %u bytes\n",
                u.RegionLinkCount(), u.TransitionCount(), u.TransitionEntryCount(), u.ShapeCount(), u.ShapeDeltaCount(),
                u.GuideIndexCount(), u.GuideRecordCount(0), u.GuideRecordCount(1), u.GuideRecordCount(2),
                u.GuideRecordCount(3), u.GuideRecordCount(5), u.GuideRecordCount(6), u.UnpackedSize());
    std::vector<std::pair<int32_t, int32_t>> pts;
    for (uint32_t i = 0; i < u.RegionLinkCount(); ++i) {
        const _RPDB_RegionLink_t& r = *u.RegionLink(i);
        u.ShapePoints(r.shapeIndex, &pts);
        std::string name = names ? names->NameUtf8(r.nameIndex) : "";
        // attr is word4 without its low four bits, which leaves 28 bits and so seven hex digits:
        // 0x1234567F prints as 0x1234567.
        std::printf("      region link %u: calc %u name %u \"%s\" class %u attr 0x%07x, %u m, %zu points, guide 0x%08x\n", i,
                    r.calcLinkIndex, r.nameIndex, name.c_str(), RPRegionLinkClass(r), r.word4 >> 4,
                    RPRegionLinkLength(r), pts.size(), r.guide);
    }
    for (uint32_t i = 0; i < u.TransitionCount(); ++i) {
        const _RPDB_Transition_t& t = *u.Transition(i);
        // Only the low 28 bits of the two link words are printed as the link number; the top four
        // bits are masked off so that they can't inflate it.
        std::printf("      transition %u: %u -> %u via", i, t.arrivingLink & 0x0FFFFFFF, t.leavingLink & 0x0FFFFFFF);
        // The walk stops at t.count or at the first entry that can't be fetched, whichever comes
        // first. Bit 31 of an entry becomes the sign and the rest the number: 0x80000005 prints as
        // +5, and 0x00000005 as -5.
        for (uint32_t k = 0, e = 0; k < t.count && u.TransitionEntry(t.firstEntry + k, &e); ++k)
            std::printf(" %s%u", (e >> 31) ? "+" : "-", e & 0x7FFFFFFF);
        std::printf("\n");
    }
}

// A part that cannot be read: its line in the listing, and the reason on
// standard error, where a failure is looked for.
void Damaged(const char* indent, const std::string& what) {
    // The indent goes only to the listing, where it puts the line at the depth of the part it
    // stands for. Nothing is counted here: each caller has to record the damage itself, or the
    // exit status won't show it.
    std::printf("%s%s\n", indent, what.c_str());
    std::fprintf(stderr, "tamor-navi routedata dump: %s\n", what.c_str());
}

// expected: the mesh index's grid names the district, or it was asked for;
// a missing file of any other district is simply not part of the data.
// The calc and region units of region r on level l; the number that are
// damaged.
int DumpRegionUnits(CRPDBParser& p, const _RPDB_HeaderBlock_t& hb, uint32_t l, const CRPCalcTable& ct,
                    const CRPRegionTable& rt, uint32_t r, const CRPNameBlock* names) {
    // Both units are loaded before either is printed, and they are judged apart: a calc unit that
    // fails doesn't keep the region unit from being shown. The result is therefore 0, 1 or 2.
    int bad = 0;
    CRPCalcUnit cu;
    CRPRegionUnit ru;
    _tamor_vi::VClearLastFailure();
    int c1 = p.LoadCalcUnit(hb, l, ct, r, &cu);
    // The reason has to be copied here, because the failure record is shared and is cleared again
    // before the second load. Fetched later, the text would no longer tell why the calc unit
    // failed.
    const std::string why1 = FailureText("damaged");
    _tamor_vi::VClearLastFailure();
    int c2 = p.LoadRegionUnit(hb, l, rt, r, &ru);
    const std::string why2 = FailureText("damaged");
    if (c1 == RPDB_OK)
        DumpCalcUnit(cu);
    else
        Damaged("      ", "calc unit " + std::to_string(l) + ":" + std::to_string(r) + ": " + why1 + " (" +
                              std::to_string(c1) + ")"),
            ++bad;
    if (c2 == RPDB_OK)
        DumpRegionUnit(ru, names);
    else
        Damaged("      ", "region unit " + std::to_string(l) + ":" + std::to_string(r) + ": " + why2 + " (" +
                              std::to_string(c2) + ")"),
            ++bad;
    return bad;
}

// The district's names and areas (null where damaged); the number of
// blocks that are damaged.
int DumpNamesAndAreas(int d, const CRPNameBlock* names, const CRPAreaTable* areas) {
    // Areas refer to names by index, so the two blocks are shown together. If only the names are
    // damaged, the areas are still counted and listed, with empty strings in place of their names.
    int bad = 0;
    if (names) {
        std::printf("  names: %u\n", names->Count());
        for (uint32_t i = 0; i < names->Count(); ++i) std::printf("    %u \"%s\"\n", i, names->NameUtf8(i).c_str());
    } else {
        Damaged("  ", "district " + std::to_string(d) + " names: damaged");
        ++bad;
    }
    if (areas) {
        std::printf("  areas: %u\n", areas->Count());
        for (uint32_t i = 0; i < areas->Count(); ++i) {
            uint32_t e = 0;
            areas->Entry(i, &e);
            // An area entry packs two name indices, the low 16 bits printed first and the high 16
            // bits second: 0x00020005 shows name 5 and then name 2.
            std::printf("    %u: \"%s\" \"%s\"\n", i, names ? names->NameUtf8(e & 0xFFFF).c_str() : "",
                        names ? names->NameUtf8(e >> 16).c_str() : "");
        }
    } else {
        Damaged("  ", "district " + std::to_string(d) + " areas: damaged");
        ++bad;
    }
    return bad;
}

// Returns 1 if anything in the district is damaged, else 0. An unusable path, file or header ends
// the district, since the rest is found through the header; damage further down is reported and
// the dump goes on. units picks the regions to print in full, and mesh is null when the mesh index
// could not be read.
int DumpDistrict(const std::string& dir, int d, const std::vector<unsigned short>& table,
                 const std::vector<std::pair<int, int>>& units, bool expected, const CRPMeshIndex* mesh) {
    std::vector<unsigned short> root = U16(dir);
    unsigned short path[kRPMaxPathUnits];
    // The name table holds fixed-width slots of kRPFileNameUnits units. Slot 0 names the mesh
    // index and slot d names district d, so district 3 starts at 3 * kRPFileNameUnits.
    if (RPBuildFilePath(root.data(), &table[d * kRPFileNameUnits], path) != RPDB_OK) {
        const std::string name = RPUtf16ToUtf8(&table[d * kRPFileNameUnits], kRPFileNameUnits);
        // The path that didn't fit is put together again as text for the message, in the form
        // folder/name/name.rp. The limit shown is one less than the buffer because the terminating
        // zero takes a unit.
        Damaged("", "district " + std::to_string(d) + ": " +
                        _tamor_vi::VPathTooLongText(dir + "/" + name + "/" + name + ".rp", kRPMaxPathUnits - 1));
        return 1;
    }
    CRPDBParser p;
    // The test for ENOENT below reads the shared failure record. Clearing it here makes sure that
    // the code found there comes from this Open and not from an earlier district.
    _tamor_vi::VClearLastFailure();
    int rc = p.Open(path);
    if (rc != RPDB_OK) {
        // Silence needs all three conditions. A file that exists but can't be opened, for lack of
        // permission say, is reported even for a district that nobody expected, and so is a
        // missing file of an expected one.
        if (rc == RPDB_NOT_OPEN && !expected && _tamor_vi::VLastFailure().code == ENOENT) return 0;
        Damaged("", "district " + std::to_string(d) + " \"" + kRPDistrictNames[d] + "\": " + FailureText() + " (" +
                        std::to_string(rc) + ")");
        return 1;
    }
    std::printf("district %d \"%s\": %s\n", d, kRPDistrictNames[d], RPUtf16ToUtf8(path).c_str());
    uint32_t hs = 0;
    _RPDB_HeaderBlock_t hb{};
    _tamor_vi::VClearLastFailure();
    // The size has to be fetched first, as ReadHeader needs it; the || keeps ReadHeader from
    // running with hs still 0 when that fails.
    if (p.GetHeaderSize(&hs) != RPDB_OK || p.ReadHeader(hs, &hb) != RPDB_OK) {
        Damaged("  ", "header: " + FailureText("damaged"));
        return 1;
    }
    const _RPDB_DistrictHeader_t& h = hb.header;
    std::printf("  header: little-endian flag %d, header block %u bytes, largest shape %u points, name block at %u, "
                "area table at %u, %u levels\n",
                p.LittleEndianFlag(), h.headerBlockSize, h.maxShapePoints, h.nameBlockOffset, h.areaTableOffset,
                h.levelCount);
    int bad = 0;
    // What the engine refuses: another district's file under this name.
    CRPRegionTable level0;
    // This needs the mesh index and a readable level 0 region table, and is passed over without
    // either. An unreadable table isn't reported here, because the level loop below reads it again
    // and reports it there. A mismatch sets bad but the file is still listed.
    if (mesh && h.levelCount > 0 &&
        p.ReadRegionTable(hb.levels[0].regionSectionOffset, hb.levels[0].regionTableSize, &level0) == RPDB_OK &&
        !RPRegionsInDistrict(*mesh, static_cast<uint32_t>(d), level0)) {
        Damaged("  ", RPOtherDistrictText(p.Path(), static_cast<uint32_t>(d), level0.entries.size()));
        bad = 1;
    }
    // Names and areas are printed last but read before the levels, because the region units show
    // the names of their links. The two flags later decide whether a block is handed on or a null
    // pointer in its place.
    CRPNameBlock names;
    uint32_t ns = 0;
    bool haveNames = p.GetNameBlockSize(&ns) == RPDB_OK && p.ReadNameBlock(h.nameBlockOffset, ns, &names) == RPDB_OK;
    CRPAreaTable areas;
    uint32_t as = 0;
    bool haveAreas = p.GetAreaTableSize(&as) == RPDB_OK && p.ReadAreaTable(h.areaTableOffset, as, &areas) == RPDB_OK;
    for (uint32_t l = 0; l < h.levelCount; ++l) {
        const _RPDB_LevelRecord_t& lv = hb.levels[l];
        std::printf("  level %u: promotion %u, calc %s, region %s, calc section %u (table %u bytes), link-id base %u, "
                    "region section %u (table %u bytes)\n",
                    l, lv.flags & kRPLevelPromotionMask, (lv.flags & kRPLevelCalcDeflated) ? "deflated" : "plain",
                    (lv.flags & kRPLevelRegionDeflated) ? "deflated" : "plain", lv.calcSectionOffset,
                    lv.calcTableSize, lv.linkIdBase, lv.regionSectionOffset, lv.regionTableSize);
        CRPCalcTable ct;
        CRPRegionTable rt;
        _tamor_vi::VClearLastFailure();
        if (p.ReadCalcTable(lv.calcSectionOffset, lv.calcTableSize, &ct) != RPDB_OK ||
            p.ReadRegionTable(lv.regionSectionOffset, lv.regionTableSize, &rt) != RPDB_OK) {
            Damaged("    ", "level " + std::to_string(l) + " tables: " + FailureText("damaged"));
            ++bad;
            // Without both tables the regions of this level can't be located, but the other levels
            // have their own offsets in the header, so only this level is skipped.
            continue;
        }
        // Tables that disagree count as damage, yet the level is still listed. That is why the
        // region loop below stops at the smaller of the two counts: with 12 calc entries and 10
        // region entries it shows regions 0 to 9.
        if (std::string why; !RPLevelTablesAgree(ct, rt, p.Path(), l, &why)) {
            Damaged("    ", why);
            ++bad;
        }
        std::printf("    %u regions, node map at %u, speed limits", ct.regionCount, rt.nodeMapOffset);
        for (uint32_t i = 0; i < rt.speedLimitCount; ++i) std::printf(" %u", rt.speedLimits[i]);
        uint32_t mapCount = 0;
        p.ReadNodeMapEntry(lv.regionSectionOffset + rt.nodeMapOffset, 1, &mapCount);
        std::printf("\n");
        for (uint32_t r = 0; r < ct.regionCount && r < rt.regionCount; ++r) {
            const auto& c = ct.entries[r];
            const auto& g = rt.entries[r];
            std::printf("    region %u: calc @%u id+%u %u/%u bytes; region @%u %u/%u bytes; rect %d %d %d %d\n", r,
                        c.offset, c.idOffset, c.storedSize, c.unpackedSize, g.offset, g.storedSize, g.unpackedSize,
                        g.left, g.top, g.right, g.bottom);
            // Each region gets its summary line, but its units only if a --unit asked for them. A
            // pair (0,4) picks region 4 of level 0, and (1,-1) picks every region of level 1. A
            // region matched by several pairs is still printed once.
            bool want = false;
            for (auto [ul, ur] : units) want |= ul == static_cast<int>(l) && (ur < 0 || ur == static_cast<int>(r));
            if (!want) continue;
            bad += DumpRegionUnits(p, hb, l, ct, rt, r, haveNames ? &names : nullptr);
        }
    }
    bad += DumpNamesAndAreas(d, haveNames ? &names : nullptr, haveAreas ? &areas : nullptr);
    // The count is reduced to 0 or 1 because Dump combines the districts with a bitwise or and
    // returns the result as the exit status.
    return bad ? 1 : 0;
}

OptionSpec DumpSpec() {
    OptionSpec s("routedata dump", "print what the engine's readers see in a route data folder");
    s.Value("district", "N", "only district N (1 to 33)")
        .Value("unit", "LEVEL:REGION", "also the units of that region, or of every region with LEVEL:all (repeat)")
        .Positional("DIR", {"DIR  the route data folder"});
    return s;
}

// Goes through the whole folder whatever it finds, and returns 1 if any part was damaged. The mesh
// index is read before the districts because its grid says which files ought to exist.
int Dump(const Args& a) {
    const OptionSpec spec = DumpSpec();
    // 0 stands for all districts. It can't be confused with a choice, as the option accepts
    // nothing below 1.
    long long only = 0;
    if (a.Has("district") && !ParseInteger(a.Get("district"), 1, 33, &only))
        return UsageError(spec, "--district takes 1 to 33");
    std::vector<std::pair<int, int>> units;
    for (const std::string& s : a.All("unit")) {
        // LEVEL:REGION or LEVEL:all
        std::size_t c = s.find(':');
        long long l = 0, r = 0;
        // The part before the colon must be a level from 0 to 2, and the part after it a number or
        // the word all. 1:7 becomes the pair (1,7) and 2:all the pair (2,-1); a typed region can't
        // be negative, so -1 is free to mean all of them.
        if (c == std::string::npos || !ParseInteger(s.substr(0, c), 0, 2, &l) ||
            (s.substr(c + 1) != "all" && !ParseInteger(s.substr(c + 1), 0, 0x7fffffff, &r)))
            return UsageError(spec, "--unit takes LEVEL:REGION or LEVEL:all (level 0 to 2)");
        units.push_back({static_cast<int>(l), s.substr(c + 1) == "all" ? -1 : static_cast<int>(r)});
    }
    std::string dir;
    if (const int r = FolderArgument(spec, a, &dir); r >= 0) return r;
    std::vector<unsigned short> table = tamor_datagen::RouteDataNameTable();
    std::vector<unsigned short> root = U16(dir);
    unsigned short path[kRPMaxPathUnits];
    int bad = 0;
    // Shown all the same: the dump is where a damaged folder is looked at.
    if (std::string why; !tamor_datagen::RouteDataWhole(dir, &why)) {
        Damaged("", why);
        bad = 1;
    }
    // Indexed by district number, with entry 0 unused, hence the extra element. A district chosen
    // with --district is expected from the start, so its missing file is reported even if the grid
    // never names it.
    bool expected[kRPDistrictCount + 1] = {};
    if (only) expected[only] = true;
    CRPMeshDBParser mesh;
    CRPMeshIndex idx;
    bool meshRead = false;
    uint32_t size = 0;
    _tamor_vi::VClearLastFailure();
    // The chain stops at the first step that fails, so the failure text belongs to that step. path
    // is kept, since the mesh index line below prints it.
    if (RPBuildFilePath(root.data(), &table[0], path) != RPDB_OK || mesh.Open(path) != RPDB_OK ||
        mesh.GetSize(&size) != RPDB_OK) {
        Damaged("", "mesh index: " + FailureText("missing or damaged"));
        bad = 1;
    } else {
        std::vector<unsigned char> buf(size);
        _tamor_vi::VClearLastFailure();
        if (mesh.Read(size, buf.data()) != RPDB_OK || idx.Parse(buf.data(), size) != RPDB_OK) {
            Damaged("", "mesh index: " + FailureText("damaged"));
            bad = 1;
        } else {
            // From here on the districts can be compared with the grid. Both bytes of every cell
            // are looked at: a cell 0x0b03 makes districts 3 and 11 expected, while a byte outside
            // 1 to kRPDistrictCount, such as 0, marks nothing.
            meshRead = true;
            // A border cell holds two districts, one per byte.
            for (uint32_t r = 0; r < idx.Header().gridRows; ++r)
                for (uint32_t c = 0; c < idx.Header().gridColumns; ++c)
                    for (uint32_t v : {idx.CellAt(c, r) & 0xFFu, static_cast<uint32_t>(idx.CellAt(c, r) >> 8)})
                        if (v >= 1 && v <= static_cast<uint32_t>(kRPDistrictCount)) expected[v] = true;
            const _RPDB_MeshHeader_t& h = idx.Header();
            std::printf("mesh index %s: version \"%s\"%s, %u bytes, grid %d %d %d %d, %u rows x %u columns (cell %d x %d), "
                        "pair table %u x %u\n",
                        RPUtf16ToUtf8(path).c_str(), h.version, idx.VersionMatches() ? "" : " (unsupported)", h.fileSize,
                        h.gridLeft, h.gridBottom, h.gridRight, h.gridTop, h.gridRows, h.gridColumns, idx.CellWidth(),
                        idx.CellHeight(), h.pairRowLength, h.pairRowLength);
            // The rows are printed from the highest number down, so row 0 comes last. r has to be
            // signed: an unsigned counter would never fall below 0 and the loop wouldn't end.
            for (int r = h.gridRows - 1; r >= 0; --r) {
                std::printf("  row %2d:", r);
                for (uint32_t c = 0; c < h.gridColumns; ++c) std::printf(" %04x", idx.CellAt(c, static_cast<uint32_t>(r)));
                std::printf("\n");
            }
            // District numbers start at 1 in the pair table too. Pairs whose mask is 0 are left
            // out, which keeps the listing to those that hold something.
            for (uint32_t f = 1; f <= kRPDistrictCount; ++f)
                for (uint32_t t = 1; t <= kRPDistrictCount; ++t)
                    if (uint32_t m = idx.PairMask(f, t)) std::printf("  pair %u -> %u: mask 0x%08x\n", f, t, m);
        }
    }
    // The or keeps an earlier 1 while the loop goes on, so one damaged district neither hides the
    // others nor is forgotten.
    for (int d = 1; d <= kRPDistrictCount; ++d)
        if (!only || only == d) bad |= DumpDistrict(dir, d, table, units, expected[d], meshRead ? &idx : nullptr);
    return bad;
}

// The district, level, region and index come from the id alone, so they can be printed even when
// the node can't be fetched; only the coordinates are then left out.
std::string NodeText(CRPDBControl& db, const uint32_t id[2]) {
    RPNodeRef r = RPUnpackNodeId(id);
    char buf[128];
    const _RPDB_CalcNode_t* n = nullptr;
    if (db.GetNodeById(id, &n) == RPDB_OK)
        std::snprintf(buf, sizeof buf, "%u/%u/%u #%u at (%d,%d)", r.district, r.level, r.region, r.index, n->x, n->y);
    else
        std::snprintf(buf, sizeof buf, "%u/%u/%u #%u", r.district, r.level, r.region, r.index);
    return buf;
}

// len goes in as the capacity of buf and comes back as a length. A truncated name is still worth
// showing, and the cap of 255 keeps the conversion inside the buffer whatever length was returned.
// Any other result gives an empty string.
std::string NameText(CRPDBControl& db, uint32_t district, uint32_t index) {
    unsigned short buf[256];
    uint32_t len = 256;
    int rc = db.GetName(district, index, buf, &len);
    return rc == RPDB_OK || rc == RPDB_TRUNCATED ? RPUtf16ToUtf8(buf, std::min<uint32_t>(len, 255)) : "";
}

OptionSpec NearSpec() {
    OptionSpec s("routedata near", "show where a position attaches to the roads of a route data folder");
    s.Positional("DIR LON LAT",
                 {"DIR      the route data folder", "LON LAT  the position (or LON,LAT), degrees gcj02ll"});
    return s;
}

// Asks two separate questions of the database: where a route would attach, and which road name is
// nearest. Only the first decides the exit status.
int Near(const Args& a) {
    const OptionSpec spec = NearSpec();
    const std::vector<std::string>& args = a.Positional();
    double lon = 0, lat = 0;
    std::string why;
    if (args.size() < 2) return UsageError(spec, "DIR and a position are needed");
    // All words after DIR are passed on together, so the position may come as two words or as one
    // word with a comma. That is why the check above asks for only two arguments in all.
    if (!ParsePositionWords(std::vector<std::string>(args.begin() + 1, args.end()), &lon, &lat, &why))
        return UsageError(spec, why);
    // Unlike Dump, which reports an incomplete folder and carries on, this stops here, because an
    // answer drawn from partial data could name the wrong road.
    if (!tamor_datagen::RouteDataWhole(args[0], &why)) {
        std::fprintf(stderr, "routedata near: %s\n", why.c_str());
        return 1;
    }
    CRPDBControl db;
    std::vector<unsigned short> root = U16(args[0]);
    std::vector<unsigned short> table = tamor_datagen::RouteDataNameTable();
    _tamor_vi::VClearLastFailure();
    int rc = db.Open(root.data(), table.data(), 0);
    if (rc != RPDB_OK) {
        std::fprintf(stderr, "routedata near: cannot open the route data in %s: %s (%d)\n", args[0].c_str(),
                     FailureText().c_str(), rc);
        return 1;
    }
    // The database works in whole units of 1/100000 degree. The cast drops the remaining fraction
    // rather than rounding it: 116.403978 becomes 11640397.
    const int32_t x = static_cast<int32_t>(lon * 100000.0), y = static_cast<int32_t>(lat * 100000.0);
    // Starts at 0 so that the line below prints 0000 if the lookup fills nothing in.
    uint16_t cell = 0;
    db.GetDistrictAt(x, y, &cell);
    std::printf("position %.5f %.5f (%d,%d), grid cell %04x\n", lon, lat, x, y, cell);

    // Attached as a route's start would be, by the nearest link.
    _RP_RoutePoint_t point{};
    point.kind = kRPPointPosition;
    point.pos.x = x;
    point.pos.y = y;
    CRPDeque<_RP_RelationVertexItem_t> items;
    // The deque has to be initialised before AttachRouteNode, which adds to it the nodes by which
    // a route can leave the link.
    items.Init(16, 5, __FILE__, __LINE__);
    _RP_ProjRecord_t proj{};
    rc = db.AttachRouteNode(&point, 0.f, 0.f, 0.f, 0.f, 1, &items, &proj);
    int status = 0;
    if (rc == RPDB_OK) {
        RPLinkRef l = RPUnpackLinkId(proj.linkId);
        const _RPDB_RegionLink_t* rl = nullptr;
        // If the region link can't be fetched, the name stays empty and the rest of the line is
        // still printed, since it comes from the projection record and the unpacked link id.
        std::string name = db.GetRegionLinkById(proj.linkId, &rl) == RPDB_OK ? NameText(db, l.district, rl->nameIndex) : "";
        // The values 0 and 1 both read as both ways. The & 3 at the lookup keeps the index within
        // these four entries: a direction of 6 would select entry 2.
        static const char* const kDirections[] = {"both ways", "both ways", "start to end only", "end to start only"};
        std::printf("attached to link %u/%u/%u id %u, region link %u \"%s\": %u m from the road at (%d,%d), %u m along "
                    "its %u m, segment %u, %s\n",
                    l.district, l.level, l.region, l.id, l.regionLink, name.c_str(), proj.distance, proj.footX,
                    proj.footY, proj.distAlong, proj.linkLength, proj.segmentIndex, kDirections[proj.direction & 3]);
        // Each item is one way on from the attached link, through its start or its end node, with
        // the cost of getting there in metres.
        for (int i = 0; i < items.GetSize(); ++i) {
            const _RP_RelationVertexItem_t* it = items[static_cast<unsigned>(i)];
            std::printf("  on by its %s node %s: %u m\n", (it->flags & kRPItemEndNode) ? "end" : "start",
                        NodeText(db, it->nodeId).c_str(), it->cost);
        }
    } else if (rc == RPDB_NO_LINK_NEAR) {
        std::printf("attached to no link: none within 0.19 degree (%d, %s)\n", rc, RPDBResultText(rc));
        status = 1;
    } else {
        std::printf("attached to no link (%d, %s)\n", rc, RPDBResultText(rc));
        status = 1;
    }

    unsigned short buf[256];
    uint32_t len = 256;
    // This query takes the position in degrees, not the scaled integers, and doesn't depend on the
    // attachment above. Its result leaves status alone: a name found here doesn't turn a failed
    // attachment into success, and a missing name isn't a failure.
    rc = db.GetNearestRoadName(lon, lat, buf, &len);
    if (rc == RPDB_OK || rc == RPDB_TRUNCATED)
        std::printf("nearest road: %s\n", RPUtf16ToUtf8(buf, std::min<uint32_t>(len, 255)).c_str());
    else
        std::printf("nearest road: none within 500 m (%d, %s)\n", rc, RPDBResultText(rc));
    return status;
}

}  // namespace

// These two are declared between the unnamed namespaces on purpose of linkage: inside one of them
// they would name separate functions private to this file, and the table below couldn't reach the
// definitions in tamor_cli.
OptionSpec RouteDataSearchSpec();
int RouteDataSearch(const Args& args);

namespace {

// Each entry ties the words typed on the command line to the function that describes the options
// and the one that runs the command. A further subcommand needs an entry here besides its two
// functions. The objects are constructed during static initialization, in the order written.
TamorCommand genCmd("routedata gen", GenSpec, Gen);
TamorCommand dumpCmd("routedata dump", DumpSpec, Dump);
TamorCommand searchCmd("routedata search", RouteDataSearchSpec, RouteDataSearch);
TamorCommand nearCmd("routedata near", NearSpec, Near);

}  // namespace

}  // namespace tamor_cli
