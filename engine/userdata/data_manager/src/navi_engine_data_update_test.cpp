// The whole online side of the data manager against the stand-in data
// service: a fresh Documents folder checks for new versions, fetches a
// province's download list, downloads it through a pause, a file served
// with wrong bytes and the mended service, puts it in place, then takes the
// announced update and the application package.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/guidance/util/NaviText.h"
#include "engine/userdata/data_manager/src/navi_engine_data_manager.h"
#include "engine/userdata/data_manager/src/navi_engine_data_online_test.h"
#include "engine/userdata/data_manager/src/navi_engine_download_manager.h"
#include "platform/device/Device.h"
#include "vi/vos/vsi/VError.h"

namespace navi_engine_data_manager {
namespace {

namespace fs = std::filesystem;
using tamor_devkit::DataFault;
using test::Event;

class DataUpdateTest : public test::DataServiceTest {
protected:
    void SetUp() override {
        DataServiceTest::SetUp();
        saved = tamor_platform::Device::Display();
        tamor_platform::DisplayInfo d;
        d.dpi = 326;
        tamor_platform::Device::SetDisplay(d);
    }
    void TearDown() override {
        if (manager) CNaviEngineDataManagerIF::Release(manager);
        tamor_platform::Device::SetDisplay(saved);
        DataServiceTest::TearDown();
    }
    std::string docs() const { return dir.file("docs"); }
    std::string FilePath(int id, const tamor_datagen::PackageFile& f) { return test::DocumentsPath(docs(), id, f); }
    std::string Served(int id, const tamor_datagen::PackageFile& f) {
        std::string b;
        service.FileBytes(tamor_datagen::ServerPath(Package(id), f), &b);
        return b;
    }
    bool WaitEvent(int id, int code, std::size_t from) {
        return events.WaitFor([=](const Event& e) { return e.first == id && e.code == code; }, from);
    }
    int Status(int id) {
        CNaviEngineDataManager* m = static_cast<CNaviEngineDataManager*>(manager);
        CDataCfgLock hold(m->UtilManager());
        for (int i = 0; i < m->Configuration()->count; ++i)
            if (m->Configuration()->provinces[i].id == id) return m->Configuration()->provinces[i].status;
        return -1;
    }

