/*
 * Turns a region's POI model into the offline search files and decides from each uid which POIs
 * seem changed, removed or added since the main file. WriteSearchData drives it: the shared tables
 * and the word segmenter's models come first, then three files per province, all between
 * BeginGeneration and FinishGeneration. RevisionOf and the fallback settle a POI's fate,
 * PoiEntryOf and OldPoiEntryOf shape its entries, and AddressCutter replaces their address words
 * before the files are built. ProvinceRevisions repeats the same decision for callers that check
 * the files, so it and the loop in WriteSearchData must stay in step.
 */
#include "tools/datagen/SearchDataWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "engine/search/src/OfflineSearchEngine.h"
#include "engine/search/src/WordSegLite.h"
#include "tools/datagen/DataFile.h"
#include "tools/datagen/GenerationStamp.h"
#include "tools/datagen/Rng.h"
#include "tools/datagen/SearchHeaderWriter.h"
#include "tools/datagen/SegmenterModelWriter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"

namespace tamor_datagen {

namespace {

// Milliseconds with their fraction; the steady clock keeps a change of the system time out of the
// result.
double MsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The road of a POI's address and the house number after it.
void SplitAddress(const PoiModel& model, const ModelPoi& poi, std::string* road, std::string* number) {
    // poi.link indexes the region's links, and that link's name indexes the region's names; both
    // must be in range, as neither is checked.
    const RegionModel& region = model.Region();
    *road = region.names[static_cast<std::size_t>(region.links[static_cast<std::size_t>(poi.link)].name)];
    // The road counts only as a prefix: road "X路" with address "X路250号" leaves "250号". An empty
    // road name matches too and leaves the whole address as the number.
    if (poi.address.compare(0, road->size(), *road) == 0) {
        *number = poi.address.substr(road->size());
    } else {
        // Callers take an empty road to mean that the address has no road part.
        road->clear();
        *number = poi.address;
    }
}

// The smallest multiple of spacing that divides the extent and every edge offset and gives at most
// 256 cells. Extent 51200, spacing 100 and edge 25600: 100 would give 512 cells and is passed
// over, 200 gives 256 and divides 25600, so 200 is returned. The spacing must be above zero.
int32_t Stride(int32_t extent, int32_t spacing, const std::vector<int32_t>& edges) {
    // Strides stop at 65535 because SearchGridOf stores them in 16-bit cell sizes.
    for (int32_t f = 1; f * spacing <= 65535; ++f) {
        const int32_t w = f * spacing;
        if (extent % w || extent / w > 256) continue;
        bool ok = true;
        for (int32_t e : edges) ok = ok && e % w == 0;
        if (ok) return w;
    }
    // No stride falls on every edge: the fewest cells that cover the extent.
    return static_cast<int32_t>(std::min<int64_t>(65535, (extent + 255) / 256));
}

// Takes three output bytes per unit of the string's length and one more; the zero fill ends the
// text that the last line reads back as a C string.
std::string Utf8OfGbk(const char* gbk) {
    const _tamor_vi::CVString s(gbk);
    std::vector<unsigned char> out(static_cast<std::size_t>(s.GetLength()) * 3 + 1, 0);
    _tamor_vi::CVCMMap::StringToUtf8(s, out.data(), static_cast<int>(out.size()));
    return std::string(reinterpret_cast<const char*>(out.data()));
}

// Cuts the addresses into terms exactly as the keyword search cuts what is
// typed (the segmenter with the data set's own models, then the search's
// cleaning), so that an address typed as the results print it finds its
// POI: "250号" is the two terms 250 and 号 on both sides.
class AddressCutter {
public:
    // Call once before Cut, after the models have been written to folder. The folder name is UTF-8
    // and gets its closing slash here.
    bool Load(const std::string& folder, std::string* err) {
        _tamor_vi::CVString f;
        const std::string path = folder + "/";
        _tamor_vi::CVCMMap::Utf8ToString(f, reinterpret_cast<const unsigned char*>(path.data()),
                                         static_cast<int>(path.size()));
        if (m_segmenter.Init(f, 0)) return true;
        if (err) *err = folder + ": the word segmenter's models cannot be loaded";
        return false;
    }
    // Goes from UTF-8 to GBK for the segmenter and back, since the entries hold UTF-8. Text that
    // is empty in GBK or that the segmenter refuses gives no terms, not an error.
    std::vector<std::string> Cut(const std::string& utf8) {
        std::vector<std::string> out;
        const std::string gbk = GbkOf(utf8);
        navi_engine_search::WordSegmentArray terms;
        if (gbk.empty() || !m_segmenter.Segment(gbk.c_str(), terms)) return out;
        // Cleans the list in place, so it has to run before the terms are copied out.
        navi_engine_search::OfflineSearchEngine2::CleanTerms(terms);
        for (int i = 0; i < terms.GetSize(); ++i) out.push_back(Utf8OfGbk(terms[i].text));
        return out;
    }

private:
    navi_engine_search::WordSegLite m_segmenter;
};

}  // namespace

// The roll depends on the uid alone, so a POI keeps its revision whatever the order of the walk or
// the provinces chosen. Rolls 0 to 9 are deleted, 10 to 29 changed, 30 to 34 new and 35 to 999
// kept; a roll of 12 is changed. Another constant or limit here changes the files written for the
// same seed.
PoiRevision RevisionOf(uint64_t uid) {
    const uint64_t roll = Rng(uid ^ 0x5245564953494F4Eull).Next() % 1000;
    if (roll < 10) return PoiRevision::kDeleted;
    if (roll < 30) return PoiRevision::kChanged;
    if (roll < 35) return PoiRevision::kNew;
    return PoiRevision::kKept;
}

namespace {

// Leaves the list alone as soon as one entry is changed or new; otherwise {deleted, kept, kept}
// becomes {deleted, changed, kept}. An empty list, or one with deleted entries only, stays as it
// is.
void ApplyRevisionFallback(std::vector<PoiRevision>& revisions) {
    for (PoiRevision r : revisions)
        if (r == PoiRevision::kChanged || r == PoiRevision::kNew) return;
    for (PoiRevision& r : revisions)
        if (r == PoiRevision::kKept) {
            // The first kept entry, and only that one: WriteSearchData remembers the same POI as
            // firstKept.
            r = PoiRevision::kChanged;
            return;
        }
}

}  // namespace

std::vector<PoiRevision> ProvinceRevisions(const PoiModel& model, int routeDistrict) {
    std::vector<PoiRevision> out;
    model.ForEachPoi(routeDistrict, [&](const ModelPoi& p) {
        out.push_back(RevisionOf(p.uid));
        return true;
    });
    // Needs the whole list, so it can't be decided inside the walk.
    ApplyRevisionFallback(out);
    return out;
}

// An unknown route district gives a default PoiGrid.
PoiGrid SearchGridOf(const PoiModel& model, int routeDistrict) {
    const RegionModel& region = model.Region();
    PoiGrid g;
    const ModelDistrict* d = region.District(routeDistrict);
    if (!d) return g;
    std::vector<int32_t> edges;
    // Offsets from the district's left edge, as the columns are counted from there. An area that
    // starts at that edge gives 0, which every stride divides.
    for (const ModelArea& a : region.areas)
        if (a.district == routeDistrict) edges.push_back(a.left - d->left);
    const int32_t width = d->right - d->left, height = d->top - d->bottom;
    const int32_t w = Stride(width, region.size.spacing, edges);
    // No edges are passed for the rows, so only the height and the spacing decide the stride.
    const int32_t h = Stride(height, region.size.spacing, {});
    g.minX = d->left;
    g.minY = d->bottom;
    g.cellWidth = static_cast<uint16_t>(w);
    g.cellHeight = static_cast<uint16_t>(h);
    // Rounds up so that a stride that doesn't divide the width still covers it: width 100000
    // without a fitting stride gets (100000 + 255) / 256 = 391, hence 256 columns.
    g.columns = static_cast<uint32_t>((width + w - 1) / w);
    g.rows = static_cast<uint32_t>((height + h - 1) / h);
    return g;
}

// Works on a copy and changes names only; ids and the tree's links stay. Cities are taken in
// pairs: of A, B and C, B's first county takes the name of A's first county, and C has no partner
// and keeps its own.
std::vector<SearchDistrict> SharedCountyNames(const std::vector<SearchDistrict>& districts) {
    std::vector<SearchDistrict> out = districts;
    // From id to position in out. Every child id must be in the list, as operator[] would give an
    // unknown one position 0.
    std::map<uint16_t, std::size_t> at;
    for (std::size_t i = 0; i < out.size(); ++i) at[out[i].id] = i;
    for (const SearchDistrict& p : districts) {
        if (p.level != 2) continue;
        for (std::size_t k = 1; k < p.children.size(); k += 2) {
            const SearchDistrict& first = out[at[p.children[k - 1]]];
            const SearchDistrict& second = out[at[p.children[k]]];
            // A city without counties has no name to give or to replace.
            if (first.children.empty() || second.children.empty()) continue;
            out[at[second.children.front()]].name = out[at[first.children.front()]].name;
        }
    }
    return out;
}

PoiFileEntry PoiEntryOf(const PoiModel& model, const ModelPoi& poi) {
    PoiFileEntry e;
    e.x = poi.guide.x;
    e.y = poi.guide.y;
    e.district = poi.county;
    e.areas = {poi.county, poi.city, poi.province};
    e.address = poi.address;
    e.name = poi.name;
    e.tels = poi.tels;
    e.uid = poi.uid;
    // The offset is kept in 16 bits, so the view point must lie within that range of the guide
    // point.
    e.viewDx = static_cast<int16_t>(poi.view.x - poi.guide.x);
    e.viewDy = static_cast<int16_t>(poi.view.y - poi.guide.y);
    e.nameWords = poi.words;
    e.category = poi.category;
    std::string road, number;
    SplitAddress(model, poi, &road, &number);
    // These words serve callers that use the entry as it is; WriteSearchData overwrites them with
    // the segmenter's terms.
    if (!road.empty()) e.addressWords.push_back(road);
    if (!number.empty()) e.addressWords.push_back(number);
    return e;
}

// Starts from the present entry, so uid, name and points agree with it and only the address and
// telephones differ.
PoiFileEntry OldPoiEntryOf(const PoiModel& model, const ModelPoi& poi) {
    PoiFileEntry e = PoiEntryOf(model, poi);
    std::string road, number;
    SplitAddress(model, poi, &road, &number);
    // atoi reads the leading digits: "250号" gives 250 and so "251号", 999 wraps to "1号", and a
    // number without leading digits counts as 0 and also gives "1号". From 1 to 999 the result is
    // never the number it started from.
    const int n = std::atoi(number.c_str());
    const std::string older = std::to_string(n % 999 + 1) + "号";
    e.address = road + older;
    e.addressWords = {road, older};
    if (road.empty()) e.addressWords = {older};
    e.tels.clear();
    return e;
}

// Stops at the first failure with false, leaving the files written so far and the stamp
// unfinished.
bool WriteSearchData(const PoiModel& model, const std::string& dir, const SearchDataOptions& options,
                     SearchDataReport* report, std::string* err,
                     const std::function<void(const std::string&)>& progress) {
    const RegionModel& region = model.Region();
    const std::string version = SearchDataVersion(region);
    // Calling an empty std::function would throw, and the default progress is empty.
    auto say = [&](const std::string& what) {
        if (progress) progress(what);
    };
    // Filled here and copied out at the very end, so a failed run leaves the caller's report
    // untouched.
    SearchDataReport rep;
    std::error_code ec;
    // Makes dir as well, which must exist before the stamp is put there. The result is read from
    // ec because the return value is also false for a folder that already exists.
    std::filesystem::create_directories(dir + "/pub", ec);
    if (ec) {
        if (err) *err = dir + "/pub: cannot be created: " + ec.message();
        return false;
    }
    // Marked unfinished before the first file, whole after the last: a cut
    // run over an older set is not read as a set.
    const std::string stamp = dir + "/" + kSearchDataStampName;
    std::string stampWhy;
    if (!BeginGeneration(stamp, &stampWhy)) {
        if (err) *err = stampWhy;
        return false;
    }
    say("writing the district tree");
    // One buffer serves every file in turn, so each size is noted before the next build replaces
    // it.
    std::vector<unsigned char> bytes;
    if (!BuildDistrictFile(options.sharedCountyNames ? SharedCountyNames(model.Districts()) : model.Districts(),
                           version, &bytes, err))
        return false;
    if (!WriteDataFile(dir + "/pub/district.dat", bytes, err)) return false;
    rep.districtBytes = bytes.size();
    rep.districts = static_cast<uint32_t>(model.Districts().size());

    say("writing the district rasters and the categories");
    if (!BuildDistrictPolygonFile(ProvinceRasterGrid(model), ProvinceRasterAreas(model), version, &bytes, &rep.polygon,
                                  err) ||
        !WriteDataFile(dir + "/pub/district_polygon.dat", bytes, err))
        return false;
    rep.polygonBytes = bytes.size();
    if (!BuildDistrictCityFile(CityRasters(model), version, &bytes, &rep.city, err) ||
        !WriteDataFile(dir + "/pub/district_city.dat", bytes, err))
        return false;
    rep.cityBytes = bytes.size();
    const std::vector<CatalogEntry> categories = CatalogEntriesOf(model);
    bytes = BuildCatalogFile(categories, version);
    if (!WriteDataFile(dir + "/pub/catalog.dat", bytes, err)) return false;
    rep.catalogBytes = bytes.size();
    rep.categories = static_cast<uint32_t>(categories.size());

    say("writing the synonyms and stop words");
    std::filesystem::create_directories(dir + "/0", ec);
    if (ec) {
        if (err) *err = dir + "/0: cannot be created: " + ec.message();
        return false;
    }
    const std::vector<SynonymEntry> synonyms = SynonymsOf(model);
    if (!BuildSynTermFile(synonyms, version, &bytes, err) || !WriteDataFile(dir + "/0/synterm.dat", bytes, err))
        return false;
    rep.synonymBytes = bytes.size();
    rep.synonymWords = static_cast<uint32_t>(synonyms.size());
    const std::vector<std::string> stopWords = StopWords();
    bytes = BuildStopWordFile(stopWords, version);
    if (!WriteDataFile(dir + "/0/stopword.dat", bytes, err)) return false;
    rep.stopWordBytes = bytes.size();
    rep.stopWords = static_cast<uint32_t>(stopWords.size());

    // The segmenter's models first: the POI files' address terms are cut
    // with them.
    say("writing the word segmenter's models");
    AddressCutter cutter;
    std::string why;
    if (!WriteSegmenterModels(model, dir, nullptr, &why) || !cutter.Load(dir + "/0", &why)) {
        if (err) *err = why;
        return false;
    }

    for (const ModelDistrict& d : region.districts) {
        // Limits the province files only; the shared files above are written in full either way.
        if (options.routeDistrict && d.number != options.routeDistrict) continue;
        const SearchDistrict* province = model.Province(d.number);
        if (!province) continue;
        SearchProvinceReport pr;
        pr.routeDistrict = d.number;
        pr.province = province->id;
        pr.folder = province->folder;
        say("making the POIs of province " + std::to_string(province->id) + " (folder " + pr.folder + ")");
        auto t0 = std::chrono::steady_clock::now();
        std::vector<PoiFileEntry> main, update;
        std::vector<PoiRevision> revisions;
        // Holds one POI at most; it is a copy, so it can be used after the walk.
        std::vector<ModelPoi> firstKept;      // the fallback's POI, should it be needed
        std::vector<std::size_t> mainHidden;  // main entries hidden by deletion list 0
        std::size_t firstKeptAt = 0;
        // Uses the bare RevisionOf, since whether the fallback is needed shows only when the walk
        // is over.
        model.ForEachPoi(d.number, [&](const ModelPoi& p) {
            const PoiRevision r = RevisionOf(p.uid);
            revisions.push_back(r);
            switch (r) {
                case PoiRevision::kKept:
                    if (firstKept.empty()) {
                        firstKept.push_back(p);
                        firstKeptAt = main.size();
                    }
                    main.push_back(PoiEntryOf(model, p));
                    break;
                case PoiRevision::kChanged:
                    // The size before the push is the position of the entry pushed next.
                    mainHidden.push_back(main.size());
                    main.push_back(OldPoiEntryOf(model, p));
                    update.push_back(PoiEntryOf(model, p));
                    break;
                case PoiRevision::kDeleted:
                    mainHidden.push_back(main.size());
                    main.push_back(PoiEntryOf(model, p));
                    break;
                case PoiRevision::kNew:
                    update.push_back(PoiEntryOf(model, p));
                    break;
            }
            return true;
        });
        // The fallback carried out on the entries: the first kept POI's main entry becomes the
        // older version in its place, is hidden, and its present version goes to the update file.
        // It must pick the same POI as ApplyRevisionFallback does for the counts.
        if (update.empty() && !firstKept.empty()) {
            main[firstKeptAt] = OldPoiEntryOf(model, firstKept[0]);
            mainHidden.push_back(firstKeptAt);
            update.push_back(PoiEntryOf(model, firstKept[0]));
        }
        // Runs after the fallback so that the entry replaced there is cut too.
        for (auto* entries : {&main, &update})
            for (PoiFileEntry& e : *entries) e.addressWords = cutter.Cut(e.address);
        // Applied before counting so that the report agrees with the files: 150 kept POIs are
        // reported as 149 kept and 1 changed.
        ApplyRevisionFallback(revisions);
        for (PoiRevision r : revisions) {
            ++pr.pois;
            pr.kept += r == PoiRevision::kKept;
            pr.changed += r == PoiRevision::kChanged;
            pr.deleted += r == PoiRevision::kDeleted;
            pr.added += r == PoiRevision::kNew;
        }
        pr.modelMs = MsSince(t0);
        if (main.empty()) continue;  // a province without POIs has no files

        say("writing the POI files of province " + std::to_string(province->id));
        t0 = std::chrono::steady_clock::now();
        const std::string folder = dir + "/" + pr.folder;
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            if (err) *err = folder + ": cannot be created: " + ec.message();
            return false;
        }
        PoiFileOptions opt;
        opt.grid = SearchGridOf(model, d.number);
        opt.dataVersion = version;
        // Filled by BuildPoiFile: for each position in main, the POI's index in the file.
        std::vector<uint32_t> indexOf;
        std::string why;
        if (!BuildPoiFile(main, opt, &bytes, &indexOf, &pr.main, &why)) {
            if (err) *err = folder + "/" + pr.folder + ".poi: " + why;
            return false;
        }
        // The bytes hold all that is needed from here on; clear alone would keep the memory, hence
        // shrink_to_fit.
        main.clear();
        main.shrink_to_fit();
        if (!WriteDataFile(folder + "/" + pr.folder + ".poi", bytes, err)) return false;
        pr.mainBytes = bytes.size();
        // Only list 0 is filled, the one that hides main file entries; the other four are written
        // empty.
        std::vector<uint32_t> lists[5];
        // The deletion file names POIs by their index in the main file, so positions in main have
        // to go through indexOf.
        for (std::size_t i : mainHidden) lists[0].push_back(indexOf[i]);
        bytes = BuildDeletionFile(lists, version);
        if (!WriteDataFile(folder + "/" + pr.folder + "_d.poi", bytes, err)) return false;
        pr.deletionBytes = bytes.size();
        // Set after the main file is built, so it holds for the update file alone; grid and
        // version are shared by both.
        opt.directUids = true;
        if (!BuildPoiFile(update, opt, &bytes, nullptr, &pr.update, &why)) {
            if (err) *err = folder + "/" + pr.folder + "_1.poi: " + why;
            return false;
        }
        if (!WriteDataFile(folder + "/" + pr.folder + "_1.poi", bytes, err)) return false;
        pr.updateBytes = bytes.size();
        pr.writeMs = MsSince(t0);
        // Reached only when all three files are written, so the stamp below lists finished
        // provinces.
        rep.provinces.push_back(pr);
    }
    // Holds no time or path, so the same region and choice of provinces give the same text.
    std::string text =
        "tamor-navi search data generator\nregion " + region.size.name + " seed " + std::to_string(region.seed) + "\n";
    for (const SearchProvinceReport& p : rep.provinces) text += "province " + p.folder + "\n";
    if (!FinishGeneration(stamp, text, &stampWhy)) {
        if (err) *err = stampWhy;
        return false;
    }
    if (report) *report = rep;
    return true;
}

bool SearchDataWhole(const std::string& dir, std::string* why) {
    return GenerationWhole(dir + "/" + kSearchDataStampName, why);
}

}  // namespace tamor_datagen
