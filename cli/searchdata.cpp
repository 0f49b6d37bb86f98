// `tamor-navi searchdata`: offline search data. `pois` prints the POIs the
// search files of a generated region are written from; `header` checks the
// common header of search data files as the engine's readers do; `gen`
// writes the search data set of a generated region; `dump` reads one back
// through the engine's readers; `probe` asks the district rasters, the
// catalogue, the synonyms and a province's spatial index.
#include <cjson/cJSON.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/PoiSearch.h"
#include "cli/Text.h"
#include "engine/search/src/CatalogReader.h"
#include "engine/search/src/DistrictCityIndexReader.h"
#include "engine/search/src/DistrictIndexReader.h"
#include "engine/search/src/DistrictPolygonIndexReader.h"
#include "engine/search/src/IndexHandle.h"
#include "engine/search/src/PoiFile.h"
#include "engine/search/src/PoiReader.h"
#include "engine/search/src/SearchDistrictTable.h"
#include "engine/search/src/SpaceIndexReader.h"
#include "engine/search/src/SuggestReader.h"
#include "engine/search/src/SynTermReader.h"
#include "engine/search/src/TermIndexReader.h"
#include "engine/search/src/UidIndexReader.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/SearchDataWriter.h"
#include "tools/datagen/SegmenterModelWriter.h"
#include "vi/com/datafile/CommonHeader.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

