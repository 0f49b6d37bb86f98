#pragma once
// What the data manager's network tests share: generated data packages
// served by the stand-in data service on the loopback server, a recorder
// of the data manager's events, and helpers to wait for them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devkit/net/LoopbackHttpServer.h"
#include "devkit/standin/StandInDataService.h"
#include "engine/guidance/util/NaviText.h"
#include "engine/userdata/data_manager/src/navi_engine_data_manager_def.h"
#include "engine/userdata/data_manager/src/navi_engine_data_settings.h"
#include "testsupport/TempDir.h"
#include "testsupport/net/HttpEventRecorder.h"
#include "tools/datagen/DataPackageWriter.h"
#include "tools/datagen/RegionModel.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VDNSParser.h"
#include "vi/vos/vsi/VSocket.h"

namespace navi_engine_data_manager {
namespace test {

struct Event {
    int first, code, second;
    bool operator==(const Event& o) const { return first == o.first && code == o.code && second == o.second; }
};

inline std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << "{" << e.first << ", " << e.code << " " << NotifyTypeText(e.code) << ", " << e.second << "}";
}

// The data manager's events as they arrive, on whatever thread.
class EventLog {
public:
    static void Callback(void* context, int first, int code, int second) {
        auto* log = static_cast<EventLog*>(context);
        log->Add({first, code, second});
        if (log->onEvent) log->onEvent({first, code, second});
    }
    // Runs on the data manager's thread after each event is recorded: a
    // test holds the thread there to see what a caller sees meanwhile. Set
    // before the manager starts.
    std::function<void(const Event&)> onEvent;
    void Add(const Event& e) {
        std::lock_guard<std::mutex> hold(mutex_);
        events_.push_back(e);
        changed_.notify_all();
    }
    // Waits until an event after the first `from` matches; false after maxMs.
    bool WaitFor(const std::function<bool(const Event&)>& match, std::size_t from = 0, int maxMs = 30000) {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, std::chrono::milliseconds(maxMs), [&] {
            for (std::size_t i = from; i < events_.size(); ++i)
                if (match(events_[i])) return true;
            return false;
        });
    }
    bool WaitCode(int code, std::size_t from = 0, int maxMs = 30000) {
        return WaitFor([code](const Event& e) { return e.code == code; }, from, maxMs);
    }
    std::vector<Event> Events() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return events_;
    }
    std::size_t Size() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return events_.size();
    }
    // The codes from `from` on, in order.
    std::vector<int> Codes(std::size_t from = 0) const {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<int> c;
        for (std::size_t i = from; i < events_.size(); ++i) c.push_back(events_[i].code);
        return c;
    }
    std::size_t Count(int code) const {
        std::lock_guard<std::mutex> hold(mutex_);
        std::size_t n = 0;
        for (const Event& e : events_) n += e.code == code;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

// Where the data manager keeps a province's file in a Documents folder
// (high density: map packages in "vmp/h/").
inline std::string DocumentsPath(const std::string& docs, int id, const tamor_datagen::PackageFile& f) {
    if (f.type == 4 || f.type == 8) return docs + "/vmp/h/" + f.fn;
    if (f.type == 9) return docs + "/" + f.fn;
    return docs + "/navi/" + std::to_string(id) + "/" + f.fn;
}

// The data manager's start-up record for a Documents folder and a file server.
inline _NE_DM_InitParam_t StartRecord(const std::string& docs, const std::string& fileServer, EventLog* events) {
    _NE_DM_InitParam_t p{};
    std::snprintf(p.serverUrl, sizeof p.serverUrl, "%s", fileServer.c_str());
    navi::NUtf8ToWide(docs.c_str(), p.dataPath, 256);
    p.callback = &EventLog::Callback;
    p.context = events;
    return p;
}

// The packages of a tiny region, written once for every test of the binary.
inline const std::string& PackagesDir() {
    static std::unique_ptr<tamor_test::TempDir> dir;
    static std::string path;
    if (!dir) {
        dir.reset(new tamor_test::TempDir());
        tamor_datagen::RegionModel model;
        tamor_datagen::GenerateRegion("tiny", 4, &model);
        std::string error;
        if (!tamor_datagen::WriteDataPackages(model, dir->path(), nullptr, &error))
            ADD_FAILURE() << "packages: " << error;
        // The tree outlives every test; the folder goes with the process.
        path = dir->path();
    }
    return path;
}

// The stand-in data service on a loopback server, with the update service
// setting pointing at it for the test.
class DataServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        _tamor_vi::CVDNSParser::SetResolveFunction(&tamor_test::LoopbackOnlyResolve);
        std::string error;
        ASSERT_TRUE(service.Load(PackagesDir(), &error)) << error;
        service.Attach(server);
        ASSERT_EQ(CNaviEngineDataSettings::SetUpdateServiceUrl(service.UpdateUrl()), 1);
        // Recent activity: the socket worker does not take its idle nap first.
        _tamor_vi::lastNetActivity = _tamor_vi::VSocketTimeSeconds();
    }
    void TearDown() override {
        server.stop();
        CNaviEngineDataSettings::Reset();
        _tamor_vi::CVDNSParser::SetResolveFunction(nullptr);
    }

    const tamor_datagen::ProvincePackage& Package(int id) const {
        const tamor_datagen::ProvincePackage* p = service.packages().Province(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }
    // The province that announces an update (the first district's).
    int UpdatedProvince() const {
        for (const auto& p : service.packages().provinces)
            if (p.hasUpdate) return p.id;
        return -1;
    }
    // Requests whose target ends with suffix.
    std::vector<tamor_devkit::ReceivedRequest> RequestsTo(const std::string& suffix) const {
        std::vector<tamor_devkit::ReceivedRequest> out;
        for (const auto& r : server.requests())
            if (r.target.size() >= suffix.size() &&
                r.target.compare(r.target.size() - suffix.size(), suffix.size(), suffix) == 0)
                out.push_back(r);
        return out;
    }

    tamor_devkit::LoopbackHttpServer server;
    tamor_devkit::StandInDataService service;
    tamor_test::TempDir dir;
    EventLog events;
};

}  // namespace test
}  // namespace navi_engine_data_manager
