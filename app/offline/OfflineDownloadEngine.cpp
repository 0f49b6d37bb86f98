/*
 * Connects the data engine, the mission store and the pages that list offline packages. A start,
 * update or removal asks the engine first, records the outcome in the store and then posts the
 * mission id with an action number. Engine messages travel the other way: the observer copies each
 * into a dictionary, hands it to the main queue, and onHandleUpdateData applies it to the store
 * before the pages hear of it. A completed download also gets a thread of its own to rename and
 * import its files, which the destructor joins.
 */
#include "app/offline/OfflineDownloadEngine.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "app/common/DeviceInfo.h"
#include "app/common/QLiteStorage.h"
#include "app/offline/DownloadManager.h"
#include "app/offline/OfflineLogicCalls.h"
#include "app/offline/PinyinInitialOfHanzi.h"
#include "logic/src/navi_logic_msg.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/NotificationCenter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VLog.h"
#include "vi/vos/vsi/VMsg.h"

using navi_engine_data_manager::_NE_DM_DataItem_t;
using tamor_platform::NotificationCenter;
using tamor_platform::PlistValue;

const char* const kNaviNotificationOfflineResDownloadUpdate = "NaviNotificationOfflineResDownloadUpdate";
const char* const kNotificationDataDownloadComplete = "qnavi_NotificationDataDownloadComplete";
const char* const kNotificationDataUpdateComplete = "qnavi_NotificationDataUpdateComplete";
const char* const kNotificationDataUpdateStart = "qnavi_NotificationDataUpdateStart";
const char* const kNeedRestartEngine = "q_navi_config_need_restart_engine";
const char* const kNeedWaitEngineInit = "q_navi_config_need_wait_engine_init";

namespace {

// Guards creation, lookup and release of the shared engine. The pointer sharedInstance returns
// stays owned by g_sharedEngine, so it is valid only until releaseInstance.
std::mutex g_sharedEngineLock;
std::unique_ptr<OfflineDownloadEngine> g_sharedEngine;

// Below this much free space every download is paused.
constexpr int64_t kMinFreeDisk = 3 * 1024 * 1024;
// Room for the item table, in entries. The callers pass it in as the count and also bound their
// loops by it, so a larger count coming back cannot lead them past the vector.
constexpr unsigned kEngineTableCapacity = 36;

const OfflineLogicCalls& L() { return offlineLogicCalls(); }
void* H() { return L().getDataManagerHandle(); }
// Ids must be decimal text: atoi gives 0 for anything without a leading number, and 0 is also the
// number of the base package.
int N(const std::string& id) { return std::atoi(id.c_str()); }

// The item names come as UTF-16; the pages hold UTF-8.
std::string utf8Of(const std::u16string& s) {
    // char16_t and unsigned short are distinct types even at the same width, so the units are
    // copied instead of casting the pointer.
    const std::vector<unsigned short> units(s.begin(), s.end());
    return _tamor_vi::CVCMMap::Utf8Of(units.data(), static_cast<int>(units.size()));
}

// Saves at once, so the flag is written out with the change and does not wait for a later save.
// Without a common store the call does nothing.
void setCommonFlag(const char* key, bool on) {
    QCommonLiteStorage* common = QCommonLiteStorage::getInstance();
    if (!common) return;
    common->getStorage().setValue(PlistValue::Boolean(on), key);
    common->saveStorage();
}

void setNeedRestartEngine() { setCommonFlag(kNeedRestartEngine, true); }

}  // namespace

OfflineDownloadEngine* OfflineDownloadEngine::sharedInstance() {
    std::lock_guard<std::mutex> g(g_sharedEngineLock);
    if (!g_sharedEngine) g_sharedEngine = std::make_unique<OfflineDownloadEngine>(DownloadManager::sharedInstance());
    return g_sharedEngine.get();
}