namespace tamor_cli {

namespace {

// The option names here must match the strings that Pois and RegionOptions look up. A name changed
// in one place alone leaves the option without effect.
OptionSpec PoisSpec() {
    OptionSpec s("searchdata pois", "print the POIs of a generated region, as its search files hold them");
    s.Value("size", "SIZE", "tiny, city or province (default tiny)")
        .Value("seed", "N", "the region's seed (default 1)")
        .Value("district", "N", "only route district N of the region (1 to 33)")
        .Value("limit", "K", "at most K POIs")
        .Flag("json",
              "print a JSON array: uid, name, words, address, tel, category, x, y (guide point, "
              "1e-5 degree), province, city, county (search district ids)")
        .Flag("progress", "say on standard error what is being done, also when it is not a terminal")
        .Notes("The same size and seed give the same POIs as `routedata gen` gives the same roads.\n");
    return s;
}

// Builds one element of the JSON array. The caller owns the returned tree and has to release it
// with cJSON_Delete. The category is a plain decimal number here, while PoiLine prints it in hex,
// and the guide point stays in 1e-5 degree units instead of being divided into degrees.
cJSON* PoiToJson(const tamor_datagen::ModelPoi& p) {
    cJSON* o = cJSON_CreateObject();
    // A raw number: uids need all 64 bits, which a double would round.
    cJSON_AddItemToObject(o, "uid", cJSON_CreateRaw(std::to_string(p.uid).c_str()));
    cJSON_AddStringToObject(o, "name", p.name.c_str());
    // Added before the loop runs, so a POI without words still has the key, with an empty array.
    // The same holds for the telephone numbers below.
    cJSON* words = cJSON_AddArrayToObject(o, "words");
    for (const std::string& w : p.words) cJSON_AddItemToArray(words, cJSON_CreateString(w.c_str()));
    cJSON_AddStringToObject(o, "address", p.address.c_str());
    cJSON* tels = cJSON_AddArrayToObject(o, "tel");
    for (const tamor_datagen::ModelPoiTel& t : p.tels)
        cJSON_AddItemToArray(tels, cJSON_CreateString(tamor_datagen::PoiTelText(t).c_str()));
    cJSON_AddNumberToObject(o, "category", p.category);
    cJSON_AddNumberToObject(o, "x", p.guide.x);
    cJSON_AddNumberToObject(o, "y", p.guide.y);
    cJSON_AddNumberToObject(o, "province", p.province);
    cJSON_AddNumberToObject(o, "city", p.city);
    cJSON_AddNumberToObject(o, "county", p.county);
    return o;
}

// Builds the text form of a POI. With uid 7, name A, address B, no telephone, category 0x0102
// named C, guide point 11640000,3990000 and districts 1, 2 and 3 the line is "7 A | B | - | 0x0102
// C | 116.40000,39.90000 | 1/2/3".
std::string PoiLine(const tamor_datagen::PoiModel& model, const tamor_datagen::ModelPoi& p) {
    std::string tels;
    for (const tamor_datagen::ModelPoiTel& t : p.tels)
        tels += (tels.empty() ? "" : ", ") + tamor_datagen::PoiTelText(t);
    // May be null for a category the model does not know. The line then shows the hex id with no
    // name after it.
    const tamor_datagen::PoiCategory* c = model.Category(p.category);
    // A 64-bit uid takes at most 20 digits, so with the space and the terminator it fits the head
    // buffer. The name and address have no fixed length and are therefore joined as strings and
    // not formatted into a buffer.
    char head[48], tail[96];
    std::snprintf(head, sizeof head, "%llu ", static_cast<unsigned long long>(p.uid));
    std::snprintf(tail, sizeof tail, " | %.5f,%.5f | %u/%u/%u", p.guide.x / 1e5, p.guide.y / 1e5, p.province, p.city,
                  p.county);
    char cat[16];
    std::snprintf(cat, sizeof cat, "0x%04X ", p.category);
    return head + p.name + " | " + p.address + " | " + (tels.empty() ? "-" : tels) + " | " + cat + (c ? c->name : "") +
           tail;
}

// The region options --size, --seed and --district of `pois` and `gen`:
// -1 when they are good (the route districts asked for in *districts, all
// of the region's without --district), else the usage error's status.
int RegionOptions(const OptionSpec& spec, const Args& a, std::string* size, uint64_t* seed,
                  std::vector<int>* districts) {
    // 0 stands for "no --district given". The option accepts 1 to 33, so 0 cannot clash with a
    // real value.
    long long district = 0;
    // Size and seed come first, because the lookup of the region below relies on a size that was
    // already accepted and does not look at a result of its own. A value of 0 or more is an exit
    // status to hand straight up.
    if (const int r = RegionOption(spec, a, size, seed); r >= 0) return r;
    tamor_datagen::RegionSize rs;
    tamor_datagen::LookupRegionSize(*size, &rs);
    if (a.Has("district") && !ParseInteger(a.Get("district"), 1, 33, &district))
        return UsageError(spec, "--district takes 1 to 33");
    // Keeps the region's own order. If the region has districts 1 and 2, no option gives both,
    // --district 2 gives just 2, and --district 7 leaves the list empty, which is reported next.
    for (int d : rs.districts)
        if (!district || d == district) districts->push_back(d);
    // After this test a return of -1 means the list holds at least one district. SearchDataGen
    // depends on that when it takes the first element.
    if (districts->empty()) {
        std::string have;
        for (int d : rs.districts) have += (have.empty() ? "" : ", ") + std::to_string(d);
        return UsageError(spec, "district " + std::to_string(district) + " is not part of the " + *size +
                                    " region (districts " + have + ")");
    }
    return -1;
}

// Prints POIs as the model makes them and keeps none of them, so the output of a large region does
// not pile up in memory. The options are fully checked before the region is generated, which means
// a usage error costs no generation time.
int Pois(const Args& a) {
    const OptionSpec spec = PoisSpec();
    if (!a.Positional().empty()) return UsageError(spec, "no arguments besides the options");
    std::string size;
    uint64_t seed = 1;
    // -1 means no limit. 0 is a limit the user may give, and it prints an empty array or "0 POIs".
    long long limit = -1;
    std::vector<int> districts;
    const int bad = RegionOptions(spec, a, &size, &seed, &districts);
    if (bad >= 0) return bad;
    // The upper bound is the largest long long, so an accepted limit keeps its value in the casts
    // to unsigned long long below.
    if (a.Has("limit") && !ParseInteger(a.Get("limit"), 0, 0x7fffffffffffffffLL, &limit))
        return UsageError(spec, "--limit takes a whole number from 0");
    const bool json = a.Has("json");

    Progress progress("searchdata pois", a.Has("progress"));
    progress.StartTicking("generating the " + size + " region");
    tamor_datagen::RegionModel region;
    tamor_datagen::GenerateRegion(size, seed, &region);
    tamor_datagen::PoiModel model(region);
    progress.StopTicking();

    // Counts across districts, so the limit applies to the whole output and not to each district.
    // It also decides whether a JSON element needs a comma before it.
    unsigned long long printed = 0;
    // The array is written piece by piece: the bracket here, a separator before each later
    // element, the closing bracket after the loop. With no POIs the result is an opening bracket,
    // a line break and a closing bracket, which is still valid JSON.
    if (json) std::fputs("[", stdout);
    for (int d : districts) {
        // Saves starting on a further district once the limit is reached. The test inside the
        // callback handles a limit reached in the middle of a district: with a limit of 3 and 5
        // POIs in the first district, three are printed, the fourth call returns false, and the
        // loop ends here.
        if (limit >= 0 && printed >= static_cast<unsigned long long>(limit)) break;
        progress.StartTicking("making the POIs of district " + std::to_string(d));
        model.ForEachPoi(d, [&](const tamor_datagen::ModelPoi& p) {
            if (limit >= 0 && printed >= static_cast<unsigned long long>(limit)) return false;
            if (json) {
                cJSON* o = PoiToJson(p);
                char* text = cJSON_PrintUnformatted(o);
                // The comma goes in front of an element and not behind it, since it is not known
                // here whether another POI follows. If the text could not be made, an empty object
                // keeps the array well formed.
                std::printf("%s\n%s", printed ? "," : "", text ? text : "{}");
                // Text and tree are separate allocations and both are released for each POI. The
                // text comes from cJSON's allocator and goes back through cJSON_free.
                cJSON_free(text);
                cJSON_Delete(o);
            } else {
                std::printf("%s\n", PoiLine(model, p).c_str());
            }
            ++printed;
            return true;
        });
        progress.StopTicking();
    }
    if (json)
        std::fputs("\n]\n", stdout);
    else
        std::printf("%llu POI%s\n", printed, printed == 1 ? "" : "s");
    progress.Say("done");
    progress.Done();
    return 0;
}

OptionSpec HeaderSpec() {
    OptionSpec s("searchdata header", "check the common header of search data files as the engine's readers do");
    s.Positional("FILE...", {"FILE  a search data or road-state file"})
        .Notes(
            "Prints \"valid\" and the data version of each file, or what is wrong with its header; "
            "the exit status is 1 when any file is invalid.\n");
    return s;
}

// Checks the files one after another. A bad file sets the exit status to 1 and the loop goes on,
// so one run reports on the whole list. The status is not set back to 0 by a good file that
// follows.
int Header(const Args& a) {
    const OptionSpec spec = HeaderSpec();
    if (a.Positional().empty()) return UsageError(spec, "no file given");
    int status = 0;
    for (const std::string& path : a.Positional()) {
        // The file class and the readers take the engine's own string type, so the UTF-8 path of
        // the command line is converted once here and the result is used for both.
        _tamor_vi::CVString name;
        _tamor_vi::CVCMMap::Utf8ToString(name, reinterpret_cast<const unsigned char*>(path.c_str()),
                                         static_cast<int>(path.size()));
        _tamor_vi::CVFile file;
        navi_engine_search::SECommonHeader h{};
        // FailureText reports the last recorded failure. Without clearing it, a message could
        // still describe the file before this one.
        _tamor_vi::VClearLastFailure();
        if (path.empty() || !file.Open(name, _tamor_vi::CVFile::kRead)) {
            std::printf("%s: cannot be read: %s\n", path.c_str(), FailureText().c_str());
            status = 1;
            continue;
        }
        // The order matters: the header has to be filled by the read before it can be verified,
        // and a failed read skips the verification.
        if (!navi_engine_search::ReadCommonHeader(&file, &h) ||
            !navi_engine_search::VerifyCommonHeader(&h, navi_engine_search::kSEDataFormatVersion)) {
            std::printf("%s: invalid: %s\n", path.c_str(), FailureText().c_str());
            status = 1;
            continue;
        }
        // The catalogue, synonym and district readers check more than the
        // header (every entry, block or record must hold together): the file
        // is asked of the reader the search loads it with.
        const std::string base = path.substr(path.find_last_of('/') + 1);
        // The readers below open the file by its name on their own, so this handle has done its
        // work.
        file.Close();
        // Holds to the end of this turn of the loop, so the reader's log lines do not mix with the
        // one result line per file.
        QuietEngineLog quiet(true);
        _tamor_vi::VClearLastFailure();
        // Starts as a success, so a file with a name other than the three below is judged by its
        // header alone.
        int loaded = 1;
        // The choice goes by the last part of the path. For a path without a slash the search
        // gives npos, npos + 1 is 0, and the whole path is the name. A catalogue stored under
        // another name gets the header check only.
        if (base == "catalog.dat") {
            navi_engine_search::CatalogReader catalog;
            loaded = catalog.Load(name);
        } else if (base == "synterm.dat") {
            // This reader is given the folder and not the file. The folder keeps its final slash:
            // "d/0/synterm.dat" gives "d/0/", and a bare "synterm.dat" gives an empty folder.
            navi_engine_search::SynTermReader synonyms;
            const std::string folder = path.substr(0, path.size() - base.size());
            _tamor_vi::CVString folderName;
            _tamor_vi::CVCMMap::Utf8ToString(folderName, reinterpret_cast<const unsigned char*>(folder.c_str()),
                                             static_cast<int>(folder.size()));
            loaded = synonyms.Init(folderName, 0);
        } else if (base == "district.dat") {
            navi_engine_search::DistrictIndexReader tree;
            loaded = tree.Load(name);
        }
        if (!loaded) {
            // The reader names the file; it is named once, at the start.
            std::string why = FailureText();
            // The two extra characters are the colon and the space. For the path "catalog.dat", 11
            // characters long, a message "catalog.dat: bad entry" loses its first 13 and leaves
            // "bad entry". A message that does not start this way is kept whole.
            if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);
            std::printf("%s: invalid: %s\n", path.c_str(), why.c_str());
            status = 1;
            continue;
        }
        char text[80];
        // The version is a field of fixed width in the header, so its size is passed along with
        // the size of the output buffer.
        navi_engine_search::SEFieldText(h.dataVersion, sizeof h.dataVersion, text, sizeof text);
        std::printf("%s: valid, data version \"%s\"\n", path.c_str(), text);
    }
    return status;
}

// ---- gen ----------------------------------------------------------------------

OptionSpec SearchDataGenSpec() {
    // The notes list the files the two writers produce, and SearchDataGen prints a size for each
    // of them. A change to the set of files has to be made in the notes, the report and the total
    // alike.
    OptionSpec s("searchdata gen", "write the offline search data of a generated region into DIR");
    s.Value("size", "SIZE", "tiny, city or province (default tiny)")
        .Value("seed", "N", "the region's seed (default 1)")
        .Value("district", "N", "only the province of route district N (1 to 33), as the province size needs")
        .Flag("progress", "say on standard error what is being done, also when it is not a terminal")
        .Positional("DIR", {"DIR  the search data folder to write"})
        .Notes(
            "Writes DIR/pub/district.dat, DIR/pub/district_polygon.dat and DIR/pub/district_city.dat (the district "
            "rasters), DIR/pub/catalog.dat, DIR/0/synterm.dat and DIR/0/stopword.dat, the word segmenter's models "
            "DIR/0/dict.model, DIR/0/name.model and DIR/0/userDict.model and, per province of route district n, "
            "DIR/n/n.poi (the main POI file), DIR/n/n_1.poi (update file 1) and DIR/n/n_d.poi (the deletion file). "
            "Prints the files' sizes and "
            "the time taken.\n");
    return s;
}

// Generates the region and its POI model, lets WriteSearchData write the rasters, catalogue,
// synonyms and POI files, then lets WriteSegmenterModels add the segmenter's models from the same
// model. The report is printed after both have succeeded; a failure of either prints its message
// on standard error and returns 1.
int SearchDataGen(const Args& a) {
    const OptionSpec spec = SearchDataGenSpec();
    std::string size;
    uint64_t seed = 1;
    std::vector<int> districts;
    const int bad = RegionOptions(spec, a, &size, &seed, &districts);
    if (bad >= 0) return bad;
    std::string dir;
    if (const int r = FolderArgument(spec, a, &dir); r >= 0) return r;
    // 0 asks the writer for the whole region. Otherwise the list holds the district asked for, and
    // RegionOptions has made sure that the first element exists.
    const long long district = a.Has("district") ? districts[0] : 0;
    Progress progress("searchdata gen", a.Has("progress"));
    // A steady clock, so that a change of the system time during a long run cannot distort the
    // durations.
    auto t0 = std::chrono::steady_clock::now();
    progress.StartTicking("generating the " + size + " region");
    tamor_datagen::RegionModel region;
    tamor_datagen::GenerateRegion(size, seed, &region);
    tamor_datagen::PoiModel model(region);
    progress.StopTicking();
    // Separates the two durations printed at the end. The building of the POI model falls under
    // "region", the segmenter's models under "search data".
    auto t1 = std::chrono::steady_clock::now();
    tamor_datagen::SearchDataOptions opt;
    opt.routeDistrict = static_cast<int>(district);
    tamor_datagen::SearchDataReport rep;
    std::string err;
    // The writer calls back at the start of a step with its description. Each call ends the step
    // before and starts the new one. At the first call nothing is ticking, so StopTicking has to
    // accept being called without a running step.
    bool ok = tamor_datagen::WriteSearchData(model, dir, opt, &rep, &err, [&](const std::string& what) {
        progress.StopTicking();
        progress.StartTicking(what);
    });
    // No callback marks the end of the last step, so it is stopped here, also after a failure.
    progress.StopTicking();
    tamor_datagen::SegmenterReport seg;
    // Skipped when the search data failed, which leaves the first error message in err for the
    // report below.
    if (ok) {
        progress.StartTicking("writing the word segmenter's models");
        ok = tamor_datagen::WriteSegmenterModels(model, dir, &seg, &err);
        progress.StopTicking();
    }
    if (!ok) {
        std::fprintf(stderr, "searchdata gen: %s\n", err.c_str());
        return 1;
    }
    auto t2 = std::chrono::steady_clock::now();
    progress.Say("done");
    progress.Done();
    // Gives fractional milliseconds, so short phases do not show as 0.
    auto ms = [](auto x, auto y) { return std::chrono::duration<double, std::milli>(y - x).count(); };
    std::printf("region %s seed %llu: %zu provinces, %u districts\n", size.c_str(),
                static_cast<unsigned long long>(seed), rep.provinces.size(), rep.districts);
    std::printf("pub/district.dat: %llu bytes\n", static_cast<unsigned long long>(rep.districtBytes));
    auto raster = [](const char* name, uint64_t bytes, const tamor_datagen::RasterReport& r) {
        std::printf("%s: %llu bytes, %u direct cells, %u blocks of %u palette entries, %u 4-byte and %u 8-byte masks\n",
                    name, static_cast<unsigned long long>(bytes), r.direct, r.blocks, r.palette, r.masks4, r.masks8);
    };
    raster("pub/district_polygon.dat", rep.polygonBytes, rep.polygon);
    raster("pub/district_city.dat", rep.cityBytes, rep.city);
    std::printf("pub/catalog.dat: %llu bytes, %u categories\n", static_cast<unsigned long long>(rep.catalogBytes),
                rep.categories);
    std::printf("0/synterm.dat: %llu bytes, %u words; 0/stopword.dat: %llu bytes, %u words\n",
                static_cast<unsigned long long>(rep.synonymBytes), rep.synonymWords,
                static_cast<unsigned long long>(rep.stopWordBytes), rep.stopWords);
    // The sum is collected in three places: the files under pub and the word lists here, the files
    // of each province in the loop, and the segmenter's models after it. A new file has to be
    // added to one of them or the printed total falls short.
    uint64_t total =
        rep.districtBytes + rep.polygonBytes + rep.cityBytes + rep.catalogBytes + rep.synonymBytes + rep.stopWordBytes;
    // Prints the line for a main or an update file; both have the same kind of report. The section
    // figures are sizes in the report's order, and the counts in brackets say what a section
    // holds.
    auto file = [](const std::string& name, uint64_t bytes, const tamor_datagen::PoiFileReport& f) {
        std::printf(
            "  %s: %llu bytes, %u POIs in %u cells, %u character codes; records %u, terms %u (%u name and %u "
            "other terms, %u plain and %u deflated lists), uids %u, suggestions %u (%u words in %u segments, "
            "%u dropped), spatial %u (%u blocks), catalogue %u (%u categories)\n",
            name.c_str(), static_cast<unsigned long long>(bytes), f.pois, f.cells, f.codes, f.recordSection,
            f.termSection, f.terms.nameTerms, f.terms.otherTerms, f.terms.plainLists, f.terms.deflatedLists,
            f.uidSection, f.suggestSection, f.suggest.words, f.suggest.segments, f.suggest.dropped, f.spaceSection,
            f.spaceBlocks, f.catalogSection, f.categories);
    };
    for (const tamor_datagen::SearchProvinceReport& p : rep.provinces) {
        std::printf("province %u (route district %d, folder %s): %u POIs: %u kept, %u changed, %u deleted, %u new\n",
                    p.province, p.routeDistrict, p.folder.c_str(), p.pois, p.kept, p.changed, p.deleted, p.added);
        // The folder name is also the stem of the file names: folder 5 holds 5/5.poi, 5/5_1.poi
        // and 5/5_d.poi.
        file(p.folder + "/" + p.folder + ".poi", p.mainBytes, p.main);
        file(p.folder + "/" + p.folder + "_1.poi", p.updateBytes, p.update);
        // A changed POI is hidden in the main file just as a deleted one is, so the two counts are
        // added. With 3 changed and 2 deleted POIs the deletion file hides 5.
        std::printf("  %s/%s_d.poi: %llu bytes, %u POIs of %s.poi hidden\n", p.folder.c_str(), p.folder.c_str(),
                    static_cast<unsigned long long>(p.deletionBytes), p.changed + p.deleted, p.folder.c_str());
        std::printf("  POIs made in %.1f ms, files built and written in %.1f ms\n", p.modelMs, p.writeMs);
        total += p.mainBytes + p.updateBytes + p.deletionBytes;
    }
    std::printf(
        "0/dict.model: %llu bytes, %zu words; 0/name.model: %llu bytes, %zu characters; 0/userDict.model: "
        "%llu bytes, %zu corrections\n",
        static_cast<unsigned long long>(seg.dictBytes), seg.words, static_cast<unsigned long long>(seg.nameBytes),
        seg.nameChars, static_cast<unsigned long long>(seg.correctionBytes), seg.corrections);
    // These sizes come from the second writer's report, which the sum above does not include.
    total += seg.dictBytes + seg.nameBytes + seg.correctionBytes;
    std::printf("total %llu bytes; region %.1f ms, search data %.1f ms\n", static_cast<unsigned long long>(total),
                ms(t0, t1), ms(t1, t2));
    return 0;
}

// ---- dump ---------------------------------------------------------------------

using namespace navi_engine_search;

// ParseDump reads these options and has to use the same names. The province is given by its engine
// district id, while its folder carries the route district number; DumpProvince turns one into the
// other.
OptionSpec SearchDataDumpSpec() {
    OptionSpec s("searchdata dump", "read offline search data back through the engine's readers");
    s.Value("province", "ID", "only the province with engine district id ID (its folder: its route district)")
        .Flag("districts", "print the district tree")
        .Value("records", "K", "decode the first K records of each POI file")
        .Value("term", "WORD", "the postings of a term in each POI file, name and other section apart")
        .Value("uid", "UID", "the record of a uid (update files first, then the main file)")
        .Value("suggest", "TEXT", "the completions of one to four typed characters (a longer text gets none)")
        .Flag("json", "print one JSON object")
        .Positional("DIR", {"DIR  a search data folder (pub/district.dat and a folder per province)"})
        .Notes(
            "Prints the district file, and for each province its POI files' headers and section sizes and its "
            "deletion lists; then what the options ask. A file the readers refuse is reported and makes the exit "
            "status 1.\n");
    return s;
}

// Turns the engine's zero-terminated GBK text into UTF-8 for the terminal and JSON. The dump and
// probe commands load the code page tables before they come here.
std::string Gbk(const char* gbk) { return ToUtf8(_tamor_vi::CVString(gbk)); }

// Reads the full unsigned 64-bit range, whose largest value, 18446744073709551615, has 20 digits
// and does not fit the long long of the other options. On failure the output is left alone.
bool ParseUid(const std::string& s, unsigned long long* out) {
    // strtoull by itself would skip leading blanks and accept a sign, turning "-1" into a huge
    // number, so just digits are let through. More than 20 characters are refused even when they
    // are leading zeros.
    if (s.empty() || s.size() > 20 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    // strtoull sets errno on overflow but does not clear it on success, so an old value has to go
    // first. 99999999999999999999 passes the length test and is caught by this check.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 10);
    if (errno || !end || *end) return false;
    *out = v;
    return true;
}

// The files of a province as the per-province search opens them: the
// main file, the deletion file, then update files 1 to 4, up to the first
// that is missing or refused.
struct ProvinceFiles {
    // The readers are given the address of the file member, so a File must stay where it was
    // created. The members are destroyed in reverse order, which means the readers go before the
    // file they read from.
    struct File {
        std::string name;
        uint32_t bytes = 0;
        _tamor_vi::CVFile file;
        PoiFileHeader header{};
        PoiReader poi;
        TermIndexReader terms;
        UidIndexReader uid;
        SuggestReader suggest;
    };
    // The position is the file number used in the deletion list: 0 is the main file, k is update
    // file k. Loading stops at the first gap, so the two cannot drift apart. The pointers let the
    // vector grow without moving a File.
    std::vector<std::unique_ptr<File>> files;
    PoiDeletionList deleted;
    // Set once the deletion file has been read in full. DumpProvince prints the deletion counts
    // when it is true.
    bool hasDeletion = false;
    uint32_t deletionBytes = 0;
    // Messages for the user, gathered while opening. DumpProvince prints them, and a single one
    // makes the exit status 1.
    std::vector<std::string> problems;
};

// In the same order as the offsets in SectionOffset. DumpSections uses one index for both and
// picks the details by that number, so a change of order has to be made in all three.
const char* const kSectionNames[] = {"records", "terms", "spatial", "catalogue", "uids", "suggestions"};

// Lets the sections be walked by number instead of by field name. The index must lie from 0 to 5;
// it is not checked.
uint32_t SectionOffset(const PoiFileHeader& h, int i) {
    const uint32_t o[] = {h.recordOffset, h.termOffset, h.spaceOffset, h.catalogOffset, h.uidOffset, h.suggestOffset};
    return o[i];
}

// Bytes from a section's offset to the next section or the end of the file.
uint32_t SectionBytes(const PoiFileHeader& h, int i, uint32_t fileBytes) {
    // Offset 0 means the file does not have the section, which then counts as 0 bytes.
    const uint32_t at = SectionOffset(h, i);
    if (!at) return 0;
    // The header holds offsets and no lengths, so the length is the distance to the nearest
    // greater offset, whatever order the sections are in. With offsets 100, 400 and 900 in a file
    // of 1000 bytes, the sections take 300, 500 and 100 bytes. Missing sections have offset 0 and
    // are never greater than the start.
    uint32_t next = fileBytes;
    for (int k = 0; k < 6; ++k) {
        const uint32_t o = SectionOffset(h, k);
        if (o > at && o < next) next = o;
    }
    // For an offset at or past the end of the file the subtraction would wrap around to a huge
    // unsigned number, so the size is given as 0.
    return at < next ? next - at : 0;
}

// Returns false when the main file cannot be opened or its header is refused, in both cases with a
// problem recorded. Later trouble is recorded too, but the result stays true, so that what could
// be opened is still dumped. The district reader is handed to the record readers and has to live
// as long as the opened files.
bool OpenProvince(const std::string& folder, const std::string& name, DistrictIndexReader* districts,
                  ProvinceFiles* out) {
    // Clears the last failure first, so that the text a caller puts in its message belongs to this
    // attempt.
    auto open = [&](const std::string& file, _tamor_vi::CVFile* f) {
        _tamor_vi::VClearLastFailure();
        return f->Open(FromUtf8(folder + "/" + file), _tamor_vi::CVFile::kRead) != 0;
    };
    // False stands for a refused header. If one of the sections cannot be read, that is recorded
    // and the file is kept, so code that uses a section asks its reader IsReady first.
    auto load = [&](ProvinceFiles::File& f) {
        f.bytes = SEUtil::FileLength(&f.file);
        if (!ReadPoiFileHeader(&f.file, &f.header)) {
            out->problems.push_back(f.name + ": " + FailureText());
            return false;
        }
        // The readers learn their file and section offset here, before Init is called on them in
        // the loop below.
        f.poi.SetDistrictReader(districts);
        f.poi.SetSection(&f.file, f.header.recordOffset);
        f.terms.SetSection(&f.file, f.header.termOffset);
        f.uid.SetSection(&f.file, f.header.uidOffset);
        f.suggest.SetSection(&f.file, f.header.suggestOffset);
        // The sections are already set, so no folder is needed and Init gets an empty string in
        // its place.
        const _tamor_vi::CVString none;
        // The common base class lets one loop initialise the four readers; the text names the part
        // in a message.
        struct Part {
            SEBaseModule* m;
            const char* what;
        };
        const Part parts[] = {
            {&f.poi, "records"}, {&f.terms, "term index"}, {&f.uid, "UID index"}, {&f.suggest, "suggestions"}};
        for (const Part& p : parts) {
            _tamor_vi::VClearLastFailure();
            if (!p.m->Init(none, 0) || !p.m->IsReady())
                out->problems.push_back(f.name + ": the " + p.what + " cannot be read: " + FailureText());
        }
        return true;
    };
    auto main = std::make_unique<ProvinceFiles::File>();
    main->name = name + ".poi";
    if (!open(main->name, &main->file)) {
        out->problems.push_back(main->name + ": cannot be opened: " + FailureText());
        return false;
    }
    if (!load(*main)) return false;
    out->files.push_back(std::move(main));
    _tamor_vi::CVFile deletion;
    // A province without a deletion file is no problem, but the search for files ends here: the
    // main file is then the only one, even if update files lie in the folder. A deletion file that
    // is refused ends it as well, with a problem recorded.
    if (!open(name + "_d.poi", &deletion)) return true;
    out->deletionBytes = SEUtil::FileLength(&deletion);
    // The deletion file is a local object and closes when the function ends, while the list is
    // used long after. Load therefore has to take in what it needs now.
    if (!out->deleted.Load(&deletion)) {
        out->problems.push_back(name + "_d.poi: " + FailureText());
        return true;
    }
    out->hasDeletion = true;
    // Stops at the first number that is missing or refused. If update file 2 is absent, file 3 is
    // not looked at, which keeps the position in the vector equal to the file number. A missing
    // file passes silently; a refused header has been recorded by load.
    for (int k = 1; k <= 4; ++k) {
        auto f = std::make_unique<ProvinceFiles::File>();
        f->name = name + "_" + std::to_string(k) + ".poi";
        if (!open(f->name, &f->file) || !load(*f)) break;
        // Only the pointer moves. The File keeps its address, and so the readers' pointers to its
        // file member stay good.
        out->files.push_back(std::move(f));
    }
    return true;
}

// Makes the JSON form of a record. The caller passes the new object on to a parent, which then
// owns it. The index is the record's number within its file, the locator is what ReadRecord takes.
cJSON* RecordJson(const PoiRecord& r, uint32_t index) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "index", index);
    cJSON_AddNumberToObject(o, "locator", r.locator);
    cJSON_AddStringToObject(o, "name", Gbk(r.name).c_str());
    cJSON_AddStringToObject(o, "address", Gbk(r.address).c_str());
    cJSON* tels = cJSON_AddArrayToObject(o, "tel");
    // The second condition caps the loop at two numbers whatever count the record states.
    // RecordLine has the same bound.
    for (int t = 0; t < r.telCount && t < 2; ++t) cJSON_AddItemToArray(tels, cJSON_CreateString(r.tel[t]));
    cJSON_AddNumberToObject(o, "x", r.x);
    cJSON_AddNumberToObject(o, "y", r.y);
    cJSON_AddNumberToObject(o, "district", r.districtId);
    return o;
}

