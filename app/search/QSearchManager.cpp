/*
 * Holds what a search needs besides the query itself: a saved history of texts, the city to search
 * in, the user's position and a table from category names to ids. History and the last selected
 * city are kept in one lite storage reached through Store(), and each change is saved at once. The
 * search district is found by falling back from the city picker to the position, then to the
 * downloaded cities, then to a fixed city. A position request parks a pair of handlers, which a
 * location notification or a delayed run-loop call later takes and clears, so one request gets at
 * most one answer. The sources of cities, picker and position are replaceable functions that the
 * constructor points at the app's singletons.
 */
#include "app/search/QSearchManager.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "app/common/QLiteStorage.h"
#include "app/common/QNaviDegrees.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviNotifications.h"
#include "app/location/QMapLocationManager.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/offline/OfflineResModel.h"
#include "app/search/QCityPickerModel.h"
#include "app/search/QNaviSearchOperation.h"
#include "app/widgets/QAlertViewManager.h"
#include "engine/guidance/util/CoordTransform.h"
#include "engine/guidance/util/NaviGeo.h"
#include "platform/device/Device.h"
#include "platform/plist/Plist.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"
#include "vi/vos/vsi/VFile.h"

using tamor_platform::PlistValue;

const char* const kSearchHistoryListKey = "SearchHistoryList";
const char* const kLastSelectedCityIDKey = "kLastSelectedCityIDKey";
const char* const kCatalogStorageFileName = "catalogStorage.dat";
const char* const kCatalogStorageCacheName = "catalogStorageVer1";

namespace {

QSearchManager* g_manager = nullptr;
// A function-local static is built on first use, so the opener can be set before any manager
// exists, and it survives releaseManager().
std::function<void()>& DataManagerOpener() {
    static std::function<void()> open;
    return open;
}

// Ties the alert shown by isCityDownloaded to the answer handled in Clicked.
constexpr int kMissingDataAlertTag = 0;
constexpr int kDownloadButton = 1;

// The integer a text starts with (after blanks), 0 when none: how the
// offline items' ids are read.
int IntValue(const std::string& s) {
    const char* p = s.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    // No digits were consumed, as with "abc". The 0 returned here is what availableCities takes
    // for an unusable id.
    if (end == p) return 0;
    // Clamped rather than cut to its low bits: "99999999999" gives 2147483647.
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// The length of the white space or line break at s[i] (ASCII, no-break
// space, ideographic space and the other Unicode spaces), 0 for none.
std::size_t SpaceAt(const std::string& s, std::size_t i) {
    // Plain char may be signed, in which case a comparison with 0xC2 or 0xE3 would never hold.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (c == 0xC2 && i + 1 < s.size() &&
        (static_cast<unsigned char>(s[i + 1]) == 0xA0 || static_cast<unsigned char>(s[i + 1]) == 0x85))
        return 2;
    // compare() shortens its range at the end of the string, so a sequence that is cut off just
    // differs and nothing is read past the end.
    if (c == 0xE3 && s.compare(i, 3, "\xE3\x80\x80") == 0) return 3;  // U+3000
    if (c == 0xE2 && i + 2 < s.size()) {
        const auto b = static_cast<unsigned char>(s[i + 1]), d = static_cast<unsigned char>(s[i + 2]);
        if (b == 0x80 && (d <= 0x8A || d == 0xA8 || d == 0xA9 || d == 0xAF)) return 3;  // U+2000..200A, 2028/9, 202F
        if (b == 0x81 && d == 0x9F) return 3;                                           // U+205F
    }
    return 0;
}

// Strips by whole characters, so a multi-byte space goes completely or stays completely. Text made
// only of spaces gives an empty string.
std::string Trim(const std::string& s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const std::size_t n = SpaceAt(s, begin);
        if (n == 0) break;
        begin += n;
    }
    // From the back: find the last non-space by walking forward.
    std::size_t end = begin, i = begin;
    // Spaces move i but not end, so inner spaces are kept and trailing ones dropped. For " a b "
    // begin is 1, end becomes 2 after the a and 4 after the b, which leaves "a b".
    while (i < s.size()) {
        const std::size_t n = SpaceAt(s, i);
        if (n) {
            i += n;
        } else {
            // Steps over the continuation bytes too, so that SpaceAt is asked only at the start of
            // a character.
            ++i;
            while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
            end = i;
        }
    }
    return s.substr(begin, end - begin);
}

