// The information services' settings: the shipped file names nothing; a
// file sets what it holds; a value that is no text refuses the file; the
// stand-in service's host replaces both hosts for the run.
#include "app/common/QNaviInfoConfig.h"

#include <gtest/gtest.h>

#include "testsupport/TempDir.h"

namespace {

TEST(QNaviInfoConfig, TheShippedFileIsEmptyAndAFileSetsWhatItHolds) {
    QNaviInfoConfig c;
    std::string why;
    ASSERT_TRUE(QNaviInfoConfig::Load(std::string(TAMOR_SOURCE_DIR) + "/resources/info_service.json", &c, &why)) << why;
    for (const std::string* v : {&c.storeHost, &c.storeAppId, &c.storeWebsite, &c.productWebsite, &c.userGroup,
                                 &c.feedbackHost, &c.tokenSuffix})
        EXPECT_EQ(*v, "");
    EXPECT_TRUE(QNaviInfoConfig::Load("/nonexistent/info_service.json", &c, &why));
    EXPECT_EQ(c.feedbackHost, "");

    // The text | whether it is taken | the reason's words.
    const struct {
        const char* json;
        bool ok;
        const char* why;
    } cases[] = {
        {"{\"feedbackHost\":\"f.example:80\",\"tokenSuffix\":\"0123456789abcdef\"}", true, ""},
        {"{\"storeAppId\":123}", false, "\"storeAppId\" must be a text"},
        {"[]", false, "not a JSON object"},
        {"{\"unknown\":1}", true, ""},
    };
    for (const auto& k : cases) {
        QNaviInfoConfig out;
        std::string reason;
        EXPECT_EQ(QNaviInfoConfig::Parse(k.json, &out, &reason), k.ok) << k.json;
        EXPECT_EQ(reason, k.why) << k.json;
    }

    tamor_test::TempDir dir;
    tamor_test::WriteFileText(dir.file("info_service.json"), cases[0].json);
    QNaviInfoConfig::SetPath(dir.file("info_service.json"));
    EXPECT_EQ(QNaviInfoConfig::current().feedbackHost, "f.example:80");
    EXPECT_EQ(QNaviInfoConfig::current().storeHost, "");
    QNaviInfoConfig::SetServiceHost("127.0.0.1:8975");
    EXPECT_EQ(QNaviInfoConfig::current().storeHost, "127.0.0.1:8975");
    EXPECT_EQ(QNaviInfoConfig::current().feedbackHost, "127.0.0.1:8975");
    EXPECT_EQ(QNaviInfoConfig::current().tokenSuffix, "0123456789abcdef");
    QNaviInfoConfig::SetServiceHost("");
    QNaviInfoConfig::SetPath("");
}

}  // namespace
