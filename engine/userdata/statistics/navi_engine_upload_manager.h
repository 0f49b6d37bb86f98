#pragma once
// Uploads the usage log's files to the log service, one multipart POST at a
// time, newest file first: a 200 answer deletes the file and sends the next;
// any other end (another status, a network failure, a time-out ...) keeps
// the file and ends the chain until the next Upload. Redirects and refused
// ranges are retried, at most ten times in a row.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/guidance/util/ios/NMutex.h"
#include "engine/userdata/statistics/navi_engine_statistics_config.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"

namespace navi_engine_statistics {

class CNaviEngineUploadManager : public CVHttpEventObserver {
public:
    static constexpr int kRequestType = 10;
    static constexpr int kMobileLimit = 10;
    static constexpr int kMaxRetries = 10;
    // The most an answer may have: only its status is read.
    static constexpr int kMaxReplyBytes = 64 * 1024;

    // What became of one file: the HTTP event that ended its request and
    // the status of the answer (0 without one).
    struct Outcome {
        std::string path;
        int event = 0;
        int status = 0;
        bool deleted = false;
        bool tooLarge = false;  // the answer passed kMaxReplyBytes
    };
    using OutcomeFn = std::function<void(const Outcome&)>;

    CNaviEngineUploadManager();
    ~CNaviEngineUploadManager() override;
    CNaviEngineUploadManager(const CNaviEngineUploadManager&) = delete;
    CNaviEngineUploadManager& operator=(const CNaviEngineUploadManager&) = delete;

    // Keeps the address and the folder (made when missing) and sets up the
    // client: 1, or 2 when the folder cannot be made.
    int Init(const _tamor_vi::CVString& url, const _tamor_vi::CVString& folder,
             const CNaviEngineStatisticsConfig& config);
    // 1 when the first file's request started; 2 with nothing to send, no
    // address, no usable network, or a request that did not start.
    int Upload();

    // Waits until no chain runs (ms < 0: without a bound): true when idle.
    bool WaitIdle(int ms);
    // Ends the running chain at once (a service that does not answer): its
    // request is withdrawn and the file it was sending is reported kept,
    // ended by `event`. Nothing when no chain runs.
    void Abort(int event);
    // Outcomes reported so far: a caller waiting for the chain sees it move.
    int OutcomeCount();
    // Called on the socket thread for every file whose request ended.
    void SetOutcomeCallback(OutcomeFn fn);
    // Files of the current chain left to send.
    int PendingCount();

    int OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                    const HttpEventRecord* record) override;

private:
    // Under the list lock: the log files, newest first.
    int CollectFilesLocked();
    // Under the list lock: the list's first file (when it is there) and a
    // new request parameter for it.
    int TakeFirstLocked(_tamor_vi::CVString* path, int* param);
    // Outside the list lock: the form and the POST of one file.
    int StartPost(const _tamor_vi::CVString& path, int param);
    void EndChainLocked();
    void Report(const Outcome& o);

    _tamor_vi::CVString m_url;
    _tamor_vi::CVString m_folder;
    int m_toSend = 0;
    _tamor_vi::CVArray<_tamor_vi::CVString, _tamor_vi::CVString&> m_files;
    _tamor_vi::CVHttpClient m_client;
    int m_requestCounter = 0;
    CNMutex m_listLock;
    _tamor_vi::CVString m_pd, m_os, m_ver, m_im;
    int m_initialised = 0;
    int m_retries = 0;
    bool m_busy = false;
    std::mutex m_idleMutex;
    std::condition_variable m_idle;
    OutcomeFn m_outcome;
    int m_outcomes = 0;
};

}  // namespace navi_engine_statistics
