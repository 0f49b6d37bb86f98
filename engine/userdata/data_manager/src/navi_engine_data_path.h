#pragma once
// Where the offline data lies under the data root, and the one place every
// local path of a file record is made. A record's names come from the
// configuration file, a side-loaded province file or the update service, so
// a name is joined to its folder only when it is a plain file name.
//
//   data root/                 files of province 65535 and of type 9, "naviDataCfg.dat"
//   data root/navi/<id>/       a province's files and its side-loaded "<id>.cfg"
//   data root/vmp/h/ or l/     map packages (types 4 and 8), by screen density
#include <string>

#include "engine/userdata/data_manager/src/navi_engine_data_manager_def.h"
#include "vi/vos/vbase/VString.h"

namespace navi_engine_data_manager {

using _tamor_vi::CVString;

// Density class of a screen: 1 for 180 dots per inch or more (map packages
// in "h/"), else 2 ("l/").
int DensityClassForDpi(int dpi);
// The screen's density as the platform reports it (240 when it reports
// nothing), and its class.
int ScreenDpi();
// "h/" for class 1, "l/" otherwise.
const char* DensityFolderName(int densityClass);

// Which of a province's path parts ("ub", "u1" ... "u5": 0 to 5) a file's
// URL takes after "u0"; -1 for type 9, whose URL is the data file server's
// base URL + "fn", and for unknown types.
int UrlPathIndexOfType(int type);

// A name that may be joined to a folder: not empty, at most 79 bytes, no
// "/", "\" or "..".
bool IsPlainFileName(const char* name);

// The places of one file record.
struct _NE_DM_FilePaths_t {
    CVString file;       // the complete file
    CVString temp;       // file + "_tmp": where a download collects it
    CVString download;   // what a download writes: temp
    CVString installed;  // types 4 and 8 with an "rn" other than "fn": the package the map engine uses; else empty
};

class CNaviEngineDataPaths {
public:
    CNaviEngineDataPaths() = default;
    virtual ~CNaviEngineDataPaths() = default;

    // dataRoot gets a final "/" when it has none. 0 for an empty root.
    int Init(const CVString& dataRoot, int densityClass);

    const CVString& DataRoot() const { return m_dataRoot; }
    const CVString& ProvinceRoot() const { return m_provinceRoot; }
    const CVString& MapPackageFolder() const { return m_mapFolder; }
    int DensityClass() const { return m_densityClass; }

    // The folder of a province's files: the data root for 65535, else
    // "navi/<id>/".
    CVString ProvinceFolder(int provinceId) const;
    // The side-loaded configuration of a province: "navi/<id>/<id>.cfg".
    CVString ProvinceCfgPath(int provinceId) const;
    // Types 4 and 8 in the map-package folder, type 9 and province 65535 in
    // the data root, everything else in the province folder. 1, or 0 (with
    // the last failure set) when a name is not a plain file name.
    int FilePaths(int provinceId, const _NE_DM_FileInfo_t& file, _NE_DM_FilePaths_t* out) const;

    // folder + name for a plain file name (GBK bytes); 0 with the last
    // failure set otherwise, out untouched.
    static int Join(const CVString& folder, const char* name, CVString* out);

private:
    CVString m_dataRoot;
    CVString m_provinceRoot;
    CVString m_mapFolder;
    int m_densityClass = 1;
};

// The path as UTF-8 for messages and the file replacer.
std::string PathUtf8(const CVString& path);

}  // namespace navi_engine_data_manager
