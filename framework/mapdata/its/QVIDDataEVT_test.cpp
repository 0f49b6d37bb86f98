// The traffic event store: replies read into city elements, the cities
// kept, and the label found by its id.
#include "framework/mapdata/its/QVIDDataEVT.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/catalog/QVDCDirectory.h"
#include "framework/mapdata/its/QVIDCache.h"
#include "framework/mapdata/its/QVIDDataTMP.h"
#include "platform/dispatch/MainQueue.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVString;

int64_t g_now = 1800000000;
int64_t FixedNow() { return g_now; }

const char kEvent[] =
    R"({"title":"施工","des":"右侧车道封闭\\","geo":"1|12958162.5,4825907.4","type":"1","style":2,"starttime":100,"endtime":200})";

std::string Reply(const std::string& result, const std::string& content, const std::string& extra = "") {
    return R"({"result":")" + result + R"(","time":1799999700,"city_code":"131","content":[)" + content + "]" + extra +
           "}";
}

class TrafficEvents : public ::testing::Test {
protected:
    void SetUp() override {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        _tamor_vi::CVMsg::Init();
        g_now = 1800000000;
        QVIDSetClock(FixedNow);
        ASSERT_EQ(store.Init(CVString("/v/"), &catalogue, &buffer, 10, &cache), 1);
    }
    void TearDown() override {
        QVIDSetClock(nullptr);
        tamor_platform::MainQueue::RunPending();
    }
    int Parse(int city, const std::string& reply) {
        return store.ParseReply(CVString(std::to_string(city).c_str()), reply.c_str(), static_cast<int>(reply.size()));
    }

    CQVDCDirectory catalogue;
    CQVDBBuffer buffer;
    CQVIDCache cache;
    CQVIDDataEVT store;
};

TEST_F(TrafficEvents, ResultsOfAReply) {
    // reply, ReadJson's answer, labels kept
    const struct {
        std::string reply;
        int answer;
        int labels;
    } cases[] = {
        {Reply("0", kEvent, R"(,"Interval":"2")"), 0, 1},
        {Reply("0", ""), 0, 0},  // no events: an element without labels
        {R"({"result":"1"})", 1, 0},
        {R"({"result":"-1"})", -1, 0},
        {R"({"result":"2"})", -1, 0},
        {R"({"result":0})", -1, 0},  // not a string
        {R"({"time":1,"city_code":"131","content":[]})", -1, 0},
        {Reply("0", std::string(kEvent) + "," +
                        R"({"title":"x","des":"y","geo":"1|1,2","style":1,"starttime":1,"endtime":2})"),
         -1, 0},  // no "type"
        {R"({"result":"0","time":"1","city_code":"131","content":[]})", -1, 0},
        {R"({"result":"0","time":1,"city_code":131,"content":[]})", -1, 0},
        {R"({"result":"0","time":1,"city_code":"131","content":{}})", -1, 0},
        {R"({"result":"0","time":1,"city_code":"131"})", -1, 0},
        {Reply("0", kEvent).substr(0, 60), -1, 0},  // cut
        {"[]", -1, 0},
        {"", -1, 0},
    };
    for (const auto& c : cases) {
        CQVIDDataEVTElement e;
        EXPECT_EQ(e.ReadJson(c.reply.data(), static_cast<int>(c.reply.size())), c.answer) << c.reply;
        EXPECT_EQ(static_cast<int>(e.labels.size()), c.labels) << c.reply;
        if (c.answer == 1) {
            EXPECT_EQ(e.fetchTime, g_now);
        }
    }
    CQVIDDataEVTElement e;
    const std::string r = Reply("0", kEvent, R"(,"Interval":"2")");
    ASSERT_EQ(e.ReadJson(r.data(), static_cast<int>(r.size())), 0);
    EXPECT_EQ(e.cityCode, 131);
    EXPECT_EQ(e.serverTime, 1799999700);
    EXPECT_EQ(e.interval, 120);
    // The texts, parsed as UTF-8 and converted afterwards: a trailing "\"
    // in the description survives.
    EXPECT_EQ(e.labels[0].description.GetLength(), 7);
    EXPECT_EQ(e.labels[0].x, 12958163);
    EXPECT_EQ(std::string(e.labels[0].key).substr(0, 4), "131_");
}