void OfflineDownloadEngine::releaseInstance() {
    // Declared before the guard, so it is destroyed after the lock is released. The engine's
    // destructor joins threads, and callers of sharedInstance would otherwise be blocked for as
    // long as that takes.
    std::unique_ptr<OfflineDownloadEngine> old;
    std::lock_guard<std::mutex> g(g_sharedEngineLock);
    old = std::move(g_sharedEngine);
}

OfflineDownloadEngine::OfflineDownloadEngine(DownloadManager* store)
    : availableDiskSpace([] { return qnavi::UIDevice::availableDiskSpace(); }), store_(store) {
    // Comes after the members are initialized, since a message may arrive from another thread as
    // soon as the observer exists.
    registerNotification();
}

OfflineDownloadEngine::~OfflineDownloadEngine() {
    // The observer goes first, so that it starts no new work here. The finish threads are then
    // joined, because destroying a std::thread that is still joinable terminates the process.
    unregisterNotification();
    waitForFinishHandlers();
}

void OfflineDownloadEngine::registerNotification() {
    // The flag makes a repeated call harmless: a second observer would handle each engine message
    // twice.
    if (registered_) return;
    registered_ = true;
    NotificationCenter::Default().AddObserver(
        this, navi::kNotificationDownload, nullptr, [this](const tamor_platform::Notification& note) {
            if (!note.object) return;
            // The three values are read out during the callback and passed on by value, so nothing
            // later depends on the message object.
            const auto* m = static_cast<const _tamor_vi::_MsgParam_t*>(note.object);
            updateDownloadStatus(m->msgId, m->param1, m->param2);
        });
}

void OfflineDownloadEngine::unregisterNotification() {
    if (!registered_) return;
    registered_ = false;
    NotificationCenter::Default().RemoveObserversOf(this);
}

namespace {

void postDownloadUpdate(const std::string& id, int action) {
    PlistValue::Dictionary object;
    // An empty id is sent as a null value, which is how a change to the whole list is told from a
    // change to one mission. The action goes as text, for example "4". Observers get a pointer to
    // this local dictionary and must copy what they want to keep.
    object["currentID"] = id.empty() ? PlistValue() : PlistValue(id);
    object["currentAction"] = std::to_string(action);
    NotificationCenter::Default().Post(kNaviNotificationOfflineResDownloadUpdate, &object);
}

}  // namespace

void OfflineDownloadEngine::onNotifyDownloadStatus(const std::string& id, int action) {
    postDownloadUpdate(id, action);
}

bool OfflineDownloadEngine::setDownloading(const std::string& id) {
    if (store_->hasMission(id))
        store_->setMissionStatusDownloading(id);
    else
        store_->addMission(id);
    // Runs after the mission is certain to have been offered to the store, so that a newly added
    // one gets its size straight away.
    syncMissionSize(id);
    return true;
}

void OfflineDownloadEngine::syncMissionSize(const std::string& id) {
    // A new mission has no size; without this the lists showed 0 until the
    // next launch's reconciliation.
    std::vector<_NE_DM_DataItem_t> items(kEngineTableCapacity);
    // Capacity on the way in, number of entries on the way out. If the call fails, or no entry has
    // this id, the stored size stays as it was.
    unsigned count = kEngineTableCapacity;
    if (L().getDataItemTable(H(), 5, items.data(), &count) != 0) return;
    for (unsigned i = 0; i < count && i < kEngineTableCapacity; ++i)
        if (std::to_string(items[i].id) == id) {
            store_->updateData(DownloadManager::request(id, 11, 0, static_cast<uint32_t>(items[i].baseSize)));
            return;
        }
}

bool OfflineDownloadEngine::start(const std::string& id) {
    // The provinces need the base package, so it is started first when it is not finished. The
    // return value speaks only for the requested id, not for the base package.
    if (!checkCityDownloaded("0")) addDownloadMission("0");
    return addDownloadMission(id);
}

