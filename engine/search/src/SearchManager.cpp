/*
 * Stands between the callers of the search interface and the one engine that does the work. Create
 * builds the manager and Init picks the engine; after that an operation goes through Checked,
 * tests its arguments where it takes a count, calls the engine and translates the reply. The
 * engine pointer is the only state. Codes are 0 for success, 1 for a missing engine or an
 * unsupported operation, 2 for bad arguments, and otherwise what the engine reports as its latest
 * error.
 */
#include "engine/search/src/SearchManager.h"

#include <cstdint>

#include "engine/search/src/OfflinePoiSearchWrap.h"
#include "engine/search/src/OnlineSearchEngine.h"
#include "vi/com/datafile/SELog.h"
#include "vi/com/datafile/SEUtil.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VMem.h"

namespace navi_engine_search {

namespace {

// The log lines print pointers as 32-bit words.
unsigned Word(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// The code point that a UTF-16 text begins with (a surrogate pair joined).
unsigned FirstCodePoint(const unsigned short* text) {
    // An unpaired surrogate is returned as it is. text[1] is read only after a non-zero unit, so
    // the read stays within a terminated text. For D83D DE00 the sum is 0x10000 + 0xF400 + 0x200 =
    // 0x1F600.
    const unsigned hi = text[0];
    if (hi >= 0xD800 && hi <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF)
        return 0x10000 + ((hi - 0xD800) << 10) + (text[1] - 0xDC00u);
    return hi;
}

}  // namespace

// Returns string literals, which the caller must not free; a code without a case still gets a
// text, not null.
const char* SESearchResultText(int code) {
    switch (code) {
        case kSESearchOk:
            return "success";
        case kSESearchFailed:
            return "failure";
        case kSESearchInvalidArgument:
            return "invalid arguments";
        default:
            return "unknown result";
    }
}

CNaviEngineSearchIF::~CNaviEngineSearchIF() = default;

// Gives null on every failure, with a log line naming the step that failed. A manager that is
// returned was allocated with VNew, so it must go back through Release, which uses the matching
// VDelete.
CNaviEngineSearchIF* CNaviEngineSearchIF::Create(const _NE_Search_Config_t* config) {
    if (!config || config->usDataPath[0] == 0) {
        SE_LOG_ERROR("Invalid file path");
        return nullptr;
    }
    SearchManager* manager = VNew(SearchManager, 1);
    if (!manager) {
        SE_LOG_ERROR("allocate SearchManager failed");
        return nullptr;
    }
    if (!manager->Init(*config)) {
        SE_LOG_ERROR("Init SearchManager failed");
        VDelete(manager);
        return nullptr;
    }
    return manager;
}

// The cast holds because Create makes only SearchManager objects; a pointer to another
// implementation must not come here. Null does nothing.
void CNaviEngineSearchIF::Release(CNaviEngineSearchIF* search) {
    if (!search) return;
    SE_LOG_DEBUG("SearchEngine %x released", Word(search));
    VDelete(static_cast<SearchManager*>(search));
}

SearchManager::~SearchManager() { delete m_engine; }

bool SearchManager::Init(const _NE_Search_Config_t& config) {
    if (m_engine) return false;
    // Modes 2 and 3 are served by no engine.
    if (config.enNetMode == 0)
        m_engine = new (std::nothrow) OfflinePoiSearchWrap(&config);
    else if (config.enNetMode == 1)
        m_engine = new (std::nothrow) OnlineSearchEngine(&config);
    // Stays false when no engine was made, whether the mode has none or the allocation gave null.
    bool ok = false;
    if (m_engine) ok = m_engine->Init(_tamor_vi::CVString(config.usDataPath), 0) != 0;
    SE_LOG_DEBUG("enNetMode %d", config.enNetMode);
    // A failed engine is deleted and the pointer cleared, so Checked reports it missing and Init
    // can be called again.
    if (!ok) {
        delete m_engine;
        m_engine = nullptr;
    }
    return ok;
}

// Deletes the engine held before, so the pointer given must be a different one, allocated with
// new; null leaves the manager without an engine.
void SearchManager::SetEngine(SearchEngine* engine) {
    delete m_engine;
    m_engine = engine;
}

SearchEngine* SearchManager::Checked() const {
    if (!m_engine) SE_LOG_ERROR("engine is null");
    return m_engine;
}

// Engines answer non-zero for success, the reverse of the interface's codes. m_engine is used
// without a test, so callers go through Checked first. The error is read only now, so no other
// engine call may come in between.
int SearchManager::Outcome(int result) const { return result ? 0 : m_engine->GetLatestError(); }

// Suggestion calls have their own convention: 0 is success, 1 is exchanged for the engine's latest
// error, and any other code goes out unchanged. Passing the reply through Outcome would turn a
// success into an error.
int SearchManager::InitSugHandle(void** handle, int districtId) {
    if (!Checked()) return 1;
    const int r = m_engine->InitSugHandle(handle, districtId);
    return r == 1 ? m_engine->GetLatestError() : r;
}

void SearchManager::ReleaseSugHandle(void* handle) {
    if (Checked()) m_engine->ReleaseSugHandle(handle);
}

int SearchManager::GetInputSuggest(void* handle, const unsigned short* input, _NE_Search_SugResult_t* out) {
    if (!Checked()) return 1;
    const int r = m_engine->GetInputSuggest(handle, input, out);
    return r == 1 ? m_engine->GetLatestError() : r;
}

int SearchManager::GetTopDistrictInfo(_NE_Search_DistrictInfo_t* out) {
    if (!Checked()) return 1;
    return Outcome(m_engine->GetTopDistrictInfo(out));
}

int SearchManager::GetChildDistrictInfo(int districtId, int* count, _NE_Search_DistrictInfo_t* out) {
    if (!Checked()) return 1;
    return Outcome(m_engine->GetChildDistrictInfo(districtId, count, out));
}

int SearchManager::GetParentDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) {
    if (!Checked()) return 1;
    return Outcome(m_engine->GetParentDistrictInfo(districtId, out));
}

int SearchManager::GetDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) {
    if (!Checked()) return 1;
    return Outcome(m_engine->GetDistrictInfo(districtId, out));
}