std::string Lower(std::string s) {
    // tolower is undefined for negative values, hence the cast to unsigned char. In the "C" locale
    // only A to Z change, and the bytes of UTF-8 characters stay as they are.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Every lead byte is followed by its continuation bytes.
bool SearchValidUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the length: 110 means 2, 1110 means 3 and 11110
        // means 4. A stray continuation byte or a value from 0xF8 up gives 0 and is refused.
        const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Must come before the inner loop, which reads up to s[i + len - 1].
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// A field scanned as a hexadecimal number: an optional "0x", then the hex
// digits up to the first other character; 0 without any.
uint32_t ScanHex(const std::string& s) {
    std::size_t i = 0;
    // The prefix is skipped only when a hex digit follows it. Otherwise the scan starts at the '0'
    // and stops at the 'x', giving 0.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && std::isxdigit(static_cast<unsigned char>(s[2])))
        i = 2;
    uint64_t v = 0;
    for (; i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
        // "0x7B" runs through 7 and then 7 * 16 + 11 = 123.
        v = v * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        // Tested after each digit, so v stays far below the 64-bit limit however long the field
        // is, and the result saturates.
        if (v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(v);
}

// Empty pieces are kept: "a\t" split at the tab gives "a" and "", and an empty text gives one
// empty piece. parseCatalog relies on this when it counts fields.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

}  // namespace

// ---- the row model

std::shared_ptr<QSearchSugModel> QSearchSugModel::modelWithName(const std::string& name, int type) {
    auto m = std::make_shared<QSearchSugModel>();
    m->name = name;
    m->type = type;
    return m;
}

// type works as a flag here: 0 reads as history, and any other value as a suggestion.
std::string QSearchSugModel::description() const { return name + "(" + (type ? "Suggestion" : "History") + ")"; }

// ---- the manager

QSearchManager* QSearchManager::shareManager() {
    if (!g_manager) g_manager = new QSearchManager();
    return g_manager;
}

// Pointers obtained earlier from shareManager() dangle after this, and the next shareManager()
// builds a new manager. Calling it with no manager is harmless, since deleting null does nothing.
void QSearchManager::releaseManager() {
    delete g_manager;
    g_manager = nullptr;
}

void QSearchManager::setDataManagerOpener(std::function<void()> open) { DataManagerOpener() = std::move(open); }

// The default sources look up their singleton at each call, not here, so building the manager
// doesn't fetch them and a replaced source takes effect at once.
QSearchManager::QSearchManager()
    : downloadedCities([] { return OfflineResModel::getInstance()->getDownloadedCity(); }),
      cityPicker([]() -> const QCityPickerModel* { return QCityPickerModel::getInstance(); }),
      locationSource([] { return QMapLocationManager::getInstance()->lastLocation(); }),
      locationServicesStatus([] { return QMapLocationManager::getLocationServicesStatus(); }) {
    auto& centre = tamor_platform::NotificationCenter::Default();
    centre.AddObserver(this, kQNotificationLocationSuccess, nullptr,
                       [this](const tamor_platform::Notification&) { locationSuccess(); });
    // A failed fix and location being switched off end a pending request in the same way.
    for (const char* name : {kQNotificationLocationFail, kQNotificationLocationUseClose})
        centre.AddObserver(this, name, nullptr, [this](const tamor_platform::Notification&) { locationFail(); });
}

// The observers and the delayed calls capture a bare this, so they have to be withdrawn before the
// object is gone.
QSearchManager::~QSearchManager() {
    tamor_platform::NotificationCenter::Default().RemoveObserversOf(this);
    tamor_platform::RunLoop::Main().CancelPerforms(PerformKey("locationSuccess"));
    tamor_platform::RunLoop::Main().CancelPerforms(PerformKey("locationFail"));
    // Only the alert this manager showed goes with it.
    qnavi::QAlertViewManager* alerts = qnavi::QAlertViewManager::getInstance();
    if (alerts->alertView() && alerts->alertView()->delegate == this) alerts->dismiss();
}

// An injected store takes precedence over the shared one. The reference is mutable even from const
// methods, which is how the const getters read through it.
QCommonLiteStorage& QSearchManager::Store() const { return store ? *store : *QCommonLiteStorage::getInstance(); }

// The object's address is part of the key, so cancelling a delayed call of one manager leaves
// those of another alone. Scheduling and cancelling must both build the key here, or they won't
// match.
std::string QSearchManager::PerformKey(const char* selector) const {
    std::ostringstream key;
    key << static_cast<const void*>(this) << ' ' << selector;
    return key.str();
}

// Returns the history in stored order, newest first. An empty text returns the whole list, which
// is how adding and removing load it; stored values that aren't strings are passed over.
std::vector<std::string> QSearchManager::getHistoryListByKeywords(const std::string& text) const {
    std::vector<std::string> list;
    for (const PlistValue& v : Store().getStorage().arrayValueForKey(kSearchHistoryListKey, {}))
        if (v.isString()) list.push_back(v.stringValue());
    if (text.empty() || list.empty()) return list;
    // Both sides are lowered, and a match may lie anywhere in the entry: "PAR" finds "spare".
    const std::string want = Lower(text);
    std::vector<std::string> found;
    for (const std::string& s : list)
        if (Lower(s).find(want) != std::string::npos) found.push_back(s);
    return found;
}

namespace {

// Replaces the complete stored list, so callers must pass every entry they want kept.
void StoreHistory(QCommonLiteStorage& store, const std::vector<std::string>& list) {
    PlistValue::Array array;
    for (const std::string& s : list) array.push_back(PlistValue(s));
    store.getStorage().setValue(PlistValue(std::move(array)), kSearchHistoryListKey);
    store.saveStorage();
}

}  // namespace

bool QSearchManager::addSearchHistory(const std::string& text) {
    // Trimming serves only this test. The text is stored as given, so "a" and "a " are separate
    // entries.
    if (Trim(text).empty()) return false;
    std::vector<std::string> list = getHistoryListByKeywords("");
    // Dropping the old copy first makes a repeated text move to the front: adding "a" to [b, a]
    // gives [a, b]. It also keeps a repeat from pushing out the oldest entry at the limit.
    list.erase(std::remove(list.begin(), list.end(), text), list.end());
    list.insert(list.begin(), text);
    if (list.size() > kHistoryLimit) list.resize(kHistoryLimit);
    StoreHistory(Store(), list);
    return true;
}

// Needs an exact match, including case, unlike the keyword lookup. One erase is enough because
// addSearchHistory keeps entries unique, and nothing is saved when the text isn't found.
bool QSearchManager::removeSearchHistory(const std::string& text) {
    std::vector<std::string> list = getHistoryListByKeywords("");
    auto it = std::find(list.begin(), list.end(), text);
    if (it == list.end()) return false;
    list.erase(it);
    StoreHistory(Store(), list);
    return true;
}

// Leaves an empty array under the key rather than removing the key.
void QSearchManager::clearSearchHistory() { StoreHistory(Store(), {}); }

std::vector<std::shared_ptr<QSearchSugModel>> QSearchManager::modelsByNames(const std::vector<std::string>& names,
                                                                            int type) {
    std::vector<std::shared_ptr<QSearchSugModel>> out;
    for (const std::string& n : names) out.push_back(QSearchSugModel::modelWithName(n, type));
    return out;
}

std::vector<CityResInfo> QSearchManager::availableCities() const {
    std::vector<CityResInfo> list = downloadedCities ? downloadedCities() : std::vector<CityResInfo>();
    // An id that reads as 0 can't be told from "no city" in lastSelectedCityID, so such entries
    // are dropped together with nameless ones.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const CityResInfo& c) { return IntValue(c.cityID) == 0 || c.cityName.empty(); }),
               list.end());
    return list;
}

// Empty only when there is no usable downloaded city. A stored id whose city is no longer in the
// list falls back to the first one, but the stored value isn't overwritten, so the choice returns
// if that city does.
std::optional<CityResInfo> QSearchManager::lastSelectedCity() const {
    const std::vector<CityResInfo> list = availableCities();
    if (list.empty()) return std::nullopt;
    // -1 stands for "nothing stored yet" and skips the search of the list.
    const int stored = Store().getStorage().intValueForKey(kLastSelectedCityIDKey, -1);
    if (stored != -1)
        for (const CityResInfo& c : list)
            if (IntValue(c.cityID) == stored) return c;
    return list.front();
}

void QSearchManager::setLastSelectedCity(const CityResInfo& city) { setLastSelectedCityID(IntValue(city.cityID)); }

int QSearchManager::lastSelectedCityID() const {
    const std::optional<CityResInfo> city = lastSelectedCity();
    return city ? IntValue(city->cityID) : 0;
}

// The id isn't checked against the downloaded cities; lastSelectedCity does that when it reads.
void QSearchManager::setLastSelectedCityID(int id) {
    Store().getStorage().setValue(PlistValue::Integer(id), kLastSelectedCityIDKey);
    Store().saveStorage();
}

std::shared_ptr<QCityModel> QSearchManager::curSearchDistrict() const {
    const QCityPickerModel* picker = cityPicker ? cityPicker() : nullptr;
    // An explicit choice in the picker wins over everything else, including the position.
    if (picker && picker->bHasSelected()) {
        const ProvinceObject* province = picker->theLastSelectedProvince();
        if (const CityObject* city = picker->theLastSelectedCity())
            return QCityModel::cityWithID(static_cast<int>(city->cID()),
                                          province ? static_cast<int>(province->pID()) : 0, city->cName());
        // With only a province chosen the city id is -1, which getCurSearchDistrictID leaves out
        // of its packed value.
        if (province) return QCityModel::cityWithID(-1, static_cast<int>(province->pID()), province->pName());
        // A picker that reports a selection but has neither city nor province ends here with a
        // default model; the later fallbacks aren't tried.
        return std::make_shared<QCityModel>();
    }
    // The district lookup runs synchronously on the calling thread, so it is started only for a
    // valid position. If it finds nothing, the downloaded cities are tried next.
    const QCoordinate here = lastLocation();
    if (here.valid())
        if (auto found = getCityWithLocation(here)) return found;
    const std::vector<CityResInfo> cities = availableCities();
    // The downloaded item's id goes into the province slot, the same slot isCityDownloaded looks
    // up.
    if (!cities.empty()) return QCityModel::cityWithID(-1, IntValue(cities.front().cityID), cities.front().cityName);
    return QCityModel::cityWithID(131, 1, "北京");
}

int QSearchManager::getCurSearchDistrictID() const {
    const std::shared_ptr<QCityModel> d = curSearchDistrict();
    // The province fills the upper 16 bits and the city the lower 16: province 2 with city 5 gives
    // 131072 + 5 = 131077. The shift is done unsigned so that a large or negative id doesn't
    // overflow a signed int.
    int id = static_cast<int>(static_cast<uint32_t>(d->provinceID) << 16);
    if (d->cityID != -1 && d->cityID != 0) id |= d->cityID & 0xFFFF;
    return id;
}

// Searches the unfiltered download list, so an entry without a name, which availableCities drops,
// can still be found.
std::optional<CityResInfo> QSearchManager::getCityWithID(int id) const {
    if (!downloadedCities) return std::nullopt;
    for (const CityResInfo& c : downloadedCities())
        if (IntValue(c.cityID) == id) return c;
    return std::nullopt;
}

// The check uses the province id, while the alert names the city. The call returns false without
// waiting for the user; the answer arrives later in Clicked.
bool QSearchManager::isCityDownloaded(const QCityModel& city, bool showAlert) {
    if (getCityWithID(city.provinceID)) return true;
    if (showAlert) {
        const std::string download = "下载";
        qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(
            kMissingDataAlertTag, "缺少地图数据", "缺少" + city.cityName + "地图数据,请进入数据管理下载地图数据。",
            this, "取消", &download);
    }
    return false;
}

void QSearchManager::Clicked(tamor_platform::AlertView& alert, int buttonIndex) {
    // Other alerts and the cancel button are ignored.
    if (alert.tag() != kMissingDataAlertTag || buttonIndex != kDownloadButton) return;
    if (DataManagerOpener()) DataManagerOpener()();
}

// Blocks until the search has finished. Null covers a failed search as well as a point without a
// district, and curSearchDistrict then goes on to its next fallback.
std::shared_ptr<QCityModel> QSearchManager::getCityWithLocation(QCoordinate c) const {
    auto in = std::make_shared<QNaviGetDistrictByPointInParam>();
    // The search point takes longitude first, in converted units, whereas QCoordinate lists
    // latitude first.
    in->point =
        std::make_shared<QMSearchPoint>(qnavi::unitsFromDegrees(c.longitude), qnavi::unitsFromDegrees(c.latitude));
    QNaviSearchOperation op(in, nullptr);
    op.startSearchSync();
    const auto out = op.result<QNaviGetDistrictByPointOutParam>();
    if (!out || out->resultCode != kQNaviSearchSucceeded || !out->districtInfo) return nullptr;
    const QMSearchDistrictInfo& d = *out->districtInfo;
    return QCityModel::cityWithID(d.nCityID, d.nProviceID, d.strName);
}

// Also a blocking search. It prefers the place's description, then its name, then the district's
// name; no value means that none of these could be had.
std::optional<std::string> QSearchManager::getDescriptionWithLocation(QCoordinate c) const {
    auto in = std::make_shared<QNaviSearchReverseGeoInParam>();
    in->point =
        std::make_shared<QMSearchPoint>(qnavi::unitsFromDegrees(c.longitude), qnavi::unitsFromDegrees(c.latitude));
    QNaviSearchOperation op(in, nullptr);
    op.startSearchSync();
    const auto out = op.result<QNaviSearchReverseGeoOutParam>();
    if (!out) return std::nullopt;
    if (out->poiInfo && !out->poiInfo->strDiscription.empty()) return out->poiInfo->strDiscription;
    if (out->poiInfo && !out->poiInfo->strName.empty()) return out->poiInfo->strName;
    if (out->districtInfo) return out->districtInfo->strName;
    return std::nullopt;
}

float QSearchManager::distanceFrom(QCoordinate from, QCoordinate to) {
    // The position struct is filled with longitude first, the reverse of QCoordinate.
    const navi::_NE_Pos_t a{from.longitude, from.latitude}, b{to.longitude, to.latitude};
    return static_cast<float>(navi::NE_GetGeoDistance(&a, &b));
}

// Takes metres. 850 gives "850.0m", 1234 gives "1.2km", and from 1000000 on the kilometres are
// whole and cut off, not rounded: 1234567 gives "1234km".
std::string QSearchManager::distanceText(double d) {
    char text[32];
    if (d >= 1000000)
        std::snprintf(text, sizeof text, "%dkm", static_cast<int>(d / 1000));
    else if (d >= 1000)
        std::snprintf(text, sizeof text, "%.1fkm", d / 1000);
    else
        std::snprintf(text, sizeof text, "%.1fm", d);
    return text;
}

// Every failure, be it no source, no fix, an invalid fix or a failed conversion, comes back as the
// invalid coordinate, so callers tell them from a position with valid().
QCoordinate QSearchManager::lastLocation() const {
    const std::optional<tamor_platform::LocationFix> fix = locationSource ? locationSource() : std::nullopt;
    if (!fix) return QCoordinate::invalid();
    const QCoordinate wgs{fix->latitude, fix->longitude};
    if (!wgs.valid()) return QCoordinate::invalid();
    double lon = 0, lat = 0;
    // The fix is taken as WGS-84 and converted to GCJ-02, so everything here that builds on
    // lastLocation() works with shifted coordinates. A result other than 0 means the conversion
    // failed.
    if (navi::NE_CoordTransform("wgs84ll", "gcj02ll", fix->longitude, fix->latitude, &lon, &lat) != 0)
        return QCoordinate::invalid();
    return QCoordinate{lat, lon};
}

std::pair<int, int> QSearchManager::currentLocationInMC() const {
    const QCoordinate here = lastLocation();
    const double ll[2] = {here.longitude, here.latitude};
    int mc[2] = {0, 0};
    naviLogicCalls().utilLLToMC(ll, mc);
    return {mc[0], mc[1]};
}

// False means that the request wasn't taken and the handlers won't be called. With both handlers
// empty it merely tells whether location can be used, and a request already waiting is left alone.
bool QSearchManager::getLocation(SuccessHandler success, FailHandler fail) {
    if (!locationServicesStatus || locationServicesStatus() != 0) return false;
    if (!success && !fail) return true;
    // There is room for one request: a newer one replaces the waiting handlers, which are then
    // dropped without a call.
    successHandler_ = std::move(success);
    failHandler_ = std::move(fail);
    auto& loop = tamor_platform::RunLoop::Main();
    if (lastLocation().valid()) {
        loop.CancelPerforms(PerformKey("locationSuccess"));
        // Even a position that is already known is reported through the run loop, so the handler
        // doesn't run inside getLocation.
        loop.PerformAfter(PerformKey("locationSuccess"), kLocationSuccessDelayMs, [this] { locationSuccess(); });
    } else {
        // Cancelling first restarts the time limit for a repeated request. A success notification
        // that arrives before the limit ends the wait early.
        loop.CancelPerforms(PerformKey("locationFail"));
        loop.PerformAfter(PerformKey("locationFail"), kLocationFailDelayMs, [this] { locationFail(); });
    }
    return true;
}

void QSearchManager::locationSuccess() {
    // Location notifications also arrive when nobody has asked, and then there is nothing to
    // answer.
    if (!successHandler_ && !failHandler_) return;
    // Cleared before the call, so that a handler may ask again.
    SuccessHandler success = std::move(successHandler_);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly for the
    // test above to work next time.
    successHandler_ = nullptr;
    failHandler_ = nullptr;
    // Without this the time limit of the answered request could later fail a new one.
    tamor_platform::RunLoop::Main().CancelPerforms(PerformKey("locationFail"));
    // The position is read now rather than when the request was made, so the handler gets the
    // newest one. It must still check valid(), as the conversion may fail.
    if (success) success(lastLocation());
}

void QSearchManager::locationFail() {
    if (!successHandler_ && !failHandler_) return;
    FailHandler fail = std::move(failHandler_);
    successHandler_ = nullptr;
    failHandler_ = nullptr;
    // A failure notification can come before the time limit, whose call would otherwise still be
    // waiting.
    tamor_platform::RunLoop::Main().CancelPerforms(PerformKey("locationFail"));
    if (fail) fail();
}

// Each line holds a hexadecimal id, a tab and a name. "10\tfood\r" maps "food" to 16, the trim
// taking off the carriage return of a CRLF file.
std::map<std::string, uint32_t> QSearchManager::parseCatalog(const std::string& text) {
    std::map<std::string, uint32_t> table;
    for (const std::string& line : Split(text, '\n')) {
        const std::vector<std::string> fields = Split(line, '\t');
        // Blank lines and lines with more or fewer tabs are skipped without failing the whole
        // text.
        if (fields.size() != 2) continue;
        const uint32_t id = ScanHex(Trim(fields[0]));
        const std::string name = Trim(fields[1]);
        // ScanHex gives 0 for an unreadable id, so 0 can't be used as one. If a name occurs twice,
        // the later line wins.
        if (!name.empty() && id != 0) table[name] = id;
    }
    return table;
}

// The table is loaded once, on first use, and the manager owns it; the pointer must not be kept
// past releaseManager().
const std::map<std::string, uint32_t>* QSearchManager::catalogStorage() {
    if (catalogLoaded_) return catalog_ ? &*catalog_ : nullptr;
    // Set before loading, so a failure is remembered too: later calls return null without touching
    // the files again.
    catalogLoaded_ = true;
    const std::string cache =
        catalogCachePath.empty() ? QNaviLiteStorage::getDBPath(kCatalogStorageCacheName) : catalogCachePath;
    PlistValue cached;
    // A readable cache wins over the source file, so a changed source file has no effect until the
    // cache is removed or gets another name.
    if (!cache.empty() && tamor_platform::LoadPlist(cache, &cached) && cached.isDictionary()) {
        std::map<std::string, uint32_t> table;
        for (const auto& [name, value] : cached.dictionaryValue())
            if (value.isNumber()) table[name] = static_cast<uint32_t>(value.integerValue());
        catalog_ = std::move(table);
        return &*catalog_;
    }
    const std::string file = catalogFilePath.empty()
                                 ? tamor_platform::Device::AppPackageDirectory() + kCatalogStorageFileName
                                 : catalogFilePath;
    std::string text;
    // A FIFO in its place is refused, never waited on.
    if (!_tamor_vi::VReadWholeFile(file, &text) || !SearchValidUtf8(text)) return nullptr;
    catalog_ = parseCatalog(text);
    // Saving the cache is optional: its result isn't checked, because the table is already in
    // memory and a missing cache only means parsing again in the next run.
    if (!cache.empty()) {
        PlistValue::Dictionary dict;
        for (const auto& [name, id] : *catalog_) dict[name] = PlistValue::Integer(id);
        tamor_platform::WritePlistXml(cache, PlistValue(std::move(dict)));
    }
    return &*catalog_;
}

const std::vector<QHotCatalog>& QSearchManager::hotCatalogList() {
    // Built once and kept for the life of the process, so callers may hold on to the reference.
    static const std::vector<QHotCatalog> list = {
        {"加油站", "jiayouzhan", {0x7B40}}, {"停车场", "tingchechang", {0x7B00}}, {"汽车服务", "qichefuwu", {0x2000}},
        {"银行", "yinhang", {0x4040}},      {"餐饮", "canyin", {0x0800}},         {"酒店", "jiudian", {0x1000}},
        {"景点", "jingdian", {0x6000}},     {"厕所", "cesuo", {0x2C80}},          {"更多", "gengduo", {0x0800}},
    };
    return list;
}

// Null entries are skipped, so the result may be shorter than the input and positions in the two
// lists need not correspond.
std::vector<QFavoriteItemPtr> QSearchManager::searchPoi2FavoritePoi(
    const std::vector<std::shared_ptr<QMSearchPoiInfo>>& pois) {
    std::vector<QFavoriteItemPtr> out;
    for (const auto& p : pois) {
        if (!p) continue;
        auto item = std::make_shared<QFavoriteItem>();
        item->poiID = p->unID;
        item->poiType = 1;
        item->poiName = p->strName;
        item->otherName = p->strAliasName;
        // Without a view point the location keeps the item's default value.
        if (p->viewPoint)
            item->poiLocation = {static_cast<uint32_t>(p->viewPoint->longitude),
                                 static_cast<uint32_t>(p->viewPoint->latitude)};
        item->address = p->strDiscription;
        // A favourite has room for one number, so just the first is carried over.
        if (!p->telArray.empty()) item->tel = p->telArray.front();
        out.push_back(item);
    }
    return out;
}