// The text form of the same data. Record 12 without a telephone reads "12 (locator 0x00030002) A |
// B | - | 11640000,3990000 | district 131", with " | hidden" behind it when the deletion list
// names the record.
std::string RecordLine(const PoiRecord& r, uint32_t index, bool hidden) {
    std::string tels;
    for (int t = 0; t < r.telCount && t < 2; ++t) tels += std::string(t ? ", " : "") + r.tel[t];
    char head[64], tail[96];
    std::snprintf(head, sizeof head, "%u (locator 0x%08X) ", index, r.locator);
    std::snprintf(tail, sizeof tail, " | %d,%d | district %u%s", r.x, r.y, r.districtId, hidden ? " | hidden" : "");
    return head + Gbk(r.name) + " | " + Gbk(r.address) + " | " + (tels.empty() ? "-" : tels) + tail;
}

// Prints a district before its children and goes down the tree by recursion. The text shows the
// nesting by indentation; the JSON list is flat, and each object names its parent and the ids of
// its children instead. An id the reader does not know is passed over.
void DumpDistricts(DistrictIndexReader& reader, uint16_t id, int depth, bool json, cJSON* list) {
    DistrictInfo info{};
    if (!reader.GetDistrictInfo(id, &info, 1)) return;
    // Each level has its own array, so the recursive calls on the same reader do not disturb the
    // loop over the children.
    _tamor_vi::CVArray<DistrictInfo, DistrictInfo&> children;
    reader.GetChildren(id, children, 0);
    if (json) {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "id", info.id);
        cJSON_AddNumberToObject(o, "parent", info.parentId);
        cJSON_AddNumberToObject(o, "level", info.level);
        cJSON_AddStringToObject(o, "name", Gbk(info.name).c_str());
        cJSON_AddNumberToObject(o, "x", info.x);
        cJSON_AddNumberToObject(o, "y", info.y);
        cJSON* c = cJSON_AddArrayToObject(o, "children");
        for (int i = 0; i < children.GetSize(); ++i) cJSON_AddItemToArray(c, cJSON_CreateNumber(children[i].id));
        cJSON_AddItemToArray(list, o);
    } else {
        // Pads an empty string to the wanted width, which gives 2 spaces at depth 0 and 8 at depth
        // 3.
        std::printf("%*s%u %s (level %u, centre %d,%d, %u children)\n", 2 + 2 * depth, "", info.id,
                    Gbk(info.name).c_str(), info.level, info.x, info.y, info.childCount);
    }
    // Ends the recursion even if the file's data made a district its own descendant. A district at
    // depth 16 is still printed, but its children are not visited.
    if (depth < 16)
        for (int i = 0; i < children.GetSize(); ++i) DumpDistricts(reader, children[i].id, depth + 1, json, list);
}

