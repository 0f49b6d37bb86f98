#pragma once
// What the engines' tests search: the city region of seed 1 with its
// province of route district 1 written as search data (a main file, update
// file 1 and a deletion file) and the segmenter's models, in a temporary
// folder, and the configuration of a search over it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/search/src/NaviEngineSearchIF.h"
#include "engine/search/src/SearchEngine.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/SearchDataWriter.h"
#include "tools/datagen/SegmenterModelWriter.h"

namespace tamor_test {

// A zero-terminated UTF-16 copy of a UTF-8 text.
inline std::vector<unsigned short> WideText(const std::string& utf8) {
    const std::u16string u = tamor_datagen::Utf16Of(utf8);
    std::vector<unsigned short> w(u.begin(), u.end());
    w.push_back(0);
    return w;
}

// A search over the data folder dir in a net mode, with the folder names the
// logic layer gives.
inline _NE_Search_Config_t SearchConfigFor(const std::string& dir, int netMode) {
    _NE_Search_Config_t c;
    std::memset(&c, 0, sizeof c);
    c.enNetMode = netMode;
    const std::vector<unsigned short> path = WideText(dir + "/");
    std::copy(path.begin(), path.end(), c.usDataPath);
    navi_engine_search::SEDefaultProvinceDirs(&c);
    return c;
}

// A search interface released when it goes.
struct SearchReleaser {
    void operator()(navi_engine_search::CNaviEngineSearchIF* s) const {
        navi_engine_search::CNaviEngineSearchIF::Release(s);
    }
};
using SearchPtr = std::unique_ptr<navi_engine_search::CNaviEngineSearchIF, SearchReleaser>;

struct SearchProvinceData {
    static constexpr int kRouteDistrict = 1;

    tamor_datagen::RegionModel region;
    std::unique_ptr<tamor_datagen::PoiModel> model;
    TempDir dir;
    std::vector<tamor_datagen::ModelPoi> pois;  // the province's first 3000

    // Generates and writes it: false with the reason.
    bool Write(std::string* err) {
        if (!tamor_datagen::GenerateRegion("city", 1, &region)) {
            *err = "the region cannot be generated";
            return false;
        }
        model.reset(new tamor_datagen::PoiModel(region));
        tamor_datagen::SearchDataOptions one;
        one.routeDistrict = kRouteDistrict;
        tamor_datagen::SegmenterReport seg;
        if (!tamor_datagen::WriteSearchData(*model, dir.path(), one, nullptr, err) ||
            !tamor_datagen::WriteSegmenterModels(*model, dir.path(), &seg, err))
            return false;
        pois = model->Pois(kRouteDistrict, 3000);
        return true;
    }
};

}  // namespace tamor_test
