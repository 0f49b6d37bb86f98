#pragma once
// CNaviEngineVersionManager: compares the data files on disk with the file
// records of the local configuration and sets every file's status and
// bytes on disk and every province's status, update flag, consistent flag
// and byte counters from what it finds. It runs over all provinces when the
// data manager starts, for one province when data was copied onto the
// phone, and it merges a completely downloaded update into the province's
// lists and puts the downloaded "_tmp" files in place of the old ones.
//
// Every public operation takes the configuration lock of the util manager
// for as long as it works on the records.
#include <cstdint>

#include "engine/userdata/data_manager/src/navi_engine_data_manager_def.h"
#include "engine/userdata/data_manager/src/navi_engine_data_path.h"
#include "engine/userdata/data_manager/src/navi_engine_util_manager.h"

namespace navi_engine_data_manager {

// Header texts of a data file: at most 16 bytes each.
constexpr int kNeDmHeaderTextSize = 17;

// The format version a file type's header must carry: "2.1.0" for the
// search-format files (1, 2, 5, 6, 11, 12), "2.0.0" for speech files (10),
// "1000" for map packages (4, 8); null when any will do.
const char* NeDmExpectedFormatVersion(int type);

class CNaviEngineVersionManager {
public:
    CNaviEngineVersionManager() = default;
    virtual ~CNaviEngineVersionManager() = default;
    CNaviEngineVersionManager(const CNaviEngineVersionManager&) = delete;
    CNaviEngineVersionManager& operator=(const CNaviEngineVersionManager&) = delete;

    // 1; 2 for an empty root or no util manager.
    int Init(const CVString& dataRoot, int densityClass, CNaviEngineUtilManager* utilManager);

    const CNaviEngineDataPaths& Paths() const { return m_paths; }

    // The versions in a file's header by its type: 2 read (texts empty for
    // the types without a header), 1 the file is shorter than 64 bytes and
    // has no header, 0 it cannot be opened or read. size gets its length.
    int ReadFileVersions(const CVString& path, int type, char formatVersion[kNeDmHeaderTextSize],
                         char dataVersion[kNeDmHeaderTextSize], uint32_t* size);
    // Whether a file's header versions are those its record asks for, and
    // its size. 1 when the file could be opened, else 0 (both flags 0).
    int CheckVersionAndSizeConsist(const CVString& path, const _NE_DM_FileInfo_t* record, int* formatOk, int* dataOk,
                                   uint32_t* size);
    // The same, both flags as one: 1 when both are ok.
    int CheckVersionAndSizeConsist(const CVString& path, const _NE_DM_FileInfo_t* record, uint32_t* size);
    // Both versions ok, the size of the record, and a header its reader
    // opens (the check installed in CNaviEngineDataSettings).
    bool IsFileComplete(const CVString& path, const _NE_DM_FileInfo_t* record, uint32_t* size);
    // The length of a file that can be opened for reading, else 0.
    uint32_t GetFileSize(const CVString& path);

    // Checks one province against its files (and a side-loaded
    // "<id>/<id>.cfg", which is applied and deleted); status gets the
    // province's status. 1, or 0 for no province.
    int CheckProvinceFolderStatus(_NE_DM_ProvinceInfo_t* province, int* status);
    // The province's records, its status and its consistent flag from its
    // files alone, as CheckProvinceFolderStatus sets them short of putting
    // the downloads in place. 1, or 0 for no province.
    int RefreshProvinceFromFiles(_NE_DM_ProvinceInfo_t* province);
    int CheckProvinceConsistWithSingleCfgInfo(_NE_DM_ProvinceInfo_t* province, _NE_DM_ProvinceInfo_t* cfg);
    int CheckProvinceConsistWithoutSingleCfgInfo(_NE_DM_ProvinceInfo_t* province);
    int CheckFileStatusWithoutSingleCfgInfo(_NE_DM_ProvinceInfo_t* province, _NE_DM_FileInfo_t* file, int isBase);
    int ScanNeedUpdateFileList(_NE_DM_ProvinceInfo_t* province);
    int CopyFileInfo(_NE_DM_ProvinceInfo_t* province, const _NE_DM_FileInfo_t* record, int toBase);
    int SetProvinceStatus(_NE_DM_ProvinceInfo_t* province);
    int SetProvinceUpdate(_NE_DM_ProvinceInfo_t* province);
    int CalcProvinceDownloadedSize(_NE_DM_ProvinceInfo_t* province);
    // Puts each downloaded "_tmp" file of a consistent, complete province
    // without a pending update in place of its file (rename over it). 1
    // done or nothing to do, 0 when a rename failed or for no province.
    int RenameProvinceData(_NE_DM_ProvinceInfo_t* province);
    // CheckProvinceFolderStatus for every province: 2, or 0 without provinces.
    int ScanDataFilesToRefreshInfo(_NE_DM_DataCfg_t* cfg);
    // The ids of the provinces whose consistent flag is 0, at most *count of
    // them; *count gets the number written. 2, or 0 without provinces or ids.
    int GetInconsistDistrictList(const _NE_DM_DataCfg_t* cfg, int ids[], unsigned* count);

private:
    // The record of a list with the same "fn", or null.
    static _NE_DM_FileInfo_t* FindByName(_NE_DM_FileInfo_t* files, int count, const char* fileName);
    // Sets an update record from its "_tmp" file: status 2 or 1 by size when
    // the file checks ok against it, else the file is deleted and the record
    // starts again (status 1, nothing on disk).
    void TakeUpdateTemp(const CVString& temp, _NE_DM_FileInfo_t* update);
    // The province's status, update flag and byte counts from its records.
    void SettleProvince(_NE_DM_ProvinceInfo_t* province);

    CNaviEngineDataPaths m_paths;
    CNaviEngineUtilManager* m_util = nullptr;
};

}  // namespace navi_engine_data_manager