bool OfflineDownloadEngine::addDownloadMission(const std::string& id) {
    // When the engine refuses, the store and the pages are left alone, so no mission is shown
    // running that was never started.
    if (L().downLoadData(H(), N(id)) != 0) return false;
    setDownloading(id);
    onNotifyDownloadStatus(id, 4);
    return true;
}

bool OfflineDownloadEngine::startAll(int flag) {
    // A nonzero flag selects the missions for 6, zero those for 5. The pages get a single
    // notification with an empty id at the end instead of one for each mission.
    for (const std::string& id : store_->getExecutableMission(flag != 0 ? 6 : 5)) {
        L().downLoadData(H(), N(id));
        store_->setMissionStatusDownloading(id);
    }
    onNotifyDownloadStatus("", 5);
    return true;
}

bool OfflineDownloadEngine::pause(const std::string& id) {
    // A mission that cannot be paused is turned away before the store or the engine is touched.
    if (!store_->isMissionPausable(id)) return false;
    if (id == "0" && !store_->isMissionUpdating(id)) {
        // The provinces need the base package: pausing it pauses them all.
        return pauseAll(0);
    }
    // The store is changed before the engine is called. A mission whose data is already finished
    // is being updated, so its pages get action 2, and a first download gets 4.
    if (store_->updateData(DownloadManager::request(id, 2)))
        onNotifyDownloadStatus(id, store_->isMissionFinish(id) ? 2 : 4);
    L().pauseDataDownLoad(H(), N(id));
    return true;
}

bool OfflineDownloadEngine::pauseAll(int kind) {
    // The id -1 addresses every download at once. If the engine refuses, the missions keep their
    // statuses.
    if (L().pauseDataDownLoad(H(), -1) != 0) return false;
    // Kind 0 gives action 7, kind 1 gives 8 and kind 2 gives 9. Any other kind is treated like 0.
    const int action = kind == 2 ? 9 : kind == 1 ? 8 : 7;
    if (store_->updateData(DownloadManager::request("", action))) onNotifyDownloadStatus("", 5);
    return true;
}

bool OfflineDownloadEngine::update(const std::string& id) {
    // Follows the same order as addDownloadMission, but the pages get action 2 because the mission
    // already has data.
    if (L().updateData(H(), N(id)) != 0) return false;
    setDownloading(id);
    onNotifyDownloadStatus(id, 2);
    return true;
}

bool OfflineDownloadEngine::updateAll() {
    // An update the engine refuses does not stop the others, and the result is true in either
    // case.
    for (const std::string& id : store_->getAllMissionID())
        if (store_->isMissionNeedUpdate(id)) update(id);
    return true;
}

bool OfflineDownloadEngine::remove(const std::string& id) {
    if (L().removeData(H(), N(id)) != 0) return false;
    // Data the generator wrote is not in the engine's configuration: it is
    // deleted here, once the engine has deleted what it knows of.
    std::string why;
    if (!removeGeneratedProvince(N(id), &why)) {
        _tamor_vi::CVLog::Log(_tamor_vi::CVLog::kWarning, "offline data %s not deleted: %s\n", id.c_str(), why.c_str());
        V_FAIL(1, "%s", why.c_str());
        return false;
    }
    // The store is changed last: if the engine or the file deletion fails above, the mission is
    // still listed and removal can be tried again.
    if (store_->updateData(DownloadManager::request(id, 3))) onNotifyDownloadStatus(id, 4);
    return true;
}

bool OfflineDownloadEngine::reset(const std::string& id) {
    if (store_->updateData(DownloadManager::request(id, 2))) onNotifyDownloadStatus(id, 4);
    // For "0" outside an update this turns into pauseAll, so the other missions are paused as
    // well, while start below brings back only the requested one.
    pause(id);
    start(id);
    return true;
}

