/*
 * Runs the platform queries against temporary Documents folders, which are selected through the
 * TAMOR_DOCUMENTS environment variable. The identifier is checked for creation, reuse,
 * simultaneous first calls and a damaged file, the folder text for its encoding and size limit.
 * The variable belongs to the whole process, so it must be set before threads start and stay
 * unchanged until they are joined.
 */
#include "engine/guidance/util/NaviPlatform.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/guidance/util/NaviText.h"
#include "testsupport/TempDir.h"

namespace {

// Points the Documents folder somewhere else for the life of the object.
class ScopedDocuments {
public:
    explicit ScopedDocuments(const std::string& path) {
        const char* old = std::getenv("TAMOR_DOCUMENTS");
        had_ = old != nullptr;
        // Copied at once, because the pointer from getenv may no longer be valid after setenv.
        if (had_) old_ = old;
        setenv("TAMOR_DOCUMENTS", path.c_str(), 1);
    }
    ~ScopedDocuments() {
        if (had_)
            setenv("TAMOR_DOCUMENTS", old_.c_str(), 1);
        else
            unsetenv("TAMOR_DOCUMENTS");
    }

private:
    // Kept apart from old_ so that an unset variable is unset again and not left behind as an
    // empty one.
    bool had_ = false;
    std::string old_;
};

TEST(NaviPlatform, DeviceIdIsRandomPerInstallationAndKept) {
    tamor_test::TempDir dir;
    std::string first;
    {
        // Neither folder level exists yet, so the query succeeds only if the folder is created on
        // the way.
        ScopedDocuments docs(dir.path() + "/new/Documents");
        _NE_DeviceInfo_t info;
        ASSERT_EQ(NGetDeviceInfo(&info), 1);
        first = info.deviceId;
        EXPECT_EQ(first.size(), 32u);
        EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(info.platform, 1);

        struct utsname u;
        ASSERT_EQ(uname(&u), 0);
        EXPECT_EQ(navi::NWideToUtf8(info.model), u.machine);
        // The system version as "%f": a number with six decimals.
        std::string os = info.osVersion;
        // The shortest valid text has eight characters: one digit, the dot and six decimals. The
        // dot and the decimals make up the 7 checked below.
        ASSERT_GT(os.size(), 7u);
        EXPECT_EQ(os.find_first_not_of("0123456789."), std::string::npos) << os;
        EXPECT_EQ(os.size() - os.find('.'), 7u) << os;

        // The second query has to find the stored file; a newly generated identifier would differ.
        _NE_DeviceInfo_t again;
        ASSERT_EQ(NGetDeviceInfo(&again), 1);
        EXPECT_STREQ(again.deviceId, first.c_str());
    }
    {
        // Another installation gets another identifier.
        ScopedDocuments docs(dir.path() + "/other");
        EXPECT_NE(navi::NGetInstallationId(), first);
    }
}

TEST(NaviPlatform, ConcurrentFirstCallsAgreeOnOneId) {
    tamor_test::TempDir dir;
    ScopedDocuments docs(dir.path() + "/fresh");
    std::vector<std::string> ids(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own element, and the vector is not resized meanwhile, so the
    // references stay valid without a lock.
    for (auto& id : ids) threads.emplace_back([&id] { id = navi::NGetInstallationId(); });
    for (auto& t : threads) t.join();
    for (const auto& id : ids) EXPECT_EQ(id, ids[0]);
    EXPECT_EQ(ids[0].size(), 32u);
    // No scratch files are left behind.
    int files = 0;
    // Winners and losers of the publishing step alike must have removed their temporary names.
    for (const auto& e : std::filesystem::directory_iterator(dir.path() + "/fresh")) {
        EXPECT_EQ(e.path().filename(), "navi_device_id");
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST(NaviPlatform, DamagedDeviceIdFileIsReplaced) {
    tamor_test::TempDir dir;
    ScopedDocuments docs(dir.path());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // identifier is requested. It is far shorter than 32 digits and is rejected.
    std::ofstream(dir.file("navi_device_id")) << "not an id\n";
    std::string id = navi::NGetInstallationId();
    EXPECT_EQ(id.size(), 32u);
    // Reading the same value again shows that the replacement was really stored.
    EXPECT_EQ(navi::NGetInstallationId(), id);
}

TEST(NaviPlatform, ApplicationInfo) {
    tamor_test::TempDir dir;
    {
        ScopedDocuments docs(dir.path() + "/Docs");
        EXPECT_EQ(navi::NGetDocumentsFolder(), dir.path() + "/Docs/");
        _NE_AppInfo_t app;
        NGetAppInfo(&app);
        EXPECT_EQ(navi::NWideToUtf8(app.documentsPath), dir.path() + "/Docs/");
        EXPECT_STRNE(app.version, "");
    }
    {
        // Folder names are UTF-8 on disk and UTF-16 in the record.
        std::string name = dir.path() + "/\xe6\x96\x87\xe6\xa1\xa3";
        ScopedDocuments docs(name);
        _NE_AppInfo_t app;
        NGetAppInfo(&app);
        int n = navi::NWideLength(app.documentsPath);
        ASSERT_GE(n, 3);
        // Each three-byte sequence becomes one unit, e6 96 87 giving 0x6587, so the two characters
        // and the slash are the last three units.
        EXPECT_EQ(app.documentsPath[n - 3], 0x6587);
        EXPECT_EQ(app.documentsPath[n - 2], 0x6863);
        EXPECT_EQ(app.documentsPath[n - 1], '/');
        EXPECT_EQ(navi::NWideToUtf8(app.documentsPath), name + "/");
    }
    {
        // A folder that does not fit the record is left out, not cut.
        std::string deep = dir.path();
        // Three parts of 101 characters add 303 units to the temporary path, more than the 255 the
        // field can hold beside its terminator.
        for (int i = 0; i < 3; ++i) deep += "/" + std::string(100, 'd');
        ScopedDocuments docs(deep);
        _NE_AppInfo_t app;
        NGetAppInfo(&app);
        EXPECT_EQ(app.documentsPath[0], 0);
    }
}

TEST(NaviPlatform, ResourceRootAndSensors) {
    char root[8];
    // Filled with another value first, so that the zeros checked below must come from the call.
    std::memset(root, 'x', sizeof(root));
    NGetResourceRootPath(root, sizeof(root));
    for (char c : root) EXPECT_EQ(c, 0);
    int caps = -1;
    EXPECT_EQ(NGetSensorCapability(&caps), 1);
    EXPECT_EQ(caps, 0);
}

}  // namespace
