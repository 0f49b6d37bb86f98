/*
 * Starts the sub-managers in order of dependence and passes the caller's requests to them, on one
 * configuration in memory. Queries read that configuration under the util manager's lock;
 * downloads, pauses and removals are handed to the download manager. Requests to the update
 * service block the caller until their end and run one at a time under m_requestLock, which also
 * guards the package found by the last version check. Shutting down ends the sub-managers that
 * work on the configuration before it is freed.
 */
#include "engine/userdata/data_manager/src/navi_engine_data_manager.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/guidance/util/NaviMem.h"
#include "engine/userdata/data_manager/src/navi_engine_app_download_manager.h"
#include "engine/userdata/data_manager/src/navi_engine_data_log.h"
#include "engine/userdata/data_manager/src/navi_engine_data_path.h"
#include "engine/userdata/data_manager/src/navi_engine_data_settings.h"
#include "engine/userdata/data_manager/src/navi_engine_download_manager.h"
#include "engine/userdata/data_manager/src/navi_engine_request_manager.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

using _tamor_vi::CVFile;

namespace navi_engine_data_manager {

namespace {

// The city id in a map package's name: the decimal number after the first
// "_" of the part before the first "." ("bj_131.dat" gives 131).
int CityIdOfName(const char* realName) {
    // The name may fill its array without a final zero, so its length is bounded by the array's
    // size.
    const std::string name(realName, strnlen(realName, kNeDmNameSize));
    const std::string stem = name.substr(0, name.find('.'));
    const std::size_t underscore = stem.find('_');
    // The loop stops as soon as v passes INT_MAX, so the 64-bit value cannot overflow, and the
    // return clamps it. Without "_", or without a digit right after it, the result is 0.
    long long v = 0;
    if (underscore != std::string::npos)
        for (std::size_t i = underscore + 1; i < stem.size() && stem[i] >= '0' && stem[i] <= '9' && v <= INT_MAX; ++i)
            v = v * 10 + (stem[i] - '0');
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Sizes are 64-bit inside but 32-bit in the caller's table: 3000000000 becomes 2147483647 instead
// of turning negative.
int32_t ClampInt(uint64_t v) { return v > INT_MAX ? INT_MAX : static_cast<int32_t>(v); }

}  // namespace

// Construction and start-up are separate, so a failed Init leaves a half-built object. UnInit can
// take that apart because the sub-managers that were not reached are still null.
CNaviEngineDataManagerIF* CNaviEngineDataManagerIF::Create(const _NE_DM_InitParam_t* param) {
    CNaviEngineDataManager* m = NNew(CNaviEngineDataManager, 1);
    if (!m) {
        NE_DM_LOG_FAIL("DataManager Engine --- New Engine Error!");
        V_FAIL(0, "%s", "no memory for the data manager");
        return nullptr;
    }
    if (m->Init(param) != NE_Ret_DataManager_Success) {
        // Init records the failure; shutting down must not replace it.
        const _tamor_vi::VFailure failure = _tamor_vi::VLastFailure();
        m->UnInit();
        NDelete(m);
        // Puts back the copy taken before UnInit, so the caller reads why Init failed and not
        // something recorded during the clean-up.
        _tamor_vi::VSetLastFailure(failure.code, failure.file, failure.line, "%s", failure.message);
        return nullptr;
    }
    return m;
}

void CNaviEngineDataManagerIF::Release(CNaviEngineDataManagerIF* manager) {
    if (!manager) {
        NE_DM_LOG_FAIL("DataManager Engine --- Invalid Param!");
        return;
    }
    // The downcast holds for managers that came from Create, which makes this one class.
    CNaviEngineDataManager* m = static_cast<CNaviEngineDataManager*>(manager);
    m->UnInit();
    NDelete(m);
}

// Only the lock is made here, since a constructor cannot report failure; the steps that can fail
// are in Init. The name is spelled out as 16-bit units with a final zero.
CNaviEngineDataManager::CNaviEngineDataManager() {
    static const unsigned short kName[] = {'r', 'e', 'q', 'u', 'e', 's', 't', 0};
    m_requestLock.Create(kName);
}

// Covers an object destroyed without Release. After an earlier UnInit the sub-manager pointers are
// null and are not deleted twice.
CNaviEngineDataManager::~CNaviEngineDataManager() { UnInit(); }

// Each step returns at the first failure and leaves what it has built in the members; Create then
// calls UnInit. The order matters: the util manager is handed to the version, request and download
// managers, and the version manager to the download manager, so they must exist first.
int CNaviEngineDataManager::Init(const _NE_DM_InitParam_t* param) {
    NE_DM_TRACE("######################### CNaviEngineDataManager::Init\n");
    // 1. The record. An empty server URL means that no data service is
    // configured: the data on the phone is still managed.
    if (!param) return V_FAIL(NE_Ret_DataManager_Fail, "%s", "data manager: no start-up record");
    if (!param->callback) return V_FAIL(NE_Ret_DataManager_Fail, "%s", "data manager: no event callback");
    // A length equal to the array's size means that no zero was found. Such a text is refused
    // rather than cut short.
    const std::size_t urlBytes = strnlen(param->serverUrl, sizeof param->serverUrl);
    if (urlBytes == sizeof param->serverUrl)
        return V_FAIL(NE_Ret_DataManager_Fail, "%s", "data manager: the server URL is not terminated");
    // Counts 16-bit units up to the array's 256. A path of 255 units and its zero is the longest
    // one accepted; 256 means there is no end.
    int pathUnits = 0;
    while (pathUnits < 256 && param->dataPath[pathUnits]) ++pathUnits;
    if (pathUnits == 0) return V_FAIL(NE_Ret_DataManager_Fail, "%s", "data manager: no data path");
    if (pathUnits == 256) return V_FAIL(NE_Ret_DataManager_Fail, "%s", "data manager: the data path is not terminated");
    m_callback = param->callback;
    m_context = param->context;

    // 2. Server and data root (with its final "/").
    m_serverUrl = std::string(param->serverUrl, urlBytes).c_str();
    // Later paths are made by plain appending, as "vmp/" is below, so the root has to end in a
    // slash.
    m_dataRoot = _tamor_vi::VEnsureTrailingSlash(CVString(param->dataPath));

    // 3. Screen density: the map-package folder.
    const int dpi = ScreenDpi();
    NE_DM_TRACE("CNaviEngineDataManager::Init DensityDpi:%d", dpi);
    // The class is kept because the version, request and download managers get it too and must
    // agree with the folder made here.
    m_densityClass = DensityClassForDpi(dpi);
    const CVString mapFolder = m_dataRoot + "vmp/" + DensityFolderName(m_densityClass);
    if (CVFile::CreateDirectory(mapFolder) != 1)
        return V_FAIL(NE_Ret_DataManager_Fail, "%s: the map-package folder cannot be made",
                      PathUtf8(mapFolder).c_str());

    // 4. The configuration: it must be there and complete.
    std::memset(&m_config, 0, sizeof m_config);
    m_utilManager = NNew(CNaviEngineUtilManager, 1);
    if (!m_utilManager) return V_FAIL(NE_Ret_DataManager_Fail, "%s", "no memory for the util manager");
    m_utilManager->SetPath(m_dataRoot);
    // A partly read configuration counts as a failure as well. No message is set here, so one left
    // by the read stays the last failure.
    if (m_utilManager->ReadDataCfg(&m_config) != NE_DM_Cfg_Complete) return NE_Ret_DataManager_Fail;

    // 5. The files on disk against it.
    m_versionManager = NNew(CNaviEngineVersionManager, 1);
    if (!m_versionManager) return V_FAIL(NE_Ret_DataManager_Fail, "%s", "no memory for the version manager");
    if (m_versionManager->Init(m_dataRoot, m_densityClass, m_utilManager) != NE_Ret_DataManager_Success)
        return V_FAIL(NE_Ret_DataManager_Fail, "%s", "the version manager did not start");
    {
        // The scan changes the configuration and the write stores it, so one lock spans both. A
        // failed write is only logged: start-up goes on with the configuration in memory.
        CDataCfgLock hold(m_utilManager);
        m_versionManager->ScanDataFilesToRefreshInfo(&m_config);
        if (!m_utilManager->WriteDataCfg(&m_config)) NE_DM_LOG_FAIL(_tamor_vi::VLastFailure().message);
    }

    // 6. The update service.
    m_requestManager = NNew(CNaviEngineRequestManager, 1);
    if (!m_requestManager) return V_FAIL(NE_Ret_DataManager_Fail, "%s", "no memory for the request manager");
    // Fields not set below stay zero. The service address comes from the settings, not from the
    // record's serverUrl, and snprintf cuts one that is too long but still terminates it.
    _NE_DM_RequestInitParam_t request{};
    std::snprintf(request.serviceUrl, sizeof request.serviceUrl, "%s",
                  CNaviEngineDataSettings::UpdateServiceUrl().c_str());
    request.densityClass = m_densityClass;
    request.callback = m_callback;
    request.context = m_context;
    request.util = m_utilManager;
    if (m_requestManager->Init(&request) != NE_Ret_DataManager_Success)
        return V_FAIL(NE_Ret_DataManager_Fail, "%s", "the request manager did not start");

    // 7. The download thread.
    m_downloadManager = NNew(CNaviEngineDownloadManager, 1);
    if (!m_downloadManager) return V_FAIL(NE_Ret_DataManager_Fail, "%s", "no memory for the download manager");
    // Init has to come before Start, so that the thread finds its managers in place when it begins
    // to run.
    if (m_downloadManager->Init(param, m_densityClass, m_utilManager, m_versionManager) != NE_Ret_DataManager_Success)
        return V_FAIL(NE_Ret_DataManager_Fail, "%s", "the download manager did not start");
    if (m_downloadManager->Start() != 1)
        return V_FAIL(NE_Ret_DataManager_Fail, "%s", "the download thread did not start");

    // 8. The application package.
    m_appDownloadManager = NNew(CNaviEngineAppDownloadManager, 1);
    if (!m_appDownloadManager) return V_FAIL(NE_Ret_DataManager_Fail, "%s", "no memory for the package download");
    if (m_appDownloadManager->Init(param) != NE_Ret_DataManager_Success)
        return V_FAIL(NE_Ret_DataManager_Fail, "%s", "the package download did not start");

    NE_DM_TRACE("CNaviEngineDataManager::Init\n");
    return NE_Ret_DataManager_Success;
}

void CNaviEngineDataManager::UnInit() {
    // Nothing was built, or it is gone already, so repeated calls from Create, Release and the
    // destructor do no harm.
    if (!m_utilManager && !m_versionManager && !m_config.provinces && !m_downloadManager && !m_requestManager &&
        !m_appDownloadManager)
        return;
    NE_DM_TRACE("######################### CNaviEngineDataManager::UnInit\n");
    // Everything that writes into the configuration from another thread
    // ends before the configuration goes.
    if (m_downloadManager) m_downloadManager->Stop();
    NDelete(m_downloadManager);
    m_downloadManager = nullptr;
    NDelete(m_requestManager);
    m_requestManager = nullptr;
    NDelete(m_appDownloadManager);
    m_appDownloadManager = nullptr;
    FreeDataCfg(&m_config);
    // Deleted after the download and request managers, which were given this pointer in Init.
    NDelete(m_utilManager);
    m_utilManager = nullptr;
    NDelete(m_versionManager);
    m_versionManager = nullptr;
}

// The callback runs on the calling thread, before Notify returns. DownLoadDataRequest calls it
// with m_requestLock held.
void CNaviEngineDataManager::Notify(int first, int code, int second) {
    if (m_callback) m_callback(m_context, first, code, second);
}

// Takes no lock itself. The result points into the configuration's array, so the caller must hold
// the configuration lock for as long as it uses the pointer.
_NE_DM_ProvinceInfo_t* CNaviEngineDataManager::FindProvince(int provinceId) {
    for (int i = 0; m_config.provinces && i < m_config.count; ++i)
        if (m_config.provinces[i].id == provinceId) return &m_config.provinces[i];
    return nullptr;
}

int CNaviEngineDataManager::CheckVer(int ids[], unsigned* count) {
    NE_DM_TRACE("######################### CNaviEngineDataManager::CheckVer\n");
    if (!ids || !count) return 0;
    CDataCfgLock hold(m_utilManager);
    // The version manager reports 2 for a list it could make. Anything else becomes an empty list,
    // and the caller still gets 2.
    if (m_versionManager->GetInconsistDistrictList(&m_config, ids, count) != 2) *count = 0;
    NE_DM_TRACE("inconsis count =  %d list: ", static_cast<int>(*count));
    for (unsigned i = 0; i < *count; ++i) NE_DM_TRACE("%d ", ids[i]);
    return 2;
}

int CNaviEngineDataManager::CheckNewVer(int* newApp, _NE_DM_New_APK_Info_t* appInfo, int* newData, int ids[],
                                        unsigned* count) {
    // The id array and its count are required; newApp and newData may be null.
    if (!ids || !count || !m_requestManager) return 0;
    NE_DM_TRACE("%s", " CheckNewVer  begin !\n");
    // Held through the wait, so a second check, a list request or DownLoadApp blocks until this
    // one has its result.
    m_requestLock.Lock();
    // Forgets the package of an earlier check. If this check fails, DownLoadApp must not find the
    // old one.
    std::memset(&m_newPackage, 0, sizeof m_newPackage);
    CNEvent event;
    if (m_requestManager->CheckNewVersion(&m_config, &m_newPackage, &event) != NE_Ret_DataManager_Success) {
        // Nothing was sent, so there is no event to wait for. The counts and flags are cleared,
        // while appInfo stays as the caller passed it.
        m_requestLock.Unlock();
        *count = 0;
        if (newApp) *newApp = 0;
        if (newData) *newData = 0;
        return 0;
    }
    const int end = m_requestManager->WaitForEnd(&event);
    int app = 0, data = 0;
    // The result is fetched whatever the wait ended with; only the return value tells a finished
    // check from a failed or expired one. It is read before the unlock, as the next request may
    // replace it.
    m_requestManager->GetCheckResult(&app, appInfo, &data, ids, count);
    if (newApp) *newApp = app;
    if (newData) *newData = data;
    // Copied for the trace below, because m_newPackage may be read only under the lock.
    const unsigned size = m_newPackage.unApkSize;
    m_requestLock.Unlock();
    if (!m_utilManager->WriteDataCfg(&m_config)) NE_DM_LOG_FAIL(_tamor_vi::VLastFailure().message);
    NE_DM_TRACE(" CheckNewVer: new app = %d,stApk s=%d, new data =%d \n", app, static_cast<int>(size), data);
    return end == DOWNLOAD_NOTIFY_CHECK_VER_DONE ? 1 : 0;
}

int CNaviEngineDataManager::DownLoadDataRequest(unsigned provinceId) {
    // The comparison is unsigned, so a negative id passed by a caller arrives as a huge number and
    // is refused too. What passes fits an int.
    if (provinceId > static_cast<unsigned>(kNeDmMaxProvinceId)) return 0;
    if (!m_requestManager) return NE_Ret_DataManager_Fail;
    m_requestLock.Lock();
    {
        // Taken inside m_requestLock; code that needs both locks must keep this order or risk a
        // deadlock. The block ends before the request goes out, so the configuration is not locked
        // during the wait.
        CDataCfgLock hold(m_utilManager);
        const _NE_DM_ProvinceInfo_t* p = FindProvince(static_cast<int>(provinceId));
        // A province that is not in the configuration is asked for as well; only one with a status
        // other than None is answered from memory.
        if (p && p->status != NE_DM_Status_None) {
            // Its list is known already.
            m_requestLock.Unlock();
            return NE_Ret_DataManager_Success;
        }
    }
    CNEvent event;
    int r = m_requestManager->DownloadDataRequest(&m_config, static_cast<int>(provinceId), &event);
    NE_DM_TRACE("%s", "CNaviEngineDataManager::DownLoadDataRequest before waiting \n");
    // Success needs two things: the wait ended with a finished list, and the list could be parsed.
    // ParseResult is not called after any other end.
    if (r == NE_Ret_DataManager_Success) {
        const int end = m_requestManager->WaitForEnd(&event);
        // A list that did not arrive, or was refused, is no list.
        if (end != DOWNLOAD_NOTIFY_LIST_DONE || !m_requestManager->ParseResult()) r = NE_Ret_DataManager_Fail;
    } else {
        // Not sent (no update service set, or no connection to it): told
        // as a failed reply is, so that whoever waits for the list's event
        // hears the end of the request.
        Notify(static_cast<int>(provinceId), DOWNLOAD_NOTIFY_LIST_FAILED, 0);
    }
    NE_DM_TRACE("%s", "CNaviEngineDataManager::DownLoadDataRequest after waiting \n");
    // Released only after ParseResult, since another request could otherwise replace the reply
    // before it is read.
    m_requestLock.Unlock();
    if (!m_utilManager->WriteDataCfg(&m_config)) NE_DM_LOG_FAIL(_tamor_vi::VLastFailure().message);
    return r;
}

int CNaviEngineDataManager::DownLoadData(unsigned provinceId) {
    NE_DM_TRACE("######################### CNaviEngineDataManager::DownLoadData %d\n", static_cast<int>(provinceId));
    bool any = false;
    {
        // Locked just for this look at the configuration and released before the task is queued.
        CDataCfgLock hold(m_utilManager);
        any = m_config.provinces && m_config.count > 0;
    }
    // The root id lies outside the province range but is let through here, so that its refusal
    // arrives as an event.
    const bool known = provinceId <= static_cast<unsigned>(kNeDmMaxProvinceId) ||
                       provinceId == static_cast<unsigned>(kNeDmRootProvinceId);
    if (!any || !m_downloadManager || !known) {
        NE_DM_LOG_FAIL("CNaviEngineDataManager::DownLoadData--- Param Error!");
        return NE_Ret_DataManager_Fail;
    }
    // The download thread refuses 65535 itself (event 1 with error 3).
    return m_downloadManager->StartBatchTaskById(static_cast<int>(provinceId), &m_config);
}

int CNaviEngineDataManager::UpdateData(unsigned provinceId) { return DownLoadData(provinceId); }

int CNaviEngineDataManager::PauseDataDownLoad(int provinceId) {
    NE_DM_TRACE("######################### CNaviEngineDataManager::PauseDataDownLoad %d\n", provinceId);
    if (!m_downloadManager) return NE_Ret_DataManager_Fail;
    // The id goes on unchecked, so that -1, meaning all provinces, gets through.
    return m_downloadManager->SuspendedBatchTaskById(provinceId);
}

int CNaviEngineDataManager::RemoveData(unsigned provinceId) {
    NE_DM_TRACE("######################### CNaviEngineDataManager::RemoveData %d\n", static_cast<int>(provinceId));
    // The bound keeps the cast to int from giving a negative id. The refusal is 0 here, not
    // NE_Ret_DataManager_Fail as in the download calls.
    if (!m_downloadManager || provinceId > 0x7fffffffu) return 0;
    return m_downloadManager->RemoveDataById(static_cast<int>(provinceId), &m_config);
}

int CNaviEngineDataManager::DownLoadApp() {
    if (!m_appDownloadManager) return NE_Ret_DataManager_Fail;
    m_requestLock.Lock();
    // A copy taken under the lock, so a version check that starts afterwards cannot clear the
    // record halfway through the read. Before the first check the record is all zero.
    const _NE_DM_New_APK_Info_t package = m_newPackage;
    m_requestLock.Unlock();
    return m_appDownloadManager->StartDownload(&package);
}

int CNaviEngineDataManager::PauseAppDownLoad() {
    // Pausing with no package download manager is no error: the answer is 1 either way.
    if (m_appDownloadManager) m_appDownloadManager->PauseDownload();
    return 1;
}

int CNaviEngineDataManager::RemoveAppFile() {
    return m_appDownloadManager ? m_appDownloadManager->RemoveFile() : NE_Ret_DataManager_Fail;
}

// The filters overlap: a complete province with an update of which 500 bytes are here matches both
// 2 and 4. A partly downloaded province with hasUpdate set matches none of 0 to 4, only the
// default.
bool CNaviEngineDataManager::MatchesFilter(const _NE_DM_ProvinceInfo_t& p, unsigned filter) {
    switch (filter) {
        case 0:
            return p.status == NE_DM_Status_None && !p.hasUpdate;
        case 1:
            return p.status == NE_DM_Status_Partial && !p.hasUpdate;
        case 2:
            return p.status == NE_DM_Status_Complete;
        case 3:
            return p.status == NE_DM_Status_Complete && p.hasUpdate && p.updateDownloaded == 0;
        case 4:
            return p.status == NE_DM_Status_Complete && p.hasUpdate && p.updateDownloaded > 0;
        default:
            return true;
    }
}

int CNaviEngineDataManager::GetDataItemTable(unsigned filter, _NE_DM_DataItem_t items[], unsigned* count) {
    NE_DM_TRACE("######################### CNaviEngineDataManager::GetDataItemTable %d\n", static_cast<int>(filter));
    // Held to the end, because the loop also writes the computed ratios back into the
    // configuration.
    CDataCfgLock hold(m_utilManager);
    if (!m_config.provinces || m_config.count <= 0 || !items || !count) {
        NE_DM_LOG_FAIL("DataManager Engine GetDataItemTable --- Invalid Param!");
        return 0;
    }
    // *count is the capacity until the loop is done. When the array is full the rest is left out,
    // and the return value is still 1.
    const unsigned capacity = *count;
    unsigned n = 0;
    for (int i = 0; i < m_config.count && n < capacity; ++i) {
        _NE_DM_ProvinceInfo_t& p = m_config.provinces[i];
        // The root entry is left out under every filter, even the one that takes all.
        if (p.id == kNeDmRootProvinceId || !MatchesFilter(p, filter)) continue;
        _NE_DM_DataItem_t& item = items[n++];
        std::memset(&item, 0, sizeof item);
        item.id = p.id;
        // One unit is kept back for the final zero. A failed conversion gives 0 or less, which the
        // next line turns into an empty name.
        const int units = _tamor_vi::CVCMMap::MultiByteToWideChar(0, reinterpret_cast<const unsigned char*>(p.name),
                                                                  static_cast<int>(strnlen(p.name, sizeof p.name)),
                                                                  item.name, kNeDmItemNameUnits - 1);
        item.name[units > 0 ? units : 0] = 0;
        // Widened before the addition so that the sum is made in 64 bits: 2000000000 + 1000000000
        // is 3000000000, which is then clamped to 2147483647.
        item.baseSize = ClampInt(static_cast<uint64_t>(p.baseSize) + p.incrementSize);
        item.updateSize = ClampInt(p.updateSize);
        // This is the number of the filter asked for, not the province's own status: a complete
        // province listed under filter 5 gets 5.
        item.status = static_cast<int32_t>(filter > INT_MAX ? INT_MAX : filter);
        // Measured against baseSize alone, although the item's baseSize also includes
        // incrementSize.
        p.baseRatio = static_cast<int32_t>(CalcPercent(p.baseSize, p.baseDownloaded));
        p.updateRatio = static_cast<int32_t>(CalcPercent(p.updateSize, p.updateDownloaded));
        item.downloadRatio = p.baseRatio;
        item.updateRatio = p.updateRatio;
    }
    *count = n;
    NE_DM_TRACE("statu: %d\n", static_cast<int>(filter));
    for (unsigned i = 0; i < n; ++i) NE_DM_TRACE("%d ", static_cast<int>(items[i].id));
    return 1;
}

int CNaviEngineDataManager::RenameProvinceData(int provinceId) {
    // Keeps p valid and the province unchanged by other holders of the lock while its files are
    // renamed.
    CDataCfgLock hold(m_utilManager);
    _NE_DM_ProvinceInfo_t* p = FindProvince(provinceId);
    if (!p) return 0;
    return m_versionManager->RenameProvinceData(p);
}

int CNaviEngineDataManager::CheckProvinceFolderStatus(int provinceId) {
    CDataCfgLock hold(m_utilManager);
    int result = 0;
    // Goes on after a match, so each entry with this id is checked, and one complete entry is
    // enough for 1.
    for (int i = 0; m_config.provinces && i < m_config.count; ++i) {
        if (m_config.provinces[i].id != provinceId) continue;
        int status = 0;
        m_versionManager->CheckProvinceFolderStatus(&m_config.provinces[i], &status);
        if (status == NE_DM_Status_Complete) result = 1;
    }
    // Written under the same lock as the check, and also when no entry had the id.
    if (!m_utilManager->WriteDataCfg(&m_config)) NE_DM_LOG_FAIL(_tamor_vi::VLastFailure().message);
    return result;
}

int CNaviEngineDataManager::GetProvinceCityIds(int provinceId, int cityIds[], unsigned* count) {
    if (!cityIds || !count) return 0;
    CDataCfgLock hold(m_utilManager);
    const _NE_DM_ProvinceInfo_t* p = FindProvince(provinceId);
    if (!p) {
        *count = 0;
        return 0;
    }
    // Read before *count is overwritten with the number of ids written.
    const unsigned capacity = *count;
    unsigned n = 0;
    // Type 4 entries are the map packages. Ids are not compared with each other, so two packages
    // of one city give its id twice, and a name without a number gives 0. A province without a
    // file list is still found: 1 with no ids.
    for (int i = 0; p->baseFiles && i < p->baseCount && n < capacity; ++i)
        if (p->baseFiles[i].type == 4) cityIds[n++] = CityIdOfName(p->baseFiles[i].realName);
    *count = n;
    return 1;
}

int CNaviEngineDataManager::CheckCityDownload(int provinceId, int cityId) {
    if (provinceId < 0 || cityId < 0) return 0;
    CDataCfgLock hold(m_utilManager);
    const _NE_DM_ProvinceInfo_t* p = FindProvince(provinceId);
    // Speech files are looked at only in a complete province; any other status answers 0 at once.
    if (!p || p->status != NE_DM_Status_Complete) return 0;
    // Room for the ten digits of the largest int and the final zero.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", cityId);
    int total = 0, downloaded = 0;
    for (int i = 0; p->baseFiles && i < p->baseCount; ++i) {
        const _NE_DM_FileInfo_t& f = p->baseFiles[i];
        // strstr needs a terminated text, which the stored name may not be, so it searches a
        // bounded copy that lives until the condition is evaluated.
        if (f.type != 10 || !std::strstr(std::string(f.fileName, strnlen(f.fileName, kNeDmNameSize)).c_str(), digits))
            continue;
        ++total;
        if (f.status == NE_DM_Status_Complete) ++downloaded;
    }
    NE_DM_TRACE(" Check speak file CNT=%d, n Download = %d\n", total, downloaded);
    // Three matching files with three complete give 1, and two complete give 0. The test for total
    // keeps a city without speech files from passing as 0 of 0.
    return total > 0 && downloaded == total ? 1 : 0;
}

}  // namespace navi_engine_data_manager
