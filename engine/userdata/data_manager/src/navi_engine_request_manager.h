#pragma once
// CNaviEngineRequestManager: the two requests to the data update service.
// Both are one POST to the service URL (its path "/update") with a form
// field "query" holding a JSON text: the version check (is there a new
// application package, new data for the provinces on the phone) and the
// download list of one province (its URLs and files). The reply is
// collected on the HTTP client's socket thread and parsed straight into
// the configuration, under its lock.
//
// Every request ends with exactly one of the data manager's events: 15 or
// 18 when a reply arrived (whether or not its content was taken), 16 or 19
// when there is no memory for it, 17 or 20 for a network failure, an HTML
// page (a captive portal's login), an error status, a reply without a
// length or longer than it, or a wait that ran out. A redirect is sent again at most ten times.
// Reply elements that are not what the protocol says (a missing key, a
// wrong type, a text too long for its field, a file name that is not a
// plain name) are refused as a whole; the province keeps what it had.
#include <cstddef>
#include <string>

#include "engine/guidance/util/ios/NEvent.h"
#include "engine/guidance/util/ios/NMutex.h"
#include "engine/userdata/data_manager/src/navi_engine_data_manager_def.h"
#include "engine/userdata/data_manager/src/navi_engine_util_manager.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/vbase/VString.h"

struct cJSON;

namespace navi_engine_data_manager {

// What the request manager starts with.
struct _NE_DM_RequestInitParam_t {
    char serviceUrl[64];  // the update service, "/update" included; empty: nothing is sent
    int densityClass;     // 1 high density ("hl" 1), else 2
    NE_DM_Callback callback;
    void* context;
    CNaviEngineUtilManager* util;  // the configuration lock
};

class CNaviEngineRequestManager : public CVHttpEventObserver {
public:
    // Request tags carried by every event of the client.
    enum { kTagCheck = 100, kTagList = 101 };
    static constexpr int kBlockSize = 20480;
    static constexpr int kTimeOutMs = 10000;
    static constexpr int kMaxReissues = 10;
    // A reply is a few kilobytes; one that announces more is not held.
    static constexpr int kMaxReplyBytes = 16 * 1024 * 1024;
    // The texts that stand in when the platform gives none.
    static constexpr const char* kFixedDeviceId = "000000000000000";
    static constexpr const char* kFixedModel = "device";
    static constexpr const char* kFixedUserId = "anyuser";

    CNaviEngineRequestManager();
    ~CNaviEngineRequestManager() override;
    CNaviEngineRequestManager(const CNaviEngineRequestManager&) = delete;
    CNaviEngineRequestManager& operator=(const CNaviEngineRequestManager&) = delete;

    // 1; 2 without a record or callback.
    int Init(const _NE_DM_RequestInitParam_t* param);
    // Withdraws what is out and releases the client.
    void UnInit();
    // The client's time-out per attempt; before Init.
    void SetTimeOut(int ms) { m_timeOutMs = ms > 0 ? ms : kTimeOutMs; }
    // How long a caller waits for a request to end: longer than every
    // attempt of the client.
    int WaitLimitMs() const;

    // The version check: 1 sent, 2 not sent (no service, or the client
    // refused), 3 no configuration. Clears the new-app and new-data flags
    // and the package record. event is set when the request ends.
    int CheckNewVersion(_NE_DM_DataCfg_t* cfg, _NE_DM_New_APK_Info_t* newPackage, CNEvent* event);
    // The download list of a province: as CheckNewVersion.
    int DownloadDataRequest(_NE_DM_DataCfg_t* cfg, int provinceId, CNEvent* event);
    // Waits for the request sent with event to end, at most WaitLimitMs;
    // the event that ended it (15 to 20). A wait that runs out withdraws the
    // request and ends it with 17 or 20.
    int WaitForEnd(CNEvent* event);
    // The last version check's findings: the package when announced, and
    // the complete provinces with an update (at most *count, in: capacity,
    // out: written; 0 when no new data). 1, or 0 without ids or count.
    int GetCheckResult(int* newApp, _NE_DM_New_APK_Info_t* appInfo, int* newData, int ids[], unsigned* count);
    // 1 when the last reply's content was taken, 0 when it was refused.
    int ParseResult();
    // The request number of the request sent last (its events carry it).
    int LastRequestParam();

