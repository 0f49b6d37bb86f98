/*
 * Checks the manager's own decisions without any search data: which arguments it refuses, which
 * engine operation it picks and how it turns replies into codes. RecordingEngine stands in for a
 * real engine, noting the name of an operation and returning a settable value. The fixture hands
 * one to the manager through SetEngine and keeps a plain pointer, so tests can change result or
 * sugResult between calls and read back calls, lastKeyword and lastType. Create is tested apart,
 * with configurations that must fail.
 */
#include "engine/search/src/SearchManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/search/src/SearchTestSupport.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"

namespace navi_engine_search {
namespace {

// An engine that records the operations it is asked for and answers
// `result`.
class RecordingEngine : public SearchEngine {
public:
    // Fixed and not recorded: SetEngine takes an engine as it is and does not call Init.
    int Init(const _tamor_vi::CVString&, int) override { return 1; }
    int IsReady() override { return 1; }
    int UnInit() override { return 1; }
    unsigned int GetMemSize() override { return 0; }
    // Suggestion calls answer sugResult because their success value is 0, while the other
    // operations succeed with 1.
    int InitSugHandle(void**, int) override { return Note("InitSugHandle", sugResult); }
    void ReleaseSugHandle(void*) override { Note("ReleaseSugHandle", 0); }
    int GetInputSuggest(void*, const unsigned short*, _NE_Search_SugResult_t*) override {
        return Note("GetInputSuggest", sugResult);
    }
    int GetTopDistrictInfo(_NE_Search_DistrictInfo_t*) override { return Note("GetTopDistrictInfo"); }
    int GetChildDistrictInfo(int, int*, _NE_Search_DistrictInfo_t*) override { return Note("GetChildDistrictInfo"); }
    int GetParentDistrictInfo(int, _NE_Search_DistrictInfo_t*) override { return Note("GetParentDistrictInfo"); }
    int GetDistrictInfo(int, _NE_Search_DistrictInfo_t*) override { return Note("GetDistrictInfo"); }
    int SearchByName(int, const char* keyword, int*, _NE_Search_POIInfo_t*) override {
        // Copied into a string, since SearchManager frees the buffer once the search is over.
        lastKeyword = keyword;
        return Note("SearchByName");
    }
    int SearchByType(int, int typeId, int*, _NE_Search_POIInfo_t*) override {
        lastType = typeId;
        return Note("SearchByType");
    }
    int SearchByRectAndType(int, const _NE_Search_Rect_t&, int, int*, _NE_Search_PointInfo_t*) override {
        return Note("SearchByRectAndType");
    }
    // Leaves lastKeyword alone, so after this call it still holds the text of the last
    // SearchByName.
    int SearchByRectAndName(int, const _NE_Search_Rect_t&, const char*, int*, _NE_Search_POIInfo_t*) override {
        return Note("SearchByRectAndName");
    }
    int GetPoiInfoByPoint(const _NE_Search_PointInfo_t&, int*, _NE_Search_POIInfo_t*) override {
        return Note("GetPoiInfoByPoint");
    }
    int GetPoiInfoById(unsigned int, _NE_Search_POIInfo_t*) override { return Note("GetPoiInfoById"); }
    int GetTypeIdsByName(const _tamor_vi::CVString&, int*, int*) override { return Note("GetTypeIdsByName"); }
    int GetDistrictIdByPoint(const _NE_Search_Point_t&, _NE_Search_DistrictInfo_t*) override {
        return Note("GetDistrictIdByPoint");
    }
    int SearchPoiByUid(int, int, int, _NE_Search_POIInfo_t*) override { return Note("SearchPoiByUid"); }
    int GetNearestPoint(int, const _NE_Search_Rect_t&, _NE_Search_PointInfo_t*, int*) override {
        return Note("GetNearestPoint");
    }
    int Prepare(int) override { return 1; }
    int Unload() override { return 1; }

