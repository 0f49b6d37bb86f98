#include "cli/PoiSearch.h"

#include <cstdlib>
#include <cstring>

#include "cli/Text.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VLog.h"

namespace tamor_cli {

bool SearchConfig(const std::string& dir, _NE_Search_Config_t* config) {
    std::memset(config, 0, sizeof *config);
    config->enNetMode = 0;
    const _tamor_vi::CVString path = FromUtf8(_tamor_vi::VEnsureTrailingSlash(dir));
    if (path.GetLength() >= navi_engine_search::kSEDataPathUnits) return false;
    std::memcpy(config->usDataPath, path.GetBuffer(), static_cast<size_t>(path.GetLength()) * 2);
    navi_engine_search::SEDefaultProvinceDirs(config);
    return true;
}

std::string Wide(const unsigned short* units, int max) {
    // A surrogate pair (an online name's emoji) is one four-byte character;
    // a lone surrogate is no character and is shown as U+FFFD.
    std::string out;
    auto put = [&](uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    for (int i = 0; i < max && units[i]; ++i) {
        const uint32_t u = units[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < max && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            put(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else {
            put(u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
        }
    }
    return out;
}

std::string Degrees(int32_t v) {
    char b[32];
    std::snprintf(b, sizeof b, "%s%d.%05d", v < 0 ? "-" : "", std::abs(v) / 100000, std::abs(v) % 100000);
    return b;
}

void PrintPoi(int rank, const _NE_Search_POIInfo_t& p, const char* indent) {
    if (p.eType == 1) {
        std::printf("%s%d. city %d %s: %d results\n", indent, rank, p.nDistrictID,
                    Wide(p.strName.usName, kNESearchPoiNameUnits).c_str(), p.nWeight);
        return;
    }
    std::string tels;
    for (unsigned i = 0; i < p.nTelCount && i < kNESearchTelMax; ++i)
        tels += (i ? ", " : "") + Wide(p.telArray[i].usTel, kNESearchTelUnits);
    std::printf("%s%d. %s | %s | %s | %s,%s | weight %d | district %d | id 0x%08x\n", indent, rank,
                Wide(p.strName.usName, kNESearchPoiNameUnits).c_str(),
                Wide(p.strDiscription, kNESearchDescriptionUnits).c_str(), tels.empty() ? "-" : tels.c_str(),
                Degrees(p.guidePoint.iLongitude).c_str(), Degrees(p.guidePoint.iLatitude).c_str(), p.nWeight,
                p.nDistrictID, p.unID);
}

QuietEngineLog::QuietEngineLog(bool on) {
    if (on) m_null = std::fopen("/dev/null", "w");
    if (m_null) _tamor_vi::VSetLogStream(m_null);
}

QuietEngineLog::~QuietEngineLog() {
    if (!m_null) return;
    _tamor_vi::VSetLogStream(stderr);
    std::fclose(m_null);
}

}  // namespace tamor_cli
