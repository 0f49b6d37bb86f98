/*
 * Tests the catalogue as a whole on files in a temporary folder: a normal start, damaged files, a
 * disk that refuses writes, and the numbered commands. Most expectations rest on the generated
 * region, which gives one directory record, three hot cities and three street areas. The fixture's
 * Init passes the cfg, vmp and tmp folders in the form the catalogue wants, and each test builds
 * its own catalogue, so that memory state doesn't carry over between tests.
 */
#include "framework/mapdata/catalog/QVDCCatalog.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "framework/mapdata/catalog/QVDCTestFiles.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/vsi/VMem.h"

namespace {

using _tamor_framework::_QVDC_ImageBuffer_t;
using _tamor_framework::CQVDCCatalog;
using _tamor_framework::CQVDCDirectory;
using _tamor_framework::CQVDCStreetCfg;
using _tamor_framework::catalog_test::CatalogFolder;
using _tamor_vi::CVString;

class Catalog : public CatalogFolder {
protected:
    // Adds the closing separator that Init expects of a folder; Path alone gives the name without
    // it.
    CVString Sub(const char* name) const { return CVString((Path(name) + "/").c_str()); }
    int Init(CQVDCCatalog& c) const { return c.Init(Sub("cfg"), Sub("vmp"), Sub("tmp")); }

