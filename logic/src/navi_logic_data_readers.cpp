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

}  // namespace

int NL_CheckDownloadedDataFile(int type, const char* fileName, const _tamor_vi::CVString& path) {
    if (!fileName) fileName = "";
    if (type == 0) return RPCheckRouteFile(path.GetBuffer()) == RPDB_OK ? 1 : 0;
    // The other kinds by the format their headers carry.
    const char* format = navi_engine_data_manager::NeDmExpectedFormatVersion(type);
    if (!format) return 1;
    if (std::strcmp(format, navi_engine_search::kSEDataFormatVersion) == 0) return CheckSearchFile(path, fileName);
    const int packageFormat = std::atoi(format);
    if (packageFormat == 1000 || packageFormat == 2000) {
        _tamor_framework::CQVMDInfo info;
        return _tamor_framework::QVMDCheckPackageFile(path, packageFormat, &info) == _tamor_framework::kQVMDPackageGood
                   ? 1
                   : 0;
    }
    return 1;
}

void NL_InstallDataFileReaders() {
    navi_engine_data_manager::CNaviEngineDataSettings::SetFileReaderCheck(&NL_CheckDownloadedDataFile);
}

}  // namespace navi
