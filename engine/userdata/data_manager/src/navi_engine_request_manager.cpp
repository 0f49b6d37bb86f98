/*
 * Builds the two JSON requests to the update service, the version check and the file list of one
 * province, posts them and applies the replies to the shared configuration. A caller starts a
 * request and blocks in WaitForEnd, while OnHttpEvent collects the reply on the socket thread,
 * parses it and ends the request. One request is out at a time; its number tells its events from
 * those of a replaced one. m_lock guards the request's state and the configuration lock guards the
 * provinces; where both are needed, m_lock is taken first. Whoever clears m_active ends the
 * request and announces it.
 */
#include "engine/userdata/data_manager/src/navi_engine_request_manager.h"

#include <cJSON.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/guidance/util/NaviMem.h"
#include "engine/userdata/data_manager/src/navi_engine_data_http.h"
#include "engine/userdata/data_manager/src/navi_engine_data_log.h"
#include "engine/userdata/data_manager/src/navi_engine_data_path.h"
#include "engine/userdata/data_manager/src/navi_engine_data_settings.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VSysInfo.h"

using _tamor_vi::CVHttpClient;
using _tamor_vi::CVString;

namespace navi_engine_data_manager {

namespace {

// The order is that of urlPaths, so paths[0] comes from "ub" and paths[1] from "u1". The key "u0"
// is not among them: TakeUrls reads it into the base.
const char* const kRequestUrlKeys[kNeDmUrlPathCount] = {"ub", "u1", "u2", "u3", "u4", "u5"};

struct RequestJsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using RequestJsonPtr = std::unique_ptr<cJSON, RequestJsonDeleter>;

// Records made with NNew have to go back through NDelete, also after release() has handed them to
// a province.
struct FilesDeleter {
    void operator()(_NE_DM_FileInfo_t* f) const { NDelete(f); }
};
using FilesPtr = std::unique_ptr<_NE_DM_FileInfo_t, FilesDeleter>;

// A field filled to its last byte has no terminator, so the length is bounded by the field: 16
// used bytes of a 16-byte field give 16 characters and no read beyond it.
std::string RequestField(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// Takes over the tree and deletes it on each way out, so the caller must not touch it afterwards.
// An empty string stands for a failure, and Send refuses an empty text.
std::string RequestPrint(cJSON* tree) {
    RequestJsonPtr owned(tree);
    char* text = tree ? cJSON_PrintUnformatted(tree) : nullptr;
    if (!text) return std::string();
    std::string s(text);
    cJSON_free(text);
    return s;
}

// A failure of a reply, said where it is.
int Refuse(const std::string& where, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Records the message as the last failure and yields the 0 that the readers below return to their
// callers. Text beyond 319 characters is cut off. Fixed messages are passed through "%s" so that
// they are not taken as formats.
int Refuse(const std::string& where, const char* format, ...) {
    char message[320];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    return V_FAIL(0, "%s: %s", where.c_str(), message);
}

// A required string that fits a field of size bytes with its terminator.
int TakeText(const cJSON* o, const char* key, char* field, std::size_t size, const std::string& where) {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
    if (!cJSON_IsString(v)) return Refuse(where, "\"%s\" is missing or not a string", key);
    const std::size_t n = std::strlen(v->valuestring);
    // Too long a text is refused, not cut: a field of 16 bytes takes 15 and the terminator. The
    // field stays untouched on failure.
    if (n >= size) return Refuse(where, "\"%s\" has %zu bytes, its field holds %zu", key, n, size - 1);
    std::memcpy(field, v->valuestring, n + 1);
    return 1;
}

// A required number that fits an int.
int TakeInt(const cJSON* o, const char* key, int32_t* out, const std::string& where) {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
    if (!cJSON_IsNumber(v)) return Refuse(where, "\"%s\" is missing or not a number", key);
    // Checked before the cast, because converting a double outside the int range is undefined. The
    // comparison is negated so that a NaN is refused as well. A fraction is dropped: 12.7 is read
    // as 12.
    if (!(v->valuedouble >= -2147483648.0 && v->valuedouble <= 2147483647.0))
        return Refuse(where, "\"%s\" %g does not fit", key, v->valuedouble);
    *out = static_cast<int32_t>(v->valuedouble);
    return 1;
}

// A required size: 0 to 4,294,967,295, or -1 for an unknown size.
int TakeSize(const cJSON* o, const char* key, uint32_t* out, const std::string& where) {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
    if (!cJSON_IsNumber(v)) return Refuse(where, "\"%s\" is missing or not a number", key);
    const double d = v->valuedouble;
    // The range test comes first, so the cast to int64_t is defined when the test for a whole
    // number runs. 12.5 is refused, and so is -0.5, which lies in the range but casts to 0.
    if (!(d >= -1.0 && d <= 4294967295.0) || d != static_cast<double>(static_cast<int64_t>(d)))
        return Refuse(where, "\"%s\" %g is no size", key, d);
    *out = static_cast<uint32_t>(static_cast<int64_t>(d));
    return 1;
}

// Upper-case digits are refused too, not converted.
bool IsMd5Text(const char* s) {
    if (std::strlen(s) != 32) return false;
    for (const char* p = s; *p; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
    return true;
}

// A list of file objects in the reply form; files gets the records (null
// for an empty list) and count their number.
int TakeFiles(const cJSON* o, const char* key, FilesPtr* files, int* count, const std::string& where) {
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(o, key);
    if (!cJSON_IsArray(list)) return Refuse(where, "\"%s\" is missing or not an array", key);
    const int n = cJSON_GetArraySize(list);
    // The outputs are emptied first and filled only at the end, so a failure in between leaves no
    // records and a count of 0.
    files->reset();
    *count = 0;
    if (n == 0) return 1;
    FilesPtr recs(NNew(_NE_DM_FileInfo_t, n));
    if (!recs) return Refuse(where, "no memory for %d files", n);
    int i = 0;
    for (const cJSON* e = list->child; e && i < n; e = e->next, ++i) {
        const std::string at = where + ": \"" + key + "\" file " + std::to_string(i);
        _NE_DM_FileInfo_t& f = recs.get()[i];
        // One bad file refuses the whole list; the records read so far are freed with recs.
        if (!CNaviEngineUtilManager::ParseFileInfo(e, NE_DM_FileForm_Reply, at.c_str(), &f)) return 0;
        // What is on the phone is the phone's to find out, not the reply's.
        f.status = NE_DM_Status_None;
        f.needUpdate = 0;
        f.downloadSize = 0;
    }
    *files = std::move(recs);
    *count = n;
    return 1;
}

// The URL parts of a reply element.
struct UrlParts {
    char base[kNeDmUrlSize];
    char paths[kNeDmUrlPathCount][kNeDmUrlSize];
};

// The memset clears the bytes behind each terminator, since CopyUrls copies whole fields.
// ParseListReply also hands in an uninitialised struct and relies on it.
int TakeUrls(const cJSON* o, UrlParts* out, const std::string& where) {
    std::memset(out, 0, sizeof *out);
    if (!TakeText(o, "u0", out->base, sizeof out->base, where)) return 0;
    for (int i = 0; i < kNeDmUrlPathCount; ++i)
        if (!TakeText(o, kRequestUrlKeys[i], out->paths[i], sizeof out->paths[i], where)) return 0;
    return 1;
}

// The pointer leads into the configuration itself, so the caller must hold the configuration lock
// for as long as it uses the result. A null configuration or province table gives null.
_NE_DM_ProvinceInfo_t* FindProvince(_NE_DM_DataCfg_t* cfg, int id) {
    for (int i = 0; cfg && cfg->provinces && i < cfg->count; ++i)
        if (cfg->provinces[i].id == id) return &cfg->provinces[i];
    return nullptr;
}

// One "pl" element of a version check reply, read whole before it is applied.
struct UpdateElement {
    int32_t id = 0;
    uint32_t size = 0;
    char version[kNeDmVersionSize] = {};
    int32_t poiCount = 0;
    UrlParts urls{};
    FilesPtr files;
    // The number of records in files; both go to the province together.
    int count = 0;
};

int TakeUpdateElement(const cJSON* e, UpdateElement* u, const std::string& where) {
    if (!cJSON_IsObject(e)) return Refuse(where, "%s", "not an object");
    // The chain stops at the first field that fails, so the recorded failure names that field.
    // Nothing in the configuration has changed by then.
    return TakeInt(e, "id", &u->id, where) && TakeSize(e, "sz", &u->size, where) &&
           TakeText(e, "pv", u->version, sizeof u->version, where) && TakeInt(e, "pn", &u->poiCount, where) &&
           TakeUrls(e, &u->urls, where) && TakeFiles(e, "fl", &u->files, &u->count, where);
}

// The package of "si": all of "u", "d", "s", "m", "i", "v", each fitting its field.
int TakePackage(const cJSON* si, _NE_DM_New_APK_Info_t* out) {
    const std::string where = "version check reply: \"si\"";
    if (!cJSON_IsObject(si)) return Refuse(where, "%s", "is missing or not an object");
    // The fields are filled one after another, so after a failure the record is partly written;
    // ParseCheckReply therefore passes a local one.
    std::memset(out, 0, sizeof *out);
    if (!TakeText(si, "u", out->cUrl, sizeof out->cUrl, where) ||
        !TakeText(si, "d", out->cUptime, sizeof out->cUptime, where) || !TakeSize(si, "s", &out->unApkSize, where) ||
        !TakeText(si, "m", out->cMD5, sizeof out->cMD5, where) ||
        !TakeText(si, "v", out->cApkVer, sizeof out->cApkVer, where))
        return 0;
    if (!IsMd5Text(out->cMD5)) return Refuse(where, "\"m\" \"%s\" is not 32 lower-case hex digits", out->cMD5);
    const cJSON* info = cJSON_GetObjectItemCaseSensitive(si, "i");
    if (!cJSON_IsString(info)) return Refuse(where, "%s", "\"i\" is missing or not a string");
    const int bytes = static_cast<int>(std::strlen(info->valuestring));
    // The first conversion has no output buffer and only counts the characters, so that a text too
    // long for the field is refused before anything is written.
    const int units = _tamor_vi::CVCMMap::MultiByteToWideChar(
        0, reinterpret_cast<const unsigned char*>(info->valuestring), bytes, nullptr, 0);
    // One element is set aside for the terminator written below.
    const int capacity = static_cast<int>(sizeof out->usApkInfo / sizeof out->usApkInfo[0]) - 1;
    if (units > capacity) return Refuse(where, "\"i\" has %d characters, its field holds %d", units, capacity);
    const int written =
        bytes ? _tamor_vi::CVCMMap::MultiByteToWideChar(0, reinterpret_cast<const unsigned char*>(info->valuestring),
                                                        bytes, out->usApkInfo, capacity)
              : 0;
    // An empty text or a failed conversion ends up as an empty string, because a result of 0 or
    // less puts the terminator at the start.
    out->usApkInfo[written > 0 ? written : 0] = 0;
    out->nApkVersionCode = 0;
    return 1;
}

// The sizes are those of the province's fields, so the arrays in UrlParts must be at least as
// large.
void CopyUrls(_NE_DM_ProvinceInfo_t* p, const UrlParts& urls) {
    std::memcpy(p->urlBase, urls.base, sizeof p->urlBase);
    std::memcpy(p->urlPaths, urls.paths, sizeof p->urlPaths);
}

}  // namespace

// The lock is created here because the other methods take it without checking for it.
CNaviEngineRequestManager::CNaviEngineRequestManager() {
    static const unsigned short kName[] = {'r', 'e', 'p', 'l', 'y', 0};
    m_lock.Create(kName);
}

CNaviEngineRequestManager::~CNaviEngineRequestManager() { UnInit(); }

int CNaviEngineRequestManager::Init(const _NE_DM_RequestInitParam_t* param) {
    if (!param || !param->callback) return NE_Ret_DataManager_Fail;
    const std::size_t urlBytes = strnlen(param->serviceUrl, sizeof param->serviceUrl);
    // No terminator within the field means the URL may be cut off, so it is refused before any
    // member changes.
    if (urlBytes == sizeof param->serviceUrl) return NE_Ret_DataManager_Fail;
    m_url = std::string(param->serviceUrl, urlBytes).c_str();
    m_highDensity = param->densityClass == 1 ? 1 : 0;
    m_callback = param->callback;
    m_context = param->context;
    m_util = param->util;

    // Init may be called again: the URL, callback and device values are then renewed, while the
    // client is set up and the observer attached just once.
    if (!m_initialised) {
        SetUpClient(m_client, kBlockSize, m_timeOutMs);
        // A gzip reply stops inflating at the reply limit.
        m_client.SetMaxBodySize(kMaxReplyBytes);
        m_client.AttachHttpEventObserver(this);
        m_initialised = true;
    }

    // Each value the request head needs has a fallback, so a device that cannot name itself still
    // sends a complete request.
    if (!_tamor_vi::CVSysInfo::GetDeviceId(m_deviceId) || m_deviceId.IsEmpty()) m_deviceId = kFixedDeviceId;
    m_platform = CNaviEngineDataSettings::PlatformName().c_str();
    if (!_tamor_vi::CVSysInfo::GetAppVersion(m_appVersion) || m_appVersion.IsEmpty()) m_appVersion = "1.0.0";
    if (!_tamor_vi::CVSysInfo::GetDeviceModel(m_model) || m_model.IsEmpty()) m_model = kFixedModel;
    if (!_tamor_vi::CVSysInfo::GetAppCodeVersion(&m_codeVersion)) {
        NE_DM_TRACE("update app get app code version fail!");
        m_codeVersion = 5;
    }
    return NE_Ret_DataManager_Success;
}

void CNaviEngineRequestManager::UnInit() {
    if (!m_initialised) return;
    // Detached before the cancel, so that ending the request sends no event into an object being
    // shut down.
    m_client.DetachHttpEventObserver(this);
    m_client.CancelRequest();
    m_client.UnInit();
    // Makes a second call return at once, for instance the destructor's after an explicit UnInit.
    m_initialised = false;
    m_lock.Lock();
    // A caller still waiting is released by its bounded wait.
    m_active = false;
    NFree(m_reply);
    m_reply = nullptr;
    m_replyLength = 0;
    m_lock.Unlock();
}

int CNaviEngineRequestManager::WaitLimitMs() const {
    // Every attempt of the client may use its whole time-out, and a
    // redirect is sent again; a margin on top.
    return m_timeOutMs * (m_client.retryLimit + 1) + 5000;
}

// Called with m_lock released throughout, so the callback may itself ask this object for a result.
// It runs on the socket thread, or on the waiting caller's thread after a time-out.
void CNaviEngineRequestManager::Notify(int first, int code, int second) {
    if (m_callback) m_callback(m_context, first, code, second);
}

// The members common to both requests; type is 1 for the version check and 2 for a file list. The
// caller owns the tree and passes it on to RequestPrint.
cJSON* CNaviEngineRequestManager::RequestHead(int type, const _NE_DM_DataCfg_t* cfg) {
    cJSON* o = cJSON_CreateObject();
    if (!o) return nullptr;
    cJSON_AddItemToObject(o, "ty", cJSON_CreateNumber(type));
    cJSON_AddItemToObject(o, "vr", cJSON_CreateNumber(1));
    cJSON_AddItemToObject(o, "ud", cJSON_CreateString(kFixedUserId));
    cJSON_AddItemToObject(o, "pt", cJSON_CreateString(GbkText(m_model).c_str()));
    cJSON_AddItemToObject(o, "tt", cJSON_CreateString(GbkText(m_platform).c_str()));
    cJSON_AddItemToObject(o, "d1", cJSON_CreateString(GbkText(m_deviceId).c_str()));
    cJSON_AddItemToObject(o, "hl", cJSON_CreateNumber(m_highDensity));
    cJSON_AddItemToObject(o, "sv", cJSON_CreateString(GbkText(m_appVersion).c_str()));
    cJSON_AddItemToObject(o, "vc", cJSON_CreateNumber(m_codeVersion));
    // Needed just for the data version, which belongs to the shared configuration; the values
    // above are the manager's own.
    CDataCfgLock hold(m_util);
    cJSON_AddItemToObject(o, "dv", cJSON_CreateString(RequestField(cfg->cv, sizeof cfg->cv).c_str()));
    return o;
}

std::string CNaviEngineRequestManager::CheckRequestText(_NE_DM_DataCfg_t* cfg) {
    cJSON* o = RequestHead(1, cfg);
    if (!o) return std::string();
    CDataCfgLock hold(m_util);
    cJSON* dt = cJSON_CreateArray();
    cJSON_AddItemToObject(o, "dt", dt);
    for (int i = 0; dt && cfg->provinces && i < cfg->count; ++i) {
        _NE_DM_ProvinceInfo_t& p = cfg->provinces[i];
        // A province with an update list is left out: ParseCheckReply has already put the new
        // version into its record, so "t" would claim data that is not on the device yet, and a
        // second list would be refused anyway. With province 1 complete, 2 partly there and 3
        // complete but with four update files, "dt" holds province 1 alone.
        const bool pendingUpdate = p.updateFiles && p.updateCount > 0;
        if (p.status != NE_DM_Status_Complete || pendingUpdate) continue;
        cJSON* e = cJSON_CreateObject();
        cJSON_AddItemToObject(e, "id", cJSON_CreateNumber(p.id));
        cJSON_AddItemToObject(e, "t", cJSON_CreateString(RequestField(p.version, sizeof p.version).c_str()));
        cJSON_AddItemToObject(e, "s", cJSON_CreateNumber(0));
        cJSON_AddItemToArray(dt, e);
        // Building the text thus changes the records, which is why the configuration is not const
        // here.
        p.consistent = 1;
    }
    return RequestPrint(o);
}

std::string CNaviEngineRequestManager::ListRequestText(const _NE_DM_DataCfg_t* cfg, int provinceId) {
    cJSON* o = RequestHead(2, cfg);
    if (!o) return std::string();
    cJSON_AddItemToObject(o, "id", cJSON_CreateNumber(provinceId));
    // The service reads the code version a second time after the id.
    cJSON_AddItemToObject(o, "vc", cJSON_CreateNumber(m_codeVersion));
    return RequestPrint(o);
}

int CNaviEngineRequestManager::Send(int tag, const std::string& text, CNEvent* event, int provinceId) {
    if (text.empty()) return NE_Ret_DataManager_Fail;
    m_lock.Lock();
    // One request at a time: one still out is replaced by this one.
    const int param = ++m_counter;
    // The whole state is set before the post, because the first event can arrive on the socket
    // thread before RequestPost has returned.
    m_active = true;
    m_tag = tag;
    m_param = param;
    m_event = event;
    m_reissues = 0;
    m_outcome = 0;
    m_tooLarge = false;
    m_why.clear();
    m_parseResult = 0;
    // -1 means the reply's head has not been read, -2 that no buffer could be had for it, and 0 or
    // more is the number of bytes expected.
    m_expected = -1;
    NFree(m_reply);
    m_reply = nullptr;
    m_replyLength = 0;
    if (tag == kTagList) m_province = provinceId;
    m_lock.Unlock();

    NE_DM_TRACE("%s%s\n", tag == kTagCheck ? "Check New Ver Request:" : " Download Data Request:", text.c_str());
    m_client.ClearHeaders();
    m_client.AddPostParam(CVString("query"), CVString(text.c_str()));
    m_client.SetRequestType(tag);
    if (!m_client.RequestPost(m_url, param)) {
        m_lock.Lock();
        // Another Send may have taken over since, and its request must stay active. A failure is
        // only returned from here: Send itself neither notifies nor sets the event.
        if (m_param == param) m_active = false;
        m_lock.Unlock();
        return NE_Ret_DataManager_Fail;
    }
    return NE_Ret_DataManager_Success;
}

int CNaviEngineRequestManager::CheckNewVersion(_NE_DM_DataCfg_t* cfg, _NE_DM_New_APK_Info_t* newPackage,
                                               CNEvent* event) {
    if (!cfg) return 3;
    if (!m_initialised || m_url.IsEmpty() || !event) {
        NE_DM_TRACE("%s", "CheckNewVersion: no update service configured\n");
        return NE_Ret_DataManager_Fail;
    }
    m_lock.Lock();
    // Both pointers are kept and written through when the reply arrives, so they must stay valid
    // until the request has ended.
    m_cfg = cfg;
    m_newPackage = newPackage;
    m_newApp = 0;
    m_newData = 0;
    // Results of the previous check are cleared first, so that a check that fails does not show
    // them again.
    if (newPackage) std::memset(newPackage, 0, sizeof *newPackage);
    m_lock.Unlock();
    return Send(kTagCheck, CheckRequestText(cfg), event, 0);
}

int CNaviEngineRequestManager::DownloadDataRequest(_NE_DM_DataCfg_t* cfg, int provinceId, CNEvent* event) {
    if (!cfg) return 3;
    int r = NE_Ret_DataManager_Fail;
    // Without a service or an event to signal, nothing is stored or sent and the result stays a
    // failure.
    if (m_initialised && !m_url.IsEmpty() && event) {
        m_lock.Lock();
        m_cfg = cfg;
        m_lock.Unlock();
        r = Send(kTagList, ListRequestText(cfg, provinceId), event, provinceId);
    }
    NE_DM_TRACE("%s", r == NE_Ret_DataManager_Success ? "DownloadDataRequest NE_Ret_DataManager_Success\n"
                                                      : "DownloadDataRequest NE_Ret_DataManager_Fail\n");
    return r;
}

int CNaviEngineRequestManager::WaitForEnd(CNEvent* event) {
    if (!event) return 0;
    // The result is the notification code of the end, not a success value. The reasons are copied
    // under the lock, since the next Send clears them.
    if (event->WaitEvent(WaitLimitMs()) == CNEvent::kWaitSignaled) {
        m_lock.Lock();
        const int code = m_outcome;
        const bool tooLarge = m_tooLarge;
        const std::string why = m_why;
        m_lock.Unlock();
        // Said on the caller's thread, where the command reads it.
        if (tooLarge)
            V_FAIL(0, "the update service's reply is larger than the limit of %d bytes", kMaxReplyBytes);
        else if (!why.empty())
            V_FAIL(0, "the update service: %s", why.c_str());
        return code;
    }
    m_lock.Lock();
    // The wait ran out. Whoever finds the request active under the lock ends it, so a reply
    // finishing at this moment and the time-out cannot both announce an end.
    const bool mine = m_active && m_event == event;
    const int tag = m_tag;
    int code = FailureCode(tag);
    if (mine) {
        m_active = false;
        m_outcome = code;
        NFree(m_reply);
        m_reply = nullptr;
        m_replyLength = 0;
    }
    m_lock.Unlock();
    if (mine) {
        // Nothing of it may arrive once the caller has moved on.
        m_client.CancelRequest();
        NE_DM_TRACE("Request Manager Net Errror : type = %d, Net message=%d\n", tag, 0);
        Notify(tag == kTagList ? m_province : 0, code, 0);
        return V_FAIL(code, "the update service did not answer within %d ms", WaitLimitMs());
    }
    // The socket thread is ending it right now; its event is on the way.
    event->WaitEvent(-1);
    m_lock.Lock();
    code = m_outcome;
    m_lock.Unlock();
    return code;
}

// Needed besides the notification code: a reply that arrived whole but could not be parsed still
// ends with a DONE code, and only the 0 here tells the two apart.
int CNaviEngineRequestManager::ParseResult() {
    m_lock.Lock();
    const int r = m_parseResult;
    m_lock.Unlock();
    return r;
}

int CNaviEngineRequestManager::LastRequestParam() {
    m_lock.Lock();
    const int p = m_param;
    m_lock.Unlock();
    return p;
}

int CNaviEngineRequestManager::GetCheckResult(int* newApp, _NE_DM_New_APK_Info_t* appInfo, int* newData, int ids[],
                                              unsigned* count) {
    // count is the room in ids on entry and the number written on return. With room for 2 and
    // three provinces to update, the first two in configuration order are given and count is 2.
    if (!ids || !count) return 0;
    m_lock.Lock();
    const int app = m_newApp, data = m_newData;
    if (newApp) *newApp = app;
    if (app && appInfo && m_newPackage) *appInfo = *m_newPackage;
    if (newData) *newData = data;
    _NE_DM_DataCfg_t* cfg = m_cfg;
    // Released before the configuration lock is taken. A finished reply is parsed with m_lock held
    // and takes the configuration lock inside it; the opposite order here could block both
    // threads.
    m_lock.Unlock();
    const unsigned capacity = *count;
    unsigned n = 0;
    if (data && cfg) {
        CDataCfgLock hold(m_util);
        for (int i = 0; cfg->provinces && i < cfg->count && n < capacity; ++i)
            if (cfg->provinces[i].status == NE_DM_Status_Complete && cfg->provinces[i].hasUpdate)
                ids[n++] = cfg->provinces[i].id;
    }
    *count = n;
    return 1;
}

// To be called with m_lock held. It returns true for just one caller per request, and that caller
// has to make the announcement. A late event fails the number test and changes nothing.
bool CNaviEngineRequestManager::ConcludeLocked(int param, int code) {
    if (!m_active || param != m_param) return false;
    m_active = false;
    m_outcome = code;
    NFree(m_reply);
    m_reply = nullptr;
    m_replyLength = 0;
    return true;
}

// To be called without m_lock, and only after ConcludeLocked returned true.
void CNaviEngineRequestManager::Announce(int code, CNEvent* event) {
    // The event first, so that the caller who wakes finds it raised.
    Notify(m_tag == kTagList ? m_province : 0, code, 0);
    if (event) event->SetEvent();
}

void CNaviEngineRequestManager::Fail(int param, int tag) {
    m_lock.Lock();
    const int code = FailureCode(tag);
    // Copied under the lock, because a new request may replace m_event as soon as the lock is
    // released.
    CNEvent* event = m_event;
    const bool ended = ConcludeLocked(param, code);
    m_lock.Unlock();
    // If another path has ended the request already, cancelling now could hit its successor.
    if (!ended) return;
    m_client.CancelRequest();
    Announce(code, event);
}

bool CNaviEngineRequestManager::TakeHead() {
    // Under m_lock, for the request that is out.
    if (m_expected >= 0) return true;
    // Tested before the status, because a network's login page often comes with status 200 and
    // would otherwise pass as a reply.
    if (IsHtmlType(ResponseHeader(m_client, "Content-Type"))) {
        NE_DM_TRACE("%s", "net work error not authentificated \n");
        m_why = "it answered with an HTML page (a login or error page of the network)";
        return false;
    }
    const int status = m_client.GetResponseCode();
    if (status < 200 || status > 299) {
        // The service's error page is no reply of the protocol.
        NE_DM_TRACE("update reply with status %d\n", status);
        m_why = "it answered status " + std::to_string(status);
        return false;
    }
    const long long n = ParseLength(ResponseHeader(m_client, "Content-Length"));
    if (n < 0) {
        NE_DM_TRACE("%s", "update reply without Content-Length\n");
        m_why = "its answer has no Content-Length";
        return false;
    }
    // Over the limit or no memory for it: the no-memory event of the tag,
    // said as what it is.
    m_tooLarge = n > kMaxReplyBytes;
    // A reply over the limit is turned down before any memory is asked for. The extra byte gives
    // an empty reply a buffer too.
    if (m_tooLarge || !(m_reply = static_cast<char*>(NMALLOC(n + 1)))) {
        if (!m_tooLarge) m_why = "no memory for its " + std::to_string(n) + " bytes";
        // Tells OnHttpEvent to end with the no-memory code and not with the general failure code.
        m_expected = -2;
        return false;
    }
    m_expected = static_cast<int>(n);
    m_replyLength = 0;
    return true;
}

int CNaviEngineRequestManager::OnHttpEvent(CVHttpClient* client, int eventId, void* data, int length,
                                           const HttpEventRecord* record) {
    if (client != &m_client) return 0;
    // Without a record the client passes the request type in data and the request number in
    // length.
    const int tag = record ? record->requestType : static_cast<int>(reinterpret_cast<intptr_t>(data));
    if (tag != kTagCheck && tag != kTagList) {
        NE_DM_TRACE(" update error type update message=%d\n", eventId);
        return 0;
    }
    const int param = record ? record->requestParam : length;
    switch (eventId) {
        case CVHttpClient::kEventConnected:
        case CVHttpClient::kEventStatus:
        case CVHttpClient::kEventFirstRequest:       // a notice of the client, nothing to do
        case CVHttpClient::kEventCheckCodeMismatch:  // follows the 1006 that ended it
            return 1;
        case CVHttpClient::kEventRedirect: {
            m_lock.Lock();
            const bool ours = m_active && param == m_param;
            // Counted per request, since Send resets the counter. With a limit of 3 the fourth
            // redirect ends the request.
            const bool again = ours && ++m_reissues <= kMaxReissues;
            m_lock.Unlock();
            if (!ours) return 1;
            if (again) {
                // Called after the lock is released, as are the client's other calls that act on a
                // request.
                m_client.Retry();
                return 1;
            }
            NE_DM_TRACE("Request Manager Net Errror : type = %d, Net message=%d\n", tag, eventId);
            Fail(param, tag);
            return 1;
        }
        case CVHttpClient::kEventData: {
            m_lock.Lock();
            if (!m_active || param != m_param) {
                m_lock.Unlock();
                return 1;
            }
            const bool headOk = TakeHead();
            const int noMemory = m_expected == -2;
            // The sum is formed in long long so that it cannot overflow. With a Content-Length of
            // 100 and 80 bytes stored, a piece of 30 is refused (110 > 100) before anything is
            // copied.
            bool ok = headOk && length >= 0 && static_cast<long long>(m_replyLength) + length <= m_expected;
            if (ok && length > 0) {
                std::memcpy(m_reply + m_replyLength, data, static_cast<std::size_t>(length));
                m_replyLength += length;
            }
            if (ok) {
                m_lock.Unlock();
                return 1;
            }
            const int code =
                noMemory ? (tag == kTagList ? DOWNLOAD_NOTIFY_LIST_NO_MEMORY : DOWNLOAD_NOTIFY_CHECK_VER_NO_MEMORY)
                         : FailureCode(tag);
            // When the head itself was refused, TakeHead has already set the reason, and it must
            // not be overwritten.
            if (headOk) {
                NE_DM_TRACE("update reply longer than its Content-Length %d\n", m_expected);
                m_why = "its answer is longer than its Content-Length of " + std::to_string(m_expected) + " bytes";
            }
            CNEvent* event = m_event;
            const bool ended = ConcludeLocked(param, code);
            m_lock.Unlock();
            if (ended) {
                m_client.CancelRequest();
                Announce(code, event);
            }
            return 0;
        }
        case CVHttpClient::kEventComplete: {
            m_lock.Lock();
            if (!m_active || param != m_param) {
                m_lock.Unlock();
                return 1;
            }
            // Read here as well, because a reply with an empty body, or one the client decodes
            // itself, may reach its end without a data event.
            bool ok = TakeHead();
            int code = m_expected == -2
                           ? (tag == kTagList ? DOWNLOAD_NOTIFY_LIST_NO_MEMORY : DOWNLOAD_NOTIFY_CHECK_VER_NO_MEMORY)
                           : FailureCode(tag);
            if (ok && data && length > 0) {
                // A body the client decoded (gzip) comes whole with the end.
                NFree(m_reply);
                m_reply = length <= kMaxReplyBytes ? static_cast<char*>(NMALLOC(length + 1)) : nullptr;
                if (m_reply) {
                    std::memcpy(m_reply, data, static_cast<std::size_t>(length));
                    // Content-Length counted the compressed bytes, so the expected length is
                    // replaced too; otherwise the comparison below would refuse the decoded reply.
                    m_replyLength = m_expected = length;
                } else {
                    ok = false;
                    code = tag == kTagList ? DOWNLOAD_NOTIFY_LIST_NO_MEMORY : DOWNLOAD_NOTIFY_CHECK_VER_NO_MEMORY;
                    m_tooLarge = length > kMaxReplyBytes;
                    if (!m_tooLarge) m_why = "no memory for its " + std::to_string(length) + " bytes";
                }
            }
            // Catches an answer cut short, such as 80 bytes where 100 were announced, before the
            // parser sees it.
            if (ok && m_replyLength != m_expected) {
                NE_DM_TRACE("update reply of %d bytes, Content-Length %d\n", m_replyLength, m_expected);
                m_why = "its answer holds " + std::to_string(m_replyLength) + " bytes where its Content-Length says " +
                        std::to_string(m_expected);
                ok = false;
            }
            if (ok) {
                const char* text = m_reply ? m_reply : "";
                // Parsed before the request is concluded, because that frees m_reply. m_lock stays
                // held, so the configuration pointer and the results cannot be changed by a new
                // request meanwhile.
                const int r = tag == kTagList ? ParseListReply(text, static_cast<std::size_t>(m_replyLength),
                                                               m_province, m_cfg, m_util)
                                              : ParseCheckReply(text, static_cast<std::size_t>(m_replyLength), m_cfg,
                                                                m_util, m_newPackage, &m_newApp, &m_newData);
                if (!r) NE_DM_LOG_FAIL(_tamor_vi::VLastFailure().message);
                // Kept for ParseResult, as the code set next is the same whether parsing worked or
                // not.
                m_parseResult = r;
                code = tag == kTagList ? DOWNLOAD_NOTIFY_LIST_DONE : DOWNLOAD_NOTIFY_CHECK_VER_DONE;
            }
            CNEvent* event = m_event;
            const bool ended = ConcludeLocked(param, code);
            m_lock.Unlock();
            if (ended) Announce(code, event);
            return 1;
        }
        default:
            if (!CVHttpClient::IsTerminalEvent(eventId)) return 1;
            NE_DM_TRACE("Request Manager Net Errror : type = %d, Net message=%d\n", tag, eventId);
            m_lock.Lock();
            if (m_active && param == m_param) {
                // Set before Fail, which wakes the waiting caller; WaitForEnd reads these members
                // right afterwards. Only the message changes for a reply that is too large, the
                // code stays the general one of the tag.
                m_why = std::string("the request ended in ") + CVHttpClient::EventName(eventId);
                // A body the client holds until its end (to decode it) may
                // end here, past the limit its header announced.
                if ((eventId == CVHttpClient::kEventBadAnswer && m_client.IsBodyTooLarge()) ||
                    ParseLength(ResponseHeader(m_client, "Content-Length")) > kMaxReplyBytes)
                    m_tooLarge = true;
            }
            m_lock.Unlock();
            Fail(param, tag);
            return 1;
    }
}

// Reads two independent parts, the new package and the province updates. A bad package or province
// element is logged and skipped and the result is still 1; 0 is left for a reply that is no JSON
// object or reports an error.
int CNaviEngineRequestManager::ParseCheckReply(const char* text, std::size_t size, _NE_DM_DataCfg_t* cfg,
                                               CNaviEngineUtilManager* util, _NE_DM_New_APK_Info_t* newPackage,
                                               int* newApp, int* newData) {
    const std::string where = "version check reply";
    RequestJsonPtr root(cJSON_ParseWithLength(text, size));
    if (!cJSON_IsObject(root.get())) return Refuse(where, "%s", "not a JSON object");
    const cJSON* en = cJSON_GetObjectItemCaseSensitive(root.get(), "en");
    // A missing error number counts as an error and is reported as -1.
    if (!cJSON_IsNumber(en) || en->valuedouble != 0)
        return Refuse(where, "error number %g", cJSON_IsNumber(en) ? en->valuedouble : -1.0);

    const cJSON* su = cJSON_GetObjectItemCaseSensitive(root.get(), "su");
    if (cJSON_IsNumber(su) && su->valuedouble == 1) {
        _NE_DM_New_APK_Info_t package;
        // Read into a local record, so the caller's package is replaced whole or not at all.
        if (TakePackage(cJSON_GetObjectItemCaseSensitive(root.get(), "si"), &package)) {
            if (newPackage) *newPackage = package;
            if (newApp) *newApp = 1;
        } else {
            NE_DM_LOG_FAIL(_tamor_vi::VLastFailure().message);
        }
    }
    // Without the province states the rest is not read.
    if (!cJSON_IsArray(cJSON_GetObjectItemCaseSensitive(root.get(), "s"))) return 1;

    const cJSON* du = cJSON_GetObjectItemCaseSensitive(root.get(), "du");
    const cJSON* pl = cJSON_GetObjectItemCaseSensitive(root.get(), "pl");
    if (!cJSON_IsNumber(du) || du->valuedouble != 1 || !cJSON_IsArray(pl)) return 1;
    // Set before the elements are read, so it can be 1 although none of them was usable;
    // GetCheckResult then returns a count of 0.
    if (newData) *newData = 1;
    int i = 0;
    for (const cJSON* e = pl->child; e; e = e->next, ++i) {
        const std::string at = where + ": \"pl\" element " + std::to_string(i);
        UpdateElement u;
        if (!TakeUpdateElement(e, &u, at)) {
            NE_DM_LOG_FAIL(_tamor_vi::VLastFailure().message);
            continue;
        }
        // Taken per element and only once the element has been read whole, so the provinces are
        // locked just for the change itself.
        CDataCfgLock hold(util);
        _NE_DM_ProvinceInfo_t* p = FindProvince(cfg, u.id);
        if (!p) {
            NE_DM_TRACE("update for province %d, which is not listed\n", static_cast<int>(u.id));
            continue;
        }
        // Replacing the list would free records whose download may be under way. An update
        // announced with an empty list does not count here, so a later one can still fill it.
        if (p->updateFiles && p->updateCount > 0) {
            // A second announcement of the same province is refused.
            NE_DM_TRACE("province %d has an update list already\n", static_cast<int>(u.id));
            continue;
        }
        NDelete(p->updateFiles);
        p->updateSize = u.size;
        // Version, point count and URLs change at once, while the base files stay as they are
        // until the update is downloaded.
        std::memcpy(p->version, u.version, sizeof p->version);
        p->poiCount = u.poiCount;
        CopyUrls(p, u.urls);
        // The province owns the records from here on; the next NDelete of updateFiles frees them.
        p->updateFiles = u.files.release();
        p->updateCount = u.count;
        p->updateDownloaded = 0;
        p->updateRatio = 0;
        p->hasUpdate = 1;
    }
    return 1;
}

// Reads the whole reply into locals before it touches the configuration, so a refused reply leaves
// the province with its previous list.
int CNaviEngineRequestManager::ParseListReply(const char* text, std::size_t size, int provinceId, _NE_DM_DataCfg_t* cfg,
                                              CNaviEngineUtilManager* util) {
    const std::string where = "download list reply of province " + std::to_string(provinceId);
    RequestJsonPtr root(cJSON_ParseWithLength(text, size));
    const cJSON* o = root.get();
    if (!cJSON_IsObject(o)) return Refuse(where, "%s", "not a JSON object");
    const cJSON* en = cJSON_GetObjectItemCaseSensitive(o, "en");
    if (!cJSON_IsNumber(en) || en->valuedouble != 0)
        return Refuse(where, "error number %g", cJSON_IsNumber(en) ? en->valuedouble : -1.0);
    int32_t id = 0, poiCount = 0;
    uint32_t baseSize = 0;
    char version[kNeDmVersionSize] = {};
    UrlParts urls;
    FilesPtr files;
    int count = 0;
    if (!TakeInt(o, "id", &id, where) || !TakeSize(o, "sz", &baseSize, where) ||
        !TakeText(o, "pv", version, sizeof version, where) || !TakeInt(o, "pn", &poiCount, where) ||
        !TakeUrls(o, &urls, where) || !TakeFiles(o, "bl", &files, &count, where))
        return 0;
    // A well-formed list of another province is refused too; applied here, it would give this
    // province the wrong files and URLs.
    if (id != provinceId) return Refuse(where, "it is the list of province %d", static_cast<int>(id));
    CDataCfgLock hold(util);
    _NE_DM_ProvinceInfo_t* p = FindProvince(cfg, provinceId);
    if (!p) return Refuse(where, "%s", "no such province in the configuration");
    // The old records are freed under the configuration lock, so a pointer to them kept from an
    // earlier look at the province is invalid from here on.
    NDelete(p->baseFiles);
    p->baseFiles = files.release();
    p->baseCount = count;
    p->baseSize = baseSize;
    // The progress starts at 0 to match the new records, whose downloadSize TakeFiles has set to
    // 0.
    p->baseDownloaded = 0;
    p->baseRatio = 0;
    std::memcpy(p->version, version, sizeof p->version);
    p->poiCount = poiCount;
    CopyUrls(p, urls);
    return 1;
}

}  // namespace navi_engine_data_manager
