// `tamor-navi roadstate`: the road-state files of the navigation data.
//   roadstate gen    writes the files of a generated region
//   roadstate query  answers tile queries as the historical-traffic worker
//                    asks them
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/Text.h"
#include "framework/mapdata/its/RoadStateReader.h"
#include "tools/datagen/GenerationStamp.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RoadStateWriter.h"
#include "tools/datagen/SearchHeaderWriter.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VFileReplacer.h"

namespace tamor_cli {

namespace {

using _tamor_framework::_RSBlockQueryID_t;

OptionSpec GenSpec() {
    OptionSpec s("roadstate gen", "write the road-state files of a synthetic region into DIR");
    s.Value("size", "SIZE", "tiny, city or province (default tiny)")
        .Value("seed", "N", "the region's seed (default 1)")
        .Flag("progress", "say on standard error what is being done, also when it is not a terminal")
        .Positional("DIR", {"DIR  the folder: DIR/0/0.rs (the common index) and DIR/N/N.rs per district"})
        .Notes(
            "Every traffic tile of levels 10 to 17 that the region overlaps gets 96 half-hour status\n"
            "slots (48-95 Saturday and Sunday) and its geometry as the tail, in each district file it\n"
            "overlaps. The same size and seed give the same files.");
    return s;
}

// Each option helper gives a negative result to go on, or the exit status to leave with. Both run
// before the progress display starts, so a wrong argument ends the command with nothing written.
int RunGen(const Args& a) {
    const OptionSpec spec = GenSpec();
    std::string size, dir;
    uint64_t seed = 1;
    if (const int r = RegionOption(spec, a, &size, &seed); r >= 0) return r;
    if (const int r = FolderArgument(spec, a, &dir); r >= 0) return r;
    Progress progress("roadstate gen", a.Has("progress"));
    progress.StartTicking("writing the road-state files of the " + size + " region");
    tamor_datagen::RegionModel model;
    tamor_datagen::GenerateRegion(size, seed, &model);
    const std::vector<tamor_datagen::RoadStateTile> tiles = tamor_datagen::RegionRoadStateTiles(model);
    std::vector<int> districts;
    // Collects each district once although many tiles name it: tiles listing {3,7} and {7} leave 3
    // and 7. The sort that follows lists the files by district number, whatever the tile order
    // was.
    for (const auto& t : tiles)
        for (int d : t.districts)
            if (std::find(districts.begin(), districts.end(), d) == districts.end()) districts.push_back(d);
    std::sort(districts.begin(), districts.end());
    // Marked unfinished before the first file and whole after the last: a
    // run cut over an older set leaves new files beside old ones, which
    // `roadstate query` then refuses.
    const std::string stamp = dir + "/" + tamor_datagen::kRoadStateStampName;
    std::string text = "road states of region " + size + " seed " + std::to_string(seed) + ": " +
                       std::to_string(tiles.size()) + " tiles in " + std::to_string(districts.size()) + " districts\n";
    std::string why;
    // The three steps are chained so that the first failure skips the rest and its reason stays in
    // why. A failed write therefore never reaches FinishGeneration, and the stamp is not marked
    // whole.
    const bool ok = tamor_datagen::BeginGeneration(stamp, &why) &&
                    tamor_datagen::WriteRoadStateFiles(dir, tiles, tamor_datagen::SearchDataVersion(model), &why) &&
                    tamor_datagen::FinishGeneration(stamp, text, &why);
    progress.StopTicking();
    progress.Done();
    if (!ok) {
        std::fprintf(stderr, "tamor-navi roadstate gen: %s\n", why.c_str());
        return 1;
    }
    std::printf("region %s seed %llu: %zu tiles in %zu districts\n", size.c_str(),
                static_cast<unsigned long long>(seed), tiles.size(), districts.size());
    std::printf("wrote %s/0/0.rs\n", dir.c_str());
    for (int d : districts) std::printf("wrote %s/%d/%d.rs\n", dir.c_str(), d, d);
    return FinishOutput(0, "roadstate gen");
}

// The time given by --at, in seconds since 1970. FixedAt takes no arguments, so it has to find the
// time here; RunQuery fills it before installing FixedAt as the clock.
int64_t g_at = 0;
int64_t FixedAt() { return g_at; }

// "YYYY-MM-DD HH:MM" as local time; false when it is not a real date.
bool ParseLocalTime(const std::string& s, int64_t* out) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    char tail = 0;
    // The trailing %c catches extra text: "2024-01-05 08:00x" converts six items, not five. The
    // length test refuses short forms such as "2024-1-5 08:00", which converts five items but has
    // 14 characters.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d%c", &y, &mo, &d, &h, &mi, &tail) != 5 || s.size() != 16)
        return false;
    // A coarse range check that still lets 31 April through; the comparison after mktime settles
    // that. The lower bounds on hour and minute matter because %2d also reads a signed number such
    // as -1.
    if (y < 1970 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || h < 0 || mi < 0)
        return false;
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    // A negative value leaves it to mktime to find out whether daylight saving time applies on
    // that date. Zero would claim standard time and could shift a summer time by an hour.
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    // mktime moves a 31 February on: such a date is refused.
    if (when == static_cast<std::time_t>(-1) || t.tm_mday != d || t.tm_mon != mo - 1) return false;
    *out = static_cast<int64_t>(when);
    return true;
}

OptionSpec QuerySpec() {
    OptionSpec s("roadstate query", "answer tile queries from the road-state files in DIR");
    s.Value("tile", "X,Y,LEVEL[,VER]",
            "a tile query: column, row, level and the version held (default 0); repeat for more, in order")
        .Value("at", "YYYY-MM-DD HH:MM", "the local time whose half-hour slot is read (default now)")
        .Value("o,output", "FILE", "also write the result buffer, as the reader returns it")
        .Positional("DIR", {"DIR  the folder `roadstate gen` writes"})
        .Notes(
            "Prints the slot and the records' time, then per query in order: the tile, the block\n"
            "version, the rectangle (left,bottom..right,top) and the slot and tail bytes it carries.");
    return s;
}

// Turns the --tile options into block queries, has the reader answer them all in one buffer, then
// decodes that buffer record by record for printing. The clock must be set before the query, since
// the half-hour slot depends on it.
int RunQuery(const Args& a) {
    const OptionSpec spec = QuerySpec();
    std::string dir;
    if (const int r = FolderArgument(spec, a, &dir); r >= 0) return r;
    _tamor_vi::CVArray<_RSBlockQueryID_t> queries;
    for (const std::string& t : a.All("tile")) {
        std::vector<long long> v;
        std::size_t from = 0;
        bool ok = true;
        // Cuts the text at its commas. The number of fields already read decides the range: with
        // three held, the next is VER and may reach 4294967295, while the others stay within
        // -32768 to 65535. "13,7,12" yields three fields and ends at the missing comma.
        while (ok) {
            const std::size_t comma = t.find(',', from);
            long long n = 0;
            ok = ParseInteger(t.substr(from, comma == std::string::npos ? std::string::npos : comma - from),
                              v.size() == 3 ? 0 : -32768, v.size() == 3 ? 0xFFFFFFFFLL : 65535, &n);
            v.push_back(n);
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        // A fifth field is still parsed by the loop and refused here by the count.
        if (!ok || v.size() < 3 || v.size() > 4)
            return UsageError(spec,
                              "--tile takes X,Y,LEVEL[,VER]: whole numbers (-32768 to 65535; VER 0 to 4294967295)");
        _RSBlockQueryID_t q{};
        // Columns, rows and levels are held in 16 bits, so input from 32768 up wraps to a negative
        // number: 65535 is queried, and later printed, as -1.
        q.x = static_cast<int16_t>(v[0]);
        q.y = static_cast<int16_t>(v[1]);
        q.level = static_cast<int16_t>(v[2]);
        // The version keeps its 32 bits through the unsigned step, so 4294967295 is stored as -1.
        // Without a fourth field the version held is 0.
        q.GeoVer = static_cast<int32_t>(static_cast<uint32_t>(v.size() == 4 ? v[3] : 0));
        queries.Add(q);
    }
    if (a.Has("at")) {
        if (!ParseLocalTime(a.Get("at"), &g_at))
            return UsageError(spec, "--at takes a local time \"YYYY-MM-DD HH:MM\" (1970 to 2099)");
        RoadStateSetClock(FixedAt);
    }
    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi roadstate query: the base library did not start\n");
        return 1;
    }
    // Asked before the reader opens the index, so that an unfinished set is reported as such and
    // its records are not read.
    if (std::string why; !tamor_datagen::RoadStateWhole(dir, &why)) {
        std::fprintf(stderr, "tamor-navi roadstate query: %s\n", why.c_str());
        return 1;
    }
    RoadStateReader reader;
    // Forgets failures left by earlier steps, so that the text printed below belongs to this Init.
    _tamor_vi::VClearLastFailure();
    if (!reader.Init(FromUtf8(dir))) {
        std::fprintf(stderr, "tamor-navi roadstate query: %s: %s\n", dir.c_str(),
                     FailureText("the road-state index cannot be read").c_str());
        return 1;
    }
    // The reader allocates the result and this function frees it at the end. A return added after
    // a successful query needs its own free.
    unsigned char* buffer = nullptr;
    int size = 0;
    if (!reader.QueryRoadStates(queries, &buffer, &size)) {
        std::fprintf(stderr, "tamor-navi roadstate query: out of memory\n");
        return 1;
    }
    const int64_t now = RoadStateNow();
    // The time is rounded down to five minutes: 1700000123 leaves 23 over 300 and prints as
    // 1700000100.
    std::printf("slot %d time %lld: %d queries, %d bytes\n", RoadStateSlot(now),
                static_cast<long long>(now - now % 300), queries.GetSize(), size);
    _tamor_vi::CVByteReader r(buffer, static_cast<std::size_t>(size));
    for (int i = 0; i < queries.GetSize(); ++i) {
        // The offsets of the records start at byte 38, four bytes a query in query order, so the
        // third query's offset is at byte 46. Each offset counts from the start of the buffer.
        const uint32_t at = r.U32At(38 + 4 * static_cast<std::size_t>(i));
        _tamor_vi::CVByteReader rec(buffer + at, static_cast<std::size_t>(size) - at);
        const uint32_t version = rec.U32();
        rec.Skip(10);
        // The reads move the cursor, so their order is the record's layout: version at byte 0,
        // rectangle at 14 to 29, slot bytes at 32, tail bytes at 36. They are kept out of the
        // printf call because the order in which arguments are evaluated is not fixed.
        const int32_t left = rec.S32(), bottom = rec.S32(), right = rec.S32(), top = rec.S32();
        rec.Skip(2);
        const uint32_t s = rec.U32(), t = rec.U32();
        std::printf("%d,%d,%d version %u rect %d,%d..%d,%d slot %u tail %u\n", queries[i].x, queries[i].y,
                    queries[i].level, version, left, bottom, right, top, s, t);
    }
    int status = 0;
    if (a.Has("output")) {
        // A failed write only sets the status, so the buffer is still freed below.
        if (!_tamor_vi::CVFileReplacer::WriteWhole(a.Get("output"), buffer, static_cast<std::size_t>(size))) {
            std::fprintf(stderr, "tamor-navi roadstate query: %s\n", FailureText().c_str());
            status = 1;
        }
    }
    std::free(buffer);
    return FinishOutput(status, "roadstate query");
}

}  // namespace

TamorCommand roadstateGenCmd("roadstate gen", GenSpec, RunGen);
TamorCommand roadstateQueryCmd("roadstate query", QuerySpec, RunQuery);

}  // namespace tamor_cli
