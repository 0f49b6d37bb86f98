/*
 * Turns place searches, keyword suggestions and lookups by point into HTTP GET requests and
 * converts the JSON replies into the engine's own records. An operation builds a URL, Request
 * sends it and blocks until OnHttpEvent has gathered the reply or the wait ends, and a Read...
 * method then fills the caller's array from the parsed tree. m_slotLock guards the table of
 * running requests and what the event handler writes into them; m_lock guards the offline readers,
 * the load state and the one stored result set. No request is sent with m_lock held, so a slow
 * service does not block the district queries. The offline readers supply category names for
 * searches by type and decide which city entries of a province-wide answer are kept.
 */
#include "engine/search/src/OnlineSearchEngine.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/guidance/util/CoordTransform.h"
#include "vi/com/datafile/SELog.h"
#include "vi/com/datafile/SEUtil.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VPoll.h"

namespace navi_engine_search {

using _tamor_vi::CVHttpClient;

using Lock = SEMutexLock;

namespace {

constexpr int kRequestType = 101;
constexpr int kReceiveBlock = 20480;
constexpr int kClientTimeOutMs = 10000;
// A request parameter carries the slot in its low 4 bits and the generation in the 27 bits above:
// slot 3 of generation 5 travels as 5 * 16 + 3 = 83. The slot table must therefore not grow past
// 16 entries without changing both masks and the shifts in Request and OnHttpEvent.
constexpr unsigned kSlotMask = 0xF;
constexpr unsigned kGenerationMask = 0x7FFFFFF;  // the parameter stays a positive int

// Guards g_serviceUrl, which all engine objects of the process share. The reply limit below is a
// single integer and manages with an atomic.
std::mutex g_urlLock;
std::string g_serviceUrl;
std::atomic<int> g_replyLimit{kOnlineReplyLimit};

// Well-formed UTF-8 (RFC 3629): no stray continuation bytes, overlong
// forms, surrogates or code points above U+10FFFF.
bool ValidUtf8(const unsigned char* s, std::size_t n) {
    // Each round consumes one whole character, so i rests on a lead byte at the top of the loop. A
    // continuation byte found there falls through to the last branch and fails the text.
    for (std::size_t i = 0; i < n;) {
        const unsigned c = s[i];
        std::size_t len;
        // Bounds for the second byte, which is where most malformed sequences show. After E0 it
        // starts at A0, since E0 80 80 would be a long spelling of a smaller code; after ED it
        // ends at 9F, which shuts out D800 to DFFF; F0 and F4 are narrowed in the same way at both
        // ends of the four-byte range. Lead bytes C0 and C1 match no branch, as they could only
        // begin overlong forms.
        unsigned lo = 0x80, hi = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // The length test must come first: it keeps s[i + 1] and the loop below inside the n bytes
        // when the text ends in the middle of a character.
        if (n - i < len || s[i + 1] < lo || s[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// Converts in two passes: the first call has no buffer and yields the length, the second fills the
// string. The capacity n + 1 counts the zero slot that std::string keeps behind its n characters.
// A length of zero or less gives an empty string.
std::string Utf8Of(const _tamor_vi::CVString& s) {
    const int n = _tamor_vi::CVCMMap::StringToUtf8(s, nullptr, 0);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) _tamor_vi::CVCMMap::StringToUtf8(s, reinterpret_cast<unsigned char*>(&out[0]), n + 1);
    return out;
}

// Goes from GBK to UTF-16 and from there to UTF-8. One wide unit per GBK byte, plus the
// terminator, is enough room, as a character takes at least as many bytes in GBK as it takes units
// here. Null, empty input and a failed allocation all give an empty string, which PlaceSearchUrl
// takes as not converted.
std::string Utf8OfGbk(const char* gbk) {
    if (!gbk || !gbk[0]) return std::string();
    const std::size_t n = std::strlen(gbk) + 1;
    unsigned short* wide = static_cast<unsigned short*>(VMALLOC(n * sizeof(unsigned short)));
    if (!wide) return std::string();
    SEUtil::GbkToWide(gbk, wide, static_cast<int>(n));
    const std::string out = Utf8Of(_tamor_vi::CVString(wide));
    VFREE(wide);
    return out;
}

// A UTF-8 text from the service into a UTF-16 field of `units` units, cut
// to units - 1 (never inside a surrogate pair) and terminated. Control
// characters (C0, DEL, C1) are left out: a name must not move the cursor or
// ring a bell where it is printed. Characters beyond the basic plane become
// surrogate pairs; the reply was checked to be UTF-8 before.
void CopyText(const char* utf8, unsigned short* field, int units) {
    // With room for at least one unit the field is terminated at once, so a null text leaves an
    // empty string and not the old content.
    if (units < 1) return;
    field[0] = 0;
    if (!utf8) return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    int n = 0;
    while (*p) {
        uint32_t c = *p;
        const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Strips the length marker from the lead byte: for E2 82 AC, len is 3, the mask is 0xFF >>
        // 4 = 0x0F and c starts as 2. The loop below then appends six bits per continuation byte
        // and arrives at 0x20AC.
        if (len > 1) c &= 0xFFu >> (len + 1);
        int k = 1;
        // The zero terminator is no continuation byte, so a character cut off by the end of the
        // text stops the loop there and p does not run past it.
        for (; k < len && (p[k] & 0xC0) == 0x80; ++k) c = (c << 6) | (p[k] & 0x3F);
        p += k;
        if (k < len) continue;  // cut short: dropped
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) continue;
        const int need = c >= 0x10000 ? 2 : 1;
        // Stops at the first character that does not fit, with one unit kept back for the
        // terminator. A pair is tested as a whole: with one free unit left, a character that needs
        // two ends the copy instead of leaving half a pair.
        if (n + need > units - 1) break;
        if (need == 2) {
            // U+1F600 becomes 0xF600 after the subtraction; its upper ten bits are 0x3D and its
            // lower ten 0x200, which gives the pair D83D DE00.
            c -= 0x10000;
            field[n++] = static_cast<unsigned short>(0xD800 + (c >> 10));
            field[n++] = static_cast<unsigned short>(0xDC00 + (c & 0x3FF));
        } else {
            field[n++] = static_cast<unsigned short>(c);
        }
    }
    field[n] = 0;
}

// The pointer belongs to the JSON tree and dies with cJSON_Delete, so callers copy the text first.
// A missing member and one of another type both give null, and so does a null object.
const char* StringMember(const cJSON* o, const char* name) {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, name);
    return cJSON_IsString(v) ? v->valuestring : nullptr;
}

// Leaves *out alone when the member is missing or is no number, so a caller's default survives.
bool NumberMember(const cJSON* o, const char* name, double* out) {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, name);
    if (!cJSON_IsNumber(v)) return false;
    *out = v->valuedouble;
    return true;
}

// Degrees as 1e-5 degree units, truncated; 0 for what no coordinate is.
int32_t Units(double degrees) {
    // 116.403874 degrees becomes 11640387.4 and is cut to 11640387. The range test has to precede
    // the cast, because converting a double that does not fit into an int is undefined in C++.
    const double u = degrees * 100000.0;
    if (!std::isfinite(u) || std::fabs(u) >= 2147483647.0) return 0;
    return static_cast<int32_t>(u);
}

// An engine point (GCJ-02, 1e-5 degree) as the service's "lat,lng" pair.
bool ServicePoint(const _NE_Search_Point_t& p, double* lat, double* lng) {
    // x is the longitude and y the latitude, while the service wants the latitude first; the
    // outputs are assigned by name to keep the two apart. If the conversion reports an error, the
    // unconverted degrees are sent, so the method returns true on every path.
    double x = p.iLongitude / 100000.0, y = p.iLatitude / 100000.0;
    double ox = x, oy = y;
    if (navi::NE_CoordTransform("gcj02ll", "wz09ll", x, y, &ox, &oy) != 0) {
        ox = x;
        oy = y;
    }
    *lng = ox;
    *lat = oy;
    return true;
}

// Every status a failure (or a cancel) leaves the request with.
int FailureStatus(int eventId) {
    // Only a cancel and a time-out have a status of their own. The other events share one status,
    // and OnHttpEvent keeps the event number in failedEvent so that Request can still name the
    // cause.
    switch (eventId) {
        case CVHttpClient::kEventCancelled:
            return kOnlineCancelled;
        case CVHttpClient::kEventTimeOut:
            return kOnlineTimeOut;
        default:
            return kOnlineTransferError;
    }
}

// The service's own words say what went wrong; printed, they are text from
// the network: control characters (C0, DEL, C1) go, and at most 300 bytes
// are kept.
std::string CleanMessage(const char* message) {
    std::string clean;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(message ? message : ""); *p; ++p) {
        const bool c1 = *p == 0xC2 && p[1] >= 0x80 && p[1] < 0xA0;
        if (*p < 0x20 || *p == 0x7F || c1) {
            p += c1 ? 1 : 0;
            continue;
        }
        if (clean.size() < 300) clean += static_cast<char>(*p);
    }
    return clean;
}

// What an error answer's JSON body says in its "error" or "message"
// member, as " (its message: \"...\")"; "" for a body without either.
std::string ServiceWords(const char* body, int length) {
    if (!body || length <= 0 ||
        !ValidUtf8(reinterpret_cast<const unsigned char*>(body), static_cast<std::size_t>(length)))
        return std::string();
    // A body that is no JSON gives a null root, which the cJSON calls below accept; the result is
    // then empty. The words are copied into clean before the tree is deleted, because said points
    // into it.
    cJSON* root = cJSON_ParseWithLength(body, static_cast<std::size_t>(length));
    const char* said = StringMember(root, "error");
    if (!said || !said[0]) said = StringMember(root, "message");
    const std::string clean = CleanMessage(said);
    cJSON_Delete(root);
    return clean.empty() ? std::string() : " (its message: \"" + clean + "\")";
}

// A reply without a numeric status counts as status 0 and passes, so the readers do not depend on
// the member being there. Any other number is logged with the service's message and makes the
// reader fail before it looks at an entry.
bool StatusPasses(const cJSON* root) {
    const cJSON* s = cJSON_GetObjectItemCaseSensitive(root, "status");
    const int status = cJSON_IsNumber(s) ? s->valueint : 0;
    if (status == 0) return true;
    const std::string clean = CleanMessage(StringMember(root, "message"));
    SE_LOG_ERROR("Poi search exception , Status( %d ) , Message( %s )!", status, clean.c_str());
    V_FAIL(0, "the place service answered status %d: \"%s\"", status, clean.c_str());
    return false;
}

}  // namespace

