/*
 * Picks the map's first position and applies it. QMapShowStartView tries the given fix first and
 * falls back to the centre of the first record in the city directory; either way QMapCenterAt
 * reads the map's status, changes the centre and level, and writes it back.
 */
#include "app/mapview/QMapStartView.h"

#include "engine/guidance/util/CoordTransform.h"
#include "framework/mapcontrol/MapStatus.h"
#include "framework/mapdata/catalog/QVDCDirectory.h"
#include "logic/src/AppMan.h"
#include "logic/src/navi_logic_map_if.h"
#include "logic/src/navi_logic_statistics.h"
#include "platform/device/Device.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"

bool QMapRegionCenter(const std::string& cfgFolder, double* x, double* y, std::string* why) {
    _tamor_framework::CQVDCDirectory directory;
    // The folder is UTF-8: the engine's string holds it whole (GBK would
    // misread its bytes and name another folder).
    _tamor_vi::CVString folder;
    _tamor_vi::CVCMMap::Utf8ToString(folder, reinterpret_cast<const unsigned char*>(cfgFolder.data()),
                                     static_cast<int>(cfgFolder.size()));
    // A directory that loads but has no records fails too, which keeps the access to record 0
    // below in range.
    if (!directory.Load(folder) || directory.GetRecords().GetSize() == 0) {
        if (why) *why = cfgFolder + ": no city directory";
        return false;
    }
    const _tamor_vi::CVRect bound = directory.GetRecords()[0].bound;
    *x = (static_cast<double>(bound.left) + bound.right) / 2;
    *y = (static_cast<double>(bound.top) + bound.bottom) / 2;
    return true;
}

std::string QMapCfgFolder() { return tamor_platform::Device::DocumentsDirectory() + "cfg/" + CAppMan::DensityFolder(); }

bool QMapCenterAt(void* map, double x, double y, std::optional<float> level) {
    _tamor_framework::CMapStatus s;
    // These status calls answer 1 on success. Starting from the map's present status leaves its
    // other fields, such as the rotation, unchanged.
    if (!map || navi::NL_Map_GetMapStatus(map, &s) != 1) return false;
    s._CenterPt = {x, y, 0};
    if (level) s._Level = *level;
    return navi::NL_Map_SetMapStatus(map, s) == 1;
}

bool QMapShowStartView(void* map, const std::optional<tamor_platform::LocationFix>& position) {
    if (!map) return false;
    double x = 0, y = 0;
    bool placed = false;
    if (position) {
        double ll[2] = {0, 0};
        int mc[2] = {0, 0};
        // The second conversion runs only if the first succeeded. When either fails, the region's
        // centre replaces x and y below.
        placed = navi::NE_CoordTransform("wgs84ll", "gcj02ll", position->longitude, position->latitude, &ll[0],
                                         &ll[1]) == 0 &&
                 navi::NL_Util_LLToMC(ll, mc) == 0;
        x = mc[0];
        y = mc[1];
    }
    if (!placed && !QMapRegionCenter(QMapCfgFolder(), &x, &y, nullptr)) return false;
    return QMapCenterAt(map, x, y, static_cast<float>(kMapStartLevel));
}
