#include "framework/mapdata/catalog/QVDCStyleFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/mapdata/catalog/QVDCTestFiles.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/CatalogWriter.h"
#include "vi/vos/vsi/VMem.h"

namespace {

using _tamor_framework::CQVDCResPack;
using _tamor_framework::CQVDCStyleFile;
using _tamor_framework::catalog_test::CatalogFolder;
using tamor_datagen::DigestForm;
using ByteVec = std::vector<unsigned char>;

class StyleFiles : public CatalogFolder {};

TEST_F(StyleFiles, ACopyReplacesTheStyleOnlyWithItsDigestAndTypeNumber) {
    // entry, its type number, the copy's type number, digest form, answer
    const struct {
        const char* name;
        int entryType;
        int copyType;
        DigestForm form;
        int answer;
    } cases[] = {
        {"mapstyle", 102, 102, DigestForm::Right, 1},     {"mapstyle", 102, 103, DigestForm::Right, 0},
        {"trafficstyle", 103, 103, DigestForm::Right, 1}, {"trafficstyle", 103, 102, DigestForm::Right, 0},
        {"mapstyle", 102, 102, DigestForm::UpperCase, 0}, {"mapstyle", 102, 102, DigestForm::Wrong, 0},
    };
    for (const auto& c : cases) {
        CQVDCStyleFile entry(c.name, c.entryType);
        ASSERT_EQ(entry.SetFolder(Folder()), 1);
        const std::string installed = std::string(c.name) + ".sty", copy = installed + "_svc";
        tamor_test::WriteFileText(Path(installed), "old style");
        const ByteVec bytes = tamor_datagen::StyleServiceCopy(tamor_test::PatternBytes(500, 3), c.copyType, c.form);
        tamor_test::WriteFileBytes(Path(copy), bytes);
        EXPECT_EQ(entry.UpdateFromService(), c.answer) << c.name << " " << c.copyType;
        if (c.answer) {
            EXPECT_FALSE(Exists(copy));
            EXPECT_EQ(tamor_test::ReadFileBytes(Path(installed)), bytes);
        } else {
            EXPECT_TRUE(Exists(copy)) << "a refused copy stays";
            EXPECT_EQ(tamor_test::ReadFileText(Path(installed)), "old style");
        }
        std::filesystem::remove(Path(copy));
    }
}

TEST_F(StyleFiles, ShortAndDamagedCopiesAreRefusedAndKept) {
    CQVDCStyleFile entry("mapstyle", 102);
    EXPECT_EQ(entry.UpdateFromService(), 0) << "no folder";
    ASSERT_EQ(entry.SetFolder(Folder()), 1);
    EXPECT_EQ(entry.UpdateFromService(), 1) << "no copy: nothing to install";
    const ByteVec good = tamor_datagen::StyleServiceCopy(tamor_test::PatternBytes(64, 3), 102, DigestForm::Right);
    // copy length: 32 (digest only), 64 (no style data), 71 (no whole type
    // number), the whole copy with a byte of the style data changed
    for (std::size_t length : {std::size_t(0), std::size_t(32), std::size_t(33), std::size_t(64), std::size_t(71)}) {
        tamor_test::WriteFileBytes(Path("mapstyle.sty_svc"), ByteVec(good.begin(), good.begin() + length));
        EXPECT_EQ(entry.UpdateFromService(), 0) << length;
        EXPECT_TRUE(Exists("mapstyle.sty_svc")) << length;
        EXPECT_FALSE(Exists("mapstyle.sty")) << length;
    }
    ByteVec changed = good;
    changed[100] ^= 1;
    tamor_test::WriteFileBytes(Path("mapstyle.sty_svc"), changed);
    EXPECT_EQ(entry.UpdateFromService(), 0);
    // Exactly 72 bytes: eight bytes of style data, type number included.
    tamor_test::WriteFileBytes(Path("mapstyle.sty_svc"),
                               tamor_datagen::StyleServiceCopy(tamor_test::PatternBytes(8, 3), 102, DigestForm::Right));
    EXPECT_EQ(entry.UpdateFromService(), 1);
    EXPECT_TRUE(Exists("mapstyle.sty"));
}

TEST_F(StyleFiles, ThePlaceholderImageBelongsToTheSatelliteEntry) {
    CQVDCStyleFile sat("satellitestyle", 102, true), map("mapstyle", 102);
    ASSERT_EQ(sat.SetFolder(Folder()), 1);
    auto image = [](int n) { return static_cast<unsigned char*>(VMALLOC(n)); };
    unsigned char* first = image(10);
    EXPECT_EQ(map.SetPlaceholderImage(first, 10), 0) << "only the satellite entry holds one";
    EXPECT_EQ(sat.SetPlaceholderImage(first, 10), 1);
    EXPECT_EQ(sat.imagePresent, 1);
    unsigned char* spare = image(5);
    EXPECT_EQ(sat.SetPlaceholderImage(spare, 0), 0);
    EXPECT_EQ(sat.SetPlaceholderImage(nullptr, 5), 0);
    EXPECT_EQ(sat.imageData, first) << "a refused image leaves the earlier one";
    EXPECT_EQ(sat.SetPlaceholderImage(spare, 5), 1) << "the first buffer is freed (the leak check would say)";
    EXPECT_EQ(sat.imageLength, 5);

    EXPECT_EQ(sat.SetFolder(_tamor_vi::CVString("")), 0);
    EXPECT_EQ(sat.imageData, spare) << "an empty folder changes nothing";
    EXPECT_EQ(_tamor_framework::Utf8(sat.folder), Root() + "/");
    EXPECT_EQ(sat.SetFolder(Folder()), 1);
    EXPECT_EQ(sat.imageData, nullptr) << "a new folder drops the image";
    EXPECT_EQ(sat.imageLength, 0);
    EXPECT_EQ(sat.imagePresent, 0);
    sat.SetPlaceholderImage(image(3), 3);  // freed by the destructor
}

TEST_F(StyleFiles, TheResourcePackCopyIsCheckedAndNotInstalled) {
    CQVDCResPack pack;
    EXPECT_EQ(pack.SetFolder(_tamor_vi::CVString("")), 0);
    ASSERT_EQ(pack.SetFolder(Folder()), 1);
    EXPECT_EQ(pack.CheckService(), 1) << "no copy";
    const std::string copy = "ResPack.rs_svc";

    // copy, answer, kept afterwards
    const struct {
        ByteVec bytes;
        int answer;
        bool kept;
    } cases[] = {
        {tamor_datagen::ResPackServiceCopy(tamor_test::PatternBytes(1000, 3), 1, DigestForm::Right), 1, true},
        {ByteVec(46, 0), 0, true},  // exactly 46 bytes: too short
        {ByteVec(10, 0), 0, true},
        {tamor_datagen::ResPackServiceCopy(tamor_test::PatternBytes(1000, 3), 2, DigestForm::Right), 0,
         false},  // header word 2
        {tamor_datagen::ResPackServiceCopy(tamor_test::PatternBytes(1000, 3), 1, DigestForm::Wrong), 0, false},
        {tamor_datagen::ResPackServiceCopy(tamor_test::PatternBytes(1000, 3), 1, DigestForm::UpperCase), 0, false},
        {tamor_datagen::ResPackServiceCopy(tamor_test::PatternBytes(1, 3), 1, DigestForm::Right), 1, true},
    };
    for (std::size_t i = 0; i < sizeof cases / sizeof *cases; ++i) {
        tamor_test::WriteFileBytes(Path(copy), cases[i].bytes);
        EXPECT_EQ(pack.CheckService(), cases[i].answer) << i;
        EXPECT_EQ(Exists(copy), cases[i].kept) << i;
        EXPECT_FALSE(Exists("ResPack.rs")) << "the check installs nothing";
    }
}

TEST_F(StyleFiles, ALargeResourcePackIsDigestedByThreeSamples) {
    CQVDCResPack pack;
    ASSERT_EQ(pack.SetFolder(Folder()), 1);
    const std::string copy = "ResPack.rs_svc";
    // Up to 1,048,576 bytes of body every byte counts; one byte more and a
    // byte outside the three samples no longer does.
    for (std::size_t body : {std::size_t(1048576), std::size_t(1048577)}) {
        ByteVec bytes = tamor_datagen::ResPackServiceCopy(tamor_test::PatternBytes(body, 3), 1, DigestForm::Right);
        tamor_test::WriteFileBytes(Path(copy), bytes);
        EXPECT_EQ(pack.CheckService(), 1) << body;
        const std::size_t outside = 46 + 204800 + 1000;  // between the first and the middle sample
        bytes[outside] ^= 0xFF;
        tamor_test::WriteFileBytes(Path(copy), bytes);
        EXPECT_EQ(pack.CheckService(), body > 1048576 ? 1 : 0) << body;
    }
}

}  // namespace