// The texts are string literals: the caller frees nothing and may keep the pointer. A status added
// to the enumeration needs a case here, or error messages will call it unknown.
const char* OnlineRequestStatusText(int status) {
    switch (status) {
        case kOnlineWaiting:
            return "waiting";
        case kOnlineComplete:
            return "reply complete";
        case kOnlineNoData:
            return "finished without data";
        case kOnlineTransferError:
            return "transfer error";
        case kOnlineTimeOut:
            return "time-out";
        case kOnlineCancelled:
            return "cancelled";
        case kOnlineTooLarge:
            return "reply over the size limit";
        case kOnlineErrorAnswer:
            return "error answer";
        default:
            return "unknown status";
    }
}

int OnlineSearchEngine::SetServiceUrl(const std::string& url) {
    if (!url.empty()) {
        if (url.compare(0, 7, "http://") != 0 || url.size() <= 7) return 0;
        for (unsigned char c : url)
            if (c <= ' ' || c == 0x7F) return 0;
    }
    std::lock_guard<std::mutex> hold(g_urlLock);
    g_serviceUrl = url;
    return 1;
}

// Takes effect at once, also for requests that are running: OnHttpEvent reads the limit again for
// each piece. Only the client's own cap, set in Request, keeps the value from the start of the
// request.
int OnlineSearchEngine::SetReplyLimit(int bytes) {
    if (bytes <= 0) return 0;
    g_replyLimit = bytes;
    return 1;
}

int OnlineSearchEngine::ReplyLimit() { return g_replyLimit.load(); }

// Returns a copy made under the lock, so a later SetServiceUrl cannot change the text a caller is
// working with.
std::string OnlineSearchEngine::ServiceUrl() {
    std::lock_guard<std::mutex> hold(g_urlLock);
    return g_serviceUrl;
}

// Both locks have to exist before any other method runs, as nearly every one of them takes one of
// the two.
OnlineSearchEngine::OnlineSearchEngine(const _NE_Search_Config_t* config) : SearchEngine(config) {
    m_lock.Create(nullptr);
    m_slotLock.Create(nullptr);
    CVHttpClient::StartSocketManager();
}

// The readers are unloaded first, while m_districts is still attached to them; only then is its
// pointer to m_shared dropped.
OnlineSearchEngine::~OnlineSearchEngine() {
    Unload();
    m_districts.AttachShared(nullptr);
}

