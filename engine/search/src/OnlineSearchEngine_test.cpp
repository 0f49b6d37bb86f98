// The online engine: its request texts and reply reading on their own, and
// its requests through the stand-in place service on the loopback server,
// which answers with the offline search over a generated province.
#include "engine/search/src/OnlineSearchEngine.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devkit/net/LoopbackHttpServer.h"
#include "devkit/standin/StandInPlaceService.h"
#include "engine/guidance/util/CoordTransform.h"
#include "engine/search/src/NaviEngineSearchIF.h"
#include "engine/search/src/SearchDistrictTable.h"
#include "engine/search/src/SearchProvinceData_test.h"
#include "engine/search/src/SearchTestSupport.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"

namespace navi_engine_search {
namespace {

using tamor_test::StringUtf8;

using tamor_test::WideText;

// Search keywords reach the engine as GBK bytes, while the test sources are UTF-8. The conversion
// goes through a CVString into a zeroed 256-byte buffer and the result ends at its first zero
// byte, so this suits short keywords.
std::string Gbk(const std::string& utf8) {
    char buf[256] = {};
    SEUtil::StringToGbkBuffer(tamor_test::Utf8String(utf8), buf, sizeof buf);
    return buf;
}

// Turns the UTF-16 name field back into UTF-8, so that names can be compared with the literals in
// this file and print readably when a check fails.
std::string OnlineName(const _NE_Search_POIInfo_t& p) { return StringUtf8(_tamor_vi::CVString(p.strName.usName)); }

// "lat,lng" with five decimals of a GCJ-02 point in 1e-5 degree, converted
// to wz09ll on its own.
std::string LatLng(int32_t x, int32_t y) {
    // Inputs are in 1e-5 degree, so 11500000 becomes 115.0 before the conversion. ox receives the
    // longitude and oy the latitude; the service wants latitude first, which is why oy is printed
    // before ox.
    double ox = 0, oy = 0;
    EXPECT_EQ(navi::NE_CoordTransform("gcj02ll", "wz09ll", x / 1e5, y / 1e5, &ox, &oy), 0);
    char b[64];
    std::snprintf(b, sizeof b, "%.5f,%.5f", oy, ox);
    return b;
}

// Owns one parsed reply for the length of a scope. root is null when the text is no JSON, and
// cJSON_Delete accepts that. Keep it where it was made: a copy would hold the same root and delete
// the tree a second time.
struct Json {
    explicit Json(const std::string& text) : root(cJSON_Parse(text.c_str())) {}
    ~Json() { cJSON_Delete(root); }
    cJSON* root;
};

// Compares whole URLs, so parameter order counts as well as values. The rows show that page sizes
// 10 and 5 pass unchanged while 50 is cut, that letters and digits stay as they are while a hyphen
// becomes %2D, and that scope, filter and bounds follow the keyword when a rectangle is given.
TEST(OnlineRequestText, KeywordsPageSizesBoundsAndLocations) {
    _tamor_vi::CVCMMap::LoadCodePageTables();
    const std::string base = "http://127.0.0.1:1/";
    // Each corner is longitude, then latitude. The second one uses all five decimals, 115.12345
    // and 39.06789, so a loss of precision on the way into the URL would show.
    const _NE_Search_Rect_t rect{{11500000, 3900000}, {11512345, 3906789}};
    // Suggestions take UTF-16 where searches take GBK, yet both must end up as the same
    // percent-encoded UTF-8. The region in its row, 196608, is 3 << 16 and goes into the URL
    // unchanged: the text builders don't reduce a province id.
    const std::vector<unsigned short> sug = WideText("长 城");
    // what, the URL built, the URL expected
    const struct {
        const char* what;
        std::string url;
        std::string expected;
    } cases[] = {
        {"a space becomes %5F between the encoded words",
         OnlineSearchEngine::PlaceSearchUrl(base, 10100, 10, Gbk("乐滋 堡").c_str(), nullptr),
         base + "?qt=placeapi&action=search&region=10100&output=json&page_size=10&kk=&q=" +
             "%E4%B9%90%E6%BB%8B%5F%E5%A0%A1"},
        {"page size 50 is sent as 20", OnlineSearchEngine::PlaceSearchUrl(base, 3, 50, "abc", nullptr),
         base + "?qt=placeapi&action=search&region=3&output=json&page_size=20&kk=&q=abc"},
        {"bounds latitude first with five decimals", OnlineSearchEngine::PlaceSearchUrl(base, 3, 5, "A-1", &rect),
         base + "?qt=placeapi&action=search&region=3&output=json&page_size=5&kk=&q=A%2D1" +
             "&scope=2&filter=sort_name:distance|sort_rule:1&bounds=" + LatLng(11500000, 3900000) + "," +
             LatLng(11512345, 3906789)},
        {"suggestion", OnlineSearchEngine::SuggestionUrl(base, sug.data(), 196608),
         base + "?qt=placeapi&action=suggestion&output=json&kk=&q=%E9%95%BF%5F%E5%9F%8E&region=196608"},
        {"geocoder location", OnlineSearchEngine::GeocoderUrl(base, {11505000, 3903000}),
         base + "?qt=geocoderapi&output=json&coordtype=wz09ll&pois=1&kk=&location=" + LatLng(11505000, 3903000)},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the row's
    // description tells which one failed.
    for (const auto& c : cases) EXPECT_EQ(c.url, c.expected) << c.what;
    // The converted corner really moved: the service gets other numbers than the data's.
    EXPECT_NE(LatLng(11500000, 3900000), "39.00000,115.00000");
}

TEST(OnlineReplies, SuggestionsAreCutToFiveAndNamesTo31Units) {
    _tamor_vi::CVCMMap::LoadCodePageTables();
    // Nine units more than a 32-unit suggestion field holds; with the terminator 31 of the 40
    // letters fit.
    std::string longName(40, 'n');
    Json seven(R"({"status":0,"result":[{"name":"a1"},{"name":""},{"name":"a3"},{"name":"a4"},{"name":"a5"},)"
               R"({"name":"a6"},{"name":"a7"}]})");
    _NE_Search_SugResult_t sug;
    ASSERT_TRUE(OnlineSearchEngine::ReadSuggestions(seven.root, &sug));
    // the first five elements, the empty name skipped
    ASSERT_EQ(sug.nCount, 4);
    // Kept names are packed without gaps: the fifth element, a5, moves to index 3 because the
    // empty second one was dropped. The limit of five counts elements read, not names kept, so a6
    // doesn't move up to fill the place.
    EXPECT_EQ(StringUtf8(_tamor_vi::CVString(sug.usSug[3])), "a5");
    // A single object in place of the array counts as a list of one, and a reply without a
    // "status" member is taken as successful.
    Json one(R"({"result":{"name":")" + longName + R"("}})");
    ASSERT_TRUE(OnlineSearchEngine::ReadSuggestions(one.root, &sug));
    ASSERT_EQ(sug.nCount, 1);
    EXPECT_EQ(StringUtf8(_tamor_vi::CVString(sug.usSug[0])), std::string(31, 'n'));
    // sug still holds the one name read before, so a count of 0 also proves that the reader resets
    // its output.
    Json none(R"({"status":0})");
    EXPECT_TRUE(OnlineSearchEngine::ReadSuggestions(none.root, &sug));
    EXPECT_EQ(sug.nCount, 0);
    // Replies are read as the UTF-8 they are: in GBK the second byte of
    // 禱 and 淺 is a backslash, which a JSON reader would take for an escape.
    Json slash(R"({"result":[{"name":"祈禱"},{"name":"淺水\\x"}]})");
    ASSERT_TRUE(OnlineSearchEngine::ReadSuggestions(slash.root, &sug));
    ASSERT_EQ(sug.nCount, 2);
    EXPECT_EQ(StringUtf8(_tamor_vi::CVString(sug.usSug[0])), "祈禱");
    // The raw literal holds two backslashes, the JSON escape for one, and the ordinary literal
    // here also stands for one. A real escape is therefore still decoded while the multi-byte
    // characters are left whole.
    EXPECT_EQ(StringUtf8(_tamor_vi::CVString(sug.usSug[1])), "淺水\\x");
}

// Covers the reader's outcomes from a refused reply to a fully filled POI. Throughout, n is the
// capacity going in and the number of entries coming out, so it has to be set again before each
// call.
TEST(OnlineReplies, StatusMissingMembersCitiesAndPoiFields) {
    _tamor_vi::CVCMMap::LoadCodePageTables();
    _NE_Search_POIInfo_t pois[4];
    int n = 4;
    {
        tamor_test::LogCapture log;
        Json failed(R"({"status":2,"message":"busy now","results":[{"name":"x"}]})");
        // The status is judged first: the call returns false and sets the count to 0 although the
        // reply has a "results" list.
        EXPECT_FALSE(OnlineSearchEngine::ReadPlaces(failed.root, false, &n, pois));
        EXPECT_EQ(n, 0);
        EXPECT_EQ(log.Count("Poi search exception , Status( 2 ) , Message( busy now )!"), 1);
    }
    n = 4;
    Json missing(R"({"status":0,"message":"ok"})");
    EXPECT_TRUE(OnlineSearchEngine::ReadPlaces(missing.root, false, &n, pois));
    EXPECT_EQ(n, 0);

    // takeCities, elements read, names kept, the first entry's type
    const char* mixed =
        R"({"results":[{"name":"c1","num":7},{"name":"p1","point":{"x":115,"y":39}},{"name":"c2","num":2},)"
        R"({"name":"p2","point":{"x":115,"y":39}},{"name":"p3","point":{"x":115,"y":39}}]})";
    // The capacity limits the elements read, not the entries kept. With capacity 4 the reader sees
    // c1, p1, c2 and p2; without cities p1 and p2 remain, and p3 isn't fetched to fill the free
    // places. With capacity 2 it stops after c1 and p1.
    const struct {
        bool takeCities;
        int capacity;
        std::vector<std::string> names;
        int firstType;
    } cases[] = {
        // take cities | capacity | names | first type
        {false, 4, {"p1", "p2"}, 0},
        {true, 4, {"c1", "p1", "c2", "p2"}, 1},
        {true, 2, {"c1", "p1"}, 1},
    };
    for (const auto& c : cases) {
        Json j(mixed);
        n = c.capacity;
        ASSERT_TRUE(OnlineSearchEngine::ReadPlaces(j.root, c.takeCities, &n, pois));
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i) names.push_back(OnlineName(pois[i]));
        EXPECT_EQ(names, c.names) << c.takeCities << " " << c.capacity;
        // eType tells the two kinds of entry apart: 1 is a city with a number of hits, 0 a POI.
        EXPECT_EQ(pois[0].eType, c.firstType);
        // The hit count "num" of a city lands in nWeight, 7 for c1. Without cities the first entry
        // is p1, which has no such number.
        if (c.takeCities) {
            EXPECT_EQ(pois[0].nWeight, 7);
        }
    }

    // One POI from an object: every field, the position back in GCJ-02.
    double lng = 0, lat = 0;
    // Replies carry wz09ll positions while the engine hands out GCJ-02. The reply is built from a
    // converted point so that the reader's conversion back can be checked against the start,
    // 115.05 and 39.03.
    ASSERT_EQ(navi::NE_CoordTransform("gcj02ll", "wz09ll", 115.05, 39.03, &lng, &lat), 0);
    char text[512];
    // Nine decimals keep the rounding of the printed text far below the one unit of 1e-5 degree
    // that the position checks below allow.
    std::snprintf(text, sizeof text,
                  R"({"results":{"name":"乐滋堡","address":"长城路5号","tel":"010-1","telephone":"010-2",)"
                  R"("uid":"abc","location":{"lng":%.9f,"lat":%.9f}}})",
                  lng, lat);
    Json obj(text);
    n = 4;
    ASSERT_TRUE(OnlineSearchEngine::ReadPlaces(obj.root, false, &n, pois));
    ASSERT_EQ(n, 1);
    EXPECT_EQ(OnlineName(pois[0]), "乐滋堡");
    EXPECT_EQ(StringUtf8(_tamor_vi::CVString(pois[0].strDiscription)), "长城路5号");
    // With both members present a single number is stored, and "telephone" wins over "tel".
    EXPECT_EQ(pois[0].nTelCount, 1u);
    EXPECT_EQ(StringUtf8(_tamor_vi::CVString(pois[0].telArray[0].usTel)), "010-2");
    // The numeric id is folded from the text uid, multiplying by 131 and adding the next byte. For
    // "abc": 97, then 97 * 131 + 98 = 12805, then 12805 * 131 + 99 = 1677554.
    EXPECT_EQ(pois[0].unID, (97u * 131 + 98) * 131 + 99);
    EXPECT_NEAR(pois[0].guidePoint.iLongitude, 11505000, 1);
    EXPECT_NEAR(pois[0].guidePoint.iLatitude, 3903000, 1);
    // The reply has one position per entry, so it serves as both the guide point and the view
    // point.
    EXPECT_EQ(pois[0].viewPoint.iLongitude, pois[0].guidePoint.iLongitude);

    // "tel" without "telephone", "point" without "location".
    Json geo(R"({"result":{"pois":[{"name":"g","tel":"5","point":{"x":115,"y":39}}]}})");
    n = 4;
    ASSERT_TRUE(OnlineSearchEngine::ReadGeocoderPois(geo.root, &n, pois));
    ASSERT_EQ(n, 1);
    EXPECT_EQ(StringUtf8(_tamor_vi::CVString(pois[0].telArray[0].usTel)), "5");
    // The position came from "point", whose x is the longitude. The exact value depends on the
    // conversion and is checked above, so it's enough here that the field was filled.
    EXPECT_NE(pois[0].guidePoint.iLongitude, 0);
    // A "result" without "pois" is a look-up that found nothing: true with a count of 0, not a
    // failure.
    Json nopois(R"({"result":{}})");
    n = 4;
    EXPECT_TRUE(OnlineSearchEngine::ReadGeocoderPois(nopois.root, &n, pois));
    EXPECT_EQ(n, 0);
}

TEST(OnlineReplies, NamesAreCleanTextAndAFailedStatusTellsTheServicesMessage) {
    _tamor_vi::CVCMMap::LoadCodePageTables();
    // name in the reply (JSON escapes), UTF-16 units expected
    const struct {
        const char* json;
        std::vector<unsigned short> units;
    } cases[] = {
        {R"(\u001b[31m红\u0007)", {'[', '3', '1', 'm', 0x7EA2}},     // ESC, BEL dropped
        {R"(面\u0085馆\u007f)", {0x9762, 0x9986}},                   // C1 and DEL dropped
        {"咖啡\xF0\x9F\x98\x80", {0x5496, 0x5561, 0xD83D, 0xDE00}},  // U+1F600 as a surrogate pair
    };
    for (const auto& c : cases) {
        const std::string reply = std::string(R"({"results":[{"name":")") + c.json + R"(","point":{"x":115,"y":39}}]})";
        Json j(reply.c_str());
        ASSERT_NE(j.root, nullptr) << c.json;
        _NE_Search_POIInfo_t poi[1];
        int n = 1;
        ASSERT_TRUE(OnlineSearchEngine::ReadPlaces(j.root, false, &n, poi));
        ASSERT_EQ(n, 1);
        std::vector<unsigned short> got;
        // Bounded by the field as well as by the terminator, so a missing terminator shows up as a
        // wrong list instead of a read past the array.
        for (int i = 0; i < kNESearchPoiNameUnits && poi[0].strName.usName[i]; ++i)
            got.push_back(poi[0].strName.usName[i]);
        EXPECT_EQ(got, c.units) << c.json;
    }
    // A pair never split at the end of the field: 30 characters, then an
    // emoji that needs units 31 and 32 of 32 (one is the terminator).
    std::string thirty;
    for (int i = 0; i < 30; ++i) thirty += "a";
    Json longName((R"({"results":[{"name":")" + thirty + "\xF0\x9F\x98\x80" + R"(","point":{"x":1,"y":1}}]})").c_str());
    _NE_Search_POIInfo_t poi[1];
    int n = 1;
    ASSERT_TRUE(OnlineSearchEngine::ReadPlaces(longName.root, false, &n, poi));
    // The letters fill indices 0 to 29 and index 31 is kept for the terminator, which leaves one
    // unit for a character that needs two. The whole emoji is dropped; a lone first half would
    // leave 0xD83D at index 30.
    EXPECT_EQ(poi[0].strName.usName[30], 0);

    // The service's message, without its control characters, is the
    // failure the command prints.
    tamor_test::LogCapture log;
    // The last failure outlives the call that recorded it, so it's cleared to make sure the text
    // read below comes from this reply.
    _tamor_vi::VClearLastFailure();
    Json failed(R"({"status":302,"message":"quota\u001b[2J used up","results":[]})");
    n = 1;
    EXPECT_FALSE(OnlineSearchEngine::ReadPlaces(failed.root, false, &n, poi));
    EXPECT_EQ(std::string(_tamor_vi::VLastFailure().message),
              "the place service answered status 302: \"quota[2J used up\"");
}

// Each entry is tried in two surroundings: beside a usable one, where leaving it out is no
// failure, and alone, where a reply with nothing usable has to fail.
TEST(OnlineReplies, EntriesWithoutANameOrAPositionAreLeftOut) {
    _tamor_vi::CVCMMap::LoadCodePageTables();
    // One entry per line: kept or not.
    const struct {
        const char* entry;
        bool kept;
    } entries[] = {
        // entry | kept
        {R"({"name":"ok","location":{"lng":115.1,"lat":39.1}})", true},
        {R"({"name":"pt","point":{"x":115.1,"y":39.1}})", true},
        {R"({"name":5,"location":{"lng":115.1,"lat":39.1}})", false},
        {R"({"name":"","location":{"lng":115.1,"lat":39.1}})", false},
        {R"({"location":{"lng":115.1,"lat":39.1}})", false},
        {R"({"name":"nowhere"})", false},
        {R"({"name":"text","location":{"lng":"115.1","lat":39.1}})", false},
        {R"({"name":"far","location":{"lng":1e300,"lat":39.1}})", false},
        {R"({"name":"list","location":[115.1,39.1]})", false},
        {R"("just text")", false},
    };
    for (const auto& e : entries) {
        _NE_Search_POIInfo_t pois[2];
        int n = 2;
        // The usable "last" entry keeps the reply valid whatever the tested entry is. The count is
        // then 2 or 1, and "last" sits at n - 1 because kept entries are packed.
        Json one(std::string(R"({"results":[)") + e.entry + R"(,{"name":"last","point":{"x":116,"y":40}}]})");
        ASSERT_TRUE(OnlineSearchEngine::ReadPlaces(one.root, false, &n, pois)) << e.entry;
        ASSERT_EQ(n, e.kept ? 2 : 1) << e.entry;
        EXPECT_EQ(OnlineName(pois[n - 1]), "last");
        n = 2;
        Json geo(std::string(R"({"result":{"pois":[)") + e.entry + "]}}");
        // Here the entry stands alone, so the return value itself follows from whether it is kept:
        // a list with entries but none usable gives false.
        EXPECT_EQ(OnlineSearchEngine::ReadGeocoderPois(geo.root, &n, pois), e.kept) << e.entry;
        EXPECT_EQ(n, e.kept ? 1 : 0) << e.entry;
    }
    // Entries, none usable: a failure that names the service's message.
    _NE_Search_POIInfo_t pois[2];
    int n = 2;
    // Its control characters (ESC, BEL, a C1 CSI) are text from the network
    // and never reach a terminal.
    Json none(R"({"status":0,"message":"index\u001b[2J rebuilding\u0007\u009b","results":[{"name":"a"},{"uid":"b"}]})");
    // The status is 0, so the failure comes from the entries alone: the first has no position and
    // the second no name.
    EXPECT_FALSE(OnlineSearchEngine::ReadPlaces(none.root, false, &n, pois));
    EXPECT_EQ(n, 0);
    EXPECT_NE(std::string(_tamor_vi::VLastFailure().message).find("(its message: \"index[2J rebuilding\")"),
              std::string::npos)
        << _tamor_vi::VLastFailure().message;
    // No entries at all is still a search that found nothing.
    n = 2;
    // The counterpart to the case above: an empty list has no unusable entries, so the result is
    // true with a count of 0.
    Json empty(R"({"status":0,"results":[]})");
    EXPECT_TRUE(OnlineSearchEngine::ReadPlaces(empty.root, false, &n, pois));
    EXPECT_EQ(n, 0);
}

// The URL is a process-wide setting, so the test notes the current value and checks that each
// refused one leaves it in place.
TEST(OnlineSettings, TheServiceUrlIsHttpWithoutBlanks) {
    const std::string before = OnlineSearchEngine::ServiceUrl();
    EXPECT_EQ(OnlineSearchEngine::SetServiceUrl("https://x/"), 0);
    EXPECT_EQ(OnlineSearchEngine::SetServiceUrl("http://a b/"), 0);
    // A line break inside the URL would end the request line early and turn the rest into a header
    // of its own, hence the ban on control bytes.
    EXPECT_EQ(OnlineSearchEngine::SetServiceUrl("http://x/\r\nHost: y"), 0);
    EXPECT_EQ(OnlineSearchEngine::ServiceUrl(), before);
    EXPECT_EQ(OnlineSearchEngine::SetServiceUrl(before), 1);
}

// The plain province number. GetChildDistrictInfo takes it as it is, while the searches below pass
// it shifted left by 16 bits to mean the whole province.
const int kOnlineProvince = SEEngineProvinceId(tamor_test::SearchProvinceData::kRouteDistrict);

using Search = tamor_test::SearchPtr;

// Shares one generated province, loopback server and place service among its tests, since writing
// the data is needed just once. The service searches the same files offline that the engine reads
// for district questions, which makes offline and online answers comparable. Replies put in the
// server's queue are served ahead of the service's own answers, so each test must use up what it
// queues.
class OnlineSearchTest : public ::testing::Test {
protected:
    // The order matters: the data must be written before Config reads its folder, and the service
    // must exist before it's attached to the server. A failed ASSERT leaves this function at once,
    // with the later pointers still null.
    static void SetUpTestSuite() {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        data_ = new tamor_test::SearchProvinceData();
        std::string err;
        ASSERT_TRUE(data_->Write(&err)) << err;
        pois_ = &data_->pois;
        server_ = new tamor_devkit::LoopbackHttpServer();
        // Net mode 0 makes the service answer through the offline search.
        service_ = new tamor_devkit::StandInPlaceService(Config(0));
        ASSERT_TRUE(service_->Ready());
        service_->Attach(*server_);
    }
    // The server goes first because the service is attached to it, and the data goes last because
    // the service works on it. Deleting a pointer that set-up didn't reach is harmless, as it's
    // null.
    static void TearDownTestSuite() {
        delete server_;
        delete service_;
        delete data_;
    }
    // Set again for each test, since a test may clear the URL and TearDown does so as well.
    void SetUp() override { ASSERT_EQ(OnlineSearchEngine::SetServiceUrl(server_->url("/")), 1); }
    void TearDown() override { OnlineSearchEngine::SetServiceUrl(""); }

    static _NE_Search_Config_t Config(int netMode) { return tamor_test::SearchConfigFor(data_->dir.path(), netMode); }
    // Opens the public interface, offline for net mode 0 and online for 1. Its calls return 0 for
    // success, the reverse of the engine's own methods.
    static Search Open(int netMode) {
        const _NE_Search_Config_t c = Config(netMode);
        return Search(CNaviEngineSearchIF::Create(&c));
    }
    // Gives the tests the engine itself, for what the public interface doesn't show, such as
    // waiting times and slots. Its searches return 1 for success and 0 for failure.
    static std::unique_ptr<OnlineSearchEngine> Engine() {
        const _NE_Search_Config_t c = Config(1);
        std::unique_ptr<OnlineSearchEngine> e(new OnlineSearchEngine(&c));
        // EXPECT, because gtest's ASSERT macros return without a value and don't compile in a
        // function that returns one.
        EXPECT_EQ(e->Init(_tamor_vi::CVString(), 0), 1);
        return e;
    }
    // Searches through the public interface and cuts the list to the number found. After a failure
    // the list is empty, so a caller doesn't see blank records as hits.
    static int Find(CNaviEngineSearchIF* s, int district, const std::string& keyword,
                    std::vector<_NE_Search_POIInfo_t>* out, int capacity = 20) {
        out->assign(static_cast<std::size_t>(capacity), _NE_Search_POIInfo_t{});
        int n = capacity;
        const std::vector<unsigned short> k = WideText(keyword);
        const int r = s->SearchByName(district, nullptr, nullptr, 0, k.data(), &n, out->data());
        out->resize(r == 0 ? static_cast<std::size_t>(n) : 0);
        return r;
    }
    // The POIs whose names are unique, at most n.
    static std::vector<const tamor_datagen::ModelPoi*> UniquePois(std::size_t n) {
        std::vector<const tamor_datagen::ModelPoi*> out;
        for (const auto& p : *pois_) {
            if (out.size() == n) break;
            // The count includes p itself, so 1 means that no other POI has this name. Fewer than
            // n may be found; callers check the size before they index the list.
            const auto same =
                std::count_if(pois_->begin(), pois_->end(), [&](const auto& q) { return q.name == p.name; });
            if (same == 1) out.push_back(&p);
        }
        return out;
    }
    // The argument is inserted as JSON, not as a string, so it must be a complete value such as an
    // array.
    static std::string PlaceReply(const std::string& results) {
        return R"({"status":0,"message":"ok","results":)" + results + "}";
    }

    // data_, server_ and service_ own their objects and are deleted in TearDownTestSuite. pois_
    // points into data_ and must not be deleted by itself.
    static tamor_test::SearchProvinceData* data_;
    static std::vector<tamor_datagen::ModelPoi>* pois_;
    static tamor_devkit::LoopbackHttpServer* server_;
    static tamor_devkit::StandInPlaceService* service_;
};

tamor_test::SearchProvinceData* OnlineSearchTest::data_ = nullptr;
std::vector<tamor_datagen::ModelPoi>* OnlineSearchTest::pois_ = nullptr;
tamor_devkit::LoopbackHttpServer* OnlineSearchTest::server_ = nullptr;
tamor_devkit::StandInPlaceService* OnlineSearchTest::service_ = nullptr;

// Runs the same keywords through both net modes and compares the lists entry by entry, so order
// counts too.
TEST_F(OnlineSearchTest, TheSameKeywordFindsTheSamePoisOfflineAndOnline) {
    Search offline = Open(0), online = Open(1);
    ASSERT_TRUE(offline);
    ASSERT_TRUE(online);
    const auto pois = UniquePois(6);
    ASSERT_EQ(pois.size(), 6u);
    int compared = 0;
    for (const auto* p : pois) {
        std::vector<_NE_Search_POIInfo_t> a, b;
        ASSERT_EQ(Find(offline.get(), p->city, p->name, &a), 0) << p->name;
        ASSERT_EQ(Find(online.get(), p->city, p->name, &b), 0) << p->name;
        // Two empty lists would agree without proving anything.
        ASSERT_FALSE(a.empty()) << p->name;
        ASSERT_EQ(a.size(), b.size()) << p->name;
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(OnlineName(a[i]), OnlineName(b[i])) << p->name;
            // Online positions have been converted to wz09ll and back, so one unit of 1e-5 degree
            // is allowed for rounding.
            EXPECT_LE(std::abs(a[i].guidePoint.iLongitude - b[i].guidePoint.iLongitude), 1) << OnlineName(a[i]);
            EXPECT_LE(std::abs(a[i].guidePoint.iLatitude - b[i].guidePoint.iLatitude), 1) << OnlineName(a[i]);
            EXPECT_EQ(b[i].eType, 0);
            ++compared;
        }
    }
    EXPECT_GE(compared, 6);

    // A whole province: offline and online give the same cities and counts.
    const std::string category = "加油站";
    std::vector<_NE_Search_POIInfo_t> a, b;
    // A province-wide search gives cities with their hit counts rather than single POIs, and those
    // counts and district ids must match exactly.
    ASSERT_EQ(Find(offline.get(), kOnlineProvince << 16, category, &a), 0);
    ASSERT_EQ(Find(online.get(), kOnlineProvince << 16, category, &b), 0);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(OnlineName(a[i]), OnlineName(b[i]));
        EXPECT_EQ(a[i].eType, b[i].eType);
        if (a[i].eType == 1) {
            EXPECT_EQ(a[i].nWeight, b[i].nWeight);
            EXPECT_EQ(a[i].nDistrictID, b[i].nDistrictID);
        }
    }
}

// City entries in a reply carry a name and a count but no id. The engine finds the id by looking
// for the name among the province's districts, and a name it can't find there is dropped.
TEST_F(OnlineSearchTest, AProvinceWideSearchKeepsOnlyNamesThatAreItsDistricts) {
    auto e = Engine();
    _NE_Search_DistrictInfo_t cities[8];
    int nc = 8;
    ASSERT_EQ(e->GetChildDistrictInfo(kOnlineProvince, &nc, cities), 1);
    ASSERT_GE(nc, 2);
    const std::string c0 = StringUtf8(_tamor_vi::CVString(cities[0].strName));
    const std::string c1 = StringUtf8(_tamor_vi::CVString(cities[1].strName));
    // The cities come in reverse order with an unknown name between them. The result must keep the
    // reply's order, c1 before c0, and close the gap.
    server_->enqueue(tamor_devkit::HttpReply::Ok(PlaceReply(
        R"([{"name":")" + c1 + R"(","num":4},)" + R"({"name":"无此地","num":3},{"name":")" + c0 + R"(","num":2}])")));
    _NE_Search_POIInfo_t out[10];
    int n = 10;
    const std::string kw = Gbk("加油站");
    ASSERT_EQ(e->SearchByName(kOnlineProvince << 16, kw.c_str(), &n, out), 1);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(OnlineName(out[0]), c1);
    EXPECT_EQ(out[0].nDistrictID, cities[1].nCityID);
    EXPECT_EQ(static_cast<int>(out[0].unID), cities[1].nCityID);
    EXPECT_EQ(out[0].nWeight, 4);
    EXPECT_EQ(OnlineName(out[1]), c0);
    // The shifted id is reduced to the plain province number before it's sent. The "&" on both
    // sides stops a longer number that merely contains these digits from matching.
    const auto sent = server_->requests().back().target;
    EXPECT_NE(sent.find("&region=" + std::to_string(kOnlineProvince) + "&"), std::string::npos) << sent;
}

// A reply that breaks the connection before its first byte, which the client sees as a transfer
// error.
tamor_devkit::HttpReply Reset() {
    tamor_devkit::HttpReply r;
    r.ending = tamor_devkit::HttpReply::Ending::kReset;
    r.endAfter = 0;
    return r;
}

// Whatever goes wrong between service and parser, the caller sees the same result, 0 with a count
// of 0, and the log tells the causes apart. The successes in between show that the engine still
// works after failures.
TEST_F(OnlineSearchTest, FailedRepliesFailTheSearch) {
    auto e = Engine();
    const std::string kw = Gbk("加油站");
    // the scripted reply, how often (the client tries a connection that
    // breaks three times), the log line it leaves
    const struct {
        tamor_devkit::HttpReply reply;
        int times;
        const char* logged;
    } cases[] = {
        {tamor_devkit::StandInPlaceService::StatusReply(2, "too many"), 1,
         "Poi search exception , Status( 2 ) , Message( too many )!"},
        {tamor_devkit::StandInPlaceService::NotJsonReply(), 1, "reply is no JSON"},
        {tamor_devkit::HttpReply::Status(200, ""), 1, "OnlineSearchEngine::HttpEventCallBack Error!"},
        // A failing service's own body is no reply with nothing found.
        {tamor_devkit::HttpReply::Status(503, R"({"error":"Service Unavailable"})"), 1,
         "request failed: HTTP status 503"},
        {tamor_devkit::HttpReply::Status(500, R"({"status":0,"results":[]})"), 1, "request failed: HTTP status 500"},
        {Reset(), 3, "request failed: transfer error"},
    };
    for (const auto& c : cases) {
        tamor_test::LogCapture log;
        // The queue must hold exactly as many replies as the client will ask for. With two resets
        // instead of three, the last try would be answered normally; with one too many, it would
        // spoil the next row.
        for (int i = 0; i < c.times; ++i) server_->enqueue(c.reply);
        _NE_Search_POIInfo_t out[5];
        int n = 5;
        EXPECT_EQ(e->SearchByName(10100, kw.c_str(), &n, out), 0) << c.logged;
        EXPECT_EQ(n, 0);
        EXPECT_EQ(log.Count(c.logged), 1) << log.Text();
    }
    // A reply without "results" is a success with nothing found.
    server_->enqueue(tamor_devkit::HttpReply::Ok(R"({"status":0})"));
    {
        _NE_Search_POIInfo_t out[5];
        int n = 5;
        EXPECT_EQ(e->SearchByName(10100, kw.c_str(), &n, out), 1);
        EXPECT_EQ(n, 0);
    }
    // A name that is no UTF-8 (a Latin-1 byte) is refused, not shown as
    // some other character.
    {
        tamor_test::LogCapture log;
        // 0xE9 opens a three-byte sequence in UTF-8, but a quotation mark follows it, so the text
        // is malformed.
        server_->enqueue(
            tamor_devkit::HttpReply::Ok(PlaceReply("[{\"name\":\"caf\xE9\",\"point\":{\"x\":115,\"y\":39}}]")));
        _NE_Search_POIInfo_t out[5];
        int n = 5;
        EXPECT_EQ(e->SearchByName(10100, kw.c_str(), &n, out), 0);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(log.Count("reply is no UTF-8"), 1) << log.Text();
    }
    // A reply past the size limit fails as soon as it passes it.
    const int limit = OnlineSearchEngine::ReplyLimit();
    EXPECT_EQ(limit, 8 * 1024 * 1024);
    // The limit is process-wide and has to be put back below. The checks until then are EXPECTs,
    // so a failing one doesn't skip that step.
    ASSERT_EQ(OnlineSearchEngine::SetReplyLimit(100000), 1);
    {
        tamor_test::LogCapture log;
        tamor_devkit::HttpReply big = tamor_devkit::HttpReply::Ok(
            PlaceReply("[{\"name\":\"" + std::string(300000, 'x') + "\",\"point\":{\"x\":115,\"y\":39}}]"));
        // Chunked framing doesn't announce the total length, so the limit has to act on the bytes
        // received. With chunks of 30000 the 100000 mark is passed within the fourth, long before
        // the 300000 letters are through.
        big.framing = tamor_devkit::HttpReply::Framing::kChunked;
        big.chunkSize = 30000;
        server_->enqueue(big);
        _NE_Search_POIInfo_t out[5];
        int n = 5;
        EXPECT_EQ(e->SearchByName(10100, kw.c_str(), &n, out), 0);
        // Two lines are expected: one for the refusal of the data and one for the request that
        // failed because of it.
        EXPECT_EQ(log.Count("reply over 100000 bytes refused"), 1) << log.Text();
        EXPECT_EQ(log.Count("request failed: reply over the size limit"), 1) << log.Text();
    }
    ASSERT_EQ(OnlineSearchEngine::SetReplyLimit(limit), 1);
    // With the limit restored the same engine takes a reply again, so the refusal left nothing
    // behind that blocks later requests.
    server_->enqueue(tamor_devkit::HttpReply::Ok(R"({"status":0})"));
    _NE_Search_POIInfo_t out[5];
    int n = 5;
    EXPECT_EQ(e->SearchByName(10100, kw.c_str(), &n, out), 1);
    EXPECT_EQ(n, 0);
}

// The padding alone is 2 * 819200 + 1234 = 1639634 bytes, so the buffer has to grow to a third
// step. The results stand after it, where bytes lost or moved while growing would break them.
TEST_F(OnlineSearchTest, AReplyLargerThanTheBufferIsReadWhole) {
    auto e = Engine();
    // Past two steps of the buffer, in pieces of every size the client hands
    // on; the name's GBK form holds a backslash byte.
    const std::string pad(2 * kOnlineBufferStep + 1234, 'p');
    tamor_devkit::HttpReply r = tamor_devkit::HttpReply::Ok(
        R"({"status":0,"pad":")" + pad + R"(","results":[{"name":"祈禱","location":{"lng":115,"lat":39}}]})");
    r.framing = tamor_devkit::HttpReply::Framing::kChunked;
    // 70001 doesn't divide the buffer step, so pieces don't line up with its ends: eleven chunks
    // make 770011 bytes and the twelfth crosses 819200.
    r.chunkSize = 70001;
    server_->enqueue(r);
    _NE_Search_POIInfo_t out[3];
    int n = 3;
    ASSERT_EQ(e->SearchByName(10100, "abc", &n, out), 1);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(OnlineName(out[0]), "祈禱");
}

TEST_F(OnlineSearchTest, NoServiceConfiguredSendsNothing) {
    OnlineSearchEngine::SetServiceUrl("");
    // Init succeeds without a URL; the missing service is reported by the request that needs it.
    auto e = Engine();
    const std::size_t before = server_->requestCount();
    tamor_test::LogCapture log;
    _NE_Search_POIInfo_t out[5];
    int n = 5;
    EXPECT_EQ(e->SearchByName(10100, "abc", &n, out), 0);
    EXPECT_EQ(log.Count("no place service configured"), 1);
    EXPECT_EQ(server_->requestCount(), before);
}

TEST_F(OnlineSearchTest, CancelFailsEveryRequestInFlight) {
    auto e = Engine();
    const std::size_t before = server_->requestCount();
    // Replies that don't come keep both callers waiting, so it's the cancel that ends them.
    for (int i = 0; i < 2; ++i) server_->enqueue(tamor_devkit::StandInPlaceService::NoReply());
    std::atomic<int> results[2] = {{-1}, {-1}};
    // The notice about the cancel goes to standard output, not to the log. The capture starts
    // before the threads and ends after they are joined, so it holds what they print.
    testing::internal::CaptureStdout();
    std::vector<std::thread> callers;
    for (int i = 0; i < 2; ++i)
        callers.emplace_back([&, i] {
            _NE_Search_POIInfo_t out[5];
            int n = 5;
            results[i] = e->SearchByName(10100, "abc", &n, out);
        });
    // Both requests must have reached the server first; a cancel sent earlier would miss one that
    // hadn't started and leave its caller waiting.
    ASSERT_TRUE(server_->waitForRequests(before + 2));
    EXPECT_EQ(e->RequestsInFlight(), 2);
    EXPECT_EQ(e->CancelQuery(), 0);
    for (auto& t : callers) t.join();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_NE(printed.find("the request was canceled!\r"), std::string::npos);
    // Cancelled requests give their slots back by the time their callers return.
    EXPECT_EQ(e->RequestsInFlight(), 0);
}

// Fills all 16 slots with requests that get no reply, then asks once more. The extra request has
// to fail by itself, without waiting for a slot and without disturbing the others.
TEST_F(OnlineSearchTest, TheSeventeenthRequestInFlightFailsAtOnce) {
    auto e = Engine();
    const std::size_t before = server_->requestCount();
    for (int i = 0; i < kOnlineSlots; ++i) server_->enqueue(tamor_devkit::StandInPlaceService::NoReply());
    std::vector<std::thread> callers;
    std::atomic<int> failed{0};
    for (int i = 0; i < kOnlineSlots; ++i)
        callers.emplace_back([&] {
            _NE_Search_POIInfo_t out[2];
            int n = 2;
            if (e->SearchByName(10100, "abc", &n, out) == 0) ++failed;
        });
    // Once the server has seen all sixteen, each slot is known to be taken.
    ASSERT_TRUE(server_->waitForRequests(before + kOnlineSlots));
    {
        tamor_test::LogCapture log;
        _NE_Search_POIInfo_t out[2];
        int n = 2;
        EXPECT_EQ(e->SearchByName(10100, "abc", &n, out), 0);
        EXPECT_EQ(log.Count("no free request slot"), 1);
        // Still 16: the refused request neither took a slot nor freed one.
        EXPECT_EQ(e->RequestsInFlight(), kOnlineSlots);
    }
    e->CancelQuery();
    for (auto& t : callers) t.join();
    EXPECT_EQ(failed, kOnlineSlots);
    // The count is the same as before the seventeenth search, so that one was turned down before
    // anything was sent.
    EXPECT_EQ(server_->requestCount(), before + kOnlineSlots);
}

// The waiting time is a plain member without a lock, so it's changed here just while no search is
// running. The 300 ms run out well before the reply at 1500 ms, and the later 10 s leave ample
// room for one at 400 ms.
TEST_F(OnlineSearchTest, EventsOfARequestThatIsOverAreIgnored) {
    auto e = Engine();
    const std::string one = PlaceReply(R"([{"name":"甲","location":{"lng":115.1,"lat":39.1}}])");
    // Timed out: the late reply is not taken, by this request or the next.
    e->SetWaitMs(300);
    server_->enqueue(tamor_devkit::StandInPlaceService::LateReply(tamor_devkit::HttpReply::Ok(one), 1500));
    _NE_Search_POIInfo_t out[5];
    int n = 5;
    {
        tamor_test::LogCapture log;
        EXPECT_EQ(e->SearchByName(10100, "abc", &n, out), 0);
        EXPECT_EQ(log.Count("request failed: time-out"), 1);
    }
    // An event for the slot of the request that is over: logged, ignored.
    {
        tamor_test::LogCapture log;
        // The parameter is generation 1 in the upper bits and slot 0 in the low four, 16 in all:
        // the request that has just timed out. Its slot is free again, so the event finds no
        // owner.
        const HttpEventRecord old{0, 101, (1 << 4) | 0};
        EXPECT_EQ(e->OnHttpEvent(nullptr, 1011, nullptr, old.requestParam, &old), 0);
        EXPECT_EQ(log.Count("Poi search exception , MessageType( 1011 ) , MessageID( 0 )!"), 1);
    }
    // A stale event while the next request waits in the same slot does not
    // end it: the request takes its own late reply.
    e->SetWaitMs(10000);
    const std::size_t before = server_->requestCount();
    // The delay of 400 ms leaves time to deliver the stale events while the request is still
    // waiting.
    server_->enqueue(tamor_devkit::StandInPlaceService::LateReply(tamor_devkit::HttpReply::Ok(one), 400));
    std::atomic<int> result{-1};
    std::thread caller([&] {
        // The thread works on its own m and hands it over at the end; n and out are read after the
        // join.
        int m = 5;
        result = e->SearchByName(10100, "abc", &m, out);
        n = m;
    });
    // Without this wait the stale events could arrive before the new request holds slot 0, and the
    // test would prove nothing.
    ASSERT_TRUE(server_->waitForRequests(before + 1));
    const HttpEventRecord stale{0, 101, 0};  // slot 0, a generation never handed out
    e->OnHttpEvent(nullptr, 1011, nullptr, stale.requestParam, &stale);
    e->OnHttpEvent(nullptr, 1003, nullptr, 0, &stale);
    caller.join();
    EXPECT_EQ(result, 1);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(OnlineName(out[0]), "甲");
}

// A point record refers to the result set of the search that made it. While that set is current
// the engine answers from memory; once another area search has replaced it, the record's serial no
// longer matches and its position is looked up online.
TEST_F(OnlineSearchTest, PointRecordsAnswerFromTheCurrentResultSetOnly) {
    auto e = Engine();
    const auto pois = UniquePois(2);
    ASSERT_EQ(pois.size(), 2u);
    auto around = [](const tamor_datagen::ModelPoi& p) {
        // Ten units of 1e-5 degree each way: wide enough to still hold a position that conversion
        // has moved by a unit, narrow enough to stay near one POI.
        return _NE_Search_Rect_t{{p.guide.x - 10, p.guide.y - 10}, {p.guide.x + 10, p.guide.y + 10}};
    };
    _NE_Search_PointInfo_t first[5], second[5];
    int n1 = 5, n2 = 5;
    ASSERT_EQ(e->GetNearestPoint(kOnlineProvince << 16, around(*pois[0]), first, &n1), 1);
    ASSERT_GT(n1, 0);
    const std::size_t before = server_->requestCount();
    _NE_Search_POIInfo_t got[3];
    int m = 3;
    ASSERT_EQ(e->GetPoiInfoByPoint(first[0], &m, got), 1);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(got[0].guidePoint.iLongitude, first[0].point.iLongitude);
    EXPECT_EQ(server_->requestCount(), before) << "answered from the set, nothing asked";

    ASSERT_EQ(e->GetNearestPoint(kOnlineProvince << 16, around(*pois[1]), second, &n2), 1);
    const std::size_t asked = server_->requestCount();
    m = 3;
    // The return value is left unchecked: what matters is that the geocoder was asked, not what it
    // found at this point.
    e->GetPoiInfoByPoint(first[0], &m, got);
    ASSERT_EQ(server_->requestCount(), asked + 1) << "a record of a set that is gone goes to the geocoder";
    EXPECT_NE(server_->requests().back().target.find("qt=geocoderapi"), std::string::npos);
}

TEST_F(OnlineSearchTest, DistrictQuestionsSuggestionsAndTypesComeFromTheirSources) {
    Search offline = Open(0), online = Open(1);
    // Both records start zeroed, so fields a look-up leaves alone can't make the byte comparisons
    // below differ.
    _NE_Search_DistrictInfo_t a{}, b{};
    ASSERT_EQ(offline->GetTopDistrictInfo(&a), 0);
    ASSERT_EQ(online->GetTopDistrictInfo(&b), 0);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    const auto pois = UniquePois(1);
    const _NE_Search_Point_t at{pois[0]->guide.x, pois[0]->guide.y};
    ASSERT_EQ(offline->GetDistrictIdByPoint(at, &a), 0);
    ASSERT_EQ(online->GetDistrictIdByPoint(at, &b), 0);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    int ids1[4], ids2[4], c1 = 4, c2 = 4;
    const _tamor_vi::CVString type = tamor_test::Utf8String("加油站");
    ASSERT_EQ(offline->GetTypeIdsByName(type, &c1, ids1), 0);
    ASSERT_EQ(online->GetTypeIdsByName(type, &c2, ids2), 0);
    ASSERT_EQ(c1, c2);
    EXPECT_EQ(ids1[0], ids2[0]);

    // Three bytes are one Chinese character in UTF-8, so the generated name must start with one; a
    // cut elsewhere would split a character.
    const std::string typed = pois[0]->name.substr(0, 3);  // its first character
    void* h1 = nullptr;
    void* h2 = nullptr;
    _NE_Search_SugResult_t s1{}, s2{};
    const std::vector<unsigned short> k = WideText(typed);
    ASSERT_EQ(offline->InitSugHandle(&h1, pois[0]->city), 0);
    ASSERT_EQ(offline->GetInputSuggest(h1, k.data(), &s1), 0);
    ASSERT_EQ(online->InitSugHandle(&h2, pois[0]->city), 0);
    ASSERT_EQ(online->GetInputSuggest(h2, k.data(), &s2), 0);
    // Each handle goes back to the search object that made it.
    offline->ReleaseSugHandle(h1);
    online->ReleaseSugHandle(h2);
    // The offline list may be longer than the online limit of five. With 8 offline hits 5 are
    // expected online, with 3 all 3, and they have to be the first ones in the same order.
    ASSERT_EQ(s2.nCount, std::min(s1.nCount, kOnlineSuggestionsMax));
    for (int i = 0; i < s2.nCount; ++i)
        EXPECT_EQ(StringUtf8(_tamor_vi::CVString(s1.usSug[i])), StringUtf8(_tamor_vi::CVString(s2.usSug[i])));
}

}  // namespace
}  // namespace navi_engine_search
