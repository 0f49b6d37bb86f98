/*
 * Keeps three lists of offline items (all, downloaded, still downloading), fills them through the
 * download engine adapter and hands the screens' requests on to it. The list of all items supplies
 * names and sizes, the adapter's mission data the states; the refresh methods join the two by
 * cityID. The lists are shared, unguarded state and are rebuilt in place, so a pointer into one
 * lasts only until its next rebuild. With a null adapter the yes/no questions answer false.
 */
#include "app/offline/OfflineResModel.h"

#include <memory>
#include <mutex>

#include "app/offline/OfflineDownloadEngine.h"

namespace {

// Guards only the making and releasing of g_model; calls on the model itself run without it.
std::mutex g_lock;
std::unique_ptr<OfflineResModel> g_model;

}  // namespace

// The lock makes two first callers get the same model. The pointer handed out stays owned by
// g_model: it dangles after releaseInstance, and the next call then builds a new model with
// freshly loaded lists.
OfflineResModel* OfflineResModel::getInstance() {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_model) g_model = std::make_unique<OfflineResModel>(OfflineDownloadEngine::sharedInstance());
    return g_model.get();
}

void OfflineResModel::releaseInstance() {
    std::lock_guard<std::mutex> g(g_lock);
    g_model.reset();
}

OfflineResModel::OfflineResModel(OfflineDownloadEngine* engine) : _engine(engine) { initConfigInfo(); }

void OfflineResModel::initConfigInfo() {
    if (_engine) _engine->initConfigInfo(&allCities);
}

// Only the first call loads the whole list. Later calls change names and sizes inside the existing
// entries, then pass the list on for the missions' states.
void OfflineResModel::updateAllCities() {
    if (!_engine) return;
    if (allCities.empty())
        initConfigInfo();
    else
        refreshNamesAndSizes();
    _engine->getAllDataContext(&allCities);
}

// Loads the table into a scratch list and copies three fields for each matching cityID, because
// loading it into allCities would reset the states. An item missing from the fresh table keeps its
// old values. Needs a non-null _engine, which both callers check.
void OfflineResModel::refreshNamesAndSizes() {
    std::vector<CityResInfo> now;
    _engine->initConfigInfo(&now);
    for (CityResInfo& c : allCities) {
        if (const CityResInfo* n = findCityFromCityList(&now, c.cityID)) {
            c.cityName = n->cityName;
            c.baseSize = n->baseSize;
            c.updateSize = n->updateSize;
        }
    }
}

// Both lists are emptied before the adapter is looked at, so a model without one shows no missions
// instead of old ones. allCities is refreshed first because updateCityInfoStatus copies out of it.
void OfflineResModel::updateDownloadCity() {
    downloadedCity.clear();
    downloadingCity.clear();
    if (!_engine) return;
    if (!allCities.empty()) refreshNamesAndSizes();
    _engine->getDownloadDataContext(&downloadedCity, &downloadingCity);
    for (CityResInfo& c : downloadingCity) updateCityInfoStatus(&c);
    for (CityResInfo& c : downloadedCity) updateCityInfoStatus(&c);
}

// Copies the name and the two sizes only; item->status is left alone. An id that allCities does
// not know leaves the item unchanged.
void OfflineResModel::updateCityInfoStatus(CityResInfo* item) {
    if (!item) return;
    if (allCities.empty()) initConfigInfo();
    const CityResInfo* known = findCityFromCityList(&allCities, item->cityID);
    if (!known) return;
    item->cityName = known->cityName;
    item->baseSize = known->baseSize;
    item->updateSize = known->updateSize;
}

void OfflineResModel::updateCityInfoOfMainPage(const std::string& id) {
    if (!_engine) return;
    if (CityResInfo* c = findCityFromCityList(&downloadedCity, id)) _engine->getCityInfoContext(c);
    if (CityResInfo* c = findCityFromCityList(&downloadingCity, id)) _engine->getCityInfoContext(c);
}

void OfflineResModel::updateCityInfoOfSubPage(const std::string& id) {
    if (!_engine) return;
    if (CityResInfo* c = findCityFromCityList(&allCities, id)) _engine->getCityInfoContext(c);
}

