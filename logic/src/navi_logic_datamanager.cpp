/*
 * Wraps the engine's data manager in a control object and exposes it through flat functions that
 * take an opaque handle. Create builds and initialises a control, the handle then carries it into
 * each later call, and Release destroys it together with its engine. Requests go down from flat
 * function to control method to engine; events come back through EngineCallback, which turns an
 * engine code into a message for the sink given at Init. The file server URL is shared by the
 * whole process and has to be set before Init, which copies it into the engine's start-up record.
 */
#include "logic/src/navi_logic_datamanager.h"

#include <cstring>
#include <mutex>

#include "logic/src/navi_logic_data_readers.h"
#include "vi/vos/vsi/VMem.h"

namespace navi {

namespace dm = navi_engine_data_manager;

namespace {

// Guards g_fileServerUrl; readers get a copy made under the lock, so a later set cannot change a
// string already handed out.
std::mutex g_urlMutex;
std::string g_fileServerUrl;

// 1 when the engine answered 1.
int Plain(int engineResult) { return engineResult == 1 ? NL_Ret_Success : NL_Ret_Fail; }

}  // namespace

int CNLDataManagerControl::SetFileServerUrl(const std::string& url) {
    // Equality is refused too, because the record needs one byte for the terminating zero: a field
    // of N bytes takes at most N - 1 characters. A refused URL leaves the previous one in force.
    if (url.size() >= sizeof(dm::_NE_DM_InitParam_t{}.serverUrl)) return 0;
    std::lock_guard<std::mutex> hold(g_urlMutex);
    g_fileServerUrl = url;
    return 1;
}

std::string CNLDataManagerControl::FileServerUrl() {
    std::lock_guard<std::mutex> hold(g_urlMutex);
    return g_fileServerUrl;
}

CNLDataManagerControl::~CNLDataManagerControl() { Uninit(); }

int CNLDataManagerControl::Init(const _NL_SubSys_InitParam_t* param) {
    // A second Init would lose the running engine, so it fails until Uninit has cleared the
    // pointer. After a failed Create the pointer is null and Init may be tried again.
    if (m_engine || !param) return NL_Ret_Fail;
    // The sink is stored before the engine is created, because the engine receives this object as
    // its callback context and EngineCallback reads both fields.
    m_context = param->pContext;
    m_postMessage = param->pfPostMessage;
    dm::_NE_DM_InitParam_t record;
    std::memset(&record, 0, sizeof record);
    const std::string url = FileServerUrl();
    // Copies no terminator; the zeroed record supplies it.
    std::memcpy(record.serverUrl, url.data(), url.size() < sizeof record.serverUrl ? url.size() : 0);
    std::memcpy(record.dataPath, param->szDataPath, sizeof record.dataPath);
    // The copy above takes the field's full size whatever the path's length, so the end is forced
    // here.
    record.dataPath[255] = 0;
    record.callback = &CNLDataManagerControl::EngineCallback;
    record.context = this;
    // Nothing downloaded is put in place before its reader has opened it.
    NL_InstallDataFileReaders();
    m_engine = dm::CNaviEngineDataManagerIF::Create(&record);
    return m_engine ? NL_Ret_Success : NL_Ret_Fail;
}

// Does nothing without an engine, so an explicit call followed by the destructor's is harmless.
// The sink stays set, and events raised while the engine is being released are still posted.
void CNLDataManagerControl::Uninit() {
    if (!m_engine) return;
    dm::CNaviEngineDataManagerIF::Release(m_engine);
    m_engine = nullptr;
}

void CNLDataManagerControl::EngineCallback(void* control, int first, int code, int second) {
    CNLDataManagerControl* self = static_cast<CNLDataManagerControl*>(control);
    if (!self || !self->m_postMessage) return;
    const unsigned id = NL_DataManagerEventMessage(code);
    // Zero marks a code that has no message, and the event is dropped.
    if (id == 0) return;
    // The first value travels as unsigned: -1 arrives as 4294967295. The second keeps its sign.
    _tamor_vi::_MsgParam_t message{id, static_cast<uint32_t>(first), second};
    self->m_postMessage(self->m_context, &message);
}

int CNLDataManagerControl::CheckVer(int ids[], unsigned* count) {
    // The engine's result passes through unconverted, so 0 without an engine is on the engine's
    // scale and is not NL_Ret_Success.
    return m_engine ? m_engine->CheckVer(ids, count) : 0;
}
int CNLDataManagerControl::CheckNewVer(int* newApp, dm::_NE_DM_New_APK_Info_t* appInfo, int* newData, int ids[],
                                       unsigned* count) {
    return m_engine ? m_engine->CheckNewVer(newApp, appInfo, newData, ids, count) : 0;
}
int CNLDataManagerControl::DownLoadDataRequest(unsigned id) {
    // Plain turns the engine's 1 into NL_Ret_Success and any other answer into NL_Ret_Fail.
    return m_engine ? Plain(m_engine->DownLoadDataRequest(id)) : NL_Ret_Fail;
}
int CNLDataManagerControl::GetDataItemTable(unsigned filter, dm::_NE_DM_DataItem_t items[], unsigned* count) {
    return m_engine ? Plain(m_engine->GetDataItemTable(filter, items, count)) : NL_Ret_Fail;
}
int CNLDataManagerControl::DownLoadData(unsigned id) {
    return m_engine ? Plain(m_engine->DownLoadData(id)) : NL_Ret_Fail;
}
int CNLDataManagerControl::PauseDataDownLoad(int id) {
    return m_engine ? Plain(m_engine->PauseDataDownLoad(id)) : NL_Ret_Fail;
}
int CNLDataManagerControl::RemoveData(unsigned id) { return m_engine ? Plain(m_engine->RemoveData(id)) : NL_Ret_Fail; }
int CNLDataManagerControl::UpdateData(unsigned id) { return m_engine ? Plain(m_engine->UpdateData(id)) : NL_Ret_Fail; }
int CNLDataManagerControl::RenameProvinceData(int id) { return m_engine ? m_engine->RenameProvinceData(id) : 0; }
int CNLDataManagerControl::CheckProvinceFolderStatus(int id) {
    return m_engine ? m_engine->CheckProvinceFolderStatus(id) : 0;
}
int CNLDataManagerControl::CheckCityDownload(int provinceId, int cityId) {
    return m_engine ? m_engine->CheckCityDownload(provinceId, cityId) : 0;
}

// ---- the flat functions ----

int NL_DataManager_Create(const _NL_SubSys_InitParam_t* param, void** handle) {
    if (!handle) return NL_Ret_InvalidParam;
    CNLDataManagerControl* control = VNew(CNLDataManagerControl, 1);
    if (!control) return NL_Ret_Fail;
    // A null param is caught by Init. On failure the control is destroyed and *handle is left
    // untouched, so the caller must go by the result.
    if (control->Init(param) != NL_Ret_Success) {
        VDelete(control);
        return NL_Ret_Fail;
    }
    *handle = control;
    return NL_Ret_Success;
}

int NL_DataManager_Release(void* handle) {
    if (!handle) return NL_Ret_Fail;
    // The destructor runs Uninit, which releases the engine; the handle is invalid afterwards.
    VDelete(static_cast<CNLDataManagerControl*>(handle));
    return NL_Ret_Success;
}

namespace {
// Valid only for a handle from NL_DataManager_Create, which stored this same pointer type; callers
// check for null first.
CNLDataManagerControl* Control(void* handle) { return static_cast<CNLDataManagerControl*>(handle); }
}  // namespace

int NL_DataManager_CheckVer(void* h, int ids[], unsigned* count) { return h ? Control(h)->CheckVer(ids, count) : 0; }
int NL_DataManager_CheckNewVer(void* h, int* newApp, dm::_NE_DM_New_APK_Info_t* appInfo, int* newData, int ids[],
                               unsigned* count) {
    return h ? Control(h)->CheckNewVer(newApp, appInfo, newData, ids, count) : 0;
}
int NL_DataManager_DownLoadDataRequest(void* h, unsigned id) {
    return h ? Control(h)->DownLoadDataRequest(id) : NL_Ret_Fail;
}
int NL_DataManager_GetDataItemTable(void* h, unsigned filter, dm::_NE_DM_DataItem_t items[], unsigned* count) {
    return h ? Control(h)->GetDataItemTable(filter, items, count) : NL_Ret_Fail;
}
int NL_DataManager_DownLoadData(void* h, unsigned id) { return h ? Control(h)->DownLoadData(id) : NL_Ret_Fail; }
int NL_DataManager_PauseDataDownLoad(void* h, int id) { return h ? Control(h)->PauseDataDownLoad(id) : NL_Ret_Fail; }
int NL_DataManager_RemoveData(void* h, unsigned id) { return h ? Control(h)->RemoveData(id) : NL_Ret_Fail; }
int NL_DataManager_UpdateData(void* h, unsigned id) { return h ? Control(h)->UpdateData(id) : NL_Ret_Fail; }
int NL_DataManager_RenameProvinceData(void* h, int id) { return h ? Control(h)->RenameProvinceData(id) : 0; }
int NL_DataManager_CheckProvinceFolderStatus(void* h, int id) {
    return h ? Control(h)->CheckProvinceFolderStatus(id) : 0;
}
int NL_DataManager_CheckCityDownload(void* h, int provinceId, int cityId) {
    return h ? Control(h)->CheckCityDownload(provinceId, cityId) : 0;
}

}  // namespace navi