TEST_F(TrafficEvents, AnotherGeometryKindKeepsThePointAtZero) {
    const std::string r = Reply(
        "0", R"({"title":"t","des":"d","geo":"2|12958162,4825907","type":"1","style":2,"starttime":1,"endtime":2})");
    CQVIDDataEVTElement e;
    ASSERT_EQ(e.ReadJson(r.data(), static_cast<int>(r.size())), 0);
    ASSERT_EQ(e.labels.size(), 1u);
    EXPECT_EQ(e.labels[0].x, 0);
    EXPECT_EQ(e.labels[0].y, 0);
}

TEST_F(TrafficEvents, StoredRepliesAndTheElevenCitiesKept) {
    // An unchanged answer for a city never stored changes nothing.
    EXPECT_EQ(Parse(131, R"({"result":"1"})"), -1);
    EXPECT_EQ(store.GetCityCount(), 0);
    // A failing reply leaves the city's element (and its fetch time) as it was.
    ASSERT_EQ(Parse(131, Reply("0", kEvent, R"(,"Interval":"2")")), 0);
    EXPECT_EQ(store.Command(404, nullptr, nullptr), 120);
    g_now += 50;
    EXPECT_EQ(Parse(131, R"({"result":"0","time":1)"), -1);
    CQVIDDataEVTElement e;
    ASSERT_EQ(store.GetElement(131, e), 1);
    EXPECT_EQ(e.labels.size(), 1u);
    EXPECT_EQ(e.fetchTime, g_now - 50);
    // "1" renews the fetch time only.
    EXPECT_EQ(Parse(131, R"({"result":"1"})"), -1);
    ASSERT_EQ(store.GetElement(131, e), 1);
    EXPECT_EQ(e.fetchTime, g_now);
    EXPECT_EQ(e.labels.size(), 1u);
    EXPECT_EQ(store.GetElement(-1, e), 0);
    // Twelve cities in turn: the oldest goes, eleven stay.
    for (int city = 1; city <= 12; ++city) ASSERT_EQ(Parse(city, Reply("0", "")), 0) << city;
    EXPECT_EQ(store.GetCityCount(), 11);
    EXPECT_EQ(store.GetElement(131, e), 0);
    EXPECT_EQ(store.GetElement(1, e), 0);
    EXPECT_EQ(store.GetElement(2, e), 1);
    EXPECT_EQ(store.GetElement(12, e), 1);
}

TEST_F(TrafficEvents, AFailedReplyHoldsItsCityTwiceAsLongEachTimeUpToTheInterval) {
    // How long the city is held after a failed reply: the first second of
    // freedom after the failure.
    const auto held = [&] {
        int t = 0;
        while (t < 1000 && store.IsOnHold(131, g_now + t)) ++t;
        return t;
    };
    EXPECT_EQ(held(), 0);
    std::vector<int> holds;
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(Parse(131, "not a reply"), -1);
        holds.push_back(held());
        g_now += holds.back();
    }
    EXPECT_EQ(holds, (std::vector<int>{2, 4, 8, 16, 32, 64, 128, 256, 300, 300}));
    EXPECT_EQ(store.IsOnHold(7, g_now), 0);  // other cities are asked as ever
    // A usable reply ends the hold; the next failure starts from 2 s again.
    ASSERT_EQ(Parse(131, Reply("0", kEvent)), 0);
    EXPECT_EQ(held(), 0);
    EXPECT_EQ(Parse(131, "{}"), -1);
    EXPECT_EQ(held(), 2);
}

TEST_F(TrafficEvents, LabelByItsId) {
    ASSERT_EQ(Parse(131, Reply("0", kEvent)), 0);
    CQVIDDataEVTElement e;
    ASSERT_EQ(store.GetElement(131, e), 1);
    const std::string id = e.labels[0].key;
    ASSERT_EQ(id.size(), 31u);
    CQVDBGeoMEventLable found;
    EXPECT_EQ(store.Command(402, const_cast<char*>(id.c_str()), &found), 1);
    EXPECT_EQ(std::string(found.key), id);
    EXPECT_EQ(found.style, 2);
    // ids refused: too short, no "_", another city, a city of -1, unknown digest
    std::string otherCity = id;
    otherCity.replace(0, 3, "132");
    std::string unknown = id;
    unknown[30] = unknown[30] == 'a' ? 'b' : 'a';
    for (const std::string& bad :
         {id.substr(0, 30), std::string(31, '1'), otherCity, std::string("-1_") + std::string(28, 'a'), unknown}) {
        CQVDBGeoMEventLable none;
        EXPECT_EQ(store.Command(402, const_cast<char*>(bad.c_str()), &none), 0) << bad;
    }
    EXPECT_EQ(store.Command(402, nullptr, &found), 0);
}

}  // namespace