std::string OnlineSearchEngine::BaseUrl() const { return _tamor_vi::VEnsureTrailingSlash(ServiceUrl()); }

// Both the path argument and the result of Prepare are unused here: Prepare finds the data folder
// through DataPath and FolderName.
int OnlineSearchEngine::Init(const _tamor_vi::CVString&, int districtId) {
    // The clients are set up per request; the readers now.
    Prepare(districtId);
    return 1;
}

// Says whether Prepare has run since the last Unload. It tells nothing about the service being
// configured or reachable.
int OnlineSearchEngine::IsReady() {
    Lock lock(m_lock);
    return m_state == 0;
}

int OnlineSearchEngine::UnInit() {
    Unload();
    Lock lock(m_lock);
    m_state = -1;
    return -1;
}

// Loads the four offline readers once; a second call finds m_state 0 and returns. The result is 1
// even if a reader did not load, which is why DistrictReady and CategoryName ask the reader itself
// before they use it.
int OnlineSearchEngine::Prepare(int) {
    Lock lock(m_lock);
    if (m_state == 0) return 1;
    const _tamor_vi::CVString folder = DataPath() + FolderName(1) + "/";
    SEBaseModule* readers[] = {&m_shared.catalog, &m_shared.district, &m_shared.polygon, &m_shared.city};
    for (SEBaseModule* r : readers)
        if (!r->IsReady()) r->Init(folder, 0);
    // m_districts works on the readers loaded above instead of opening its own, so it must be
    // attached before its Init.
    m_districts.AttachShared(&m_shared);
    m_districts.Init(folder, 0);
    m_state = 0;
    return 1;
}

int OnlineSearchEngine::Unload() {
    // Waiting callers own their contexts: they are woken with a cancel and
    // free them themselves; the readers go once no request is left.
    CancelQuery();
    // Request clears its slot once its caller has woken, so the count falls to zero as the
    // cancelled callers leave. The wait ends after 500 polls at the latest, and m_lock is not held
    // during it.
    for (int i = 0; i < 500 && RequestsInFlight() > 0; ++i) _tamor_vi::VPollSleep();
    Lock lock(m_lock);
    FreeResultSet();
    SEBaseModule* readers[] = {&m_shared.catalog, &m_shared.district, &m_shared.polygon, &m_shared.city};
    for (SEBaseModule* r : readers)
        if (r->IsReady()) r->UnInit();
    m_districts.Unload();
    // Only a loaded engine moves to 1; the -1 that UnInit sets is kept. Both values make IsReady
    // answer no and let Prepare load again.
    if (m_state == 0) m_state = 1;
    return 1;
}

int OnlineSearchEngine::RequestsInFlight() {
    Lock lock(m_slotLock);
    int n = 0;
    for (OnlineRequestContext* c : m_slots) n += c ? 1 : 0;
    return n;
}

// Sets the status before the event, so that the woken caller finds the cancel and not a request
// still waiting, which it would read as a time-out. A request that already has a result keeps it.
// The contexts stay in their slots, as Request frees them.
int OnlineSearchEngine::CancelQuery() {
    Lock lock(m_slotLock);
    for (OnlineRequestContext* c : m_slots) {
        if (!c || c->status != kOnlineWaiting) continue;
        c->status = kOnlineCancelled;
        c->event.SetEvent();
    }
    return 0;
}

// ---- requests -------------------------------------------------------------

