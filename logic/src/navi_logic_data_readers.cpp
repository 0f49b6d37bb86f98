#include "logic/src/navi_logic_data_readers.h"

#include <string>

#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"
#include "engine/guidance/route_plan/offline/data/RPFileCheck.h"
#include "engine/search/src/CommonHeader.h"
#include "engine/userdata/data_manager/src/navi_engine_data_settings.h"
#include "framework/mapdata/vmap/QVMDInfo.h"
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
    switch (type) {
        case 0:
            return RPCheckRouteFile(path.GetBuffer()) == RPDB_OK ? 1 : 0;
        case 1:
        case 2:
        case 5:
        case 6:
        case 11:
        case 12:
            return CheckSearchFile(path, fileName);
        case 4:
        case 8: {
            _tamor_framework::CQVMDInfo info;
            return _tamor_framework::QVMDCheckPackageFile(path, 0, &info) == _tamor_framework::kQVMDPackageGood ? 1 : 0;
        }
        default:
            return 1;
    }
}

void NL_InstallDataFileReaders() {
    navi_engine_data_manager::CNaviEngineDataSettings::SetFileReaderCheck(&NL_CheckDownloadedDataFile);
}

}  // namespace navi
