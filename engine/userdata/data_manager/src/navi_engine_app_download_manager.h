#pragma once
// CNaviEngineAppDownloadManager: downloads the application package that a
// version check announced into the data root as "TamorNavi.apk", with its
// own HTTP client, resuming with "Range" after interruptions, and checks
// its size and sampled MD5 at the end. It reports through the data
// manager's events 8 to 12. The package is only stored: nothing here opens
// or runs it. The new package is written beside the one there and takes
// its place only once whole and checked: a download that fails (a full
// disk, a package that fails its check) leaves the earlier package as it
// was.
#include <cstdint>
#include <string>

#include "engine/guidance/util/ios/NMutex.h"
#include "engine/userdata/data_manager/src/navi_engine_data_manager_def.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VFileReplacer.h"

namespace navi_engine_data_manager {

class CNaviEngineAppDownloadManager : public CVHttpEventObserver {
public:
    static constexpr const char* kPackageFileName = "TamorNavi.apk";
    static constexpr int kRequestTag = 102;
    static constexpr int kBlockSize = 102400;
    static constexpr int kTimeOutMs = 30000;
    // Resumes in a row before the download fails; a byte written starts
    // the count again.
    static constexpr int kMaxResumes = 10;

    CNaviEngineAppDownloadManager();
    ~CNaviEngineAppDownloadManager() override;
    CNaviEngineAppDownloadManager(const CNaviEngineAppDownloadManager&) = delete;
    CNaviEngineAppDownloadManager& operator=(const CNaviEngineAppDownloadManager&) = delete;

    // 1; 2 without a data path or callback.
    int Init(const _NE_DM_InitParam_t* param);
    void UnInit();
    // The client's time-out per attempt; before Init.
    void SetTimeOut(int ms) { m_timeOutMs = ms > 0 ? ms : kTimeOutMs; }

    // Starts the package's download from byte 0 (a file there stays until
    // the new one replaces it): 1 request sent, 2 not sent, 0 no package
    // (none, or without URL).
    int StartDownload(const _NE_DM_New_APK_Info_t* package);
    // Withdraws the request and drops what it had downloaded; 1.
    int PauseDownload();
    // 1 when the package file was there and is deleted, 2 when there was none.
    int RemoveFile();

    int OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                    const HttpEventRecord* record) override;

    const _tamor_vi::CVString& FilePath() const { return m_path; }
    _tamor_vi::CVHttpClient& HttpClient() { return m_client; }

private:
    // Opens the new package's file (beside the package in use) at its end
    // and gives the Range and the request number of the GET from there: 1,
    // 0 the file failed, 3 the file is complete already and in place.
    // Under m_lock.
    int Prepare(std::string* range, int* param);
    // Whether the new package's file holds the announced package.
    bool Whole();
    // Puts the checked new package in place of the one in use; false (the
    // reason logged) when it cannot be.
    bool PutInPlace();
    // Sends the GET; false when the client refused it.
    bool Send(const std::string& range, int param);
    // Under m_lock: withdraws the request, closes the file, raises code.
    void End(int code);
    bool CheckAnswer();
    void Notify(int first, int code, int second);

    _tamor_vi::CVHttpClient m_client;
    _tamor_vi::CVString m_url;
    _tamor_vi::CVString m_path;
    _NE_DM_New_APK_Info_t m_package{};
    _tamor_vi::CVFileReplacer m_file;  // the new package until it is whole
    NE_DM_Callback m_callback = nullptr;
    void* m_context = nullptr;
    int m_retry = 0;
    uint32_t m_downloaded = 0;
    uint32_t m_requestStart = 0;
    int m_connect = 0;
    int m_counter = 0;
    bool m_active = false;  // a download is under way
    bool m_answerChecked = false;
    bool m_initialised = false;
    int m_timeOutMs = kTimeOutMs;
    CNMutex m_lock;  // the file and the counts, between the caller and the socket thread
};

}  // namespace navi_engine_data_manager
