#pragma once
// The engine of net mode 1: keyword, category and area searches, input
// suggestions and reverse look-ups go as GET requests to the place service
// and come back as JSON; district questions and category names are
// answered from the country-wide district and catalogue files, which this
// engine opens itself.
//
// Every request blocks its caller until its reply arrives, fails, is
// cancelled or 60 s pass. Each request in flight has a context in one of 16
// slots and an HTTP client of its own (with one shared client a second
// request would silently replace the first). The request parameter carries
// the slot in its low 4 bits and a generation above them, so an event of a
// request that is over never reaches the request that took its slot. The
// slot table is locked; a context's status is written once, under that
// lock, before its event is signalled.
#include <cstdint>
#include <string>

#include "engine/search/src/OfflineSearchEngine.h"
#include "engine/search/src/SearchEngine.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/vsi/VEvent.h"
#include "vi/vos/vsi/VMutex.h"

struct cJSON;

namespace navi_engine_search {

// What a request context's status says.
enum OnlineRequestStatus {
    kOnlineWaiting = 0,
    kOnlineComplete = 1,
    kOnlineNoData = 2,
    kOnlineTransferError = 3,
    kOnlineTimeOut = 4,
    kOnlineCancelled = 6,
    kOnlineTooLarge = 7,     // the reply grew past the limit and was refused
    kOnlineErrorAnswer = 8,  // the service answered with a status other than 2xx: its body is no reply
};
// The status in words, for logs and tests.
const char* OnlineRequestStatusText(int status);

constexpr int kOnlineSlots = 16;
constexpr int kOnlineBufferStep = 819200;
constexpr int kOnlineWaitMs = 60000;
constexpr int kOnlinePageSizeMax = 20;
constexpr int kOnlineSuggestionsMax = 5;
// The largest reply taken, by default (a setting: SetReplyLimit).
constexpr int kOnlineReplyLimit = 8 * 1024 * 1024;

// One request in flight.
struct OnlineRequestContext {
    int id = 0;  // the slot
    char* buffer = nullptr;
    int capacity = 0;
    int received = 0;  // the buffer always holds a zero byte after them
    int status = kOnlineWaiting;
    int httpStatus = 0;        // the answer's status, once it is complete
    int failedEvent = 0;       // the client's event that ended a failed request
    _tamor_vi::CVEvent event;  // auto-reset
    unsigned generation = 0;
    _tamor_vi::CVHttpClient client;
};

// The POIs an area search found, which its point records refer to.
struct OnlineResultSet {
    int districtId = 0;
    int count = 0;
    _NE_Search_POIInfo_t* pois = nullptr;
    uintptr_t serial = 0;  // what the point records carry as their handle
};

class OnlineSearchEngine : public SearchEngine, public CVHttpEventObserver {
public:
    // The place service's base URL, process-wide: "" (the default: no
    // online search, every request fails at once and nothing is sent) or an
    // http:// URL without blanks or control bytes. 1 stored, 0 refused.
    static int SetServiceUrl(const std::string& url);
    static std::string ServiceUrl();
    // The largest reply taken, process-wide (8 MiB by default): a longer
    // one fails as soon as it passes the limit. 0 for bytes <= 0.
    static int SetReplyLimit(int bytes);
    static int ReplyLimit();

    explicit OnlineSearchEngine(const _NE_Search_Config_t* config = nullptr);
    ~OnlineSearchEngine() override;

    int Init(const _tamor_vi::CVString& dataPath, int districtId) override;
    int IsReady() override;
    int UnInit() override;
    unsigned int GetMemSize() override { return 0; }

