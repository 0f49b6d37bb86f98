/*
 * Checks the pinyin initials of characters and place names, the image loading of OfflineResUtil,
 * and the network manager's status reports. The image tests run against a temporary package folder
 * that their fixture fills with small PNGs. The network tests force the connection kind through an
 * environment variable and run the main queue by hand, which lets them look at the state before
 * and after a report is delivered. Since they share one manager instance, those that obtain it
 * release it again before they end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/offline/OfflineResUtil.h"
#include "app/offline/PinyinInitialOfHanzi.h"
#include "app/offline/PinyinTable.h"
#include "app/offline/QNaviOfflineNetworkManager.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/NotificationCenter.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

using tamor_platform::ImageRef;
using tamor_platform::MainQueue;
using tamor_platform::NetworkKind;

namespace {

// Characters from 0x4E00 to 0x9FA5 are expected to give a lowercase letter, and 0x9FA6 gives 0.
// Codes outside that range are expected to come back as their low byte, read as signed: 0x4DFF
// gives 0xFF, which is -1. The 0x9FA5 row takes its expected value from the table itself, so it
// checks that the last index is reached, not which letter stands there.
TEST(PinyinInitialTest, CharactersAndEdges) {
    // code | initial (the sample rows; then province and city names checked
    // by hand against their readings; then the ends of the table)
    const std::pair<unsigned short, int> rows[] = {
        {0x4E00, 'y'},
        {0x4E01, 'd'},
        {0x4E03, 'q'},
        {0x4E07, 'w'},
        {0x4E09, 's'},
        {0x5317, 'b'},
        {0x5E7F, 'g'},
        {0x5B89, 'a'},
        {0x91CD, 'z'},
        {0x957F, 'z'},
        {0x53A6, 's'},
        {0x4EAC, 'j'},  // 京
        {0x4E0A, 's'},  // 上
        {0x6D77, 'h'},  // 海
        {0x5929, 't'},  // 天
        {0x6D25, 'j'},  // 津
        {0x5E86, 'q'},  // 庆
        {0x6CB3, 'h'},  // 河
        {0x5357, 'n'},  // 南
        {0x6E56, 'h'},  // 湖
        {0x4E1C, 'd'},  // 东
        {0x897F, 'x'},  // 西
        {0x5C71, 's'},  // 山
        {0x6C5F, 'j'},  // 江
        {0x82CF, 's'},  // 苏
        {0x6D59, 'z'},  // 浙
        {0x798F, 'f'},  // 福
        {0x5DDD, 'c'},  // 川
        {0x8D35, 'g'},  // 贵
        {0x4E91, 'y'},  // 云
        {0x9655, 's'},  // 陕
        {0x7518, 'g'},  // 甘
        {0x9752, 'q'},  // 青
        {0x5B81, 'n'},  // 宁
        {0x65B0, 'x'},  // 新
        {0x9ED1, 'h'},  // 黑
        {0x9F99, 'l'},  // 龙
        {0x5409, 'j'},  // 吉
        {0x8FBD, 'l'},  // 辽
        {0x5185, 'n'},  // 内
        {0x8499, 'm'},  // 蒙
        {0x6FB3, 'a'},  // 澳
        {0x95E8, 'm'},  // 门
        {0x53F0, 't'},  // 台
        {0x6E7E, 'w'},  // 湾
        {0x9999, 'x'},  // 香
        {0x6E2F, 'g'},  // 港
        {0x6B27, 'o'},  // 欧
        {0x9E45, 'e'},  // 鹅
        {0x4EBA, 'r'},  // 人
        {0x9FA5, kPinyinInitialTable[0x9FA5 - 0x4E00]},
        {0x9FA6, 0},
        {0x4DFF, static_cast<signed char>(0xFF)},
        {0x9FA7, static_cast<signed char>(0xA7)},
        {'A', 'A'},
        {'7', '7'},
    };
    for (const auto& r : rows) EXPECT_EQ(PinyinInitialOfHanzi(r.first), r.second) << std::hex << r.first;
}

// Some characters read differently in place names: 重, 长 and 厦 give z, z and s on their own in the
// test above, but C, C and X here. Results are uppercase, and an empty name gives 0.
TEST(PinyinInitialTest, PlaceNamesUseTheirPlaceNameReading) {
    // name, initial
    const struct {
        std::u16string name;
        char initial;
    } rows[] = {{u"重庆", 'C'}, {u"重庆市", 'C'}, {u"郑州", 'Z'},  {u"长沙市", 'C'},
                {u"厦门", 'X'}, {u"北京", 'B'},   {u"Lhasa", 'L'}, {u"", 0}};
    for (const auto& r : rows) EXPECT_EQ(PlaceNameInitial(r.name), r.initial) << r.initial;
}

TEST(PinyinInitialTest, TableHoldsOneLetterPerCharacter) {
    std::string letters;
    for (unsigned c = 0x4E00; c <= 0x9FA5; ++c) {
        const char l = kPinyinInitialTable[c - 0x4E00];
        // An assertion rather than an expectation, so a shifted table stops at its first bad entry
        // instead of reporting up to 20902 of them.
        ASSERT_TRUE(l >= 'a' && l <= 'z') << std::hex << c;
        if (letters.find(l) == std::string::npos) letters += l;
    }
    // 26 letters less i, u and v, with which no pinyin syllable begins.
    EXPECT_EQ(letters.size(), 23u);
    for (char absent : {'i', 'u', 'v'}) EXPECT_EQ(letters.find(absent), std::string::npos) << absent;
    EXPECT_NE(kPinyinInitialTable[0x9FA5 - 0x4E00], 0);
}

// The pictures differ in width, so a test can tell from the width which file was loaded. The plate
// is also taller than wide, which keeps a mix-up of its bottom and right caps from passing
// unnoticed.
class OfflineResUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        Png("icon", 12, 8);
        Png("a", 3, 4);
        Png("plate", 20, 30);
    }
    void Png(const std::string& name, int w, int h) {
        // The cast widens w before the multiplication, so the product is computed in size_t. Four
        // bytes per pixel, all 0xFF, make an opaque white picture.
        std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 0xFF);
        // A failed ASSERT leaves only this helper; SetUp carries on with the next picture.
        ASSERT_TRUE(tamor_platform::WritePng(dir_.file(name + ".png"), w, h, rgba));
    }
    // The order of these three members matters: each is initialised from the one before it.
    tamor_test::TempDir dir_;
    // The loader appends the file name directly to the package directory, hence the slash.
    const std::string packageDir_ = dir_.path() + "/";
    tamor_test::ScopedEnv package_{"TAMOR_APP_PACKAGE", packageDir_.c_str()};
};

// Only "a.png" exists on disk, so the "a.png.png" row passes only if every suffix is dropped
// before the file is opened.
TEST_F(OfflineResUtilTest, LoadsByNameWithOrWithoutPng) {
    // name | pixel width (0: no image)
    const std::pair<const char*, int> rows[] = {
        {"icon", 12}, {"icon.png", 12}, {"a.png.png", 3}, {"a", 3}, {"", 0}, {"missing", 0}, {"../icon", 0},
    };
    for (const auto& r : rows) {
        ImageRef img = OfflineResUtil::loadImage(r.first);
        EXPECT_EQ(img ? img->pixelWidth() : 0, r.second) << r.first;
    }
}

TEST_F(OfflineResUtilTest, StretchableCaps) {
    ImageRef img = OfflineResUtil::loadImage("plate", {5, 5}, {1, 1});
    // The image is dereferenced on the next line, so a null one has to end the test here.
    ASSERT_TRUE(img);
    const auto caps = img->capInsets();
    EXPECT_EQ(caps.top, 5);
    EXPECT_EQ(caps.left, 5);
    // 30 - 5 - 1 = 24 for the bottom and 20 - 5 - 1 = 14 for the right. With x equal to y and a
    // size of 1 by 1, both system version branches of loadImage give these same caps.
    EXPECT_EQ(caps.bottom, 24);
    EXPECT_EQ(caps.right, 14);
    EXPECT_FALSE(OfflineResUtil::loadImage("", {5, 5}, {1, 1}));
    EXPECT_FALSE(OfflineResUtil::loadImage("missing", {5, 5}, {1, 1}));
    // x goes to the top and y to the left; a missing image counts as 0 by 0.
    const auto odd = OfflineResUtil::stretchInsets({0, 0}, {3, 7}, {2, 1});
    EXPECT_EQ(odd.top, 3);
    EXPECT_EQ(odd.left, 7);
    // 0 - 3 - 1 = -4 uses the height of the size, and 0 - 7 - 2 = -9 its width.
    EXPECT_EQ(odd.bottom, -4);
    EXPECT_EQ(odd.right, -9);
}

TEST(OfflineNetworkManagerTest, ForcedKindsAfterTheFirstReport) {
    // TAMOR_NETWORK | status
    const std::pair<const char*, unsigned> rows[] = {{"wifi", 2}, {"mobile", 1}, {"none", 0}};
    for (const auto& r : rows) {
        tamor_test::ScopedEnv env("TAMOR_NETWORK", r.first);
        int posts = 0;
        // The observer is added before the manager starts, so the first report can't be missed. It
        // holds a reference to posts and must be removed before that variable goes out of scope.
        auto token = tamor_platform::NotificationCenter::Default().AddObserver(
            kNaviNotificationOfflineResWifiStatus, [&posts](const std::string&) { ++posts; });
        auto* m = QNaviOfflineNetworkManager::getInstance();
        m->start();
        // Nothing before the report reaches the main queue.
        EXPECT_EQ(m->netStatus(), 0u);
        EXPECT_FALSE(m->IsNetReachable());
        // Waiting on the count rather than on the status matters for "none", whose final status 0
        // equals the one before the report.
        EXPECT_TRUE(MainQueue::RunUntil([&posts] { return posts > 0; }, 5000)) << r.first;
        EXPECT_EQ(m->netStatus(), r.second) << r.first;
        EXPECT_EQ(m->IsNetReachable(), r.second != 0);
        EXPECT_TRUE(m->monitoring());
        m->unregisterNotification();
        EXPECT_FALSE(m->monitoring());  // the thread is joined
        // Releasing lets the next row begin with status 0 again instead of the value this row left
        // behind.
        QNaviOfflineNetworkManager::releaseInstance();
        tamor_platform::NotificationCenter::Default().RemoveObserver(token);
        // Work still queued is run here, so that none of it spills into the next row.
        MainQueue::RunPending();
    }
}

TEST(OfflineNetworkManagerTest, KindsMapToStatuses) {
    EXPECT_EQ(QNaviOfflineNetworkManager::statusOfKind(NetworkKind::Mobile), 1u);
    EXPECT_EQ(QNaviOfflineNetworkManager::statusOfKind(NetworkKind::WiFi), 2u);
    EXPECT_EQ(QNaviOfflineNetworkManager::statusOfKind(NetworkKind::NotReachable), 0u);
}

TEST(OfflineNetworkManagerTest, ReleasingStopsTheReportsInFlight) {
    tamor_test::ScopedEnv env("TAMOR_NETWORK", "wifi");
    int posts = 0;
    auto token = tamor_platform::NotificationCenter::Default().AddObserver(kNaviNotificationOfflineResWifiStatus,
                                                                           [&posts](const std::string&) { ++posts; });
    QNaviOfflineNetworkManager::getInstance();
    // The release has to come before the queue is run; the other way round, the report would find
    // a live manager.
    QNaviOfflineNetworkManager::releaseInstance();
    MainQueue::RunPending();  // the first report was queued; it must not reach a released manager
    EXPECT_EQ(posts, 0);
    // The observer stays until the queue has been drained, otherwise a late post would go
    // uncounted.
    tamor_platform::NotificationCenter::Default().RemoveObserver(token);
}

}  // namespace
