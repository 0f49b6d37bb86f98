/*
 * Checks how CQVDBGeoMEventLable::ReadFromJson turns a traffic-event item into a label, what it
 * leaves behind when it refuses one, and how labels are copied. The fixture converts UTF-8 JSON to
 * GBK before parsing and owns the parsed tree, so an item lives until the next Parse or the end of
 * the test. Expected keys are computed apart from the class: the label's numbers and texts are
 * laid out as UTF-16 bytes and hashed by the md5sum command, which the test machine must provide.
 */
#include <cJSON.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "framework/mapdata/QVDBGeoObj.h"
#include "framework/mapdata/QVTestText.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/MapUnitContent.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VMem.h"

namespace {

using namespace _tamor_framework;

// json_ is the one owner of the parsed tree. Pointers that Parse returns, and items taken from
// them, dangle after the next Parse.
class EventLabel : public ::testing::Test {
protected:
    void SetUp() override { _tamor_vi::CVCMMap::LoadCodePageTables(); }
    void TearDown() override { cJSON_Delete(json_); }

    // Parses UTF-8 JSON as the replies are parsed: converted to GBK first.
    const cJSON* Parse(const std::string& utf8) {
        // Frees the tree of an earlier call, so tests can call Parse in a loop without leaking;
        // cJSON_Delete accepts the initial null.
        cJSON_Delete(json_);
        int n = 0;
        char* gbk = _tamor_vi::CVCMMap::Utf8ToGbk(reinterpret_cast<const unsigned char*>(utf8.data()),
                                                  static_cast<int>(utf8.size()), &n);
        json_ = gbk ? cJSON_Parse(gbk) : nullptr;
        VDelete(gbk);
        return json_;
    }

