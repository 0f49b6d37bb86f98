/*
 * Composes the city picker's JSON by walking three sources side by side: the region's districts,
 * the catalogue's provinces and the search data's district tree. They are matched by position, so
 * the k-th city of a catalogue province takes the id of the k-th child in the search tree.
 * DistrictFileJson builds the text in memory, and WriteDistrictFile writes it only once it is
 * complete.
 */
#include "tools/datagen/DistrictFileWriter.h"

#include <cJSON.h>

#include <memory>

#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/DataFile.h"
#include "tools/datagen/PoiModel.h"

namespace tamor_datagen {

namespace {

// By district number, as the route data names the provinces.
const char* const kProvincePinyin[34] = {
    "",         "beijing",   "tianjin",  "hebei",   "shanxi",    "neimenggu", "liaoning", "jilin",  "heilongjiang",
    "shanghai", "jiangsu",   "zhejiang", "anhui",   "fujian",    "jiangxi",   "shandong", "henan",  "hubei",
    "hunan",    "guangdong", "guangxi",  "hainan",  "chongqing", "sichuan",   "guizhou",  "yunnan", "xizang",
    "shaanxi",  "gansu",     "qinghai",  "ningxia", "xinjiang",  "xianggang", "aomen",
};

// Lets unique_ptr free the whole tree, on the early returns as well.
struct DistrictJsonDeleter {
    void operator()(cJSON* p) const { cJSON_Delete(p); }
};

}  // namespace

// The range check keeps the index inside the table of 34 entries, whose entry 0 is empty.
const char* ProvincePinyin(int district) { return district >= 1 && district <= 33 ? kProvincePinyin[district] : ""; }

bool DistrictFileJson(const RegionModel& model, std::string* out, std::string* why) {
    Catalog catalog;
    if (!BuildCatalog(model, &catalog, why)) return false;
    // The cities are numbered as the search data's district tree numbers
    // them: the pages search and look up traffic by these ids.
    const PoiModel search(model);
    // The root owns every item added to it, so nothing below is freed singly.
    std::unique_ptr<cJSON, DistrictJsonDeleter> root(cJSON_CreateObject());
    cJSON* wl = cJSON_AddArrayToObject(root.get(), "wl");
    // The catalogue holds one province per district, in district order.
    for (std::size_t i = 0; i < model.districts.size() && i < catalog.country.children.size(); ++i) {
        const int number = model.districts[i].number;
        const CatalogRecord& province = catalog.country.children[i];
        cJSON* p = cJSON_CreateObject();
        // Attached before it is filled, so that a return from the city loop frees it with the
        // root.
        cJSON_AddItemToArray(wl, p);
        cJSON_AddNumberToObject(p, "pi", number);
        // The district number indexes the name table directly and must lie within it.
        cJSON_AddStringToObject(p, "pn", navi::kRPDistrictNames[number]);
        cJSON_AddStringToObject(p, "py", ProvincePinyin(number));
        cJSON* pl = cJSON_AddArrayToObject(p, "pl");
        const SearchDistrict* searchProvince = search.Province(number);
        for (std::size_t k = 0; k < province.children.size(); ++k) {
            const CatalogRecord& city = province.children[k];
            // A province missing from the search tree, or one with fewer cities there, ends in an
            // error; skipping the city would leave the picker without it.
            if (!searchProvince || k >= searchProvince->children.size()) {
                *why = "the search data has no city for " + city.name;
                return false;
            }
            cJSON* c = cJSON_CreateObject();
            cJSON_AddItemToArray(pl, c);
            cJSON_AddNumberToObject(c, "ci", searchProvince->children[k]);
            cJSON_AddStringToObject(c, "cn", city.name.c_str());
            cJSON_AddNumberToObject(c, "rc", city.its != 0 ? 1 : 0);
        }
    }
    // The text is a separate allocation by cJSON, outside the tree, so it is released with
    // cJSON_free after copying.
    char* text = cJSON_Print(root.get());
    if (!text) {
        *why = "the district file could not be composed";
        return false;
    }
    *out = std::string(text) + "\n";
    cJSON_free(text);
    return true;
}

bool WriteDistrictFile(const RegionModel& model, const std::string& path, std::string* why) {
    std::string text;
    // On failure nothing is written, and a file already at path stays as it is.
    if (!DistrictFileJson(model, &text, why)) return false;
    return WriteDataFile(path, text, why);
}

}  // namespace tamor_datagen
