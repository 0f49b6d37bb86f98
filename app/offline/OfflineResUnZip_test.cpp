/*
 * Runs the zip import on real files in temporary folders, with a fake engine in place of the real
 * one. The fixture chains mission store, download adapter and model, and points a global at its
 * own fake, which the substituted engine calls write to. A test lays out files with Put and Zip,
 * runs Import or an OfflineResUnZip of its own, then compares the result code, the folder tree,
 * the recorded engine calls and the mission store. Engine removals wait on the main queue, so the
 * queue has to run before the tree is read. The last test checks the listing of archive names
 * without the fixture.
 */
#include "app/offline/OfflineResUnZip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/common/QLiteStorage.h"
#include "app/offline/DownloadManager.h"
#include "app/offline/OfflineDownloadEngine.h"
#include "app/offline/OfflineLogicCalls.h"
#include "app/offline/OfflineResModel.h"
#include "app/offline/OfflineResUtil.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/DataPackageWriter.h"
#include "tools/datagen/ProvinceArchiveWriter.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"

namespace {

namespace fs = std::filesystem;
using tamor_datagen::ZipEntry;
using Strings = std::vector<std::string>;

// The engine as the import meets it: whether it accepts a province folder,
// and the calls it saw.
struct UnZipFakeEngine {
    // Read at each folder check, so a test sets it before the import; false answers 0, a refusal.
    bool accept = true;
    // In call order, as "folder <id>", "remove <id>" or "reload maps". An empty list shows that
    // the import stopped before it reached the engine.
    Strings calls;
    // What the engine's removal of a province deletes: it runs on the
    // engine's download thread, so here on the main queue after the call.
    Strings removes;
};
// The substituted calls capture nothing and find the current test's fake here. SetUp sets it and
// TearDown clears it, so they may only run between the two.
UnZipFakeEngine* g_unzipEngine;
// Only its address is used, as a non-null handle for both the data manager and the map; the value
// is never read.
int g_unzipHandle;

// Starts from the detached table and replaces just the calls these tests depend on, so the rest
// keep their detached behaviour.
OfflineLogicCalls UnZipFakeCalls() {
    OfflineLogicCalls c = detachedOfflineLogicCalls();
    c.getDataManagerHandle = [] { return static_cast<void*>(&g_unzipHandle); };
    c.getMapHandle = [] { return static_cast<void*>(&g_unzipHandle); };
    c.getDataItemTable = [](void*, unsigned, navi_engine_data_manager::_NE_DM_DataItem_t[], unsigned*) {
        return 1;  // no items
    };
    // The call is recorded before the answer is given, so a refused check shows in the list too.
    c.checkProvinceFolderStatus = [](void*, int id) {
        g_unzipEngine->calls.push_back("folder " + std::to_string(id));
        return g_unzipEngine->accept ? 1 : 0;
    };
    // Copies the path list when it is called but deletes later, when the main queue runs. A
    // removal asked for during a rollback would therefore hit data already put back, which is what
    // the refusal tests look for.
    c.removeData = [](void*, unsigned id) {
        g_unzipEngine->calls.push_back("remove " + std::to_string(id));
        tamor_platform::MainQueue::Async([paths = g_unzipEngine->removes] {
            for (const std::string& p : paths) fs::remove_all(p);
        });
        return 0;
    };
    c.importVmpMapRecord = [](void*) {
        g_unzipEngine->calls.push_back("reload maps");
        return 1;
    };
    return c;
}

// Makes the parent folders first, so a test can name a deep path in a tree that is still empty.
void Put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    tamor_test::WriteFileText(path, text);
}

// Files below a folder, relative, sorted ("" when it is missing).
Strings Tree(const std::string& dir) {
    // The error_code forms keep a missing folder from throwing: the loop ends at once and the list
    // stays empty. Folders get a final "/", so an empty folder left behind shows as well.
    Strings out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(fs::relative(it->path(), dir).string() + (it->is_directory() ? "/" : ""));
    // Directory order is unspecified, so the list is sorted by bytes. Capitals come before small
    // letters: "TamorNavi/" stands before "big.zip" in the expected lists.
    std::sort(out.begin(), out.end());
    return out;
}

