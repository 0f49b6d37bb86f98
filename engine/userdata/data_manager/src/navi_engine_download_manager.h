#pragma once
// CNaviEngineDownloadManager: the data manager's download thread. The
// façade only appends requests (download, pause, remove) to its queue; the
// running downloads append their reports (started, progress, finished,
// failed). The thread wakes on its event or every 1,000 ms, takes the
// messages one at a time, creates, starts, pauses and removes the batch
// tasks, turns reports into data manager events and writes
// "naviDataCfg.dat" after finished, failed, paused and removed downloads.
// It owns the four HTTP clients that the running file tasks borrow.
//
// Everything that changes the task list runs on this thread: the socket
// thread's reports only queue messages, so that the cleanup after an
// update, the configuration writes, deleting finished tasks and starting
// the next one never happen inside an HTTP event.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/guidance/util/ios/NEvent.h"
#include "engine/guidance/util/ios/NMutex.h"
#include "engine/userdata/data_manager/src/navi_engine_data_manager_def.h"
#include "engine/userdata/data_manager/src/navi_engine_data_manager_task.h"
#include "engine/userdata/data_manager/src/navi_engine_data_path.h"
#include "engine/userdata/data_manager/src/navi_engine_util_manager.h"
#include "engine/userdata/data_manager/src/navi_engine_version_manager.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VThread.h"

namespace navi_engine_data_manager {

// One message of the download thread's queue.
struct _DataManager_Message_t {
    int32_t type;
    int32_t error;   // error code of failed messages
    int32_t id;      // province id (-1: all provinces, in a pause)
    uint32_t total;  // bytes of the download (start and progress)
    uint32_t done;   // bytes downloaded
    int32_t update;  // 1 when the download is an update
};
// A removal carries the number of its request in total (0: nobody waits).
static_assert(sizeof(_DataManager_Message_t) == 24, "message layout");

enum {
    Message_Type_Download_Task = 1,
    Message_Type_Suspend_Task = 2,
    Message_Type_Remove_Task = 3,
    Message_Type_Download_Start = 5,
    Message_Type_Download_Progress = 6,
    Message_Type_Download_Finished = 7,
    Message_Type_Download__Md5_Error = 8,
    Message_Type_Download_Failed = 9,
    Message_Type_Remove_Temp_File = 10,
};
// "download task", ...; "unknown message" for other numbers.
const char* MessageTypeText(int type);

// A first-in-first-out queue on a CVArray: appended at the end, taken from
// the front. The owner locks it.
template <typename T>
class CNDeque {
public:
    void PushBack(const T& item) { m_items.Add(item); }
    bool PopFront(T* out) {
        if (m_items.GetSize() == 0) return false;
        *out = m_items[0];
        m_items.RemoveAt(0);
        return true;
    }
    int GetSize() const { return m_items.GetSize(); }
    void RemoveAll() { m_items.RemoveAll(); }

private:
    _tamor_vi::CVArray<T> m_items;
};

class CNaviEngineDownloadManager : public _tamor_vi::CVThread {
public:
    static constexpr int kClientCount = 4;
    static constexpr int kBlockSize = 102400;
    static constexpr int kTimeOutMs = 30000;
    static constexpr int kWakeMs = 1000;

    CNaviEngineDownloadManager();
    // Stops the thread, removes every task and releases the clients.
    ~CNaviEngineDownloadManager() override;
    CNaviEngineDownloadManager(const CNaviEngineDownloadManager&) = delete;
    CNaviEngineDownloadManager& operator=(const CNaviEngineDownloadManager&) = delete;

    // 1; 2 without a data path or callback, or when the map-package folder
    // cannot be made. An empty server URL is taken: only the files of type 9
    // come from it. version merges a downloaded update into its province.
    int Init(const _NE_DM_InitParam_t* param, int densityClass, CNaviEngineUtilManager* util,
             CNaviEngineVersionManager* version);
    // Starts the thread and waits until it runs; 1.
    int Start();
    // Stops the thread and waits until it has ended; 1. Not on the thread itself.
    int Stop();

