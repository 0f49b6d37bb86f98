/*
 * Downloads data files over HTTP in two layers: a file task fetches, appends and checks one file,
 * and a batch task runs a province's file tasks side by side, one client each. After a file task's
 * Start has sent the request, the client's events carry it through OnHttpEvent, Update and Write
 * until it is finished or failed. The batch only queues such an end; a later HandleReports frees
 * the slot, deletes finished tasks and starts the next ones. Sizes, byte counts and file status
 * live in shared records reached under CDataCfgLock, while each task's m_lock guards its own
 * state.
 */
#include "engine/userdata/data_manager/src/navi_engine_data_manager_task.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/guidance/util/NaviMem.h"
#include "engine/userdata/data_manager/src/navi_engine_data_http.h"
#include "engine/userdata/data_manager/src/navi_engine_data_log.h"
#include "engine/userdata/data_manager/src/navi_engine_data_md5.h"
#include "engine/userdata/data_manager/src/navi_engine_data_path.h"
#include "engine/userdata/data_manager/src/navi_engine_data_settings.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"

using _tamor_vi::CVFile;
using _tamor_vi::CVHttpClient;
using _tamor_vi::CVString;

namespace navi_engine_data_manager {

namespace {

// One request number for every file task of the process.
std::atomic<int> g_requestCounter{0};

// Marks a file whose size the record does not give. As a number it is the largest 32-bit value, so
// size checks rule it out first; CheckAnswer replaces it when the answer gives a usable length.
constexpr uint32_t kTaskUnknownSize = 0xFFFFFFFFu;

// Four UTF-16 units and a terminator. EndsWithTmp and WithoutTmp both count on the length 4, so a
// different suffix means changing them too.
const unsigned short kTmp[] = {'_', 't', 'm', 'p', 0};

bool EndsWithTmp(const CVString& path) {
    const int n = path.GetLength();
    if (n < 4) return false;
    for (int i = 0; i < 4; ++i)
        if (path[n - 4 + i] != kTmp[i]) return false;
    return true;
}

// For example city.dat_tmp gives city.dat. A path without the suffix comes back unchanged, so a
// caller that needs two different paths has to ask EndsWithTmp first.
CVString WithoutTmp(const CVString& path) {
    if (!EndsWithTmp(path)) return path;
    return path.Left(path.GetLength() - 4);
}

bool Exists(const CVString& path) { return CVFile::IsFileExist(path) == 1; }

// Gives -1 when the file cannot be opened, a value that matches no expected size.
long long FileLength(const CVString& path) {
    CVFile f;
    if (!f.Open(path, CVFile::kRead)) return -1;
    return f.GetLength();
}

}  // namespace

const char* TaskStatusText(int status) {
    switch (status) {
        case NE_DM_Task_New:
            return "new";
        case NE_DM_Task_Running:
            return "running";
        case NE_DM_Task_Finished:
            return "finished";
        case NE_DM_Task_Waiting:
            return "waiting";
        case NE_DM_Task_Stopped:
            return "stopped";
        case NE_DM_Task_Failed:
            return "failed";
        default:
            return "unknown status";
    }
}

// ---------------------------------------------------------------- file task

CNaviEngineDataTask::CNaviEngineDataTask() {
    static const unsigned short kName[] = {'t', 'a', 's', 'k', 0};
    m_lock.Create(kName);
}

// Stop detaches the task from its client, so no event can arrive at an object that is already
// gone.
CNaviEngineDataTask::~CNaviEngineDataTask() { Stop(); }

// The record is kept by pointer and must outlive the task. Only the name is copied, which lets
// GetTaskName and the trace lines do without the configuration lock. m_util has to be set before
// the lock below is taken through it.
int CNaviEngineDataTask::Init(_NE_DM_FileInfo_t* record, const CVString& path, const CVString& url,
                              CNaviEngineUtilManager* util) {
    m_record = record;
    m_path = path;
    m_url = url;
    m_util = util;
    m_status = NE_DM_Task_New;
    if (record) {
        CDataCfgLock hold(m_util);
        std::memcpy(m_name, record->fileName, sizeof m_name);
        // The whole field was copied, so a name that fills it would otherwise have no end.
        m_name[sizeof m_name - 1] = 0;
    }
    return 1;
}

void CNaviEngineDataTask::SetCallback(NE_DM_TaskCallback callback, void* context) {
    m_callback = callback;
    m_context = context;
}

// The id of a file task is the type of its file. 0 is a valid type and also the result for a task
// without a record.
int CNaviEngineDataTask::GetTaskId() {
    if (!m_record) return 0;
    CDataCfgLock hold(m_util);
    return m_record->type;
}

const char* CNaviEngineDataTask::GetTaskName() { return m_name; }
int CNaviEngineDataTask::GetStatus() { return m_status; }
void CNaviEngineDataTask::SetTaskStatus(int status) { m_status = status; }

unsigned CNaviEngineDataTask::GetTotalSize() { return m_record ? TotalSize() : 0; }

unsigned CNaviEngineDataTask::GetDownloadSize() {
    if (!m_record) return 0;
    CDataCfgLock hold(m_util);
    return m_record->downloadSize;
}

int CNaviEngineDataTask::GetErrorCode() {
    m_lock.Lock();
    const int e = m_error;
    m_lock.Unlock();
    return e;
}

// Bytes written since the last report. Update sets the count back to 0 once its callback has
// returned, so the value is meant to be read inside that callback.
int CNaviEngineDataTask::GetChunkBytes() {
    m_lock.Lock();
    const int n = m_chunk;
    m_lock.Unlock();
    return n;
}

// Needs a record, unlike GetTotalSize, which tests for one. The result can be kTaskUnknownSize.
uint32_t CNaviEngineDataTask::TotalSize() {
    CDataCfgLock hold(m_util);
    return m_record->unTotalSize;
}

// Brings the file on disk and the record into step before a request; the caller holds m_lock. A
// shorter file is kept and continued, a full one that passes the MD5 and its reader needs no
// request, and anything else of that length or more is begun anew. With a size of 1000, 400 bytes
// on disk are continued from byte 400, while 1200 bytes are dropped and fetched from byte 0.
CNaviEngineDataTask::Prepared CNaviEngineDataTask::PrepareFile() {
    m_file.Close();
    uint32_t fs = 0;
    char md5[kNeDmMd5Size];
    {
        CDataCfgLock hold(m_util);
        fs = m_record->unTotalSize;
        std::memcpy(md5, m_record->md5, sizeof md5);
    }
    NE_DM_TRACE("\n****OpenFileForWrite() ** open file:%s\n", PathUtf8(m_path).c_str());
    if (!OpenForAppend(m_file, m_path)) {
        NE_DM_LOG_FAIL("CNaviEngineDownloadManager::Create File Error!");
        return kPrepFailed;
    }
    long long length = m_file.GetLength();
    if (length < 0) length = 0;
    if (fs != kTaskUnknownSize && static_cast<unsigned long long>(length) >= fs) {
        // Asking for the bytes from fs on would ask for nothing: what is
        // there is checked here instead.
        m_file.Close();
        if (static_cast<unsigned long long>(length) == fs && SampledMd5Matches(m_path, md5)) {
            bool again = false;
            if (ReaderTakes(&again)) {
                CDataCfgLock hold(m_util);
                m_record->downloadSize = fs;
                m_record->status = NE_DM_Status_Complete;
                return kPrepComplete;
            }
            // When the reader may be tried once more, control falls through to the code that
            // creates the file empty.
            if (!again) return kPrepRefused;
        } else {
            NE_DM_TRACE("file size inconsistent (total:download) %d:%d\n", static_cast<int>(fs),
                        static_cast<int>(length));
        }
        CVFile::Remove(m_path);
        if (!m_file.Open(m_path, CVFile::kCreate | CVFile::kReadWrite)) {
            NE_DM_LOG_FAIL("CNaviEngineDownloadManager::Create File Error!");
            return kPrepFailed;
        }
        length = 0;
    }
    {
        CDataCfgLock hold(m_util);
        // The count comes from the disk, not from the old record: Request builds its range from
        // downloadSize and Write appends at the end of the file, so the two must name the same
        // byte.
        m_record->downloadSize = static_cast<uint32_t>(length);
    }
    m_file.SeekToEnd();
    return kPrepReady;
}

// Lets the reader of this file type judge a file whose size and MD5 are right. On false the file
// is deleted and its count is 0. The first refusal raises m_refusals to 1 and sets again, the
// second raises it to 2 and ends the attempts; Start sets the counter back.
bool CNaviEngineDataTask::ReaderTakes(bool* again) {
    *again = false;
    int type = 0;
    {
        CDataCfgLock hold(m_util);
        type = m_record->type;
    }
    // Cleared first, so that a message found after a refusal stems from this call and not from an
    // earlier failure.
    _tamor_vi::VClearLastFailure();
    if (CNaviEngineDataSettings::ReaderAccepts(type, m_name, m_path)) return true;
    // Taken before the file is removed, so a failure noted by the removal cannot replace the
    // reader's reason.
    const std::string why = _tamor_vi::VLastFailure().message;
    // Deleted, so that nothing refused is ever put in place.
    CVFile::Remove(m_path);
    {
        CDataCfgLock hold(m_util);
        m_record->downloadSize = 0;
    }
    *again = ++m_refusals < 2;
    if (*again) {
        NE_DM_TRACE("file %s refused by its reader, fetched again: %s\n", m_name, why.c_str());
    } else {
        const std::string line = std::string("file ") + m_name + " refused by its reader, also when fetched again: " +
                                 (why.empty() ? "no reason given" : why);
        NE_DM_LOG_FAIL(line.c_str());
    }
    return false;
}

bool CNaviEngineDataTask::Request() {
    uint32_t fs = 0, have = 0;
    {
        CDataCfgLock hold(m_util);
        fs = m_record->unTotalSize;
        have = m_record->downloadSize;
    }
    char range[64];
    if (fs == kTaskUnknownSize) {
        // The size is not known: the rest of the file from what is there.
        std::snprintf(range, sizeof range, "bytes=%u-", have);
        NE_DM_TRACE("range %d-\n", static_cast<int>(have));
    } else {
        // With 400 of 1000 bytes on disk this asks for bytes=400-1000. HTTP range ends are
        // inclusive, so the last byte is 999, and a server cuts an end beyond the file back to it.
        std::snprintf(range, sizeof range, "bytes=%u-%u", have, fs);
        NE_DM_TRACE(" range %d-%d\n", static_cast<int>(have), static_cast<int>(fs));
    }
    // Set before the request goes out, because CheckAnswer compares the start of the answer with
    // m_requestStart and skips its tests while m_answerChecked is true.
    m_requestStart = have;
    m_answerChecked = false;
    m_connect = 0;
    CVHttpClient* client = m_client;
    if (!client) return false;
    client->AddHeader(CVString("Range"), CVString(range));
    NE_DM_TRACE("request: %s\n", GbkText(m_url, 1023).c_str());
    return client->RequestGet(m_url, ++g_requestCounter, 0) == 1;
}

// Gives 1 when a request is under way. 0 stands for a failure and also for a file that is complete
// without a request, so the caller has to look at GetStatus, as FillSlots does. The callback is
// not called on every way out.
int CNaviEngineDataTask::Start(CVHttpClient* client, int count) {
    if (!client) return 0;
    m_lock.Lock();
    if (m_status == NE_DM_Task_Running) {
        NE_DM_TRACE("task %s is running\n", m_name);
        m_lock.Unlock();
        return 1;
    }
    if (!m_record) {
        m_status = NE_DM_Task_Failed;
        m_error = NE_DM_Error_Province;
        m_lock.Unlock();
        return 0;
    }
    // The error starts out as a network error, and what an earlier run left behind is dropped, so
    // a task can be started again after a stop.
    m_error = NE_DM_Error_Network;
    m_retry = 0;
    m_chunk = 0;
    m_connect = 0;
    m_heldBack = false;
    m_refusals = 0;
    uint32_t fs = 0;
    int type = 0;
    char md5[kNeDmMd5Size];
    {
        CDataCfgLock hold(m_util);
        fs = m_record->unTotalSize;
        type = m_record->type;
        std::memcpy(md5, m_record->md5, sizeof md5);
    }

    // An empty file needs no request.
    if (fs == 0) {
        m_file.Close();
        // Opening the file is enough to create it; it is closed again at once because nothing will
        // be written.
        const bool made = OpenForAppend(m_file, m_path) == 1;
        m_file.Close();
        if (!made) {
            NE_DM_LOG_FAIL("CNaviEngineDownloadManager::Create File Error!");
            m_status = NE_DM_Task_Failed;
            m_error = NE_DM_Error_File;
            m_lock.Unlock();
            return 0;
        }
        {
            CDataCfgLock hold(m_util);
            m_record->downloadSize = 0;
            m_record->status = NE_DM_Status_Complete;
        }
        m_status = NE_DM_Task_Finished;
        NE_DM_TRACE("file %s length = 0\n", m_name);
        m_lock.Unlock();
        return 0;
    }

    // The file itself may be there and complete already (copied onto the
    // phone); its download would then only be thrown away.
    if (type != 0 && EndsWithTmp(m_path)) {
        const CVString original = WithoutTmp(m_path);
        // The MD5 has to read the file, so it is taken last, once existence and length agree.
        if (Exists(original) && FileLength(original) == static_cast<long long>(fs) &&
            SampledMd5Matches(original, md5)) {
            NE_DM_TRACE("check OriginalFile file \n%s\n", PathUtf8(original).c_str());
            // A partial download beside it would later be put in its place.
            if (Exists(m_path)) CVFile::Remove(m_path);
            {
                CDataCfgLock hold(m_util);
                m_record->downloadSize = fs;
                m_record->status = NE_DM_Status_Complete;
            }
            m_status = NE_DM_Task_Finished;
            m_lock.Unlock();
            return 0;
        }
    }

    switch (PrepareFile()) {
        case kPrepFailed:
        case kPrepRefused:
            m_status = NE_DM_Task_Failed;
            // A refusal counts as a reader error even when the step that failed afterwards was
            // creating the file anew, since m_refusals is then already 1.
            m_error = m_refusals ? NE_DM_Error_Reader : NE_DM_Error_File;
            m_lock.Unlock();
            // Called after unlocking, because the receiver may ask this task for its error or
            // chunk, and both take m_lock.
            if (m_callback) m_callback(m_context, NE_DM_Report_Failed, this);
            return 0;
        case kPrepComplete:
            m_status = NE_DM_Task_Finished;
            m_lock.Unlock();
            return 0;
        case kPrepReady:
            break;
    }
    // Must stand before the request is sent: OnHttpEvent turns away events of a client that is not
    // m_client.
    m_client = client;
    m_lastClient = nullptr;
    m_clientCount = count;
    m_status = NE_DM_Task_Running;
    m_lock.Unlock();

    // No lock of ours is held while the client is called: its events take
    // the task lock inside the client's own locks.
    if (client->IsBusy()) client->CancelRequest();
    client->DetachHttpEventObserver(nullptr);
    if (!client->AttachHttpEventObserver(this)) NE_DM_TRACE("%s", "AttachHttpEventObserver failed\n");
    if (!Request()) {
        NE_DM_TRACE("task %s failed\n", m_name);
        // m_lock is free at this point, as it has to be: detaching waits for an event being
        // handled, and that event takes m_lock.
        client->DetachHttpEventObserver(this);
        m_lock.Lock();
        m_client = nullptr;
        m_file.Close();
        m_status = NE_DM_Task_Failed;
        m_error = NE_DM_Error_Network;
        m_lock.Unlock();
        // No report goes out on this path; the batch learns of the failure from the result and the
        // status.
        return 0;
    }
    NE_DM_TRACE("task %s started\n", m_name);
    if (m_callback) m_callback(m_context, NE_DM_Report_Started, this);
    return 1;
}

// Takes both client pointers over under the lock and uses them after releasing it. With m_client
// null, OnHttpEvent turns further events away. A finished task keeps its status, so stopping it is
// also the way to wait for its last event.
int CNaviEngineDataTask::Stop() {
    m_lock.Lock();
    CVHttpClient* client = m_client;
    CVHttpClient* last = m_lastClient;
    m_client = nullptr;
    m_lastClient = nullptr;
    if (m_status != NE_DM_Task_Finished) m_status = NE_DM_Task_Stopped;
    m_lock.Unlock();
    // Detaching waits for an event of the client being handled: once it
    // returns, nothing of this task runs on the socket thread any more, also
    // when its file ended in an event that is still finishing.
    if (client) {
        client->DetachHttpEventObserver(this);
        client->CancelRequest();
    } else if (last) {
        last->DetachHttpEventObserver(this);
    }
    // Closed only after detaching, since an event still running could be writing to the file.
    m_lock.Lock();
    m_file.Close();
    m_lock.Unlock();
    NE_DM_TRACE("task %s stopped\n", m_name);
    return 1;
}

void CNaviEngineDataTask::ReleaseClient() {
    // On the socket thread, inside the client's own event: its locks are
    // held by this thread already. The task stays attached (its events are
    // ignored) until Stop, which so waits for this event to end.
    CVHttpClient* client = m_client;
    // Cleared before the cancel, so an event raised by it no longer counts as this task's.
    // m_lastClient keeps the client known to Stop.
    m_client = nullptr;
    if (!client) return;
    m_lastClient = client;
    client->CancelRequest();
}

// Called with m_lock held, in the middle of an event, so it sets the state and leaves the report
// to Update. The file stays on disk for a later start to continue, unless the caller removes it.
void CNaviEngineDataTask::Fail(int error) {
    ReleaseClient();
    m_file.Close();
    m_status = NE_DM_Task_Failed;
    m_error = error;
}

// Gives 1 when a new request is out, 0 when the file proved complete on disk and -1 after a
// failure. The start is worked out again from the length on disk, so bytes already written are not
// asked for twice.
int CNaviEngineDataTask::Resume() {
    m_connect = 0;
    if (m_client) m_client->CancelRequest();
    switch (PrepareFile()) {
        case kPrepFailed:
            Fail(NE_DM_Error_File);
            return -1;
        case kPrepRefused:
            Fail(NE_DM_Error_Reader);
            return -1;
        case kPrepComplete:
            ReleaseClient();
            m_status = NE_DM_Task_Finished;
            return 0;
        case kPrepReady:
            break;
    }
    if (!Request()) {
        Fail(NE_DM_Error_Network);
        return -1;
    }
    return 1;
}

// Judges the headers once per request, before the first byte is written. Request clears
// m_answerChecked, so the answer to a resumed download is tested again.
bool CNaviEngineDataTask::CheckAnswer() {
    if (m_answerChecked) return true;
    CVHttpClient* client = m_client;
    if (!client) return false;
    const int code = client->GetResponseCode();
    const std::string type = ResponseHeader(*client, "Content-Type");
    if (IsHtmlType(type)) {
        // A server's error page: nothing of it goes into the file.
        NE_DM_TRACE("%s", "net work error recieve\n");
        Fail(NE_DM_Error_Network);
        return false;
    }
    // Offsets and sizes here count the bytes of the file itself, which a gzip body would not
    // deliver.
    if (code < 200 || code > 299 || client->IsResponseGzip()) {
        NE_DM_TRACE("network error: status %d\n", code);
        Fail(NE_DM_Error_Network);
        return false;
    }
    uint32_t fs = TotalSize();
    long long first = 0, total = -1;
    const std::string range = ResponseHeader(*client, "Content-Range");
    if (!range.empty()) {
        if (!ParseContentRange(range, &first, &total) || first != static_cast<long long>(m_requestStart)) {
            // Bytes from elsewhere in the file would be appended here.
            NE_DM_TRACE("network error: answer from byte %lld, asked from %u\n", first, m_requestStart);
            Fail(NE_DM_Error_Network);
            return false;
        }
        // The totals are compared only when both are known; a negative total means the header gave
        // none.
        if (fs != kTaskUnknownSize && total >= 0 && total != static_cast<long long>(fs)) {
            NE_DM_TRACE("file size inconsistent (total:download) %d:%d\n", static_cast<int>(fs),
                        static_cast<int>(total));
            Fail(NE_DM_Error_Mismatch);
            return false;
        }
    }
    if (fs == kTaskUnknownSize) {
        const long long length = ParseLength(ResponseHeader(*client, "Content-Length"));
        // The length covers only the rest of the file: with 400 bytes on disk and 600 announced
        // the full size is 1000. The sum must stay below kTaskUnknownSize, or it would read as
        // unknown again.
        if (length >= 0 && m_requestStart + length < static_cast<long long>(kTaskUnknownSize)) {
            CDataCfgLock hold(m_util);
            m_record->unTotalSize = static_cast<uint32_t>(m_requestStart + length);
        }
    }
    m_answerChecked = true;
    return true;
}

// False means the task has failed. True after the last block can mean finished, held back or being
// fetched again, so Update looks at m_status to tell them apart.
bool CNaviEngineDataTask::Write(const void* data, int length, bool last) {
    if (!CheckAnswer()) return false;
    if (data && length > 0) {
        uint32_t fs = 0, have = 0;
        {
            CDataCfgLock hold(m_util);
            fs = m_record->unTotalSize;
            have = m_record->downloadSize;
        }
        // Added in 64 bits: 4294967000 bytes plus a block of 500 would wrap to a small number in
        // 32 bits and pass the test.
        if (fs != kTaskUnknownSize && static_cast<unsigned long long>(have) + static_cast<unsigned>(length) > fs) {
            // More than the file has: the answer is not this file.
            NE_DM_TRACE("file size inconsistent (total:download) %d:%d\n", static_cast<int>(fs),
                        static_cast<int>(have + length));
            Fail(NE_DM_Error_Mismatch);
            // Fail has closed the file before it is removed, and the count follows to 0 so that
            // the next start begins at byte 0.
            CVFile::Remove(m_path);
            CDataCfgLock hold(m_util);
            m_record->downloadSize = 0;
            return false;
        }
        // Past the process's download allowance nothing more is written;
        // the rest of the answer is held back until the task stops.
        const unsigned allowed = CNaviEngineDataSettings::TakeDownloadBytes(static_cast<unsigned>(length));
        // With 100 bytes of allowance left, a block of 400 has its first 100 written and the flag
        // set. Update ignores events from then on, and the flag is cleared by the next Start.
        if (allowed < static_cast<unsigned>(length)) m_heldBack = true;
        const unsigned written = allowed ? m_file.Write(data, allowed) : 0;
        if (written != allowed) {
            NE_DM_TRACE("write error %s\n", PathUtf8(m_path).c_str());
            Fail(NE_DM_Error_File);
            return false;
        }
        m_file.Flush();
        {
            CDataCfgLock hold(m_util);
            m_record->downloadSize += written;
        }
        m_chunk += static_cast<int>(written);
        // Data has arrived, so the retries handed to ReadDownloadEvent are counted from 0 again.
        m_retry = 0;
    }
    // A file cut short by the allowance must not reach the checks below, which would delete it for
    // its wrong length.
    if (!last || m_heldBack) return true;

    NE_DM_TRACE("task %s completed\n", m_name);
    m_file.Close();
    uint32_t fs = 0, have = 0;
    char md5[kNeDmMd5Size];
    {
        CDataCfgLock hold(m_util);
        fs = m_record->unTotalSize;
        have = m_record->downloadSize;
        std::memcpy(md5, m_record->md5, sizeof md5);
    }
    // The MD5 is taken only over a file of the right length. A size that is still unknown fails
    // this comparison as well.
    const int md5Ok = have == fs ? SampledMd5Matches(m_path, md5) : 0;
    NE_DM_TRACE("md5 check result %d\n", md5Ok);
    bool again = false;
    // The reader sees only files that passed size and MD5. If it accepts, control goes on to the
    // success branch below without asking it a second time.
    if (have == fs && md5Ok && !ReaderTakes(&again)) {
        if (!again) {
            Fail(NE_DM_Error_Reader);
            return false;
        }
        // Once more from byte 0; the task runs on.
        return Resume() >= 0;
    }
    if (have == fs && md5Ok) {
        NE_DM_TRACE("file %s downloaded\n", m_name);
        {
            CDataCfgLock hold(m_util);
            m_record->status = NE_DM_Status_Complete;
        }
        m_status = NE_DM_Task_Finished;
        // The request is over: the client is free for the next file.
        m_lastClient = m_client;
        // The current event is not over yet, so m_lastClient keeps the client for Stop to detach
        // from. Nothing is cancelled, unlike in ReleaseClient.
        m_client = nullptr;
        return true;
    }
    if (have != fs)
        NE_DM_TRACE("file size inconsistent (total:download) %d:%d\n", static_cast<int>(fs), static_cast<int>(have));
    // Fetched again from byte 0 next time.
    CVFile::Remove(m_path);
    NE_DM_TRACE("file md5 Error\n%s\n", PathUtf8(m_path).c_str());
    {
        CDataCfgLock hold(m_util);
        m_record->downloadSize = 0;
    }
    Fail(NE_DM_Error_Mismatch);
    return false;
}

// Works through one client event under m_lock and reports it after unlocking, because the callback
// reads this task's chunk and error through the same lock. The result is 0 when the event ended in
// a failure.
int CNaviEngineDataTask::Update(int eventId, void* data, int length) {
    int result = 1;
    bool end = false;  // the report is the end of the file (finished or failed)
    m_lock.Lock();
    // Held back at the allowance: every further event waits for the stop.
    if (m_status != NE_DM_Task_Running || m_heldBack) {
        m_lock.Unlock();
        return 1;
    }
    auto resume = [&]() {
        const int r = Resume();
        if (r == 0) end = true;  // complete on disk
        if (r < 0) result = 0;
    };
    switch (ReadDownloadEvent(eventId, &m_connect, &m_retry, kMaxResumes)) {
        case NE_DM_Step_Data:
            if (!Write(data, length, false)) result = 0;
            break;
        case NE_DM_Step_End:
            end = true;
            if (!Write(data, length, true)) result = 0;
            // Held back at the allowance, or fetched again after its reader
            // refused it: the file has not ended.
            if (m_status == NE_DM_Task_Running) end = false;
            break;
        case NE_DM_Step_Resume:
            if (eventId == CVHttpClient::kEventTimeOut)
                NE_DM_TRACE("##########CNaviEngineDataTask::time out Update message %d\n", eventId);
            if (eventId == CVHttpClient::kEventRedirect) {
                NE_DM_TRACE("##########CNaviEngineDataTask::Update message MSG_NET_RELOCATION = %d\n", eventId);
                NE_DM_TRACE("CNaviEngineDataTask::Update message %d\n", eventId);
            }
            // With no bytes to show, the batch drops the progress report that follows this event.
            m_chunk = 0;
            resume();
            break;
        case NE_DM_Step_GiveUp:
        case NE_DM_Step_Fail:
            m_chunk = 0;
            NE_DM_TRACE("network error: %d\n", eventId);
            Fail(NE_DM_Error_Network);
            result = 0;
            break;
        case NE_DM_Step_None:
            break;
    }
    // A block in mid-file can fail too, and that ends the file just as a failed last block does.
    if (m_status == NE_DM_Task_Failed) end = true;
    m_lock.Unlock();

    // Finished is reported only for an end with the status to match; another end is reported as
    // failed. A file held back or fetched again stays at progress.
    int type = NE_DM_Report_Progress;
    if (end)
        type = result && m_status == NE_DM_Task_Finished ? NE_DM_Report_Finished : NE_DM_Report_Failed;
    else if (!result)
        type = NE_DM_Report_Failed;
    if (m_callback) m_callback(m_context, type, this);
    m_lock.Lock();
    // Cleared after the callback, which reads it through GetChunkBytes.
    m_chunk = 0;
    m_lock.Unlock();
    return result;
}

// Gives 0 for an event of a client this task does not hold, as after Stop or after its file has
// ended. The lock is released before Update takes it and checks the status for itself.
int CNaviEngineDataTask::OnHttpEvent(CVHttpClient* client, int eventId, void* data, int length,
                                     const HttpEventRecord*) {
    m_lock.Lock();
    const bool mine = client && client == m_client;
    m_lock.Unlock();
    if (!mine) return 0;
    Update(eventId, data, length);
    return 1;
}

// ---------------------------------------------------------------- batch task

CNaviEngineDataBatchTask::CNaviEngineDataBatchTask() {
    static const unsigned short kName[] = {'b', 'a', 't', 'c', 'h', 0};
    static const unsigned short kReports[] = {'r', 'e', 'p', 'o', 'r', 't', 's', 0};
    m_lock.Create(kName);
    // Reports have a lock of their own. Stop holds m_lock while it waits for a file's event to
    // end, and that event may be queuing a report; if it needed m_lock, each would wait for the
    // other.
    m_reportLock.Create(kReports);
}

CNaviEngineDataBatchTask::~CNaviEngineDataBatchTask() {
    m_lock.Lock();
    if (m_status != NE_DM_Task_Finished) m_status = NE_DM_Task_Stopped;
    for (int i = 0; i < m_tasks.GetSize(); ++i) {
        m_tasks[i]->Stop();
        NDelete(m_tasks[i]);
    }
    m_tasks.RemoveAll();
    m_lock.Unlock();
}

// Keeps the province by pointer, so it must outlive the batch. The update flag decides throughout
// whether the update files and sizes or the base ones are used.
int CNaviEngineDataBatchTask::Init(_NE_DM_ProvinceInfo_t* province, int update, CNaviEngineUtilManager* util) {
    m_province = province;
    m_update = update ? 1 : 0;
    m_util = util;
    if (province) {
        CDataCfgLock hold(m_util);
        m_id = province->id;
        std::memcpy(m_name, province->name, sizeof m_name);
        m_name[sizeof m_name - 1] = 0;
    }
    m_status = NE_DM_Task_Waiting;
    return 1;
}

void CNaviEngineDataBatchTask::SetCallback(NE_DM_TaskCallback callback, void* context) {
    m_callback = callback;
    m_context = context;
}

// The batch owns the task from here on and deletes it in HandleReports or in its destructor. The
// task's callback is replaced, so its reports come to BatchTaskEventCallback.
int CNaviEngineDataBatchTask::AddTask(CNaviEngineDataTask* task) {
    if (!task) return 0;
    task->SetCallback(&CNaviEngineDataBatchTask::BatchTaskEventCallback, this);
    task->SetTaskStatus(NE_DM_Task_Waiting);
    m_lock.Lock();
    m_tasks.Add(task);
    m_lock.Unlock();
    NE_DM_TRACE("Add task %s to batch list\n", task->GetTaskName());
    return 1;
}

int CNaviEngineDataBatchTask::GetTaskId() { return m_id; }
const char* CNaviEngineDataBatchTask::GetTaskName() { return m_name; }
int CNaviEngineDataBatchTask::GetStatus() { return m_status; }

int CNaviEngineDataBatchTask::TaskCount() {
    m_lock.Lock();
    const int n = m_tasks.GetSize();
    m_lock.Unlock();
    return n;
}

unsigned CNaviEngineDataBatchTask::GetTotalSize() {
    if (!m_province) return 0;
    CDataCfgLock hold(m_util);
    return m_update ? m_province->updateSize : m_province->baseSize;
}

unsigned CNaviEngineDataBatchTask::GetDownloadSize() {
    if (!m_province) return 0;
    CDataCfgLock hold(m_util);
    return m_update ? m_province->updateDownloaded : m_province->baseDownloaded;
}

void CNaviEngineDataBatchTask::CountBytes() {
    if (!m_province) return;
    // From the records, so that a file deleted for a mismatch no longer
    // counts and a file fetched again does not count twice.
    CDataCfgLock hold(m_util);
    uint64_t n = 0;
    const _NE_DM_FileInfo_t* files = m_update ? m_province->updateFiles : m_province->baseFiles;
    const int count = m_update ? m_province->updateCount : m_province->baseCount;
    for (int i = 0; files && i < count; ++i) n += files[i].downloadSize;
    // Held at the 32-bit maximum instead of wrapping: two files of 3000000000 bytes give
    // 4294967295, not 1705032704.
    const uint32_t bytes = n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
    if (m_update)
        m_province->updateDownloaded = bytes;
    else
        m_province->baseDownloaded = bytes;
}

void CNaviEngineDataBatchTask::HandOn(int type) {
    if (m_callback) m_callback(m_context, type, this);
}

// The slot index is also the index of the client the task runs on; -1 means the task has no slot.
int CNaviEngineDataBatchTask::SlotOf(CNaviEngineDataTask* task) const {
    for (int k = 0; k < kMaxParallel; ++k)
        if (m_slots[k] == task) return k;
    return -1;
}

// Starts tasks in list order until m_parallel of them run, and gives the number running; the
// caller holds m_lock. Failed tasks are passed over and mark the batch as failed, but the other
// files still get their turn.
int CNaviEngineDataBatchTask::FillSlots() {
    int running = 0;
    for (int i = 0; i < m_tasks.GetSize(); ++i) {
        if (m_tasks[i]->GetStatus() != NE_DM_Task_Running) continue;
        NE_DM_TRACE("task %s is running\n", m_tasks[i]->GetTaskName());
        ++running;
    }
    for (int i = 0; i < m_tasks.GetSize() && running < m_parallel; ++i) {
        CNaviEngineDataTask* t = m_tasks[i];
        const int s = t->GetStatus();
        if (s == NE_DM_Task_Running || s == NE_DM_Task_Finished) continue;
        if (s == NE_DM_Task_Failed) {
            m_failed = 1;
            m_error = t->GetErrorCode();
            continue;
        }
        // Finds the lowest free slot: with slots 0 and 2 taken it is 1. A file that has ended
        // keeps its slot until HandleReports sees its report, so fewer running tasks than
        // m_parallel does not promise a free one.
        int k = 0;
        while (k < m_parallel && k < kMaxParallel && m_slots[k]) ++k;
        if (k >= m_parallel || k >= kMaxParallel) break;
        m_slots[k] = t;
        if (t->Start(m_clients + k, 1)) {
            ++running;
            continue;
        }
        m_slots[k] = nullptr;
        // Start also gives 0 for a file that was already complete, so only the status shows
        // whether it failed.
        if (t->GetStatus() != NE_DM_Task_Finished) {
            m_failed = 1;
            m_error = t->GetErrorCode();
        }
    }
    return running;
}

// Settles the status of the batch once nothing runs any more; until then it changes nothing.
void CNaviEngineDataBatchTask::Finish(int running) {
    if (running > 0) return;
    // HandleReports removes finished tasks, so the list may be empty here, and that counts as
    // finished.
    bool all = true;
    for (int i = 0; i < m_tasks.GetSize(); ++i)
        if (m_tasks[i]->GetStatus() != NE_DM_Task_Finished) all = false;
    NE_DM_TRACE("batch task %s %s\n", m_name, all ? "finished" : "failed");
    if (all) {
        m_status = NE_DM_Task_Finished;
        // An update leaves the status of the province as it is.
        if (!m_update && m_province) {
            CDataCfgLock hold(m_util);
            m_province->status = NE_DM_Status_Complete;
        }
    } else {
        m_status = NE_DM_Task_Failed;
        NE_DM_TRACE("%s", "DOWNLOAD_NOTIFY_DOWNLOAD_FAILED in BatchTaskEventCallback\n");
    }
}

// Gives 1 while at least one file runs. After 0 with valid arguments the batch is already settled,
// and GetStatus tells whether it finished or failed.
int CNaviEngineDataBatchTask::Start(CVHttpClient* clients, int count) {
    if (!clients || count < 1) return 0;
    m_lock.Lock();
    if (m_tasks.GetSize() == 0) {
        m_status = NE_DM_Task_Finished;
        if (m_province) {
            CDataCfgLock hold(m_util);
            if (!m_update) m_province->status = NE_DM_Status_Complete;
        }
        NE_DM_TRACE("%s", "no more task\n");
        m_lock.Unlock();
        return 0;
    }
    // The clients are taken at the first start and kept, so the array must stay alive as long as
    // the batch uses it, and later calls do not change it. The limit keeps each slot index inside
    // m_slots.
    if (!m_clients) {
        m_clients = clients;
        m_parallel = std::min(count, kMaxParallel);
        for (auto& s : m_slots) s = nullptr;
    }
    m_status = NE_DM_Task_Running;
    m_failed = 0;
    const int running = FillSlots();
    // Counted after the tasks were started, because starting corrects each record to the bytes
    // really on disk.
    CountBytes();
    Finish(running);
    m_lock.Unlock();
    return running > 0 ? 1 : 0;
}

int CNaviEngineDataBatchTask::Stop() {
    m_lock.Lock();
    if (m_tasks.GetSize() > 0) {
        if (m_status != NE_DM_Task_Finished) m_status = NE_DM_Task_Stopped;
        for (int i = 0; i < m_tasks.GetSize(); ++i) {
            CNaviEngineDataTask* t = m_tasks[i];
            if (t->GetStatus() == NE_DM_Task_Running) t->Stop();
            // Failed files become stopped as well, so the next Start tries them again; FillSlots
            // would pass over a failed one.
            if (t->GetStatus() != NE_DM_Task_Finished) t->SetTaskStatus(NE_DM_Task_Stopped);
        }
    }
    for (auto& s : m_slots) s = nullptr;
    m_lock.Unlock();
    m_reportLock.Lock();
    // Emptied after the tasks were stopped, so a report queued while one of them was stopping goes
    // too.
    m_reports.clear();
    m_reportLock.Unlock();
    NE_DM_TRACE("task %s stopped\n", m_name);
    return 1;
}

// Stops what runs and gives the batch and its unfinished files the same status, so that waiting,
// for instance, puts them in line again. Clearing m_started lets the next start be reported anew.
void CNaviEngineDataBatchTask::SetTaskStatus(int status) {
    m_lock.Lock();
    m_status = status;
    for (int i = 0; i < m_tasks.GetSize(); ++i) {
        CNaviEngineDataTask* t = m_tasks[i];
        if (t->GetStatus() == NE_DM_Task_Running) t->Stop();
        if (t->GetStatus() != NE_DM_Task_Finished) t->SetTaskStatus(status);
    }
    for (auto& s : m_slots) s = nullptr;
    m_started = 0;
    m_lock.Unlock();
    m_reportLock.Lock();
    m_reports.clear();
    m_reportLock.Unlock();
}

// Does the work that a file's own event may not do: it frees slots, deletes finished tasks and
// starts the next. Stopping a task waits for its event to end, so this belongs on a thread other
// than the one delivering the events. Gives 0 when nothing was queued.
int CNaviEngineDataBatchTask::HandleReports() {
    std::vector<Report> reports;
    m_reportLock.Lock();
    // Swapped out in one step, so events can queue further reports while these are handled.
    reports.swap(m_reports);
    m_reportLock.Unlock();
    if (reports.empty()) return 0;

    m_lock.Lock();
    bool changed = false;
    for (const Report& r : reports) {
        // Only the pointer is compared, so a leftover report of a deleted task is dropped without
        // touching the task. A failure reported from inside Start ends here as well, as FillSlots
        // has already noted it.
        const int k = SlotOf(r.task);
        if (k < 0) continue;  // not running for this batch any more
        m_slots[k] = nullptr;
        changed = true;
        if (r.type == NE_DM_Report_Finished) {
            // Waits until the event that reported the end has returned; only then may the task be
            // deleted below. Its finished status is kept.
            r.task->Stop();
        } else {
            r.task->SetTaskStatus(NE_DM_Task_Failed);
            m_failed = 1;
            m_error = r.task->GetErrorCode();
        }
    }
    if (!changed || m_status != NE_DM_Task_Running) {
        m_lock.Unlock();
        return 1;
    }
    // The finished files are done with; their records hold what they did.
    for (int i = m_tasks.GetSize() - 1; i >= 0; --i) {
        CNaviEngineDataTask* t = m_tasks[i];
        // A finished file that still has a slot has a report to come and stays until that is
        // handled. Files that were complete without a request have no slot and go now.
        if (t->GetStatus() != NE_DM_Task_Finished || SlotOf(t) >= 0) continue;
        // The loop runs from the end, so removing an entry does not shift those still to be
        // visited.
        m_tasks.RemoveAt(i);
        t->Stop();
        NDelete(t);
    }
    const int running = FillSlots();
    CountBytes();
    Finish(running);
    const int status = m_status;
    // Holds the failure noted last, so with several failed files that one decides between mismatch
    // and failed.
    const int error = m_error;
    m_lock.Unlock();
    // The result is handed on without m_lock, so the receiver can call methods of the batch that
    // take it.
    if (running > 0)
        HandOn(NE_DM_Report_Progress);
    else if (status == NE_DM_Task_Finished)
        HandOn(NE_DM_Report_Finished);
    else
        HandOn(error == NE_DM_Error_Mismatch ? NE_DM_Report_Mismatch : NE_DM_Report_Failed);
    return 1;
}

// Receives the reports of all file tasks of a batch; context is the batch that AddTask passed in.
// It does not take m_lock, because Start may hold it already and Stop may be waiting for this very
// call to return.
void CNaviEngineDataBatchTask::BatchTaskEventCallback(void* context, int type, CNaviDataDownloadTaskBase* task) {
    CNaviEngineDataBatchTask* batch = static_cast<CNaviEngineDataBatchTask*>(context);
    CNaviEngineDataTask* file = static_cast<CNaviEngineDataTask*>(task);
    switch (type) {
        case NE_DM_Report_Started:
            // From Start, on the download thread.
            if (!batch->m_started) {
                // Each file reports its own start, but the batch passes on only the first one.
                batch->m_started = 1;
                batch->HandOn(NE_DM_Report_Started);
            }
            break;
        case NE_DM_Report_Progress:
            // Events that wrote nothing are dropped, which spares a recount and a report without
            // news.
            if (batch->m_status != NE_DM_Task_Running || file->GetChunkBytes() == 0) return;
            batch->CountBytes();
            batch->HandOn(NE_DM_Report_Progress);
            break;
        case NE_DM_Report_Finished:
        case NE_DM_Report_Failed:
            // Only queued here, since handling the end would stop and delete the task inside its
            // own event. The waiting report then tells the receiver that HandleReports has work.
            batch->m_reportLock.Lock();
            batch->m_reports.push_back({file, type});
            batch->m_reportLock.Unlock();
            batch->HandOn(NE_DM_Report_Waiting);
            break;
        default:
            break;
    }
}

}  // namespace navi_engine_data_manager