// Chooses one of three engine searches: a single type id wins over everything, then a rectangle
// with the keyword, then the keyword alone. With a type id, rect and keyword are ignored; a list
// of two ids is refused even when a keyword is given.
int SearchManager::SearchByName(int districtId, const _NE_Search_Rect_t* rect, const int* typeIds, int typeCount,
                                const unsigned short* keyword, int* count, _NE_Search_POIInfo_t* out) {
    if (!Checked()) return 1;
    if (!out || !count || *count == 0) {
        SE_LOG_ERROR("Invalid parameter %x %d", Word(out), count ? *count : 0);
        return 2;
    }
    if (typeIds) {
        if (typeCount != 1) {
            SE_LOG_ERROR("Invalid parameters");
            return 2;
        }
        SE_LOG_DEBUG("SearchByType %d", typeIds[0]);
        return Outcome(m_engine->SearchByType(districtId, typeIds[0], count, out));
    }
    if (!keyword) {
        SE_LOG_ERROR("Invalid parameters");
        return 2;
    }
    // The converted text has to be released with VFREE, on the failing path as well as after the
    // search.
    char* gbk = SEUtil::StringToGbk(_tamor_vi::CVString(keyword));
    if (!gbk || gbk[0] == 0) {
        SE_LOG_ERROR("Empty String or Malloc failed");
        if (gbk) VFREE(gbk);
        // The data hold GBK text: a keyword of other characters only (emoji)
        // converts to nothing, and the caller is told which.
        if (keyword[0]) {
            const unsigned first = FirstCodePoint(keyword);
            // The code point is printed with at least four digits, so an emoji can show as
            // U+1F600.
            return V_FAIL(2, "the keyword holds no character the search data can hold (GBK text), such as U+%04X",
                          first);
        }
        return V_FAIL(2, "the keyword is empty");
    }
    int result;
    if (rect) {
        SE_LOG_DEBUG("SearchByRectAndName %s", gbk);
        result = Outcome(m_engine->SearchByRectAndName(districtId, *rect, gbk, count, out));
    } else {
        SE_LOG_DEBUG("SearchByName %s", gbk);
        result = Outcome(m_engine->SearchByName(districtId, gbk, count, out));
    }
    // Freed only now because the engine is given this very buffer.
    VFREE(gbk);
    return result;
}