// What dump is asked for, checked.
struct DumpRequest {
    std::string dir;
    // 0 means not asked for: no chosen province, so those with a folder are dumped, and no records
    // decoded.
    long long province = 0, records = 0;
    bool districts = false, json = false;
    // Separate flags, because the values cannot tell whether an option was given: 0 is a uid one
    // may ask for.
    bool byUid = false, byTerm = false, bySuggest = false;
    unsigned long long uid = 0;
    std::string word;      // --term
    std::string suggest;   // --suggest as typed
    std::u16string typed;  // the same in UTF-16
};

// Checks the options and fills the request. Returns -1 when they are good, else the status of the
// usage error, in which case the request may be partly filled and is not used.
int ParseDump(const OptionSpec& spec, const Args& a, DumpRequest* r) {
    if (const int rc = FolderArgument(spec, a, &r->dir); rc >= 0) return rc;
    // District ids have 16 bits. The bound lets ProvincesToDump narrow the number without changing
    // it.
    if (a.Has("province") && !ParseInteger(a.Get("province"), 1, 65535, &r->province))
        return UsageError(spec, "--province takes a district id from 1 to 65535");
    // The bound keeps the count within the 32 bits DumpRecords narrows it to.
    if (a.Has("records") && !ParseInteger(a.Get("records"), 0, 0x7fffffff, &r->records))
        return UsageError(spec, "--records takes a whole number from 0");
    r->byUid = a.Has("uid");
    if (r->byUid && !ParseUid(a.Get("uid"), &r->uid))
        return UsageError(spec, "--uid takes a whole number from 0 to 18446744073709551615");
    r->byTerm = a.Has("term");
    r->word = a.Get("term");
    if (r->byTerm && r->word.empty()) return UsageError(spec, "--term: the word is empty");
    r->bySuggest = a.Has("suggest");
    if (r->bySuggest) {
        r->suggest = a.Get("suggest");
        r->typed = tamor_datagen::Utf16Of(r->suggest);
        // Tested after the conversion, since it is the UTF-16 form that the lookup uses.
        if (r->typed.empty()) return UsageError(spec, "--suggest: the text is empty");
    }
    r->json = a.Has("json");
    r->districts = a.Has("districts");
    return -1;
}

