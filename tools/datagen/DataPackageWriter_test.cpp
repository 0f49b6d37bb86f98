/*
 * Checks the written package tree with the version manager and MD5 check of the data manager
 * itself, and compares file names and bytes with the catalogue and the application's data set. The
 * suite generates one small region and writes its packages once; the tests share that folder, the
 * region and the returned package list. The first test reads the list back from packages.json,
 * while the later ones use the list WriteDataPackages returned. The last test covers when a
 * Documents fixture is refused.
 */
#include "tools/datagen/DataPackageWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/userdata/data_manager/src/navi_engine_data_md5.h"
#include "engine/userdata/data_manager/src/navi_engine_version_manager.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/AppDataWriter.h"
#include "tools/datagen/CatalogWriter.h"
#include "vi/vos/vbase/VCMMap.h"

namespace {

using namespace tamor_datagen;
namespace dm = navi_engine_data_manager;
namespace fs = std::filesystem;

// The length handed over is the number of UTF-8 bytes, not of characters, so names in Chinese pass
// whole.
_tamor_vi::CVString U(const std::string& utf8) {
    _tamor_vi::CVString s;
    _tamor_vi::CVCMMap::Utf8ToString(s, reinterpret_cast<const unsigned char*>(utf8.data()),
                                     static_cast<int>(utf8.size()));
    return s;
}

// Fills in just the type, version and size; the other fields stay zero through r{}. A version
// longer than the field is cut by snprintf but still ends in a zero.
dm::_NE_DM_FileInfo_t Record(const PackageFile& f) {
    dm::_NE_DM_FileInfo_t r{};
    r.type = f.type;
    std::snprintf(r.dataVersion, sizeof r.dataVersion, "%s", f.dv.c_str());
    r.unTotalSize = f.size;
    return r;
}

// The shared members are static because gtest makes a new fixture object for each test, while the
// tree is written once for the suite.
class DataPackages_ : public testing::Test {
protected:
    // The code page tables are loaded before any path or name goes through U(). The folder must
    // exist before the packages are written, and the region must be generated before that too.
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
    // One more than the districts, for the country-wide package 0.
    ASSERT_EQ(back.provinces.size(), model_.districts.size() + 1);
    dm::CNaviEngineUtilManager util;
    dm::CNaviEngineVersionManager vm;
    ASSERT_EQ(vm.Init(U(dir_->path()), 1, &util), 1);
    for (const ProvincePackage& p : back.provinces) {
        // Update files lie in the tree next to the base files from the start, so both lists go
        // through the same checks.
        std::vector<const PackageFile*> files;
        for (const PackageFile& f : p.baseFiles) files.push_back(&f);
        for (const PackageFile& f : p.updateFiles) files.push_back(&f);
        for (const PackageFile* f : files) {
            const std::string path = dir_->path() + "/" + ServerPath(p, *f);
            ASSERT_TRUE(fs::exists(path)) << path;
            EXPECT_EQ(fs::file_size(path), f->size) << path;
            EXPECT_EQ(dm::SampledMd5Matches(U(path), f->md5.c_str()), 1) << path;
            // The expected values come from packages.json and the header from the file on disk, so
            // this fails when the two disagree on version or size.
            const dm::_NE_DM_FileInfo_t rec = Record(*f);
            uint32_t size = 0;
            EXPECT_TRUE(vm.IsFileComplete(U(path), &rec, &size)) << path;
        }
    }
    EXPECT_EQ(back.app.size, fs::file_size(dir_->path() + "/TamorNavi.apk"));
    EXPECT_EQ(dm::SampledMd5Matches(U(dir_->path() + "/TamorNavi.apk"), back.app.md5.c_str()), 1);
    EXPECT_GT(back.app.codeVersion, 1);
}

// Each package carries the files the readers open, named as they open
// them, with the type whose version check reads their header.
TEST_F(DataPackages_, PackagesOfEveryProvinceUnderTheReadersNames) {
    // file name (province N as "N"), type; in the order served
    static const struct {
        const char* name;
        int type;
    } kCountry[] = {{"0.rp", 0},       {"synterm.dat", 5}, {"stopword.dat", 6},
                    {"dict.model", 0}, {"name.model", 0},  {"userDict.model", 0},
                    {"0.rs", 12},      {"quanguo.dat", 4}, {"common_res.dat", 9}};
    const ProvincePackage* country = packages_.Province(0);
    ASSERT_NE(country, nullptr);
    // Stops the test on a different count, because the loop below indexes baseFiles with the
    // positions of the table.
    ASSERT_EQ(country->baseFiles.size(), std::size(kCountry));
    for (std::size_t i = 0; i < std::size(kCountry); ++i) {
        EXPECT_EQ(country->baseFiles[i].fn, kCountry[i].name);
        EXPECT_EQ(country->baseFiles[i].type, kCountry[i].type) << kCountry[i].name;
    }
    // The catalogue is built again from the same region, to give the expected city spellings
    // independently of the package list.
    Catalog catalog;
    std::string error;
    ASSERT_TRUE(BuildCatalog(model_, &catalog, &error)) << error;
    const int firstNumber = model_.districts.front().number;
    for (const ModelDistrict& d : model_.districts) {
        const ProvincePackage* p = packages_.Province(d.number);
        ASSERT_NE(p, nullptr) << d.number;
        const std::string n = std::to_string(d.number);
        // Compared as a set of name and type, so the order of files does not matter here, unlike
        // for package 0 above.
        std::set<std::pair<std::string, int>> files;
        for (const PackageFile& f : p->baseFiles) files.insert({f.fn, f.type});
        std::set<std::pair<std::string, int>> want = {{n + ".rp", 0}, {n + ".poi", 1}, {n + ".rs", 11}};
        if (d.number != firstNumber) want.insert({{n + "_d.poi", 2}, {n + "_1.poi", 2}});
        // The junction picture file is optional, so the tree decides: if it is on disk the list
        // must name it, and if not the list must not.
        if (fs::exists(dir_->path() + "/p" + n + "/base/" + n + ".gd")) want.insert({n + ".gd", 3});
        // Counts the cities of this province only. For district 2 the first two cities get the ids
        // 200 and 201, so their speech files end in "_sp_200.dat" and "_sp_201.dat".
        int band = 0;
        for (const CatalogRecord& pc : catalog.country.children)
            if (pc.spelling == d.code)
                for (const CatalogRecord& city : pc.children) {
                    // The map package is named by the city's spelling, the speech file by district
                    // code and city id; both come from the same pass, so catalogue order has to be
                    // band order.
                    want.insert({city.spelling + ".dat", 4});
                    want.insert({d.code + "_sp_" + std::to_string(AreaCityId(d.number, band++)) + ".dat", 10});
                }
        EXPECT_EQ(files, want) << "province " << d.number;
        std::set<std::string> rn;
        for (const PackageFile& f : p->baseFiles)
            if (f.type == 4) rn.insert(f.rn);
        // The band starts over for a second pass, this time over the region's areas. It advances
        // only for areas of this district, and the increment inside the macro is sound because
        // EXPECT_EQ evaluates its arguments once.
        band = 0;
        for (const ModelArea& a : model_.areas)
            if (a.district == d.number)
                EXPECT_EQ(rn.count(d.code + "_" + std::to_string(AreaCityId(d.number, band++)) + ".dat"), 1u);
        // Exactly one province has an update pending; the others are served complete, with their
        // deletion and update files in the base list.
        EXPECT_EQ(p->hasUpdate, d.number == firstNumber);
    }
    // The first district's update: its POI update, the deletion file and
    // update file 1, which its base lacks.
    const ProvincePackage& first = *packages_.Province(firstNumber);
    const std::string n = std::to_string(firstNumber);
    // Fatal on another count, since entries 0 and 1 are read next.
    ASSERT_EQ(first.updateFiles.size(), 2u);
    EXPECT_EQ(first.updateFiles[0].fn, n + "_d.poi");
    EXPECT_EQ(first.updateFiles[1].fn, n + "_1.poi");
    for (const PackageFile& f : first.updateFiles) EXPECT_EQ(f.type, 2) << f.fn;
}

// The packages hold the very bytes the application's data set holds (its
// writers, for the same region), and nothing of their writing is left.
TEST_F(DataPackages_, TheFilesOfTheApplicationsDataSet) {
    tamor_test::TempDir again, docs;
    std::string error;
    // The list is not wanted here, so null is passed for it. Equal packages.json texts mean the
    // same files, sizes and MD5s in both runs, so nothing in them may depend on the folder or the
    // time of writing.
    ASSERT_TRUE(WriteDataPackages(model_, again.path(), nullptr, &error)) << error;
    EXPECT_EQ(tamor_test::ReadFileText(again.file(kPackagesJsonName)),
              tamor_test::ReadFileText(dir_->file(kPackagesJsonName)));
    AppDataFolders folders;
    folders.docs = docs.path();
    AppDataSetReport report;
    ASSERT_TRUE(WriteAppNaviData(folders, model_, &report, &error)) << error;
    for (const ProvincePackage& p : packages_.provinces)
        for (const std::vector<PackageFile>* list : {&p.baseFiles, &p.updateFiles})
            for (const PackageFile& f : *list) {
                // The data set keeps a province's files in one folder whatever their type, while
                // the server tree splits them by type. For province 1, "1.rp" is looked up under
                // "1/1.rp" below NaviRoot().
                const std::string written = folders.NaviRoot() + std::to_string(p.id) + "/" + f.fn;
                // Map packages (4) belong in the map-package folder instead of the province's, and
                // types 9 and 10 are random filler, so none of them has a counterpart at this
                // path.
                if (f.type == 4 || f.type == 9 || f.type == 10) continue;
                EXPECT_EQ(tamor_test::ReadFileBytes(dir_->path() + "/" + ServerPath(p, f)),
                          tamor_test::ReadFileBytes(written))
                    << written;
            }
    // The packages were written without a ready data set, so the writer had to make its own below
    // the tree and remove it again.
    EXPECT_FALSE(fs::exists(dir_->file(".dataset")));
}

// A refused fixture must leave the folder as it was: the file already there keeps its text, and a
// refused mixed fixture does not get in the way of a fresh one.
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
    // A hand-written list with provinces 0 and 1, whose file lists are empty, so no package files
    // are needed beside it.
    tamor_test::WriteFileText(small.file(kPackagesJsonName),
                              "{\"cv\":\"1\",\"provinces\":[{\"id\":0,\"name\":\"c\",\"pv\":\"1\",\"pn\":0,\"ub\":\"\","
                              "\"u1\":\"\",\"u2\":\"\",\"u3\":\"\",\"u4\":\"\",\"u5\":\"\",\"bl\":[]},{\"id\":1,"
                              "\"name\":\"b\",\"pv\":\"1\",\"pn\":0,\"ub\":\"\",\"u1\":\"\",\"u2\":\"\",\"u3\":\"\","
                              "\"u4\":\"\",\"u5\":\"\",\"bl\":[]}],\"app\":{\"fn\":\"a\",\"v\":\"1\",\"vc\":2,\"s\":1,"
                              "\"m\":\"x\",\"d\":\"x\",\"i\":\"x\"}}");
    EXPECT_FALSE(WriteDocumentsFixture(small.path(), small.file("docs"), FixtureState::Mixed, "http://127.0.0.1/",
                                       nullptr, &error));
    EXPECT_NE(error.find("three provinces"), std::string::npos) << error;
    // Goes to the same folder as the refused call above. It would fail as "not empty" if that call
    // had left anything behind, so the province count has to be checked before writing.
    EXPECT_TRUE(WriteDocumentsFixture(small.path(), small.file("docs"), FixtureState::Fresh, "http://127.0.0.1/",
                                      nullptr, &error))
        << error;
    // This folder holds only mine.txt, so there is no packages.json to read.
    DataPackages none;
    EXPECT_FALSE(ReadDataPackages(docs.path(), &none, &error));
}

}  // namespace