    int InitSugHandle(void** handle, int districtId) override;
    void ReleaseSugHandle(void* handle) override;
    int GetInputSuggest(void* handle, const unsigned short* input, _NE_Search_SugResult_t* out) override;
    int GetTopDistrictInfo(_NE_Search_DistrictInfo_t* out) override;
    int GetChildDistrictInfo(int districtId, int* count, _NE_Search_DistrictInfo_t* out) override;
    int GetParentDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) override;
    int GetDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) override;
    int SearchByName(int districtId, const char* keyword, int* count, _NE_Search_POIInfo_t* out) override;
    int SearchByType(int districtId, int typeId, int* count, _NE_Search_POIInfo_t* out) override;
    int SearchByRectAndType(int districtId, const _NE_Search_Rect_t& rect, int typeId, int* count,
                            _NE_Search_PointInfo_t* out) override;
    int SearchByRectAndName(int districtId, const _NE_Search_Rect_t& rect, const char* keyword, int* count,
                            _NE_Search_POIInfo_t* out) override;
    int GetPoiInfoByPoint(const _NE_Search_PointInfo_t& point, int* count, _NE_Search_POIInfo_t* out) override;
    int GetPoiInfoById(unsigned int, _NE_Search_POIInfo_t*) override { return 0; }
    int GetTypeIdsByName(const _tamor_vi::CVString& name, int* count, int* ids) override;
    int GetDistrictIdByPoint(const _NE_Search_Point_t& point, _NE_Search_DistrictInfo_t* out) override;
    int SearchPoiByUid(int, int, int, _NE_Search_POIInfo_t*) override { return 0; }
    int GetNearestPoint(int districtId, const _NE_Search_Rect_t& rect, _NE_Search_PointInfo_t* out,
                        int* count) override;
    int Prepare(int districtId) override;
    int Unload() override;
    int GetLatestError() override { return 1; }
    // Cancels every request of this engine in flight; each fails.
    int CancelQuery() override;

    int OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                    const HttpEventRecord* record) override;

    // How long a request is waited for (60 s; shorter in tests).
    void SetWaitMs(int ms) { m_waitMs = ms; }
    // Requests in flight now.
    int RequestsInFlight();

    // The request texts, from the base URL (ending in "/"). Keywords are
    // GBK (searches) or UTF-16 (suggestions).
    static std::string EncodeKeyword(const std::string& utf8);
    static std::string SuggestionUrl(const std::string& base, const unsigned short* keyword, int region);
    static std::string PlaceSearchUrl(const std::string& base, int region, int count, const char* keywordGbk,
                                      const _NE_Search_Rect_t* rect);
    static std::string GeocoderUrl(const std::string& base, const _NE_Search_Point_t& point);

    // Reading replies: false for a reply whose "status" is not 0 (logged
    // with its "message"), and for one that lists entries none of which
    // has a name and a position; a missing result member gives no entries.
    // Entries without a name or a position are left out.
    static bool ReadSuggestions(const cJSON* root, _NE_Search_SugResult_t* out);
    // takeCities: "num" elements become city entries, else they are
    // skipped. *count in/out.
    static bool ReadPlaces(const cJSON* root, bool takeCities, int* count, _NE_Search_POIInfo_t* out);
    static bool ReadGeocoderPois(const cJSON* root, int* count, _NE_Search_POIInfo_t* out);
    // false when the entry has no name, or no position where one is needed
    // (a city entry of a province-wide answer has none).
    static bool FillPoi(const cJSON* object, _NE_Search_POIInfo_t* out, bool needPosition = true);

private:
    // Sends a GET and waits for its reply: the parsed reply, or null when
    // the request failed (the caller deletes the tree).
    cJSON* Request(const std::string& url);
    // The place search of the name operations.
    int PlaceSearch(int districtId, const _NE_Search_Rect_t* rect, const char* keywordGbk, int* count,
                    _NE_Search_POIInfo_t* out);
    // A reverse look-up at a point into out (at most *count).
    bool Geocode(const _NE_Search_Point_t& point, int* count, _NE_Search_POIInfo_t* out);
    // The category's name from the catalogue: false (logged) without one.
    bool CategoryName(int typeId, std::string* gbk);
    // Replaces the current result set with a copy of pois and hands out one
    // point record per POI.
    bool NewResultSet(int districtId, const _NE_Search_POIInfo_t* pois, int count, _NE_Search_PointInfo_t* out);
    void FreeResultSet();
    std::string BaseUrl() const;
    bool DistrictReady();

    int m_state = -1;                 // -1 not initialised, 0 prepared, 1 unloaded
    _tamor_vi::CVMutex m_lock;        // Prepare, Unload and the result set
    _tamor_vi::CVMutex m_slotLock;    // the slot table and every context's status and buffer
    SESharedModules m_shared;         // only the district, polygon, city and catalogue readers are opened
    OfflineSearchEngine m_districts;  // answers district questions from m_shared as offline
    OnlineRequestContext* m_slots[kOnlineSlots] = {};
    unsigned m_generation = 0;
    OnlineResultSet* m_resultSet = nullptr;
    uintptr_t m_nextSerial = 1;
    int m_waitMs = kOnlineWaitMs;
};

}  // namespace navi_engine_search
