/*
 * Fills an offline search configuration and prints results as lines, turning UTF-16 fields and
 * integer coordinates into text on the way; a scoped object redirects the engine log.
 */
#include "cli/PoiSearch.h"

#include <cstdlib>
#include <cstring>

#include "cli/Text.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VLog.h"

namespace tamor_cli {

bool SearchConfig(const std::string& dir, _NE_Search_Config_t* config) {
    std::memset(config, 0, sizeof *config);
    config->enNetMode = 0;
    const _tamor_vi::CVString path = FromUtf8(_tamor_vi::VEnsureTrailingSlash(dir));
    // A path that exactly fills the field is refused too, so a zero unit from the memset remains
    // as terminator.
    if (path.GetLength() >= navi_engine_search::kSEDataPathUnits) return false;
    std::memcpy(config->usDataPath, path.GetBuffer(), static_cast<size_t>(path.GetLength()) * 2);
    navi_engine_search::SEDefaultProvinceDirs(config);
    return true;
}

std::string Wide(const unsigned short* units, int max) { return _tamor_vi::CVCMMap::Utf8Of(units, max); }

std::string Degrees(int32_t v) {
    char b[32];
    // The sign is printed separately because the integer division would lose it: -50000 gives 0
    // and 50000, printed as "-0.50000".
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
    // The second bound keeps the loop inside telArray if the record's count is larger.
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
    // The log leaves the stream before it is closed, and goes to standard error whatever stream it
    // had before.
    _tamor_vi::VSetLogStream(stderr);
    std::fclose(m_null);
}

}  // namespace tamor_cli