// The provinces dumped: the one asked for, or every level-2 district whose
// folder is there.
std::vector<uint16_t> ProvincesToDump(const DumpRequest& r, DistrictIndexReader& districts) {
    std::vector<uint16_t> provinces;
    if (r.province) {
        // Taken as given, without a look at the tree or the folder. DumpProvince reports an id
        // that is no province, and OpenProvince a main file that cannot be opened.
        provinces.push_back(static_cast<uint16_t>(r.province));
        return provinces;
    }
    for (unsigned i = 0; i < districts.GetCount(); ++i) {
        DistrictInfo info{};
        const uint16_t id = districts.GetIdAt(i);
        const int n = SEAppProvinceNumber(id);
        // A province whose folder is absent is left out without a message, so data written for a
        // single province can be dumped without options. A negative number means the id has no
        // province folder, and it is tested before a path is built from it.
        if (districts.GetDistrictInfo(id, &info, 0) && info.level == 2 && n >= 0 &&
            std::filesystem::is_directory(r.dir + "/" + std::to_string(n)))
            provinces.push_back(id);
    }
    return provinces;
}

// Where each of a file's six sections lies, and what its header says.
void DumpSections(ProvinceFiles::File& f, bool json, cJSON* sections) {
    // The JSON objects are built in text mode as well. They hang on the root object, which is
    // printed only with --json and freed in either case.
    for (int k = 0; k < 6; ++k) {
        const uint32_t at = SectionOffset(f.header, k), bytes = SectionBytes(f.header, k, f.bytes);
        std::string detail;
        char text[200] = "";
        // Sections 2 and 3, spatial and catalogue, get offset and size only, because ProvinceFiles
        // has no readers for them. A reader that is not ready gives no details either.
        if (k == 0 && f.poi.IsReady()) {
            // The text dictionary's size is in bytes with two bytes to a code, hence the division:
            // 400 bytes are 200 character codes.
            const PoiSectionHeader& h = f.poi.Header();
            std::snprintf(text, sizeof text,
                          "grid of %u x %u cells of %u x %u from %d,%d; %u non-empty cells, %u POIs, "
                          "%u character codes, %u districts",
                          h.columns, h.rows, h.cellWidth, h.cellHeight, h.minX, h.minY, h.cells, h.poiCount,
                          h.textDictSize / 2, h.districtEntries);
        } else if (k == 1 && f.terms.IsReady()) {
            std::snprintf(text, sizeof text, "%u name and %u other low-index blocks", f.terms.GetHighIndexCount(0),
                          f.terms.GetHighIndexCount(1));
        } else if (k == 4 && f.uid.IsReady()) {
            const UidSectionHeader& h = f.uid.Header();
            std::snprintf(text, sizeof text, "modulus %u; %u direct entries; ranges %u and %u", h.modulus,
                          h.directEntries, h.firstEntries, h.secondEntries);
        } else if (k == 5 && f.suggest.IsReady()) {
            std::snprintf(text, sizeof text, "%u words in %u segments", f.suggest.GetTermCount(),
                          f.suggest.GetSegmentCount());
        }
        detail = text;
        cJSON* sj = cJSON_AddObjectToObject(sections, kSectionNames[k]);
        cJSON_AddNumberToObject(sj, "offset", at);
        cJSON_AddNumberToObject(sj, "bytes", bytes);
        if (!detail.empty()) cJSON_AddStringToObject(sj, "detail", detail.c_str());
        if (!json) {
            // In text an absent section prints "none"; in JSON it has offset and size 0.
            if (at)
                std::printf("    %-11s at %u, %u bytes%s%s\n", kSectionNames[k], at, bytes, detail.empty() ? "" : ": ",
                            detail.c_str());
            else
                std::printf("    %-11s none\n", kSectionNames[k]);
        }
    }
}

// The first records of file fi, hidden ones marked. false when one could
// not be read (the problem recorded).
bool DumpRecords(const DumpRequest& r, ProvinceFiles& pf, std::size_t fi, cJSON* fj, cJSON* problems) {
    ProvinceFiles::File& f = *pf.files[fi];
    bool ok = true;
    cJSON* rj = cJSON_AddArrayToObject(fj, "records");
    cJSON* hj = cJSON_AddArrayToObject(fj, "hidden_records");
    // Asking for more records than the file holds is no error: with --records 10 and 3 POIs, three
    // are read.
    const uint32_t count = std::min<uint32_t>(f.poi.PoiCount(), static_cast<uint32_t>(r.records));
    for (uint32_t i = 0; i < count; ++i) {
        unsigned locator = 0;
        PoiRecord rec{};
        // The deletion list is asked by file number and record index together. A record with the
        // same index in another file is a different one.
        const bool hidden = pf.deleted.Contains(static_cast<unsigned>(fi), i);
        // Reading takes two steps: the index gives a locator, and the locator gives the record.
        // When either fails the problem is noted and the loop goes on with the next record.
        if (!f.poi.IndexToLocator(i, &locator) || !f.poi.ReadRecord(locator, &rec)) {
            const std::string why = f.name + ": record " + std::to_string(i) + ": " + FailureText();
            cJSON_AddItemToArray(problems, cJSON_CreateString(why.c_str()));
            if (!r.json) std::printf("    %s\n", why.c_str());
            ok = false;
            continue;
        }
        // The record objects carry no mark of their own. A reader of the JSON compares their index
        // with this separate list.
        if (hidden) cJSON_AddItemToArray(hj, cJSON_CreateNumber(i));
        cJSON_AddItemToArray(rj, RecordJson(rec, i));
        if (!r.json) std::printf("    %s\n", RecordLine(rec, i, hidden).c_str());
    }
    return ok;
}

// The postings of --term in a file's term index, in names and elsewhere.
void DumpTerm(const DumpRequest& r, ProvinceFiles::File& f, cJSON* fj) {
    // The index is searched for the form TermOf makes of the word, while the output shows the word
    // as typed.
    const std::string term = tamor_datagen::TermOf(r.word);
    cJSON* tj = cJSON_AddObjectToObject(fj, "term");
    cJSON_AddStringToObject(tj, "word", r.word.c_str());
    // Entry 0 is for names and 1 for other fields. The lines and counts below use the same two
    // numbers.
    cJSON* lists[2] = {cJSON_AddArrayToObject(tj, "name"), cJSON_AddArrayToObject(tj, "other")};
    std::string lines[2];
    uint32_t counts[2] = {0, 0};
    // Null when there is nothing to read for the term. The loop is then skipped and both counts
    // stay 0.
    void* h = f.terms.OpenHandleByName(term.c_str());
    OffsetData batch[256];
    unsigned got = 0;
    // Fetches up to 256 postings at a time until a call returns none, so a list of 600 may take
    // several rounds. The handle keeps the position between the calls and is closed after the
    // loop.
    while (h && (got = f.terms.GetIndexVector(h, batch, 256)) > 0) {
        for (unsigned k = 0; k < got; ++k) {
            // Name-section postings score 4 or 5, the others 0.
            const int s = batch[k].score ? 0 : 1;
            const OffsetData& d = batch[k];
            // Finds the highest bit set in the mask. For mask 5 the shifts by 1 and 2 leave 2 and
            // 1, the shift by 3 leaves 0, so the field is 2. The bound of 15 ends the search at
            // the top of a 16-bit mask.
            unsigned field = 0;
            while (field < 15 && d.fieldMask >> (field + 1)) ++field;
            cJSON* pj2 = cJSON_CreateObject();
            cJSON_AddNumberToObject(pj2, "index", d.id);
            cJSON_AddNumberToObject(pj2, "field", d.fieldMask ? field : -1);
            cJSON_AddNumberToObject(pj2, "position", d.position);
            cJSON_AddNumberToObject(pj2, "score", d.score);
            cJSON_AddItemToArray(lists[s], pj2);
            // The count runs on past 20, but no more ids join the text line after the twentieth.
            // The JSON list takes every posting.
            if (counts[s]++ < 20) lines[s] += " " + std::to_string(d.id);
        }
    }
    if (h) f.terms.CloseHandle(h);
    if (!r.json) {
        std::printf("    term %s: %u in names%s%s; %u in other fields%s%s\n", r.word.c_str(), counts[0],
                    counts[0] ? ":" : "", lines[0].c_str(), counts[1], counts[1] ? ":" : "", lines[1].c_str());
        if (counts[0] > 20 || counts[1] > 20) std::printf("      (the first 20 of each; --json for all)\n");
    }
}

// One file of a province: its size, version and counts, its sections, and
// what was asked of it. false when a record could not be read.
bool DumpFile(const DumpRequest& r, ProvinceFiles& pf, std::size_t fi, cJSON* files, cJSON* problems) {
    ProvinceFiles::File& f = *pf.files[fi];
    char version[80];
    SEFieldText(f.header.common.dataVersion, sizeof f.header.common.dataVersion, version, sizeof version);
    cJSON* fj = cJSON_CreateObject();
    // Attached to its parent before it is filled, so freeing the root object frees it too and no
    // path out of here needs a cleanup.
    cJSON_AddItemToArray(files, fj);
    cJSON_AddStringToObject(fj, "file", f.name.c_str());
    cJSON_AddNumberToObject(fj, "bytes", f.bytes);
    cJSON_AddStringToObject(fj, "data_version", version);
    cJSON_AddNumberToObject(fj, "pois", f.poi.PoiCount());
    cJSON_AddNumberToObject(fj, "hidden", pf.deleted.Count(static_cast<unsigned>(fi)));
    cJSON* sections = cJSON_AddObjectToObject(fj, "sections");
    if (!r.json)
        std::printf("  %s: %u bytes, data version \"%s\", %u POIs, %u hidden\n", f.name.c_str(), f.bytes, version,
                    f.poi.PoiCount(), pf.deleted.Count(static_cast<unsigned>(fi)));
    DumpSections(f, r.json, sections);
    bool ok = true;
    // A section that failed to open was already reported by OpenProvince. Here it is passed over,
    // and the result stays true.
    if (r.records > 0 && f.poi.IsReady()) ok = DumpRecords(r, pf, fi, fj, problems);
    if (r.byTerm && f.terms.IsReady()) DumpTerm(r, f, fj);
    return ok;
}

