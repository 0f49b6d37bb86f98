#pragma once
// Every search the screens make is one QNaviSearchOperation: an in-param
// says which of the thirteen query kinds and with which arguments; the
// operation makes the engine call through the screens' logic-layer table
// with the search handle of the mode in force, turns the engine's records
// into value objects and ends with an out-param holding a result code and
// the results. It runs on the caller's thread (startSearchSync), or on a
// worker of its own with the outcome told to its delegate on the main queue
// (startSearchAsync; pages go through QNaviSearchProxy).
//
// Threads: the worker holds the operation until its report has run on the
// main queue, so the caller may let go at any time; cancleSearch and the
// destructor never wait for it. A query holds the process's search lock
// (naviSearchMutex) from the handle fetch to its last engine call.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "app/search/QMSearchPoiInfo.h"

// The query kinds (enActionType).
enum QNaviSearchActionType {
    kQNaviSearchPoiByCircle = 1,
    kQNaviSearchPointByCircle = 2,
    kQNaviSearchByPoint = 3,
    kQNaviSearchByName = 4,
    kQNaviSearchRoadCross = 5,
    kQNaviSearchByPolyline = 6,
    kQNaviSearchById = 7,
    kQNaviGetDistrictByPoint = 8,
    kQNaviSearchPoiByUid = 9,
    kQNaviSearchNearestPoiByPoint = 10,
    kQNaviGetInputSug = 11,
    kQNaviSearchReverseGeo = 12,
    kQNaviGetDistrictInfoById = 13,
};
// The kind's name ("poiByCircle" …), "unknown" outside 1 to 13.
const char* QNaviSearchActionTypeText(int kind);

// The result codes of an out-param (resultCode).
enum QNaviSearchResultCode {
    kQNaviSearchCreated = 1,       // the query has not finished
    kQNaviSearchWrongParam = 2,    // in-param of another kind; for suggestions also online, empty or emoji
    kQNaviSearchDataNotReady = 3,  // reverse geocoding: the district's offline data is not ready
    kQNaviSearchCancelled = 4,
    kQNaviSearchEngineFailed = 5,  // the engine call returned non-zero
    kQNaviSearchSucceeded = 6,
    kQNaviSearchNoNetwork = 7,  // online search mode without network; no engine call
};
const char* QNaviSearchResultCodeText(int code);

// A type id as the pages hand it: a number, or anything else (which the
// engine gets as 0).
using QNaviSearchTypeId = std::variant<int, std::string>;

class QNaviSearchBaseParam {
public:
    virtual ~QNaviSearchBaseParam() = default;
    int enActionType = 0;

protected:
    explicit QNaviSearchBaseParam(int kind) : enActionType(kind) {}
};

class QNaviSearchBaseInParam : public QNaviSearchBaseParam {
protected:
    using QNaviSearchBaseParam::QNaviSearchBaseParam;
};

class QNaviSearchBaseOutParam : public QNaviSearchBaseParam {
public:
    int resultCode = kQNaviSearchCreated;
    // A new out-param of the kind; null outside 1 to 13.
    static std::shared_ptr<QNaviSearchBaseOutParam> create(int kind);

protected:
    using QNaviSearchBaseParam::QNaviSearchBaseParam;
};

// ---- 1 category round a point
class QNaviSearchPoiByCircleInParam : public QNaviSearchBaseInParam {
public:
    QNaviSearchPoiByCircleInParam() : QNaviSearchBaseInParam(kQNaviSearchPoiByCircle) {}
    int nDistrictID = 0;
    std::shared_ptr<QMSearchCircleRegion> circleRegion;
    std::vector<QNaviSearchTypeId> typeIDArray;
    int enSortType = 0;
    int unPoiCnt = 0;
};
class QNaviSearchPoiByCircleOutParam : public QNaviSearchBaseOutParam {
public:
    QNaviSearchPoiByCircleOutParam() : QNaviSearchBaseOutParam(kQNaviSearchPoiByCircle) {}
    int unPoiCnt = 0;
    std::shared_ptr<std::vector<QMSearchPoiInfo>> poiArray;
};