    // Writes to cfg only. The ASSERT macros end just this function when they fail, so the calling
    // test records the failure and still goes on.
    void WriteGenerated() const {
        tamor_datagen::RegionModel model;
        ASSERT_TRUE(tamor_datagen::GenerateRegion("tiny", 7, &model));
        tamor_datagen::Catalog catalog;
        std::string err;
        ASSERT_TRUE(tamor_datagen::BuildCatalog(model, &catalog, &err)) << err;
        ASSERT_TRUE(tamor_datagen::WriteCatalogFiles(catalog, Path("cfg"), &err)) << err;
    }
};

TEST_F(Catalog, InitReadsTheGeneratedFilesAndMakesTheFolders) {
    WriteGenerated();
    CQVDCCatalog c;
    // An empty folder name is refused, which is different from a folder that is named but doesn't
    // exist yet; the latter is created by the Init that follows.
    EXPECT_EQ(c.Init(CVString(""), Sub("vmp"), Sub("tmp")), 0);
    EXPECT_EQ(c.Init(Sub("cfg"), Sub("vmp"), CVString("")), 0);
    ASSERT_EQ(Init(c), 1);
    EXPECT_TRUE(Exists("vmp") && Exists("tmp"));
    for (int p = 0; p < _tamor_framework::QVDC_VER_PLACES; ++p)
        EXPECT_EQ(c.version.local[p], p == _tamor_framework::QVDC_VER_UNNAMED ? 0 : 1) << p;
    EXPECT_EQ(c.directory.records.GetSize(), 1);
    EXPECT_EQ(c.hotcity.records.GetSize(), 3);
    EXPECT_EQ(c.streetCfg.records.GetSize(), 3);
    // The first street area and the first hot city are generated with the same rectangle, so equal
    // values show that both files were read through to their coordinates.
    EXPECT_EQ(c.streetCfg.records[0].rect, c.hotcity.records[0].bound);
    EXPECT_EQ(c.userdat.records.GetSize(), 0);
    EXPECT_FALSE(Exists("vmp/DVUserdat.cfg")) << "nothing installed, nothing written";
    EXPECT_EQ(_tamor_framework::Utf8(c.mapStyle.folder), Path("cfg") + "/");
    EXPECT_EQ(_tamor_framework::Utf8(c.navNightSatelliteStyle.folder), Path("cfg") + "/");
    EXPECT_EQ(_tamor_framework::Utf8(c.resPack.folder), Path("cfg") + "/");
    EXPECT_EQ(c.trafficStyle.GetTypeNumber(), 103);
    EXPECT_EQ(c.navDayTrafficStyle.GetTypeNumber(), 102);

    c.Clear();
    EXPECT_EQ(c.directory.records.GetSize(), 0);
    EXPECT_EQ(c.hotcity.records.GetSize(), 0);
    EXPECT_EQ(c.streetCfg.records.GetSize(), 0);
    // Clear resets only some of the version places: this one goes from 1 to 0, while the one
    // checked next keeps its 1.
    EXPECT_EQ(c.version.local[_tamor_framework::QVDC_VER_MAPS], 0);
    EXPECT_EQ(c.version.local[_tamor_framework::QVDC_VER_STC], 1) << "the reply's places stay";
    EXPECT_TRUE(Exists("cfg/DVDirectory.cfg")) << "no file is deleted";
}

TEST_F(Catalog, DamagedFilesNeverFailInit) {
    WriteGenerated();
    for (const char* name : {"cfg/DVVersion.cfg", "cfg/DVDirectory.cfg", "cfg/DVHotcity.cfg", "cfg/DVStreet.cfg"})
        tamor_test::TruncateFile(Path(name), 40);
    std::filesystem::create_directories(Path("vmp"));
    tamor_test::WriteFileText(Path("vmp/DVWifilog.cfg"), "[{");
    // The text breaks off after a key. No package file lies in vmp, so there is nothing from which
    // records could be made instead, and the list is expected to be empty.
    tamor_test::WriteFileText(Path("vmp/DVUserdat.cfg"), "[{\"li\":");
    CQVDCCatalog c;
    ASSERT_EQ(Init(c), 1);
    EXPECT_EQ(c.directory.records.GetSize(), 0);
    EXPECT_EQ(c.directory.fileVersion, 0) << "reset";
    EXPECT_EQ(c.hotcity.records.GetSize(), 0);
    EXPECT_EQ(c.streetCfg.records.GetSize(), 0);
    EXPECT_EQ(c.wifilog.records.GetSize(), 0);
    EXPECT_EQ(c.userdat.records.GetSize(), 0);
    EXPECT_EQ(c.version.local[_tamor_framework::QVDC_VER_C], 0);
    EXPECT_TRUE(Exists("cfg/DVDirectory.cfg")) << "an unreadable file stays on disk";
}

// Writes of this process fail as on a full disk while it lives (a file size
// limit of 0; the signal that would end the process is ignored).
class FullDisk {
public:
    FullDisk() {
        // Ignored before the limit is set: the default action of SIGXFSZ ends the process, whereas
        // with the signal ignored a write past the limit fails with EFBIG.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit none = m_old;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without privileges.
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDisk() {
        // The limit goes back first, so that no write can meet the limit of 0 with the old signal
        // handler already in place.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_old{};
    void (*m_handler)(int) = nullptr;
};

TEST_F(Catalog, PackageRecordsThatCannotBeWrittenBackStayInUse) {
    WriteGenerated();
    std::filesystem::create_directories(Path("vmp"));
    tamor_test::WriteFileText(Path("vmp/jia.dat"), "x");
    {
        // One installed package, as a download leaves it.
        _tamor_framework::CQVDCUserdat u;
        u.folder = Sub("vmp");
        _tamor_framework::CQVDCUserdatRecord r;
        r.local.id = 101;
        r.local.packageName = "jia";
        r.local.state = _tamor_framework::QVDC_STATE_INSTALLED;
        r.format = _tamor_framework::QVDC_FORMAT_SINGLE;
        r.rect = _tamor_vi::CVRect(1, 20, 30, 4);
        // Copied once local is complete, so that both halves of the record name the same package,
        // id and state.
        r.server = r.local;
        u.records.Add(r);
        ASSERT_EQ(u.Save(), 1);
        EXPECT_EQ(u.saveFailure, "");
    }
    const std::string before = Content("vmp/DVUserdat.cfg");

    CQVDCCatalog c;
    {
        // The inner scope confines the limit to Init. Reading still works, only the write-back
        // fails, and the checks and the later Save run with the normal limit again.
        FullDisk full;
        ASSERT_EQ(Init(c), 1);
    }
    ASSERT_EQ(c.userdat.records.GetSize(), 1) << "the package is still drawn from";
    EXPECT_EQ(_tamor_framework::Utf8(c.userdat.records[0].local.packageName), "jia");
    ASSERT_EQ(c.notKept.size(), 1u);
    // Looks for the path and the reason inside the message instead of comparing all of it, so
    // other text around them doesn't matter.
    EXPECT_NE(c.notKept[0].find(Path("vmp/DVUserdat.cfg") + ": " + std::strerror(EFBIG)), std::string::npos)
        << c.notKept[0];
    // Equal lists also mean that no other file was found damaged: each holds the one entry about
    // the package records.
    EXPECT_EQ(c.loadFailures, c.notKept) << "and said among the failures";
    EXPECT_EQ(Content("vmp/DVUserdat.cfg"), before) << "the file stays as it was";

    // Written again once the disk takes it.
    ASSERT_EQ(c.userdat.Save(), 1);
    EXPECT_EQ(c.userdat.saveFailure, "");
    CQVDCCatalog again;
    ASSERT_EQ(Init(again), 1);
    EXPECT_TRUE(again.notKept.empty());
    EXPECT_EQ(again.userdat.records.GetSize(), 1);
}

TEST_F(Catalog, Commands) {
    WriteGenerated();
    CQVDCCatalog c;
    ASSERT_EQ(Init(c), 1);

    // A null output is answered with 0 before anything is written through it.
    EXPECT_EQ(c.Command(_tamor_framework::QVDC_CMD_GET_DIRECTORY, nullptr, nullptr), 0);
    void* out = nullptr;
    EXPECT_EQ(c.Command(_tamor_framework::QVDC_CMD_GET_DIRECTORY, nullptr, &out), 1);
    EXPECT_EQ(static_cast<CQVDCDirectory*>(out), &c.directory);
    EXPECT_EQ(c.Command(_tamor_framework::QVDC_CMD_GET_STREETCFG, nullptr, nullptr), 0);
    EXPECT_EQ(c.Command(_tamor_framework::QVDC_CMD_GET_STREETCFG, nullptr, &out), 1);
    EXPECT_EQ(static_cast<CQVDCStreetCfg*>(out), &c.streetCfg);

    // 111: the image with a length of 0, none at all, then a real one.
    unsigned char* image = static_cast<unsigned char*>(VMALLOC(16));
    // The same buffer serves the refused and the accepted call. A refusal leaves it with the test;
    // once the last call is accepted it belongs to the satellite style, which is why the test
    // doesn't free it.
    _QVDC_ImageBuffer_t empty{image, 0};
    EXPECT_EQ(c.Command(_tamor_framework::QVDC_CMD_SET_PLACEHOLDER, &empty, nullptr), 0);
    EXPECT_EQ(c.satelliteStyle.imagePresent, 0);
    _QVDC_ImageBuffer_t none{nullptr, 16};
    EXPECT_EQ(c.Command(_tamor_framework::QVDC_CMD_SET_PLACEHOLDER, &none, nullptr), 0);
    EXPECT_EQ(c.Command(_tamor_framework::QVDC_CMD_SET_PLACEHOLDER, nullptr, nullptr), 0);
    _QVDC_ImageBuffer_t real{image, 16};
    EXPECT_EQ(c.Command(_tamor_framework::QVDC_CMD_SET_PLACEHOLDER, &real, nullptr), 1);
    // The same address shows that the buffer itself was taken over, not copied.
    EXPECT_EQ(c.satelliteStyle.imageData, image);

    // Without downloaded copies the installing commands have nothing to do.
    for (unsigned code : {103u, 104u, 105u, 106u, 107u, 110u, 114u})
        EXPECT_EQ(c.Command(code, nullptr, nullptr), 1) << code;
    // Codes that are not the catalogue's.
    for (unsigned code : {100u, 101u, 102u, 108u, 113u, 115u, 0u}) EXPECT_EQ(c.Command(code, nullptr, &out), 0) << code;

    // 103 installs a directory copy; 105 a style copy.
    tamor_test::WriteFileBytes(Path("cfg/DVDirectory.cfg_svc"), tamor_test::ReadFileBytes(Path("cfg/DVHotcity.cfg")));
    EXPECT_EQ(c.Command(103, nullptr, nullptr), 1);
    // The copy was made from the hot city file, which has three records, while the generated
    // directory has one. The change from 1 to 3 therefore proves that the copy was read in.
    EXPECT_EQ(c.directory.records.GetSize(), 3);
    // The copy is built with type 102, the type number of mapStyle, and with a correct digest, so
    // it is one that the update should accept and install as mapstyle.sty.
    tamor_test::WriteFileBytes(
        Path("cfg/mapstyle.sty_svc"),
        tamor_datagen::StyleServiceCopy(std::vector<unsigned char>(100, 7), 102, tamor_datagen::DigestForm::Right));
    EXPECT_EQ(c.Command(105, nullptr, nullptr), 1);
    EXPECT_TRUE(Exists("cfg/mapstyle.sty"));
}

}  // namespace
