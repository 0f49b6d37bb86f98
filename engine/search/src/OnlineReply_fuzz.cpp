// libFuzzer target: replies of the place service. The first byte chooses
// the reader (0 suggestions, 1 a place search that takes city entries, 2 one
// that skips them, 3 the geocoder; bits 2-5 the capacity); the rest is the
// reply text as it arrives.
#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>

#include "engine/search/src/OnlineSearchEngine.h"
#include "vi/vos/vbase/VCMMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool loaded = (_tamor_vi::CVCMMap::LoadCodePageTables(), true);
    (void)loaded;
    if (size < 1) return 0;
    cJSON* root = cJSON_ParseWithLength(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!root) return 0;
    using navi_engine_search::OnlineSearchEngine;
    const int capacity = (data[0] >> 2) & 0xF;
    _NE_Search_POIInfo_t pois[16];
    int count = capacity;
    switch (data[0] & 3) {
        case 0: {
            _NE_Search_SugResult_t sug;
            OnlineSearchEngine::ReadSuggestions(root, &sug);
            break;
        }
        case 1:
        case 2:
            OnlineSearchEngine::ReadPlaces(root, (data[0] & 3) == 1, &count, pois);
            break;
        default:
            OnlineSearchEngine::ReadGeocoderPois(root, &count, pois);
            break;
    }
    cJSON_Delete(root);
    return 0;
}