void OfflineDownloadEngine::importMission(const std::string& id, int32_t size) {
    if (id.empty()) return;
    // The store learns of the import before the engine reads the new data. If the engine call
    // returns 0, the mission stays recorded but no restart flag is set and no notification goes
    // out.
    store_->importMission(id, size);
    if (L().importVmpMapRecord(L().getMapHandle()) == 0) return;
    // Imports run on the unpacking thread; the flag and the notifications
    // belong to the main queue.
    tamor_platform::MainQueue::Async([this, id] {
        setNeedRestartEngine();
        PlistValue idValue(id);
        NotificationCenter::Default().Post(kNotificationDataDownloadComplete, &idValue);
        if (store_->updateData(DownloadManager::request(id, 4))) onNotifyDownloadStatus(id, 4);
    });
}

void OfflineDownloadEngine::downloadDataRequest(const std::string& id) {
    // Decided on the calling thread, before the work is queued. For "12" without a finished base
    // package the task requests 0 and then 12; for "0" it makes one request only.
    const bool needBase = id != "0" && !checkCityDownloaded("0");
    const int n = N(id);
    tamor_platform::BackgroundQueue::Shared().Async([needBase, n, id] {
        if (needBase && L().downLoadDataRequest(H(), 0) != 0) {
            // No base package list (the service did not answer, or could
            // not be reached): the province cannot be had without it. Its
            // request ends here, with the failure of a list that did not
            // come, instead of being sent to a service that has just
            // failed, for as long again.
            tamor_platform::MainQueue::Async([id] { postDownloadUpdate(id, 1); });
            return;
        }
        L().downLoadDataRequest(H(), static_cast<unsigned>(n));
    });
}

bool OfflineDownloadEngine::isDataReady() const { return store_->isDataReady(); }
bool OfflineDownloadEngine::hasOtherMission() const { return store_->hasOtherMission(); }
bool OfflineDownloadEngine::hasMissionUpdating() const { return store_->isMissionUpdating(); }
bool OfflineDownloadEngine::hasMissionNeedUpdate() const { return store_->isMissionNeedUpdate(); }
bool OfflineDownloadEngine::isAllMissionStart() const { return store_->isMissionAllStart(); }
bool OfflineDownloadEngine::isAllMissionPause() const { return store_->isMissionAllPause(); }
bool OfflineDownloadEngine::isAllMissionNeedUpdate() const { return store_->isMissionAllNeedUpdate(); }
void OfflineDownloadEngine::saveDownloadStatusStorage() { store_->storageDownloadStatus(); }
void OfflineDownloadEngine::reviseDownloadStatusAccordingEngine() { store_->reviseDownloadStatusAccordingEngine(); }
void OfflineDownloadEngine::refreshUpdateStatusAccordingEngine() { store_->refreshUpdateStatusAccordingEngine(); }
void OfflineDownloadEngine::releaseTheLock(bool release) { store_->releaseTheLock(release); }
bool OfflineDownloadEngine::getDownloadDataContext(std::vector<CityResInfo>* finished,
                                                   std::vector<CityResInfo>* loading) const {
    return store_->getDownloadDataContext(finished, loading);
}
bool OfflineDownloadEngine::getAllDataContext(std::vector<CityResInfo>* items) const {
    return store_->getAllDataContext(items);
}
bool OfflineDownloadEngine::getCityInfoContext(CityResInfo* item) const { return store_->getCityInfoContext(item); }

bool OfflineDownloadEngine::getDownloadDataContext(std::vector<CityResInfo>* finished) const {
    // The store call fills two lists, and the one for missions still loading is dropped here. Only
    // this overload sorts the finished list.
    std::vector<CityResInfo> scratch;
    const bool ok = store_->getDownloadDataContext(finished, &scratch);
    if (finished) sortByInitial(finished);
    return ok;
}

// Answers from the store's record, whereas checkImportCityData asks the engine about the folder
// itself.
bool OfflineDownloadEngine::checkCityDownloaded(const std::string& id) const { return store_->isMissionFinish(id); }

