#include "platform/plist/Plist.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <string>

#include "testsupport/TempDir.h"

namespace {

using tamor_platform::LoadPlistStrings;
using tamor_platform::ParsePlistStrings;
using Dict = std::map<std::string, std::string>;

std::string Xml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

TEST(Plist, ScalarsAsTextOthersLeftOut) {
    tamor_test::TempDir dir;
    tamor_test::WriteFileText(dir.file("c.plist"), Xml("<dict>"
                                                       "<key>capKey</key><string>cmn</string>"
                                                       "<key>empty</key><string></string>"
                                                       "<key>n</key><integer>-12</integer>"
                                                       "<key>r</key><real>0.5</real>"
                                                       "<key>yes</key><true/>"
                                                       "<key>list</key><array><string>a</string></array>"
                                                       "<key>sub</key><dict><key>x</key><string>y</string></dict>"
                                                       "<key>voice</key><string>叮 前方</string>"
                                                       "</dict>"));
    Dict d;
    std::string why;
    ASSERT_TRUE(LoadPlistStrings(dir.file("c.plist"), &d, &why)) << why;
    EXPECT_EQ(
        d, (Dict{{"capKey", "cmn"}, {"empty", ""}, {"n", "-12"}, {"r", "0.5"}, {"yes", "true"}, {"voice", "叮 前方"}}));
}

// Both stop the program inside libplist when damaged: refused before it.
TEST(Plist, TheBinaryFormAndZeroBytesAreRefused) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "speed", plist_new_string("5"));
    char* bin = nullptr;
    uint32_t size = 0;
    plist_to_bin(root, &bin, &size);
    plist_free(root);
    Dict d;
    std::string why;
    EXPECT_FALSE(ParsePlistStrings(bin, size, &d, &why));
    free(bin);
    EXPECT_NE(why.find("binary"), std::string::npos) << why;

    const std::string zero = Xml(std::string("<dict><key>a</key><string>b\0c</string></dict>", 45));
    EXPECT_FALSE(ParsePlistStrings(zero.data(), zero.size(), &d, &why));
    EXPECT_NE(why.find("zero byte"), std::string::npos) << why;
}

TEST(Plist, RefusedFiles) {
    tamor_test::TempDir dir;
    // name, content (null: no file), what the reason says
    struct Case {
        const char* name;
        const char* content;
        const char* why;
    } cases[] = {
        {"missing", nullptr, "No such file"},
        {"empty", "", "empty file"},
        {"text", "speed=5\n", "not a property list"},
        {"cut", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><str", "not a property list"},
        {"array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", "no dictionary"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        if (c.content) tamor_test::WriteFileText(path, c.content);
        Dict d{{"old", "x"}};
        std::string why;
        EXPECT_FALSE(LoadPlistStrings(path, &d, &why)) << c.name;
        EXPECT_TRUE(d.empty()) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(why.rfind(path, 0), 0u) << c.name << ": " << why;
    }
}

}  // namespace
