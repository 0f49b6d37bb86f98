/*
 * Checks the system queries against values the tests control or can read from the platform layer
 * themselves. Screen tests install a display record and compare the numbers derived from it; path
 * tests set environment variables and compare the resulting folders as UTF-8. The display record
 * and the environment belong to the whole process, so each test that changes them has to put them
 * back.
 */
#include "vi/vos/vsi/VSysInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/device/Device.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "vi/vos/vbase/VCMMap.h"

namespace {

using namespace _tamor_vi;
using tamor_platform::Device;
using tamor_platform::DeviceKind;
using tamor_platform::DisplayInfo;

// Converts an engine string back to UTF-8 bytes for comparison with a std::string. The returned
// count sets the length of the result, and one byte of the buffer is held back from the
// conversion.
std::string ToUtf8(const CVString& s) {
    unsigned char buf[1024] = {};
    int n = CVCMMap::StringToUtf8(s, buf, sizeof buf - 1);
    return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
}

// Puts the display record back after each test.
class CVSysInfoTest : public ::testing::Test {
protected:
    void SetUp() override { saved = Device::Display(); }
    // Runs even when an assertion ended the test early, so a test's screen does not leak into the
    // next one.
    void TearDown() override { Device::SetDisplay(saved); }
    static void SetScreen(double w, double h, double scale, DeviceKind kind, int dpi = 0) {
        DisplayInfo d;
        d.dpi = dpi;
        d.width = w;
        d.height = h;
        d.scale = scale;
        d.kind = kind;
        Device::SetDisplay(d);
    }
    DisplayInfo saved;
};

TEST_F(CVSysInfoTest, ScreenQueriesFollowTheDisplayRecord) {
    const struct {
        const char* what;
        double w, h, scale;
        DeviceKind kind;
        int pixelW, pixelH, resW, resH, dpi;
        // Rows that leave this out get 0, which makes GetScreenDPI estimate from kind and scale.
        // The last row reports 179 and expects 179 back, not doubled by its scale of 2.
        int reportedDpi = 0;
    } cases[] = {
        {"phone at scale 2", 320, 480, 2, DeviceKind::Phone, 640, 960, 640, 960, 326},
        {"tablet at scale 1", 768, 1024, 1, DeviceKind::Tablet, 768, 1024, 768, 1024, 132},
        {"no scale reported", 320, 480, 0, DeviceKind::Phone, 320, 480, 320, 480, 163},
        {"no kind reported", 320, 480, 2, DeviceKind::None, 640, 960, 640, 960, 326},
        {"other kind", 400, 300, 1, DeviceKind::Other, 400, 300, 400, 300, 160},
        {"scale 3 doubles nothing", 414, 736, 3, DeviceKind::Phone, 1242, 2208, 414, 736, 489},
        {"a screen that reports its density", 320, 480, 2, DeviceKind::Phone, 640, 960, 640, 960, 179, 179},
    };
    for (const auto& c : cases) {
        SetScreen(c.w, c.h, c.scale, c.kind, c.reportedDpi);
        // No row expects -1, so a pixel size or density query that left its output untouched would
        // fail.
        int w = -1, h = -1, dpi = -1;
        EXPECT_EQ(CVSysInfo::GetScreenPixelSize(&w, &h), 1);
        EXPECT_EQ(w, c.pixelW) << c.what;
        EXPECT_EQ(h, c.pixelH) << c.what;
        EXPECT_EQ(CVSysInfo::GetScreenResolution(&w, &h), 1);
        EXPECT_EQ(w, c.resW) << c.what;
        EXPECT_EQ(h, c.resH) << c.what;
        EXPECT_EQ(CVSysInfo::GetScreenDPI(&dpi), 1);
        EXPECT_EQ(dpi, c.dpi) << c.what;
    }
}

TEST_F(CVSysInfoTest, PathsEndWithSlashAndKeepNonAsciiNames) {
    CVString app;
    EXPECT_EQ(CVSysInfo::GetAppPath(app), 1);
    // Must stop the test here, because the next line indexes the last character and an empty
    // string has none.
    ASSERT_FALSE(app.IsEmpty());
    EXPECT_EQ(app[app.GetLength() - 1], '/');

    tamor_test::TempDir tmp;
    std::string docs = tmp.file("\xE6\x96\x87\xE6\xA1\xA3");  // U+6587 U+6863
    const char* was = std::getenv("TAMOR_DOCUMENTS");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    std::string old = was ? was : "";
    setenv("TAMOR_DOCUMENTS", docs.c_str(), 1);
    CVString path;
    EXPECT_EQ(CVSysInfo::GetDocumentPath(path), 1);
    // A variable that was absent is removed again rather than left set to an empty value.
    if (was)
        setenv("TAMOR_DOCUMENTS", old.c_str(), 1);
    else
        unsetenv("TAMOR_DOCUMENTS");
    // The variable was set without a final slash, so this also shows that one is added.
    EXPECT_EQ(ToUtf8(path), docs + "/");
}

TEST_F(CVSysInfoTest, AppPathIsThePackageSettingElseTheExecutablesFolder) {
    CVString path;
    {
        tamor_test::ScopedEnv pkg("TAMOR_APP_PACKAGE", "/opt/tamor/app");
        EXPECT_EQ(CVSysInfo::GetAppPath(path), 1);
        EXPECT_EQ(ToUtf8(path), "/opt/tamor/app/");
    }
    {
        tamor_test::ScopedEnv pkg("TAMOR_APP_PACKAGE", nullptr);
        EXPECT_EQ(CVSysInfo::GetAppPath(path), 1);
        EXPECT_EQ(ToUtf8(path), Device::AppDirectory());
    }
}

TEST_F(CVSysInfoTest, DeviceIdsAreFreshHexDigits) {
    CVString a, b;
    EXPECT_EQ(CVSysInfo::GetDeviceId(a), 1);
    EXPECT_EQ(CVSysInfo::GetDeviceId(b), 1);
    ASSERT_EQ(a.GetLength(), 32);
    EXPECT_EQ(b.GetLength(), 32);
    EXPECT_NE(a, b);
    for (int i = 0; i < a.GetLength(); ++i) {
        // Only lower-case hex digits pass, so a hyphen left over from the UUID would fail here.
        unsigned short c = a[i];
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << i;
    }
}

TEST_F(CVSysInfoTest, FixedAndSystemValues) {
    int v = -1;
    EXPECT_EQ(CVSysInfo::GetPlatformType(&v), 1);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(CVSysInfo::GetAppCodeVersion(&v), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(CVSysInfo::GetNetworkType(&v), 1);
    // Before this query v held 1 from the code version, a value not accepted here, so the query
    // must have written its own.
    EXPECT_TRUE(v == 0 || v == 2 || v == 3) << v;
    CVString s;
    EXPECT_EQ(CVSysInfo::GetOSVersion(s), 1);
    EXPECT_EQ(ToUtf8(s), Device::OSVersion());
    EXPECT_EQ(CVSysInfo::GetDeviceModel(s), 1);
    EXPECT_EQ(ToUtf8(s), Device::Model());
    EXPECT_EQ(CVSysInfo::GetAppVersion(s), 1);
    EXPECT_FALSE(s.IsEmpty());
}

}  // namespace