bool OfflineDownloadEngine::checkImportCityData(const std::string& id) const {
    return L().checkProvinceFolderStatus(H(), N(id)) != 0;
}

void OfflineDownloadEngine::updateDownloadStatus(uint32_t msgId, uint32_t itemId, int32_t value) {
    PlistValue::Dictionary d;
    // The cast keeps negative ids readable: 0xFFFFFFFF becomes "-1" instead of "4294967295".
    d["missionID"] = std::to_string(static_cast<int32_t>(itemId));
    d["missionStatus"] = PlistValue::Integer(msgId);
    d["missionProgress"] = PlistValue::Integer(value);
    // The dictionary is captured by value, because the engine's thread moves on before the main
    // queue runs the handler.
    tamor_platform::MainQueue::Async([this, d] { onHandleUpdateData(d); });
}

void OfflineDownloadEngine::diskCheck(const std::string& id) {
    const int64_t free = availableDiskSpace ? availableDiskSpace() : -1;
    // A negative result, or no function to ask, counts as a full disk and pauses everything. The
    // limit is 3 * 1024 * 1024 = 3145728, and a value of exactly that still lets downloads go on.
    if (free < 0 || free < kMinFreeDisk) {
        pauseAll(0);
        onNotifyDownloadStatus(id, 6);
    }
}

// The engine reports a start from its own thread; the report reaches the
// main queue after any pause asked for meanwhile (the network turning
// mobile, the pause button), and that pause has already stopped what
// started. Such a start leaves the mission paused: every start asked for
// marks its mission running in the same turn of the main queue that calls
// the engine, before any report of it can arrive.
bool OfflineDownloadEngine::startedWhilePaused(const std::string& id) const {
    // A mission the store does not know is not held to be paused, so its start is passed on.
    const std::optional<DownloadMission> m = store_->getValue(id);
    return m && m->isNotRunning();
}

void OfflineDownloadEngine::onHandleUpdateData(const PlistValue::Dictionary& message) {
    // A missing key yields a null value instead of an exception.
    auto get = [&message](const char* k) {
        auto it = message.find(k);
        return it == message.end() ? PlistValue() : it->second;
    };
    const std::string id = get("missionID").stringValue();
    const int64_t msg = get("missionStatus").integerValue();
    auto apply = [&](int action) {
        // The copy keeps the id, status and progress of the message, so the store gets them along
        // with the action. The pages are notified only when updateData returns true.
        PlistValue::Dictionary d = message;
        d[DownloadManager::kDownloadAction] = PlistValue::Integer(action);
        return store_->updateData(d);
    };
    switch (msg) {
        case 4118:
            if (apply(10)) onNotifyDownloadStatus(id, 2);
            // Free space is checked with each progress message, after the progress is stored, so a
            // pause forced by a full disk is the last status written.
            diskCheck(id);
            break;
        case 4119:
            pause(id);
            onNotifyDownloadStatus(id, 8);
            break;
        case 4120: {
            // Brings the size up to date before action 4 marks the end of the download.
            syncMissionSize(id);
            if (apply(4)) onNotifyDownloadStatus(id, 4);
            // Set before the finish thread starts. That thread clears it through the main queue,
            // which is running this handler now, so the clearing cannot overtake the setting.
            setCommonFlag(kNeedWaitEngineInit, true);
            // waitForFinishHandlers takes the list under the same lock, so a thread is either
            // joined there or left in the list for the next call.
            std::lock_guard<std::mutex> g(threadsLock_);
            finishThreads_.emplace_back([this, id] { downloadFinishHandle(id); });
            break;
        }
        case 4121:
            // Leaving before apply keeps the paused status; action 0 would overwrite it. The same
            // holds for 4126 below, where the update start notification is held back too.
            if (startedWhilePaused(id)) break;
            if (apply(0)) onNotifyDownloadStatus(id, 2);
            break;
        case 4122:
            pause(id);
            onNotifyDownloadStatus(id, 9);
            break;
        case 4124:
            if (apply(12)) onNotifyDownloadStatus(id, 2);
            diskCheck(id);
            break;
        case 4125: {
            if (apply(4)) onNotifyDownloadStatus(id, 4);
            PlistValue::Dictionary object;
            object["cityID"] = id;
            // For this message the value is a number of places, not a percentage, although it
            // travels under the progress key.
            object["poiNumber"] = PlistValue::Integer(get("missionProgress").integerValue());
            NotificationCenter::Default().Post(kNotificationDataUpdateComplete, &object);
            break;
        }
        case 4126:
            if (startedWhilePaused(id)) break;
            if (apply(0)) onNotifyDownloadStatus(id, 2);
            NotificationCenter::Default().Post(kNotificationDataUpdateStart);
            break;
        case 4135:
            // This message makes the handler start the download itself. Action 0 is posted
            // afterwards whether or not the engine accepted the start.
            addDownloadMission(id);
            onNotifyDownloadStatus(id, 0);
            break;
        case 4136:
        case 4137:
            // The same action that downloadDataRequest posts when the base package list fails, so
            // the pages treat both alike.
            onNotifyDownloadStatus(id, 1);
            break;
        default:
            break;
    }
}