// One generated province archive for the whole program.
struct Packages {
    tamor_test::TempDir dir;
    tamor_datagen::DataPackages packages;
    int id = 0;
    std::string zip;  // the writer's archive of province id, density h
    tamor_datagen::ProvinceArchiveReport report;
    Strings maps;  // its map packages' names
};
// Built on the first call and shared afterwards, since generating a region is needed only once.
// The checks inside are EXPECT, not ASSERT, because ASSERT returns without a value and this lambda
// has to return the pointer.
Packages& Generated() {
    static Packages* p = [] {
        auto* g = new Packages;
        _tamor_vi::CVCMMap::LoadCodePageTables();
        tamor_datagen::RegionModel model;
        std::string error;
        EXPECT_TRUE(tamor_datagen::GenerateRegion("tiny", 5, &model));
        EXPECT_TRUE(tamor_datagen::WriteDataPackages(model, g->dir.file("srv"), &g->packages, &error)) << error;
        // Takes the second generated province; at() throws if the region has fewer than two.
        g->id = g->packages.provinces.at(1).id;
        g->zip = g->dir.file("archive.zip");
        EXPECT_TRUE(tamor_datagen::WriteProvinceArchive(g->dir.file("srv"), g->id, 'h', g->zip, &g->report, &error))
            << error;
        // Keeps the files directly named under the map folder and drops the folder entry itself.
        // The prefix is 16 characters long, so "TamorNavi/vmp/h/a.dat_svc" becomes "a.dat_svc".
        for (const std::string& e : g->report.entries)
            if (e.rfind("TamorNavi/vmp/h/", 0) == 0 && e.back() != '/') g->maps.push_back(e.substr(16));
        return g;
    }();
    return *p;
}

class OfflineResUnZipTest : public ::testing::Test {
protected:
    // Each object takes a pointer to the one made before it, so the order is storage, store,
    // adapter, model. The engine table and the fake are in place before any of them is built.
    void SetUp() override {
        // GBK names are read with the base library's tables, loaded at its
        // start in the application.
        ASSERT_TRUE(_tamor_vi::VOSInit());
        calls_ = UnZipFakeCalls();
        setOfflineLogicCalls(&calls_);
        g_unzipEngine = &engine_;
        storage_ = std::make_unique<QNaviOfflineStorage>(lib_.path());
        store_ = std::make_unique<DownloadManager>(storage_.get());
        adapter_ = std::make_unique<OfflineDownloadEngine>(store_.get());
        model_ = std::make_unique<OfflineResModel>(adapter_.get());
        // "../x" from the Documents folder would land beside it, in root_.
        docs_ = root_.file("Documents");
        fs::create_directories(docs_);
    }
    // Drains the queue until a run does nothing, because a block that runs may queue another, and
    // the blocks still need the fake and the table. Then the model goes before the adapter it
    // points to; the store and its storage follow when the fixture's members are destroyed.
    void TearDown() override {
        while (tamor_platform::MainQueue::RunPending() > 0) {
        }
        model_.reset();
        adapter_.reset();
        setOfflineLogicCalls(nullptr);
        g_unzipEngine = nullptr;
    }
    // Fixes the density folder to "h", so the result does not depend on the data manager. The
    // free-space answer reads free_ at the time of the question, so a test may change it between
    // imports.
    std::unique_ptr<OfflineResUnZip> Unzip() {
        auto u = std::make_unique<OfflineResUnZip>(model_.get());
        u->densityFolder = "h";
        u->availableDiskSpace = [this] { return free_; };
        return u;
    }
    // Uses a new object for each import and passes the full count, so every name given is taken.
    // The installed list is copied out before the object goes.
    int Import(const Strings& names) {
        auto u = Unzip();
        const int r = u->unZipLocalRes(docs_, static_cast<int>(names.size()), names);
        last_ = u->installedFiles();
        // Lets removals queued during the import take place now, so that the caller sees their
        // effect in the tree.
        tamor_platform::MainQueue::RunPending();
        return r;
    }
    std::string Doc(const std::string& rel) const { return docs_ + "/" + rel; }
    void CopyArchive(const std::string& name) { fs::copy_file(Generated().zip, Doc(name)); }
    // A failed ASSERT here leaves only this helper; the test that called it goes on, already
    // marked as failed.
    void Zip(const std::string& name, const std::vector<ZipEntry>& entries) {
        std::string error;
        ASSERT_TRUE(tamor_datagen::WriteZip(Doc(name), entries, &error)) << error;
    }
    // A small archive of province id with one navigation and one map file.
    std::vector<ZipEntry> Province(const std::string& id, const std::string& map = "a.dat_svc") {
        // The contents carry the id, so the sizes are easy to work out: for "3", "navi 3" has 6
        // bytes and "map 3" has 5, 11 in all.
        return {{"TamorNavi/navi/" + id + "/data.bin", "navi " + id}, {"TamorNavi/vmp/h/" + map, "map " + id}};
    }

    // The mission store lives in lib_, apart from root_, so its files never appear in a tree taken
    // of root_ or the Documents folder.
    tamor_test::TempDir lib_, root_;
    std::string docs_;
    OfflineLogicCalls calls_;
    UnZipFakeEngine engine_;
    std::unique_ptr<QNaviOfflineStorage> storage_;
    std::unique_ptr<DownloadManager> store_;
    std::unique_ptr<OfflineDownloadEngine> adapter_;
    std::unique_ptr<OfflineResModel> model_;
    // 1 TiB, far more than any archive here needs, so only tests that change the answer meet the
    // free-space check.
    int64_t free_ = int64_t(1) << 40;
    Strings last_;
};

