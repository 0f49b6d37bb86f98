#pragma once
// The offline data manager: which data packages exist per province, which
// of them are on the phone, partly downloaded, complete or waiting for an
// update, and their download, update, pause and removal.
// CNaviEngineDataManager is the façade over five sub-managers on one
// in-memory configuration: the util manager (the local configuration
// "naviDataCfg.dat"), the version manager (the files on disk), the request
// manager (version checks and download lists from the data update
// service), the download manager (the download thread and its tasks) and
// the application package download.
//
// Created once by the logic layer at engine start; the configuration in
// memory is the truth between Create and Release and is written back after
// every change. The HTTP clients need the socket manager's thread
// (CVHttpClient::StartSocketManager), which the engine's owner starts.
#include "engine/guidance/util/ios/NMutex.h"
#include "engine/userdata/data_manager/src/navi_engine_data_manager_def.h"
#include "engine/userdata/data_manager/src/navi_engine_util_manager.h"
#include "engine/userdata/data_manager/src/navi_engine_version_manager.h"
#include "vi/vos/vbase/VString.h"

namespace navi_engine_data_manager {

class CNaviEngineRequestManager;
class CNaviEngineDownloadManager;
class CNaviEngineAppDownloadManager;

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
    // Asks the update service for a new application package and new data
    // and waits for the answer (bounded). 1 when a reply arrived; 0 when no
    // request could be sent, it failed or the wait ran out. *newApp and the
    // package, *newData and the complete provinces with an update (at most
    // *count, in: capacity, out: written). The configuration is written.
    virtual int CheckNewVer(int* newApp, _NE_DM_New_APK_Info_t* appInfo, int* newData, int ids[], unsigned* count) = 0;
    // Fetches the download list of a province that has none yet and waits
    // for it (bounded): 1 the list is known (asked for or there already), 2
    // it could not be had, 0 for an id above 36.
    virtual int DownLoadDataRequest(unsigned provinceId) = 0;
    // The provinces a filter takes (0 nothing downloaded, 1 partly, 2
    // complete, 3 complete with an update not begun, 4 complete with an
    // update begun, 5 and above all), at most *count (in: capacity, out:
    // written). 1, or 0 without provinces or array.
    virtual int GetDataItemTable(unsigned filter, _NE_DM_DataItem_t items[], unsigned* count) = 0;
    // Queues the download of a province (its update, when it is complete
    // and has one): 1 queued, 2 refused. The rest arrives as events.
    virtual int DownLoadData(unsigned provinceId) = 0;
    // Queues a pause of a province, or of all (-1): 1 queued, 2 refused.
    virtual int PauseDataDownLoad(int provinceId) = 0;
    // Queues the removal of a province's files: 1 queued, 0 refused.
    virtual int RemoveData(unsigned provinceId) = 0;
    // As DownLoadData.
    virtual int UpdateData(unsigned provinceId) = 0;
    // Downloads the package the last version check announced: 1 started,
    // 2 not started, 0 no package known.
    virtual int DownLoadApp() = 0;
    // 1.
    virtual int PauseAppDownLoad() = 0;
    // 1 the package file was deleted, 2 there was none.
    virtual int RemoveAppFile() = 0;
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
    int CheckNewVer(int* newApp, _NE_DM_New_APK_Info_t* appInfo, int* newData, int ids[], unsigned* count) override;
    int DownLoadDataRequest(unsigned provinceId) override;
    int GetDataItemTable(unsigned filter, _NE_DM_DataItem_t items[], unsigned* count) override;
    int DownLoadData(unsigned provinceId) override;
    int PauseDataDownLoad(int provinceId) override;
    int RemoveData(unsigned provinceId) override;
    int UpdateData(unsigned provinceId) override;
    int DownLoadApp() override;
    int PauseAppDownLoad() override;
    int RemoveAppFile() override;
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
    CNaviEngineRequestManager* RequestManager() { return m_requestManager; }
    CNaviEngineDownloadManager* DownloadManager() { return m_downloadManager; }
    CNaviEngineAppDownloadManager* AppDownloadManager() { return m_appDownloadManager; }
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
    CNaviEngineDownloadManager* m_downloadManager = nullptr;
    CNaviEngineRequestManager* m_requestManager = nullptr;
    CNaviEngineAppDownloadManager* m_appDownloadManager = nullptr;
    CNaviEngineUtilManager* m_utilManager = nullptr;
    _NE_DM_New_APK_Info_t m_newPackage{};
    // Serialises the requests to the update service (they share one client)
    // and guards the new package.
    CNMutex m_requestLock;
    NE_DM_Callback m_callback = nullptr;
    void* m_context = nullptr;
};

}  // namespace navi_engine_data_manager
