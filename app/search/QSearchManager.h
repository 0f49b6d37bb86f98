#pragma once
// What the search, map and quick-navigation pages share around a search
// that is not the query itself: the user's search history, the cities
// whose offline data is on the phone and the district to search in, the
// current position on the search's datum (GCJ-02) and a one-shot position
// request, the category table (category name → engine type id) and the
// nine hot categories of the nearby page, distances, and search results
// as favourites. Also the row model of the history and suggestion lists
// and two plain values nothing fills yet. Main thread only.
//
// Stored in the common store: "SearchHistoryList" (texts, newest first,
// at most ten) and "kLastSelectedCityIDKey" (the city chosen last, -1
// none). The category table comes from the package's "catalogStorage.dat"
// (one category a line: hexadecimal id, tab, name) and is cached as a
// property list at the lite-store path of "catalogStorageVer1": the cache,
// once written, wins; a changed file is read under a new cache name only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/offline/CityResInfo.h"
#include "app/search/QCityModel.h"
#include "app/search/QFavoriteModel.h"
#include "app/search/QMSearchPoiInfo.h"
#include "platform/location/Location.h"
#include "platform/ui/Controls.h"

class QCityPickerModel;
class QCommonLiteStorage;

// A position in degrees (latitude first, as the pages hold it).
struct QCoordinate {
    double latitude = -180;
    double longitude = -180;
    // The invalid coordinate (what "no position" is).
    static QCoordinate invalid() { return QCoordinate(); }
    bool valid() const { return latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180; }
};

// One row of the history and suggestion lists.
class QSearchSugModel {
public:
    static std::shared_ptr<QSearchSugModel> modelWithName(const std::string& name, int type);
    std::string name;
    int type = 0;  // 0 a history entry; anything else a suggestion (the pages use 1)
    // "NAME(History)" or "NAME(Suggestion)".
    std::string description() const;
};

// Plain values the pages may carry; nothing fills them yet.
class QSearchResultModel {
public:
    std::string name, detail;
    QCoordinate location{0, 0};
    int type = 0;
};
class QSearchQueryModel {
public:
    std::string city, query;
    QCoordinate location;  // invalid until set
};

// One hot category of the nearby page.
struct QHotCatalog {
    std::string catalogName;
    std::string iconName;
    std::vector<int> typeIDs;
};

// Keys of the common store.
extern const char* const kSearchHistoryListKey;     // "SearchHistoryList"
extern const char* const kLastSelectedCityIDKey;    // "kLastSelectedCityIDKey"
extern const char* const kCatalogStorageFileName;   // "catalogStorage.dat"
extern const char* const kCatalogStorageCacheName;  // "catalogStorageVer1"

class QSearchManager : public tamor_platform::AlertDelegate {
public:
    static constexpr std::size_t kHistoryLimit = 10;
    static constexpr uint64_t kLocationSuccessDelayMs = 100;
    static constexpr uint64_t kLocationFailDelayMs = 10000;

    // The shared manager, made on first use; releaseManager drops it.
    static QSearchManager* shareManager();
    static void releaseManager();

    // Observes the location manager's three notifications.
    QSearchManager();
    ~QSearchManager() override;
    QSearchManager(const QSearchManager&) = delete;
    QSearchManager& operator=(const QSearchManager&) = delete;

    // ---- where it looks (the shared services unless set; tools and tests
    // set their own)
    std::function<std::vector<CityResInfo>()> downloadedCities;                  // the offline model's downloaded items
    std::function<const QCityPickerModel*()> cityPicker;                         // may answer null
    std::function<std::optional<tamor_platform::LocationFix>()> locationSource;  // WGS-84
    std::function<int()> locationServicesStatus;                                 // 0 usable
    QCommonLiteStorage* store = nullptr;                                         // the common store when null
    std::string catalogFilePath;   // the package's "catalogStorage.dat" when empty
    std::string catalogCachePath;  // the lite-store path of "catalogStorageVer1" when empty
    // What the missing-data alert's "下载" does (the offline-data page,
    // which lies above this library); nothing when unset.
    static void setDataManagerOpener(std::function<void()> open);