    // A negative r, the default, means answer with result; an r of 0 or more is returned as is. So
    // a search operation gives 1 at first and 0 once a test sets result to 0.
    int Note(const char* what, int r = -1) {
        calls.push_back(what);
        return r < 0 ? result : r;
    }
    std::vector<std::string> calls;
    std::string lastKeyword;
    int lastType = 0;
    int result = 1;
    int sugResult = 0;
};

class SearchManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SearchByName converts its keyword to GBK, so the conversion tables have to be loaded
        // first.
        _tamor_vi::CVCMMap::LoadCodePageTables();
        engine_ = new RecordingEngine();
        // The manager now owns the engine and deletes it; engine_ is only for looking and must not
        // be deleted here.
        manager_.SetEngine(engine_);
    }
    SearchManager manager_;
    RecordingEngine* engine_ = nullptr;
    _NE_Search_POIInfo_t pois_[4] = {};
};

TEST(SearchResultText, EveryCodeHasItsText) {
    // code, text
    const struct {
        int code;
        const char* text;
    } cases[] = {{kSESearchOk, "success"},
                 {kSESearchFailed, "failure"},
                 {kSESearchInvalidArgument, "invalid arguments"},
                 {7, "unknown result"}};
    // The last row, 7, has no case of its own and checks the default branch.
    for (const auto& c : cases) EXPECT_STREQ(SESearchResultText(c.code), c.text) << c.code;
}

TEST(SearchManagerCreate, RefusesModesWithoutAnEngineAndAnEmptyPath) {
    _NE_Search_Config_t config;
    // All zero means an empty data path, which Create refuses before it looks at the mode.
    std::memset(&config, 0, sizeof config);
    tamor_test::LogCapture log;
    EXPECT_EQ(CNaviEngineSearchIF::Create(&config), nullptr);
    EXPECT_EQ(log.Count("Invalid file path"), 1);
    // A non-empty path gets past that test, so modes 2 and 3 now fail in Init, with one log line
    // each.
    config.usDataPath[0] = '/';
    for (int mode : {2, 3}) {
        config.enNetMode = mode;
        EXPECT_EQ(CNaviEngineSearchIF::Create(&config), nullptr) << mode;
    }
    EXPECT_EQ(log.Count("Init SearchManager failed"), 2);
    CNaviEngineSearchIF::Release(nullptr);
}

TEST_F(SearchManagerTest, SearchByNameChecksItsArguments) {
    const unsigned short keyword[] = {0x52A0, 0x6CB9, 0x7AD9, 0};  // 加油站
    const int twoTypes[] = {0x2041, 0x2042};
    int count = 4;
    // count, types, number of types, keyword -> code, engine call
    EXPECT_EQ(manager_.SearchByName(1, nullptr, twoTypes, 2, keyword, &count, pois_), 2);
    EXPECT_TRUE(engine_->calls.empty());
    count = 0;
    EXPECT_EQ(manager_.SearchByName(1, nullptr, nullptr, 0, keyword, &count, pois_), 2);
    count = 4;
    EXPECT_EQ(manager_.SearchByName(1, nullptr, nullptr, 0, keyword, &count, nullptr), 2);
    EXPECT_EQ(manager_.SearchByName(1, nullptr, nullptr, 0, nullptr, &count, pois_), 2);
    const unsigned short empty[] = {0};
    // An empty keyword converts to an empty text and is refused with the same code as a null one.
    EXPECT_EQ(manager_.SearchByName(1, nullptr, nullptr, 0, empty, &count, pois_), 2);
    EXPECT_TRUE(engine_->calls.empty());

    // One type id wins over a keyword.
    EXPECT_EQ(manager_.SearchByName(1, nullptr, twoTypes, 1, keyword, &count, pois_), 0);
    ASSERT_EQ(engine_->calls.size(), 1u);
    EXPECT_EQ(engine_->calls[0], "SearchByType");
    // The number of types given was 1, so only the first element of twoTypes counts.
    EXPECT_EQ(engine_->lastType, 0x2041);

    // The keyword reaches the engine as GBK; a rectangle picks the rectangle search.
    EXPECT_EQ(manager_.SearchByName(1, nullptr, nullptr, 0, keyword, &count, pois_), 0);
    // Three characters of two GBK bytes each: 52A0 becomes BC D3, 6CB9 becomes D3 CD and 7AD9
    // becomes D5 BE.
    EXPECT_EQ(engine_->lastKeyword, "\xBC\xD3\xD3\xCD\xD5\xBE");
    const _NE_Search_Rect_t rect{{1, 1}, {2, 2}};
    EXPECT_EQ(manager_.SearchByName(1, &rect, nullptr, 0, keyword, &count, pois_), 0);
    EXPECT_EQ(engine_->calls.back(), "SearchByRectAndName");

    // A failing engine gives 1.
    engine_->result = 0;
    // Outcome sees 0 and asks GetLatestError, which RecordingEngine leaves to its base class; that
    // gives the 1.
    EXPECT_EQ(manager_.SearchByName(1, nullptr, nullptr, 0, keyword, &count, pois_), 1);
}