// The POI with --uid, from the newest file that has it. false when its
// record could not be read.
bool DumpUid(const DumpRequest& r, ProvinceFiles& pf, cJSON* pj, cJSON* problems) {
    const unsigned long long uid = r.uid;
    bool ok = true;
    cJSON* uj = cJSON_AddObjectToObject(pj, "uid");
    cJSON_AddItemToObject(uj, "uid", cJSON_CreateRaw(std::to_string(uid).c_str()));
    bool found = false;
    // Counts down from the last update file to the main file. The index is unsigned, so it is
    // compared with 0 before the decrement takes effect: with 3 files the body sees 2, 1 and 0.
    for (std::size_t fi = pf.files.size(); fi-- > 0 && !found;) {
        ProvinceFiles::File& f = *pf.files[fi];
        int index = 0;
        short e1 = 0, e2 = 0;
        unsigned locator = 0;
        PoiRecord rec{};
        if (!f.uid.FindPoiByUid(uid, &index, &e1, &e2)) continue;
        // Set before the record is read. If the newest file lists the uid but its record cannot be
        // read, that is reported, and no older record is shown in its place.
        found = true;
        const bool hidden = pf.deleted.Contains(static_cast<unsigned>(fi), static_cast<uint32_t>(index));
        cJSON_AddStringToObject(uj, "file", f.name.c_str());
        cJSON_AddBoolToObject(uj, "hidden", hidden);
        cJSON* ej = cJSON_AddArrayToObject(uj, "extras");
        cJSON_AddItemToArray(ej, cJSON_CreateNumber(e1));
        cJSON_AddItemToArray(ej, cJSON_CreateNumber(e2));
        if (f.poi.IndexToLocator(static_cast<unsigned>(index), &locator) && f.poi.ReadRecord(locator, &rec)) {
            cJSON_AddItemToObject(uj, "record", RecordJson(rec, static_cast<uint32_t>(index)));
            if (!r.json)
                std::printf("  uid %llu in %s (extras %d, %d): %s\n", uid, f.name.c_str(), e1, e2,
                            RecordLine(rec, static_cast<uint32_t>(index), hidden).c_str());
        } else {
            const std::string why = f.name + ": record " + std::to_string(index) + ": " + FailureText();
            cJSON_AddItemToArray(problems, cJSON_CreateString(why.c_str()));
            if (!r.json) std::printf("  uid %llu in %s: %s\n", uid, f.name.c_str(), why.c_str());
            ok = false;
        }
    }
    // A uid that is nowhere does not count as a failure. In JSON it shows as an object that holds
    // just the uid.
    if (!found && !r.json) std::printf("  uid %llu: in none of the files\n", uid);
    return ok;
}

// The suggestions of the main file for what --suggest typed.
void DumpSuggestions(const DumpRequest& r, ProvinceFiles& pf, cJSON* pj) {
    // Only the main file is asked, never the update files. The array is there even when no
    // suggestion is found.
    cJSON* sj = cJSON_AddArrayToObject(pj, "suggestions");
    // The reader wants 16-bit units of its own type with a zero at the end, so the text is copied
    // and the terminator added.
    std::vector<unsigned short> input(r.typed.begin(), r.typed.end());
    input.push_back(0);
    SuggestReader::StringArray out;
    std::string line;
    if (!pf.files.empty() && pf.files[0]->suggest.GetInputSuggest(input.data(), out)) {
        for (int i = 0; i < out.GetSize(); ++i) {
            const std::string text = ToUtf8(out[i]);
            cJSON_AddItemToArray(sj, cJSON_CreateString(text.c_str()));
            line += (i ? ", " : " ") + text;
        }
    }
    if (!r.json) std::printf("  suggestions for %s:%s\n", r.suggest.c_str(), line.empty() ? " none" : line.c_str());
}

// One province: its problems, its files, its deletion file and what was
// asked of it. false when anything was wrong with it.
bool DumpProvince(const DumpRequest& r, uint16_t id, DistrictIndexReader& districts, cJSON* provinceList) {
    const int n = SEAppProvinceNumber(id);
    if (n < 0) {
        std::fprintf(stderr, "searchdata dump: %u is not a province id (1 to 32, 2909, 2910)\n", id);
        return false;
    }
    bool ok = true;
    const std::string name = std::to_string(n);
    // Lives for one province, so its files are closed before the next province is opened.
    ProvinceFiles pf;
    const bool opened = OpenProvince(r.dir + "/" + name, name, &districts, &pf);
    cJSON* pj = cJSON_CreateObject();
    cJSON_AddItemToArray(provinceList, pj);
    cJSON_AddNumberToObject(pj, "id", id);
    cJSON_AddStringToObject(pj, "folder", name.c_str());
    if (!r.json) std::printf("province %u (folder %s)\n", id, name.c_str());
    cJSON* problems = cJSON_AddArrayToObject(pj, "problems");
    // Problems met while opening come first. DumpFile and DumpUid add theirs to the same JSON
    // array later.
    for (const std::string& p : pf.problems) {
        cJSON_AddItemToArray(problems, cJSON_CreateString(p.c_str()));
        if (!r.json) std::printf("  %s\n", p.c_str());
        ok = false;
    }
    // OpenProvince records a problem whenever it returns false, so ok is already false here.
    if (!opened) return ok;
    cJSON* files = cJSON_AddArrayToObject(pj, "files");
    // The call is made for every file, also after one has failed, so one unreadable record does
    // not hide the files after it.
    for (std::size_t fi = 0; fi < pf.files.size(); ++fi)
        if (!DumpFile(r, pf, fi, files, problems)) ok = false;
    if (pf.hasDeletion) {
        cJSON* dj = cJSON_AddArrayToObject(pj, "deleted");
        for (unsigned j = 0; j < kPoiFilesMax; ++j) cJSON_AddItemToArray(dj, cJSON_CreateNumber(pf.deleted.Count(j)));
        if (!r.json)
            std::printf("  %s_d.poi: %u bytes; hides %u, %u, %u, %u, %u POIs of the main and update files 1-4\n",
                        name.c_str(), pf.deletionBytes, pf.deleted.Count(0), pf.deleted.Count(1), pf.deleted.Count(2),
                        pf.deleted.Count(3), pf.deleted.Count(4));
    }
    if (r.byUid && !DumpUid(r, pf, pj, problems)) ok = false;
    if (r.bySuggest) DumpSuggestions(r, pf, pj);
    return ok;
}

// Loads the district tree first, because the list of provinces and the record readers both depend
// on it, then dumps province by province. In text mode the lines appear as they are found, with
// --json one object is printed at the end. One bad province sets the status to 1 and the others
// are still dumped.
int SearchDataDump(const Args& a) {
    const OptionSpec spec = SearchDataDumpSpec();
    DumpRequest r;
    if (const int rc = ParseDump(spec, a, &r); rc >= 0) return rc;
    // Has to come before the first conversion of a path or name, which is the path of the district
    // file below.
    _tamor_vi::CVCMMap::LoadCodePageTables();

    int status = 0;
    cJSON* root = cJSON_CreateObject();
    DistrictIndexReader districts;
    const std::string districtPath = r.dir + "/pub/district.dat";
    _tamor_vi::VClearLastFailure();
    if (!districts.Load(FromUtf8(districtPath))) {
        const std::string why = FailureText();
        cJSON_Delete(root);
        std::printf("%s: cannot be read: %s\n", districtPath.c_str(), why.c_str());
        return 1;
    }
    if (r.json) {
        cJSON* d = cJSON_AddObjectToObject(root, "district_file");
        cJSON_AddStringToObject(d, "path", districtPath.c_str());
        cJSON_AddNumberToObject(d, "districts", districts.GetCount());
    } else {
        std::printf("%s: %u districts\n", districtPath.c_str(), districts.GetCount());
    }
    // The walk starts at district id 1, which becomes depth 0. The JSON key exists only when
    // --districts was given.
    if (r.districts) DumpDistricts(districts, 1, 0, r.json, cJSON_AddArrayToObject(root, "districts"));

    cJSON* provinceList = cJSON_AddArrayToObject(root, "provinces");
    for (uint16_t id : ProvincesToDump(r, districts))
        if (!DumpProvince(r, id, districts, provinceList)) status = 1;
    if (r.json) {
        // The text is a copy of its own, so it is printed and freed before the tree it was made
        // from.
        char* text = cJSON_PrintUnformatted(root);
        std::printf("%s\n", text ? text : "{}");
        cJSON_free(text);
    }
    cJSON_Delete(root);
    return status;
}

// ---- probe --------------------------------------------------------------------