void OfflineDownloadEngine::downloadFinishHandle(const std::string& id) {
    // Runs on the finish thread. Renaming comes before the import, since the import needs the
    // files under their final names, and a return of 0 means failure for both calls.
    if (L().renameProvinceData(H(), N(id)) == 0) {
        // The files did not take their names: not downloaded, whatever the
        // progress said.
        tamor_platform::MainQueue::Async([id] { postDownloadUpdate(id, 8); });
        return;
    }
    if (L().importVmpMapRecord(L().getMapHandle()) == 0) return;
    // The write and the notification go to the main queue, where the
    // pages and the common store's other writers are.
    tamor_platform::MainQueue::Async([id] {
        setNeedRestartEngine();
        // Reached only after both steps succeed, and it ends the wait that the handler of 4120
        // began.
        setCommonFlag(kNeedWaitEngineInit, false);
        PlistValue idValue(id);
        NotificationCenter::Default().Post(kNotificationDataDownloadComplete, &idValue);
    });
}

void OfflineDownloadEngine::waitForFinishHandlers() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> g(threadsLock_);
        // Taking the threads out under the lock and joining them outside it lets new ones be added
        // meanwhile. This must not be called from a finish thread, which would then try to join
        // itself.
        threads.swap(finishThreads_);
    }
    for (std::thread& t : threads) t.join();
}