    cJSON* json_ = nullptr;
};

// The MD5 of bytes as md5sum computes it.
std::string Md5sum(const std::vector<unsigned char>& bytes) {
    tamor_test::TempDir dir;
    const std::string path = dir.file("digest");
    tamor_test::WriteFileBytes(path, bytes);
    std::FILE* p = popen(("md5sum '" + path + "'").c_str(), "r");
    char out[33] = {};
    if (p) {
        // A short read, as when md5sum is absent, gives an empty string, so the key comparison
        // fails instead of matching part of a digest.
        if (std::fread(out, 1, 32, p) != 32) out[0] = 0;
        pclose(p);
    }
    return out;
}

// Builds the bytes the label's digest is taken over: the ASCII numbers, then a, then b, with two
// bytes a unit, low byte first and no separator or terminator. For example "1," becomes 31 00 2C
// 00.
std::vector<unsigned char> Utf16Le(const std::string& ascii, const _tamor_vi::CVString& a,
                                   const _tamor_vi::CVString& b) {
    std::vector<unsigned char> out;
    for (char c : ascii) {
        out.push_back(static_cast<unsigned char>(c));
        out.push_back(0);
    }
    for (const _tamor_vi::CVString* s : {&a, &b}) {
        for (int i = 0; i < s->GetLength(); ++i) {
            out.push_back(static_cast<unsigned char>(s->GetAt(i) & 0xFF));
            out.push_back(static_cast<unsigned char>(s->GetAt(i) >> 8));
        }
    }
    return out;
}

TEST_F(EventLabel, GeneratedItemsReadWithTheirKeys) {
    tamor_datagen::RegionModel model;
    ASSERT_TRUE(tamor_datagen::GenerateRegion("tiny", 7, &model));
    const tamor_datagen::MapUnitSource source(model);
    const cJSON* items = Parse(source.TrafficEventItems(6, 3));
    ASSERT_TRUE(cJSON_IsArray(items));
    ASSERT_EQ(cJSON_GetArraySize(items), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const cJSON* item = cJSON_GetArrayItem(items, i);
        CQVDBGeoMEventLable e;
        e.context1 = 1310;
        int error = 0;
        ASSERT_EQ(e.ReadFromJson(item, error), 0);
        // On a road of the region, in map units.
        EXPECT_GE(e.x, source.left);
        EXPECT_LE(e.x, source.right);
        EXPECT_GE(e.y, source.bottom);
        EXPECT_LE(e.y, source.top);
        EXPECT_GE(e.type, 1);
        EXPECT_LE(e.type, 4);
        EXPECT_GT(e.endTime, e.startTime);
        EXPECT_FALSE(e.title.IsEmpty());
        EXPECT_NE(Utf8(e.description).find("请绕行"), std::string::npos);
        // "1310_" and the digest's first 26 characters: 31 in all.
        const std::string key = e.key;
        ASSERT_EQ(key.size(), 31u);
        EXPECT_EQ(key.substr(0, 5), "1310_");
        char numbers[128];
        // The digest covers x, y, the point count, type, style, start and end in this order. The
        // third number is 0 because no points were set on this label.
        std::snprintf(numbers, sizeof numbers, "%d,%d,%d,%d,%d,%d,%d", e.x, e.y, 0, e.type, e.style, e.startTime,
                      e.endTime);
        EXPECT_EQ(key.substr(5), Md5sum(Utf16Le(numbers, e.title, e.description)).substr(0, 26));
    }
}

TEST_F(EventLabel, PositionsTypesAndRefusals) {
    // Each case is spliced between head and tail, so only geo and type differ and a refusal can be
    // put down to them.
    const std::string head = R"({"title":"施工","des":"右侧车道封闭",)";
    const std::string tail = R"(,"style":2,"starttime":100,"endtime":200})";
    // the fields between, answer, x, y, type
    const struct {
        const char* fields;
        int answer;
        int x, y, type;
    } cases[] = {
        {R"("geo":"1|12958162.5,4825907.4","type":"12")", 0, 12958163, 4825907, 12},
        {R"("geo":"1|-2.5,3.5","type":"3")", 0, -3, 4, 3},         // halves away from zero
        {R"("geo":"2|12958162,4825907","type":"3")", 0, 0, 0, 3},  // not a point: no position
        {R"("geo":"1|5,6","type":"abc")", 0, 5, 6, 0},             // a type that is no number
        {R"("geo":"1|5,6","type":"7x")", 0, 5, 6, 0},
        {R"("geo":"1|5,6","type":3)", -1, 0, 0, -1},    // the type must be a string
        {R"("geo":"1|5;6","type":"3")", -1, 0, 0, -1},  // no comma
        {R"("geo":"15,6","type":"3")", -1, 0, 0, -1},   // no bar
        {R"("geo":"1|x,6","type":"3")", -1, 0, 0, -1},
        {R"("geo":"1|5,1e99","type":"3")", -1, 0, 0, -1},
        {R"("geo":"00000000000000000000000000000001|5,6","type":"3")", -1, 0, 0, -1},  // 32 characters
        {R"("geo":"0000000000000000000000000000001|5,6","type":"3")", 0, 5, 6, 3},
        {R"("geo":7,"type":"3")", -1, 0, 0, -1},
        {R"("type":"3")", -1, 0, 0, -1},  // no geo
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        const cJSON* item = Parse(head + c.fields + tail);
        ASSERT_NE(item, nullptr);
        CQVDBGeoMEventLable e;
        int error = 0;
        EXPECT_EQ(e.ReadFromJson(item, error), c.answer);
        EXPECT_EQ(error, c.answer ? CQVDBGeoMEventLable::kErrorField : 0);
        // A refused item must leave x and y at 0 and type at -1, while a type text that is no
        // whole number is accepted as 0: "7x" gives 0, not 7.
        EXPECT_EQ(e.x, c.x);
        EXPECT_EQ(e.y, c.y);
        EXPECT_EQ(e.type, c.type);
        if (c.answer == 0) {
            EXPECT_EQ(Utf8(e.title), "施工");
            EXPECT_EQ(Utf8(e.description), "右侧车道封闭");
            EXPECT_EQ(e.style, 2);
            EXPECT_EQ(std::string(e.key).size(), 31u);
        } else {
            EXPECT_EQ(e.key[0], 0);
            EXPECT_TRUE(e.title.IsEmpty());
        }
    }
    // Keys missing or of the wrong type.
    for (const char* json :
         {R"({"des":"d","geo":"1|1,1","type":"1","style":1,"starttime":1,"endtime":1})",
          R"({"title":"t","geo":"1|1,1","type":"1","style":1,"starttime":1,"endtime":1})",
          R"({"title":"t","des":"d","geo":"1|1,1","type":"1","starttime":1,"endtime":1})",
          R"({"title":"t","des":"d","geo":"1|1,1","type":"1","style":"1","starttime":1,"endtime":1})",
          R"({"title":"t","des":"d","geo":"1|1,1","type":"1","style":1,"endtime":1})",
          R"({"title":"t","des":"d","geo":"1|1,1","type":"1","style":1,"starttime":1})",
          R"({"title":1,"des":"d","geo":"1|1,1","type":"1","style":1,"starttime":1,"endtime":1})", R"(["title"])"}) {
        // The last item is an array rather than an object and must be refused in the same way.
        CQVDBGeoMEventLable e;
        int error = 0;
        EXPECT_EQ(e.ReadFromJson(Parse(json), error), -1) << json;
        EXPECT_EQ(error, CQVDBGeoMEventLable::kErrorField) << json;
    }
    CQVDBGeoMEventLable e;
    int error = 0;
    EXPECT_EQ(e.ReadFromJson(nullptr, error), -1);
}

// insert reports false in second for a text already in the set, so two codes sharing one text fail
// here. 7 stands for a code without a text of its own.
TEST(EventLabelErrors, EveryErrorHasItsText) {
    std::set<std::string> texts;
    for (int e :
         {0, static_cast<int>(CQVDBGeoMEventLable::kErrorField), static_cast<int>(CQVDBGeoMEventLable::kErrorDigest)}) {
        const std::string text = CQVDBGeoMEventLable::ErrorText(e);
        EXPECT_NE(text, "unknown error") << e;
        EXPECT_TRUE(texts.insert(text).second) << e;
    }
    EXPECT_STREQ(CQVDBGeoMEventLable::ErrorText(7), "unknown error");
}

TEST_F(EventLabel, ANegativeContextLengthensThePrefixAndCopiesOwnTheirPoints) {
    const cJSON* item = Parse(R"({"title":"","des":"","geo":"1|1,2","type":"1","style":0,"starttime":0,"endtime":0})");
    CQVDBGeoMEventLable e;
    // Spelled as a subtraction because 2147483648 does not fit an int, so a plain minus sign would
    // negate a wider type. Its eleven characters and the underscore take 12 of the key's 31, which
    // cuts the digest to 19.
    e.context1 = -2147483647 - 1;
    const int32_t xy[] = {1, 2, 3, 4};
    // Set before reading: the later checks need ReadFromJson to keep the points, as the 2 in the
    // digest's numbers and the copy's count show.
    ASSERT_EQ(e.SetPoints(xy, 2), 1);
    int error = 0;
    ASSERT_EQ(e.ReadFromJson(item, error), 0);
    const std::string key = e.key;
    ASSERT_EQ(key.size(), 31u);
    EXPECT_EQ(key.substr(0, 12), "-2147483648_");
    // The point count takes part in the digest.
    EXPECT_EQ(key.substr(12), Md5sum(Utf16Le("1,2,2,1,0,0,0", {}, {})).substr(0, 19));

    CQVDBGeoMEventLable copy(e);
    ASSERT_EQ(copy.pointCount, 2);
    // The copy needs its own block, for two labels holding one block could not each release it.
    EXPECT_NE(copy.points, e.points);
    EXPECT_EQ(copy.points[3], 4);
    EXPECT_EQ(std::string(copy.key), key);
    EXPECT_EQ(e.SetPoints(nullptr, 1), 0);
    // xy holds two points, so a count past 65535 has to be refused before anything is read from
    // it.
    EXPECT_EQ(e.SetPoints(xy, 70000), 0);
}

}  // namespace
