// libFuzzer target: the local data configuration "naviDataCfg.dat" and a
// side-loaded province file. A configuration that reads is written again
// and must read back to the same text, and every record's names must give
// paths inside their folders.
#include <cJSON.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/userdata/data_manager/src/navi_engine_data_path.h"
#include "engine/userdata/data_manager/src/navi_engine_util_manager.h"
#include "vi/vos/VOS.h"

using namespace navi_engine_data_manager;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    return 0;
}

namespace {

void CheckPaths(const _NE_DM_ProvinceInfo_t& p, const CNaviEngineDataPaths& paths) {
    const _NE_DM_FileInfo_t* lists[] = {p.baseFiles, p.incrementFiles, p.updateFiles};
    const int counts[] = {p.baseCount, p.incrementCount, p.updateCount};
    for (int l = 0; l < 3; ++l)
        for (int i = 0; lists[l] && i < counts[l]; ++i) {
            _NE_DM_FilePaths_t out;
            if (!paths.FilePaths(p.id, lists[l][i], &out)) std::abort();  // the reader let a bad name through
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    CNaviEngineDataPaths paths;
    paths.Init(_tamor_vi::CVString("/d/"), 1);

    _NE_DM_DataCfg_t cfg{};
    if (CNaviEngineUtilManager::ParseDataCfgText(text, size, "fuzz", &cfg) == NE_DM_Cfg_Complete) {
        for (int i = 0; i < cfg.count; ++i) CheckPaths(cfg.provinces[i], paths);
        const std::string written = CNaviEngineUtilManager::DataCfgText(cfg);
        _NE_DM_DataCfg_t again{};
        if (CNaviEngineUtilManager::ParseDataCfgText(written.data(), written.size(), "again", &again) !=
                NE_DM_Cfg_Complete ||
            CNaviEngineUtilManager::DataCfgText(again) != written)
            std::abort();
        FreeDataCfg(&again);
    }
    FreeDataCfg(&cfg);

    cJSON* object = cJSON_ParseWithLength(text, size);
    _NE_DM_ProvinceInfo_t province{};
    if (object && CNaviEngineUtilManager::ParseProvinceObject(object, "fuzz", &province) == NE_DM_Cfg_Complete) {
        CheckPaths(province, paths);
        FreeProvinceFiles(&province);
    }
    cJSON_Delete(object);
    return 0;
}