// 100 lies just below the first code and stands for the values without a text of their own.
TEST(OfflineResImportResult, EveryCodeHasAText) {
    for (int code : {101, 102, 103, 104}) EXPECT_STRNE(OfflineResImportResultText(code), "unknown result") << code;
    EXPECT_STREQ(OfflineResImportResultText(100), "unknown result");
}

TEST_F(OfflineResUnZipTest, WriterArchiveIsInstalledAndRegistered) {
    const Packages& g = Generated();
    const std::string id = std::to_string(g.id);
    // Data of an earlier install that this one replaces.
    Put(Doc("navi/" + id + "/old.bin"), "old");
    // Has the name of a map in the archive, so the install must replace that file, while old.bin
    // goes because the province's navigation folder is replaced as a whole.
    Put(Doc("vmp/h/" + g.maps.front()), "old map");
    tamor_test::ScopedEnv lib("TAMOR_LIBRARY", lib_.path().c_str());
    CopyArchive("TamorNavi_" + id + "_h.zip");

    EXPECT_EQ(Import({"TamorNavi_" + id + "_h.zip"}), kOfflineResImportInstalled) << _tamor_vi::VLastFailure().message;
    EXPECT_EQ(engine_.calls, (Strings{"folder " + id, "reload maps"}));
    EXPECT_TRUE(store_->isMissionFinish(id));
    // The files on disk, the archive writer's report and the registered mission must all give the
    // same number of bytes, so a file missing from installedFiles() would show as a difference.
    uint64_t installed = 0;
    for (const std::string& f : last_) installed += fs::file_size(Doc(f));
    EXPECT_EQ(installed, g.report.unpackedSize);
    EXPECT_EQ(store_->getValue(id)->size, g.report.unpackedSize);
    for (const std::string& m : g.maps) EXPECT_EQ(fs::file_size(Doc("vmp/h/" + m)), fs::file_size(Doc("vmp/h/" + m)));
    EXPECT_NE(tamor_test::ReadFileText(Doc("vmp/h/" + g.maps.front())), "old map");
    EXPECT_FALSE(fs::exists(Doc("navi/" + id + "/old.bin")));
    EXPECT_TRUE(fs::exists(Doc("navi/" + id + "/" + id + ".cfg")));
    // The working and holding folders and the archive are gone.
    for (const char* gone : {"TamorNavi", "datanavi", "mapvmp"}) EXPECT_FALSE(fs::exists(Doc(gone))) << gone;
    EXPECT_FALSE(fs::exists(Doc("TamorNavi_" + id + "_h.zip")));
}

TEST_F(OfflineResUnZipTest, EngineRefusalPutsTheOldDataBack) {
    // The explicit lengths, 8 + 3 and 7 + 3 bytes, keep the NULs in the strings. Content cut at a
    // NUL or changed at a line end on its way through the holding folders would then compare
    // unequal.
    const std::string oldNavi("old navi\0\xff\x01", 11), oldMap("old map\r\n\0", 10);
    Put(Doc("navi/7/old.bin"), oldNavi);
    Put(Doc("vmp/h/a.dat_svc"), oldMap);
    Put(Doc("vmp/h/keep.dat_svc"), "untouched");
    // The province is already registered with size 10. After the refusal the mission must still
    // say 10, not the size of the refused archive.
    store_->importMission("7", 10);
    engine_.accept = false;
    // Names the very paths that are put back, so a removal request would delete them when Import()
    // runs the queue and the tree below would differ.
    engine_.removes = {Doc("navi/7"), Doc("vmp/h/a.dat_svc")};
    std::vector<ZipEntry> entries = Province("7");
    // Replaces nothing, so putting held files back is not enough: the rollback must also take this
    // file out of vmp/h.
    entries.push_back({"TamorNavi/vmp/h/new.dat_svc", "new"});
    Zip("p.zip", entries);

    // Import() lets the main queue run afterwards, where an engine removal
    // asked for would take place.
    EXPECT_EQ(Import({"p.zip"}), kOfflineResImportFailed);
    // The engine looks at the restored folder again; nothing is removed.
    EXPECT_EQ(engine_.calls, (Strings{"folder 7", "folder 7"}));
    // An ASSERT, because the next line dereferences what the store returns for this mission.
    ASSERT_TRUE(store_->hasMission("7"));
    EXPECT_EQ(store_->getValue("7")->size, 10u);
    EXPECT_EQ(Tree(Doc("navi")), (Strings{"7/", "7/old.bin"}));
    EXPECT_EQ(Tree(Doc("vmp/h")), (Strings{"a.dat_svc", "keep.dat_svc"}));
    EXPECT_EQ(tamor_test::ReadFileText(Doc("navi/7/old.bin")), oldNavi);
    EXPECT_EQ(tamor_test::ReadFileText(Doc("vmp/h/a.dat_svc")), oldMap);
    EXPECT_EQ(tamor_test::ReadFileText(Doc("vmp/h/keep.dat_svc")), "untouched");
    for (const char* gone : {"TamorNavi", "datanavi", "mapvmp"}) EXPECT_FALSE(fs::exists(Doc(gone))) << gone;
}