std::string OnlineSearchEngine::EncodeKeyword(const std::string& utf8) {
    // Blanks become underscores first, and everything but ASCII letters and digits is then written
    // as %XX, the underscore included: "a b" is sent as "a%5Fb". As & and = are encoded too, a
    // keyword cannot add a parameter of its own to the URL.
    std::string text = utf8;
    std::replace(text.begin(), text.end(), ' ', '_');
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A null keyword is sent as an empty one. The region goes out as the plain number given, whereas
// PlaceSearch first takes a province or city part out of its district id.
std::string OnlineSearchEngine::SuggestionUrl(const std::string& base, const unsigned short* keyword, int region) {
    const std::string k = keyword ? Utf8Of(_tamor_vi::CVString(keyword)) : std::string();
    return base + "?qt=placeapi&action=suggestion&output=json&kk=" + "&q=" + EncodeKeyword(k) +
           "&region=" + std::to_string(region);
}

std::string OnlineSearchEngine::PlaceSearchUrl(const std::string& base, int region, int count, const char* keywordGbk,
                                               const _NE_Search_Rect_t* rect) {
    char head[160];
    // The page size is the caller's capacity, capped at kOnlinePageSizeMax, so a larger array may
    // come back only partly filled.
    std::snprintf(head, sizeof head, "?qt=placeapi&action=search&region=%d&output=json&page_size=%d", region,
                  std::min(count, kOnlinePageSizeMax));
    std::string k = Utf8OfGbk(keywordGbk);
    // A keyword that does not convert is sent as its own bytes, encoded.
    if (k.empty() && keywordGbk) k = keywordGbk;
    std::string url = base + head + "&kk=" + "&q=" + EncodeKeyword(k);
    if (rect) {
        // The corners go out as lat,lng of the lower left and then lat,lng of the upper right,
        // converted one by one. Sorting by distance is asked for only together with a rectangle.
        double lat1, lng1, lat2, lng2;
        ServicePoint(rect->leftBottom, &lat1, &lng1);
        ServicePoint(rect->rightTop, &lat2, &lng2);
        char bounds[128];
        std::snprintf(bounds, sizeof bounds, "%.5f,%.5f,%.5f,%.5f", lat1, lng1, lat2, lng2);
        url += std::string("&scope=2&filter=sort_name:distance|sort_rule:1&bounds=") + bounds;
    }
    return url;
}

std::string OnlineSearchEngine::GeocoderUrl(const std::string& base, const _NE_Search_Point_t& point) {
    double lat, lng;
    ServicePoint(point, &lat, &lng);
    char location[64];
    std::snprintf(location, sizeof location, "%.5f,%.5f", lat, lng);
    return base + "?qt=geocoderapi&output=json&coordtype=wz09ll&pois=1&kk=" + "&location=" + location;
}

// Sends one GET and blocks the calling thread until there is a reply, a failure, a cancel or the
// end of the wait. The tree returned belongs to the caller, who must pass it to cJSON_Delete; null
// stands for every kind of failure, which has been logged by then. The context and its buffer are
// created and freed in here, and the event handler reaches them only through the slot.
cJSON* OnlineSearchEngine::Request(const std::string& url) {
    const std::string base = BaseUrl();
    if (base.empty()) {
        SE_LOG_ERROR("no place service configured");
        return nullptr;
    }
    // The position stays out of the log.
    const std::size_t query = url.find('?');
    const std::size_t at = url.find("&location=");
    const std::size_t bounds = url.find("&bounds=");
    // find gives npos for a missing parameter, and as npos is the largest value, min picks the one
    // that is present, or the whole URL if neither is. The part before the question mark is left
    // out of the log line as well.
    std::string shown = url.substr(0, std::min(at, bounds));
    SE_LOG_DEBUG("request %s", shown.c_str() + (query == std::string::npos ? 0 : std::min(query, shown.size())));

    OnlineRequestContext* ctx = new (std::nothrow) OnlineRequestContext;
    if (!ctx) return nullptr;
    ctx->buffer = static_cast<char*>(VMALLOC(kOnlineBufferStep));
    // The buffer is not freed by deleting the context, so each way out of this method releases it
    // separately.
    if (!ctx->buffer || !ctx->event.Create(0)) {
        if (ctx->buffer) VFREE(ctx->buffer);
        delete ctx;
        SE_LOG_ERROR("OnlineSearchEngine::HandleNetData Memory Malloc Fail.");
        return nullptr;
    }
    std::memset(ctx->buffer, 0, kOnlineBufferStep);
    ctx->capacity = kOnlineBufferStep;
    int slot = -1;
    {
        Lock lock(m_slotLock);
        for (int i = 0; i < kOnlineSlots && slot < 0; ++i)
            if (!m_slots[i]) slot = i;
        if (slot >= 0) {
            // A slot is used again and again, so its number alone cannot tell an event of this
            // request from a late one of the request before. The generation can; it is advanced
            // under the same lock that fills the slot.
            m_generation = (m_generation + 1) & kGenerationMask;
            ctx->id = slot;
            ctx->generation = m_generation;
            m_slots[slot] = ctx;
        }
    }
    if (slot < 0) {
        SE_LOG_ERROR("no free request slot");
        VFREE(ctx->buffer);
        delete ctx;
        return nullptr;
    }
    CVHttpClient& client = ctx->client;
    const bool ready = client.Init(1, kReceiveBlock) != 0;
    client.SetRequestType(kRequestType);
    client.SetKeepAlive(1);
    client.SetUseGzip(0);
    client.SetUseRelay(1);
    // The observer has to be in place before RequestGet, since the reply reaches this object
    // through OnHttpEvent alone.
    client.AttachHttpEventObserver(this);
    client.SetTimeOut(kClientTimeOutMs);
    // A gzip reply stops inflating at the limit instead of after it.
    client.SetMaxBodySize(g_replyLimit.load());
    CVHttpClient::StartSocketManager();
    const int param = static_cast<int>((ctx->generation << 4) | static_cast<unsigned>(slot));
    // A request that cannot start fails at once rather than after the wait.
    if (ready && client.RequestGet(_tamor_vi::CVString(url.c_str()), param, 0) != 0) {
        ctx->event.Wait(m_waitMs);
    } else {
        // The status is overwritten only while it is still waiting: a cancel or an event may have
        // set it between filling the slot and this point, and that first result counts.
        Lock lock(m_slotLock);
        if (ctx->status == kOnlineWaiting) ctx->status = kOnlineTransferError;
    }
    int status;
    {
        Lock lock(m_slotLock);
        // The wait has ended without anyone setting a status, so the time is up. Settling this
        // under the lock closes the request: an event that comes in later sees a status other than
        // waiting and leaves the buffer alone.
        if (ctx->status == kOnlineWaiting) ctx->status = kOnlineTimeOut;
        status = ctx->status;
    }
    if (status == kOnlineCancelled) {
        std::printf("the request was canceled!\r");
        // The message ends in a carriage return and not a newline, so without the flush it could
        // sit in the output buffer.
        std::fflush(stdout);
    }
    // Its 1010 finds the status set and changes nothing.
    if (status != kOnlineComplete) client.CancelAndNotify();
    {
        Lock lock(m_slotLock);
        // Clearing the slot under the lock cuts the handler off: it has either finished with the
        // context or will not find it any more. From here on the buffer is read, and later freed,
        // without a lock, so this step must stay ahead of both.
        m_slots[slot] = nullptr;
    }
    client.UnInit();
    client.DetachHttpEventObserver(nullptr);
    cJSON* root = nullptr;
    if (status == kOnlineComplete &&
        !ValidUtf8(reinterpret_cast<const unsigned char*>(ctx->buffer), static_cast<std::size_t>(ctx->received))) {
        SE_LOG_ERROR("reply is no UTF-8");
        V_FAIL(0, "the place service's reply is not valid UTF-8");
    } else if (status == kOnlineComplete) {
        // The UTF-8 check above must come before the parse, because CopyText relies on it for the
        // strings it takes out of the tree.
        root = cJSON_ParseWithLength(ctx->buffer, static_cast<std::size_t>(ctx->received));
        if (!root) {
            SE_LOG_ERROR("reply is no JSON");
            V_FAIL(0, "the place service's reply is not JSON");
        }
    } else if (status == kOnlineErrorAnswer) {
        SE_LOG_ERROR("request failed: HTTP status %d", ctx->httpStatus);
        V_FAIL(0, "the place service answered HTTP status %d%s", ctx->httpStatus,
               ServiceWords(ctx->buffer, ctx->received).c_str());
    } else if (status == kOnlineTooLarge) {
        SE_LOG_ERROR("request failed: %s", OnlineRequestStatusText(status));
        V_FAIL(0, "the place service's reply is larger than the limit of %d bytes", g_replyLimit.load());
    } else {
        SE_LOG_ERROR("request failed: %s", OnlineRequestStatusText(status));
        // The client's event says which transfer error it was (a refused
        // connection, an answer that is no HTTP ...).
        const std::string event = ctx->failedEvent == 0 || status != kOnlineTransferError
                                      ? std::string()
                                      : std::string(" (") + std::to_string(ctx->failedEvent) + " " +
                                            CVHttpClient::EventName(ctx->failedEvent) + ")";
        V_FAIL(0, "the place service request failed: %s%s", OnlineRequestStatusText(status), event.c_str());
    }
    // The error branches above still read the buffer and the context for their messages, so both
    // are released only here, at the end.
    VFREE(ctx->buffer);
    delete ctx;
    return root;
}

// Called by the HTTP client for each event of a request. It finds the context through the slot and
// generation in the request parameter, adds body pieces to the buffer, and on an event that ends
// the request sets the status and wakes the caller in Request. All of it runs under m_slotLock, so
// the caller cannot take the context away halfway through.
int OnlineSearchEngine::OnHttpEvent(CVHttpClient* client, int eventId, void* data, int length,
                                    const HttpEventRecord* record) {
    const bool body = eventId == CVHttpClient::kEventData || eventId == CVHttpClient::kEventComplete;
    // Without a record, length stands in for the request parameter, except for the two body
    // events, where it is a byte count and 0 is used instead.
    const unsigned param = static_cast<unsigned>(record ? record->requestParam : (body ? 0 : length));
    const unsigned slot = param & kSlotMask;
    Lock lock(m_slotLock);
    OnlineRequestContext* ctx = m_slots[slot];
    // The parameter 83 looks in slot 3 and demands generation 5. If the slot is empty or already
    // belongs to generation 6, the event is dropped; all but a cancel are logged, as a cancel may
    // well arrive after its request has gone.
    if (!ctx || ctx->generation != ((param >> 4) & kGenerationMask)) {
        if (eventId != CVHttpClient::kEventCancelled)
            SE_LOG_ERROR("Poi search exception , MessageType( %d ) , MessageID( %d )!", eventId,
                         static_cast<int>(slot));
        return 0;
    }
    // Once set, a status is the caller's: later events of the request change
    // nothing.
    if (ctx->status != kOnlineWaiting) return 0;
    // false when the reply grows past the limit: it is refused at once.
    auto append = [ctx](const char* piece, int n) {
        if (!piece || n <= 0) return true;
        // Added up in 64 bits, so that the sum of two ints cannot overflow before it is compared.
        // A reply of exactly the limit is still taken.
        const long long need = static_cast<long long>(ctx->received) + n;
        if (need > g_replyLimit.load()) {
            SE_LOG_ERROR("reply over %d bytes refused", g_replyLimit.load());
            std::memset(ctx->buffer, 0, static_cast<std::size_t>(ctx->capacity));
            ctx->received = 0;
            ctx->status = kOnlineTooLarge;
            ctx->event.SetEvent();
            return false;
        }
        // Room for the piece and the zero byte after it.
        if (need >= ctx->capacity) {
            // Rounds up to whole steps and gives more than need in each case: a need of exactly
            // two steps gets three. That leaves the byte for the terminator, which is also why a
            // need equal to the capacity already calls for growth.
            const long long grown = (need / kOnlineBufferStep + 1) * static_cast<long long>(kOnlineBufferStep);
            char* bigger = grown < INT_MAX ? static_cast<char*>(VMALLOC(static_cast<std::size_t>(grown))) : nullptr;
            if (!bigger) {
                SE_LOG_ERROR("OnlineSearchEngine::HandleNetData Memory Malloc Fail.");
                return true;
            }
            // Only the bytes received so far are moved and the rest is cleared. The old buffer is
            // freed after the copy, and capacity must change together with the pointer, as the
            // clearing on failure uses it as the size.
            std::memcpy(bigger, ctx->buffer, static_cast<std::size_t>(ctx->received));
            std::memset(bigger + ctx->received, 0, static_cast<std::size_t>(grown - ctx->received));
            VFREE(ctx->buffer);
            ctx->buffer = bigger;
            ctx->capacity = static_cast<int>(grown);
        }
        std::memcpy(ctx->buffer + ctx->received, piece, static_cast<std::size_t>(n));
        ctx->received += n;
        ctx->buffer[ctx->received] = 0;
        return true;
    };
    switch (eventId) {
        case CVHttpClient::kEventData:
            append(static_cast<const char*>(data), length);
            break;
        case CVHttpClient::kEventComplete:
            // A compressed answer comes whole with the completion.
            if (data && length > 0 && ctx->received == 0 && !append(static_cast<const char*>(data), length)) break;
            // The response code decides before the size does: an answer outside 200 to 299 is an
            // error answer even with a body, and a good code without any body is reported as no
            // data.
            ctx->httpStatus = ctx->client.GetResponseCode();
            if (ctx->httpStatus < 200 || ctx->httpStatus > 299) {
                // A service that is down or failing answers 500 or 503 with
                // a body of its own, which must not read as "nothing found".
                // The body stays for its message.
                ctx->status = kOnlineErrorAnswer;
                ctx->event.SetEvent();
            } else if (ctx->received > 0) {
                ctx->status = kOnlineComplete;
                ctx->event.SetEvent();
            } else {
                ctx->status = kOnlineNoData;
                ctx->event.SetEvent();
                SE_LOG_ERROR("OnlineSearchEngine::HttpEventCallBack Error!");
            }
            break;
        default:
            // Every other event that ends a request is a failure (range
            // refusals and redirects too: no later event would wake the
            // caller before its 60 s).
            if (!CVHttpClient::IsTerminalEvent(eventId)) break;
            // A failed transfer leaves no partial text behind, in contrast to an error answer,
            // whose body Request still reads for its message.
            std::memset(ctx->buffer, 0, static_cast<std::size_t>(ctx->capacity));
            ctx->received = 0;
            // When the client itself stopped at the size cap, the event looks like a plain
            // failure; asking it for the reason gives the caller the same status as a reply
            // refused by append.
            ctx->status = client && client->IsBodyTooLarge() ? kOnlineTooLarge : FailureStatus(eventId);
            ctx->failedEvent = eventId;
            ctx->event.SetEvent();
            break;
    }
    return 0;
}

// ---- replies --------------------------------------------------------------

bool OnlineSearchEngine::FillPoi(const cJSON* o, _NE_Search_POIInfo_t* out, bool needPosition) {
    // The record is cleared first, so fields the entry does not supply read as zero and nothing
    // remains of an entry tried earlier in the same place. An entry without a name is refused at
    // once; one without a position is refused only if the caller needs one, and by then the other
    // fields are filled.
    std::memset(out, 0, sizeof *out);
    const char* name = StringMember(o, "name");
    if (!name || !name[0]) return false;
    CopyText(StringMember(o, "address"), out->strDiscription, kNESearchDescriptionUnits);
    const char* tel = StringMember(o, "telephone");
    // The member "tel" is consulted only if "telephone" is absent altogether. A "telephone" that
    // is there but empty or no string leaves the record without a number.
    if (!cJSON_GetObjectItemCaseSensitive(o, "telephone")) tel = StringMember(o, "tel");
    if (tel && tel[0]) {
        CopyText(tel, out->telArray[0].usTel, kNESearchTelUnits);
        out->nTelCount = 1;
    }
    CopyText(name, out->strName.usName, kNESearchPoiNameUnits);
    if (const char* uid = StringMember(o, "uid")) {
        char gbk[256];
        gbk[0] = 0;
        // A uid too long for the buffer is hashed in its own bytes.
        out->unID = SEUtil::Hash131(SEUtil::Utf8ToGbk(uid, gbk, sizeof gbk) ? gbk : uid);
    }
    double x = 0, y = 0;
    bool has = false;
    // The position is read from "location" with lng and lat or, if that is no object, from "point"
    // with x and y. A location object with a missing number does not fall back to point.
    const cJSON* loc = cJSON_GetObjectItemCaseSensitive(o, "location");
    if (cJSON_IsObject(loc)) {
        has = NumberMember(loc, "lng", &x) && NumberMember(loc, "lat", &y);
    } else {
        const cJSON* pt = cJSON_GetObjectItemCaseSensitive(o, "point");
        if (cJSON_IsObject(pt)) has = NumberMember(pt, "x", &x) && NumberMember(pt, "y", &y);
    }
    // Values outside 180 and 90 degrees count as no position, so they are not converted and both
    // points of the record stay 0, 0.
    has = has && std::isfinite(x) && std::isfinite(y) && std::fabs(x) <= 180 && std::fabs(y) <= 90;
    if (has) {
        double gx = x, gy = y;
        // The service's coordinates are turned back into the engine's, the reverse of
        // ServicePoint. If that fails, the degrees are used as they came.
        if (navi::NE_CoordTransform("wz09ll", "gcj02ll", x, y, &gx, &gy) != 0) {
            gx = x;
            gy = y;
        }
        out->guidePoint = {Units(gx), Units(gy)};
        out->viewPoint = out->guidePoint;
    }
    return has || !needPosition;
}

namespace {

// A reply that listed entries of which none could be used fails, with the
// service's own message.
bool NoneUsable(const cJSON* root) {
    const std::string message = CleanMessage(StringMember(root, "message"));
    SE_LOG_ERROR("no usable entry in the reply: %s", message.c_str());
    V_FAIL(0, "the place service's reply holds no POI with a name and a position (its message: \"%s\")",
           message.c_str());
    return false;
}

}  // namespace

bool OnlineSearchEngine::ReadSuggestions(const cJSON* root, _NE_Search_SugResult_t* out) {
    // The result is cleared before the status is looked at, so after a failure nCount is 0 as
    // well.
    std::memset(out, 0, sizeof *out);
    if (!StatusPasses(root)) return false;
    const cJSON* result = cJSON_GetObjectItemCaseSensitive(root, "result");
    // An entry without a name is passed over and leaves no gap, since nCount moves on only after a
    // copy. It is also the index of the next free row, hence the test against kNESearchSugMax
    // before writing.
    auto take = [out](const cJSON* e) {
        const char* name = StringMember(e, "name");
        if (!name || !name[0] || out->nCount >= kNESearchSugMax) return;
        CopyText(name, out->usSug[out->nCount], kNESearchSugUnits);
        ++out->nCount;
    };
    // The result may be a list or a single object. Anything else, a missing member included, is a
    // successful reply with no suggestions.
    if (cJSON_IsArray(result)) {
        const int n = std::min(cJSON_GetArraySize(result), kOnlineSuggestionsMax);
        for (int i = 0; i < n; ++i) take(cJSON_GetArrayItem(result, i));
    } else if (cJSON_IsObject(result)) {
        take(result);
    }
    return true;
}

bool OnlineSearchEngine::ReadPlaces(const cJSON* root, bool takeCities, int* count, _NE_Search_POIInfo_t* out) {
    // count carries the size of out on the way in and the number of records on the way out. It is
    // set to 0 before the first return, so a failed reply leaves no stale number.
    const int capacity = *count;
    *count = 0;
    if (!StatusPasses(root)) return false;
    const cJSON* results = cJSON_GetObjectItemCaseSensitive(root, "results");
    int listed = 0, filled = 0;
    if (cJSON_IsObject(results) && capacity > 0) {
        listed = 1;
        filled = FillPoi(results, &out[0]) ? 1 : 0;
    } else if (cJSON_IsArray(results)) {
        // At most capacity entries are looked at, skipped ones included, so filled cannot pass i
        // and out[filled] stays inside the array. Usable entries further down do not make up for
        // the skipped ones.
        const int n = std::min(cJSON_GetArraySize(results), capacity);
        for (int i = 0; i < n; ++i) {
            const cJSON* e = cJSON_GetArrayItem(results, i);
            const cJSON* num = cJSON_GetObjectItemCaseSensitive(e, "num");
            // An entry with "num" is a city with its number of hits. If the caller wants none, it
            // is skipped before listed is raised, so a reply made up of cities alone counts as
            // empty and not as unusable.
            if (num && !takeCities) continue;
            ++listed;
            if (!cJSON_IsObject(e)) continue;
            if (num) {
                // A city needs only a name, so FillPoi is told to do without a position. The type
                // 1 set below is the mark by which PlaceSearch recognises a city list.
                if (!cJSON_IsNumber(num) || !FillPoi(e, &out[filled], false)) continue;
                out[filled].eType = 1;
                out[filled].nWeight = num->valueint;
            } else if (!FillPoi(e, &out[filled])) {
                continue;
            }
            // Moves on only after a success, so a refused entry's place is used again: a city, a
            // nameless entry and a good one give listed 3 and filled 2, at out[0] and out[1].
            ++filled;
        }
    }
    *count = filled;
    // Tells an empty answer from a useless one: nothing listed is a success with count 0, while
    // entries of which none could be used are a failure. NoneUsable returns false in every case,
    // so it can close the chain.
    return listed == 0 || filled > 0 || NoneUsable(root);
}

bool OnlineSearchEngine::ReadGeocoderPois(const cJSON* root, int* count, _NE_Search_POIInfo_t* out) {
    // Follows the same rules for count, capacity and unusable entries as ReadPlaces, but reads
    // "pois" inside "result" and demands a position of each entry. A missing "result" ends as an
    // empty success, since the cJSON lookup accepts a null object.
    const int capacity = *count;
    *count = 0;
    if (!StatusPasses(root)) return false;
    const cJSON* pois = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(root, "result"), "pois");
    int listed = 0, filled = 0;
    if (cJSON_IsObject(pois) && capacity > 0) {
        listed = 1;
        filled = FillPoi(pois, &out[0]) ? 1 : 0;
    } else if (cJSON_IsArray(pois)) {
        const int n = std::min(cJSON_GetArraySize(pois), capacity);
        for (int i = 0; i < n; ++i) {
            ++listed;
            const cJSON* e = cJSON_GetArrayItem(pois, i);
            if (cJSON_IsObject(e) && FillPoi(e, &out[filled])) ++filled;
        }
    }
    *count = filled;
    return listed == 0 || filled > 0 || NoneUsable(root);
}

