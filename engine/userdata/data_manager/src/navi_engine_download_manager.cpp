/*
 * Runs province downloads on one worker thread that is fed by a message queue. The request methods
 * check their arguments and queue a message, the batch tasks' callback queues its reports the same
 * way, and Drain takes the messages in order and gives them to Handle. The handlers create, start
 * and delete batches and call the client's callback. One batch runs at a time, so a handler that
 * ends one goes on to StartNextTask. The batch list is guarded by the task lock and the province
 * records by CDataCfgLock. Init has to succeed before Start, because the handlers use the paths,
 * callback and utility manager that it stores.
 */
#include "engine/userdata/data_manager/src/navi_engine_download_manager.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/guidance/util/NaviMem.h"
#include "engine/userdata/data_manager/src/navi_engine_data_http.h"
#include "engine/userdata/data_manager/src/navi_engine_data_log.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

using _tamor_vi::CVFile;
using _tamor_vi::CVString;

namespace navi_engine_data_manager {

namespace {

// Compared with a file's recorded downloadSize in CreateBatchTask: a partial of 44 bytes or fewer
// is continued without a version check, one of 45 or more is checked first.
constexpr int kPartialHeaderBytes = 44;

// An empty path counts as absent, so RemoveIfThere reports success for it and WholeOnDisk passes
// over it.
bool DownloadExists(const CVString& path) { return !path.IsEmpty() && CVFile::IsFileExist(path) == 1; }

// Deletes a file when it is there; false when it stays.
bool RemoveIfThere(const CVString& path) { return !DownloadExists(path) || CVFile::Remove(path) == 1; }

}  // namespace

const char* MessageTypeText(int type) {
    switch (type) {
        case Message_Type_Download_Task:
            return "download task";
        case Message_Type_Suspend_Task:
            return "suspend task";
        case Message_Type_Remove_Task:
            return "remove task";
        case Message_Type_Download_Start:
            return "download started";
        case Message_Type_Download_Progress:
            return "download progress";
        case Message_Type_Download_Finished:
            return "download finished";
        case Message_Type_Download__Md5_Error:
            return "size or MD5 mismatch";
        case Message_Type_Download_Failed:
            return "download failed";
        case Message_Type_Remove_Temp_File:
            return "partial files removed";
        default:
            return "unknown message";
    }
}

// The lock names are zero-terminated arrays of 16-bit units, because a wide literal has 4-byte
// units on platforms where wchar_t is that large.
CNaviEngineDownloadManager::CNaviEngineDownloadManager() {
    static const unsigned short kTasks[] = {'t', 'a', 's', 'k', 's', 0};
    static const unsigned short kQueue[] = {'N', 'a', 'v', 'i', 'E', 'n', 'g', 'i', 'n', 'e', 'M', 'e',
                                            's', 's', 'a', 'g', 'e', 'D', 'e', 'q', 'u', 'e', 0};
    m_taskLock.Create(kTasks);
    m_queueLock.Create(kQueue);
}

// The order matters: the thread is stopped before the list is emptied, and the batches go before
// the clients, because StartNextTask lends m_clients to the batch it starts.
CNaviEngineDownloadManager::~CNaviEngineDownloadManager() {
    Stop();
    RemoveAll();
    if (m_clientsReady) {
        for (auto& c : m_clients) {
            c.CancelRequest();
            c.DetachHttpEventObserver(nullptr);
            c.UnInit();
        }
        m_clientsReady = false;
    }
}

// Nothing is stored until the parameters have passed, so a call refused for its parameters leaves
// an earlier setup as it was. A null version is accepted: the code that uses it then skips its
// checks and takes files recorded as complete to be whole.
int CNaviEngineDownloadManager::Init(const _NE_DM_InitParam_t* param, int densityClass, CNaviEngineUtilManager* util,
                                     CNaviEngineVersionManager* version) {
    if (!param || !param->callback || !util) {
        NE_DM_LOG_FAIL("CNaviEngineDownloadManager::Init --- path Invalid Param!");
        return NE_Ret_DataManager_Fail;
    }
    // The search stops at the end of the array. A length equal to the array's size means that no
    // terminator was found, and such a URL is refused below; a length of 0 is only traced.
    const std::size_t urlBytes = strnlen(param->serverUrl, sizeof param->serverUrl);
    if (urlBytes == 0) NE_DM_TRACE("%s", "CNaviEngineDownloadManager::Init --- no data file server\n");
    CVString root(param->dataPath);
    if (root.IsEmpty() || urlBytes == sizeof param->serverUrl) {
        NE_DM_LOG_FAIL("CNaviEngineDownloadManager::Init --- path Invalid Param!");
        return NE_Ret_DataManager_Fail;
    }
    m_serverUrl = std::string(param->serverUrl, urlBytes).c_str();
    m_paths.Init(root, densityClass);
    m_densityClass = densityClass;
    m_callback = param->callback;
    m_context = param->context;
    m_util = util;
    m_version = version;
    if (CVFile::CreateDirectory(m_paths.MapPackageFolder()) != 1) {
        NE_DM_LOG_FAIL("CNaviEngineDownloadManager create DIR Error!");
        return NE_Ret_DataManager_Fail;
    }
    // The clients are set up once. A later Init keeps them, so a time-out changed in between does
    // not reach them.
    if (!m_clientsReady) {
        for (auto& c : m_clients) SetUpClient(c, kBlockSize, m_timeOutMs);
        m_clientsReady = true;
    }
    return NE_Ret_DataManager_Success;
}

// The pointer must be exactly the one Start passes, a CNaviEngineDownloadManager*, since it comes
// back through void* with no check.
void* CNaviEngineDownloadManager::ThreadProc(void* self) {
    static_cast<CNaviEngineDownloadManager*>(self)->Run();
    return nullptr;
}

// A second call while the thread runs returns 1 and starts nothing. m_running has no lock, so the
// owner must not call Start and Stop at the same time.
int CNaviEngineDownloadManager::Start() {
    NE_DM_TRACE("%s", "CNaviEngineDownloadManager::Start\n");
    if (m_running) return 1;
    // Cleared before the thread exists: a 1 left by an earlier Stop would end Run's loop at once.
    m_stop = 0;
    if (!CreateThread(&CNaviEngineDownloadManager::ThreadProc, this)) return NE_Ret_DataManager_Fail;
    m_running = true;
    // Run signals this after storing its thread id, so RemoveDataById has the right id to compare
    // with once m_removeOpen is true.
    m_started.WaitEvent(-1);
    std::lock_guard<std::mutex> hold(m_removeLock);
    m_removeOpen = true;
    return 1;
}

// Messages still queued are kept, not dropped; after another Start the new thread handles them.
int CNaviEngineDownloadManager::Stop() {
    if (!m_running) return 1;
    NE_DM_TRACE("%s", "CNaviEngineDownloadManager::Stop\n");
    // Set before the wake-up. In the other order the thread could wake, still read 0 and go back
    // to waiting for up to 1,000 ms.
    m_stop = 1;
    m_wake.SetEvent();
    m_stopped.WaitEvent(-1);
    TerminateThread();
    m_running = false;
    {
        // Whoever still waits for a removal is told it did not run.
        std::lock_guard<std::mutex> hold(m_removeLock);
        // Changed under the lock that the waiters' condition is tested with; otherwise a waiter
        // could read the old value, miss the notification and sleep until its time-out.
        m_removeOpen = false;
    }
    m_removeDone.notify_all();
    return 1;
}

void CNaviEngineDownloadManager::Run() {
    m_threadId = std::this_thread::get_id();
    m_started.SetEvent();
    while (!m_stop) {
        // Drain runs after a time-out as well as after a signal, so batches get a look at their
        // reports at least about once a second while the thread is idle.
        m_wake.WaitEvent(kWakeMs);
        if (m_stop) break;
        Drain();
    }
    // This must stay the last use of the object here: Stop continues as soon as it is signalled,
    // and the destructor may be what called it.
    m_stopped.SetEvent();
}

// Empties the queue, then asks each batch for its reports, and repeats until a whole pass finds
// nothing. The queue lock is released before Handle because handlers call Post, which takes that
// lock. A stop request is noticed between two messages, not in the middle of one.
void CNaviEngineDownloadManager::Drain() {
    for (;;) {
        bool any = false;
        _DataManager_Message_t m;
        for (;;) {
            m_queueLock.Lock();
            const bool got = m_queue.PopFront(&m);
            m_queueLock.Unlock();
            if (!got) break;
            any = true;
            Handle(m);
            if (m_stop) return;
        }
        m_taskLock.Lock();
        // A batch that had something to report sets any, so another pass picks up messages queued
        // meanwhile instead of leaving them to the next wake-up.
        for (int i = 0; i < m_tasks.GetSize(); ++i)
            if (m_tasks[i]->HandleReports()) any = true;
        m_taskLock.Unlock();
        if (!any || m_stop) return;
    }
}

// No other lock is taken while the queue lock is held, so this may be called under the task lock
// or the configuration lock, as CreateBatchTask does through PostFailure.
void CNaviEngineDownloadManager::Post(const _DataManager_Message_t& message) {
    m_queueLock.Lock();
    m_queue.PushBack(message);
    m_queueLock.Unlock();
    m_wake.SetEvent();
}

// Sends a refusal through the queue, so that the client's callback gets it on the download thread
// and not inside the caller's own request.
void CNaviEngineDownloadManager::PostFailure(int provinceId, int error) {
    _DataManager_Message_t m{};
    m.type = Message_Type_Download_Failed;
    m.id = provinceId;
    m.error = error;
    Post(m);
}

// Reached from the message handlers, after they have released the task and configuration locks, so
// a callback may make new requests. A slow callback delays every message behind it.
void CNaviEngineDownloadManager::Notify(int first, int code, int second) {
    if (m_callback) m_callback(m_context, first, code, second);
}

int CNaviEngineDownloadManager::BatchCount() {
    m_taskLock.Lock();
    const int n = m_tasks.GetSize();
    m_taskLock.Unlock();
    return n;
}

// The first configuration given is kept by pointer and later ones are ignored, so it must outlive
// this object's use of it. A return of 1 means only that the request is queued; the outcome comes
// through the callback.
int CNaviEngineDownloadManager::StartBatchTaskById(int provinceId, _NE_DM_DataCfg_t* cfg) {
    if (cfg && !m_cfg.load()) m_cfg = cfg;
    if (provinceId < 0 || provinceId > kNeDmMaxProvinceId || !m_cfg.load()) {
        NE_DM_LOG_FAIL("CNaviEngineDownloadManager::StartBatchTaskById--- Param Error!");
        PostFailure(provinceId, NE_DM_Error_Province);
        return NE_Ret_DataManager_Fail;
    }
    NE_DM_TRACE("CNaviEngineDownloadManager::StartBatchTaskById id = %d \n", provinceId);
    _DataManager_Message_t m{};
    m.type = Message_Type_Download_Task;
    m.id = provinceId;
    Post(m);
    return 1;
}

// Needs no configuration, unlike a download: a pause works on the batch list, and WriteConfig does
// nothing while none is set.
int CNaviEngineDownloadManager::SuspendedBatchTaskById(int provinceId) {
    if (provinceId != -1 && (provinceId < 0 || provinceId > kNeDmMaxProvinceId)) {
        NE_DM_LOG_FAIL("CNaviEngineDownloadManager::SuspendedBatchTaskById--- Param Error!");
        PostFailure(provinceId, NE_DM_Error_Province);
        return NE_Ret_DataManager_Fail;
    }
    NE_DM_TRACE("CNaviEngineDownloadManager::SuspendedBatchTaskById id = %d \n", provinceId);
    _DataManager_Message_t m{};
    m.type = Message_Type_Suspend_Task;
    m.id = provinceId;
    Post(m);
    return 1;
}

// Turns a queued removal into a call with an answer. The caller files a numbered, still empty
// entry in m_removeAnswers, posts the message with that number in total, and sleeps until
// AnswerRemoval fills the entry, Stop closes m_removeOpen or the time runs out.
int CNaviEngineDownloadManager::RemoveDataById(int provinceId, _NE_DM_DataCfg_t* cfg) {
    if (cfg && !m_cfg.load()) m_cfg = cfg;
    bool hasProvinces = false;
    if (m_cfg.load()) {
        CDataCfgLock hold(m_util);
        hasProvinces = m_cfg.load()->provinces && m_cfg.load()->count > 0;
    }
    // A refusal here only returns 0; unlike a refused download or pause it queues no failure
    // event.
    if (!hasProvinces || provinceId < 0 || (provinceId > kNeDmMaxProvinceId && provinceId != kNeDmRootProvinceId)) {
        NE_DM_LOG_FAIL("VersionManager::RemoveDataById --- Invalid Param!");
        return 0;
    }
    NE_DM_TRACE("CNaviEngineDownloadManager::RemoveDataById id = %d \n", provinceId);
    _DataManager_Message_t m{};
    m.type = Message_Type_Remove_Task;
    m.id = provinceId;
    // The caller learns whether the files went: the page and the commands
    // that said "removed" before the thread got there removed nothing.
    std::unique_lock<std::mutex> lock(m_removeLock);
    // The download thread itself must not wait, for example when the client's callback asks for a
    // removal: it would be waiting for an answer that only it can give.
    const bool wait = m_removeOpen && std::this_thread::get_id() != m_threadId.load();
    if (wait) {
        // After 4294967295 the counter wraps to 0, which would mean that nobody waits, so it is
        // raised once more and the request gets number 1.
        if (++m_removeRequests == 0) ++m_removeRequests;  // 0 is "nobody waits"
        m.total = m_removeRequests;
        // Indexing creates the entry with no value. It has to exist before Post, because
        // AnswerRemoval drops answers whose number it does not find.
        m_removeAnswers[m.total];
    }
    lock.unlock();
    Post(m);
    if (!wait) return 1;
    lock.lock();
    const uint32_t request = m.total;
    // The condition is tested before sleeping, so an answer given between Post and this point is
    // not missed.
    m_removeDone.wait_for(lock, std::chrono::milliseconds(kRemoveWaitMs),
                          [&] { return m_removeAnswers[request].has_value() || !m_removeOpen; });
    const std::optional<std::string> answer = m_removeAnswers[request];
    // Erased in the same locked stretch as the copy, so an answer that comes later finds no entry
    // and is dropped.
    m_removeAnswers.erase(request);
    const bool open = m_removeOpen;
    lock.unlock();
    // No value means that the removal was not finished in time or the thread stopped. The message
    // is not taken back, so the files may still be removed later.
    if (!answer)
        return V_FAIL(0, "province %d: the data manager did not get to the removal (%s)", provinceId,
                      open ? "it is busy" : "it stopped");
    // An empty answer is success, any other text is the failure. The text goes through "%s"
    // because a path in it may contain percent signs.
    if (!answer->empty()) return V_FAIL(0, "%s", answer->c_str());
    return 1;
}

// Wakes all waiters, since several callers can share the condition, and each looks only at the
// entry with its own number.
void CNaviEngineDownloadManager::AnswerRemoval(uint32_t request, const std::string& failure) {
    if (!request) return;
    {
        std::lock_guard<std::mutex> hold(m_removeLock);
        auto it = m_removeAnswers.find(request);
        if (it == m_removeAnswers.end()) return;  // its caller gave up waiting
        it->second = failure;
    }
    m_removeDone.notify_all();
}

// Returns a pointer into the configuration's own array, not a copy, so writes through it change
// the record that WriteConfig saves. Callers hold CDataCfgLock during the search; the first record
// with the id wins.
_NE_DM_ProvinceInfo_t* CNaviEngineDownloadManager::FindProvince(int provinceId) {
    _NE_DM_DataCfg_t* cfg = m_cfg.load();
    for (int i = 0; cfg && cfg->provinces && i < cfg->count; ++i)
        if (cfg->provinces[i].id == provinceId) return &cfg->provinces[i];
    return nullptr;
}

// Handlers call this after their CDataCfgLock has ended. A failed write is only logged: the
// records in memory stay as they are, and the next write tries again with them.
void CNaviEngineDownloadManager::WriteConfig() {
    _NE_DM_DataCfg_t* cfg = m_cfg.load();
    if (cfg && !m_util->WriteDataCfg(cfg)) NE_DM_LOG_FAIL(_tamor_vi::VLastFailure().message);
}

int CNaviEngineDownloadManager::FindBatch(int provinceId) {
    for (int i = 0; i < m_tasks.GetSize(); ++i)
        if (m_tasks[i]->GetTaskId() == provinceId) return i;
    return -1;
}

// Needs m_taskLock held. The batch is stopped before it is freed, and its name is read in between.
// Later batches move down one index, so an index found earlier is no longer valid.
void CNaviEngineDownloadManager::DeleteBatchAt(int index) {
    CNaviEngineDataBatchTask* t = m_tasks[index];
    m_tasks.RemoveAt(index);
    t->Stop();
    NE_DM_TRACE("task %s is removed\n", t->GetTaskName());
    NDelete(t);
}

// Goes backwards because a removal shifts what follows. With batches 1 and 2 of three finished,
// deleting 2 leaves 1 in place; going forwards, deleting 1 would move 2 into its slot and the loop
// would pass it by.
void CNaviEngineDownloadManager::DeleteFinished() {
    for (int i = m_tasks.GetSize() - 1; i >= 0; --i)
        if (m_tasks[i]->GetStatus() == NE_DM_Task_Finished) DeleteBatchAt(i);
}

void CNaviEngineDownloadManager::RemoveAll() {
    m_taskLock.Lock();
    while (m_tasks.GetSize() > 0) DeleteBatchAt(m_tasks.GetSize() - 1);
    m_taskLock.Unlock();
}

// The third value given to the client depends on the message: a percentage for started and
// progress, the province's poiCount for finished, the error code for a failure and 0 for removed
// partial files.
void CNaviEngineDownloadManager::Handle(const _DataManager_Message_t& m) {
    switch (m.type) {
        case Message_Type_Download_Task:
            HandleDownload(m.id);
            NE_DM_TRACE("\nMessage_Type_Download_Task: %d\n", m.id);
            break;
        case Message_Type_Suspend_Task:
            HandleSuspend(m.id);
            NE_DM_TRACE("\nMessage_Type_Suspend_Task: %d\n", m.id);
            break;
        case Message_Type_Remove_Task:
            HandleRemove(m);
            NE_DM_TRACE("\nMessage_Type_Remove_Task: %d\n", m.id);
            break;
        case Message_Type_Download_Start:
            NE_DM_TRACE("SendMessage_DownloadStart Task %d: started\n", m.id);
            Notify(m.id, m.update ? DOWNLOAD_NOTIFY_UPDATE_STARTED : DOWNLOAD_NOTIFY_STARTED,
                   static_cast<int>(CalcPercent(m.total, m.done)));
            NE_DM_TRACE("\nMessage_Type_Download_Start: %d\n", m.id);
            break;
        case Message_Type_Download_Progress:
            Notify(m.id, m.update ? DOWNLOAD_NOTIFY_UPDATE_PROGRESS : DOWNLOAD_NOTIFY_PROGRESS,
                   static_cast<int>(CalcPercent(m.total, m.done)));
            break;
        case Message_Type_Download_Finished:
            HandleFinished(m);
            NE_DM_TRACE("\nMessage_Type_Download_Finished: %d\n", m.id);
            break;
        case Message_Type_Download__Md5_Error:
            // Mismatches and other failures are cleaned up alike; only the event code told to the
            // client differs.
            HandleFailed(m, DOWNLOAD_NOTIFY_MD5_ERROR);
            NE_DM_TRACE("\nMessage_Type_Download__Md5_Error: %d\n", m.id);
            break;
        case Message_Type_Download_Failed:
            HandleFailed(m, DOWNLOAD_NOTIFY_DOWNLOAD_FAILED);
            NE_DM_TRACE("\nMessage_Type_Download_Failed: %d\n", m.id);
            break;
        case Message_Type_Remove_Temp_File:
            Notify(m.id, DOWNLOAD_NOTIFY_TEMP_REMOVED, 0);
            NE_DM_TRACE("\nMessage_Type_Remove_Temp_File: %d\n", m.id);
            break;
        default:  // 0 and 4 are no messages
            break;
    }
}

// A province that already has an unfinished batch keeps it, so asking twice does not download
// twice. Finished batches are deleted first, as otherwise a new request would find the old one and
// have nothing made for it.
void CNaviEngineDownloadManager::HandleDownload(int provinceId) {
    m_taskLock.Lock();
    DeleteFinished();
    const int index = FindBatch(provinceId);
    if (index >= 0) {
        CNaviEngineDataBatchTask* t = m_tasks[index];
        if (t->GetStatus() == NE_DM_Task_Running) {
            NE_DM_TRACE("task %s is running\n", t->GetTaskName());
        } else {
            // Waiting again, its failed files with it.
            t->SetTaskStatus(NE_DM_Task_Waiting);
        }
        // Released first because StartNextTask takes the task lock itself.
        m_taskLock.Unlock();
        StartNextTask();
        return;
    }
    m_taskLock.Unlock();

    NE_DM_TRACE("%s", " CreateBatchTask Before");
    _NE_DM_ProvinceInfo_t* province = nullptr;
    int update = 0;
    {
        CDataCfgLock hold(m_util);
        province = FindProvince(provinceId);
        if (province) {
            // An update needs a complete province that has one. A complete province without an
            // update gets 0 and goes through its base and increment files; if consistent is not 0
            // they are all skipped, and CreateBatchTask reports the download as finished.
            update = province->status == NE_DM_Status_Complete && province->hasUpdate ? 1 : 0;
            if (province->status == NE_DM_Status_None && province->baseFiles && province->baseCount > 0)
                province->status = NE_DM_Status_Partial;
        }
    }
    if (!province) {
        PostFailure(provinceId, NE_DM_Error_Province);
        return;
    }
    CreateBatchTask(province, update);
}

// Builds a batch outside the list, collects its file tasks under the configuration lock, adds them
// after releasing it and then puts the batch in the list. Until that last step the batch belongs
// to this function, which frees it when the folder cannot be made or no file needs fetching.
void CNaviEngineDownloadManager::CreateBatchTask(_NE_DM_ProvinceInfo_t* province, int update) {
    int id = 0;
    {
        CDataCfgLock hold(m_util);
        id = province->id;
        if (!update && (!province->baseFiles || province->baseCount <= 0)) {
            // Nothing is known to download (no download list yet): said as a
            // refused request rather than left without an answer.
            NE_DM_LOG_FAIL("CNaviEngineDownloadManager::CreateBatchTask--- Param Error!");
            PostFailure(id, NE_DM_Error_Province);
            return;
        }
    }
    NE_DM_TRACE(" CNaviEngineDownloadManager::CreateBatchTask id = %d\n", id);
    CNaviEngineDataBatchTask* batch = NNew(CNaviEngineDataBatchTask, 1);
    if (!batch) {
        NE_DM_TRACE("Task %d: failed, error code %d\n", id, NE_DM_Error_Province);
        Notify(id, DOWNLOAD_NOTIFY_DOWNLOAD_FAILED, NE_DM_Error_Province);
        return;
    }
    batch->Init(province, update, m_util);
    batch->SetCallback(&CNaviEngineDownloadManager::BatchCallback, this);

    const CVString folder = m_paths.ProvinceFolder(id);
    if (!DownloadExists(folder) && CVFile::IsDirectoryExist(folder) != 1) {
        if (CVFile::CreateDirectory(folder) == 1) {
            NE_DM_TRACE("%s", "CreateDirectory succ\n");
        } else {
            NE_DM_TRACE("CreateDirectory failed\n%s\n", PathUtf8(folder).c_str());
            NE_DM_TRACE("Task %d: failed, error code %d\n", id, NE_DM_Error_File);
            Notify(id, DOWNLOAD_NOTIFY_DOWNLOAD_FAILED, NE_DM_Error_File);
            NDelete(batch);
            return;
        }
    }

    std::vector<CNaviEngineDataTask*> tasks;
    bool removedPartial = false;
    {
        CDataCfgLock hold(m_util);
        struct List {
            _NE_DM_FileInfo_t* files;
            int count;
        };
        // An update fetches the update files alone; a base download takes the base files and then
        // the increments. The second, empty list lets one loop serve both cases.
        const List lists[2] = {
            update ? List{province->updateFiles, province->updateCount}
                   : List{province->baseFiles, province->baseCount},
            update ? List{nullptr, 0} : List{province->incrementFiles, province->incrementCount},
        };
        for (const List& list : lists) {
            for (int i = 0; list.files && i < list.count; ++i) {
                _NE_DM_FileInfo_t* f = &list.files[i];
                // A province found inconsistent: a file counted complete is
                // fetched again unless it is whole on disk.
                if (f->status == NE_DM_Status_Complete && (province->consistent != 0 || update)) continue;
                _NE_DM_FilePaths_t paths;
                if (!m_paths.FilePaths(id, *f, &paths)) {
                    NE_DM_LOG_FAIL(_tamor_vi::VLastFailure().message);
                    continue;
                }
                // Reached only in a base download of a province whose consistent is 0, because the
                // test above has skipped the other complete files.
                if (f->status == NE_DM_Status_Complete) {
                    if (WholeOnDisk(paths, f)) continue;
                    f->downloadSize = 0;  // the task counts what its download holds
                }
                CVString url;
                // Picks which of the province's urlPaths fits the type; a negative value means
                // none does. Type 9 is joined to the server URL from Init instead, so it needs no
                // index.
                const int part = UrlPathIndexOfType(f->type);
                if (f->type == 9)
                    url = m_serverUrl + CVString(f->fileName);
                else if (part >= 0)
                    url = CVString(province->urlBase) + CVString(province->urlPaths[part]) + CVString(f->serverName);
                // An unknown type has no URL: its request fails.

                // A partial file of another data version cannot be continued.
                if (id != 0 && id != kNeDmRootProvinceId && f->downloadSize > kPartialHeaderBytes && m_version) {
                    int formatOk = 0, dataOk = 0;
                    uint32_t size = 0;
                    m_version->CheckVersionAndSizeConsist(paths.download, f, &formatOk, &dataOk, &size);
                    if (!formatOk || !dataOk) {
                        NE_DM_TRACE("version inconsistent, removed. %s\n", PathUtf8(paths.download).c_str());
                        RemoveIfThere(paths.download);
                        // Takes the lost bytes out of the province's total without going below
                        // zero: 500 with a partial of 200 becomes 300, 500 with one of 800 becomes
                        // 0. This has to come before downloadSize is cleared.
                        province->baseDownloaded =
                            province->baseDownloaded > f->downloadSize ? province->baseDownloaded - f->downloadSize : 0;
                        f->downloadSize = 0;
                        removedPartial = true;
                    }
                }
                CNaviEngineDataTask* task = NNew(CNaviEngineDataTask, 1);
                if (!task) continue;
                task->Init(f, paths.download, url, m_util);
                tasks.push_back(task);
                f->status = NE_DM_Status_Partial;
            }
        }
        if (removedPartial) province->consistent = 1;
    }
    // The batch's lock is never taken inside the configuration lock.
    for (CNaviEngineDataTask* task : tasks) batch->AddTask(task);
    const std::size_t added = tasks.size();
    if (removedPartial) {
        _DataManager_Message_t m{};
        m.type = Message_Type_Remove_Temp_File;
        m.id = id;
        Post(m);
    }
    if (added > 0) {
        m_taskLock.Lock();
        // From here the list owns the batch. StartNextTask may already delete it, for instance
        // when it ends at once, so the pointer is not used after that call.
        m_tasks.Add(batch);
        m_taskLock.Unlock();
        NE_DM_TRACE("task %s is added\n", batch->GetTaskName());
        StartNextTask();
        return;
    }
    // Everything is on the phone already.
    _DataManager_Message_t m{};
    // Queued like the end of a real download, so that HandleFinished does the same file check,
    // event and start of the next batch.
    m.type = Message_Type_Download_Finished;
    m.id = id;
    m.update = update;
    Post(m);
    WriteConfig();
    NDelete(batch);
}

// One whole copy out of the three places is enough. Without a version manager nothing can be
// checked, and the record's word is taken.
bool CNaviEngineDownloadManager::WholeOnDisk(const _NE_DM_FilePaths_t& paths, const _NE_DM_FileInfo_t* f) {
    if (!m_version) return true;
    uint32_t size = 0;
    for (const CVString* p : {&paths.file, &paths.temp, &paths.installed})
        if (DownloadExists(*p) && m_version->IsFileComplete(*p, f, &size)) return true;
    return false;
}

// Does nothing while a batch runs, otherwise starts the first one in list order that is not
// finished, so provinces are served in the order they were added. The test is for "not finished"
// only: a failed batch must be deleted before this call or it is chosen again.
void CNaviEngineDownloadManager::StartNextTask() {
    NE_DM_TRACE("%s", "try to start other pending task\n");
    m_taskLock.Lock();
    if (m_tasks.GetSize() == 0) {
        NE_DM_TRACE("%s", "no pending task\n");
        m_taskLock.Unlock();
        return;
    }
    for (int i = 0; i < m_tasks.GetSize(); ++i) {
        if (m_tasks[i]->GetStatus() == NE_DM_Task_Running) {
            NE_DM_TRACE("task %s is running already\n", m_tasks[i]->GetTaskName());
            m_taskLock.Unlock();
            return;
        }
    }
    int index = -1;
    for (int i = 0; i < m_tasks.GetSize() && index < 0; ++i)
        if (m_tasks[i]->GetStatus() != NE_DM_Task_Finished) index = i;
    if (index < 0) {
        NE_DM_TRACE("%s", "no more task\n");
        m_taskLock.Unlock();
        return;
    }
    CNaviEngineDataBatchTask* t = m_tasks[index];
    const int id = t->GetTaskId();
    // The folder is asked for again at each start, since a batch may have waited in the list long
    // after CreateBatchTask made it.
    if (id != kNeDmRootProvinceId && CVFile::CreateDirectory(m_paths.ProvinceFolder(id)) != 1) {
        NE_DM_LOG_FAIL("CNaviEngineDownloadManager create DIR Error!");
        DeleteBatchAt(index);
        m_taskLock.Unlock();
        PostFailure(id, NE_DM_Error_File);
        return;
    }
    NE_DM_TRACE("start task %s\n", t->GetTaskName());
    if (t->Start(m_clients, kClientCount)) {
        m_taskLock.Unlock();
        return;
    }
    // It ended at once: every file was on the phone, or none could start.
    const bool finished = t->GetStatus() == NE_DM_Task_Finished;
    NE_DM_TRACE(finished ? "start task %s already finished\n" : "start task %s failed\n", t->GetTaskName());
    // Filled in while the batch still exists, as DeleteBatchAt frees it below. The handler of this
    // message calls StartNextTask again, which is how the following batch gets its turn.
    _DataManager_Message_t m{};
    m.id = id;
    m.update = t->IsUpdate();
    m.error = t->GetErrorCode();
    m.type = finished                          ? Message_Type_Download_Finished
             : m.error == NE_DM_Error_Mismatch ? Message_Type_Download__Md5_Error
                                               : Message_Type_Download_Failed;
    DeleteBatchAt(index);
    m_taskLock.Unlock();
    Post(m);
}

// If the update contains a file of type 2, the old increments are dropped: first their files,
// whose paths are worked out from the records, then the records. Without such a file the
// increments stay.
void CNaviEngineDownloadManager::CleanUpUpdate(_NE_DM_ProvinceInfo_t* p) {
    p->hasUpdate = 0;
    bool replacesIncrements = false;
    for (int i = 0; p->updateFiles && i < p->updateCount; ++i)
        if (p->updateFiles[i].type == 2) replacesIncrements = true;
    if (replacesIncrements) {
        for (int i = 0; p->incrementFiles && i < p->incrementCount; ++i) {
            _NE_DM_FilePaths_t paths;
            if (m_paths.FilePaths(p->id, p->incrementFiles[i], &paths)) RemoveIfThere(paths.file);
        }
        NDelete(p->incrementFiles);
        // The pointer and count are cleared together, since the loops over these lists test both.
        p->incrementFiles = nullptr;
        p->incrementCount = 0;
        p->incrementSize = 0;
    }
    // The downloaded update becomes the province's data now, so that its
    // files can be put in place at once.
    if (m_version) {
        m_version->ScanNeedUpdateFileList(p);
        m_version->SetProvinceStatus(p);
        m_version->SetProvinceUpdate(p);
        m_version->CalcProvinceDownloadedSize(p);
    }
}

bool CNaviEngineDownloadManager::FilesWhole(_NE_DM_ProvinceInfo_t* p) {
    if (!m_version) return true;
    // The province as a launch finds it, from its files: the records and the
    // consistent flag an earlier attempt or launch left (a file damaged
    // under its own name) would keep its downloads from taking their names.
    m_version->RefreshProvinceFromFiles(p);
    // Both are required: a province that reads as complete but with a consistent other than 1
    // still counts as not whole.
    if (p->status == NE_DM_Status_Complete && p->consistent == 1) return true;
    NE_DM_TRACE("Task %d: its files are not all whole on disk\n", static_cast<int>(p->id));
    return false;
}

// Only a base download is checked again from its files; an update is merged into the province and
// counts as whole. For an id with no record, the finished event is still sent, with a poiCount of
// 0.
void CNaviEngineDownloadManager::HandleFinished(const _DataManager_Message_t& m) {
    NE_DM_TRACE("Task %d: completed\n", m.id);
    int poiCount = 0;
    bool whole = true;
    {
        CDataCfgLock hold(m_util);
        _NE_DM_ProvinceInfo_t* p = FindProvince(m.id);
        if (p) {
            if (m.update) CleanUpUpdate(p);
            if (!m.update) whole = FilesWhole(p);
            poiCount = p->poiCount;
        }
    }
    // Saved before the client is told, so the write has been tried by the time its callback runs.
    WriteConfig();
    m_taskLock.Lock();
    DeleteFinished();
    m_taskLock.Unlock();
    if (whole) {
        Notify(m.id, m.update ? DOWNLOAD_NOTIFY_UPDATE_FINISHED : DOWNLOAD_NOTIFY_FINISHED, poiCount);
    } else {
        // Said as a failed download: a finished one is put in place.
        NE_DM_TRACE("Task %d: failed, error code %d\n", m.id, NE_DM_Error_File);
        Notify(m.id, DOWNLOAD_NOTIFY_DOWNLOAD_FAILED, NE_DM_Error_File);
    }
    StartNextTask();
}

// Also serves refused requests, which may have no batch at all. A batch with the same id that has
// not failed is left alone, so a refusal does not end a running download.
void CNaviEngineDownloadManager::HandleFailed(const _DataManager_Message_t& m, int event) {
    NE_DM_TRACE("Task %d: failed, error code %d\n", m.id, m.error);
    // A failed batch leaves the list; a new request makes it again from the
    // records and resumes its partial files.
    m_taskLock.Lock();
    const int index = FindBatch(m.id);
    // Deleted before StartNextTask below, which would otherwise take the failed batch again as the
    // first unfinished one.
    if (index >= 0 && m_tasks[index]->GetStatus() == NE_DM_Task_Failed) DeleteBatchAt(index);
    m_taskLock.Unlock();
    Notify(m.id, event, m.error);
    WriteConfig();
    StartNextTask();
}

// A paused batch is deleted, not kept: resuming means a new download request, which builds a batch
// again from the province's records. With -1 the list ends up empty, so there is nothing to start
// next. No event is sent to the client from here.
void CNaviEngineDownloadManager::HandleSuspend(int provinceId) {
    m_taskLock.Lock();
    if (provinceId == -1) {
        while (m_tasks.GetSize() > 0) DeleteBatchAt(m_tasks.GetSize() - 1);
        m_taskLock.Unlock();
    } else {
        const int index = FindBatch(provinceId);
        if (index >= 0) m_tasks[index]->SetTaskStatus(NE_DM_Task_Stopped);
        if (index >= 0) DeleteBatchAt(index);
        m_taskLock.Unlock();
        StartNextTask();
    }
    // What was fetched so far survives a restart.
    WriteConfig();
}

// The batch goes first, so that its download is stopped before the province's files are deleted.
// Both ways out call AnswerRemoval, as a waiting caller would otherwise sleep until its time-out.
void CNaviEngineDownloadManager::HandleRemove(const _DataManager_Message_t& message) {
    const int provinceId = message.id;
    m_taskLock.Lock();
    const int index = FindBatch(provinceId);
    if (index >= 0) DeleteBatchAt(index);
    m_taskLock.Unlock();
    if (index >= 0) StartNextTask();
    std::string stays;  // the first file that could not be deleted, and why
    {
        CDataCfgLock hold(m_util);
        _NE_DM_ProvinceInfo_t* p = FindProvince(provinceId);
        if (!p) {
            // An id without a record has nothing to delete and is answered as a success.
            AnswerRemoval(message.total, "");
            return;
        }
        auto remove = [&stays](const CVString& path) {
            if (RemoveIfThere(path)) return;
            // Read at once, because the trace and the string work below may change errno. The
            // first failure is the one kept for the answer, but the remaining files are still
            // tried.
            const int e = errno;
            NE_DM_TRACE("remove %s failed\n", PathUtf8(path).c_str());
            if (stays.empty()) stays = PathUtf8(path) + ": cannot be removed: " + std::strerror(e);
        };
        _NE_DM_FileInfo_t* lists[3] = {p->baseFiles, p->incrementFiles, p->updateFiles};
        const int counts[3] = {p->baseCount, p->incrementCount, p->updateCount};
        for (int l = 0; l < 3; ++l) {
            for (int i = 0; lists[l] && i < counts[l]; ++i) {
                _NE_DM_FileInfo_t& f = lists[l][i];
                _NE_DM_FilePaths_t paths;
                if (m_paths.FilePaths(provinceId, f, &paths)) {
                    NE_DM_TRACE("\n Delete file file :%s\n", PathUtf8(paths.file).c_str());
                    remove(paths.file);
                    remove(paths.temp);
                    // The installed copy is deleted for files of type 4 alone; for other types
                    // only the file and its temporary copy go.
                    if (f.type == 4) remove(paths.installed);
                }
                // Cleared whether or not the file went; if one stays, the version manager's check
                // below brings the province's record up to date.
                f.downloadSize = 0;
                f.status = NE_DM_Status_None;
            }
        }
        if (stays.empty()) {
            p->baseDownloaded = 0;
            p->baseRatio = 0;
            p->status = NE_DM_Status_None;
            p->hasUpdate = 0;
            p->consistent = 1;
            // Freed only after the loop, since lists points into them. The base list stays,
            // because HandleDownload and CreateBatchTask need it when the province is requested
            // again.
            NDelete(p->updateFiles);
            NDelete(p->incrementFiles);
            p->updateFiles = p->incrementFiles = nullptr;
            p->updateCount = p->incrementCount = 0;
            p->incrementSize = 0;
            p->updateDownloaded = 0;
        } else if (m_version) {
            // What stays is still the province's: its record says what is
            // on disk, as a launch would find it.
            int status = 0;
            m_version->CheckProvinceFolderStatus(p, &status);
        }
    }
    WriteConfig();
    // Answered after the configuration lock is released and the write has been tried, so a caller
    // that goes on to read the province meets neither in progress.
    AnswerRemoval(message.total, stays);
}

// Can run on a thread other than the download thread, so it changes no list and calls no client
// code; it turns the report into a message and queues it. The cast to a batch task holds because
// CreateBatchTask registers this callback on batches only.
void CNaviEngineDownloadManager::BatchCallback(void* context, int type, CNaviDataDownloadTaskBase* task) {
    CNaviEngineDownloadManager* self = static_cast<CNaviEngineDownloadManager*>(context);
    CNaviEngineDataBatchTask* batch = static_cast<CNaviEngineDataBatchTask*>(task);
    // Carries no message of its own: waking the thread is enough, because Drain then calls
    // HandleReports on the batches.
    if (type == NE_DM_Report_Waiting) {
        self->m_wake.SetEvent();
        return;
    }
    _DataManager_Message_t m{};
    m.id = batch->GetTaskId();
    m.update = batch->IsUpdate();
    switch (type) {
        case NE_DM_Report_Started:
            m.type = Message_Type_Download_Start;
            // The sizes are copied now, since the batch may have moved on or been deleted by the
            // time the message is handled.
            m.total = batch->GetTotalSize();
            m.done = batch->GetDownloadSize();
            break;
        case NE_DM_Report_Progress:
            m.type = Message_Type_Download_Progress;
            m.total = batch->GetTotalSize();
            m.done = batch->GetDownloadSize();
            break;
        case NE_DM_Report_Finished:
            batch->Stop();
            m.type = Message_Type_Download_Finished;
            break;
        case NE_DM_Report_Mismatch:
            m.type = Message_Type_Download__Md5_Error;
            m.error = batch->GetErrorCode();
            break;
        case NE_DM_Report_Failed:
            m.type = Message_Type_Download_Failed;
            m.error = batch->GetErrorCode();
            break;
        // Other report kinds are dropped without a message.
        default:
            return;
    }
    self->Post(m);
}

}  // namespace navi_engine_data_manager
