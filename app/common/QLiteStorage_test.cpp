/*
 * Runs the stores against real files in temporary folders and compares what they hold in memory
 * with what reached the disk. Stores are built on a Library folder of the test's own, which keeps
 * them apart from the shared instances. Letting a store go out of scope and building another on
 * the same folder stands for a restart of the application. Besides plain saving and loading, the
 * tests cover damaged files, folders that can't be made, locks held by another run, switching
 * users and writes from several threads.
 */
#include "app/common/QLiteStorage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/common/QNaviLiteStorage.h"
#include "app/common/StorePaths.h"
#include "platform/device/Device.h"
#include "platform/plist/Plist.h"
#include "testsupport/TempDir.h"
#include "vi/vos/vsi/VLog.h"

namespace {

using tamor_platform::PlistValue;
using Dictionary = PlistValue::Dictionary;

// What a store file holds ("<unreadable>" when it reads as no dictionary).
Dictionary FileDict(const std::string& path) {
    PlistValue v;
    // The marker entry keeps a file that failed to load from passing as an empty dictionary, which
    // ClearStorageEmptiesTheStoreAndItsFileUntilTheNextStart expects as a valid result.
    if (!tamor_platform::LoadPlist(path, &v) || !v.isDictionary()) return Dictionary{{"<unreadable>", ""}};
    return v.dictionaryValue();
}

// Where each store is expected to put its file, spelled out by hand rather than taken from the
// store. lib carries no trailing slash; the stores add their own, so comparing these with path()
// also checks that exactly one is added.
struct Paths {
    std::string lib;
    std::string common() const { return lib + "/QNaviCaches/CommonDB/QCommonStorage.plist"; }
    std::string map() const { return lib + "/QNaviCaches/MapDB/QMapStorage.plist"; }
    std::string offline() const { return lib + "/QNaviCaches/OfflineDB/QNaviOfflineStorage.plist"; }
    std::string lite(const std::string& f) const { return lib + "/QNaviCaches/LiteStorage/" + f; }
};

// Building the three versioned stores is enough to create their files, because the constructor's
// upgrade saves. QNaviLiteStorage is built on the same folder as the contrast: it starts empty and
// leaves the disk alone.
TEST(QLiteStorage, AFirstStartWritesTheVersionKeys) {
    tamor_test::TempDir dir;
    const Paths p{dir.file("Library")};
    QCommonLiteStorage common(p.lib);
    QMapLiteStorage map(p.lib);
    QNaviOfflineStorage offline(p.lib);
    QNaviLiteStorage navi(p.lib);
    // store, its dictionary, its file, its version key
    const struct {
        QLiteStore* store;
        std::string file;
        const char* key;
    } cases[] = {
        {&common, p.common(), "CommonDBVersionString"},
        {&map, p.map(), "MapDBVersionString"},
        {&offline, p.offline(), "OfflineDBVersionString"},
    };
    for (const auto& c : cases) {
        // The parentheses around the dictionary are needed: the preprocessor doesn't treat braces
        // as grouping, so their commas would split the macro's arguments.
        EXPECT_EQ(c.store->getStorage().copy(), (Dictionary{{c.key, "1"}})) << c.file;
        EXPECT_EQ(FileDict(c.file), (Dictionary{{c.key, "1"}})) << c.file;
        EXPECT_EQ(c.store->path(), c.file);
    }
    EXPECT_EQ(navi.getGlobalLiteStorage().count(), 0u);
    EXPECT_EQ(navi.getUserLiteStorage().count(), 0u);
    EXPECT_EQ(navi.userID(), "defaultUser");
    EXPECT_FALSE(std::filesystem::exists(p.lite("global_LiteStorage.plist")));  // no version key, nothing written
}

// Covers a well-formed list whose root is an array, a dictionary cut off in the middle of a tag, a
// broken binary header and an empty file. All four must load as an empty store instead of failing
// the construction.
TEST(QLiteStorage, DamagedAndArrayFilesGiveEmptyStoresThatTheNextSaveReplaces) {
    // what the file holds
    const char* contents[] = {
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><str",
        "bplist00 damaged",
        "",
    };
    for (const char* content : contents) {
        tamor_test::TempDir dir;
        const Paths p{dir.file("Library")};
        // The folders are made by hand because the bad files have to be in place before any store
        // is built.
        std::filesystem::create_directories(p.lib + "/QNaviCaches/MapDB");
        std::filesystem::create_directories(p.lib + "/QNaviCaches/LiteStorage");
        tamor_test::WriteFileText(p.map(), content);
        tamor_test::WriteFileText(p.lite("global_LiteStorage.plist"), content);
        QMapLiteStorage map(p.lib);
        EXPECT_EQ(map.getStorage().copy(), (Dictionary{{"MapDBVersionString", "1"}})) << content;
        // No explicit save is needed for the map store: its upgrade found no version key and has
        // already replaced the bad file.
        EXPECT_EQ(FileDict(p.map()), (Dictionary{{"MapDBVersionString", "1"}})) << content;
        QNaviLiteStorage navi(p.lib);
        EXPECT_EQ(navi.getGlobalLiteStorage().count(), 0u) << content;
        // The global store writes nothing when it is built, so its replacement is only seen after
        // a change and a save.
        navi.getGlobalLiteStorage().setValue(PlistValue::Integer(3), "q_navi_show_traffic");
        EXPECT_TRUE(navi.saveGlobalLiteStorage());
        EXPECT_EQ(FileDict(p.lite("global_LiteStorage.plist")),
                  (Dictionary{{"q_navi_show_traffic", PlistValue::Integer(3)}}));
    }
}

// Everything the base library's log receives while it lives.
class LogCapture {
public:
    // The capture collects messages from here on, so it has to be created before the stores whose
    // loading is to be heard.
    LogCapture() : file_(std::tmpfile()) { _tamor_vi::VSetLogStream(file_); }
    ~LogCapture() {
        // The log is pointed away first; closing the file before that would leave the log holding
        // a closed stream.
        _tamor_vi::VSetLogStream(nullptr);
        if (file_) std::fclose(file_);
    }
    std::string Text() {
        // C requires a flush or a reposition between writing and reading the same stream. Reading
        // starts at the beginning, so each call returns the whole text so far, and it runs to the
        // end of the file, where further messages can be appended.
        std::fflush(file_);
        std::rewind(file_);
        std::string s;
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) s.append(buf, n);
        return s;
    }

private:
    std::FILE* file_;
};

