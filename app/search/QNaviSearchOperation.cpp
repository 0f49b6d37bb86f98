/*
 * Runs one search against the navigation engine and leaves the answer as an out-param with a
 * result code. searchSync takes the shared search mutex, checks mode and network and picks a query
 * method by the in-param's kind. That method turns texts and value objects into engine records,
 * calls the engine and copies the returned records back into value objects. publish stores the
 * result under the operation's own lock, where cancleSearch can still mark it. startSearchSync
 * does all of this on the caller's thread; startSearchAsync searches on a detached thread and
 * reports to the delegate on the main queue.
 */
#include "app/search/QNaviSearchOperation.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "app/common/QNaviTool.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/search/QNaviSearchHelper.h"
#include "platform/dispatch/MainQueue.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"

namespace {

// Indexed by the kind's number, with entry 0 for anything out of range. A new kind needs its text
// at the matching index and a wider range check in QNaviSearchActionTypeText.
const char* const kKindTexts[] = {"unknown",    "poiByCircle", "pointByCircle", "byPoint",     "byName",
                                  "roadCross",  "byPolyline",  "byId",          "districtAt",  "poiByUid",
                                  "nearestPoi", "inputSug",    "reverseGeo",    "districtById"};

const char* const kCodeTexts[] = {"unknown",   "created",        "wrong in-param", "data not ready",
                                  "cancelled", "engine failure", "success",        "online without network"};

// The engine's answer as a result code.
int Code(int engineResult) { return engineResult == 0 ? kQNaviSearchSucceeded : kQNaviSearchEngineFailed; }

std::vector<unsigned short> Utf16(const std::string& utf8) {
    // One unit per UTF-8 byte is always enough, since a three-byte character becomes one unit and
    // a four-byte one becomes two. The extra unit stays 0 and ends the text, which Gbk's counting
    // loop and the suggestion call rely on because neither is given a length.
    std::vector<unsigned short> out(utf8.size() + 1, 0);
    _tamor_vi::CVCMMap::Utf8ToUnicode(reinterpret_cast<const unsigned char*>(utf8.data()),
                                      static_cast<int>(utf8.size()), out.data(), static_cast<int>(out.size()));
    return out;
}

// The family takes names as GBK.
std::string Gbk(const std::string& utf8) {
    const std::vector<unsigned short> wide = Utf16(utf8);
    int units = 0;
    while (wide[static_cast<size_t>(units)]) ++units;
    // A unit takes at most two bytes in GBK. "人民路" is 9 bytes of UTF-8, 3 units and so a buffer of
    // 6 bytes, while "A1" gets 4 bytes and uses 2; the resize below cuts the rest. A negative
    // result from the conversion ends as an empty string.
    std::string out(static_cast<size_t>(units) * 2, '\0');
    const int n = _tamor_vi::CVCMMap::WideCharToMultiByte(
        0, wide.data(), units, reinterpret_cast<unsigned char*>(&out[0]), static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
}

// Gives the engine a valid record in every case: no circle becomes centre (0, 0) with radius 0,
// and a circle without a centre keeps its radius around (0, 0).
navi::_NL_Search_CircleRegion_t Circle(const std::shared_ptr<QMSearchCircleRegion>& c) {
    navi::_NL_Search_CircleRegion_t r{};
    if (!c) return r;
    if (c->centerPoint) r.center = {c->centerPoint->longitude, c->centerPoint->latitude};
    r.radius = static_cast<uint32_t>(c->radius);
    return r;
}

_NE_Search_Point_t Point(const std::shared_ptr<QMSearchPoint>& p) {
    return p ? _NE_Search_Point_t{p->longitude, p->latitude} : _NE_Search_Point_t{0, 0};
}

// An id that isn't held as an int leaves 0 in its place, so the list keeps its length and order.
std::vector<int> TypeIds(const std::vector<QNaviSearchTypeId>& ids) {
    std::vector<int> out(ids.size(), 0);
    for (size_t i = 0; i < ids.size(); ++i)
        if (const int* n = std::get_if<int>(&ids[i])) out[i] = *n;
    return out;
}

// Zero-filled records (value-initialised) for a requested count (none for
// 0 or less).
template <typename Rec>
std::vector<Rec> Records(int count) {
    return std::vector<Rec>(static_cast<size_t>(std::max(count, 0)));
}

// One value per record the engine returned, in its order.
template <typename Val, typename Rec>
std::shared_ptr<std::vector<Val>> Values(const std::vector<Rec>& recs, int returned) {
    auto out = std::make_shared<std::vector<Val>>();
    // The engine's count is held between 0 and the number of records handed over, so the loop
    // can't leave the buffer: with 10 records, a returned 12 reads 10 and a returned -1 reads
    // none.
    const int n = std::min(std::max(returned, 0), static_cast<int>(recs.size()));
    out->reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out->emplace_back(&recs[static_cast<size_t>(i)]);
    return out;
}

// A list query: as many zero-filled records as requested go to `call`
// (count in/out, records); on success the count and one value per returned
// record. A request of 0 or less asks nothing of the engine: success with
// count 0 and no array.
template <typename Val, typename Rec, typename Call>
int ListQuery(int requested, int* count, std::shared_ptr<std::vector<Val>>* array, Call call) {
    std::vector<Rec> recs = Records<Rec>(requested);
    if (recs.empty()) return kQNaviSearchSucceeded;
    // Goes in as the capacity and comes back as the number filled. A request for 10 that finds 3
    // ends with count 3 and three values; on an engine failure the caller's count and array stay
    // untouched.
    int n = static_cast<int>(recs.size());
    const int code = Code(call(&n, recs.data()));
    if (code == kQNaviSearchSucceeded) {
        *count = n;
        *array = Values<Val>(recs, n);
    }
    return code;
}

// For plain engine records only, as it overwrites every byte. Zeroed text fields read as empty, so
// a field the engine leaves alone doesn't turn into random text.
template <typename T>
T Zeroed() {
    T r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    return r;
}

}  // namespace

// A number outside 1 to 13 gets entry 0, so 14 gives "unknown" and the result can be logged
// without a check.
const char* QNaviSearchActionTypeText(int kind) { return kKindTexts[kind >= 1 && kind <= 13 ? kind : 0]; }

const char* QNaviSearchResultCodeText(int code) { return kCodeTexts[code >= 1 && code <= 7 ? code : 0]; }

// Gives the result class that the query method of the same kind fills, so a result made without
// running the query can still be cast by the receiver. Null for an unknown kind; callers have to
// check. A new kind needs a case here as well as in searchSync.
std::shared_ptr<QNaviSearchBaseOutParam> QNaviSearchBaseOutParam::create(int kind) {
    switch (kind) {
        case kQNaviSearchPoiByCircle:
            return std::make_shared<QNaviSearchPoiByCircleOutParam>();
        case kQNaviSearchPointByCircle:
            return std::make_shared<QNaviSearchPointByCircleOutParam>();
        case kQNaviSearchByPoint:
            return std::make_shared<QNaviSearchByPointOutParam>();
        case kQNaviSearchByName:
            return std::make_shared<QNaviSearchByNameOutParam>();
        case kQNaviSearchRoadCross:
            return std::make_shared<QNaviSearchRoadCrossOutParam>();
        case kQNaviSearchByPolyline:
            return std::make_shared<QNaviSearchByPolylineOutParam>();
        case kQNaviSearchById:
            return std::make_shared<QNaviSearchByIdOutParam>();
        case kQNaviGetDistrictByPoint:
            return std::make_shared<QNaviGetDistrictByPointOutParam>();
        case kQNaviSearchPoiByUid:
            return std::make_shared<QNaviSearchPoiByUidOutParam>();
        case kQNaviSearchNearestPoiByPoint:
            return std::make_shared<QNaviSearchNearestPoiByPointOutParam>();
        case kQNaviGetInputSug:
            return std::make_shared<QNaviGetInputSugOutParam>();
        case kQNaviSearchReverseGeo:
            return std::make_shared<QNaviSearchReverseGeoOutParam>();
        case kQNaviGetDistrictInfoById:
            return std::make_shared<QNaviGetDistrictInfoByIdOutParam>();
        default:
            return nullptr;
    }
}

// The delegate is a bare pointer that isn't owned. An owner that goes away before the report has
// to call cancleSearch first, which drops the pointer.
QNaviSearchOperation::QNaviSearchOperation(std::shared_ptr<QNaviSearchBaseInParam> inParam,
                                           QNaviSearchOperationDelegate* delegate)
    : inParam_(std::move(inParam)), delegate_(delegate) {}

// A worker still running holds its own reference, so nothing here waits.
QNaviSearchOperation::~QNaviSearchOperation() { delegate_ = nullptr; }

// Null until a query has published. The object is shared, not copied, so a later cancleSearch
// still changes the result code that a holder sees.
std::shared_ptr<QNaviSearchBaseOutParam> QNaviSearchOperation::resultParam() const {
    std::lock_guard<std::mutex> g(lock_);
    return outParam_;
}

void* QNaviSearchOperation::getSearchHandle() { return naviLogicCalls().getSearchHandle(); }

// Expects a non-null result. The flag is read under the same lock that cancleSearch takes after
// setting it, so no order of the two loses the cancel: either the flag is seen here, or
// cancleSearch finds the stored result and marks it.
void QNaviSearchOperation::publish(std::shared_ptr<QNaviSearchBaseOutParam> out) {
    std::lock_guard<std::mutex> g(lock_);
    if (cancelled_.load()) out->resultCode = kQNaviSearchCancelled;
    outParam_ = std::move(out);
}

// Blocks the caller for the whole query and calls the delegate on the same thread before
// returning. It doesn't look at started_, and the operation need not be held by a shared_ptr.
void QNaviSearchOperation::startSearchSync() {
    searchSync();
    doAfterSearch();
}

// A second call does nothing, so an operation has one worker at most. The operation must already
// be held by a shared_ptr, or shared_from_this fails.
void QNaviSearchOperation::startSearchAsync() {
    if (started_) return;
    started_ = true;
    // The worker keeps the operation until its report has run.
    std::shared_ptr<QNaviSearchOperation> self = shared_from_this();
    std::thread([self] { self->doSearch(); }).detach();
}

// Runs on the worker thread. The queued block takes a reference of its own, because the worker's
// ends with the thread, possibly before the main queue gets to the report.
void QNaviSearchOperation::doSearch() {
    searchSync();
    std::shared_ptr<QNaviSearchOperation> self = shared_from_this();
    tamor_platform::MainQueue::Async([self] { self->doAfterSearch(); });
}

// Any outcome but success goes to searchFailed, including the case where nothing was published and
// the result is null. The delegate reads the reason from resultParam. After a cancel the delegate
// is null and no report is made.
void QNaviSearchOperation::doAfterSearch() {
    QNaviSearchOperationDelegate* d = delegate_;
    if (!d) return;
    const std::shared_ptr<QNaviSearchBaseOutParam> out = resultParam();
    if (out && out->resultCode == kQNaviSearchSucceeded)
        d->searchFinished(this);
    else
        d->searchFailed(this);
}

// Drops the delegate, sets the flag, asks the engine to stop and only then marks a result that is
// already there. The flag has to be set before lock_ is taken, or a result published in between
// would keep its own code. A query that ends later is published as cancelled even if the engine
// answered with success.
void QNaviSearchOperation::cancleSearch() {
    delegate_ = nullptr;
    cancelled_.store(true);
    // Outside the search lock: the query that holds it is the one to end.
    const NaviLogicCalls& calls = naviLogicCalls();
    calls.searchCancel(calls.currentSearchHandle());
    std::lock_guard<std::mutex> g(lock_);
    if (outParam_) outParam_->resultCode = kQNaviSearchCancelled;
}

// Works on the calling thread and may wait for another search to give up the mutex. Without an
// in-param, with an unknown kind or without an engine handle it publishes nothing, which
// doAfterSearch reports as a failure if no earlier result is stored.
void QNaviSearchOperation::searchSync() {
    if (!inParam_) return;
    // From the mode check to the last engine call: a switch in between
    // would free the handle in use.
    std::lock_guard<std::recursive_mutex> lock(naviSearchMutex());
    const int kind = inParam_->enActionType;
    // Only online mode needs the network; offline queries go on without this check. Failing here
    // spares the caller an engine call that can't be answered.
    if (naviLogicCalls().getSearchMode() == 1 && !QNaviSearchHelper::getInstance()->IsNetReachable()) {
        // Creates the result by kind because no query method runs to make it. An unknown kind
        // gives null, and nothing is published.
        if (std::shared_ptr<QNaviSearchBaseOutParam> out = QNaviSearchBaseOutParam::create(kind)) {
            out->resultCode = kQNaviSearchNoNetwork;
            publish(std::move(out));
        }
        return;
    }
    // The kind picks the method, and the method then checks that the in-param's class fits. A kind
    // set on the wrong class ends as "wrong in-param", not as a bad cast.
    switch (kind) {
        case kQNaviSearchPoiByCircle:
            return searchPoiByCircle();
        case kQNaviSearchPointByCircle:
            return searchPointByCircle();
        case kQNaviSearchByPoint:
            return searchByPoint();
        case kQNaviSearchByName:
            return searchByName();
        case kQNaviSearchRoadCross:
            return searchRoadCross();
        case kQNaviSearchByPolyline:
            return searchByPolyline();
        case kQNaviSearchById:
            return searchById();
        case kQNaviGetDistrictByPoint:
            return getDistictByPoint();
        case kQNaviSearchPoiByUid:
            return searchPoiByUid();
        case kQNaviSearchNearestPoiByPoint:
            return searchNearestPoiByPoint();
        case kQNaviGetInputSug:
            return getInputSug();
        case kQNaviSearchReverseGeo:
            return reverseGeo();
        case kQNaviGetDistrictInfoById:
            return getDistrictInfoById();
        default:
            return;
    }
}

// The common steps of a query method: the handle (none: nothing changes),
// a new out-param, the in-param's class (else code 2), then `body` with
// the engine handle, which answers the result code.
#define QNAVI_QUERY(InType, OutType)                       \
    void* handle = getSearchHandle();                      \
    if (!handle) return;                                   \
    auto out = std::make_shared<OutType>();                \
    auto in = std::dynamic_pointer_cast<InType>(inParam_); \
    if (!in) {                                             \
        out->resultCode = kQNaviSearchWrongParam;          \
        publish(std::move(out));                           \
        return;                                            \
    }                                                      \
    const NaviLogicCalls& calls = naviLogicCalls();

// The model for the list queries: convert the arguments, let ListQuery supply the records and copy
// them, publish once. The lambda captures by reference, which holds because ListQuery calls it
// before returning, while circle and types are still alive.
void QNaviSearchOperation::searchPoiByCircle() {
    QNAVI_QUERY(QNaviSearchPoiByCircleInParam, QNaviSearchPoiByCircleOutParam)
    const navi::_NL_Search_CircleRegion_t circle = Circle(in->circleRegion);
    const std::vector<int> types = TypeIds(in->typeIDArray);
    out->resultCode = ListQuery<QMSearchPoiInfo, _NE_Search_POIInfo_t>(
        in->unPoiCnt, &out->unPoiCnt, &out->poiArray, [&](int* count, _NE_Search_POIInfo_t* recs) {
            return calls.searchPoiByCircle(handle, in->nDistrictID, &circle, types.data(),
                                           static_cast<int>(types.size()), in->enSortType, count, recs);
        });
    publish(std::move(out));
}

// Returns bare hits and not full places. Each hit carries the engine's handle, which searchByPoint
// takes to fetch the places behind it.
void QNaviSearchOperation::searchPointByCircle() {
    QNAVI_QUERY(QNaviSearchPointByCircleInParam, QNaviSearchPointByCircleOutParam)
    const navi::_NL_Search_CircleRegion_t circle = Circle(in->circleRegion);
    const std::vector<int> types = TypeIds(in->typeIdArray);
    out->resultCode = ListQuery<QMSearchPointInfo, _NE_Search_PointInfo_t>(
        in->unPointCnt, &out->unPointCnt, &out->pointArray, [&](int* count, _NE_Search_PointInfo_t* recs) {
            return calls.searchPointByCircle(handle, in->nDistrictID, &circle, types.data(),
                                             static_cast<int>(types.size()), in->eSortType, count, recs);
        });
    publish(std::move(out));
}

void QNaviSearchOperation::searchByPoint() {
    QNAVI_QUERY(QNaviSearchByPointInParam, QNaviSearchByPointOutParam)
    _NE_Search_PointInfo_t point{};
    // Point and handle must come from the same hit, since the engine gets them as one record.
    // Without a hit the query still runs, with point (0, 0) and a null handle.
    if (in->pointInfo) {
        point.point = Point(in->pointInfo->point);
        point.poiHandle = in->pointInfo->poiHandle;
    }
    out->resultCode = ListQuery<QMSearchPoiInfo, _NE_Search_POIInfo_t>(
        in->unPoiCount, &out->unPoiCount, &out->poiArray,
        [&](int* count, _NE_Search_POIInfo_t* recs) { return calls.searchByPoint(handle, &point, count, recs); });
    publish(std::move(out));
}

// The limit of 20 applies when the low 16 bits of the district id aren't zero: offline, id 131
// with 50 wanted asks for 20, while id 0x10000 has low bits 0 and keeps its 50. Online the
// requested number goes through unchanged.
void QNaviSearchOperation::searchByName() {
    QNAVI_QUERY(QNaviSearchByNameInParam, QNaviSearchByNameOutParam)
    int wanted = in->unPoiCount;
    // Offline, a city's name search is kept to 20 places.
    if (calls.getSearchMode() == 0 && (in->nDistrictID & 0xFFFF) != 0 && wanted > 20) wanted = 20;
    const navi::_NL_Search_CircleRegion_t circle = Circle(in->circleRegion);
    // A name with emoji isn't converted to GBK; the engine gets a null name in its place. The
    // string is kept in a local so that the pointer from c_str lives through the call.
    const bool emoji = QNaviTool::IsStringContainsEmoji(in->strName);
    const std::string name = emoji ? std::string() : Gbk(in->strName);
    out->resultCode = ListQuery<QMSearchPoiInfo, _NE_Search_POIInfo_t>(
        wanted, &out->unPoiCount, &out->poiArray, [&](int* count, _NE_Search_POIInfo_t* recs) {
            return calls.searchByName(handle, in->nDistrictID, &circle, emoji ? nullptr : name.c_str(), in->eSortType,
                                      count, recs);
        });
    publish(std::move(out));
}

// The road name goes over as GBK, like the name in searchByName, and the crossings come back
// through the same list steps.
void QNaviSearchOperation::searchRoadCross() {
    QNAVI_QUERY(QNaviSearchRoadCrossInParam, QNaviSearchRoadCrossOutParam)
    const std::string road = Gbk(in->strRoadName);
    out->resultCode = ListQuery<QMSearchCross, _NE_Search_Cross_t>(
        in->unCrossCnt, &out->unCrossCnt, &out->crossArray, [&](int* count, _NE_Search_Cross_t* recs) {
            return calls.searchRoadCross(handle, in->nDistrictID, road.c_str(), in->eSortType, count, recs);
        });
    publish(std::move(out));
}

void QNaviSearchOperation::searchByPolyline() {
    QNAVI_QUERY(QNaviSearchByPolylineInParam, QNaviSearchByPolylineOutParam)
    const std::vector<int> types = TypeIds(in->typeIDArray);
    out->resultCode = ListQuery<QMSearchPointInfo, _NE_Search_PointInfo_t>(
        in->unPointCnt, &out->unPointCnt, &out->pointArray, [&](int* count, _NE_Search_PointInfo_t* recs) {
            return calls.searchByPolyline(handle, in->nDistrictID, types.data(), static_cast<int>(types.size()),
                                          in->eSortType, count, recs);
        });
    publish(std::move(out));
}

// The single-record queries share this shape: a zeroed record goes in, and a value object is made
// from it only on success. After a failure the result holds just the code, so receivers must check
// that before using poiInfo.
void QNaviSearchOperation::searchById() {
    QNAVI_QUERY(QNaviSearchByIdInParam, QNaviSearchByIdOutParam)
    _NE_Search_POIInfo_t rec = Zeroed<_NE_Search_POIInfo_t>();
    out->resultCode = Code(calls.searchById(handle, in->unId, &rec));
    if (out->resultCode == kQNaviSearchSucceeded) out->poiInfo = std::make_shared<QMSearchPoiInfo>(&rec);
    publish(std::move(out));
}

// A missing point is sent as (0, 0) and the engine decides on it; it isn't turned into a
// wrong-param result here.
void QNaviSearchOperation::getDistictByPoint() {
    QNAVI_QUERY(QNaviGetDistrictByPointInParam, QNaviGetDistrictByPointOutParam)
    const _NE_Search_Point_t point = Point(in->point);
    _NE_Search_DistrictInfo_t rec = Zeroed<_NE_Search_DistrictInfo_t>();
    out->resultCode = Code(calls.searchGetDistrictByPoint(handle, &point, &rec));
    if (out->resultCode == kQNaviSearchSucceeded) out->districtInfo = std::make_shared<QMSearchDistrictInfo>(&rec);
    publish(std::move(out));
}

void QNaviSearchOperation::searchPoiByUid() {
    QNAVI_QUERY(QNaviSearchPoiByUidInParam, QNaviSearchPoiByUidOutParam)
    _tamor_vi::CVString uid;
    // The uid goes over as the engine's own string class, not as GBK. The byte length is passed
    // along, so the conversion doesn't depend on a closing zero.
    _tamor_vi::CVCMMap::Utf8ToString(uid, reinterpret_cast<const unsigned char*>(in->strUid.data()),
                                     static_cast<int>(in->strUid.size()));
    _NE_Search_POIInfo_t rec = Zeroed<_NE_Search_POIInfo_t>();
    out->resultCode = Code(calls.searchPoiByUid(handle, in->nDistrictID, uid, &rec));
    if (out->resultCode == kQNaviSearchSucceeded) out->poiInfo = std::make_shared<QMSearchPoiInfo>(&rec);
    publish(std::move(out));
}

// Asks within the given district only. reverseGeo makes the same engine call but finds the
// district from the point first.
void QNaviSearchOperation::searchNearestPoiByPoint() {
    QNAVI_QUERY(QNaviSearchNearestPoiByPointInParam, QNaviSearchNearestPoiByPointOutParam)
    const _NE_Search_Point_t point = Point(in->point);
    _NE_Search_POIInfo_t rec = Zeroed<_NE_Search_POIInfo_t>();
    out->resultCode = Code(calls.searchNearestPoiByPoint(handle, in->nDistrictID, &point, &rec));
    if (out->resultCode == kQNaviSearchSucceeded) out->poiInfo = std::make_shared<QMSearchPoiInfo>(&rec);
    publish(std::move(out));
}

// Online mode, an empty prefix and a prefix with emoji are all turned away as wrong parameters
// before the engine is asked. The sub-system behind the call is set up for a district by
// QNaviSearchHelper::InitSuggestSubSystem.
void QNaviSearchOperation::getInputSug() {
    QNAVI_QUERY(QNaviGetInputSugInParam, QNaviGetInputSugOutParam)
    // Suggestions come from the offline sub-system only.
    if (calls.getSearchMode() != 0 || in->preFix.empty() || QNaviTool::IsStringContainsEmoji(in->preFix)) {
        out->resultCode = kQNaviSearchWrongParam;
        publish(std::move(out));
        return;
    }
    const std::vector<unsigned short> prefix = Utf16(in->preFix);
    _NE_Search_SugResult_t rec = Zeroed<_NE_Search_SugResult_t>();
    out->resultCode = Code(calls.searchGetInputSug(handle, prefix.data(), &rec));
    // Success without suggestions leaves sugArray unset, so receivers must test the pointer as
    // well as the code.
    if (out->resultCode == kQNaviSearchSucceeded && rec.nCount > 0) {
        out->sugArray = std::make_shared<std::vector<std::string>>();
        // Never reads more rows than the record has, whatever count the engine reports; each row
        // is then read up to its first zero or its full width.
        const int n = std::min<int>(rec.nCount, kNESearchSugMax);
        for (int i = 0; i < n; ++i) out->sugArray->push_back(QMSearchText(rec.usSug[i], kNESearchSugUnits));
    }
    publish(std::move(out));
}

// Works in two steps, first the district around the point and then the nearest place in it, with
// the offline-data check in between. Both engine calls use the same handle, which stays valid
// because searchSync holds the search mutex throughout.
void QNaviSearchOperation::reverseGeo() {
    QNAVI_QUERY(QNaviSearchReverseGeoInParam, QNaviSearchReverseGeoOutParam)
    const _NE_Search_Point_t point = Point(in->point);
    _NE_Search_DistrictInfo_t district = Zeroed<_NE_Search_DistrictInfo_t>();
    if (calls.searchGetDistrictByPoint(handle, &point, &district) != 0) {
        out->resultCode = kQNaviSearchEngineFailed;
        publish(std::move(out));
        return;
    }
    // Set before the later checks on purpose of order: with "data not ready" or a failed place
    // lookup the receiver still gets the district, for example to name the area.
    out->districtInfo = std::make_shared<QMSearchDistrictInfo>(&district);
    if (!QNaviSearchHelper::getInstance()->checkDataReady(district.unID)) {
        out->resultCode = kQNaviSearchDataNotReady;
        publish(std::move(out));
        return;
    }
    _NE_Search_POIInfo_t rec = Zeroed<_NE_Search_POIInfo_t>();
    // The code now reports this second call alone, so success means that both the district and the
    // place are there.
    out->resultCode = Code(calls.searchNearestPoiByPoint(handle, district.unID, &point, &rec));
    if (out->resultCode == kQNaviSearchSucceeded) out->poiInfo = std::make_shared<QMSearchPoiInfo>(&rec);
    publish(std::move(out));
}

// Looks a district up by id where getDistictByPoint uses a position; both fill the same kind of
// record and leave districtInfo unset on failure.
void QNaviSearchOperation::getDistrictInfoById() {
    QNAVI_QUERY(QNaviGetDistrictInfoByIdInParam, QNaviGetDistrictInfoByIdOutParam)
    _NE_Search_DistrictInfo_t rec = Zeroed<_NE_Search_DistrictInfo_t>();
    out->resultCode = Code(calls.searchGetDistrictInfoById(handle, in->nDistrictID, &rec));
    if (out->resultCode == kQNaviSearchSucceeded) out->districtInfo = std::make_shared<QMSearchDistrictInfo>(&rec);
    publish(std::move(out));
}

#undef QNAVI_QUERY
