#include "logic/src/navi_logic_data_readers.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"
#include "engine/guidance/route_plan/offline/data/RPFileCheck.h"
#include "engine/userdata/data_manager/src/navi_engine_data_settings.h"
#include "engine/userdata/data_manager/src/navi_engine_version_manager.h"
#include "framework/mapdata/vmap/QVMDInfo.h"
#include "vi/com/datafile/CommonHeader.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

namespace navi {

namespace {

int CheckSearchFile(const _tamor_vi::CVString& path, const char* fileName) {
    _tamor_vi::CVFile f;
    if (!f.Open(path, _tamor_vi::CVFile::kRead)) return V_FAIL(0, "%s: cannot be opened", fileName);
    navi_engine_search::SECommonHeader header;
    if (!navi_engine_search::ReadCommonHeader(&f, &header) ||
        !navi_engine_search::VerifyCommonHeader(&header, navi_engine_search::kSEDataFormatVersion))
        return V_FAIL(0, "%s: not a search data file: %s", fileName, _tamor_vi::VLastFailure().message);
    return 1;
}

// The header of a map package of a format, as the map opens it.
int CheckPackageHeader(const _tamor_vi::CVString& path, const char* fileName, int format) {
    _tamor_vi::CVFile f;
    if (!f.Open(path, _tamor_vi::CVFile::kRead)) return V_FAIL(0, "%s: cannot be opened", fileName);
    unsigned char header[256];
    const int size = _tamor_framework::CQVMDInfo::GetHeaderSize();
    _tamor_framework::CQVMDInfo info;
    if (f.Read(header, sizeof header) != sizeof header || info.Read(header, sizeof header) != size ||
        info.formatVersion != format)
        return V_FAIL(0, "%s: not a map package of format %d", fileName, format);
    return 1;
}

// The file as its reader takes it: whole, or only what opening it reads.
int CheckDataFile(int type, const char* fileName, const _tamor_vi::CVString& path, bool whole) {
    if (!fileName) fileName = "";
    if (type == 0) {
        // Type 0 is any file without a header to check: the route data
        // (".rp") are read as the route planner reads them, the segmenter's
        // models beside them are not looked into here.
        const std::size_t n = std::strlen(fileName);
        if (n < 3 || std::strcmp(fileName + n - 3, ".rp") != 0) return 1;
        return RPCheckRouteFile(path.GetBuffer(), whole) == RPDB_OK ? 1 : 0;
    }
    // The other kinds by the format their headers carry.
    const char* format = navi_engine_data_manager::NeDmExpectedFormatVersion(type);
    if (!format) return 1;
    if (std::strcmp(format, navi_engine_search::kSEDataFormatVersion) == 0) return CheckSearchFile(path, fileName);
    const int packageFormat = std::atoi(format);
    if (packageFormat == 1000 || packageFormat == 2000) {
        if (!whole) return CheckPackageHeader(path, fileName, packageFormat);
        _tamor_framework::CQVMDInfo info;
        return _tamor_framework::QVMDCheckPackageFile(path, packageFormat, &info) == _tamor_framework::kQVMDPackageGood
                   ? 1
                   : 0;
    }
    return 1;
}

}  // namespace

int NL_CheckDownloadedDataFile(int type, const char* fileName, const _tamor_vi::CVString& path) {
    return CheckDataFile(type, fileName, path, true);
}

int NL_CheckDataFileHeader(int type, const char* fileName, const _tamor_vi::CVString& path) {
    return CheckDataFile(type, fileName, path, false);
}

void NL_InstallDataFileReaders() {
    navi_engine_data_manager::CNaviEngineDataSettings::SetFileReaderCheck(&NL_CheckDownloadedDataFile);
    navi_engine_data_manager::CNaviEngineDataSettings::SetFileHeaderCheck(&NL_CheckDataFileHeader);
}

}  // namespace navi