TEST_F(SearchManagerTest, UnsupportedOperationsLeaveTheOutputAlone) {
    _NE_Search_Cross_t cross[2];
    // A fill pattern instead of zeros, so that even a write of zeros would show up below.
    std::memset(cross, 0x5A, sizeof cross);
    int count = 2;
    const unsigned short road[] = {'A', 0};
    EXPECT_EQ(manager_.SearchRoadCross(1, road, &count, cross), 1);
    EXPECT_EQ(count, 2);
    for (std::size_t i = 0; i < sizeof cross; ++i) ASSERT_EQ(reinterpret_cast<unsigned char*>(cross)[i], 0x5A) << i;
    // Arguments are tested before the operation is turned down, so a zero count gives 2 and not 1.
    count = 0;
    EXPECT_EQ(manager_.SearchRoadCross(1, road, &count, cross), 2);
    count = 2;
    EXPECT_EQ(manager_.Unsupported(1, 2, &count, cross), 1);
    EXPECT_TRUE(engine_->calls.empty());
    // Offline search cannot cancel: 1.
    EXPECT_EQ(manager_.CancelQuery(), 1);
}

TEST_F(SearchManagerTest, RectAndPointOperationsAndSuggestions) {
    _NE_Search_PointInfo_t points[2] = {};
    const _NE_Search_Rect_t rect{{1, 1}, {2, 2}};
    const int type = 0x2041, twoTypes[] = {1, 2};
    int count = 2;
    EXPECT_EQ(manager_.SearchByRect(1, rect, nullptr, 0, &count, points), 2);
    EXPECT_EQ(manager_.SearchByRect(1, rect, twoTypes, 2, &count, points), 2);
    EXPECT_EQ(manager_.SearchByRect(1, rect, &type, 1, &count, points), 0);
    EXPECT_EQ(engine_->calls.back(), "SearchByRectAndType");
    count = 0;
    EXPECT_EQ(manager_.GetNearestPoint(1, rect, points, &count), 2);
    EXPECT_EQ(manager_.GetPoiInfoByPoint(points[0], &count, pois_), 2);
    // count can serve as both pointers here, because its 0 ends the call before the engine gets
    // them.
    EXPECT_EQ(manager_.GetTypeIdsByName(_tamor_vi::CVString("x"), &count, &count), 2);

    // Suggestion results pass through; 1 becomes the latest error (1).
    engine_->sugResult = 1;
    void* handle = nullptr;
    EXPECT_EQ(manager_.InitSugHandle(&handle, 1), 1);
    engine_->sugResult = 0;
    EXPECT_EQ(manager_.InitSugHandle(&handle, 1), 0);

    // Without an engine everything fails with 1 after "engine is null".
    SearchManager empty;
    tamor_test::LogCapture log;
    count = 2;
    EXPECT_EQ(empty.SearchByRect(1, rect, &type, 1, &count, points), 1);
    EXPECT_EQ(empty.GetDistrictInfo(1, nullptr), 1);
    empty.ReleaseSugHandle(nullptr);
    // One line from each of the three calls, including ReleaseSugHandle, which has no code to
    // return.
    EXPECT_EQ(log.Count("engine is null"), 3);
}

}  // namespace
}  // namespace navi_engine_search
