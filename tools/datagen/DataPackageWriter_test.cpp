#include "tools/datagen/DataPackageWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/userdata/data_manager/src/navi_engine_data_md5.h"
#include "engine/userdata/data_manager/src/navi_engine_version_manager.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/RouteDataWriter.h"
#include "vi/vos/vbase/VCMMap.h"

namespace {

using namespace tamor_datagen;
namespace dm = navi_engine_data_manager;
namespace fs = std::filesystem;

_tamor_vi::CVString U(const std::string& utf8) {
    _tamor_vi::CVString s;
    _tamor_vi::CVCMMap::Utf8ToString(s, reinterpret_cast<const unsigned char*>(utf8.data()),
                                     static_cast<int>(utf8.size()));
    return s;
}

dm::_NE_DM_FileInfo_t Record(const PackageFile& f) {
    dm::_NE_DM_FileInfo_t r{};
    r.type = f.type;
    std::snprintf(r.dataVersion, sizeof r.dataVersion, "%s", f.dv.c_str());
    r.unTotalSize = f.size;
    return r;
}

class DataPackages_ : public testing::Test {
protected:
    static void SetUpTestSuite() {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        dir_ = new tamor_test::TempDir;
        ASSERT_TRUE(GenerateRegion("tiny", 3, &model_));
        std::string error;
        ASSERT_TRUE(WriteDataPackages(model_, dir_->path(), &packages_, &error)) << error;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static tamor_test::TempDir* dir_;
    static RegionModel model_;
    static DataPackages packages_;
};
tamor_test::TempDir* DataPackages_::dir_ = nullptr;
RegionModel DataPackages_::model_;
DataPackages DataPackages_::packages_;

// Every file packages.json names is in the tree at its size and MD5, and
// its header is what the version check of its type asks for.
TEST_F(DataPackages_, EveryFileIsThereAndPassesTheVersionCheck) {
    DataPackages back;
    std::string error;
    ASSERT_TRUE(ReadDataPackages(dir_->path(), &back, &error)) << error;
    ASSERT_EQ(back.provinces.size(), model_.districts.size() + 1);
    dm::CNaviEngineUtilManager util;
    dm::CNaviEngineVersionManager vm;
    ASSERT_EQ(vm.Init(U(dir_->path()), 1, &util), 1);
    uint32_t largest = 0;
    for (const ProvincePackage& p : back.provinces) {
        std::vector<const PackageFile*> files;
        for (const PackageFile& f : p.baseFiles) files.push_back(&f);
        for (const PackageFile& f : p.updateFiles) files.push_back(&f);
        for (const PackageFile* f : files) {
            const std::string path = dir_->path() + "/" + ServerPath(p, *f);
            ASSERT_TRUE(fs::exists(path)) << path;
            EXPECT_EQ(fs::file_size(path), f->size) << path;
            EXPECT_EQ(dm::SampledMd5Matches(U(path), f->md5.c_str()), 1) << path;
            const dm::_NE_DM_FileInfo_t rec = Record(*f);
            uint32_t size = 0;
            EXPECT_TRUE(vm.IsFileComplete(U(path), &rec, &size)) << path;
            largest = std::max(largest, f->size);
        }
    }
    EXPECT_GT(largest, dm::kNeDmMd5WholeLimit);
    EXPECT_EQ(back.app.size, fs::file_size(dir_->path() + "/TamorNavi.apk"));
    EXPECT_EQ(dm::SampledMd5Matches(U(dir_->path() + "/TamorNavi.apk"), back.app.md5.c_str()), 1);
    EXPECT_GT(back.app.codeVersion, 1);
}

TEST_F(DataPackages_, PackagesOfEveryProvinceWithTheirTypes) {
    const ProvincePackage* country = packages_.Province(0);
    ASSERT_NE(country, nullptr);
    std::set<int> types;
    for (const PackageFile& f : country->baseFiles) types.insert(f.type);
    EXPECT_EQ(types, (std::set<int>{0, 1, 2, 3, 5, 6, 7, 9, 11, 12}));
    for (const ModelDistrict& d : model_.districts) {
        const ProvincePackage* p = packages_.Province(d.number);
        ASSERT_NE(p, nullptr) << d.number;
        int band = 0;
        for (const ModelArea& a : model_.areas) {
            if (a.district != d.number) continue;
            const std::string city = std::to_string(AreaCityId(d.number, band++));
            int found = 0;
            for (const PackageFile& f : p->baseFiles) {
                if (f.type == 4 && f.rn == d.code + "_" + city + ".dat") ++found;
                if (f.type == 8 && f.fn.find(city) != std::string::npos) ++found;
                if (f.type == 10 && f.fn.find(city) != std::string::npos) ++found;
            }
            EXPECT_EQ(found, 3) << "city " << city;
        }
        EXPECT_EQ(p->baseFiles.front().fn, d.code + ".rp");
        EXPECT_EQ(p->hasUpdate, d.number == model_.districts.front().number);
    }
    // The first district's update: a new version of its type-1 file and a
    // type-2 file of its own.
    const ProvincePackage& first = *packages_.Province(model_.districts.front().number);
    ASSERT_EQ(first.updateFiles.size(), 2u);
    const PackageFile& replacing = first.updateFiles[0];
    const PackageFile& added = first.updateFiles[1];
    EXPECT_EQ(replacing.type, 1);
    EXPECT_EQ(added.type, 2);
    EXPECT_TRUE(std::any_of(first.baseFiles.begin(), first.baseFiles.end(),
                            [&](const PackageFile& f) { return f.fn == replacing.fn && f.dv != replacing.dv; }));
    EXPECT_TRUE(std::none_of(first.baseFiles.begin(), first.baseFiles.end(),
                             [&](const PackageFile& f) { return f.fn == added.fn; }));
}

TEST_F(DataPackages_, SameRegionSameBytesAndTheRouteDataAsWritten) {
    tamor_test::TempDir again, route;
    std::string error;
    ASSERT_TRUE(WriteDataPackages(model_, again.path(), nullptr, &error)) << error;
    EXPECT_EQ(tamor_test::ReadFileText(again.file(kPackagesJsonName)),
              tamor_test::ReadFileText(dir_->file(kPackagesJsonName)));
    ASSERT_TRUE(WriteRouteData(model_, route.path(), RouteDataOptions(), nullptr, &error)) << error;
    const ModelDistrict& d = model_.districts.front();
    EXPECT_EQ(tamor_test::ReadFileBytes(dir_->path() + "/p" + std::to_string(d.number) + "/base/" + d.code + ".rp"),
              tamor_test::ReadFileBytes(route.path() + "/" + d.code + "/" + d.code + ".rp"));
    EXPECT_FALSE(fs::exists(dir_->file(".routedata")));
}

TEST_F(DataPackages_, FixtureOnlyIntoAnEmptyFolderAndFromEnoughProvinces) {
    tamor_test::TempDir docs;
    tamor_test::WriteFileText(docs.file("mine.txt"), "kept");
    std::string error;
    EXPECT_FALSE(
        WriteDocumentsFixture(dir_->path(), docs.path(), FixtureState::Fresh, "http://127.0.0.1/", nullptr, &error));
    EXPECT_NE(error.find("not empty"), std::string::npos) << error;
    EXPECT_EQ(tamor_test::ReadFileText(docs.file("mine.txt")), "kept");

    // Packages of two provinces make no mixed fixture.
    tamor_test::TempDir small;
    tamor_test::WriteFileText(small.file(kPackagesJsonName),
                              "{\"cv\":\"1\",\"provinces\":[{\"id\":0,\"name\":\"c\",\"pv\":\"1\",\"pn\":0,\"ub\":\"\","
                              "\"u1\":\"\",\"u2\":\"\",\"u3\":\"\",\"u4\":\"\",\"u5\":\"\",\"bl\":[]},{\"id\":1,"
                              "\"name\":\"b\",\"pv\":\"1\",\"pn\":0,\"ub\":\"\",\"u1\":\"\",\"u2\":\"\",\"u3\":\"\","
                              "\"u4\":\"\",\"u5\":\"\",\"bl\":[]}],\"app\":{\"fn\":\"a\",\"v\":\"1\",\"vc\":2,\"s\":1,"
                              "\"m\":\"x\",\"d\":\"x\",\"i\":\"x\"}}");
    EXPECT_FALSE(WriteDocumentsFixture(small.path(), small.file("docs"), FixtureState::Mixed, "http://127.0.0.1/",
                                       nullptr, &error));
    EXPECT_NE(error.find("three provinces"), std::string::npos) << error;
    EXPECT_TRUE(WriteDocumentsFixture(small.path(), small.file("docs"), FixtureState::Fresh, "http://127.0.0.1/",
                                      nullptr, &error))
        << error;
    DataPackages none;
    EXPECT_FALSE(ReadDataPackages(docs.path(), &none, &error));
}

}  // namespace
