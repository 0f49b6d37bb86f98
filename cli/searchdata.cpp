// `tamor-navi searchdata`: offline search data. `pois` prints the POIs the
// search files of a generated region are written from; `header` checks the
// common header of search data files as the engine's readers do.
#include <cjson/cJSON.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "engine/search/src/CommonHeader.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

namespace tamor_cli {

namespace {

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

cJSON* PoiToJson(const tamor_datagen::ModelPoi& p) {
    cJSON* o = cJSON_CreateObject();
    // A raw number: uids need all 64 bits, which a double would round.
    cJSON_AddItemToObject(o, "uid", cJSON_CreateRaw(std::to_string(p.uid).c_str()));
    cJSON_AddStringToObject(o, "name", p.name.c_str());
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

std::string PoiLine(const tamor_datagen::PoiModel& model, const tamor_datagen::ModelPoi& p) {
    std::string tels;
    for (const tamor_datagen::ModelPoiTel& t : p.tels)
        tels += (tels.empty() ? "" : ", ") + tamor_datagen::PoiTelText(t);
    const tamor_datagen::PoiCategory* c = model.Category(p.category);
    char head[48], tail[96];
    std::snprintf(head, sizeof head, "%llu ", static_cast<unsigned long long>(p.uid));
    std::snprintf(tail, sizeof tail, " | %.5f,%.5f | %u/%u/%u", p.guide.x / 1e5, p.guide.y / 1e5, p.province, p.city,
                  p.county);
    char cat[16];
    std::snprintf(cat, sizeof cat, "0x%04X ", p.category);
    return head + p.name + " | " + p.address + " | " + (tels.empty() ? "-" : tels) + " | " + cat + (c ? c->name : "") +
           tail;
}

int Pois(const Args& a) {
    const OptionSpec spec = PoisSpec();
    if (!a.Positional().empty()) return UsageError(spec, "no arguments besides the options");
    const std::string size = a.Has("size") ? a.Get("size") : "tiny";
    long long seed = 1, district = 0, limit = -1;
    if (a.Has("seed") && !ParseInteger(a.Get("seed"), 0, 0x7fffffffffffffffLL, &seed))
        return UsageError(spec, "--seed takes a whole number from 0 to 9223372036854775807");
    if (!tamor_datagen::LookupRegionSize(size, nullptr))
        return UsageError(spec, "unknown size " + size + " (tiny, city, province)");
    if (a.Has("district") && !ParseInteger(a.Get("district"), 1, 33, &district))
        return UsageError(spec, "--district takes 1 to 33");
    if (a.Has("limit") && !ParseInteger(a.Get("limit"), 0, 0x7fffffffffffffffLL, &limit))
        return UsageError(spec, "--limit takes a whole number from 0");
    tamor_datagen::RegionSize rs;
    tamor_datagen::LookupRegionSize(size, &rs);
    std::vector<int> districts;
    for (int d : rs.districts)
        if (!district || d == district) districts.push_back(d);
    if (districts.empty()) {
        std::string have;
        for (int d : rs.districts) have += (have.empty() ? "" : ", ") + std::to_string(d);
        return UsageError(spec, "district " + std::to_string(district) + " is not part of the " + size +
                                    " region (districts " + have + ")");
    }
    const bool json = a.Has("json");

    Progress progress("searchdata pois", a.Has("progress"));
    progress.StartTicking("generating the " + size + " region");
    tamor_datagen::RegionModel region;
    tamor_datagen::GenerateRegion(size, static_cast<uint64_t>(seed), &region);
    tamor_datagen::PoiModel model(region);
    progress.StopTicking();

    unsigned long long printed = 0;
    if (json) std::fputs("[", stdout);
    for (int d : districts) {
        if (limit >= 0 && printed >= static_cast<unsigned long long>(limit)) break;
        progress.StartTicking("making the POIs of district " + std::to_string(d));
        model.ForEachPoi(d, [&](const tamor_datagen::ModelPoi& p) {
            if (limit >= 0 && printed >= static_cast<unsigned long long>(limit)) return false;
            if (json) {
                cJSON* o = PoiToJson(p);
                char* text = cJSON_PrintUnformatted(o);
                std::printf("%s\n%s", printed ? "," : "", text ? text : "{}");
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

int Header(const Args& a) {
    const OptionSpec spec = HeaderSpec();
    if (a.Positional().empty()) return UsageError(spec, "no file given");
    int status = 0;
    for (const std::string& path : a.Positional()) {
        _tamor_vi::CVString name;
        _tamor_vi::CVCMMap::Utf8ToString(name, reinterpret_cast<const unsigned char*>(path.c_str()),
                                         static_cast<int>(path.size()));
        _tamor_vi::CVFile file;
        navi_engine_search::SECommonHeader h{};
        _tamor_vi::VClearLastFailure();
        if (path.empty() || !file.Open(name, _tamor_vi::CVFile::kRead)) {
            std::printf("%s: cannot be read: %s\n", path.c_str(), FailureText().c_str());
            status = 1;
            continue;
        }
        if (!navi_engine_search::ReadCommonHeader(&file, &h) ||
            !navi_engine_search::VerifyCommonHeader(&h, navi_engine_search::kSEDataFormatVersion)) {
            std::printf("%s: invalid: %s\n", path.c_str(), FailureText().c_str());
            status = 1;
            continue;
        }
        char text[80];
        navi_engine_search::SEFieldText(h.dataVersion, sizeof h.dataVersion, text, sizeof text);
        std::printf("%s: valid, data version \"%s\"\n", path.c_str(), text);
    }
    return status;
}

TamorCommand poisCmd("searchdata pois", PoisSpec, Pois);
TamorCommand headerCmd("searchdata header", HeaderSpec, Header);

}  // namespace

}  // namespace tamor_cli
