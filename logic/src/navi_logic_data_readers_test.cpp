// The readers' check of downloaded files on the data packages the generator
// writes: every served file is taken, and damage that the digest's samples
// can miss is refused by the reader of its kind.
#include "logic/src/navi_logic_data_readers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "engine/guidance/util/NaviText.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/DataPackageWriter.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"

namespace {

using tamor_datagen::PackageFile;

_tamor_vi::CVString U(const std::string& s) {
    unsigned short w[1024];
    navi::NUtf8ToWide(s.c_str(), w, 1024);
    return _tamor_vi::CVString(w);
}

class DataFileReadersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        dir_ = new tamor_test::TempDir;
        tamor_datagen::RegionModel model;
        ASSERT_TRUE(tamor_datagen::GenerateRegion("tiny", 3, &model));
        std::string error;
        ASSERT_TRUE(tamor_datagen::WriteDataPackages(model, dir_->path(), &packages_, &error)) << error;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Served(const tamor_datagen::ProvincePackage& p, const PackageFile& f) {
        return dir_->file(tamor_datagen::ServerPath(p, f));
    }
    // The served file of type `type` in the first district's package,
    // copied with `change` applied; the path of the copy.
    std::string Copy(int type, const std::function<void(std::string&)>& change, const PackageFile** file) {
        const auto& p = *packages_.Province(1);
        for (const auto& f : p.baseFiles) {
            if (f.type != type) continue;
            std::string bytes = tamor_test::ReadFileText(Served(p, f));
            change(bytes);
            const std::string path = work_.file(f.fn + "_tmp");
            tamor_test::WriteFileText(path, bytes);
            *file = &f;
            return path;
        }
        ADD_FAILURE() << "no file of type " << type;
        return "";
    }

    static tamor_test::TempDir* dir_;
    static tamor_datagen::DataPackages packages_;
    tamor_test::TempDir work_;
};

tamor_test::TempDir* DataFileReadersTest::dir_ = nullptr;
tamor_datagen::DataPackages DataFileReadersTest::packages_;

TEST_F(DataFileReadersTest, EveryServedFileIsTakenByItsReader) {
    int checked = 0;
    for (const auto& p : packages_.provinces)
        for (const auto& f : p.baseFiles) {
            _tamor_vi::VClearLastFailure();
            EXPECT_EQ(navi::NL_CheckDownloadedDataFile(f.type, f.fn.c_str(), U(Served(p, f))), 1)
                << p.id << " " << f.fn << ": " << _tamor_vi::VLastFailure().message;
            ++checked;
        }
    EXPECT_GT(checked, 20);
}

TEST_F(DataFileReadersTest, DamageIsRefusedByTheReaderOfItsKind) {
    // type | the damage | the failure names
    const struct {
        int type;
        std::function<void(std::string&)> damage;
        const char* says;
    } cases[] = {
        // a map package: one byte of its body, its last byte gone, one byte
        // of its header after the check text
        {4, [](std::string& b) { b[b.size() / 2] ^= 0x20; }, "check text"},
        {4, [](std::string& b) { b.resize(b.size() - 1); }, "check text"},
        {4, [](std::string& b) { b[100] ^= 1; }, "check text"},
        {0, [](std::string& b) { b.resize(b.size() * 2 / 3); }, "district route file"},
        {0, [](std::string& b) { b.assign(40, '\0'); }, "district route file"},
        {1, [](std::string& b) { b[12] = '3'; }, "not a search data file"},
        {11, [](std::string& b) { b[8] ^= 0xFF; }, "not a search data file"},
    };
    for (const auto& c : cases) {
        const PackageFile* f = nullptr;
        const std::string path = Copy(c.type, c.damage, &f);
        ASSERT_TRUE(f);
        _tamor_vi::VClearLastFailure();
        EXPECT_EQ(navi::NL_CheckDownloadedDataFile(c.type, f->fn.c_str(), U(path)), 0) << f->fn << " " << c.says;
        EXPECT_NE(std::string(_tamor_vi::VLastFailure().message).find(c.says), std::string::npos)
            << _tamor_vi::VLastFailure().message;
    }
    // The check of a file found in place opens what its reader opens: a
    // damaged body passes it, a damaged header does not.
    // type | the damage | taken
    const struct {
        int type;
        std::function<void(std::string&)> damage;
        int taken;
    } headers[] = {
        {0, [](std::string& b) { b.resize(b.size() * 2 / 3); }, 1}, {0, [](std::string& b) { b.assign(40, '\0'); }, 0},
        {1, [](std::string& b) { b[b.size() / 2] ^= 1; }, 1},       {1, [](std::string& b) { b[8] ^= 0xFF; }, 0},
        {4, [](std::string& b) { b[b.size() / 2] ^= 1; }, 1},       {4, [](std::string& b) { b.resize(100); }, 0},
    };
    for (const auto& c : headers) {
        const PackageFile* file = nullptr;
        const std::string copy = Copy(c.type, c.damage, &file);
        ASSERT_TRUE(file);
        EXPECT_EQ(navi::NL_CheckDataFileHeader(c.type, file->fn.c_str(), U(copy)), c.taken) << file->fn;
    }
    // No reader here knows type 3: only size and digest decide.
    const PackageFile* f = nullptr;
    const std::string path = Copy(
        3, [](std::string& b) { b[b.size() - 1] ^= 1; }, &f);
    EXPECT_EQ(navi::NL_CheckDownloadedDataFile(3, f->fn.c_str(), U(path)), 1);
}

}  // namespace
