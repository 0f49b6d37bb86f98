/*
 * Checks the device queries along two paths. Functions that take their input as arguments run
 * through tables of fixed cases; those without arguments read the running system and are compared
 * with figures the test gets on its own from uname, /proc/meminfo, the clock and the stat program.
 * The display and two environment variables belong to the whole process, so the tests that change
 * them save the old value first and put it back at the end.
 */
#include "app/common/DeviceInfo.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "testsupport/TempDir.h"

namespace {

using namespace qnavi;
using tamor_platform::Device;
using tamor_platform::DeviceKind;
using tamor_platform::DisplayInfo;
using tamor_test::TempDir;
using tamor_test::WriteFileText;

// The whole name has to match: the unlisted iPhone3,2, or x86_64 with a trailing space, gives 0,
// the same code as an empty name.
TEST(DeviceInfo, ModelCodesByHardwareName) {
    const struct {
        const char* name;
        int code;
    } cases[] = {
        // name | code
        {"iPhone1,1", 6}, {"iPhone1,2", 7}, {"iPhone2,1", 8}, {"iPhone3,1", 9}, {"iPod1,1", 2},
        {"iPod2,1", 3},   {"iPod3,1", 4},   {"iPod4,1", 5},   {"iPad1,1", 10},  {"i386", 1},
        {"x86_64", 1},    {"aarch64", 0},   {"iPhone3,2", 0}, {"", 0},          {"x86_64 ", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(DeviceInfo::detectModelFor(c.name), c.code) << c.name;

    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(DeviceInfo::platform(), u.machine);
    EXPECT_EQ(DeviceInfo::detectModel(), DeviceInfo::detectModelFor(u.machine));
    // Depends on the host: an x86_64 machine has code 1 and must count as an emulator, an aarch64
    // one has code 0 and must not.
    EXPECT_EQ(DeviceInfo::isEmulator(), DeviceInfo::detectModel() == 1);
}

TEST(DeviceInfo, DeviceCodesAndNames) {
    EXPECT_EQ(DeviceInfo::detectDeviceFor("iPhone Simulator", ""), 1u);
    EXPECT_EQ(DeviceInfo::detectDeviceFor("iPad", "iPhone1,1"), 10u);  // the model name wins
    EXPECT_EQ(DeviceInfo::detectDeviceFor("iPod Touch", ""), 2u);
    EXPECT_EQ(DeviceInfo::detectDeviceFor("iPod touch", ""), 2u);
    EXPECT_EQ(DeviceInfo::detectDeviceFor("iPod", ""), 2u);
    EXPECT_EQ(DeviceInfo::detectDeviceFor("iPhone", "iPhone1,2"), 7u);
    // The plain name iPhone leaves the choice to the hardware name, which must then be an
    // iPhone's: iPod4,1 has code 5 in the model table but gives 0 here.
    EXPECT_EQ(DeviceInfo::detectDeviceFor("iPhone", "iPod4,1"), 0u);

    EXPECT_EQ(DeviceInfo::deviceNameFor(1, true), "iPhone 4G");
    EXPECT_EQ(DeviceInfo::deviceNameFor(1, false), "iPhone Simulator");
    EXPECT_EQ(DeviceInfo::deviceNameFor(2, false), "iPod Touch");
    EXPECT_EQ(DeviceInfo::deviceNameFor(6, false), "iPhone");
    EXPECT_EQ(DeviceInfo::deviceNameFor(7, true), "iPhone 3G");
    EXPECT_EQ(DeviceInfo::deviceNameFor(10, false), "Unknown");
}

TEST(DeviceInfo, ScreenTypes) {
    const struct {
        // Phones are typed by pixel height, points times scale: 480 gives 1, 481 to 1135 give 2
        // and 1136 (568 * 2) gives 3. Tablets go by scale instead, 5 at scale 2 and 4 at scale 0.
        // The kind Other gives 1 even at 2048 pixels.
        double w, h, scale;
        DeviceKind kind;
        int type;
    } cases[] = {
        // width | height | scale | kind | type
        {320, 568, 2, DeviceKind::Phone, 3},  // 4-inch: 1136 pixels
        {320, 480, 2, DeviceKind::Phone, 2},  // 3.5-inch retina: 960 pixels
        {320, 480, 1, DeviceKind::Phone, 1},  // 480 pixels
        {320, 480, 0, DeviceKind::Phone, 1},  // no scale: points
        {320, 481, 1, DeviceKind::Phone, 2},   {320, 1135, 1, DeviceKind::Phone, 2},
        {320, 568, 2, DeviceKind::None, 3},  // no idiom reported: by height
        {768, 1024, 2, DeviceKind::Tablet, 5}, {768, 1024, 0, DeviceKind::Tablet, 4},
        {768, 1024, 2, DeviceKind::Other, 1},
    };
    const DisplayInfo saved = Device::Display();
    for (const auto& c : cases) {
        DisplayInfo d;
        d.width = c.w;
        d.height = c.h;
        d.scale = c.scale;
        d.kind = c.kind;
        EXPECT_EQ(UIDevice::screenTypeFor(d), c.type) << c.w << "x" << c.h << "@" << c.scale;
        Device::SetDisplay(d);
        EXPECT_EQ(UIDevice::currentScreenType(), c.type);
        const ScreenSize px = DeviceInfo::getScreenSize();
        // With scale 0 the pixel height is reported as 0, while the type above still falls back to
        // the height in points.
        EXPECT_EQ(px.height, c.scale > 0 ? c.h * c.scale : 0);
        EXPECT_EQ(DeviceInfo::isRetinaScreen(), c.scale == 2);
    }
    Device::SetDisplay(saved);
}

// Carriage returns and line feeds are dropped wherever they stand, so a CR b LF c reads as abc. An
// empty file counts like a missing one and gives faild, but a file of line ends alone gives an
// empty channel.
TEST(DeviceInfo, ChannelFile) {
    const struct {
        const char* text;  // nullptr: no file
        const char* channel;
    } cases[] = {
        // text | channel
        {"appstore\r\n", "appstore"}, {"\r\n", ""},       {"\n", ""},         {"", "faild"},
        {nullptr, "faild"},           {"a\rb\nc", "abc"}, {"渠道1", "渠道1"}, {"plain", "plain"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.text) WriteFileText(dir.file("channel"), c.text);
        EXPECT_EQ(DeviceInfo::getChannelIDIn(dir.path()), c.channel) << (c.text ? c.text : "(none)");
        EXPECT_EQ(DeviceInfo::getChannelIDIn(dir.path() + "/"), c.channel);
    }
    // The package folder comes from the setting.
    TempDir pkg;
    WriteFileText(pkg.file("channel"), "store7\r\n");
    const char* old = std::getenv("TAMOR_APP_PACKAGE");
    // The text is copied because setenv may invalidate what getenv returned. Afterwards the old
    // pointer just tells whether the variable was set, so that an unset one is not put back as an
    // empty one.
    const std::string keep = old ? old : "";
    setenv("TAMOR_APP_PACKAGE", pkg.path().c_str(), 1);
    EXPECT_EQ(DeviceInfo::getChannelID(), "store7");
    if (old)
        setenv("TAMOR_APP_PACKAGE", keep.c_str(), 1);
    else
        unsetenv("TAMOR_APP_PACKAGE");
}

TEST(DeviceInfo, VersionDateAndTimeStamp) {
    // "%f": six decimals, of the leading number of the kernel release.
    const std::string v = DeviceInfo::getSystemVersion();
    // The shortest possible text is one digit, the point and six decimals, eight characters, as in
    // 5.150000. The point then stands seven places from the end.
    ASSERT_GT(v.size(), 7u);
    EXPECT_EQ(v[v.size() - 7], '.');
    EXPECT_FLOAT_EQ(std::strtof(v.c_str(), nullptr), std::strtof(Device::OSVersion().c_str(), nullptr));

    const std::time_t before = std::time(nullptr);
    const int date = DeviceInfo::getSystemTime();
    const double stamp = std::strtod(DeviceInfo::getSystemTimeStamp().c_str(), nullptr);
    const std::time_t after = std::time(nullptr);
    std::tm t{};
    localtime_r(&after, &t);
    char want[16];
    std::strftime(want, sizeof want, "%Y%m%d", &t);
    EXPECT_EQ(std::to_string(date), want);
    EXPECT_GE(stamp, static_cast<double>(before) * 1000);
    // The bound is a second later because time() drops the fraction: a stamp taken at 100.7 s is
    // 100700, above after * 1000 when after is 100.
    EXPECT_LE(stamp, static_cast<double>(after + 1) * 1000);
}

// What /proc/meminfo says "MemFree" is, in megabytes.
double MemFreeMegabytes() {
    std::ifstream in("/proc/meminfo");
    std::string key, unit;
    double kb = 0;
    // Takes the file as triples of key, number and unit, so MemFree must come before the first
    // line without a unit, as it does in /proc/meminfo. The -1 for a missing key fails the
    // caller's check that the figure is above 0.
    while (in >> key >> kb >> unit)
        if (key == "MemFree:") return kb / 1024;
    return -1;
}

TEST(DeviceInfo, MemoryFromProc) {
    const double want = MemFreeMegabytes();
    ASSERT_GT(want, 0);
    // Free memory moves while other programs run: within 10 % or 1 GB (a
    // figure in the wrong unit is off by a factor of 1,024 or more).
    EXPECT_NEAR(UIDevice::availableMemory(), want, std::max(1024.0, want * 0.1));

    TempDir dir;
    WriteFileText(dir.file("meminfo"), "MemTotal:       16384000 kB\nMemFree:         2097152 kB\n");
    EXPECT_DOUBLE_EQ(UIDevice::availableMemoryFrom(dir.file("meminfo")), 2048.0);
    WriteFileText(dir.file("other"), "MemTotal: 1 kB\n");
    // A file without MemFree and a file that is not there give the same huge figure, so a failed
    // reading looks like plenty of memory, not like none.
    EXPECT_DOUBLE_EQ(UIDevice::availableMemoryFrom(dir.file("other")), 2147483647.0);
    EXPECT_DOUBLE_EQ(UIDevice::availableMemoryFrom(dir.file("missing")), 2147483647.0);
}

// Disk figures of the folder's file system, against what `stat -f` of the
// system reports (free blocks, fundamental block size, total blocks).
TEST(DeviceInfo, DiskFromTheFileSystem) {
    TempDir dir;
    // %f counts the free blocks including those kept for root, where %a would leave them out, so
    // the available figure is held against the larger count.
    const std::string cmd = "stat -f -c '%f %S %b' '" + dir.path() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    long long freeBlocks = 0, blockSize = 0, totalBlocks = 0;
    const int n = std::fscanf(p, "%lld %lld %lld", &freeBlocks, &blockSize, &totalBlocks);
    pclose(p);
    ASSERT_EQ(n, 3);
    EXPECT_DOUBLE_EQ(UIDevice::totalDiskSpaceAt(dir.path()), static_cast<double>(totalBlocks) * blockSize);
    // Other programs write meanwhile: within 512 MB.
    EXPECT_NEAR(static_cast<double>(UIDevice::availableDiskSpaceAt(dir.path())),
                static_cast<double>(freeBlocks) * blockSize, 512.0 * 1024 * 1024);

    // The failure values differ: -1 for the free space, 0 for the total.
    EXPECT_EQ(UIDevice::availableDiskSpaceAt(dir.file("no/such/folder")), -1);
    EXPECT_EQ(UIDevice::totalDiskSpaceAt(dir.file("no/such/folder")), 0);

    // Without an argument: the Documents folder's file system.
    const char* old = std::getenv("TAMOR_DOCUMENTS");
    const std::string keep = old ? old : "";
    setenv("TAMOR_DOCUMENTS", dir.path().c_str(), 1);
    EXPECT_DOUBLE_EQ(UIDevice::totalDiskSpace(), static_cast<double>(totalBlocks) * blockSize);
    EXPECT_GT(UIDevice::availableDiskSpace(), 0);
    if (old)
        setenv("TAMOR_DOCUMENTS", keep.c_str(), 1);
    else
        unsetenv("TAMOR_DOCUMENTS");
}

}  // namespace