    CNaviEngineDataManagerIF* manager = nullptr;
    tamor_platform::DisplayInfo saved;
};

TEST_F(DataUpdateTest, FreshFolderToUpdatedProvinceAndPackage) {
    const int id = UpdatedProvince();
    ASSERT_GT(id, 0);
    const tamor_datagen::ProvincePackage& pkg = Package(id);
    std::string error;
    ASSERT_TRUE(tamor_datagen::WriteDocumentsFixture(test::PackagesDir(), docs(), tamor_datagen::FixtureState::Fresh,
                                                     service.FileServerUrl(), nullptr, &error))
        << error;
    const _NE_DM_InitParam_t p = test::StartRecord(docs(), service.FileServerUrl(), &events);
    manager = CNaviEngineDataManagerIF::Create(&p);
    ASSERT_NE(manager, nullptr) << _tamor_vi::VLastFailure().message;
    ASSERT_EQ(_tamor_vi::CVHttpClient::StartSocketManager(), 1);

    // 1. The version check: a new package, no data yet.
    int newApp = 0, newData = 0, ids[64];
    unsigned count = 64;
    _NE_DM_New_APK_Info_t apk{};
    ASSERT_EQ(manager->CheckNewVer(&newApp, &apk, &newData, ids, &count), 1);
    EXPECT_EQ(newApp, 1);
    EXPECT_EQ(newData, 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(apk.unApkSize, service.packages().app.size);

    // 2. The download list.
    ASSERT_EQ(manager->DownLoadDataRequest(id), 1);

    // 3. A first run paused half way: every file stops after some bytes.
    for (const auto& f : pkg.baseFiles)
        service.AddFault(tamor_datagen::ServerPath(pkg, f), DataFault::kSilent, 1, 3000);
    std::size_t from = events.Size();
    ASSERT_EQ(manager->DownLoadData(id), 1);
    ASSERT_TRUE(WaitEvent(id, DOWNLOAD_NOTIFY_PROGRESS, from));
    ASSERT_EQ(manager->PauseDataDownLoad(id), 1);
    CNaviEngineDataManager* dm = static_cast<CNaviEngineDataManager*>(manager);
    for (int i = 0; i < 6000 && dm->DownloadManager()->BatchCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(dm->DownloadManager()->BatchCount(), 0);
    server.closeConnections();
    service.ClearFaults();
    EXPECT_EQ(Status(id), NE_DM_Status_Partial);

    // 4. Resumed, with one file served with wrong bytes: the province fails
    // with the MD5 error, the other files are complete.
    const tamor_datagen::PackageFile& bad = pkg.baseFiles.back();
    service.AddFault(tamor_datagen::ServerPath(pkg, bad), DataFault::kWrongBytes, 1);
    from = events.Size();
    ASSERT_EQ(manager->DownLoadData(id), 1);
    ASSERT_TRUE(WaitEvent(id, DOWNLOAD_NOTIFY_MD5_ERROR, from));
    EXPECT_EQ(events.Events().back(), (Event{id, DOWNLOAD_NOTIFY_MD5_ERROR, NE_DM_Error_Mismatch}));
    EXPECT_FALSE(fs::exists(FilePath(id, bad) + "_tmp"));

    // 5. The service mended: the last file, and the province is finished.
    from = events.Size();
    ASSERT_EQ(manager->DownLoadData(id), 1);
    ASSERT_TRUE(WaitEvent(id, DOWNLOAD_NOTIFY_FINISHED, from));
    std::vector<int> codes = events.Codes(from);
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes.front(), DOWNLOAD_NOTIFY_STARTED);
    EXPECT_EQ(codes.back(), DOWNLOAD_NOTIFY_FINISHED);
    for (std::size_t i = 1; i + 1 < codes.size(); ++i) EXPECT_EQ(codes[i], DOWNLOAD_NOTIFY_PROGRESS) << i;
    EXPECT_EQ(events.Events().back().second, pkg.poiCount);

    // 6. Put in place: every file as served, no partial file left.
    ASSERT_EQ(manager->RenameProvinceData(id), 1);
    for (const auto& f : pkg.baseFiles) {
        EXPECT_EQ(tamor_test::ReadFileText(FilePath(id, f)), Served(id, f)) << f.fn;
        EXPECT_FALSE(fs::exists(FilePath(id, f) + "_tmp")) << f.fn;
    }
    EXPECT_EQ(Status(id), NE_DM_Status_Complete);

    // 7. The next check announces the province's update; it is downloaded
    // and merged into the province's files.
    count = 64;
    ASSERT_EQ(manager->CheckNewVer(&newApp, &apk, &newData, ids, &count), 1);
    EXPECT_EQ(newData, 1);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(ids[0], id);
    from = events.Size();
    ASSERT_EQ(manager->UpdateData(id), 1);
    ASSERT_TRUE(WaitEvent(id, DOWNLOAD_NOTIFY_UPDATE_FINISHED, from));
    codes = events.Codes(from);
    EXPECT_EQ(codes.front(), DOWNLOAD_NOTIFY_UPDATE_STARTED);
    EXPECT_EQ(codes.back(), DOWNLOAD_NOTIFY_UPDATE_FINISHED);
    ASSERT_EQ(manager->RenameProvinceData(id), 1);
    for (const auto& f : pkg.updateFiles) {
        EXPECT_EQ(tamor_test::ReadFileText(FilePath(id, f)), Served(id, f)) << f.fn;
        EXPECT_FALSE(fs::exists(FilePath(id, f) + "_tmp")) << f.fn;
    }
    _NE_DM_DataItem_t items[64];
    count = 64;
    ASSERT_EQ(manager->GetDataItemTable(2, items, &count), 1);
    const auto item = std::find_if(items, items + count, [id](const _NE_DM_DataItem_t& i) { return i.id == id; });
    ASSERT_NE(item, items + count);
    EXPECT_EQ(item->downloadRatio, 100);
    EXPECT_EQ(item->updateSize, 0);
    // A fresh start finds the province complete and consistent.
    CNaviEngineDataManagerIF::Release(manager);
    manager = CNaviEngineDataManagerIF::Create(&p);
    ASSERT_NE(manager, nullptr);
    // The socket manager stopped with the last client of the first manager.
    ASSERT_EQ(_tamor_vi::CVHttpClient::StartSocketManager(), 1);
    EXPECT_EQ(Status(id), NE_DM_Status_Complete);
    count = 64;
    EXPECT_EQ(manager->CheckVer(ids, &count), 2);
    EXPECT_EQ(count, 0u);

    // 8. The application package.
    count = 64;
    ASSERT_EQ(manager->CheckNewVer(&newApp, &apk, &newData, ids, &count), 1);
    EXPECT_EQ(newData, 0);
    ASSERT_EQ(newApp, 1);
    from = events.Size();
    ASSERT_EQ(manager->DownLoadApp(), 1);
    ASSERT_TRUE(events.WaitFor([](const Event& e) { return e.code == DOWNLOAD_NOTIFY_APP_FINISHED; }, from));
    std::string apkBytes;
    service.FileBytes(service.packages().app.fileName, &apkBytes);
    EXPECT_EQ(tamor_test::ReadFileText(docs() + "/TamorNavi.apk"), apkBytes);
    EXPECT_EQ(manager->RemoveAppFile(), 1);
    EXPECT_EQ(manager->RemoveAppFile(), 2);
}

}  // namespace
}  // namespace navi_engine_data_manager
