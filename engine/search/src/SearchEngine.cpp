#include "engine/search/src/SearchEngine.h"

#include <cstring>

namespace navi_engine_search {

SearchEngine::SearchEngine(const _NE_Search_Config_t* config) {
    if (config)
        m_config = *config;
    else
        std::memset(&m_config, 0, sizeof m_config);
}

SearchEngine::~SearchEngine() = default;

}  // namespace navi_engine_search