// ---- operations -----------------------------------------------------------

int OnlineSearchEngine::InitSugHandle(void** handle, int districtId) {
    // Returns 0 for success, like GetInputSuggest and unlike the searches below, where 1 is
    // success. The handle is one int on the heap holding the district id, and has to go back
    // through ReleaseSugHandle.
    if (!handle) return 1;
    int* h = static_cast<int*>(VMALLOC(sizeof(int)));
    if (!h) return 1;
    *h = districtId;
    *handle = h;
    return 0;
}

void OnlineSearchEngine::ReleaseSugHandle(void* handle) {
    if (handle) VFREE(handle);
}

int OnlineSearchEngine::GetInputSuggest(void* handle, const unsigned short* input, _NE_Search_SugResult_t* out) {
    if (!handle || !input || !out) return 1;
    const int region = *static_cast<int*>(handle);
    cJSON* root = Request(SuggestionUrl(BaseUrl(), input, region));
    if (!root) return 1;
    const bool ok = ReadSuggestions(root, out);
    cJSON_Delete(root);
    return ok ? 0 : 1;
}

// Callers hold m_lock, so the reader cannot be unloaded between this test and its use.
bool OnlineSearchEngine::DistrictReady() {
    if (m_shared.district.IsReady()) return true;
    SE_LOG_ERROR("reader is not ready");
    return false;
}

