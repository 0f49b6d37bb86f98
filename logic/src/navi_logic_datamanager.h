#pragma once
// The data-manager family of the flat API: each function forwards to one
// operation of the engine's data manager, and the manager's events come
// back as engine messages 4118 to 4137 on the message bus.
//
// Results: 0 success, 1 failure (also for a null handle), -1 for a missing
// out argument; the functions that hand the engine's own result through
// (CheckVer, CheckNewVer, RenameProvinceData, CheckProvinceFolderStatus,
// CheckCityDownload) give 0 for a null handle.
#include <string>

#include "engine/userdata/data_manager/src/navi_engine_data_manager.h"
#include "logic/src/navi_logic_def.h"

namespace navi {

class CNLDataManagerControl {
public:
    CNLDataManagerControl() = default;
    virtual ~CNLDataManagerControl();
    CNLDataManagerControl(const CNLDataManagerControl&) = delete;
    CNLDataManagerControl& operator=(const CNLDataManagerControl&) = delete;

    // The data file server's base URL (its path "/navi-vok/"), a setting
    // of the deployment read by Init; empty (the default): no server.
    // 1 stored; 0 for a URL longer than the engine's record holds.
    static int SetFileServerUrl(const std::string& url);
    static std::string FileServerUrl();

    // 0 created; 1 failed or already created.
    int Init(const _NL_SubSys_InitParam_t* param);
    void Uninit();

    int CheckVer(int ids[], unsigned* count);
    int CheckNewVer(int* newApp, navi_engine_data_manager::_NE_DM_New_APK_Info_t* appInfo, int* newData, int ids[],
                    unsigned* count);
    int DownLoadDataRequest(unsigned provinceId);
    int GetDataItemTable(unsigned filter, navi_engine_data_manager::_NE_DM_DataItem_t items[], unsigned* count);
    int DownLoadData(unsigned provinceId);
    int PauseDataDownLoad(int provinceId);
    int RemoveData(unsigned provinceId);
    int UpdateData(unsigned provinceId);
    int RenameProvinceData(int provinceId);
    int CheckProvinceFolderStatus(int provinceId);
    int CheckCityDownload(int provinceId, int cityId);

    // The engine's event sink: posts the event's message (nothing for codes
    // outside the table) with its two values. Any thread.
    static void EngineCallback(void* control, int first, int code, int second);

    navi_engine_data_manager::CNaviEngineDataManagerIF* Engine() { return m_engine; }

private:
    void* m_context = nullptr;
    NL_PostMessage_Fn m_postMessage = nullptr;
    navi_engine_data_manager::CNaviEngineDataManagerIF* m_engine = nullptr;
};

int NL_DataManager_Create(const _NL_SubSys_InitParam_t* param, void** handle);
int NL_DataManager_Release(void* handle);
int NL_DataManager_CheckVer(void* handle, int ids[], unsigned* count);
int NL_DataManager_CheckNewVer(void* handle, int* newApp, navi_engine_data_manager::_NE_DM_New_APK_Info_t* appInfo,
                               int* newData, int ids[], unsigned* count);
int NL_DataManager_DownLoadDataRequest(void* handle, unsigned provinceId);
int NL_DataManager_GetDataItemTable(void* handle, unsigned filter, navi_engine_data_manager::_NE_DM_DataItem_t items[],
                                    unsigned* count);
int NL_DataManager_DownLoadData(void* handle, unsigned provinceId);
int NL_DataManager_PauseDataDownLoad(void* handle, int provinceId);
int NL_DataManager_RemoveData(void* handle, unsigned provinceId);
int NL_DataManager_UpdateData(void* handle, unsigned provinceId);
int NL_DataManager_RenameProvinceData(void* handle, int provinceId);
int NL_DataManager_CheckProvinceFolderStatus(void* handle, int provinceId);
int NL_DataManager_CheckCityDownload(void* handle, int provinceId, int cityId);

}  // namespace navi