OptionSpec ProbeSpec() {
    // The notes state the rule Probe enforces: one question per run. Options that go only with
    // --rect are named as such in their help text and refused by Probe with another question.
    OptionSpec s("searchdata probe", "ask the district rasters, the catalogue, the synonyms and the spatial index");
    s.Value("point", "LON,LAT", "the province and city at a point (degrees)")
        .Value("rect", "LON1,LAT1,LON2,LAT2",
               "the locations nearest the centre of a rectangle (degrees), from the main POI file of the centre's "
               "province, with the POIs at each")
        .Value("type", "ID", "with --rect: only POIs of category ID or one under it (decimal, or hex with 0x)")
        .Value("count", "N", "with --rect: at most N locations (1 to 1000, default 10; 256 at most without --type)")
        .Value("catalog", "NAME", "the category ids registered under a name or a part of one")
        .Value("synonyms", "WORD", "the synonyms of a word (at most two)")
        .Flag("json",
              "print one JSON object: {\"province\", \"city\"}, {\"points\": [{\"x\", \"y\", \"pois\"}]}, "
              "{\"ids\"} or {\"synonyms\"}; positions in 1e-5 degree")
        .Positional("DIR", {"DIR  a search data folder (pub/, 0/ and a folder per province)"})
        .Notes(
            "Exactly one of --point, --rect, --catalog and --synonyms. The rasters and the catalogue are read from "
            "DIR/pub/, the synonyms from DIR/0/synterm.dat, a province's POIs from DIR/n/n.poi (with the POIs "
            "DIR/n/n_d.poi hides left out).\n");
    return s;
}

// Rounds to the nearest unit. Plain truncation would lose one unit whenever the product lands just
// below a whole number. 116.40387 degrees become 11640387, and 180 degrees are 18000000, well
// within 32 bits.
int32_t ToUnits(double degrees) { return static_cast<int32_t>(std::lround(degrees * 1e5)); }

// The names of districts, when the district tree is there ("" otherwise).
std::string DistrictName(DistrictIndexReader& tree, int id) {
    DistrictInfo info{};
    // The range is tested before the id is cut to 16 bits; otherwise 65537 would look up district
    // 1. Ids of 0 and below mean there is no district.
    if (id <= 0 || id > 0xFFFF || !tree.IsReady() || !tree.GetDistrictInfo(static_cast<unsigned short>(id), &info, 1))
        return "";
    return Gbk(info.name);
}

// Takes over the tree and frees it, so a caller must not use or delete it afterwards. Always
// returns 0, which lets the probes end with a return of this call.
int PrintSearchDataJson(cJSON* root) {
    char* text = cJSON_PrintUnformatted(root);
    std::printf("%s\n", text ? text : "{}");
    cJSON_free(text);
    cJSON_Delete(root);
    return 0;
}

// Prints the reason on standard error, so that standard output holds answers only, and returns the
// exit status for the caller to pass on.
int ProbeFailure(const std::string& what) {
    std::fprintf(stderr, "searchdata probe: %s\n", what.c_str());
    return 1;
}

int ProbeCatalog(const OptionSpec& spec, const Args& a, const std::string& dir, bool json) {
    // The catalogue's names are GBK, so the search has to be made in it. Text that cannot be
    // converted comes back empty and is refused here.
    const std::string name = tamor_datagen::GbkOf(a.Get("catalog"));
    if (name.empty()) return UsageError(spec, "--catalog: the name is empty or has no GBK form");
    CatalogReader catalog;
    {
        // The reader's own log lines would come before its message.
        QuietEngineLog quiet(true);
        if (!catalog.Load(FromUtf8(dir + "/pub/catalog.dat"))) return ProbeFailure(FailureText());
    }
    // The pointer is null when nothing matches. It is not freed here, and the reader has to stay
    // alive while the ids are read.
    const CatalogReader::IdArray* ids = catalog.GetCatalogIdByName(name.c_str());
    cJSON* root = cJSON_CreateObject();
    cJSON* list = cJSON_AddArrayToObject(root, "ids");
    // The null test in the condition covers the case without a match: the loop does not run and
    // the JSON list stays empty.
    for (int i = 0; ids && i < ids->GetSize(); ++i) {
        const unsigned short id = (*ids)[i];
        cJSON_AddItemToArray(list, cJSON_CreateNumber(id));
        const char* full = catalog.GetCatalogNameById(id);
        if (!json) std::printf("0x%04X %s\n", id, full ? Gbk(full).c_str() : "");
    }
    if (json) return PrintSearchDataJson(root);
    cJSON_Delete(root);
    // Finding nothing is an answer and not a failure, so the exit status stays 0.
    if (!ids) std::printf("no category is named %s\n", a.Get("catalog").c_str());
    return 0;
}

int ProbeSynonyms(const OptionSpec& spec, const Args& a, const std::string& dir, bool json) {
    const std::string word = tamor_datagen::TermOf(a.Get("synonyms"));
    if (word.empty()) return UsageError(spec, "--synonyms: the word is empty or has no GBK form");
    // The length counts GBK bytes and not characters. A Chinese character takes two, so 63 of them
    // are 126 bytes and fit, while 64 are 128 and do not.
    if (word.size() > kSynTextMax) return UsageError(spec, "--synonyms: the word takes over 127 GBK bytes");
    SynTermReader syn;
    {
        QuietEngineLog quiet(true);
        if (!syn.Init(FromUtf8(dir + "/0/"), 0)) return ProbeFailure(FailureText());
    }
    // Zeroed, so that the count is 0 when the lookup fills in nothing. Its return value is not
    // used.
    SynTermResult result{};
    syn.GetTermSynonyms(word.c_str(), &result);
    cJSON* root = cJSON_CreateObject();
    cJSON* list = cJSON_AddArrayToObject(root, "synonyms");
    std::string line;
    for (unsigned i = 0; i < result.count; ++i) {
        const std::string text = Gbk(result.synonyms[i]);
        cJSON_AddItemToArray(list, cJSON_CreateString(text.c_str()));
        line += (i ? ", " : "") + text;
    }
    if (json) return PrintSearchDataJson(root);
    cJSON_Delete(root);
    std::printf("%s: %s\n", a.Get("synonyms").c_str(), line.empty() ? "no synonyms" : line.c_str());
    return 0;
}

// The point of --point, or the rectangle of --rect and its centre. -1 when
// they are good, else the usage error.
int ProbePlace(const OptionSpec& spec, const Args& a, _NE_Search_Point_t* point, _NE_Search_Rect_t* rect) {
    std::string why;
    if (a.Has("point")) {
        double lon = 0, lat = 0;
        if (!ParsePosition(a.Get("point"), &lon, &lat, &why)) return UsageError(spec, "--point: " + why);
        *point = {ToUnits(lon), ToUnits(lat)};
        return -1;
    }
    const std::string text = a.Get("rect");
    // The text is split at the second comma, and each half is read as a position.
    // "116.3,39.9,116.5,40.0" gives "116.3,39.9" and "116.5,40.0". With fewer than two commas the
    // split fails and the message carries no further reason.
    const std::size_t first = text.find(',');
    const std::size_t second = first == std::string::npos ? first : text.find(',', first + 1);
    double lon1 = 0, lat1 = 0, lon2 = 0, lat2 = 0;
    if (second == std::string::npos || !ParsePosition(text.substr(0, second), &lon1, &lat1, &why) ||
        !ParsePosition(text.substr(second + 1), &lon2, &lat2, &why))
        return UsageError(spec, "--rect takes LON1,LAT1,LON2,LAT2 in degrees" + (why.empty() ? "" : ": " + why));
    const int32_t x1 = ToUnits(lon1), y1 = ToUnits(lat1), x2 = ToUnits(lon2), y2 = ToUnits(lat2);
    // The user may name any two opposite corners in any order; the smaller and larger values are
    // sorted out here. The centre below is the mean of the two, with a half dropped: longitudes
    // 11630000 and 11650001 give 11640000.
    rect->leftBottom = {std::min(x1, x2), std::min(y1, y2)};
    rect->rightTop = {std::max(x1, x2), std::max(y1, y2)};
    *point = {static_cast<int32_t>((static_cast<int64_t>(rect->leftBottom.iLongitude) + rect->rightTop.iLongitude) / 2),
              static_cast<int32_t>((static_cast<int64_t>(rect->leftBottom.iLatitude) + rect->rightTop.iLatitude) / 2)};
    return -1;
}

// --type (decimal, or hex with 0x) and --count. -1 when they are good, else
// the usage error.
int ProbeFilter(const OptionSpec& spec, const Args& a, long long* type, long long* count) {
    // Without the options both outputs keep what the caller put in: type 0, which means no filter,
    // and a count of 10.
    if (a.Has("type")) {
        const std::string t = a.Get("type");
        bool ok = false;
        if (t.size() > 2 && (t.compare(0, 2, "0x") == 0 || t.compare(0, 2, "0X") == 0)) {
            // Six characters are the prefix and at most four hex digits, so the largest value is
            // 0xFFFF, or 65535, and the conversion cannot overflow. "0x0102" becomes 258.
            ok = t.size() <= 6 && t.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
            if (ok) *type = std::strtoll(t.c_str() + 2, nullptr, 16);
        } else {
            ok = ParseInteger(t, 1, 65535, type);
        }
        // Catches what the hex branch lets through, such as "0x0", which would otherwise be taken
        // for no filter.
        if (!ok || *type < 1 || *type > 65535) return UsageError(spec, "--type takes a category id from 1 to 65535");
    }
    // The bound also limits the memory, since ProbeRect makes room for this many results.
    if (a.Has("count") && !ParseInteger(a.Get("count"), 1, 1000, count))
        return UsageError(spec, "--count takes 1 to 1000");
    return -1;
}

