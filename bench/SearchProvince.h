#pragma once
// The search benchmarks' province: route district 1 of the generated
// "province" region of seed 11, its search data written once into the
// benchmark data folder (a few minutes) and cached there, and the flat
// API's search handle over it.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "engine/search/src/SearchDistrictTable.h"
#include "logic/src/navi_logic_search_if.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/SearchDataWriter.h"
#include "tools/datagen/SegmenterModelWriter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VLog.h"

namespace tamor_bench {

struct SearchProvince {
    void* handle = nullptr;  // null when the data could not be written or read
    int engineId = 0;        // the search data's number of the province
    int app = -1;            // the application's number of it
};

// Calls poi for each POI of the province (the model of the written data),
// then opens the flat API's search handle over it. The log goes nowhere.
inline SearchProvince OpenSearchProvince(const std::function<void(const tamor_datagen::ModelPoi&)>& poi) {
    SearchProvince out;
    tamor_datagen::RegionModel region;
    if (!tamor_datagen::GenerateRegion("province", 11, &region)) return out;
    tamor_datagen::PoiModel model(region);
    const std::string dir = std::string(TAMOR_BENCH_DATA_DIR) + "/search-province";
    struct stat st;
    if (stat((dir + "/1/1.poi").c_str(), &st) != 0 || stat((dir + "/0/dict.model").c_str(), &st) != 0) {
        std::fprintf(stderr, "writing the province search data into %s (once; a few minutes)\n", dir.c_str());
        tamor_datagen::SearchDataOptions one;
        one.routeDistrict = 1;
        std::string why;
        if (!tamor_datagen::WriteSearchData(model, dir, one, nullptr, &why) ||
            !tamor_datagen::WriteSegmenterModels(model, dir, nullptr, &why)) {
            std::fprintf(stderr, "search data: %s\n", why.c_str());
            return out;
        }
    }
    model.ForEachPoi(1, [&](const tamor_datagen::ModelPoi& p) {
        poi(p);
        out.engineId = p.province;
        return true;
    });

    _tamor_vi::CVCMMap::LoadCodePageTables();
    if (std::FILE* none = std::fopen("/dev/null", "w")) _tamor_vi::VSetLogStream(none);
    static navi::_NL_Search_InitParam_t param;
    std::memset(&param, 0, sizeof param);
    auto setText = [](unsigned short* to, const std::string& s) {
        for (std::size_t i = 0; i < s.size(); ++i) to[i] = static_cast<unsigned char>(s[i]);
        to[s.size()] = 0;
    };
    setText(param.szDataPath, dir + "/");
    for (int i = 0; i < 34; ++i) setText(param.szDataName[i], std::to_string(i));
    void* handle = nullptr;
    if (navi::NL_Search_Create(&param, &handle) != 0 || !handle) return out;
    for (int app = 0; app < navi::NL_Search_ProvinceCount; ++app)
        if (navi_engine_search::SEEngineProvinceId(app) == out.engineId) out.app = app;
    if (out.app >= 0) out.handle = handle;
    return out;
}

}  // namespace tamor_bench