// ---- 2 points round a point
class QNaviSearchPointByCircleInParam : public QNaviSearchBaseInParam {
public:
    QNaviSearchPointByCircleInParam() : QNaviSearchBaseInParam(kQNaviSearchPointByCircle) {}
    int nDistrictID = 0;
    std::shared_ptr<QMSearchCircleRegion> circleRegion;
    std::vector<QNaviSearchTypeId> typeIdArray;
    int eSortType = 0;
    int unPointCnt = 0;
};
class QNaviSearchPointByCircleOutParam : public QNaviSearchBaseOutParam {
public:
    QNaviSearchPointByCircleOutParam() : QNaviSearchBaseOutParam(kQNaviSearchPointByCircle) {}
    int unPointCnt = 0;
    std::shared_ptr<std::vector<QMSearchPointInfo>> pointArray;
};

// ---- 3 the places behind a point hit
class QNaviSearchByPointInParam : public QNaviSearchBaseInParam {
public:
    QNaviSearchByPointInParam() : QNaviSearchBaseInParam(kQNaviSearchByPoint) {}
    std::shared_ptr<QMSearchPointInfo> pointInfo;
    int unPoiCount = 0;
};
class QNaviSearchByPointOutParam : public QNaviSearchBaseOutParam {
public:
    QNaviSearchByPointOutParam() : QNaviSearchBaseOutParam(kQNaviSearchByPoint) {}
    int unPoiCount = 0;
    std::shared_ptr<std::vector<QMSearchPoiInfo>> poiArray;
};

// ---- 4 by name
class QNaviSearchByNameInParam : public QNaviSearchBaseInParam {
public:
    QNaviSearchByNameInParam() : QNaviSearchBaseInParam(kQNaviSearchByName) {}
    int nDistrictID = 0;
    std::shared_ptr<QMSearchCircleRegion> circleRegion;
    std::string strName;
    int eSortType = 0;
    int unPoiCount = 0;
};
class QNaviSearchByNameOutParam : public QNaviSearchBaseOutParam {
public:
    QNaviSearchByNameOutParam() : QNaviSearchBaseOutParam(kQNaviSearchByName) {}
    int unPoiCount = 0;
    std::shared_ptr<std::vector<QMSearchPoiInfo>> poiArray;
};

// ---- 5 road crossings
class QNaviSearchRoadCrossInParam : public QNaviSearchBaseInParam {
public:
    QNaviSearchRoadCrossInParam() : QNaviSearchBaseInParam(kQNaviSearchRoadCross) {}
    int nDistrictID = 0;
    std::string strRoadName;
    int eSortType = 0;
    int unCrossCnt = 0;
};
class QNaviSearchRoadCrossOutParam : public QNaviSearchBaseOutParam {
public:
    QNaviSearchRoadCrossOutParam() : QNaviSearchBaseOutParam(kQNaviSearchRoadCross) {}
    std::shared_ptr<std::vector<QMSearchCross>> crossArray;
    int unCrossCnt = 0;
};

// ---- 6 points along the route ahead
class QNaviSearchByPolylineInParam : public QNaviSearchBaseInParam {
public:
    QNaviSearchByPolylineInParam() : QNaviSearchBaseInParam(kQNaviSearchByPolyline) {}
    int nDistrictID = 0;
    std::vector<QNaviSearchTypeId> typeIDArray;
    int eSortType = 0;
    int unPointCnt = 0;
};
class QNaviSearchByPolylineOutParam : public QNaviSearchBaseOutParam {
public:
    QNaviSearchByPolylineOutParam() : QNaviSearchBaseOutParam(kQNaviSearchByPolyline) {}
    int unPointCnt = 0;
    std::shared_ptr<std::vector<QMSearchPointInfo>> pointArray;
};