int SearchManager::SearchByRect(int districtId, const _NE_Search_Rect_t& rect, const int* typeIds, int typeCount,
                                int* count, _NE_Search_PointInfo_t* out) {
    SELogAt(2, "SearchByRect");
    SELogAt(2, "SearchByRect 1");
    if (!Checked()) return 1;
    if (!out || !count || *count == 0) {
        SE_LOG_ERROR("Invalid parameter %x %d", Word(out), count ? *count : 0);
        return 2;
    }
    // Unlike in SearchByName, the type id is required here, since there is no keyword to fall back
    // on.
    if (!typeIds || typeCount != 1) {
        SE_LOG_ERROR("Invalid parameters");
        return 2;
    }
    SELogAt(2, "SearchByRect 2");
    const int r = m_engine->SearchByRectAndType(districtId, rect, typeIds[0], count, out);
    SELogAt(2, "SearchByRect 3");
    return Outcome(r);
}

int SearchManager::GetPoiInfoByPoint(const _NE_Search_PointInfo_t& point, int* count, _NE_Search_POIInfo_t* out) {
    if (!Checked()) return 1;
    if (!out || !count || *count == 0) {
        SE_LOG_ERROR("Invalid parameter %x %d", Word(out), count ? *count : 0);
        return 2;
    }
    return Outcome(m_engine->GetPoiInfoByPoint(point, count, out));
}

// Does not reach the engine: bad arguments still give 2, anything else 1, with count and out left
// untouched.
int SearchManager::Unsupported(int, int, int* count, void* out) {
    if (!Checked()) return 1;
    if (!out || !count || *count == 0) {
        SE_LOG_ERROR("Invalid parameter %x %d", Word(out), count ? *count : 0);
        return 2;
    }
    return 1;
}

int SearchManager::SearchRoadCross(int, const unsigned short*, int* count, _NE_Search_Cross_t* out) {
    if (!Checked()) return 1;
    if (!out || !count || *count == 0) {
        SE_LOG_ERROR("Invalid parameter %x %d", Word(out), count ? *count : 0);
        return 2;
    }
    return 1;
}

int SearchManager::GetPoiInfoById(unsigned int id, _NE_Search_POIInfo_t* out) {
    if (!Checked()) return 1;
    return Outcome(m_engine->GetPoiInfoById(id, out));
}

int SearchManager::GetTypeIdsByName(const _tamor_vi::CVString& name, int* count, int* ids) {
    if (!Checked()) return 1;
    if (!ids || !count || *count == 0) return 2;
    return Outcome(m_engine->GetTypeIdsByName(name, count, ids));
}

int SearchManager::GetDistrictIdByPoint(const _NE_Search_Point_t& point, _NE_Search_DistrictInfo_t* out) {
    if (!Checked()) return 1;
    return Outcome(m_engine->GetDistrictIdByPoint(point, out));
}

int SearchManager::SearchPoiByUid(int districtId, int uidHigh, int uidLow, _NE_Search_POIInfo_t* out) {
    if (!Checked()) return 1;
    return Outcome(m_engine->SearchPoiByUid(districtId, uidHigh, uidLow, out));
}

int SearchManager::GetNearestPoint(int districtId, const _NE_Search_Rect_t& rect, _NE_Search_PointInfo_t* out,
                                   int* count) {
    if (!Checked()) return 1;
    if (!out || !count || *count == 0) {
        SE_LOG_ERROR("Invalid parameter %x %d", Word(out), count ? *count : 0);
        return 2;
    }
    return Outcome(m_engine->GetNearestPoint(districtId, rect, out, count));
}

int SearchManager::CancelQuery() {
    if (!Checked()) return 1;
    return Outcome(m_engine->CancelQuery());
}

}  // namespace navi_engine_search