// This and the five queries after it are answered by the offline readers under m_lock; no request
// is sent.
int OnlineSearchEngine::GetTopDistrictInfo(_NE_Search_DistrictInfo_t* out) {
    Lock lock(m_lock);
    return m_districts.GetTopDistrictInfo(out);
}

int OnlineSearchEngine::GetChildDistrictInfo(int districtId, int* count, _NE_Search_DistrictInfo_t* out) {
    Lock lock(m_lock);
    return m_districts.GetChildDistrictInfo(districtId, count, out);
}

int OnlineSearchEngine::GetParentDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) {
    Lock lock(m_lock);
    return m_districts.GetParentDistrictInfo(districtId, out);
}

int OnlineSearchEngine::GetDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) {
    Lock lock(m_lock);
    return m_districts.GetDistrictInfo(districtId, out);
}

int OnlineSearchEngine::GetTypeIdsByName(const _tamor_vi::CVString& name, int* count, int* ids) {
    Lock lock(m_lock);
    return m_districts.GetTypeIdsByName(name, count, ids);
}

int OnlineSearchEngine::GetDistrictIdByPoint(const _NE_Search_Point_t& point, _NE_Search_DistrictInfo_t* out) {
    Lock lock(m_lock);
    return m_districts.GetDistrictIdByPoint(point, out);
}

