#pragma once
// The download tasks of a province. A file task (CNaviEngineDataTask)
// fetches one data file into "<fn>_tmp", resuming from the bytes already on
// disk with an HTTP "Range", and checks its size and sampled MD5 at the end;
// the "_tmp" files replace the old files only when the whole province is
// complete (RenameProvinceData). A batch task (CNaviEngineDataBatchTask) is
// one province's download: its file tasks run up to four at a time, one per
// HTTP client of the download thread.
//
// Threads: Start, Stop and everything a batch decides run on the download
// thread; a file task's HTTP events arrive on the socket thread, where it
// writes its file, counts the province's bytes (under the configuration
// lock) and reports. A finished or failed file is handed to the download
// thread through its batch's report list, so that a task is never stopped,
// started again or deleted from inside its own event. Lock order: an HTTP
// client's own locks, then a file task's lock, then the configuration lock;
// no task or configuration lock is held while a client is called from the
// download thread.
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/guidance/util/ios/NMutex.h"
#include "engine/userdata/data_manager/src/navi_engine_data_manager_def.h"
#include "engine/userdata/data_manager/src/navi_engine_util_manager.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VFile.h"

namespace navi_engine_data_manager {

enum _NE_DM_Task_Stautus {
    NE_DM_Task_New = 0,
    NE_DM_Task_Running = 1,
    NE_DM_Task_Finished = 2,
    NE_DM_Task_Waiting = 3,
    NE_DM_Task_Stopped = 4,
    NE_DM_Task_Failed = 5,
};
// "new", "running", ...; "unknown status" for other numbers.
const char* TaskStatusText(int status);

// What a task tells its owner: the type given to the callback.
enum {
    NE_DM_Report_Started = 2,
    NE_DM_Report_Progress = 1,
    NE_DM_Report_Finished = 0,
    NE_DM_Report_Failed = -1,
    NE_DM_Report_Mismatch = -2,  // a batch failed by a size or MD5 mismatch
    NE_DM_Report_Waiting = 3,    // a batch has file reports for the download thread
};

class CNaviDataDownloadTaskBase;
typedef void (*NE_DM_TaskCallback)(void* context, int type, CNaviDataDownloadTaskBase* task);

class CNaviDataDownloadTaskBase {
public:
    virtual ~CNaviDataDownloadTaskBase() = default;
    // Starts or resumes on the clients (the first and how many may be used).
    virtual int Start(_tamor_vi::CVHttpClient* clients, int count) = 0;
    // Cancels the requests and closes the files; what is on disk stays.
    virtual int Stop() = 0;
    // The province id (batch) or the file's type (file task); 0 without record.
    virtual int GetTaskId() = 0;
    // The province's name or the file's "fn" (GBK); "" without record.
    virtual const char* GetTaskName() = 0;
    virtual int GetStatus() = 0;
    virtual void SetTaskStatus(int status) = 0;
    virtual unsigned GetTotalSize() = 0;
    virtual unsigned GetDownloadSize() = 0;
};

class CNaviEngineDataTask : public CNaviDataDownloadTaskBase, public CVHttpEventObserver {
public:
    // Resumes in a row (network failures, time-outs, redirects) before the
    // file fails; a byte written starts the count again.
    static constexpr int kMaxResumes = 10;

    CNaviEngineDataTask();
    ~CNaviEngineDataTask() override;
    CNaviEngineDataTask(const CNaviEngineDataTask&) = delete;
    CNaviEngineDataTask& operator=(const CNaviEngineDataTask&) = delete;

    // record is the file's record in the configuration, updated in place
    // under util's lock; path where the download goes (normally "_tmp").
    int Init(_NE_DM_FileInfo_t* record, const _tamor_vi::CVString& path, const _tamor_vi::CVString& url,
             CNaviEngineUtilManager* util);
    void SetCallback(NE_DM_TaskCallback callback, void* context);

    // 1 when a request went out; 0 otherwise, the status telling why
    // (finished: the file was complete already; failed: see the error code).
    int Start(_tamor_vi::CVHttpClient* client, int count) override;
    int Stop() override;
    int GetTaskId() override;
    const char* GetTaskName() override;
    int GetStatus() override;
    void SetTaskStatus(int status) override;
    unsigned GetTotalSize() override;
    unsigned GetDownloadSize() override;

    // The HTTP event handler (socket thread).
    virtual int Update(int eventId, void* data, int length);
    int OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                    const HttpEventRecord* record) override;

