/*
 * Keeps a copy of the configuration and derives from it the data root and the folder name of a
 * province. Folder entries are indexed by engine province id, while SEDefaultProvinceDirs fills
 * them with application numbers taken from the inverse district table.
 */
#include "engine/search/src/SearchEngine.h"

#include <cstring>
#include <string>

#include "engine/search/src/SearchDistrictTable.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vbase/VString.h"

namespace navi_engine_search {

SearchEngine::SearchEngine(const _NE_Search_Config_t* config) {
    if (config)
        m_config = *config;
    else
        std::memset(&m_config, 0, sizeof m_config);
}

SearchEngine::~SearchEngine() = default;

namespace {

// The configuration entry of a province's folder name.
int FolderEntry(int province) {
    if (province >= 1 && province <= 32) return province;
    return province == 2909 ? 33 : 0;
}

}  // namespace

_tamor_vi::CVString SearchEngine::DataPath() const {
    return _tamor_vi::VEnsureTrailingSlash(_tamor_vi::CVString(m_config.usDataPath));
}

_tamor_vi::CVString SearchEngine::FolderName(int province) const {
    // One unit longer than an entry and zeroed, so a name that fills all 16 units still ends.
    unsigned short name[kSEProvinceDirUnits + 1] = {};
    std::memcpy(name, m_config.usProvinceDir[FolderEntry(province)], sizeof m_config.usProvinceDir[0]);
    return _tamor_vi::CVString(name);
}

void SEDefaultProvinceDirs(_NE_Search_Config_t* config) {
    for (int e = 0; e < kSEProvinceDirs; ++e) {
        // For example, e = 22 gives application number 5 and so the folder "5"; entry 0 gives
        // "32".
        const int app = e == 0    ? SEAppProvinceNumber(2910)
                        : e == 33 ? SEAppProvinceNumber(2909)
                                  : SEAppProvinceNumber(e);
        const std::string name = std::to_string(app);
        std::memset(config->usProvinceDir[e], 0, sizeof config->usProvinceDir[e]);
        for (std::size_t i = 0; i < name.size() && i + 1 < kSEProvinceDirUnits; ++i)
            config->usProvinceDir[e][i] = static_cast<unsigned char>(name[i]);
    }
}

}  // namespace navi_engine_search
