// libFuzzer target: the data update service's replies. The first byte
// chooses the form (even: a version check, odd: the download list of
// province 2); the rest is the reply, parsed into a small configuration.
// Whatever is taken must keep the configuration whole: every list as long
// as its count, every name a plain name, and the configuration written and
// read back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/userdata/data_manager/src/navi_engine_data_path.h"
#include "engine/userdata/data_manager/src/navi_engine_request_manager.h"
#include "engine/userdata/data_manager/src/navi_engine_util_manager.h"
#include "vi/vos/VOS.h"

using namespace navi_engine_data_manager;

namespace {

// Province 1 complete with an update list, 2 listed without files, 3 complete.
const char kConfig[] =
    "{\"cfv\":1,\"cv\":\"1\",\"cn\":3,\"cl\":["
    "{\"id\":1,\"na\":\"a\",\"bc\":1,\"bs\":5,\"ic\":0,\"is\":5,\"pv\":\"1\",\"pn\":0,\"u0\":\"\",\"ub\":\"\","
    "\"u1\":\"\",\"u2\":\"\",\"u3\":\"\",\"u4\":\"\",\"bl\":[{\"t\":\"1\",\"fn\":\"a\",\"sn\":\"a\",\"m\":\"x\","
    "\"fs\":5,\"s\":2}],\"fc\":1,\"fl\":[{\"t\":\"1\",\"fn\":\"a\",\"sn\":\"a\",\"m\":\"x\",\"fs\":5}]},"
    "{\"id\":2,\"na\":\"b\",\"pv\":\"1\",\"u0\":\"\",\"ub\":\"\",\"u1\":\"\",\"u2\":\"\",\"u3\":\"\",\"u4\":\"\","
    "\"bc\":0,\"bl\":[]},"
    "{\"id\":3,\"na\":\"c\",\"pv\":\"1\",\"u0\":\"\",\"ub\":\"\",\"u1\":\"\",\"u2\":\"\",\"u3\":\"\",\"u4\":\"\","
    "\"bc\":0,\"bl\":[]}]}";

void CheckProvince(const _NE_DM_ProvinceInfo_t& p, const CNaviEngineDataPaths& paths) {
    const _NE_DM_FileInfo_t* lists[] = {p.baseFiles, p.incrementFiles, p.updateFiles};
    const int counts[] = {p.baseCount, p.incrementCount, p.updateCount};
    for (int l = 0; l < 3; ++l) {
        if ((counts[l] > 0) != (lists[l] != nullptr)) std::abort();
        for (int i = 0; lists[l] && i < counts[l]; ++i) {
            _NE_DM_FilePaths_t out;
            if (!paths.FilePaths(p.id, lists[l][i], &out)) std::abort();  // a bad name was taken
            if (lists[l][i].status != 0 && p.id != 1) std::abort();       // a reply set a file's state
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const bool list = data[0] & 1;
    const char* text = reinterpret_cast<const char*>(data + 1);
    CNaviEngineUtilManager util;
    _NE_DM_DataCfg_t cfg{};
    if (CNaviEngineUtilManager::ParseDataCfgText(kConfig, sizeof kConfig - 1, "fuzz", &cfg) != NE_DM_Cfg_Complete)
        std::abort();
    cfg.provinces[0].status = cfg.provinces[2].status = NE_DM_Status_Complete;
    _NE_DM_New_APK_Info_t package{};
    int newApp = 0, newData = 0;
    if (list)
        CNaviEngineRequestManager::ParseListReply(text, size - 1, 2, &cfg, &util);
    else
        CNaviEngineRequestManager::ParseCheckReply(text, size - 1, &cfg, &util, &package, &newApp, &newData);
    if (newApp && (package.cMD5[32] != 0 || package.cUrl[sizeof package.cUrl - 1] != 0)) std::abort();

    CNaviEngineDataPaths paths;
    paths.Init(_tamor_vi::CVString("/d/"), 1);
    if (cfg.count != 3) std::abort();
    for (int i = 0; i < cfg.count; ++i) CheckProvince(cfg.provinces[i], paths);
    const std::string written = CNaviEngineUtilManager::DataCfgText(cfg);
    _NE_DM_DataCfg_t again{};
    if (CNaviEngineUtilManager::ParseDataCfgText(written.data(), written.size(), "again", &again) !=
            NE_DM_Cfg_Complete ||
        CNaviEngineUtilManager::DataCfgText(again) != written)
        std::abort();
    FreeDataCfg(&again);
    FreeDataCfg(&cfg);
    return 0;
}
