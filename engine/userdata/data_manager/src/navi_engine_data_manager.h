#pragma once
// The offline data manager: which data packages exist per province, which
// of them are on the phone, partly downloaded, complete or waiting for an
// update. CNaviEngineDataManager is the façade over the util manager (the
// local configuration "naviDataCfg.dat") and the version manager (the files
// on disk); the download side (requests to the update service, the
// download thread and its tasks, the application package) plugs in on the
// same configuration, lock and paths.
//
// Created once by the logic layer at engine start; the configuration in
// memory is the truth between Create and Release and is written back after
// every change.
#include "engine/userdata/data_manager/src/navi_engine_data_manager_def.h"
#include "engine/userdata/data_manager/src/navi_engine_util_manager.h"
#include "engine/userdata/data_manager/src/navi_engine_version_manager.h"
#include "vi/vos/vbase/VString.h"

namespace navi_engine_data_manager {

class CNaviEngineDataManagerIF {
public:
    // The manager started on a start-up record: null when the record is
    // incomplete (no data path, no callback), "naviDataCfg.dat" is missing
    // or malformed, or the map-package folder cannot be made. The last
    // failure says why.
    static CNaviEngineDataManagerIF* Create(const _NE_DM_InitParam_t* param);
    static void Release(CNaviEngineDataManagerIF* manager);

    // The ids of the provinces whose files disagree with the configuration,
    // at most *count (in: capacity, out: written). 2, or 0 for no array.
    virtual int CheckVer(int ids[], unsigned* count) = 0;
    // The provinces a filter takes (0 nothing downloaded, 1 partly, 2
    // complete, 3 complete with an update not begun, 4 complete with an
    // update begun, 5 and above all), at most *count (in: capacity, out:
    // written). 1, or 0 without provinces or array.
    virtual int GetDataItemTable(unsigned filter, _NE_DM_DataItem_t items[], unsigned* count) = 0;
    // Puts a complete province's downloaded files in place: 1 done or
    // nothing to do, 0 failed or no such province.
    virtual int RenameProvinceData(int provinceId) = 0;
    // Checks a province's files again (after data was copied onto the
    // phone) and writes the configuration: 1 when it is complete afterwards.
    virtual int CheckProvinceFolderStatus(int provinceId) = 0;
    // The city ids of a province's map packages, at most *count (in:
    // capacity, out: written). 1 province found, 0 otherwise.
    virtual int GetProvinceCityIds(int provinceId, int cityIds[], unsigned* count) = 0;
    // 1 when every speech file of the city is downloaded (and there is one).
    virtual int CheckCityDownload(int provinceId, int cityId) = 0;

    virtual ~CNaviEngineDataManagerIF() = default;
};

class CNaviEngineDataManager : public CNaviEngineDataManagerIF {
public:
    CNaviEngineDataManager();
    ~CNaviEngineDataManager() override;
    CNaviEngineDataManager(const CNaviEngineDataManager&) = delete;
    CNaviEngineDataManager& operator=(const CNaviEngineDataManager&) = delete;

    // Start-up steps in order; NE_Ret_DataManager_Success or _Fail.
    int Init(const _NE_DM_InitParam_t* param);
    void UnInit();

    int CheckVer(int ids[], unsigned* count) override;
    int GetDataItemTable(unsigned filter, _NE_DM_DataItem_t items[], unsigned* count) override;
    int RenameProvinceData(int provinceId) override;
    int CheckProvinceFolderStatus(int provinceId) override;
    int GetProvinceCityIds(int provinceId, int cityIds[], unsigned* count) override;
    int CheckCityDownload(int provinceId, int cityId) override;

    // ---- for the download side ----
    int DensityClass() const { return m_densityClass; }
    const CVString& ServerUrl() const { return m_serverUrl; }  // empty: no service configured
    const CVString& DataRoot() const { return m_dataRoot; }
    // The configuration; use it under the util manager's ConfigLock.
    _NE_DM_DataCfg_t* Configuration() { return &m_config; }
    CNaviEngineUtilManager* UtilManager() { return m_utilManager; }
    CNaviEngineVersionManager* VersionManager() { return m_versionManager; }
    // Raises an event at the start-up record's callback.
    void Notify(int first, int code, int second);

    // Whether a province matches a filter of GetDataItemTable.
    static bool MatchesFilter(const _NE_DM_ProvinceInfo_t& province, unsigned filter);

private:
    _NE_DM_ProvinceInfo_t* FindProvince(int provinceId);

    int m_densityClass = 1;
    CVString m_serverUrl;
    CVString m_dataRoot;
    _NE_DM_DataCfg_t m_config{};
    CNaviEngineVersionManager* m_versionManager = nullptr;
    CNaviEngineUtilManager* m_utilManager = nullptr;
    NE_DM_Callback m_callback = nullptr;
    void* m_context = nullptr;
};

}  // namespace navi_engine_data_manager
