// libFuzzer target: the usage log's configuration file. Whatever is taken
// must name files safely: 66 distinct characters, a 14-character key, a
// product id, and an upload address that is empty or plain http.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "engine/userdata/statistics/navi_engine_statistics_config.h"

using navi_engine_statistics::CNaviEngineStatisticsConfig;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CNaviEngineStatisticsConfig c;
    std::string why;
    if (!CNaviEngineStatisticsConfig::Parse(std::string(reinterpret_cast<const char*>(data), size), &c, &why)) {
        if (why.empty()) std::abort();  // a refusal says why
        return 0;
    }
    if (c.alphabet.size() != 66 || c.key.size() != 14 || c.product.empty()) std::abort();
    if (std::set<char>(c.alphabet.begin(), c.alphabet.end()).size() != 66) std::abort();
    for (char ch : c.alphabet)
        if (ch == '/' || ch == '\\' || ch == '.' || ch == 0) std::abort();
    if (!c.upload.empty() && c.upload.compare(0, 7, "http://") != 0) std::abort();
    if (c.fallbackWidth < 1 || c.fallbackHeight < 1) std::abort();
    return 0;
}
