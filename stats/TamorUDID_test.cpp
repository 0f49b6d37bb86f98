/*
 * Checks that the identifier and the MAC address are stored once and then returned unchanged, that
 * unusable items are replaced, and that the device values are formatted as expected. The
 * identifier tests work on a keychain file inside a temporary data folder. Interface name, display
 * and environment are process-wide settings, so the tests that change them put them back.
 */
#include "stats/TamorUDID.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "platform/device/Device.h"
#include "stats/TamorKeychain.h"
#include "stats/TamorMobStatDeviceInfo.h"
#include "stats/TamorStatPaths.h"
#include "testsupport/TempDir.h"

namespace {

class UDIDTest : public ::testing::Test {
protected:
    void SetUp() override { TamorStatSetDataDirectory(dir_.path()); }
    void TearDown() override {
        // Both settings outlive the fixture, so they are returned to their defaults for the tests
        // that follow.
        TamorStatSetDataDirectory("");
        TamorMobStatDeviceInfo::setMacInterface("");
    }
    tamor_test::TempDir dir_;
};

TEST_F(UDIDTest, TheIdentifierIsStoredPrivatelyAndReturnedAgain) {
    const std::string first = TamorUDID::value();
    // The expected form is lower-case hexadecimal in groups of 8, 4, 4, 4 and 12.
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
        << first;
    EXPECT_EQ(TamorUDID::value(), first);

    struct stat st {};
    ASSERT_EQ(::stat(TamorKeychain::path().c_str(), &st), 0);
    // Masked with 0777 to drop the file type bits; owner read and write must be all that remains.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string data, stored;
    // The names are written out rather than taken from the constants, so a change of the stored
    // key, which would orphan existing items, fails here.
    ASSERT_TRUE(TamorKeychain::copyMatching("tamoropenudid", "tamoropenudid",
                                            TamorKeychain::kAccessibleAfterFirstUnlock, &data));
    ASSERT_TRUE(TamorUDID::unarchive(data, &stored));
    EXPECT_EQ(stored, first);
}

// The three cases reach the fallback by different ways: data that does not parse, a valid archive
// of an empty string, and an item without data.
TEST_F(UDIDTest, ACorruptOrEmptyItemIsReplacedByAFreshValue) {
    // columns: the item's data as stored
    const std::string cases[] = {"not an archive", TamorUDID::archive(""), ""};
    for (const auto& data : cases) {
        const char* acc = TamorKeychain::kAccessibleAfterFirstUnlock;
        // The previous round left a good identifier under the same service and account, so it is
        // removed before the bad item is added.
        TamorKeychain::deleteItem("tamoropenudid", "tamoropenudid", acc);
        ASSERT_TRUE(TamorKeychain::addItem("tamoropenudid", "tamoropenudid", acc, data));
        const std::string fresh = TamorUDID::value();
        // A UUID text has 32 digits and 4 hyphens, 36 characters. The second call must return the
        // same one, which shows that the replacement was stored.
        EXPECT_EQ(fresh.size(), 36u) << data;
        EXPECT_EQ(TamorUDID::value(), fresh) << data;
    }
}

TEST_F(UDIDTest, ADamagedStoreFileCountsAsEmpty) {
    // The XML breaks off inside open elements, so the store cannot be parsed. It must then behave
    // like an empty store and accept a new item.
    tamor_test::WriteFileText(TamorKeychain::path(), "<plist><array><dict>");
    const std::string v = TamorUDID::value();
    EXPECT_EQ(v.size(), 36u);
    EXPECT_EQ(TamorUDID::value(), v);
}

TEST_F(UDIDTest, WithoutTheInterfaceTheMacIsEmptyAndTakenAgainAtEachCall) {
    // Names an interface that is not expected to exist, so that no address can be read.
    TamorMobStatDeviceInfo::setMacInterface("tamor-none0");
    EXPECT_EQ(TamorMobStatDeviceInfo::getMacAddress(), "");
    EXPECT_EQ(TamorUDID::macAddress(), "");
    // The empty value stored counts as missing: the next call asks again,
    // and an interface that has appeared since is then taken.
    const std::string stored = TamorUDID::macAddress();
    EXPECT_EQ(stored, "");
    // The empty name goes back to the default interface, which stands for one that has appeared
    // since the last call.
    TamorMobStatDeviceInfo::setMacInterface("");
    const std::string now = TamorMobStatDeviceInfo::getMacAddress();
    EXPECT_EQ(TamorUDID::macAddress(), now);
    // The comparison above holds with or without an interface; the format and the keeping can be
    // tested only with a real address.
    if (now.empty()) GTEST_SKIP() << "no Ethernet interface on this machine";
    EXPECT_TRUE(std::regex_match(now, std::regex("([0-9A-F]{2}:){5}[0-9A-F]{2}"))) << now;
    // With the interface gone again, the address can come only from the stored item.
    TamorMobStatDeviceInfo::setMacInterface("tamor-none0");
    EXPECT_EQ(TamorUDID::macAddress(), now);  // kept once taken
}

TEST(DeviceInfoTest, ValuesFromTheSystem) {
    const unsigned char bytes[] = {0x0a, 0xb1, 0x00, 0xff, 0x12, 0x9c};
    // Bytes below 0x10 must keep their leading zero: 0x0a is written as 0A and 0x00 as 00.
    EXPECT_EQ(TamorMobStatDeviceInfo::macAddressText(bytes, 6), "0A:B1:00:FF:12:9C");
    EXPECT_FALSE(TamorMobStatDeviceInfo::getNOP().has_value());
    EXPECT_FALSE(TamorMobStatDeviceInfo::platform().empty());
    // This machine's identifier ("x86_64", "aarch64") is no phone's.
    EXPECT_EQ(TamorMobStatDeviceInfo::modelType(), TamorMobStatDeviceInfo::platform());
    // stoull throws on text that does not begin with a number, so this checks the format as well
    // as the amount.
    EXPECT_GT(std::stoull(TamorMobStatDeviceInfo::memory()), 0u);
    EXPECT_EQ(TamorMobStatDeviceInfo::getBundleVersion(), tamor_platform::Device::AppVersion());
}

TEST(DeviceInfoTest, ModelNamesOfMachineIdentifiers) {
    // columns: machine identifier, model name
    const char* cases[][2] = {
        {"iPhone1,1", "iPhone 1G"},
        {"iPhone1,2", "iPhone 3G"},
        {"iPhone2,1", "iPhone 3GS"},
        {"iPhone3,1", "iPhone 4"},
        {"iPod1,1", "iPod Touch 1G"},
        {"iPod2,1", "iPod Touch 2G"},
        {"iPod3,1", "iPod Touch 3G"},
        {"iPod4,1", "iPod Touch 4G"},
        {"iPad1,1", "iPad"},
        {"iPad2,1", "iPad 2 (WiFi)"},
        {"iPad2,2", "iPad 2 (GSM)"},
        {"iPad2,3", "iPad 2 (CDMA)"},
        {"i386", "Simulator"},
        // Not in the table (a later phone, near misses): unchanged.
        {"iPhone4,1", "iPhone4,1"},
        {"iPhone3,1 ", "iPhone3,1 "},
        {"iphone3,1", "iphone3,1"},
        {"x86_64", "x86_64"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TamorMobStatDeviceInfo::modelName(c[0]), c[1]) << c[0];
}

// Points are multiplied by the scale: 320 x 480 at 2 gives 640 x 960. A scale of 0 counts as 1, so
// the size stays 320 x 480 instead of becoming nothing.
TEST(DeviceInfoTest, TheScreenInPixels) {
    const tamor_platform::DisplayInfo saved = tamor_platform::Device::Display();
    // columns: width, height, scale in points; expected pixels
    struct Case {
        double w, h, scale, pw, ph;
    } cases[] = {{320, 480, 2, 640, 960}, {320, 480, 0, 320, 480}, {768, 1024, 1, 768, 1024}};
    for (const auto& c : cases) {
        // Starts from the saved display so that fields not under test keep their values.
        tamor_platform::DisplayInfo d = saved;
        d.width = c.w;
        d.height = c.h;
        d.scale = c.scale;
        tamor_platform::Device::SetDisplay(d);
        const TamorScreenSize s = TamorMobStatDeviceInfo::getScreenResolution();
        EXPECT_EQ(s.width, c.pw);
        EXPECT_EQ(s.height, c.ph);
    }
    tamor_platform::Device::SetDisplay(saved);
}

TEST(DeviceInfoTest, WifiFollowsTheNetworkSetting) {
    // columns: TAMOR_NETWORK, expected text
    const char* cases[][2] = {{"wifi", "wifi"}, {"mobile", ""}, {"none", ""}};
    const char* old = std::getenv("TAMOR_NETWORK");
    // The text is copied before the first setenv, which may invalidate the pointer from getenv.
    // Afterwards old serves only to tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    for (const auto& c : cases) {
        ::setenv("TAMOR_NETWORK", c[0], 1);
        EXPECT_EQ(TamorMobStatDeviceInfo::getInternetConnection(), c[1]) << c[0];
    }
    // A variable that was unset is removed again rather than set to empty text, which is a
    // different state.
    if (old)
        ::setenv("TAMOR_NETWORK", saved.c_str(), 1);
    else
        ::unsetenv("TAMOR_NETWORK");
}

}  // namespace