// ---- 7 by id
class QNaviSearchByIdInParam : public QNaviSearchBaseInParam {
public:
    QNaviSearchByIdInParam() : QNaviSearchBaseInParam(kQNaviSearchById) {}
    unsigned unId = 0;
};
class QNaviSearchByIdOutParam : public QNaviSearchBaseOutParam {
public:
    QNaviSearchByIdOutParam() : QNaviSearchBaseOutParam(kQNaviSearchById) {}
    std::shared_ptr<QMSearchPoiInfo> poiInfo;
};

// ---- 8 the district at a point
class QNaviGetDistrictByPointInParam : public QNaviSearchBaseInParam {
public:
    QNaviGetDistrictByPointInParam() : QNaviSearchBaseInParam(kQNaviGetDistrictByPoint) {}
    std::shared_ptr<QMSearchPoint> point;
};
class QNaviGetDistrictByPointOutParam : public QNaviSearchBaseOutParam {
public:
    QNaviGetDistrictByPointOutParam() : QNaviSearchBaseOutParam(kQNaviGetDistrictByPoint) {}
    std::shared_ptr<QMSearchDistrictInfo> districtInfo;
};

// ---- 9 by uid
class QNaviSearchPoiByUidInParam : public QNaviSearchBaseInParam {
public:
    QNaviSearchPoiByUidInParam() : QNaviSearchBaseInParam(kQNaviSearchPoiByUid) {}
    int nDistrictID = 0;
    std::string strUid;
};
class QNaviSearchPoiByUidOutParam : public QNaviSearchBaseOutParam {
public:
    QNaviSearchPoiByUidOutParam() : QNaviSearchBaseOutParam(kQNaviSearchPoiByUid) {}
    std::shared_ptr<QMSearchPoiInfo> poiInfo;
};

// ---- 10 the nearest place
class QNaviSearchNearestPoiByPointInParam : public QNaviSearchBaseInParam {
public:
    QNaviSearchNearestPoiByPointInParam() : QNaviSearchBaseInParam(kQNaviSearchNearestPoiByPoint) {}
    int nDistrictID = 0;
    std::shared_ptr<QMSearchPoint> point;
};
class QNaviSearchNearestPoiByPointOutParam : public QNaviSearchBaseOutParam {
public:
    QNaviSearchNearestPoiByPointOutParam() : QNaviSearchBaseOutParam(kQNaviSearchNearestPoiByPoint) {}
    std::shared_ptr<QMSearchPoiInfo> poiInfo;
};

// ---- 11 input suggestions
class QNaviGetInputSugInParam : public QNaviSearchBaseInParam {
public:
    QNaviGetInputSugInParam() : QNaviSearchBaseInParam(kQNaviGetInputSug) {}
    std::string preFix;
};
class QNaviGetInputSugOutParam : public QNaviSearchBaseOutParam {
public:
    QNaviGetInputSugOutParam() : QNaviSearchBaseOutParam(kQNaviGetInputSug) {}
    std::shared_ptr<std::vector<std::string>> sugArray;
};

// ---- 12 reverse geocoding
class QNaviSearchReverseGeoInParam : public QNaviSearchBaseInParam {
public:
    QNaviSearchReverseGeoInParam() : QNaviSearchBaseInParam(kQNaviSearchReverseGeo) {}
    std::shared_ptr<QMSearchPoint> point;
};
class QNaviSearchReverseGeoOutParam : public QNaviSearchBaseOutParam {
public:
    QNaviSearchReverseGeoOutParam() : QNaviSearchBaseOutParam(kQNaviSearchReverseGeo) {}
    std::shared_ptr<QMSearchPoiInfo> poiInfo;
    std::shared_ptr<QMSearchDistrictInfo> districtInfo;
};