// A damaged file is copied to the same name with ".damaged" added, and the log names both. The two
// rounds share one folder, so the second finds the first round's copy already there and must say
// that it replaces it.
TEST(QLiteStorage, ADamagedFileIsKeptBesideTheStoreAndReported) {
    tamor_test::TempDir dir;
    const Paths p{dir.file("Library")};
    std::filesystem::create_directories(p.lib + "/QNaviCaches/MapDB");
    std::filesystem::create_directories(p.lib + "/QNaviCaches/LiteStorage");
    const std::string global = p.lite("global_LiteStorage.plist");
    // start, what the damaged files hold, whether an earlier copy is replaced
    const struct {
        std::string content;
        bool replacing;
    } starts[] = {
        {std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><str\0\xff", 60), false},
        {"bplist00 damaged again", true},
    };
    // Each round plants its files before it starts a new capture, so the text checked belongs to
    // that round's loading alone.
    for (const auto& start : starts) {
        tamor_test::WriteFileText(p.map(), start.content);
        tamor_test::WriteFileText(global, start.content);
        LogCapture log;
        QMapLiteStorage map(p.lib);
        QNaviLiteStorage navi(p.lib);
        EXPECT_EQ(map.getStorage().copy(), (Dictionary{{"MapDBVersionString", "1"}}));
        EXPECT_EQ(navi.getGlobalLiteStorage().count(), 0u);
        const std::string text = log.Text();
        for (const std::string& file : {p.map(), global}) {
            EXPECT_EQ(tamor_test::ReadFileText(file + ".damaged"), start.content) << file;
            EXPECT_NE(text.find(file + ": damaged, kept as " + file + ".damaged"), std::string::npos) << text;
        }
        // Checks both directions: the first round must not mention a replaced copy, the second
        // must.
        EXPECT_EQ(text.find("replacing the damaged copy kept there before") != std::string::npos, start.replacing)
            << text;
    }
    // A sound file is read and nothing is kept or reported.
    std::filesystem::remove(p.map() + ".damaged");
    // Only the map store is opened here. The last round's upgrade rewrote its file with the
    // version key, so it is sound, while nothing has saved the global store since its file was
    // damaged.
    LogCapture log;
    QMapLiteStorage map(p.lib);
    EXPECT_FALSE(std::filesystem::exists(p.map() + ".damaged"));
    EXPECT_EQ(log.Text(), "");
}

// A store whose save failed is named, with the reason, until a save of it
// succeeds: what a command says before it ends.
TEST(QLiteStorage, StoresNotKeptAreNamedUntilTheirNextSave) {
    tamor_test::TempDir dir;
    // The Library's place is taken by a file: no folder can be made in it.
    const std::string lib = dir.file("lib");
    // Opening for writing and closing at once leaves an empty plain file, so making a folder below
    // it fails with "Not a directory", the reason looked for further down.
    std::FILE* f = std::fopen(lib.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The constructor's own upgrade already tries to save here and fails without throwing; the
    // store stays usable in memory.
    QCommonLiteStorage common(lib);
    QNaviLiteStorage navi(lib);
    EXPECT_FALSE(common.saveStorage());
    EXPECT_FALSE(navi.saveGlobalLiteStorage());
    const std::string lost = qnavi::StoresNotKept();
    EXPECT_NE(lost.find(lib + "/QNaviCaches/CommonDB: Not a directory"), std::string::npos) << lost;
    EXPECT_NE(lost.find(lib + "/QNaviCaches/LiteStorage: Not a directory"), std::string::npos) << lost;

    // The place is free again: the next saves keep the stores.
    std::remove(lib.c_str());
    // The save makes the missing folders itself, so the same store object recovers without being
    // built again.
    EXPECT_TRUE(common.saveStorage());
    // Failures are kept store by store: the common store's success must not drop the entry of the
    // global one, which has not been saved yet.
    EXPECT_NE(qnavi::StoresNotKept().find("LiteStorage"), std::string::npos);
    EXPECT_TRUE(navi.saveGlobalLiteStorage());
    EXPECT_EQ(qnavi::StoresNotKept(), "");
}

// flock ties a lock to the opened file description, not to the process. A second open of the
// folder therefore competes with the first even inside one process, which lets this test play both
// runs.
TEST(QLiteStorage, AStoreFolderIsHeldByOneRunAndAgainUnderAnotherName) {
    tamor_test::TempDir dir;
    const std::string lib = dir.path() + "/Library";
    ASSERT_TRUE(std::filesystem::create_directories(lib));
    // Another holder: a lock on the folder through a descriptor of its own.
    const int other = ::open(lib.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(other, 0);
    // LOCK_NB makes a refused lock return at once; without it a conflict would hang the test.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    std::string why;
    EXPECT_FALSE(qnavi::HoldStoreFolder(lib + "/", &why));
    // The folder was passed with a trailing slash, yet the message names it without one.
    EXPECT_EQ(why, lib + ": in use by another run of the application");
    ::close(other);
    // Once it is let go the folder is held here, also when it is named
    // otherwise (the Documents folder may be the Library itself).
    why.clear();
    EXPECT_TRUE(qnavi::HoldStoreFolder(lib, &why)) << why;
    // This path differs as text but leads to the same folder. It has to be recognised as already
    // held, since a new lock through another descriptor would be refused, as the check below
    // shows.
    EXPECT_TRUE(qnavi::HoldStoreFolder(dir.path() + "/./Library/", &why)) << why;
    const int late = ::open(lib.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(late, 0);
    // Proves that the lock is really still held after both calls: an outsider's attempt must fail.
    EXPECT_NE(::flock(late, LOCK_EX | LOCK_NB), 0);
    ::close(late);
}

// Numbers, booleans, strings and arrays must come back as the kind they were stored as, so 12
// stays an integer and "1" stays a string. 0.25 has an exact binary form, which makes the
// comparison of the real number exact.
TEST(QLiteStorage, ValuesKeepTheirKindsAcrossARestart) {
    tamor_test::TempDir dir;
    const std::string lib = dir.file("Library");
    const Dictionary values{
        {"flag", "1"},
        {"n", PlistValue::Integer(12)},
        {"r", PlistValue::Real(0.25)},
        {"b", PlistValue::Boolean(true)},
        {"list", PlistValue(PlistValue::Array{"a", PlistValue::Integer(2)})},
    };
    {
        QCommonLiteStorage common(lib);
        common.getStorage().addEntriesFromDictionary(values);
        // The picked map item is no property-list value: kept in memory,
        // left out of the file, and the rest is still written.
        QMapLiteStorage map(lib);
        map.getStorage().setValue(PlistValue::Object(std::make_shared<int>(42)), kQPickItemId);
        // setValue takes the value first and the key second: this stores "kept" under the key
        // "other".
        map.getStorage().setValue("kept", "other");
        EXPECT_TRUE(common.saveStorage());
        EXPECT_TRUE(map.saveStorage());
        // Leaving the object out applies to the file only; the save must not take it from the live
        // dictionary.
        EXPECT_TRUE(map.getStorage().valueForKey(kQPickItemId).isObject());
    }
    QCommonLiteStorage common(lib);
    Dictionary expected = values;
    // The constructor added the version key before the values were saved, so the reloaded store
    // has one entry more than was put in.
    expected["CommonDBVersionString"] = "1";
    EXPECT_EQ(common.getStorage().copy(), expected);
    // The typed getter converts on reading: the string "1" gives the integer 1, although the
    // stored entry is still a string.
    EXPECT_EQ(common.getStorage().intValueForKey("flag", 0), 1);
    EXPECT_TRUE(common.getStorage().boolValueForKey("b", false));
    QMapLiteStorage map(lib);
    EXPECT_EQ(map.getStorage().copy(), (Dictionary{{"MapDBVersionString", "1"}, {"other", "kept"}}));
}

// Clearing writes a readable file with an empty dictionary rather than deleting it. The second
// store finds no version key there and stamps it again, while the entry "a" stays gone.
TEST(QLiteStorage, ClearStorageEmptiesTheStoreAndItsFileUntilTheNextStart) {
    tamor_test::TempDir dir;
    const Paths p{dir.file("Library")};
    {
        QCommonLiteStorage common(p.lib);
        common.getStorage().setValue("x", "a");
        EXPECT_TRUE(common.clearStorage());
        EXPECT_EQ(common.getStorage().count(), 0u);
        EXPECT_EQ(FileDict(p.common()), Dictionary{});
    }
    QCommonLiteStorage again(p.lib);
    EXPECT_EQ(again.getStorage().copy(), (Dictionary{{"CommonDBVersionString", "1"}}));
}

// A user id becomes part of a file name, so an id that could lead out of the folder gets an empty
// path. Slashes, backslashes and NUL characters are refused, and so are two dots in a row even
// inside a name, as in "a..b". The empty id stands for the global store.
TEST(QNaviLiteStorage, DBPaths) {
    tamor_test::TempDir dir;
    const Paths p{dir.file("Library")};
    QNaviLiteStorage navi(p.lib);
    // user id, path ("" refused)
    const struct {
        std::string id;
        std::string path;
    } cases[] = {
        {"", p.lite("global_LiteStorage.plist")},
        {"abc", p.lite("abc_LiteStorage.plist")},
        {"catalogStorageVer1", p.lite("catalogStorageVer1_LiteStorage.plist")},
        {"a/b", ""},
        {"..", ""},
        {"a..b", ""},
        {"a\\b", ""},
        {std::string("a\0b", 3), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(navi.dbPath(c.id), c.path) << c.id;
    // Nothing has been saved in this test, so the folder exists just because the store was built
    // and asked for paths.
    EXPECT_TRUE(std::filesystem::is_directory(p.lib + "/QNaviCaches/LiteStorage"));

    // The shared store lives under the Library folder setting.
    EXPECT_EQ(QNaviLiteStorage::getDBPath(""),
              tamor_platform::Device::LibraryDirectory() + "QNaviCaches/LiteStorage/global_LiteStorage.plist");

    // A plain file where the folder must be: no path, saves and clears fail,
    // the dictionaries go on working.
    tamor_test::WriteFileText(dir.file("blocked"), "x");
    QNaviLiteStorage blocked(dir.file("blocked"));
    EXPECT_EQ(blocked.dbPath(""), "");
    blocked.getGlobalLiteStorage().setValue("v", "k");
    EXPECT_FALSE(blocked.saveGlobalLiteStorage());
    EXPECT_FALSE(blocked.clearGlobalLiteStorage());
    EXPECT_EQ(blocked.getGlobalLiteStorage().stringValueForKey("k", "", 2), "v");
    QCommonLiteStorage common(dir.file("blocked"));
    EXPECT_EQ(common.path(), "");
    EXPECT_FALSE(common.saveStorage());
}

TEST(QNaviLiteStorage, SwitchingUsers) {
    tamor_test::TempDir dir;
    const Paths p{dir.file("Library")};
    QNaviLiteStorage navi(p.lib);
    // The reference is taken once and used through all the switches below: switching refills the
    // same dictionary object, so pages may hold on to it.
    QMutableDictionary& user = navi.getUserLiteStorage();
    user.setValue("a", "saved");
    ASSERT_TRUE(navi.saveUserLiteStorage());
    user.setValue("unsaved", "b");

    // The unsaved entry serves as a probe. Had the store been read again from disk, only "saved"
    // would be left and the count would be 1.
    navi.switchToUserID("defaultUser");  // the current id: nothing happens
    EXPECT_EQ(user.count(), 2u);
    navi.switchToUserID("");  // empty is the default user too
    EXPECT_EQ(user.count(), 2u);

    navi.switchToUserID("abc");
    EXPECT_EQ(navi.userID(), "abc");
    EXPECT_EQ(user.count(), 0u);  // the unsaved entry of the previous user is gone
    user.setValue("abc's", "mine");
    ASSERT_TRUE(navi.saveUserLiteStorage());
    EXPECT_EQ(FileDict(p.lite("abc_LiteStorage.plist")), (Dictionary{{"mine", "abc's"}}));

    // A refused id must change neither the current user nor the entries; the one entry left is
    // "mine".
    navi.switchToUserID("../evil");  // refused: stays with abc
    EXPECT_EQ(navi.userID(), "abc");
    EXPECT_EQ(user.count(), 1u);

    // Coming back reads the default user's file, so the entry saved at the start returns and the
    // one under "unsaved" does not.
    navi.switchToDefaultUserID();
    EXPECT_EQ(user.copy(), (Dictionary{{"saved", "a"}}));
}

// Clearing here deletes a file and reports whether there was one to delete, unlike
// QLiteStore::clearStorage, which empties the dictionary and writes it.
TEST(QNaviLiteStorage, ClearsRemoveFilesButNotMemory) {
    tamor_test::TempDir dir;
    const Paths p{dir.file("Library")};
    QNaviLiteStorage navi(p.lib);
    navi.getGlobalLiteStorage().setValue(PlistValue::Boolean(true), "q_navi_hud_view_hidden");
    ASSERT_TRUE(navi.saveGlobalLiteStorage());
    ASSERT_TRUE(navi.saveUserLiteStorage());
    EXPECT_TRUE(navi.clearGlobalLiteStorage());
    EXPECT_FALSE(std::filesystem::exists(p.lite("global_LiteStorage.plist")));
    EXPECT_FALSE(navi.clearGlobalLiteStorage());  // nothing left to remove
    // A save after a clear writes the entries still in memory.
    ASSERT_TRUE(navi.saveGlobalLiteStorage());
    EXPECT_EQ(FileDict(p.lite("global_LiteStorage.plist")),
              (Dictionary{{"q_navi_hud_view_hidden", PlistValue::Boolean(true)}}));

    EXPECT_TRUE(navi.clearDefaultUserLiteStorage());
    EXPECT_FALSE(std::filesystem::exists(p.lite("defaultUser_LiteStorage.plist")));
    // This user never had a file, so there is nothing to remove and the result is false.
    EXPECT_FALSE(navi.clearWithUserID("nobody"));
    // Joined to the folder as it stands, this id would lead back to the global store's file. The
    // check after it shows that the file, saved again above, is untouched.
    EXPECT_FALSE(navi.clearWithUserID("../LiteStorage/global"));
    EXPECT_TRUE(std::filesystem::exists(p.lite("global_LiteStorage.plist")));
}

// Speech, voice and statistics threads write the stores while pages save
// them: every save is a whole, readable file and nothing is lost.
TEST(QNaviLiteStorage, WritesAndSavesFromSeveralThreads) {
    tamor_test::TempDir dir;
    const Paths p{dir.file("Library")};
    QNaviLiteStorage navi(p.lib);
    QCommonLiteStorage common(p.lib);
    // Each thread uses keys of its own, and i % 20 limits them to 20, each written 10 times. The
    // end state is therefore known whatever the interleaving: 4 * 20 = 80 entries.
    constexpr int kThreads = 4, kWrites = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i) {
                const std::string key = "t" + std::to_string(t) + "_" + std::to_string(i % 20);
                navi.getGlobalLiteStorage().setValue(PlistValue::Integer(i), key);
                common.getStorage().setValue(std::to_string(i), key);
                navi.getGlobalLiteStorage().intValueForKey(key, 0);
                // Saves and user switches run at i = 0, 25, ... 175, so 8 times in each thread and
                // in the middle of the others' writes. Odd threads switch to "a" and even ones to
                // "b"; what the user store ends up with depends on timing and is not checked.
                if (i % 25 == 0) {
                    navi.saveGlobalLiteStorage();
                    common.saveStorage();
                    navi.switchToUserID(t % 2 ? "a" : "b");
                    navi.getUserLiteStorage().setValue("x", key);
                    navi.saveUserLiteStorage();
                }
            }
        });
    // The threads use the stores and locals by reference, so they must all end before the final
    // saves and before those objects go.
    for (std::thread& th : threads) th.join();
    ASSERT_TRUE(navi.saveGlobalLiteStorage());
    ASSERT_TRUE(common.saveStorage());
    const Dictionary global = FileDict(p.lite("global_LiteStorage.plist"));
    // Key _19 was last written at i = 199, which is kWrites - 1. The common store holds the same
    // 80 keys and its version key, 81 in all.
    EXPECT_EQ(global.size(), static_cast<std::size_t>(kThreads * 20));
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(global.at("t" + std::to_string(t) + "_19").integerValue(), kWrites - 1);
    EXPECT_EQ(FileDict(p.common()).size(), static_cast<std::size_t>(kThreads * 20 + 1));
}

}  // namespace