// The counterpart of the refusal above: nothing was installed for province 7 before, so there is
// nothing to put back and the engine is asked to remove it. keep.dat_svc, which the archive does
// not name, must survive.
TEST_F(OfflineResUnZipTest, ARefusedNewProvinceIsRemoved) {
    Put(Doc("vmp/h/keep.dat_svc"), "untouched");
    engine_.accept = false;
    engine_.removes = {Doc("navi/7"), Doc("vmp/h/a.dat_svc")};
    Zip("p.zip", Province("7"));
    EXPECT_EQ(Import({"p.zip"}), kOfflineResImportFailed);
    EXPECT_EQ(engine_.calls, (Strings{"folder 7", "remove 7"}));
    EXPECT_FALSE(store_->hasMission("7"));
    // The archive stays for another try.
    EXPECT_EQ(Tree(docs_), (Strings{"navi/", "p.zip", "vmp/", "vmp/h/", "vmp/h/keep.dat_svc"}));
}

TEST_F(OfflineResUnZipTest, TwoGibibytesOrMoreAreRefusedBeforeRegistering) {
    // The mission store takes a 32-bit size.
    Put(Doc("navi/7/old.bin"), "old navi");
    Put(Doc("vmp/h/a.dat_svc"), "old map");
    Put(Doc("TamorNavi/navi/7/data.bin"), "");
    // A sparse file; with the 7 bytes of the map, 2 GiB + 2 in all.
    fs::resize_file(Doc("TamorNavi/navi/7/data.bin"), (uint64_t(1) << 31) - 5);
    Put(Doc("TamorNavi/vmp/h/a.dat_svc"), "new map");
    // Calls the install step directly on a working folder laid out by hand, so no archive of this
    // size is needed. The Documents folder must then be set here, since only unZipLocalRes sets it
    // otherwise.
    auto u = Unzip();
    u->documentsFolder = docs_ + "/";
    EXPECT_EQ(u->importResFileToNaviPath(), kOfflineResImportFailed);
    EXPECT_NE(std::string(_tamor_vi::VLastFailure().message).find("2 GiB"), std::string::npos)
        << _tamor_vi::VLastFailure().message;
    EXPECT_TRUE(engine_.calls.empty());
    EXPECT_FALSE(store_->hasMission("7"));
    // The working folder is gone and the old files are back in place, although the size is refused
    // only as the import is about to register.
    EXPECT_EQ(Tree(docs_), (Strings{"navi/", "navi/7/", "navi/7/old.bin", "vmp/", "vmp/h/", "vmp/h/a.dat_svc"}));
    EXPECT_EQ(tamor_test::ReadFileText(Doc("navi/7/old.bin")), "old navi");
    EXPECT_EQ(tamor_test::ReadFileText(Doc("vmp/h/a.dat_svc")), "old map");
}

TEST_F(OfflineResUnZipTest, AnArchiveDeclaringTwoGibibytesIsNotUnpacked) {
    Zip("p.zip", Province("7"));
    // The central directory's uncompressed size of the first entry: 2 GiB.
    std::string bytes = tamor_test::ReadFileText(Doc("p.zip"));
    const std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    // Sizes are stored low byte first, so 00 00 00 80 reads as 0x80000000, or 2147483648. Only the
    // declared size changes; the entry still holds its few bytes.
    const char size[4] = {0, 0, 0, static_cast<char>(0x80)};
    bytes.replace(central + 24, 4, size, 4);
    tamor_test::WriteFileText(Doc("p.zip"), bytes);
    // The code is 104, not 102: the free space reported is 1 TiB, so the refusal comes from the
    // size itself.
    EXPECT_EQ(Import({"p.zip"}), kOfflineResImportFailed);
    EXPECT_EQ(Tree(docs_), (Strings{"p.zip"}));
    EXPECT_TRUE(engine_.calls.empty());
}

