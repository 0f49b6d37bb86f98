/*
 * Fetches the announced package over HTTP into a side file and swaps it in after its length and
 * digest agree. StartDownload records the package, then Prepare works out the Range and request
 * number and Send issues the GET. From there OnHttpEvent carries the work on the socket thread: it
 * writes the data, goes through Prepare and Send again after a break, and ends with Whole and
 * PutInPlace or with End. Both threads share the file, the counts and m_active under m_lock.
 * Caller-side methods make their client calls without that lock, because the client's events take
 * it.
 */
#include "engine/userdata/data_manager/src/navi_engine_app_download_manager.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/userdata/data_manager/src/navi_engine_data_http.h"
#include "engine/userdata/data_manager/src/navi_engine_data_log.h"
#include "engine/userdata/data_manager/src/navi_engine_data_md5.h"
#include "engine/userdata/data_manager/src/navi_engine_data_path.h"
#include "vi/com/util/SampledMD5.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VError.h"

using _tamor_vi::CVFile;
using _tamor_vi::CVHttpClient;
using _tamor_vi::CVString;

namespace navi_engine_data_manager {

namespace {

// Marks a package whose length was not announced: the Range then stays open-ended and the length
// check on incoming data is skipped until CheckAnswer works out a size.
constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;

}  // namespace

CNaviEngineAppDownloadManager::CNaviEngineAppDownloadManager() {
    static const unsigned short kName[] = {'a', 'p', 'p', 0};
    m_lock.Create(kName);
}

CNaviEngineAppDownloadManager::~CNaviEngineAppDownloadManager() { UnInit(); }

// A bad param is refused before anything changes. A repeated call replaces the path, callback and
// context but leaves the client as it is, so a new time-out counts only for the first Init or the
// one after UnInit.
int CNaviEngineAppDownloadManager::Init(const _NE_DM_InitParam_t* param) {
    if (!param || !param->callback || !param->dataPath[0]) return NE_Ret_DataManager_Fail;
    m_path = _tamor_vi::VEnsureTrailingSlash(CVString(param->dataPath)) + kPackageFileName;
    m_callback = param->callback;
    m_context = param->context;
    if (!m_initialised) {
        SetUpClient(m_client, kBlockSize, m_timeOutMs);
        m_client.AttachHttpEventObserver(this);
        m_initialised = true;
    }
    return NE_Ret_DataManager_Success;
}

void CNaviEngineAppDownloadManager::UnInit() {
    if (!m_initialised) return;
    // The observer goes first, so the cancel below raises no event here. The lock is taken only
    // after the client calls, since a running event may be holding it.
    m_client.DetachHttpEventObserver(this);
    m_client.CancelRequest();
    m_client.UnInit();
    m_initialised = false;
    m_lock.Lock();
    m_active = false;
    m_file.Abandon();
    m_lock.Unlock();
}

// Events raised from OnHttpEvent reach the callback with m_lock held; those from StartDownload
// come without it.
void CNaviEngineAppDownloadManager::Notify(int first, int code, int second) {
    if (m_callback) m_callback(m_context, first, code, second);
}

// The flush comes first so that the digest covers bytes still buffered in the stream. Comparing 33
// characters takes in the terminator, so a longer announced string does not match, and the
// comparison is case-sensitive. Callers compare the length with the announced size beforehand.
bool CNaviEngineAppDownloadManager::Whole() {
    std::FILE* f = m_file.Stream();
    char digest[33];
    return f && std::fflush(f) == 0 && !std::ferror(f) &&
           _tamor_vi::VSampledMd5OfStream(f, m_package.unApkSize, 0, kNeDmMd5WholeLimit, digest) &&
           std::strncmp(digest, m_package.cMD5, sizeof digest) == 0;
}

bool CNaviEngineAppDownloadManager::PutInPlace() {
    if (m_file.Commit()) return true;
    NE_DM_LOG_FAIL(_tamor_vi::VLastFailure().message);
    return false;
}

// Opens a file only when none is open, so a resume goes on with the bytes already received, while
// StartDownload abandons the file first and begins anew. The offset comes from the file's own
// length, and the seek leaves the stream at its end for the next write.
int CNaviEngineAppDownloadManager::Prepare(std::string* range, int* param) {
    if (!m_file.Stream() && !m_file.Begin(PathUtf8(m_path))) {
        NE_DM_LOG_FAIL("CNaviEngineDownloadManager::Create File Error!");
        NE_DM_LOG_FAIL(_tamor_vi::VLastFailure().message);
        return 0;
    }
    NE_DM_TRACE(" mstr_File=%s\n", PathUtf8(m_path).c_str());
    std::FILE* f = m_file.Stream();
    long length = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    if (length < 0) length = 0;
    const uint32_t size = m_package.unApkSize;
    // Reached on a resume when the connection broke after the last byte but before the completion
    // event: with 2000000 of 2000000 bytes there, the file is checked and no request goes out. If
    // the check fails, the file is dropped and the download begins again at byte 0.
    if (size != kUnknownSize && static_cast<unsigned long long>(length) >= size) {
        // Nothing is left to ask for: what is there is checked instead.
        if (static_cast<unsigned long long>(length) == size && Whole()) {
            m_downloaded = size;
            return PutInPlace() ? 3 : 0;
        }
        m_file.Abandon();
        if (!m_file.Begin(PathUtf8(m_path))) {
            NE_DM_LOG_FAIL("CNaviEngineDownloadManager::Create File Error!");
            NE_DM_LOG_FAIL(_tamor_vi::VLastFailure().message);
            return 0;
        }
        length = 0;
    }
    m_downloaded = static_cast<uint32_t>(length);
    char text[64];
    if (size == kUnknownSize) {
        std::snprintf(text, sizeof text, "bytes=%u-", m_downloaded);
        NE_DM_TRACE("range %d-\n", static_cast<int>(m_downloaded));
    } else {
        std::snprintf(text, sizeof text, "bytes=%u-%u", m_downloaded, size);
        NE_DM_TRACE(" range %d-%d\n", static_cast<int>(m_downloaded), static_cast<int>(size));
    }
    *range = text;
    // CheckAnswer compares this offset with the start of the answer's Content-Range, and the
    // cleared flag makes it look at the new answer's headers. The raised counter makes events of
    // earlier requests stale.
    m_requestStart = m_downloaded;
    m_answerChecked = false;
    m_connect = 0;
    *param = ++m_counter;
    return 1;
}

bool CNaviEngineAppDownloadManager::Send(const std::string& range, int param) {
    m_client.AddHeader(CVString("Range"), CVString(range.c_str()));
    m_client.SetRequestType(kRequestTag);
    return m_client.RequestGet(m_url, param, 0) == 1;
}

// A refusal in the first two lines raises no event and leaves a running download alone. Past them,
// the result is also reported as an event.
int CNaviEngineAppDownloadManager::StartDownload(const _NE_DM_New_APK_Info_t* package) {
    if (!package || !package->cUrl[0]) return 0;
    if (!m_initialised) return NE_Ret_DataManager_Fail;
    // A download under way starts over; nothing of it arrives afterwards.
    m_client.CancelRequest();
    m_lock.Lock();
    // The copy outlives the caller's struct, and later resumes read it again. The two terminators
    // keep the string reads below within their arrays.
    m_package = *package;
    m_package.cUrl[sizeof m_package.cUrl - 1] = 0;
    m_package.cMD5[sizeof m_package.cMD5 - 1] = 0;
    m_url = CVString(m_package.cUrl);
    m_connect = 0;
    m_retry = 0;
    // The package there stays until the new one is whole.
    m_file.Abandon();
    // Set before Send, because the first event can arrive on the socket thread before Send
    // returns, and OnHttpEvent ignores events while this is false.
    m_active = true;
    std::string range;
    int param = 0;
    int r = Prepare(&range, &param);
    if (r != 1) m_active = false;
    m_lock.Unlock();
    // The client is called without the lock, which its events take.
    if (r == 1 && !Send(range, param)) {
        m_lock.Lock();
        m_active = false;
        m_lock.Unlock();
        r = 2;
    }
    // 1 and 3 both count as success to the caller; 0 (file failed) and 2 (request refused) share
    // the failure event.
    switch (r) {
        case 1:
            Notify(0, DOWNLOAD_NOTIFY_APP_STARTED, 0);
            return 1;
        case 3:
            Notify(0, DOWNLOAD_NOTIFY_APP_FINISHED, 100);
            return 1;
        default:
            Notify(0, DOWNLOAD_NOTIFY_APP_FAILED, 0);
            return NE_Ret_DataManager_Fail;
    }
}

// Keeps nothing for later: the partial file is dropped, so the next StartDownload begins at byte
// 0. No event is raised.
int CNaviEngineAppDownloadManager::PauseDownload() {
    m_client.CancelRequest();
    m_lock.Lock();
    m_active = false;
    m_file.Abandon();
    m_lock.Unlock();
    return 1;
}

// Also stops a running download, without an event. Before Init the path is empty and the result is
// 2.
int CNaviEngineAppDownloadManager::RemoveFile() {
    m_client.CancelRequest();
    m_lock.Lock();
    m_active = false;
    m_file.Abandon();
    const bool there = !m_path.IsEmpty() && CVFile::IsFileExist(m_path) == 1;
    if (there) CVFile::Remove(m_path);
    m_lock.Unlock();
    return there ? 1 : NE_Ret_DataManager_Fail;
}

// m_active drops before the cancel, so a late event of the withdrawn request is ignored.
void CNaviEngineAppDownloadManager::End(int code) {
    m_active = false;
    m_client.CancelRequest();
    m_file.Abandon();
    Notify(0, code, 0);
}

// Runs its checks once per request, before any byte is written. On false, End has already raised
// the event and the caller only has to stop.
bool CNaviEngineAppDownloadManager::CheckAnswer() {
    if (m_answerChecked) return true;
    const int code = m_client.GetResponseCode();
    // An HTML page can come with status 200, so the type is checked apart from the status;
    // otherwise the page would be stored as package bytes.
    if (IsHtmlType(ResponseHeader(m_client, "Content-Type"))) {
        NE_DM_TRACE("%s", "net work error recieve\n");
        End(DOWNLOAD_NOTIFY_APP_NET_ERROR);
        return false;
    }
    if (code < 200 || code > 299 || m_client.IsResponseGzip()) {
        NE_DM_TRACE("network error: status %d\n", code);
        End(DOWNLOAD_NOTIFY_APP_NET_ERROR);
        return false;
    }
    const std::string range = ResponseHeader(m_client, "Content-Range");
    long long first = -1, total = -1;
    if (!range.empty()) {
        if (!ParseContentRange(range, &first, &total) || first != static_cast<long long>(m_requestStart)) {
            NE_DM_TRACE("network error: answer from byte %lld, asked from %u\n", first, m_requestStart);
            End(DOWNLOAD_NOTIFY_APP_NET_ERROR);
            return false;
        }
    }
    // Content-Length counts only this answer's bytes, so the request's start is added: 600 bytes
    // there and a length of 400 make 1000. The result is kept in m_package, so later resumes ask
    // for a closed range.
    if (m_package.unApkSize == kUnknownSize) {
        const long long length = ParseLength(ResponseHeader(m_client, "Content-Length"));
        if (length >= 0 && length + m_requestStart < static_cast<long long>(kUnknownSize))
            m_package.unApkSize = static_cast<uint32_t>(length + m_requestStart);
    }
    m_answerChecked = true;
    return true;
}

int CNaviEngineAppDownloadManager::OnHttpEvent(CVHttpClient* client, int eventId, void* data, int length,
                                               const HttpEventRecord* record) {
    if (client != &m_client) return 0;
    const int param = record ? record->requestParam : length;
    m_lock.Lock();
    // Drops events that come after the end of a download or belong to an earlier request, whose
    // number differs from m_counter.
    if (!m_active || param != m_counter) {
        m_lock.Unlock();
        return 1;
    }
    int result = 1;
    // Asks for the rest after a break. STARTED is raised for each request sent, so one download
    // may report it several times.
    auto resume = [&]() {
        m_connect = 0;
        m_client.CancelRequest();
        std::string range;
        int param = 0;
        int r = Prepare(&range, &param);
        // On the socket thread, inside the client's event: its locks are held here already.
        if (r == 1 && !Send(range, param)) r = 2;
        if (r == 1) {
            Notify(0, DOWNLOAD_NOTIFY_APP_STARTED, 0);
        } else if (r == 3) {
            // End is not used here: the file is already in place, and End would report a failure
            // code.
            m_active = false;
            Notify(0, DOWNLOAD_NOTIFY_APP_FINISHED, 100);
        } else {
            End(DOWNLOAD_NOTIFY_APP_FAILED);
            result = 0;
        }
    };
    switch (ReadDownloadEvent(eventId, &m_connect, &m_retry, kMaxResumes)) {
        case NE_DM_Step_Data:
        case NE_DM_Step_End: {
            // The completion event may bring bytes of its own, so it takes the same write path
            // before the final check.
            const bool last = eventId == CVHttpClient::kEventComplete;
            if (!CheckAnswer()) {
                result = 0;
                break;
            }
            // Read after CheckAnswer, which may just have filled in an unknown size.
            const uint32_t size = m_package.unApkSize;
            if (data && length > 0) {
                // Added in 64 bits, since a 32-bit sum could wrap and pass. With 1999000 of
                // 2000000 bytes there, a block of 1500 makes 2000500 and is refused before it is
                // written.
                if (size != kUnknownSize && static_cast<unsigned long long>(m_downloaded) + length > size) {
                    NE_DM_TRACE("package longer than its %u bytes\n", size);
                    End(DOWNLOAD_NOTIFY_APP_FAILED);
                    result = 0;
                    break;
                }
                // Handed to the system at once: a full disk shows here.
                if (!m_file.Write(data, static_cast<std::size_t>(length)) || std::fflush(m_file.Stream()) != 0) {
                    NE_DM_LOG_FAIL((PathUtf8(m_path) +
                                    ": the new package cannot be written: " + std::strerror(errno ? errno : EIO))
                                       .c_str());
                    End(DOWNLOAD_NOTIFY_APP_FAILED);
                    result = 0;
                    break;
                }
                m_downloaded += static_cast<uint32_t>(length);
                m_retry = 0;
                const int percent = static_cast<int>(CalcPercent(size, m_downloaded));
                Notify(percent, DOWNLOAD_NOTIFY_APP_PROGRESS, percent);
            }
            if (!last) break;
            NE_DM_TRACE("%s", "task download TamorNavi.apk completed ! \n");
            m_active = false;
            // The order matters: the length is compared first, then the digest, and only a file
            // that passes both is committed. An answer that completes short of the size fails here
            // and is not resumed.
            if (m_downloaded == size && Whole() && PutInPlace()) {
                Notify(0, DOWNLOAD_NOTIFY_APP_FINISHED, 100);
            } else {
                // A package that is not the one announced is not kept; the
                // earlier one stays.
                NE_DM_TRACE("package check failed: %u of %u bytes\n", m_downloaded, size);
                m_file.Abandon();
                Notify(0, DOWNLOAD_NOTIFY_APP_FAILED, 0);
                result = 0;
            }
            break;
        }
        case NE_DM_Step_Resume:
            if (eventId == CVHttpClient::kEventTimeOut)
                NE_DM_TRACE("##########CNaviEngineDataTask::time out Update message %d\n", eventId);
            if (eventId == CVHttpClient::kEventRedirect)
                NE_DM_TRACE("##########CNaviEngineAppDownloadManager::Update message MSG_NET_RELOCATION = %d\n",
                            eventId);
            resume();
            break;
        // Ends like the Fail step below except for the code: FAILED here, NET_ERROR there.
        case NE_DM_Step_GiveUp:
            NE_DM_TRACE("network error: %d\n", eventId);
            NE_DM_TRACE("Request Manager Net Errror : type = %d\n", kRequestTag);
            End(DOWNLOAD_NOTIFY_APP_FAILED);
            result = 0;
            break;
        case NE_DM_Step_Fail:
            NE_DM_TRACE("network error: %d\n", eventId);
            NE_DM_TRACE("Request Manager Net Errror : type = %d\n", kRequestTag);
            End(DOWNLOAD_NOTIFY_APP_NET_ERROR);
            result = 0;
            break;
        case NE_DM_Step_None:
            break;
    }
    m_lock.Unlock();
    return result;
}

}  // namespace navi_engine_data_manager