    // NE_DM_Error_Network, _Mismatch or _File.
    int GetErrorCode();
    // Bytes written since the last report.
    int GetChunkBytes();
    _NE_DM_FileInfo_t* Record() { return m_record; }
    const _tamor_vi::CVString& Url() const { return m_url; }
    const _tamor_vi::CVString& Path() const { return m_path; }

private:
    enum Prepared { kPrepFailed, kPrepReady, kPrepComplete, kPrepRefused };
    // Opens the download file at its end (created when missing). A file
    // that holds the whole size already is checked here: complete when its
    // MD5 matches and its reader takes it, else deleted and begun again
    // (refused: its reader refused it once already). Under m_lock.
    Prepared PrepareFile();
    // Under m_lock, for a file of the right size and digest: true when the
    // reader that will use it takes it. Otherwise the file is deleted and
    // its refusal counted; *again tells whether it may be fetched once more.
    bool ReaderTakes(bool* again);
    // Issues the GET from the bytes on disk; under m_lock on the socket
    // thread (a resume), without it on the download thread (a start).
    bool Request();
    uint32_t m_requestStart = 0;  // the first byte asked for
    // Resume after an interruption: 1 requested again, 0 finished (the file
    // was complete), -1 failed. Under m_lock.
    int Resume();
    // Under m_lock: withdraws the request, lets go of the client, closes
    // the file; status 5 with error.
    void Fail(int error);
    // Under m_lock: bytes of the answer; false when the file failed.
    bool Write(const void* data, int length, bool last);
    bool CheckAnswer();
    void ReleaseClient();
    uint32_t TotalSize();

    NE_DM_TaskCallback m_callback = nullptr;
    void* m_context = nullptr;
    int m_error = NE_DM_Error_Network;
    _tamor_vi::CVHttpClient* m_client = nullptr;
    _tamor_vi::CVHttpClient* m_lastClient = nullptr;  // the client of a request that ended
    int m_clientCount = 0;
    _tamor_vi::CVFile m_file;
    _tamor_vi::CVString m_url;
    _tamor_vi::CVString m_path;
    _NE_DM_FileInfo_t* m_record = nullptr;
    CNMutex m_lock;
    int m_retry = 0;
    bool m_heldBack = false;  // stopped writing at the download allowance
    int m_chunk = 0;
    int m_connect = 0;
    std::atomic<int> m_status{NE_DM_Task_New};
    CNaviEngineUtilManager* m_util = nullptr;
    bool m_answerChecked = false;
    int m_refusals = 0;  // by the file's reader, since Start
    char m_name[kNeDmNameSize] = {};
};

class CNaviEngineDataBatchTask : public CNaviDataDownloadTaskBase {
public:
    static constexpr int kMaxParallel = 4;

    CNaviEngineDataBatchTask();
    // Stops and deletes its file tasks.
    ~CNaviEngineDataBatchTask() override;
    CNaviEngineDataBatchTask(const CNaviEngineDataBatchTask&) = delete;
    CNaviEngineDataBatchTask& operator=(const CNaviEngineDataBatchTask&) = delete;

    // update 1: the province's pending update ("fl"), 0: its base and
    // increment files. Status 3.
    int Init(_NE_DM_ProvinceInfo_t* province, int update, CNaviEngineUtilManager* util);
    void SetCallback(NE_DM_TaskCallback callback, void* context);
    // Takes the file task over (waiting, its reports go to this batch).
    int AddTask(CNaviEngineDataTask* task);

    // 1 when at least one file task runs afterwards.
    int Start(_tamor_vi::CVHttpClient* clients, int count) override;
    int Stop() override;
    int GetTaskId() override;
    const char* GetTaskName() override;
    int GetStatus() override;
    void SetTaskStatus(int status) override;
    unsigned GetTotalSize() override;
    unsigned GetDownloadSize() override;

    int IsUpdate() const { return m_update; }
    int GetErrorCode() const { return m_error; }
    int TaskCount();
    // On the download thread: takes the finished and failed files reported
    // since the last call, starts waiting files in the slots they freed and
    // reports the batch's progress, end or failure. 1 when there was a report.
    int HandleReports();

    static void BatchTaskEventCallback(void* context, int type, CNaviDataDownloadTaskBase* task);

private:
    struct Report {
        CNaviEngineDataTask* task;
        int type;
    };
    void HandOn(int type);
    // Walks the waiting files into the free slots; the number running.
    int FillSlots();
    int SlotOf(CNaviEngineDataTask* task) const;
    // The province's bytes on disk from its records (under the configuration lock).
    void CountBytes();
    void Finish(int running);

    NE_DM_TaskCallback m_callback = nullptr;
    void* m_context = nullptr;
    int m_error = NE_DM_Error_Network;
    _tamor_vi::CVHttpClient* m_clients = nullptr;
    int m_parallel = 0;
    _tamor_vi::CVArray<CNaviEngineDataTask*, CNaviEngineDataTask*> m_tasks;  // owned
    _NE_DM_ProvinceInfo_t* m_province = nullptr;
    CNMutex m_lock;  // the task list and the slots (download thread)
    CNaviEngineDataTask* m_slots[kMaxParallel] = {};
    std::atomic<int> m_status{NE_DM_Task_New};
    int m_update = 0;
    int m_started = 0;
    int m_failed = 0;  // a file failed since the last start
    CNaviEngineUtilManager* m_util = nullptr;
    CNMutex m_reportLock;  // the reports, taken by the socket thread
    std::vector<Report> m_reports;
    int m_id = 0;
    char m_name[kNeDmNameSize] = {};
};

}  // namespace navi_engine_data_manager