int OnlineSearchEngine::PlaceSearch(int districtId, const _NE_Search_Rect_t* rect, const char* keywordGbk, int* count,
                                    _NE_Search_POIInfo_t* out) {
    if (!count || !out || *count <= 0) return 0;
    // The low 16 bits of a district id name the city and the high 16 the province. 0x00110000 has
    // no city part, so region is 17 and the search covers the province; 0x00110083 gives region
    // 131.
    const bool province = (districtId & 0xFFFF) == 0;
    const int region =
        province ? static_cast<int>((static_cast<unsigned>(districtId) >> 16) & 0xFFFF) : (districtId & 0xFFFF);
    cJSON* root = Request(PlaceSearchUrl(BaseUrl(), region, *count, keywordGbk, rect));
    if (!root) {
        *count = 0;
        return 0;
    }
    // City entries are taken only for a province without a rectangle; in the other searches
    // ReadPlaces passes over them.
    const bool ok = ReadPlaces(root, province && !rect, count, out);
    cJSON_Delete(root);
    if (!ok) return 0;
    // The first entry decides whether the answer is a city list; count is tested before it, as
    // out[0] means nothing in an empty answer. Lists of ordinary places are returned as they are.
    if (!province || rect || *count == 0 || out[0].eType != 1) return 1;
    // A province-wide answer by city: only names that are districts of the
    // province count.
    Lock lock(m_lock);
    if (!DistrictReady()) {
        *count = 0;
        return 0;
    }
    // Packs the accepted cities to the front of out. If the second of three is unknown to the
    // district reader, the third moves to out[1] and count becomes 2. If none is known, the call
    // still succeeds, with count 0.
    int kept = 0;
    for (int i = 0; i < *count; ++i) {
        char gbk[64];
        SEUtil::StringToGbkBuffer(_tamor_vi::CVString(out[i].strName.usName), gbk, sizeof gbk);
        DistrictInfo d;
        std::memset(&d, 0, sizeof d);
        if (!gbk[0] || !m_shared.district.FindByName(static_cast<unsigned short>(region), gbk, &d)) continue;
        if (kept != i) out[kept] = out[i];
        // The hash of the service's uid is replaced by the engine's own district id, so the record
        // can be used in the district queries.
        out[kept].unID = d.id;
        out[kept].nDistrictID = d.id;
        ++kept;
    }
    *count = kept;
    return 1;
}

int OnlineSearchEngine::SearchByName(int districtId, const char* keyword, int* count, _NE_Search_POIInfo_t* out) {
    return PlaceSearch(districtId, nullptr, keyword, count, out);
}

int OnlineSearchEngine::SearchByRectAndName(int districtId, const _NE_Search_Rect_t& rect, const char* keyword,
                                            int* count, _NE_Search_POIInfo_t* out) {
    return PlaceSearch(districtId, &rect, keyword, count, out);
}

// The name is copied into the caller's string while m_lock is held, because the pointer belongs to
// the catalog reader and Unload may take that away. The lock is gone again by the time the search
// sends its request.
bool OnlineSearchEngine::CategoryName(int typeId, std::string* gbk) {
    Lock lock(m_lock);
    if (!m_shared.catalog.IsReady()) {
        SE_LOG_ERROR("reader is not ready");
        return false;
    }
    const char* name = m_shared.catalog.GetCatalogNameById(static_cast<unsigned short>(typeId & 0xFFFF));
    if (!name || !name[0]) return false;
    *gbk = name;
    return true;
}