TEST_F(OfflineResUnZipTest, UnsafeEntriesMakeTheArchiveUnusable) {
    // name | UTF-8 flag | symbolic link: each after a harmless entry, so
    // that nothing written would show.
    struct Row {
        std::string name;
        bool symlink;
    };
    // Some rows would land outside the Documents folder, such as "../x". Others, such as
    // "TamorNavi/navi/../../x", resolve to "x" inside it and are refused all the same, because any
    // ".." part is enough. The last name is one longer than the 255 bytes common file systems
    // allow for a single part.
    const Row rows[] = {
        // name | symlink
        {"../x", false},     {"a/../../x", false},           {"/abs", false},
        {"a\\b", false},     {"TamorNavi/link", true},       {"TamorNavi/navi/../../x", false},
        {"a/./../x", false}, {std::string(256, 'n'), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZipEntry bad{row.name, "/etc/passwd"};
        bad.symlink = row.symlink;
        Zip("bad.zip", {{"TamorNavi/ok.txt", "ok"}, bad});
        // The good archive is named first, yet none of it may be unpacked: every archive is listed
        // and checked before the first one is written out.
        Zip("good.zip", Province("3"));
        // Nothing is unpacked, and both archives are kept.
        EXPECT_EQ(Import({"good.zip", "bad.zip"}), kOfflineResImportBadArchive);
        // Looks at root_ rather than the Documents folder, so that a file written one level too
        // high would show.
        EXPECT_EQ(Tree(root_.path()), (Strings{"Documents/", "Documents/bad.zip", "Documents/good.zip"}));
        fs::remove(Doc("good.zip"));
        fs::remove(Doc("bad.zip"));
    }
    EXPECT_TRUE(engine_.calls.empty());
}

TEST_F(OfflineResUnZipTest, ANulInANameIsUnusable) {
    // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
    // and "b" is one. The 0x7F holds the place of the NUL, which is put in afterwards without
    // changing any length or offset.
    Zip("nul.zip", {{"TamorNavi/a\x7f"
                     "b",
                     "x"}});
    // The one 0x7F byte of the name, in both headers, becomes a NUL.
    std::vector<unsigned char> bytes = tamor_test::ReadFileBytes(Doc("nul.zip"));
    int patched = 0;
    for (unsigned char& b : bytes)
        if (b == 0x7F) b = 0, ++patched;
    // Two hits mean the local header and the central directory. Any other count would mean that
    // the patch had missed a name or touched other bytes of the archive.
    ASSERT_EQ(patched, 2);
    tamor_test::WriteFileBytes(Doc("nul.zip"), bytes);
    EXPECT_EQ(Import({"nul.zip"}), kOfflineResImportBadArchive);
    EXPECT_TRUE(Tree(root_.path()) == (Strings{"Documents/", "Documents/nul.zip"}));
}

TEST_F(OfflineResUnZipTest, EntryNames) {
    // name | UTF-8 flag | the path it becomes ("" unusable)
    struct Row {
        std::string name;
        bool utf8;
        std::string path;
    };
    const Row rows[] = {
        // name | utf8 | path
        {"TamorNavi/./navi//1/a", false, "TamorNavi/navi/1/a"},
        {"TamorNavi/navi/", false, "TamorNavi/navi/"},
        {"./", false, ""},
        {"北京.txt", true, "北京.txt"},
        {"\xB1\xB1\xBE\xA9.txt", false, "北京.txt"},             // GBK without the flag
        {"\xB1\xB1\xBE\xA9.txt", true, "\xB1\xB1\xBE\xA9.txt"},  // flagged: taken as it is
        {"..", false, ""},
        {"a/..", false, ""},
        {".", false, ""},
        {"", false, ""},
    };
    _tamor_vi::CVCMMap::LoadCodePageTables();
    for (const Row& row : rows) {
        // Filled beforehand, so an accepted name that leaves the output unwritten is noticed,
        // above all for "./", whose right answer is an empty path.
        std::string out = "unchanged";
        const bool ok = OfflineResUnZip::checkEntryName(row.name.data(), row.name.size(), row.utf8, false, &out);
        // Needs a branch of its own, since an empty path in the table means unusable, while "./"
        // is accepted and gives an empty path. "." without the slash is refused.
        if (row.name == "./") {
            EXPECT_TRUE(ok);  // the folder itself: nothing to make
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(ok, !row.path.empty()) << row.name;
            if (ok) {
                EXPECT_EQ(out, row.path) << row.name;
            }
        }
    }
    std::string out;
    // The name alone would be accepted; only the link flag makes it unusable.
    EXPECT_FALSE(OfflineResUnZip::checkEntryName("a", 1, false, true, &out));  // a link
}

TEST_F(OfflineResUnZipTest, ProvinceIdsAreCheckedBeforeAnythingIsTouched) {
    Put(Doc("navi/5/old.bin"), "old");
    Put(Doc("vmp/h/a.dat_svc"), "old map");
    // Includes "07", a number with a leading zero, and "-1", so reading the folder name as a
    // number is not enough to accept it. Each round ends with the archive kept, the working folder
    // gone and the data of province 5 unchanged.
    for (const char* id : {"99", "abc", "07", "37", "-1"}) {
        SCOPED_TRACE(id);
        Zip("p.zip", Province(id));
        EXPECT_EQ(Import({"p.zip"}), kOfflineResImportFailed);
        EXPECT_EQ(Tree(docs_),
                  (Strings{"navi/", "navi/5/", "navi/5/old.bin", "p.zip", "vmp/", "vmp/h/", "vmp/h/a.dat_svc"}));
    }
    EXPECT_TRUE(engine_.calls.empty());
}

TEST_F(OfflineResUnZipTest, WithoutAMapPackageNothingIsRegistered) {
    // The three map files are near misses: text after the extension, nothing before it, and a
    // different extension. None counts as a map package, so the navigation data alone do not make
    // an install.
    Zip("p.zip", {{"TamorNavi/navi/4/data.bin", "navi"},
                  {"TamorNavi/vmp/h/a.dat_svc.old", "x"},
                  {"TamorNavi/vmp/h/.dat_svc", "x"},
                  {"TamorNavi/vmp/h/b.dat", "x"}});
    EXPECT_EQ(Import({"p.zip"}), kOfflineResImportFailed);
    EXPECT_FALSE(store_->hasMission("4"));
    EXPECT_EQ(Tree(docs_), (Strings{"p.zip"}));
}

TEST_F(OfflineResUnZipTest, AnArchiveOfFoldersOnlyUnpacksAndWritesNoFile) {
    Zip("f.zip", {{"TamorNavi/", ""}, {"TamorNavi/navi/", ""}, {"TamorNavi/vmp/h/", ""}});
    // Unpacked; the install then finds no province, and the archive stays.
    EXPECT_EQ(Import({"f.zip"}), kOfflineResImportFailed);
    EXPECT_EQ(Tree(docs_), (Strings{"f.zip"}));
}

TEST_F(OfflineResUnZipTest, TheSmallerArchiveIsUnpackedFirst) {
    Zip("big.zip", {{"TamorNavi/navi/2/data.bin", std::string(5000, 'b')}, {"TamorNavi/vmp/h/b.dat_svc", "b"}});
    Zip("small.zip", Province("3"));
    // Room for the first archive only.
    std::vector<int64_t> answers = {int64_t(1) << 40, 0};
    auto u = Unzip();
    u->availableDiskSpace = [&answers] {
        const int64_t a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    EXPECT_EQ(u->unZipLocalRes(docs_, 2, {"big.zip", "small.zip"}), kOfflineResImportNoSpace);
    ASSERT_EQ(u->localResInfos().size(), 2u);
    EXPECT_EQ(u->localResInfos()[0].zipName, "small.zip");
    EXPECT_EQ(u->localResInfos()[0].unZipSize, 11u);
    EXPECT_EQ(u->localResInfos()[1].unZipSize, 5001u);
    // Running out of space leaves what was already unpacked in the working folder. Nothing has
    // been installed, as there is no navi/ or vmp/ at the top, and both archives are kept.
    EXPECT_EQ(Tree(docs_),
              (Strings{"TamorNavi/", "TamorNavi/navi/", "TamorNavi/navi/3/", "TamorNavi/navi/3/data.bin",
                       "TamorNavi/vmp/", "TamorNavi/vmp/h/", "TamorNavi/vmp/h/a.dat_svc", "big.zip", "small.zip"}));
}

TEST_F(OfflineResUnZipTest, FreeSpaceMustHoldTheUnpackedSizeAndFiveMebibytes) {
    // free space | result
    struct Row {
        int64_t free;
        int result;
    };
    const int64_t need = 11 + OfflineResUnZip::kFreeSpaceMargin;  // Province("3") unpacks to 11 bytes
    // The need is 11 + 5242880 = 5242891 bytes: one less is refused and the exact amount is
    // enough. Unknown space (-1) is refused too. The success comes last because it deletes the
    // archive and installs files, after which the tree check for the refused rows would not hold.
    for (const Row& row : {Row{need - 1, 102}, Row{-1, 102}, Row{need, 101}}) {
        SCOPED_TRACE(row.free);
        Zip("p.zip", Province("3"));
        free_ = row.free;
        EXPECT_EQ(Import({"p.zip"}), row.result);
        if (row.result == 102) {
            EXPECT_EQ(Tree(docs_), (Strings{"p.zip"}));
        }
    }
    EXPECT_TRUE(store_->isMissionFinish("3"));
}

TEST_F(OfflineResUnZipTest, DamagedArchivesLeaveTheInstalledDataAlone) {
    Put(Doc("navi/3/old.bin"), "old");
    // A check-sum mismatch shows only once the entry is read: the archive
    // is kept and nothing of it stays.
    ZipEntry data{"TamorNavi/navi/3/data.bin", "0123456789abcdef"};
    // Stored without compression, the text stands in the archive as it is, so it can be found and
    // changed. The length stays the same, and only the check sum no longer fits.
    data.stored = true;
    Zip("crc.zip", {data, {"TamorNavi/vmp/h/a.dat_svc", "map"}});
    std::vector<unsigned char> bytes = tamor_test::ReadFileBytes(Doc("crc.zip"));
    const std::string text(bytes.begin(), bytes.end());
    const auto at = text.find("0123456789abcdef");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'X';
    tamor_test::WriteFileBytes(Doc("crc.zip"), bytes);
    EXPECT_EQ(Import({"crc.zip"}), kOfflineResImportBadArchive);
    EXPECT_NE(std::string(_tamor_vi::VLastFailure().message).find("CRC"), std::string::npos);
    EXPECT_EQ(Tree(docs_), (Strings{"crc.zip", "navi/", "navi/3/", "navi/3/old.bin"}));
    fs::remove(Doc("crc.zip"));

    // A truncated archive has no directory to list: kept alike, with the
    // reason said.
    Zip("cut.zip", Province("3"));
    // The closing record of a zip without a comment is 22 bytes long, so cutting 30 removes all of
    // it and the end of the directory before it.
    tamor_test::TruncateFile(Doc("cut.zip"), fs::file_size(Doc("cut.zip")) - 30);
    // Clears the CRC message of the first half, so the text checked below can only come from this
    // import.
    _tamor_vi::VClearLastFailure();
    EXPECT_EQ(Import({"cut.zip"}), kOfflineResImportBadArchive);
    EXPECT_NE(std::string(_tamor_vi::VLastFailure().message).find("cut.zip"), std::string::npos)
        << _tamor_vi::VLastFailure().message;
    EXPECT_EQ(Tree(docs_), (Strings{"cut.zip", "navi/", "navi/3/", "navi/3/old.bin"}));
    EXPECT_TRUE(engine_.calls.empty());
}

TEST_F(OfflineResUnZipTest, EntriesLargerThanTheBufferAndGbkNames) {
    // 3 * 204800 + 17 = 614417 bytes: with a full-size buffer, three whole fills and a short last
    // one.
    std::string big(3 * OfflineResUnZip::kBufferSize + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
    Zip("p.zip", {{"TamorNavi/navi/9/big.bin", big},
                  {"TamorNavi/navi/9/\xB1\xB1\xBE\xA9.txt", "gbk"},
                  {"TamorNavi/vmp/h/a.dat_svc", "map"}});
    EXPECT_EQ(Import({"p.zip"}), kOfflineResImportInstalled);
    EXPECT_EQ(tamor_test::ReadFileText(Doc("navi/9/big.bin")), big);
    EXPECT_EQ(tamor_test::ReadFileText(Doc("navi/9/北京.txt")), "gbk");
    // Navigation files come before map files, and the GBK name is listed in its UTF-8 form.
    EXPECT_EQ(last_, (Strings{"navi/9/big.bin", "navi/9/北京.txt", "vmp/h/a.dat_svc"}));
}

TEST_F(OfflineResUnZipTest, LeftoversOfAnInterruptedImportAreRestored) {
    Put(Doc("datanavi/5/old.bin"), "held 5");   // nothing took its place: back
    Put(Doc("datanavi/6/old.bin"), "stale 6");  // replaced: removed
    Put(Doc("navi/6/new.bin"), "new 6");
    Put(Doc("mapvmp/a.dat_svc"), "held a");
    Put(Doc("mapvmp/b.dat_svc"), "stale b");
    Put(Doc("vmp/h/b.dat_svc"), "new b");
    // Uses another map name than the default a.dat_svc, which would replace the held file whose
    // return is being checked.
    Zip("p.zip", Province("3", "c.dat_svc"));
    EXPECT_EQ(Import({"p.zip"}), kOfflineResImportInstalled);
    EXPECT_EQ(Tree(docs_),
              (Strings{"navi/", "navi/3/", "navi/3/data.bin", "navi/5/", "navi/5/old.bin", "navi/6/", "navi/6/new.bin",
                       "vmp/", "vmp/h/", "vmp/h/a.dat_svc", "vmp/h/b.dat_svc", "vmp/h/c.dat_svc"}));
    EXPECT_EQ(tamor_test::ReadFileText(Doc("vmp/h/a.dat_svc")), "held a");
    EXPECT_EQ(tamor_test::ReadFileText(Doc("vmp/h/b.dat_svc")), "new b");
}

TEST_F(OfflineResUnZipTest, AFailedMoveIntoAHoldingFolderTouchesNothing) {
    Put(Doc("navi/3/old.bin"), "old");
    // A plain file blocks the holding folder, so the first move fails. The old data must stay
    // where they are, and the map, which comes after the navigation data, must not be installed.
    Put(Doc("datanavi"), "a file where the holding folder goes");
    Zip("p.zip", Province("3"));
    EXPECT_EQ(Import({"p.zip"}), kOfflineResImportFailed);
    EXPECT_EQ(tamor_test::ReadFileText(Doc("navi/3/old.bin")), "old");
    EXPECT_FALSE(fs::exists(Doc("vmp/h/a.dat_svc")));
    EXPECT_FALSE(store_->hasMission("3"));
    EXPECT_TRUE(engine_.calls.empty());
}

TEST_F(OfflineResUnZipTest, AHalfDoneInstallIsRolledBack) {
    // The navigation data go in, then the map package cannot be saved.
    Put(Doc("navi/3/old.bin"), "old");
    Put(Doc("vmp/h/a.dat_svc"), "old map");
    Put(Doc("mapvmp"), "a file where the holding folder goes");
    Zip("p.zip", Province("3"));
    EXPECT_EQ(Import({"p.zip"}), kOfflineResImportFailed);
    // Everything as it was, the archive included: it is the only copy of
    // what was not installed.
    EXPECT_EQ(Tree(docs_),
              (Strings{"navi/", "navi/3/", "navi/3/old.bin", "p.zip", "vmp/", "vmp/h/", "vmp/h/a.dat_svc"}));
    EXPECT_EQ(tamor_test::ReadFileText(Doc("vmp/h/a.dat_svc")), "old map");
    EXPECT_FALSE(store_->hasMission("3"));
    // The engine is asked only after both navigation data and maps are in place, so a failure
    // between the two leaves it uninvolved.
    EXPECT_TRUE(engine_.calls.empty());
}

TEST_F(OfflineResUnZipTest, BadArguments) {
    // One object serves all the calls: an empty folder, a count of zero, a count above the names
    // given, an empty list, a name with a path in it, and an archive that does not exist.
    auto u = Unzip();
    EXPECT_EQ(u->unZipLocalRes("", 1, {"a.zip"}), kOfflineResImportBadArchive);
    EXPECT_EQ(u->unZipLocalRes(docs_, 0, {"a.zip"}), kOfflineResImportBadArchive);
    EXPECT_EQ(u->unZipLocalRes(docs_, 2, {"a.zip"}), kOfflineResImportBadArchive);
    EXPECT_EQ(u->unZipLocalRes(docs_, 1, {}), kOfflineResImportBadArchive);
    EXPECT_EQ(u->unZipLocalRes(docs_, 1, {"../a.zip"}), kOfflineResImportBadArchive);
    EXPECT_EQ(u->unZipLocalRes(docs_, 1, {"missing.zip"}), kOfflineResImportBadArchive);
}

TEST(OfflineResUtilArchives, TheListOfThisScreenAndTheOther) {
    tamor_test::TempDir pkg, docs;
    fs::copy_file(std::string(TAMOR_SOURCE_DIR) + "/resources/provinceZipFileNames.plist",
                  pkg.file("provinceZipFileNames.plist"));
    for (const char* f : {"TamorNavi_3_h.zip", "TamorNavi_0_h.zip", "TamorNavi_4_l.zip", "other.zip"})
        tamor_test::WriteFileText(docs.file(f), "x");
    fs::create_directories(docs.file("TamorNavi_5_h.zip"));  // a folder is no archive
    // screen type | other density | names
    struct Row {
        int screen;
        bool other;
        Strings names;
    };
    // Screen types 2 and 3 take the "h" archives and type 1 the "l" ones; the flag swaps the two.
    // Names come back in order, 0 before 3, though the files were made the other way round, and
    // other.zip is left out.
    const Row rows[] = {{2, false, {"TamorNavi_0_h.zip", "TamorNavi_3_h.zip"}},
                        {3, false, {"TamorNavi_0_h.zip", "TamorNavi_3_h.zip"}},
                        {1, false, {"TamorNavi_4_l.zip"}},
                        {2, true, {"TamorNavi_4_l.zip"}},
                        {1, true, {"TamorNavi_0_h.zip", "TamorNavi_3_h.zip"}}};
    for (const Row& r : rows)
        EXPECT_EQ(OfflineResUtil::importResFileNamesIn(pkg.path(), docs.path(), r.screen, r.other), r.names)
            << r.screen << " " << r.other;
    EXPECT_TRUE(OfflineResUtil::importResFileNamesIn(docs.path(), docs.path(), 2, false).empty());  // no list
    EXPECT_TRUE(OfflineResUtil::importResFileNamesIn(pkg.path(), docs.file("none"), 2, false).empty());

    // The calls without arguments find both folders through these variables. With archives of both
    // densities present, the first check holds whatever the screen type is.
    tamor_test::ScopedEnv app("TAMOR_APP_PACKAGE", pkg.path().c_str());
    tamor_test::ScopedEnv documents("TAMOR_DOCUMENTS", docs.path().c_str());
    EXPECT_FALSE(OfflineResUtil::getImportResFileNames().empty());
    fs::remove(docs.file("TamorNavi_4_l.zip"));
    fs::remove(docs.file("TamorNavi_0_h.zip"));
    fs::remove(docs.file("TamorNavi_3_h.zip"));
    // Only other.zip and the folder named like an archive are left, and neither counts for this
    // density or the other.
    EXPECT_TRUE(OfflineResUtil::getImportResFileNames().empty());
    EXPECT_FALSE(OfflineResUtil::getUnImportResFile());
}

}  // namespace