    int OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                    const HttpEventRecord* record) override;

    _tamor_vi::CVHttpClient& HttpClient() { return m_client; }

    // ---- the texts, without the network ----

    // The version check's JSON; marks every listed province consistent.
    std::string CheckRequestText(_NE_DM_DataCfg_t* cfg);
    std::string ListRequestText(const _NE_DM_DataCfg_t* cfg, int provinceId);
    // Parses a version check reply into cfg (under util's lock) and
    // newPackage: 1 taken (flags set as announced), 0 refused with the last
    // failure set. Single elements of "pl" may be refused on their own.
    static int ParseCheckReply(const char* text, std::size_t size, _NE_DM_DataCfg_t* cfg, CNaviEngineUtilManager* util,
                               _NE_DM_New_APK_Info_t* newPackage, int* newApp, int* newData);
    // Parses a download list reply for provinceId into cfg: 1 taken, 0
    // refused with the last failure set.
    static int ParseListReply(const char* text, std::size_t size, int provinceId, _NE_DM_DataCfg_t* cfg,
                              CNaviEngineUtilManager* util);

private:
    // The keys every request begins with, "ty" to "dv" (a new object).
    cJSON* RequestHead(int type, const _NE_DM_DataCfg_t* cfg);
    int Send(int tag, const std::string& text, CNEvent* event, int provinceId);
    // Ends the request that is out with code (under m_lock); false when it
    // had ended already or param is not its parameter.
    bool ConcludeLocked(int param, int code);
    // Raises the event and sets the waiter's event after ConcludeLocked.
    void Announce(int code, CNEvent* event);
    void Fail(int param, int tag);
    // The reply's head once, before its first bytes: its status, type and
    // length, and the buffer for it. false when it is no reply to take.
    bool TakeHead();
    int FailureCode(int tag) const {
        return tag == kTagList ? DOWNLOAD_NOTIFY_LIST_FAILED : DOWNLOAD_NOTIFY_CHECK_VER_FAILED;
    }
    void Notify(int first, int code, int second);

    _tamor_vi::CVString m_deviceId;
    _tamor_vi::CVString m_platform;
    _tamor_vi::CVString m_model;
    _tamor_vi::CVString m_appVersion;
    int m_codeVersion = 5;
    int m_highDensity = 0;
    _tamor_vi::CVString m_url;
    _tamor_vi::CVHttpClient m_client;
    int m_counter = 0;
    CNMutex m_lock;  // the reply lock: the request that is out and its reply
    _NE_DM_DataCfg_t* m_cfg = nullptr;
    _NE_DM_New_APK_Info_t* m_newPackage = nullptr;
    CNEvent* m_event = nullptr;
    char* m_reply = nullptr;
    int m_replyLength = 0;
    int m_expected = -1;  // Content-Length; -1 until the head was looked at
    int m_newApp = 0;
    int m_newData = 0;
    int m_parseResult = 0;
    bool m_tooLarge = false;  // the request that is out ended at the reply limit
    std::string m_why;        // why it failed, empty while it goes well
    int m_province = 0;
    NE_DM_Callback m_callback = nullptr;
    void* m_context = nullptr;
    CNaviEngineUtilManager* m_util = nullptr;
    // The request that is out.
    bool m_active = false;
    int m_tag = 0;
    int m_param = 0;
    int m_reissues = 0;
    int m_outcome = 0;
    int m_timeOutMs = kTimeOutMs;
    bool m_initialised = false;
};

}  // namespace navi_engine_data_manager