    // Queues a download (or the update, for a complete province with one):
    // 1; 2 for an id above 36 or no configuration, reported as event 1
    // with error 3.
    int StartBatchTaskById(int provinceId, _NE_DM_DataCfg_t* cfg);
    // Queues a pause of one province or of all (-1): 1; 2 for another id,
    // reported as event 1 with error 3.
    int SuspendedBatchTaskById(int provinceId);
    // Removes a province's files on the thread, and waits for it there
    // (for at most kRemoveWaitMs) when the thread runs and the caller is
    // another: 1 once they are gone; 0 without configuration or provinces,
    // for an id above 36 other than 65535, or when a file stays (the last
    // failure names it and says why; the province's record then says what
    // is still on disk). Without a running thread the removal is queued: 1.
    int RemoveDataById(int provinceId, _NE_DM_DataCfg_t* cfg);
    static constexpr int kRemoveWaitMs = 60000;

    // The clients' time-out per attempt (kTimeOutMs unless set); before Init.
    void SetTimeOut(int ms) { m_timeOutMs = ms > 0 ? ms : kTimeOutMs; }
    _tamor_vi::CVHttpClient* Clients() { return m_clients; }
    // Batch tasks in the list (for the thread's callers and tests).
    int BatchCount();

private:
    static void* ThreadProc(void* self);
    void Run();
    // Handles what is queued and what the batches report; until both are empty.
    void Drain();
    void Post(const _DataManager_Message_t& message);
    void PostFailure(int provinceId, int error);
    void Handle(const _DataManager_Message_t& message);
    void HandleDownload(int provinceId);
    void HandleSuspend(int provinceId);
    void HandleRemove(const _DataManager_Message_t& message);
    // The end of a removal a caller waits for: "" when the files are gone,
    // else why one stays.
    void AnswerRemoval(uint32_t request, const std::string& failure);
    void HandleFinished(const _DataManager_Message_t& message);
    // After a base download: the province checked from its files, so that
    // its downloads can be put in place; false when a file is not whole.
    // Under the configuration's lock.
    bool FilesWhole(_NE_DM_ProvinceInfo_t* province);
    // Whether the file, its download or its installed package is whole.
    bool WholeOnDisk(const _NE_DM_FilePaths_t& paths, const _NE_DM_FileInfo_t* file);
    void HandleFailed(const _DataManager_Message_t& message, int event);
    void CreateBatchTask(_NE_DM_ProvinceInfo_t* province, int update);
    void StartNextTask();
    // Index of the batch for an id, or -1; under m_taskLock.
    int FindBatch(int provinceId);
    void DeleteBatchAt(int index);
    void DeleteFinished();
    void RemoveAll();
    // The cleanup after a finished update, under the configuration lock.
    void CleanUpUpdate(_NE_DM_ProvinceInfo_t* province);
    _NE_DM_ProvinceInfo_t* FindProvince(int provinceId);
    void WriteConfig();
    void Notify(int first, int code, int second);
    static void BatchCallback(void* context, int type, CNaviDataDownloadTaskBase* task);

    CNMutex m_taskLock;
    _tamor_vi::CVArray<CNaviEngineDataBatchTask*, CNaviEngineDataBatchTask*> m_tasks;
    _tamor_vi::CVHttpClient m_clients[kClientCount];
    _tamor_vi::CVString m_serverUrl;
    CNaviEngineDataPaths m_paths;
    NE_DM_Callback m_callback = nullptr;
    void* m_context = nullptr;
    int m_densityClass = 1;
    std::atomic<_NE_DM_DataCfg_t*> m_cfg{nullptr};
    CNaviEngineUtilManager* m_util = nullptr;
    CNaviEngineVersionManager* m_version = nullptr;
    CNEvent m_wake, m_started, m_stopped;
    std::atomic<int> m_stop{0};
    CNDeque<_DataManager_Message_t> m_queue;
    CNMutex m_queueLock;
    int m_timeOutMs = kTimeOutMs;
    bool m_clientsReady = false;
    bool m_running = false;
    // Removals that a caller waits for, by request number: their answers
    // once handled. Closed while the thread does not run.
    std::mutex m_removeLock;
    std::condition_variable m_removeDone;
    uint32_t m_removeRequests = 0;
    std::map<uint32_t, std::optional<std::string>> m_removeAnswers;
    bool m_removeOpen = false;
    std::atomic<std::thread::id> m_threadId{};
};

}  // namespace navi_engine_data_manager
