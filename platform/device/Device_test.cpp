/*
 * Checks the device facts against the running system and the folder functions against environment
 * variables set for one block at a time. Each block names the variables its lookup reads, setting
 * those of higher rank to null so that the fallback under test is reached. Folders that may be
 * created lie under a temporary directory, and the display test puts the process-wide record back
 * at its end.
 */
#include "platform/device/Device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

namespace {

using tamor_platform::Device;
using tamor_platform::DeviceKind;
using tamor_platform::DisplayInfo;

using tamor_test::ScopedEnv;

TEST(Device, SystemFacts) {
    EXPECT_TRUE(std::regex_match(Device::OSVersion(), std::regex("[0-9]+(\\.[0-9]+)*"))) << Device::OSVersion();
    EXPECT_FALSE(Device::Model().empty());
    EXPECT_FALSE(Device::AppVersion().empty());

    std::string dir = Device::AppDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    auto exe = std::filesystem::read_symlink("/proc/self/exe");
    // Joining the folder and the executable's own file name must lead to an existing file, which
    // proves both the folder and its final slash.
    EXPECT_TRUE(std::filesystem::exists(dir + exe.filename().string()));
}

TEST(Device, DocumentsFolderFollowsTheSetting) {
    tamor_test::TempDir tmp;
    {
        ScopedEnv docs("TAMOR_DOCUMENTS", tmp.file("docs").c_str());
        // The expected path has one slash more than the setting, since the function adds the final
        // one.
        EXPECT_EQ(Device::DocumentsDirectory(), tmp.file("docs") + "/");
        // The folder was not made by the test, so its existence shows that asking for the path
        // creates it.
        EXPECT_TRUE(std::filesystem::is_directory(tmp.file("docs")));
    }
    {
        ScopedEnv docs("TAMOR_DOCUMENTS", nullptr);
        ScopedEnv xdg("XDG_DATA_HOME", tmp.file("xdg").c_str());
        EXPECT_EQ(Device::DocumentsDirectory(), tmp.file("xdg") + "/tamor-navi/Documents/");
        EXPECT_TRUE(std::filesystem::is_directory(tmp.file("xdg") + "/tamor-navi/Documents"));
    }
    {
        // Both higher settings have to be out of the way before HOME is consulted.
        ScopedEnv docs("TAMOR_DOCUMENTS", nullptr);
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        ScopedEnv home("HOME", tmp.file("home").c_str());
        EXPECT_EQ(Device::DocumentsDirectory(), tmp.file("home") + "/.local/share/tamor-navi/Documents/");
    }
}

TEST(Device, LibraryAndPackageFoldersFollowTheirSettings) {
    tamor_test::TempDir tmp;
    {
        ScopedEnv lib("TAMOR_LIBRARY", tmp.file("lib").c_str());
        EXPECT_EQ(Device::LibraryDirectory(), tmp.file("lib") + "/");
        // The caches path has no setting of its own here; it follows the Library setting.
        EXPECT_EQ(Device::CachesDirectory(), tmp.file("lib") + "/Caches/");
    }
    {
        ScopedEnv lib("TAMOR_LIBRARY", nullptr);
        ScopedEnv xdg("XDG_DATA_HOME", tmp.file("xdg").c_str());
        EXPECT_EQ(Device::LibraryDirectory(), tmp.file("xdg") + "/tamor-navi/Library/");
    }
    {
        ScopedEnv pkg("TAMOR_APP_PACKAGE", "/opt/tamor/app");
        EXPECT_EQ(Device::AppPackageDirectory(), "/opt/tamor/app/");
    }
    {
        ScopedEnv pkg("TAMOR_APP_PACKAGE", nullptr);
        // Comparing with the other function, not with a fixed path, keeps this right whatever
        // TAMOR_RESOURCES holds in the environment.
        EXPECT_EQ(Device::AppPackageDirectory(), Device::ResourcesDirectory());
    }
}

TEST(Device, ResourcesFolderFollowsTheSetting) {
    {
        ScopedEnv res("TAMOR_RESOURCES", "/opt/tamor/res");
        EXPECT_EQ(Device::ResourcesDirectory(), "/opt/tamor/res/");
    }
    {
        ScopedEnv res("TAMOR_RESOURCES", nullptr);
        EXPECT_EQ(Device::ResourcesDirectory(), Device::AppDirectory() + "resources/");
    }
}

TEST(Device, FreshRandomUuids) {
    // The third group must begin with 4 (the version) and the fourth with 8, 9, a or b, the four
    // digits that the variant bits 10 allow.
    std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::string a = Device::NewUUID(), b = Device::NewUUID();
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_TRUE(std::regex_match(b, form)) << b;
    EXPECT_NE(a, b);
}

TEST(Device, DisplayRecordIsSettable) {
    // The record belongs to the whole process, so it is saved here and restored below for tests
    // that run later.
    DisplayInfo saved = Device::Display();
    DisplayInfo tablet;
    tablet.width = 768;
    tablet.height = 1024;
    // Zero stands for a screen that reports no scale; it has to come back as it is, not replaced
    // by the default of 2.
    tablet.scale = 0;
    tablet.kind = DeviceKind::Tablet;
    Device::SetDisplay(tablet);
    DisplayInfo got = Device::Display();
    EXPECT_EQ(got.width, 768);
    EXPECT_EQ(got.height, 1024);
    EXPECT_EQ(got.scale, 0);
    EXPECT_EQ(got.kind, DeviceKind::Tablet);
    Device::SetDisplay(saved);
}

}  // namespace