// ---- 13 a district by its id
class QNaviGetDistrictInfoByIdInParam : public QNaviSearchBaseInParam {
public:
    QNaviGetDistrictInfoByIdInParam() : QNaviSearchBaseInParam(kQNaviGetDistrictInfoById) {}
    int nDistrictID = 0;
};
class QNaviGetDistrictInfoByIdOutParam : public QNaviSearchBaseOutParam {
public:
    QNaviGetDistrictInfoByIdOutParam() : QNaviSearchBaseOutParam(kQNaviGetDistrictInfoById) {}
    std::shared_ptr<QMSearchDistrictInfo> districtInfo;
};

class QNaviSearchOperation;

// Told the outcome: searchFinished for result code 6, searchFailed for any
// other code or no result. Both may be left as they are. A page that has
// left its stack by the time the answer comes is told neither, only
// searchDropped (to take down what it showed while waiting).
class QNaviSearchOperationDelegate {
public:
    virtual ~QNaviSearchOperationDelegate() = default;
    virtual void searchFinished(QNaviSearchOperation* /*operation*/) {}
    virtual void searchFailed(QNaviSearchOperation* /*operation*/) {}
    virtual void searchDropped(QNaviSearchOperation* /*operation*/) {}
};

class QNaviSearchOperation : public std::enable_shared_from_this<QNaviSearchOperation> {
public:
    // initWithInParam:andDelegate: (the delegate is not retained). Made
    // through make_shared: an asynchronous run holds the operation.
    QNaviSearchOperation(std::shared_ptr<QNaviSearchBaseInParam> inParam, QNaviSearchOperationDelegate* delegate);
    ~QNaviSearchOperation();
    QNaviSearchOperation(const QNaviSearchOperation&) = delete;
    QNaviSearchOperation& operator=(const QNaviSearchOperation&) = delete;

    // Runs the query on the calling thread, then tells the delegate there.
    void startSearchSync();
    // Starts the worker unless the operation has had one; returns at once.
    void startSearchAsync();
    // Detaches the delegate, cancels the engine query, drops the worker;
    // a result that exists gets code 4. Never waits.
    void cancleSearch();

    const std::shared_ptr<QNaviSearchBaseInParam>& inParam() const { return inParam_; }
    // nil until a query method ran (no search handle, or an unknown kind).
    std::shared_ptr<QNaviSearchBaseOutParam> resultParam() const;
    // The out-param as its kind's class (null when it is another).
    template <typename T>
    std::shared_ptr<T> result() const {
        return std::dynamic_pointer_cast<T>(resultParam());
    }
    QNaviSearchOperationDelegate* delegate() const { return delegate_; }
    void setDelegate(QNaviSearchOperationDelegate* d) { delegate_ = d; }
    // Free context of the caller (main thread).
    std::map<std::string, std::string>& userInfo() { return userInfo_; }
    void setUserInfo(std::map<std::string, std::string> info) { userInfo_ = std::move(info); }
    // Whether the operation has had its worker.
    bool hasThread() const { return started_; }

    // The engine search handle (the application manager switches to
    // online when none exists).
    static void* getSearchHandle();

    // ---- the internal steps
    void searchSync();
    void doSearch();
    void doAfterSearch();
    void searchPoiByCircle();
    void searchPointByCircle();
    void searchByPoint();
    void searchByName();
    void searchRoadCross();
    void searchByPolyline();
    void searchById();
    void getDistictByPoint();
    void searchPoiByUid();
    void searchNearestPoiByPoint();
    void getInputSug();
    void reverseGeo();
    void getDistrictInfoById();

private:
    // Publishes the outcome of a query method (code 4 once cancelled).
    void publish(std::shared_ptr<QNaviSearchBaseOutParam> out);

    std::shared_ptr<QNaviSearchBaseInParam> inParam_;
    QNaviSearchOperationDelegate* delegate_ = nullptr;  // main thread only
    std::map<std::string, std::string> userInfo_;
    mutable std::mutex lock_;  // _outParam between the worker and the main thread
    std::shared_ptr<QNaviSearchBaseOutParam> outParam_;
    bool started_ = false;  // main thread: the worker was started
    std::atomic<bool> cancelled_{false};
};