    // ---- search history
    // The stored history; with a text, the entries holding it (case
    // ignored), in stored order.
    std::vector<std::string> getHistoryListByKeywords(const std::string& text) const;
    // Records a search at the front (an equal entry moves there); false for
    // a text of white space only. Stored as typed.
    bool addSearchHistory(const std::string& text);
    bool removeSearchHistory(const std::string& text);
    void clearSearchHistory();
    static std::vector<std::shared_ptr<QSearchSugModel>> modelsByNames(const std::vector<std::string>& names, int type);

    // ---- cities and districts
    // The downloaded items usable as search cities: every entry with a
    // non-zero id and a name.
    std::vector<CityResInfo> availableCities() const;
    // The stored last city among those, else the first; none without any.
    std::optional<CityResInfo> lastSelectedCity() const;
    void setLastSelectedCity(const CityResInfo& city);
    int lastSelectedCityID() const;
    void setLastSelectedCityID(int id);
    // The picker's choice, else the district at the position, else the
    // first usable city (as a province), else 北京 (131, province 1).
    std::shared_ptr<QCityModel> curSearchDistrict() const;
    // province << 16, with the city's low 16 bits unless the city is -1 or 0.
    int getCurSearchDistrictID() const;
    // The first downloaded item with that id.
    std::optional<CityResInfo> getCityWithID(int id) const;
    // Whether the city's province is downloaded; when not and showAlert,
    // the missing-data alert.
    bool isCityDownloaded(const QCityModel& city, bool showAlert);
    void Clicked(tamor_platform::AlertView& alert, int buttonIndex) override;
    // The district at a position (engine search); null when none.
    std::shared_ptr<QCityModel> getCityWithLocation(QCoordinate coordinate) const;
    // Address, else name of the place at a position, else its district's
    // name; none when the search found nothing.
    std::optional<std::string> getDescriptionWithLocation(QCoordinate coordinate) const;
    // Great-circle metres.
    static float distanceFrom(QCoordinate from, QCoordinate to);
    // A distance as the pages show it: "%.1fm" below 1 km, "%.1fkm" below
    // 1000 km, "%dkm" (whole kilometres) from there.
    static std::string distanceText(double metres);

    // ---- position
    // The last fix on GCJ-02, or the invalid coordinate.
    QCoordinate lastLocation() const;
    // The last fix in the map's Mercator units, truncated.
    std::pair<int, int> currentLocationInMC() const;
    using SuccessHandler = std::function<void(QCoordinate)>;
    using FailHandler = std::function<void()>;
    // A one-shot position request: success after 0.1 s with a fix at hand,
    // failure after 10 s without one, either sooner by the location
    // manager's notifications. false when location services are off or
    // refused. A second request replaces the first's handlers.
    bool getLocation(SuccessHandler success, FailHandler fail);
    void locationSuccess();
    void locationFail();
    bool locationPending() const { return successHandler_ || failHandler_; }

    // ---- categories
    // Category name → type id; null when neither cache nor file can be read.
    const std::map<std::string, uint32_t>* catalogStorage();
    // The table a category file's text makes (the rules of catalogStorage).
    static std::map<std::string, uint32_t> parseCatalog(const std::string& text);
    static const std::vector<QHotCatalog>& hotCatalogList();

    // ---- favourites
    static std::vector<QFavoriteItemPtr> searchPoi2FavoritePoi(
        const std::vector<std::shared_ptr<QMSearchPoiInfo>>& pois);

private:
    QCommonLiteStorage& Store() const;
    std::string PerformKey(const char* selector) const;

    SuccessHandler successHandler_;
    FailHandler failHandler_;
    bool catalogLoaded_ = false;
    std::optional<std::map<std::string, uint32_t>> catalog_;
};