// A search by type is a search for the category's name: the service gets it as an ordinary
// keyword. If the name cannot be found, no request is sent.
int OnlineSearchEngine::SearchByType(int districtId, int typeId, int* count, _NE_Search_POIInfo_t* out) {
    std::string name;
    if (!CategoryName(typeId, &name)) {
        if (count) *count = 0;
        return 0;
    }
    return SearchByName(districtId, name.c_str(), count, out);
}

// The caller must hold m_lock, as Unload and NewResultSet do. The pointer is reset so that a
// second call finds nothing to free.
void OnlineSearchEngine::FreeResultSet() {
    if (!m_resultSet) return;
    if (m_resultSet->pois) VFREE(m_resultSet->pois);
    delete m_resultSet;
    m_resultSet = nullptr;
}

bool OnlineSearchEngine::NewResultSet(int districtId, const _NE_Search_POIInfo_t* pois, int count,
                                      _NE_Search_PointInfo_t* out) {
    Lock lock(m_lock);
    // The old set goes before the new one is built, so there is none at all if an allocation below
    // fails. Its handles then match nothing, and GetPoiInfoByPoint asks the service instead.
    FreeResultSet();
    OnlineResultSet* set = new (std::nothrow) OnlineResultSet;
    if (!set) return false;
    set->districtId = districtId;
    set->count = count;
    set->serial = m_nextSerial++;
    if (count > 0) {
        set->pois = static_cast<_NE_Search_POIInfo_t*>(VMALLOC(sizeof(_NE_Search_POIInfo_t) * count));
        if (!set->pois) {
            delete set;
            return false;
        }
        // The set keeps its own copy, because the callers' arrays last only for their call. For a
        // count of 0 the set is stored without an array.
        std::memcpy(set->pois, pois, sizeof(_NE_Search_POIInfo_t) * count);
    }
    m_resultSet = set;
    for (int i = 0; i < count; ++i) {
        out[i].point = pois[i].guidePoint;
        // A serial, not the set's address: a later set at the same address
        // is not mistaken for it.
        out[i].poiHandle = reinterpret_cast<void*>(set->serial);
    }
    return true;
}

int OnlineSearchEngine::SearchByRectAndType(int districtId, const _NE_Search_Rect_t& rect, int typeId, int* count,
                                            _NE_Search_PointInfo_t* out) {
    if (!count || !out || *count <= 0) return 0;
    std::string name;
    if (!CategoryName(typeId, &name)) {
        *count = 0;
        return 0;
    }
    // The full records go into a temporary block of the caller's capacity. NewResultSet stores
    // them and hands out only points with a handle, whose details GetPoiInfoByPoint can fetch
    // later without another request.
    SEBlock<_NE_Search_POIInfo_t> pois;
    if (!pois.Allocate(static_cast<uint64_t>(*count))) return 0;
    int n = *count;
    if (!PlaceSearch(districtId, &rect, name.c_str(), &n, pois.Data())) {
        *count = 0;
        return 0;
    }
    if (!NewResultSet(districtId, pois.Data(), n, out)) {
        *count = 0;
        return 0;
    }
    *count = n;
    return 1;
}

bool OnlineSearchEngine::Geocode(const _NE_Search_Point_t& point, int* count, _NE_Search_POIInfo_t* out) {
    // Sets *count on both paths: 0 without a reply, otherwise whatever ReadGeocoderPois has
    // filled.
    cJSON* root = Request(GeocoderUrl(BaseUrl(), point));
    if (!root) {
        *count = 0;
        return false;
    }
    const bool ok = ReadGeocoderPois(root, count, out);
    cJSON_Delete(root);
    return ok;
}

int OnlineSearchEngine::GetNearestPoint(int districtId, const _NE_Search_Rect_t& rect, _NE_Search_PointInfo_t* out,
                                        int* count) {
    if (!count || !out || *count <= 0) return 0;
    // The middle of the rectangle; the sums are formed in 64 bits, as two 32-bit values could
    // overflow. Longitudes 11630000 and 11650000 give 11640000.
    const _NE_Search_Point_t centre{
        static_cast<int32_t>((static_cast<int64_t>(rect.leftBottom.iLongitude) + rect.rightTop.iLongitude) / 2),
        static_cast<int32_t>((static_cast<int64_t>(rect.leftBottom.iLatitude) + rect.rightTop.iLatitude) / 2)};
    SEBlock<_NE_Search_POIInfo_t> pois;
    if (!pois.Allocate(static_cast<uint64_t>(*count))) return 0;
    int n = *count;
    // The order matters: if the geocoder fails, NewResultSet is not reached and the previous set
    // stays valid. An empty but good answer does replace it and returns 1 with count 0.
    if (!Geocode(centre, &n, pois.Data()) || !NewResultSet(districtId, pois.Data(), n, out)) {
        *count = 0;
        return 0;
    }
    *count = n;
    return 1;
}

int OnlineSearchEngine::GetPoiInfoByPoint(const _NE_Search_PointInfo_t& point, int* count, _NE_Search_POIInfo_t* out) {
    if (!count || !out || *count <= 0) return 0;
    if (point.poiHandle) {
        Lock lock(m_lock);
        // Only the current set answers; a record of a set that is gone is
        // asked of the service like a bare point.
        if (m_resultSet && reinterpret_cast<uintptr_t>(point.poiHandle) == m_resultSet->serial) {
            // Handles carry the set's serial and not an index, so the record is found by its exact
            // coordinates. Of two places on the same point the first is returned. A point altered
            // by the caller matches nothing and gives 0 without asking the service.
            for (int i = 0; i < m_resultSet->count; ++i) {
                const _NE_Search_POIInfo_t& p = m_resultSet->pois[i];
                if (p.guidePoint.iLongitude == point.point.iLongitude &&
                    p.guidePoint.iLatitude == point.point.iLatitude) {
                    out[0] = p;
                    *count = 1;
                    return 1;
                }
            }
            *count = 0;
            return 0;
        }
    }
    // Reached without a handle or with one of an older set. The lock above has been released by
    // now, so the request does not hold up other callers.
    return Geocode(point.point, count, out) ? 1 : 0;
}

}  // namespace navi_engine_search