// --point: the province and city of the point.
int ProbePoint(const std::string& dir, DistrictIndexReader& tree, const _NE_Search_Point_t& point, int province,
               bool json) {
    DistrictCityIndexReader cities;
    if (!cities.Load(FromUtf8(dir + "/pub/district_city.dat")))
        return ProbeFailure(dir + "/pub/district_city.dat: cannot be read: " + FailureText());
    // The variable goes into the lookup holding the province and comes out as the city. Without a
    // province the lookup is skipped; in that case, and when no city is found, it is set to 0,
    // which is what the output tests.
    int city = province;
    if (!province || !cities.GetCityIdByPoint(point, &city)) city = 0;
    if (json) {
        cJSON* root = cJSON_CreateObject();
        cJSON_AddNumberToObject(root, "province", province);
        cJSON_AddNumberToObject(root, "city", city);
        return PrintSearchDataJson(root);
    }
    // Names are there only to explain the text output. An empty one is left out together with its
    // brackets, and the id stands alone.
    const std::string pn = DistrictName(tree, province), cn = DistrictName(tree, city);
    if (!province) {
        std::printf("%d,%d: in no province\n", point.iLongitude, point.iLatitude);
        return 0;
    }
    std::printf("%d,%d: province %d%s%s%s, ", point.iLongitude, point.iLatitude, province, pn.empty() ? "" : " (",
                pn.c_str(), pn.empty() ? "" : ")");
    if (city)
        std::printf("city %d%s%s%s\n", city, cn.empty() ? "" : " (", cn.c_str(), cn.empty() ? "" : ")");
    else
        std::printf("in no city\n");
    return 0;
}

// --rect: the locations nearest the centre in the main POI file of the
// centre's province, with their POIs.
int ProbeRect(const std::string& dir, DistrictIndexReader& tree, const _NE_Search_Point_t& point,
              const _NE_Search_Rect_t& rect, int province, long long type, long long count, bool json) {
    const int n = SEAppProvinceNumber(province);
    // 0 means the centre lies in no province; a negative number means the id found has no folder.
    if (!province || n < 0)
        return ProbeFailure("the centre " + std::to_string(point.iLongitude) + "," + std::to_string(point.iLatitude) +
                            " lies in no province");
    const std::string folder = dir + "/" + std::to_string(n) + "/";
    const std::string main = folder + std::to_string(n) + ".poi";
    // Declared before the readers that use it, and so destroyed after them. The deletion list
    // below also comes before the spatial index that is given a pointer into it.
    _tamor_vi::CVFile file;
    PoiFileHeader header{};
    if (!file.Open(FromUtf8(main), _tamor_vi::CVFile::kRead)) return ProbeFailure(main + ": cannot be opened");
    if (!ReadPoiFileHeader(&file, &header)) return ProbeFailure(main + ": " + FailureText());
    PoiDeletionList deleted;
    _tamor_vi::CVFile deletion;
    // A missing deletion file just means that nothing is hidden. One that is there but cannot be
    // read ends the probe, because the answer could then show POIs that ought to be left out.
    if (deletion.Open(FromUtf8(folder + std::to_string(n) + "_d.poi"), _tamor_vi::CVFile::kRead) &&
        !deleted.Load(&deletion))
        return ProbeFailure(folder + std::to_string(n) + "_d.poi: " + FailureText());
    PoiReader poi;
    poi.SetDistrictReader(tree.IsReady() ? &tree : nullptr);
    // The records come before the spatial index because that index is given this reader and works
    // with it.
    poi.SetSection(&file, header.recordOffset);
    const _tamor_vi::CVString none;
    if (!poi.Init(none, 0)) return ProbeFailure(main + ": the records cannot be read: " + FailureText());
    SpaceIndexReader space;
    space.SetSection(&file, header.spaceOffset);
    space.SetPoiReader(&poi);
    // List 0 belongs to the main file, the only POI file this probe reads.
    space.SetDeletedPois(deleted.List(0), static_cast<int>(deleted.Count(0)));
    // Offset 0 means the file has no spatial section, and the test keeps Init from being called
    // for it.
    if (!header.spaceOffset || !space.Init(none, 0))
        return ProbeFailure(main + ": the spatial index cannot be read: " + FailureText());
    // Sized to the count that is also passed to the search as its limit, so the results have room.
    std::vector<_NE_Search_PointInfo_t> results(static_cast<std::size_t>(count));
    const unsigned found =
        type ? space.GetPointById(rect, static_cast<unsigned short>(type), results.data(), static_cast<unsigned>(count))
             : space.GetNearestPoint(rect, results.data(), static_cast<unsigned>(count));
    cJSON* root = cJSON_CreateObject();
    cJSON* points = cJSON_AddArrayToObject(root, "points");
    if (!json)
        std::printf("province %d (%s), centre %d,%d: %u location%s\n", province, main.c_str(), point.iLongitude,
                    point.iLatitude, found, found == 1 ? "" : "s");
    // Goes up to the number found; the rest of the vector holds no results.
    for (unsigned i = 0; i < found; ++i) {
        const _NE_Search_PointInfo_t& r = results[i];
        SpaceIndexReader::PoiList indexes;
        // A result is a location and may stand for several POIs, so their record indexes are
        // fetched separately.
        space.GetIndexByPoint(r, indexes);
        cJSON* pj = cJSON_CreateObject();
        cJSON_AddNumberToObject(pj, "x", r.point.iLongitude);
        cJSON_AddNumberToObject(pj, "y", r.point.iLatitude);
        cJSON* names = cJSON_AddArrayToObject(pj, "pois");
        std::string line;
        for (int k = 0; k < indexes.GetSize(); ++k) {
            unsigned locator = 0;
            PoiRecord rec{};
            // A record that cannot be read is named by its index in the list. The location and its
            // other POIs are still shown, and the exit status stays 0.
            const std::string name = poi.IndexToLocator(indexes[k], &locator) && poi.ReadRecord(locator, &rec)
                                         ? Gbk(rec.name)
                                         : "(record " + std::to_string(indexes[k]) + " unreadable)";
            cJSON_AddItemToArray(names, cJSON_CreateString(name.c_str()));
            line += (k ? ", " : " ") + name;
        }
        cJSON_AddItemToArray(points, pj);
        // A plain distance in units of 1e-5 degree, with no correction for longitude degrees
        // getting shorter away from the equator. Differences of 30 and 40 give 50 units.
        const double dx = r.point.iLongitude - point.iLongitude, dy = r.point.iLatitude - point.iLatitude;
        if (!json)
            std::printf("  %d,%d (%.0f units from the centre):%s\n", r.point.iLongitude, r.point.iLatitude,
                        std::sqrt(dx * dx + dy * dy), line.c_str());
    }
    if (json) return PrintSearchDataJson(root);
    cJSON_Delete(root);
    return 0;
}

// Checks the options, then sends the question to its probe. The catalogue and synonym questions
// leave early, since they need no place; for --point and --rect the province is found here,
// because both start from it.
int Probe(const Args& a) {
    const OptionSpec spec = ProbeSpec();
    std::string dir;
    if (const int r = FolderArgument(spec, a, &dir); r >= 0) return r;
    // Adds up the four answers as 0 or 1, so that none and several are refused by the same test.
    const int asked = a.Has("point") + a.Has("rect") + a.Has("catalog") + a.Has("synonyms");
    if (asked != 1) return UsageError(spec, "give exactly one of --point, --rect, --catalog and --synonyms");
    if ((a.Has("type") || a.Has("count")) && !a.Has("rect"))
        return UsageError(spec, "--type and --count go with --rect");
    const bool json = a.Has("json");
    // Needed before any name or path is converted, which the probes below do at once.
    _tamor_vi::CVCMMap::LoadCodePageTables();
    if (a.Has("catalog")) return ProbeCatalog(spec, a, dir, json);
    if (a.Has("synonyms")) return ProbeSynonyms(spec, a, dir, json);

    // --point and --rect: the province (and city) of a point.
    _NE_Search_Point_t point{};
    _NE_Search_Rect_t rect{};
    if (const int rc = ProbePlace(spec, a, &point, &rect); rc >= 0) return rc;
    // The defaults that ProbeFilter leaves in place. Type 0 makes ProbeRect search for the nearest
    // locations of any category.
    long long type = 0, count = 10;
    if (const int rc = ProbeFilter(spec, a, &type, &count); rc >= 0) return rc;

    DistrictPolygonIndexReader polygon;
    if (!polygon.Load(FromUtf8(dir + "/pub/district_polygon.dat")))
        return ProbeFailure(dir + "/pub/district_polygon.dat: cannot be read: " + FailureText());
    // The districts name what --point and --rect find.
    DistrictIndexReader tree;
    {
        // Quiet for the loading only; the block ends before the probes print their answers.
        QuietEngineLog quiet(true);
        if (!tree.Load(FromUtf8(dir + "/pub/district.dat"))) return ProbeFailure(FailureText());
    }
    // Stays 0 if the raster sets no province for the point. The result is not tested here, as each
    // probe has its own answer to 0.
    int province = 0;
    polygon.GetProvinceIdByPoint(point, &province);
    if (a.Has("point")) return ProbePoint(dir, tree, point, province, json);
    return ProbeRect(dir, tree, point, rect, province, type, count, json);
}

// Objects at namespace scope, so their constructors tie a command name to its option description
// and its function without a call from elsewhere in the file. The names are the same as those in
// the option descriptions and should change together with them.
TamorCommand poisCmd("searchdata pois", PoisSpec, Pois);
TamorCommand headerCmd("searchdata header", HeaderSpec, Header);
TamorCommand searchDataGenCmd("searchdata gen", SearchDataGenSpec, SearchDataGen);
TamorCommand searchDataDumpCmd("searchdata dump", SearchDataDumpSpec, SearchDataDump);
TamorCommand probeCmd("searchdata probe", ProbeSpec, Probe);

}  // namespace

}  // namespace tamor_cli