void OfflineResModel::resetCityInfoStatus(const std::string& id) {
    if (CityResInfo* c = findCityFromCityList(&allCities, id)) c->status = -1;
}

// Returns the first match as a pointer into the caller's vector, so it must not be kept across a
// change of that vector. A null list or an empty id finds nothing.
CityResInfo* OfflineResModel::findCityFromCityList(std::vector<CityResInfo>* list, const std::string& id) {
    if (!list || id.empty()) return nullptr;
    for (CityResInfo& c : *list)
        if (c.cityID == id) return &c;
    return nullptr;
}

// Works on a local vector, so downloadedCity and the count taken from it do not change.
std::vector<CityResInfo> OfflineResModel::getDownloadedCity() {
    std::vector<CityResInfo> list;
    if (!_engine) return list;
    _engine->getDownloadDataContext(&list);
    for (CityResInfo& c : list) updateCityInfoStatus(&c);
    return list;
}

void OfflineResModel::add(const std::string& id) {
    if (_engine && !id.empty()) _engine->downloadDataRequest(id);
}

// True means that the request was handed on, not that the download runs. The same holds for
// startAll, stop, stopAll and import, while update, updateAll and remove pass on the adapter's own
// answer.
bool OfflineResModel::start(const std::string& id) {
    if (!_engine || id.empty()) return false;
    _engine->start(id);
    return true;
}

bool OfflineResModel::startAll(int flag) {
    if (!_engine) return false;
    _engine->startAll(flag);
    return true;
}

bool OfflineResModel::stop(const std::string& id) {
    if (!_engine || id.empty()) return false;
    _engine->pause(id);
    return true;
}

bool OfflineResModel::stopAll(int kind) {
    if (!_engine) return false;
    _engine->pauseAll(kind);
    return true;
}

bool OfflineResModel::update(const std::string& id) { return _engine && _engine->update(id); }

bool OfflineResModel::updateAll() { return _engine && _engine->updateAll(); }

bool OfflineResModel::remove(const std::string& id) { return _engine && !id.empty() && _engine->remove(id); }

bool OfflineResModel::import(const std::string& id, int32_t size) {
    if (!_engine || id.empty()) return false;
    _engine->importMission(id, size);
    return true;
}

void OfflineResModel::saveDownloadStatusStorage() {
    if (_engine) _engine->saveDownloadStatusStorage();
}

void OfflineResModel::releaseTheLock(bool release) {
    if (_engine) _engine->releaseTheLock(release);
}

void OfflineResModel::refreshUpdateStatusAccordingEngine() {
    if (!_engine) return;
    // An item whose download list is still being asked for stays so
    // (请求下载中) through the rebuild, until its request ends: reset here,
    // its row showed the download button again with no word of why.
    std::vector<std::string> requested;
    // Ids are collected, not pointers, because the rebuild may replace the entries they would
    // point to.
    for (const CityResInfo& c : allCities)
        if (c.status == 8) requested.push_back(c.cityID);
    _engine->initConfigInfo(&allCities);
    for (const std::string& id : requested)
        if (CityResInfo* c = findCityFromCityList(&allCities, id)) c->status = 8;
    _engine->refreshUpdateStatusAccordingEngine();
}

bool OfflineResModel::isDataReady() const { return _engine && _engine->isDataReady(); }
bool OfflineResModel::isProvinceDownloaded(const std::string& id) const {
    return _engine && _engine->checkCityDownloaded(id);
}
bool OfflineResModel::checkImportData(const std::string& id) const {
    return _engine && _engine->checkImportCityData(id);
}
bool OfflineResModel::hasOtherMission() const { return _engine && _engine->hasOtherMission(); }
bool OfflineResModel::hasMissionUpdating() const { return _engine && _engine->hasMissionUpdating(); }
bool OfflineResModel::hasMissionNeedUpdate() const { return _engine && _engine->hasMissionNeedUpdate(); }
bool OfflineResModel::isAllMissionStart() const { return _engine && _engine->isAllMissionStart(); }
bool OfflineResModel::isAllMissionPause() const { return _engine && _engine->isAllMissionPause(); }
bool OfflineResModel::isAllMissionNeedUpdate() const { return _engine && _engine->isAllMissionNeedUpdate(); }
