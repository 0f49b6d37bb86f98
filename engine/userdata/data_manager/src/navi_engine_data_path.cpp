#include "engine/userdata/data_manager/src/navi_engine_data_path.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/guidance/util/NaviText.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VSysInfo.h"

namespace navi_engine_data_manager {

namespace {

constexpr int kHighDensityDpi = 180;
constexpr int kDefaultDpi = 240;

CVString Decimal(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", n);
    return CVString(buf);
}

}  // namespace

int DensityClassForDpi(int dpi) { return dpi >= kHighDensityDpi ? 1 : 2; }

int ScreenDpi() {
    int dpi = 0;
    if (!_tamor_vi::CVSysInfo::GetScreenDPI(&dpi) || dpi <= 0) dpi = kDefaultDpi;
    return dpi;
}

const char* DensityFolderName(int densityClass) { return densityClass == 1 ? "h/" : "l/"; }

int UrlPathIndexOfType(int type) {
    switch (type) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 10:
        case 11:
            return 0;
        case 5:
            return 1;
        case 6:
            return 2;
        case 7:
            return 3;
        case 8:
            return 4;
        case 12:
            return 5;
        default:
            return -1;
    }
}

bool IsPlainFileName(const char* name) {
    if (!name || !*name) return false;
    const std::size_t n = std::strlen(name);
    if (n >= static_cast<std::size_t>(kNeDmNameSize)) return false;
    // GBK trail bytes start at 0x40, so "/" (0x2F) and "." (0x2E) are always
    // characters of their own; a backslash (0x5C) may be a trail byte, and is
    // refused all the same.
    if (std::strchr(name, '/') || std::strchr(name, '\\')) return false;
    return std::strstr(name, "..") == nullptr;
}

std::string PathUtf8(const CVString& path) { return navi::NWideToUtf8(path); }

int CNaviEngineDataPaths::Init(const CVString& dataRoot, int densityClass) {
    if (dataRoot.IsEmpty()) return 0;
    m_dataRoot = _tamor_vi::VEnsureTrailingSlash(dataRoot);
    m_provinceRoot = m_dataRoot + "navi/";
    m_densityClass = densityClass == 1 ? 1 : 2;
    m_mapFolder = m_dataRoot + "vmp/" + DensityFolderName(m_densityClass);
    return 1;
}

CVString CNaviEngineDataPaths::ProvinceFolder(int provinceId) const {
    if (provinceId == kNeDmRootProvinceId) return m_dataRoot;
    return m_provinceRoot + Decimal(provinceId) + "/";
}

CVString CNaviEngineDataPaths::ProvinceCfgPath(int provinceId) const {
    return m_provinceRoot + Decimal(provinceId) + "/" + Decimal(provinceId) + ".cfg";
}

int CNaviEngineDataPaths::Join(const CVString& folder, const char* name, CVString* out) {
    if (!IsPlainFileName(name)) {
        const std::string shown = name ? std::string(name, strnlen(name, kNeDmNameSize)) : std::string();
        return V_FAIL(0, "%s: \"%s\" is not a plain file name", PathUtf8(folder).c_str(), shown.c_str());
    }
    *out = _tamor_vi::VJoinPath(folder, CVString(name));
    return 1;
}

int CNaviEngineDataPaths::FilePaths(int provinceId, const _NE_DM_FileInfo_t& file, _NE_DM_FilePaths_t* out) const {
    const bool mapPackage = file.type == 4 || file.type == 8;
    const CVString& folder = mapPackage ? m_mapFolder : file.type == 9 ? m_dataRoot : ProvinceFolder(provinceId);
    _NE_DM_FilePaths_t p;
    if (!Join(folder, file.fileName, &p.file)) return 0;
    p.temp = p.file + "_tmp";
    // Every file, type 9 too, is collected beside its name: what stands
    // under the name is whole and checked, or the file it replaces.
    p.download = p.temp;
    if (mapPackage && file.realName[0] && !Join(m_mapFolder, file.realName, &p.installed)) return 0;
    // A package downloaded under the name the map engine uses is its own
    // installed copy: nothing beside it to check, or to delete for it.
    if (p.installed == p.file) p.installed = CVString();
    *out = p;
    return 1;
}

}  // namespace navi_engine_data_manager
