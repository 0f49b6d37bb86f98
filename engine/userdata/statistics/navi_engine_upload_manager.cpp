/*
 * Sends the log folder's files as a chain of POSTs in which each answer starts the next request.
 * Upload lists the files and starts the first; OnHttpEvent, on the socket thread, then deletes,
 * repeats or stops, and starts the next one. The list lock guards the file list, the counters and
 * the callback, while m_busy changes only with both the list lock and the idle mutex held. Init
 * must come before Upload, as it sets the address, the folder and the client.
 */
#include "engine/userdata/statistics/navi_engine_upload_manager.h"

#include "engine/guidance/util/NaviPlatform.h"
#include "engine/guidance/util/NaviText.h"
#include "engine/userdata/data_manager/src/navi_engine_data_settings.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VSysInfo.h"
#include "vi/vos/vsi/VTime.h"

namespace navi_engine_statistics {

using _tamor_vi::CVFile;
using _tamor_vi::CVHttpClient;
using _tamor_vi::CVString;

namespace {

// Upload treats a network type other than these two as no usable network.
constexpr int kNetworkWiFi = 2;
constexpr int kNetworkMobile = 3;

// Year, month, day, hour, minute, second, as one comparable number.
long long TimeKey(const _tamor_vi::tagVTime& t) {
    // Each factor is larger than the highest value of the field added after it (month 12 < 13, day
    // 31 < 32, second 60 < 61), so a later time always gives a larger number. The result passes 32
    // bits: for a year near 2000 it is about 7 * 10^10.
    return ((((static_cast<long long>(t.year) * 13 + t.month) * 32 + t.day) * 24 + t.hour) * 60 + t.minute) * 61 +
           t.second;
}

}  // namespace

CNaviEngineUploadManager::CNaviEngineUploadManager() { m_listLock.Create(nullptr); }

CNaviEngineUploadManager::~CNaviEngineUploadManager() {
    // Waits for the socket thread's pass: no event reaches a half-destroyed
    // manager.
    m_client.UnInit();
    m_client.DetachHttpEventObserver(nullptr);
}

// May be called again to change the address or folder: the observer is attached only the first
// time, while the settings below are applied on each call.
int CNaviEngineUploadManager::Init(const CVString& url, const CVString& folder,
                                   const CNaviEngineStatisticsConfig& config) {
    m_url = url;
    m_folder = folder;
    if (!CVFile::IsDirectoryExist(folder.GetBuffer()) && !CVFile::CreateDirectory(folder.GetBuffer()))
        return V_FAIL(2, "%s: the log folder cannot be made", navi::NWideToUtf8(folder.GetBuffer()).c_str());
    if (!m_initialised) {
        m_client.Init(1, 20480);
        m_client.AttachHttpEventObserver(this);
        m_initialised = 1;
    }
    m_client.SetRequestType(kRequestType);
    m_client.SetUseGzip(0);
    m_client.SetKeepAlive(0);
    m_client.SetTimeOut(120000);
    m_client.SetUseRelay(0);
    m_client.SetMaxBodySize(kMaxReplyBytes);
    m_os = navi_engine_data_manager::CNaviEngineDataSettings::PlatformName().c_str();
    std::string id = navi::NGetInstallationId();
    // The installation's own id goes first; the configured one stands in only when there is none.
    m_im = (id.empty() ? config.fallbackDeviceId : id).c_str();
    m_pd = config.product.c_str();
    m_ver = "2";
    return 1;
}

// Report calls the function with this same lock held, so once this returns the earlier function is
// neither running nor called again, and what it captured may be destroyed.
void CNaviEngineUploadManager::SetOutcomeCallback(OutcomeFn fn) {
    m_listLock.Lock();
    m_outcome = std::move(fn);
    m_listLock.Unlock();
}

// Includes the file being sent, as the count goes down only after its 200 answer.
int CNaviEngineUploadManager::PendingCount() {
    m_listLock.Lock();
    const int n = m_toSend;
    m_listLock.Unlock();
    return n;
}

// False means the time ran out with the chain still running; the chain itself is not touched.
bool CNaviEngineUploadManager::WaitIdle(int ms) {
    std::unique_lock<std::mutex> hold(m_idleMutex);
    if (ms < 0) {
        m_idle.wait(hold, [this] { return !m_busy; });
        return true;
    }
    return m_idle.wait_for(hold, std::chrono::milliseconds(ms), [this] { return !m_busy; });
}

void CNaviEngineUploadManager::Abort(int event) {
    // Outside the list lock, as every call into the client: it may hold its
    // own lock while it hands this manager an event. A request withdrawn
    // reports nothing more.
    m_client.CancelRequest();
    m_listLock.Lock();
    // The chain may have ended by itself before the lock was taken; then its outcome is already
    // reported and nothing is added.
    if (m_busy) {
        if (m_files.GetSize() > 0) {
            Outcome o;
            o.path = navi::NWideToUtf8(m_files[0].GetBuffer());
            o.event = event;
            Report(o);
        }
        EndChainLocked();
    }
    m_listLock.Unlock();
}

int CNaviEngineUploadManager::OutcomeCount() {
    m_listLock.Lock();
    const int n = m_outcomes;
    m_listLock.Unlock();
    return n;
}

// Builds the list anew from the disk, so files kept by an earlier chain come up again. The folder
// and the name are joined as they are, so m_folder must end with a separator.
int CNaviEngineUploadManager::CollectFilesLocked() {
    _tamor_vi::CVArray<CVString, CVString&> names;
    CVFile::FindFiles(m_folder, CVString(".dat"), names);
    m_files.RemoveAll();
    struct Entry {
        CVString path;
        long long key;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < names.GetSize(); ++i) {
        CVString path = m_folder + names[i];
        _tamor_vi::tagVTime changed, modified, accessed;
        // A file whose time cannot be read is left out of this chain and stays on disk.
        if (!CVFile::GetFileTime(path, &changed, &modified, &accessed)) continue;
        entries.push_back({path, TimeKey(changed)});
    }
    // Newest first; among equal times the one listed first.
    while (!entries.empty()) {
        size_t best = 0;
        for (size_t i = 1; i < entries.size(); ++i)
            if (entries[i].key > entries[best].key) best = i;
        m_files.Add(entries[best].path);
        entries.erase(entries.begin() + static_cast<long>(best));
    }
    return m_files.GetSize();
}

// Starts a chain unless one is running. The first file is sent from the calling thread, the others
// from the events.
int CNaviEngineUploadManager::Upload() {
    int network = 0;
    _tamor_vi::CVSysInfo::GetNetworkType(&network);
    m_listLock.Lock();
    if (m_busy || m_url.IsEmpty() || (network != kNetworkWiFi && network != kNetworkMobile)) {
        // A running chain still counts with m_toSend, so it is cleared only when idle.
        if (!m_busy) m_toSend = 0;
        m_listLock.Unlock();
        return 2;
    }
    const int n = CollectFilesLocked();
    // With 12 files, mobile gives 10 and WiFi 12. The list keeps all of them; only the count stops
    // the chain.
    m_toSend = network == kNetworkMobile && n > kMobileLimit ? kMobileLimit : n;
    if (m_toSend == 0) {
        m_listLock.Unlock();
        return 2;
    }
    {
        // Set before the request starts: an event that came while m_busy was false would be
        // dropped, and WaitIdle would return too early.
        std::lock_guard<std::mutex> hold(m_idleMutex);
        m_busy = true;
    }
    m_retries = 0;
    CVString path;
    int param = 0;
    int r = TakeFirstLocked(&path, &param);
    m_listLock.Unlock();
    // The request starts outside the list lock: the client may hold its own
    // lock while it hands events to this manager, which take the list lock.
    if (r == 1) r = StartPost(path, param);
    // No event will come for a request that did not start, so the chain is ended here. Otherwise
    // m_busy would stay set and each later Upload would return 2.
    if (r != 1) {
        m_listLock.Lock();
        EndChainLocked();
        m_listLock.Unlock();
    }
    return r;
}

// Opens the file only to see that it can still be read. The parameter is raised for each file
// taken, starting at 1, so OnHttpEvent can use 0 for no next file.
int CNaviEngineUploadManager::TakeFirstLocked(CVString* path, int* param) {
    if (m_files.GetSize() == 0) return 2;
    *path = m_files[0];
    CVFile probe;
    if (!probe.Open(*path, CVFile::kRead)) return 2;
    probe.Close();
    *param = ++m_requestCounter;
    return 1;
}

// The client keeps the form between requests, so it is cleared first; otherwise the fields and the
// file of the previous POST would be sent again.
int CNaviEngineUploadManager::StartPost(const CVString& path, int param) {
    m_client.ClearPostData();
    m_client.AddPostParam(CVString("pd"), m_pd);
    m_client.AddPostParam(CVString("os"), m_os);
    m_client.AddPostParam(CVString("ver"), m_ver);
    m_client.AddPostParam(CVString("im"), m_im);
    m_client.AddPostFile(CVString("datafile"), path, CVString("application/octet-stream"));
    return m_client.RequestPost(m_url, param) ? 1 : 2;
}

// Needs the list lock held. The file list is left as it is, since the next Upload rebuilds it.
void CNaviEngineUploadManager::EndChainLocked() {
    m_toSend = 0;
    m_retries = 0;
    std::lock_guard<std::mutex> hold(m_idleMutex);
    m_busy = false;
    m_idle.notify_all();
}

// Needs the list lock held. Counts the outcome even when no callback is set.
void CNaviEngineUploadManager::Report(const Outcome& o) {
    ++m_outcomes;
    if (m_outcome) m_outcome(o);
}

// Works out the next step under the list lock, but leaves starting the next request until the lock
// is released. The event is matched by its parameter: after request 3 was withdrawn and request 4
// started, a late event of 3 is ignored.
int CNaviEngineUploadManager::OnHttpEvent(CVHttpClient* client, int eventId, void*, int,
                                          const HttpEventRecord* record) {
    if (client != &m_client) return 0;
    if (record && record->requestType != kRequestType) return 0;
    m_listLock.Lock();
    // Only the request of the running chain counts.
    if (!m_busy || (record && record->requestParam != m_requestCounter) || m_files.GetSize() == 0) {
        m_listLock.Unlock();
        return 1;
    }
    Outcome o;
    CVString next;
    int nextParam = 0;
    o.path = navi::NWideToUtf8(m_files[0].GetBuffer());
    o.event = eventId;
    switch (eventId) {
        case CVHttpClient::kEventComplete: {
            o.status = m_client.GetResponseCode();
            if (o.status != 200) {
                Report(o);
                EndChainLocked();
                break;
            }
            // When the file cannot be removed the chain still goes on: it leaves the list, is
            // reported as not deleted, and is found again by the next Upload.
            o.deleted = CVFile::Remove(m_files[0].GetBuffer()) != 0;
            Report(o);
            m_files.RemoveAt(0);
            // The limit on repeats counts for each file, not for the whole chain.
            m_retries = 0;
            if (--m_toSend > 0) {
                if (TakeFirstLocked(&next, &nextParam) != 1) EndChainLocked();
            } else {
                EndChainLocked();
            }
            break;
        }
        case CVHttpClient::kEventRangeRefused:
        case CVHttpClient::kEventRedirect:
            // The first ten such events repeat the request; the eleventh makes the count 11 and
            // ends the chain with the file kept.
            if (++m_retries <= kMaxRetries) {
                if (eventId == CVHttpClient::kEventRangeRefused) m_client.rangeInQuery = 1;
                m_client.Retry();
            } else {
                Report(o);
                EndChainLocked();
            }
            break;
        case CVHttpClient::kEventNetworkFailure:
        case CVHttpClient::kEventBadAnswer:
        case CVHttpClient::kEventOutOfMemory:
        case CVHttpClient::kEventCancelled:
        case CVHttpClient::kEventTimeOut:
            o.tooLarge = eventId == CVHttpClient::kEventBadAnswer && m_client.IsBodyTooLarge();
            m_client.CancelRequest();
            Report(o);
            EndChainLocked();
            break;
        default:  // progress, and 1100: a notice of the client's first request
            break;
    }
    m_listLock.Unlock();
    // On the socket thread, from the client's own report: starting the next
    // request here is what the client allows its observers.
    if (nextParam && StartPost(next, nextParam) != 1) {
        // The request did not start, so no event would end the chain and WaitIdle would go on
        // waiting.
        m_listLock.Lock();
        EndChainLocked();
        m_listLock.Unlock();
    }
    return 1;
}

}  // namespace navi_engine_statistics
