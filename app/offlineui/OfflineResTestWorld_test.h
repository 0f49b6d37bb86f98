#pragma once
// The offline screens' tests share one world per program: a Library folder
// for the stores, a scripted engine behind the logic-layer calls (its item
// table and a log of the calls), a statistics library that records, and
// the network the offline monitor reports.
#include <cstring>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/common/QNaviStatisticsManager.h"
#include "app/common/RecordingStat_test.h"
#include "app/offline/DownloadManager.h"
#include "app/offline/OfflineDownloadEngine.h"
#include "app/offline/OfflineLogicCalls.h"
#include "app/offline/OfflineResModel.h"
#include "app/offline/QNaviOfflineNetworkManager.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/NotificationCenter.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/PageImageWriter.h"

namespace offline_test {

using RecordingStat = tamor_test::RecordingStat;

// The engine calls in order. The background queue appends while the test
// reads on the main thread, so every access holds the log's lock.
class CallLog {
public:
    void push_back(std::string call) {
        std::lock_guard<std::mutex> g(m_lock);
        m_calls.push_back(std::move(call));
    }
    void clear() {
        std::lock_guard<std::mutex> g(m_lock);
        m_calls.clear();
    }
    std::vector<std::string> get() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_calls;
    }
    size_t size() const { return get().size(); }
    bool empty() const { return get().empty(); }
    std::string back() const { return get().back(); }
    std::string operator[](size_t i) const { return get().at(i); }
    friend bool operator==(const CallLog& log, const std::vector<std::string>& calls) { return log.get() == calls; }
    friend void PrintTo(const CallLog& log, std::ostream* os) {
        *os << "{";
        for (const std::string& c : log.get()) *os << " \"" << c << "\"";
        *os << " }";
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
};

struct World {
    tamor_test::TempDir library, docs, package;
    std::optional<tamor_test::ScopedEnv> libraryEnv, docsEnv, networkEnv, packageEnv;
    RecordingStat stat;
    CallLog calls;
    OfflineLogicCalls table{};
    int handle = 0;

    // The world of the test program (made on first use, kept to the end),
    // unless a test made one of its own for its span.
    static World& Get() {
        if (!Current()) Current() = new World;
        return *Current();
    }
    static World*& Current() {
        static World* current = nullptr;
        return current;
    }

    World* const previous_;

    static navi_engine_data_manager::_NE_DM_DataItem_t Item(int id, const std::u16string& name, uint32_t size) {
        navi_engine_data_manager::_NE_DM_DataItem_t i;
        std::memset(&i, 0, sizeof i);
        i.id = id;
        for (size_t k = 0; k < name.size() && k < 31; ++k) i.name[k] = name[k];
        i.baseSize = size;
        return i;
    }

    // A world made for a test's span is the current one for that span (the
    // program's, if there is one, comes back after it).
    World() : previous_(Current()) {
        Current() = this;
        libraryEnv.emplace("TAMOR_LIBRARY", library.path().c_str());
        docsEnv.emplace("TAMOR_DOCUMENTS", docs.path().c_str());
        networkEnv.emplace("TAMOR_NETWORK", "wifi");
        // The pages' pictures, as appdata gen writes them.
        packageEnv.emplace("TAMOR_APP_PACKAGE", package.path().c_str());
        std::string why;
        tamor_datagen::WritePageImages(package.path(), &why);
        QNaviMobStat::setDefaultStat(&stat);
        table = detachedOfflineLogicCalls();
        table.getDataManagerHandle = [] { return static_cast<void*>(&Get().handle); };
        table.getMapHandle = [] { return static_cast<void*>(&Get().handle); };
        table.getDataItemTable = [](void*, unsigned kind, navi_engine_data_manager::_NE_DM_DataItem_t items[],
                                    unsigned* count) {
            if (kind != 5) return 1;
            const navi_engine_data_manager::_NE_DM_DataItem_t all[] = {
                Item(0, u"全国基础包", 30 << 20), Item(1, u"北京市", 12 << 20), Item(5, u"河北省", 25 << 20),
                Item(6, u"山西省", 20 << 20)};
            unsigned n = 0;
            for (const auto& i : all)
                if (n < *count) items[n++] = i;
            *count = n;
            return 0;
        };
        table.downLoadDataRequest = [](void*, unsigned id) { return Log("request", static_cast<int>(id)); };
        table.downLoadData = [](void*, unsigned id) { return Log("download", static_cast<int>(id)); };
        table.pauseDataDownLoad = [](void*, int id) { return Log("pause", id); };
        table.removeData = [](void*, unsigned id) { return Log("remove", static_cast<int>(id)); };
        table.updateData = [](void*, unsigned id) { return Log("update", static_cast<int>(id)); };
        table.renameProvinceData = [](void*, int) { return 1; };
        table.checkProvinceFolderStatus = [](void*, int) { return 0; };
        table.importVmpMapRecord = [](void*) { return 1; };
        setOfflineLogicCalls(&table);
        // The monitor's first report (Wi-Fi, as set above) comes now.
        QNaviOfflineNetworkManager::getInstance();
        tamor_platform::MainQueue::RunUntil([] { return QNaviOfflineNetworkManager::getInstance()->netStatus() == 2; },
                                            10000);
    }
    // A world made for a test's span puts back what it changed.
    ~World() {
        setOfflineLogicCalls(previous_ ? &previous_->table : nullptr);
        QNaviMobStat::setDefaultStat(previous_ ? &previous_->stat : nullptr);
        if (Current() == this) Current() = previous_;
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    static int Log(const char* what, int id) {
        Get().calls.push_back(std::string(what) + " " + std::to_string(id));
        return 0;
    }

    // No missions, no calls, no events, Wi-Fi.
    void Reset() {
        DownloadManager* store = DownloadManager::sharedInstance();
        for (const std::string& id : store->getAllMissionID()) store->updateData(DownloadManager::request(id, 3));
        OfflineResModel::getInstance()->updateDownloadCity();
        OfflineResModel::getInstance()->updateAllCities();
        setNetwork(tamor_platform::NetworkKind::WiFi);
        while (tamor_platform::MainQueue::RunPending() > 0) {
        }
        calls.clear();
        stat.events.clear();
    }
    // A mission of the item: status as the store keeps it (0 paused,
    // 1 waiting, 2 running, 3 finished), with the ratio given.
    void Mission(const std::string& id, int status, int ratio = 0) {
        DownloadManager* store = DownloadManager::sharedInstance();
        store->addMission(id);
        store->updateData(DownloadManager::request(id, 10, ratio));
        const int action = status == 2 ? 0 : status == 1 ? 1 : status == 3 ? 4 : 2;
        store->updateData(DownloadManager::request(id, action));
        OfflineResModel::getInstance()->updateDownloadCity();
    }
    void setNetwork(tamor_platform::NetworkKind kind) {
        QNaviOfflineNetworkManager::getInstance()->reachabilityChanged(kind);
    }
    // Posts the download notification as the adapter does (no id: null).
    static void PostDownload(const char* id, int action) {
        tamor_platform::PlistValue::Dictionary object;
        object["currentID"] = id ? tamor_platform::PlistValue(std::string(id)) : tamor_platform::PlistValue();
        object["currentAction"] = std::to_string(action);
        tamor_platform::NotificationCenter::Default().Post(kNaviNotificationOfflineResDownloadUpdate, &object);
    }
};

}  // namespace offline_test