namespace {

// The UTF-16 form of the first characters of a UTF-8 name, enough for its
// initial (anything malformed ends it).
std::u16string Utf16Of(const std::string& utf8) {
    std::u16string out;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    // Stops after four units, so long names cost no more than short ones. The bounds checks in the
    // branches keep a sequence cut off at the end of the text from being read past it.
    for (std::size_t i = 0; i < n && out.size() < 4;) {
        if (s[i] < 0x80) {
            out += static_cast<char16_t>(s[i++]);
        } else if (s[i] >= 0xC0 && s[i] < 0xE0 && i + 1 < n) {
            out += static_cast<char16_t>(((s[i] & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
        } else if (s[i] >= 0xE0 && s[i] < 0xF0 && i + 2 < n) {
            // For 重, the bytes E9 87 8D give 0x9000, 0x1C0 and 0x0D, which combine to 0x91CD.
            out += static_cast<char16_t>(((s[i] & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
            i += 3;
        } else {
            // Four-byte sequences end up here too, so characters outside the basic plane end the
            // text and no surrogate pairs are produced.
            break;
        }
    }
    return out;
}

}  // namespace

bool OfflineDownloadEngine::compareByInitial(const CityResInfo& a, const CityResInfo& b) {
    // Empty names come first, and two empty names compare as equal. A sort needs this: returning
    // true both ways round would break the strict ordering it relies on.
    if (a.cityName.empty()) return !b.cityName.empty();
    if (b.cityName.empty()) return false;
    // Names sort under the initial of their place-name reading (重庆 under
    // C, where a dictionary's common reading of 重 would put it under Z).
    const char ia = PlaceNameInitial(Utf16Of(a.cityName)), ib = PlaceNameInitial(Utf16Of(b.cityName));
    if (ia != ib) return ia < ib;
    // The initial alone put 甘肃 after 广东 and 贵州: the Chinese collation
    // orders by the whole pinyin. One collator per thread, as ICU wants.
    thread_local std::unique_ptr<UCollator, void (*)(UCollator*)> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* c = ucol_open("zh", &status);
        // A failed open leaves the pointer null, and unique_ptr does not call its deleter on null.
        if (U_FAILURE(status) && c) {
            ucol_close(c);
            c = nullptr;
        }
        return std::unique_ptr<UCollator, void (*)(UCollator*)>(c, ucol_close);
    }();
    // Without a collator, names sharing an initial count as equal. A failed comparison below does
    // the same.
    if (!collator) return false;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r =
        ucol_strcollUTF8(collator.get(), a.cityName.data(), static_cast<int32_t>(a.cityName.size()), b.cityName.data(),
                         static_cast<int32_t>(b.cityName.size()), &status);
    return U_SUCCESS(status) && r == UCOL_LESS;
}

void OfflineDownloadEngine::sortByInitial(std::vector<CityResInfo>* list) {
    // The stable sort keeps names that compare equal in the order they had before.
    std::stable_sort(list->begin(), list->end(), compareByInitial);
}

void OfflineDownloadEngine::initConfigInfo(std::vector<CityResInfo>* list) const {
    if (!list) return;
    // Cleared before the engine is asked, so a failed call leaves an empty list and not the
    // previous entries.
    list->clear();
    std::vector<_NE_DM_DataItem_t> items(kEngineTableCapacity);
    unsigned count = kEngineTableCapacity;
    if (L().getDataItemTable(H(), 5, items.data(), &count) != 0) return;
    for (unsigned i = 0; i < count && i < kEngineTableCapacity; ++i) {
        const _NE_DM_DataItem_t& it = items[i];
        CityResInfo info;
        info.cityID = std::to_string(it.id);
        std::u16string name;
        // A name that fills the whole array may have no terminating zero, so the length limit is
        // tested before each unit.
        for (int k = 0; k < navi_engine_data_manager::kNeDmItemNameUnits && it.name[k]; ++k)
            name.push_back(static_cast<char16_t>(it.name[k]));
        info.cityName = utf8Of(name);
        info.baseSize = static_cast<uint32_t>(it.baseSize);
        info.downloadRatio = it.downloadRatio;
        info.updateSize = static_cast<uint32_t>(it.updateSize);
        info.updateRatio = it.updateRatio;
        info.status = 0;
        list->push_back(info);
    }
    sortByInitial(list);
    auto moveTo = [list](const char* id, size_t target, size_t minIndex) {
        for (size_t i = 0; i < list->size(); ++i) {
            if ((*list)[i].cityID != id) continue;
            if (i < minIndex) return;
            // Moving by neighbour swaps keeps the order of the entries passed over. With "22" at
            // index 7 and target 4, the entries at 4, 5 and 6 shift to 5, 6 and 7.
            for (size_t k = i; k > target; --k) std::swap((*list)[k], (*list)[k - 1]);
            return;
        }
    };
    // The base package must move first, because it pushes down everything that stood before it. If
    // "22" is at 4 and "0" at 9, this step puts "22" at 5, and the next returns it to 4.
    moveTo("0", 0, 0);
    // The minimum index of 5 means "22" is only ever moved up: at index 4 or earlier it stays
    // where the sort put it.
    moveTo("22", 4, 5);
}
