// The search family of the flat API: district numbers, the circle and
// polyline filters, suggestions, the nearest-place fallback and the map
// layers' items, against a scripted search manager; one search through the
// real manager on generated data, and one through the online engine against
// the stand-in place service.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devkit/net/LoopbackHttpServer.h"
#include "devkit/standin/StandInPlaceService.h"
#include "engine/search/src/OnlineSearchEngine.h"
#include "engine/search/src/SearchDistrictTable.h"
#include "engine/search/src/SearchEngine.h"
#include "logic/src/navi_logic_search_if.h"
#include "logic/src/navi_logic_statistics.h"
#include "testsupport/TempDir.h"
#include "testsupport/net/SocketProbe.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/SearchDataWriter.h"
#include "tools/datagen/SegmenterModelWriter.h"
#include "vi/com/util/ComplexPt.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VSocket.h"

namespace {

using namespace navi;
using navi_engine_search::_NE_Search_Rect_t;

// Copies up to the terminating zero, so the array must be terminated. The u16string result can be
// compared directly with u"" literals.
std::u16string Text(const unsigned short* units) {
    std::u16string s;
    while (*units) s.push_back(static_cast<char16_t>(*units++));
    return s;
}

// Writes s.size() + 1 units and knows no capacity: the array has to hold the text and its zero.
void SetText(unsigned short* to, const std::u16string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) to[i] = s[i];
    to[s.size()] = 0;
}

// UTF-8 text as zero-terminated UTF-16 units, and those as a GBK byte string.
std::vector<unsigned short> Wide(const std::string& utf8) {
    // The byte count of UTF-8 text is an upper bound for its UTF-16 units (a three-byte character
    // gives one unit, a four-byte one gives two), so this size plus one for the zero holds any
    // input.
    std::vector<unsigned short> wide(utf8.size() + 1, 0);
    const int units =
        _tamor_vi::CVCMMap::Utf8ToUnicode(reinterpret_cast<const unsigned char*>(utf8.data()),
                                          static_cast<int>(utf8.size()), wide.data(), static_cast<int>(utf8.size()));
    // A conversion that gives zero or a negative count leaves one unit, the zero, and so an empty
    // text.
    wide.resize(static_cast<std::size_t>(units > 0 ? units : 0) + 1);
    wide.back() = 0;
    return wide;
}
std::vector<char> Gbk(const std::vector<unsigned short>& wide) {
    // GBK takes at most two bytes per unit. Three characters arrive as four units, which makes 10
    // zeroed bytes with 9 offered to the conversion; it writes 6, and the rest stay zero and end
    // the string. The returned vector keeps this padding, so its size is not the text's length.
    std::vector<char> gbk(wide.size() * 2 + 2, 0);
    _tamor_vi::CVCMMap::WideCharToMultiByte(0, wide.data(), static_cast<int>(wide.size()) - 1,
                                            reinterpret_cast<unsigned char*>(gbk.data()),
                                            static_cast<int>(gbk.size()) - 1);
    return gbk;
}

// Generated search data of a tiny region in a folder of its own.
struct TinySearchData {
    tamor_test::TempDir dir;
    tamor_datagen::RegionModel region;
    // Built by Write from region, so it is null until the region has been generated. Callers check
    // Write's result before they dereference it.
    std::unique_ptr<tamor_datagen::PoiModel> model;

    bool Write() {
        std::string why;
        if (!tamor_datagen::GenerateRegion("tiny", 1, &region)) return false;
        model.reset(new tamor_datagen::PoiModel(region));
        // The search data comes first; if writing it fails, the segmenter models are not
        // attempted, and why belongs to the step that failed.
        const bool ok =
            tamor_datagen::WriteSearchData(*model, dir.path(), tamor_datagen::SearchDataOptions(), nullptr, &why) &&
            tamor_datagen::WriteSegmenterModels(*model, dir.path(), nullptr, &why);
        EXPECT_TRUE(ok) << why;
        return ok;
    }
    // Widens the path byte by byte, which gives the right text for ASCII paths only.
    std::u16string Root() const { return std::u16string(dir.path().begin(), dir.path().end()); }
    // The record of the flat API over it, in the folders the engine manager
    // names (the application province's number).
    _NL_Search_InitParam_t Param(int mode) const {
        _NL_Search_InitParam_t param;
        // Clearing the whole record also leaves the context and every callback null, so a handle
        // created from it has no route, road name or favourites to ask for.
        std::memset(&param, 0, sizeof param);
        param.nSearchMode = mode;
        SetText(param.szDataPath, Root() + u"/");
        // Folder names are the application's numbers in decimal: entry 5 is "5", although the
        // engine's number for that province is 22.
        for (int i = 0; i < 34; ++i) {
            const std::string n = std::to_string(i);
            SetText(param.szDataName[i], std::u16string(n.begin(), n.end()));
        }
        return param;
    }
};

// Answers from scripted tables and remembers what it was asked.
class ScriptedManager : public navi_engine_search::CNaviEngineSearchIF {
public:
    std::vector<_NE_Search_POIInfo_t> byName;                 // what SearchByName finds
    std::vector<std::vector<_NE_Search_PointInfo_t>> byRect;  // one list per SearchByRect call
    int nameCapacity = -1;                                    // the capacity SearchByName was given
    // One entry per SearchByRect call. Its size also selects the list in byRect, so clearing it
    // restarts the script at the first list.
    std::vector<int> rectCapacities;
    // Filled by SearchByRect and also by SearchByName, there only when a rectangle was passed; an
    // unchanged size after a name search therefore means it was called without one.
    std::vector<_NE_Search_Rect_t> rects;
    int sugHandles = 0;
    int suggestions = 0;
    int nearestAnswer = 1;  // GetNearestPoint's answer
    int districtAnswer = 0;
    std::u16string districtName = u"海淀区";
    // The number as the manager received it, after translation, so tests compare it with engine
    // numbers. The suggestion, district, name and rectangle calls overwrite it in turn.
    int lastDistrictId = 0;

    int InitSugHandle(void** handle, int districtId) override {
        ++sugHandles;
        lastDistrictId = districtId;
        *handle = this;
        return 0;
    }
    void ReleaseSugHandle(void*) override {}
    int GetInputSuggest(void*, const unsigned short*, _NE_Search_SugResult_t* out) override {
        // The count is reported uncut while the loop stops at kNESearchSugMax: a script of 40
        // answers nCount 40 without writing past the record, and cutting the count is left to the
        // function under test.
        out->nCount = suggestions;
        for (int i = 0; i < suggestions && i < kNESearchSugMax; ++i)
            out->usSug[i][0] = static_cast<unsigned short>('a' + i);
        return 0;
    }
    int GetTopDistrictInfo(_NE_Search_DistrictInfo_t*) override { return 0; }
    int GetChildDistrictInfo(int, int*, _NE_Search_DistrictInfo_t*) override { return 1; }
    int GetParentDistrictInfo(int, _NE_Search_DistrictInfo_t*) override { return 1; }
    int GetDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) override {
        lastDistrictId = districtId;
        std::memset(out, 0, sizeof *out);
        // Numbers above 0xFFFF are districts below a province: 22 << 16 | 3 gives type 3, province
        // 22 and city 3. unID carries the province number in both cases, so it can be translated
        // back to an application province.
        out->eType = districtId > 0xFFFF ? 3 : 2;
        out->unID = out->nProviceID = districtId > 0xFFFF ? districtId >> 16 : districtId;
        out->nCityID = districtId & 0xFFFF;
        return 0;
    }
    int SearchByName(int districtId, const _NE_Search_Rect_t* rect, const int*, int, const unsigned short*, int* count,
                     _NE_Search_POIInfo_t* out) override {
        lastDistrictId = districtId;
        // count is the capacity on entry and the number found on return, so the capacity has to be
        // saved before it is overwritten. Keyword and rectangle do not filter anything here: POIs
        // outside the circle come back too, and dropping them is the caller's work.
        nameCapacity = *count;
        if (rect) rects.push_back(*rect);
        int n = 0;
        for (const auto& p : byName)
            if (n < *count) out[n++] = p;
        *count = n;
        return 0;
    }
    int SearchByRect(int districtId, const _NE_Search_Rect_t& rect, const int*, int, int* count,
                     _NE_Search_PointInfo_t* out) override {
        lastDistrictId = districtId;
        rectCapacities.push_back(*count);
        rects.push_back(rect);
        // The capacity was pushed just above, so the first call gets index 0. Calls beyond the
        // scripted lists succeed with a count of 0.
        const std::size_t call = rectCapacities.size() - 1;
        int n = 0;
        if (call < byRect.size())
            for (const auto& p : byRect[call])
                if (n < *count) out[n++] = p;
        *count = n;
        return 0;
    }
    int GetPoiInfoByPoint(const _NE_Search_PointInfo_t& point, int* count, _NE_Search_POIInfo_t* out) override {
        // Without room for one record the call fails and leaves out untouched. Otherwise it gives
        // one POI standing at the point asked, which lets a test tell from the view point which
        // point a POI came from.
        if (*count < 1) return 1;
        std::memset(out, 0, sizeof *out);
        out->viewPoint = point.point;
        SetText(out->strName.usName, u"加油站");
        *count = 1;
        return 0;
    }
    int Unsupported(int, int, int*, void*) override { return 1; }
    int SearchRoadCross(int, const unsigned short*, int*, _NE_Search_Cross_t*) override { return 1; }
    int GetPoiInfoById(unsigned, _NE_Search_POIInfo_t*) override { return 1; }
    int GetTypeIdsByName(const _tamor_vi::CVString&, int*, int*) override { return 1; }
    int GetDistrictIdByPoint(const _NE_Search_Point_t&, _NE_Search_DistrictInfo_t* out) override {
        std::memset(out, 0, sizeof *out);
        out->eType = 3;
        out->unID = out->nProviceID = 2909;
        SetText(out->strName, districtName);
        // The record is filled even when districtAnswer reports a failure, so a caller has to go
        // by the answer and not by the name it finds.
        return districtAnswer;
    }
    int SearchPoiByUid(int, int, int, _NE_Search_POIInfo_t*) override { return 1; }
    int GetNearestPoint(int, const _NE_Search_Rect_t&, _NE_Search_PointInfo_t* out, int* count) override {
        if (nearestAnswer == 0) {
            // A fixed place, whatever rectangle is asked for, and different from the point the
            // nearest-place test asks about.
            out->point = {11600000, 3990000};
            *count = 1;
        } else {
            *count = 0;
        }
        return nearestAnswer;
    }
    int CancelQuery() override { return 0; }
};

// A handle over a scripted manager, with the tables NL_Search_Create writes.
struct ScriptedHandle {
    ScriptedManager manager;
    // Zero-initialised: all callbacks and the suggestion sub-system are null until a test sets
    // them. The handle points at the manager member beside it, so a copy of this object would
    // still refer to the first one's manager.
    _NL_Search_Handle_t handle{};
    ScriptedHandle() {
        NL_Search_InitDistrictIdTable(handle.param.forwardTable, handle.param.inverseTable);
        handle.manager = &manager;
    }
    void* h() { return &handle; }
};

_NE_Search_POIInfo_t PoiAt(int x, int y, unsigned id) {
    _NE_Search_POIInfo_t p;
    std::memset(&p, 0, sizeof p);
    p.unID = id;
    p.viewPoint = {x, y};
    return p;
}

_NE_Search_PointInfo_t PointAt(int x, int y, intptr_t ref = 0) {
    _NE_Search_PointInfo_t p;
    p.point = {x, y};
    // The reference is a plain number carried in a pointer; it is not an address and must not be
    // dereferenced.
    p.poiHandle = reinterpret_cast<void*>(ref);
    return p;
}

TEST(NLSearchDistricts, ApplicationAndEngineNumbersTranslateBothWays) {
    int32_t forward[34], inverse[35];
    ASSERT_EQ(NL_Search_InitDistrictIdTable(forward, inverse), 0);
    EXPECT_EQ(NL_Search_InitDistrictIdTable(nullptr, inverse), -1);
    // In a district number only the upper half is translated: 5 << 16 | 3 becomes 22 << 16 | 3.
    // 0x220000 has 34 in its upper half, one past the last province, and passes unchanged. The
    // last two provinces cross over: 32 is 2910 and 33 is 2909.
    struct {
        int app;
        int ok;
        int engine;
    } const toEngine[] = {
        // app | ok | engine
        {5, 1, 22}, {0, 1, 1}, {32, 1, 2910}, {33, 1, 2909}, {5 << 16 | 3, 1, 22 << 16 | 3}, {0x220000, 1, 0x220000},
        {-1, 0, 0},
    };
    for (const auto& c : toEngine) {
        int id = 0;
        EXPECT_EQ(NL_Search_GetTamorDistrictId(forward, c.app, &id), c.ok) << c.app;
        if (c.ok) {
            EXPECT_EQ(id, c.engine) << c.app;
        }
    }
    // Numbers without a counterpart, here -1 and 3000, have to come back unchanged, and record
    // types 2 and 3 are treated alike.
    struct {
        int type;
        int id;
        int app;
    } const toApp[] = {{2, 22, 5}, {3, 22, 5}, {2, 2909, 33}, {2, 2910, 32}, {3, -1, -1}, {2, 3000, 3000}};
    for (const auto& c : toApp) {
        _NE_Search_DistrictInfo_t d{};
        d.eType = c.type;
        d.unID = d.nProviceID = c.id;
        // The city number is not part of the translation, so this 7 must still be there
        // afterwards.
        d.nCityID = 7;
        ASSERT_EQ(NL_Search_GetAppDistrictId(inverse, &d), 0);
        EXPECT_EQ(d.unID, c.app) << c.id;
        EXPECT_EQ(d.nProviceID, c.app) << c.id;
        EXPECT_EQ(d.nCityID, 7);
    }
    // Every province number survives the round trip.
    for (int app = 0; app < 34; ++app) {
        int id = 0;
        NL_Search_GetTamorDistrictId(forward, app, &id);
        _NE_Search_DistrictInfo_t d{};
        d.eType = 2;
        d.unID = id;
        NL_Search_GetAppDistrictId(inverse, &d);
        EXPECT_EQ(d.unID, app);
    }
}

TEST(NLSearch, NullHandlesAndBadDistrictsGiveTheFamilysResults) {
    int count = 5;
    _NE_Search_POIInfo_t poi[5];
    EXPECT_EQ(NL_Search_SearchByName(nullptr, 0, nullptr, "a", 0, &count, poi), 1);
    EXPECT_EQ(NL_Search_SearchByPoint(nullptr, nullptr, &count, poi), 1);
    // The array was offered with room for 5; a count of 0 keeps a caller that ignores the result
    // from reading records nobody wrote.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(NL_Search_Release(nullptr), 1);
    ScriptedHandle s;
    count = 5;
    EXPECT_EQ(NL_Search_SearchByName(s.h(), -1, nullptr, "a", 0, &count, poi), -1);
    _NE_Search_DistrictInfo_t d{};
    ASSERT_EQ(NL_Search_GetDistrictInfoById(s.h(), 5 << 16 | 3, &d), 0);
    // The number goes out as province 22 with district 3, and the scripted record comes back with
    // unID 22, which the function turns into 5 again.
    EXPECT_EQ(s.manager.lastDistrictId, 22 << 16 | 3);
    EXPECT_EQ(d.unID, 5) << "the record comes back in application numbers";
}

TEST(NLSearch, CircleSearchKeepsTheCircleNearestFirstWithinTheWorkingCount) {
    ScriptedHandle s;
    const int cx = 11600000, cy = 3990000;
    // Exactly 100 away, 101 away, 60 away and 80 away (3-4-5 triangles).
    s.manager.byName = {PoiAt(cx + 100, cy, 1), PoiAt(cx + 101, cy, 2), PoiAt(cx + 36, cy + 48, 3),
                        PoiAt(cx - 48, cy + 64, 4)};
    _NL_Search_CircleRegion_t circle{{cx, cy}, 100};
    // More room than NL_Search_MaxWorking, so that the limit of 512 and not the caller's count
    // decides what the manager is offered.
    std::vector<_NE_Search_POIInfo_t> out(600);
    int count = 600;
    ASSERT_EQ(NL_Search_SearchByName(s.h(), 5, &circle, "x", 1, &count, out.data()), 0);
    EXPECT_EQ(s.manager.nameCapacity, 512) << "a count above 512 works with 512";
    EXPECT_EQ(s.manager.lastDistrictId, 22);
    ASSERT_EQ(s.manager.rects.size(), 1u);
    // The manager is asked for the square around the circle, centre plus and minus the radius. The
    // square's corners lie outside the circle, so a distance check on each result is still needed.
    EXPECT_EQ(s.manager.rects[0].leftBottom.iLongitude, cx - 100);
    EXPECT_EQ(s.manager.rects[0].rightTop.iLatitude, cy + 100);
    // The POI at 101 drops out, since 101 * 101 exceeds 100 * 100. The others come at 60, 80 and
    // 100, as ids 3, 4 and 1, while the manager gave them as 1, 3 and 4.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(out[0].unID, 3u);
    EXPECT_EQ(out[1].unID, 4u);
    EXPECT_EQ(out[2].unID, 1u) << "a result exactly on the circle is kept";

    // Another sort type searches without a rectangle straight into the array.
    count = 2;
    // The capacity of 2 takes the first two scripted POIs, and the second of them is the one at
    // 101: with sort type 0 this search does not filter by the circle either.
    ASSERT_EQ(NL_Search_SearchByName(s.h(), 5, &circle, "x", 0, &count, out.data()), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(s.manager.rects.size(), 1u);

    // Points: the same filter, sorted only with sort type 1; the POIs of
    // each kept point follow in the caller's array.
    s.manager.byRect = {{PointAt(cx + 101, cy), PointAt(cx + 100, cy), PointAt(cx, cy + 10)}};
    std::vector<_NE_Search_PointInfo_t> points(10);
    count = 10;
    ASSERT_EQ(NL_Search_SearchPointByCircle(s.h(), 5, &circle, nullptr, 0, 1, &count, points.data()), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(points[0].point.iLatitude, cy + 10);
    // Restarts the script, so that the next rectangle search gets list 0 again and not the one
    // after it.
    s.manager.rectCapacities.clear();
    s.manager.byRect.push_back(s.manager.byRect[0]);
    count = 10;
    ASSERT_EQ(NL_Search_SearchPoiByCircle(s.h(), 5, &circle, nullptr, 0, 0, &count, out.data()), 0);
    ASSERT_EQ(count, 2);
    // The point at 101 is dropped and the one at 100 comes first, although the point at distance
    // 10 is nearer. Each POI stands at its point, so the longitude shows the order of the points.
    EXPECT_EQ(out[0].viewPoint.iLongitude, cx + 100) << "unsorted: in the manager's order";
}

TEST(NLSearch, PolylineSearchesEveryRectangleWithTheWholeCapacityWithoutRepeats) {
    ScriptedHandle s;
    // Static because the callback is a plain function pointer: only a lambda without captures
    // converts to one, and it can use a static but not a local variable.
    static NL_SearchRectArray ahead;
    // The static array outlives the test body, so a repeated run in the same process would
    // otherwise add to the old rectangles.
    ahead.RemoveAll();
    // In the second rectangle the second value, 300, is larger than the fourth, 100; the manager
    // must still be given 100 as the lower and 300 as the upper latitude.
    _NE_Rect_Ex_t first{0, 0, 100, 100}, second{100, 300, 200, 100};
    ahead.Add(first);
    ahead.Add(second);
    s.handle.param.pfGetRouteAheadRects = [](void*, unsigned distance, unsigned width, NL_SearchRectArray* out) {
        EXPECT_EQ(distance, 5000u);
        EXPECT_EQ(width, 200u);
        for (int i = 0; i < ahead.GetSize(); ++i) out->Add(ahead[i]);
        return 0;
    };
    // The first rectangle finds nothing; the second finds a point twice.
    s.manager.byRect = {{}, {PointAt(150, 150), PointAt(150, 150), PointAt(160, 120)}};
    std::vector<_NE_Search_PointInfo_t> out(600);
    int count = 600;
    ASSERT_EQ(NL_Search_SearchByPolyline(s.h(), 5, nullptr, 0, 0, &count, out.data()), 0);
    ASSERT_EQ(s.manager.rectCapacities.size(), 2u);
    EXPECT_EQ(s.manager.rectCapacities[0], 512);
    EXPECT_EQ(s.manager.rectCapacities[1], 512) << "an empty first rectangle does not starve the second";
    EXPECT_EQ(s.manager.rects[1].leftBottom.iLatitude, 100);
    EXPECT_EQ(s.manager.rects[1].rightTop.iLatitude, 300);
    // Three points were found and the two at (150, 150) count as one, which leaves (150, 150) and
    // (160, 120) in the order found.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(out[1].point.iLongitude, 160);
    s.handle.param.pfGetRouteAheadRects = nullptr;
    EXPECT_EQ(NL_Search_SearchByPolyline(s.h(), 5, nullptr, 0, 0, &count, out.data()), 1) << "no route ahead";
}

TEST(NLSearch, SuggestionsKeepOneSubSystemAndAtMostSixteenEntries) {
    ScriptedHandle s;
    const unsigned short kA[] = {'a', 0};
    _NE_Search_SugResult_t sug;
    EXPECT_EQ(NL_Search_GetInputSug(s.h(), kA, &sug), 1) << "no sub-system yet";
    static int favourites = 0;
    // The comma expression counts the call and then yields 0, the callback's success value; no
    // favourites are added.
    s.handle.param.pfGetFavoriteAllItem = [](void*, NL_FavoriteItemArray*) { return ++favourites, 0; };
    ASSERT_EQ(NL_Search_InitSugSubSys(s.h(), 5), 0);
    ASSERT_EQ(NL_Search_InitSugSubSys(s.h(), 7), 0);
    EXPECT_EQ(s.manager.sugHandles, 1) << "the second call keeps the first sub-system";
    // Still 22, the engine's number for province 5: the second call, for province 7, succeeded
    // without reaching the manager.
    EXPECT_EQ(s.manager.lastDistrictId, 22);
    EXPECT_EQ(favourites, 1);
    s.manager.suggestions = 16;
    ASSERT_EQ(NL_Search_GetInputSug(s.h(), kA, &sug), 0);
    EXPECT_EQ(sug.nCount, 16);
    s.manager.suggestions = 40;  // a manager answering more than the record holds
    ASSERT_EQ(NL_Search_GetInputSug(s.h(), kA, &sug), 0);
    EXPECT_EQ(sug.nCount, 16);
    EXPECT_EQ(NL_Search_ReleaseSugSubSys(s.h()), 0);
    EXPECT_EQ(s.handle.sug, nullptr);
}

TEST(NLSearch, NearestPlaceFallsBackToTheRoadThenTheDistrict) {
    ScriptedHandle s;
    const _NE_Search_Point_t at{11600123, 3990456};
    _NE_Search_POIInfo_t poi;
    s.manager.nearestAnswer = 0;
    ASSERT_EQ(NL_Search_SearchNearestPoiByPoint(s.h(), 5, &at, &poi), 0);
    EXPECT_EQ(Text(poi.strName.usName), u"加油站");
    // The scripted manager's place is at longitude 11600000, so 11600123 appears here only if the
    // function puts the asked point into the record.
    EXPECT_EQ(poi.viewPoint.iLongitude, at.iLongitude) << "the view point is the point asked";

    s.manager.nearestAnswer = 1;
    static double askedX = 0;
    s.handle.param.pfGetRoadNameByPos = [](void*, double x, double, unsigned short* name, int* length) {
        askedX = x;
        SetText(name, u"新华路");
        *length = 3;
        return 0;
    };
    ASSERT_EQ(NL_Search_SearchNearestPoiByPoint(s.h(), 5, &at, &poi), 0);
    EXPECT_EQ(Text(poi.strName.usName), u"新华路");
    // The callback takes degrees, while the point is in units of 1e-5 degree: 11600123 becomes
    // 116.00123.
    EXPECT_DOUBLE_EQ(askedX, 116.00123);

    // Success with an empty name counts as no road found, and the search has to go on to the
    // district.
    s.handle.param.pfGetRoadNameByPos = [](void*, double, double, unsigned short* name, int*) {
        name[0] = 0;
        return 0;
    };
    ASSERT_EQ(NL_Search_SearchNearestPoiByPoint(s.h(), 5, &at, &poi), 0);
    EXPECT_EQ(Text(poi.strName.usName), u"海淀区");
    // The district is the last fallback; when it fails as well, nothing is left to name the place
    // and the result is 1.
    s.manager.districtAnswer = 1;
    EXPECT_EQ(NL_Search_SearchNearestPoiByPoint(s.h(), 5, &at, &poi), 1);
}

TEST(NLSearchLayers, FocusAndBackgroundItemsBecomeTheLayersBundles) {
    _tamor_vi::CVBundle b;
    std::vector<_NE_Search_PointInfo_t> points;
    // Neighbouring points differ by one unit of longitude, so a point's position in the list can
    // be read from its coordinate: number 99 is at 11600099.
    for (int i = 0; i < 150; ++i) points.push_back(PointAt(11600000 + i, 3990000, 7));
    ASSERT_EQ(NL_Search_SetBkgLayerItems(nullptr, points.data(), 150), 0);
    ASSERT_EQ(NL_Search_GetBkgLayerData(nullptr, &b), 0);
    const auto* set = b.GetBundleArray(_tamor_vi::CVString("dataset"));
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetSize(), 100) << "the first 100 points";
    const _tamor_vi::CVBundle& last = (*set)[99];
    EXPECT_EQ(last.GetInt(_tamor_vi::CVString("ty")), 4);
    EXPECT_EQ(last.GetInt(_tamor_vi::CVString("in")), 99);
    EXPECT_EQ(last.GetInt(_tamor_vi::CVString("nst")), 25);
    // The text joins the point's reference, longitude and latitude with underscores; the 7 is the
    // number given to PointAt above.
    EXPECT_EQ(*last.GetString(_tamor_vi::CVString("ud")), _tamor_vi::CVString("7_11600099_3990000"));
    // The geometry is one point in map units times 100.
    _tamor_vi::CComplexPt geo;
    ASSERT_EQ(geo.InitFromString(*last.GetString(_tamor_vi::CVString("geo"))), 1);
    EXPECT_EQ(geo.GetType(), 1);
    // The same point in degrees: 11600099 and 3990000 divided by 100000. The conversion below
    // replaces both values in place, and the casts to int drop the fraction as the expected
    // geometry does.
    double mc[2] = {116.00099, 39.9};
    NL_Util_LLToMC100(mc);
    EXPECT_EQ(geo.GetPoint(0, 0).x, static_cast<int>(mc[0]));
    EXPECT_EQ(geo.GetPoint(0, 0).y, static_cast<int>(mc[1]));
    // A count of 0 empties the store that the call with 150 points filled. The items belong to no
    // handle, so they stay from one call to the next until a setter replaces them.
    ASSERT_EQ(NL_Search_SetBkgLayerItems(nullptr, points.data(), 0), 0);
    EXPECT_EQ(NL_Search_GetBkgLayerData(nullptr, &b), 1) << "nothing stored";

    // The id lies above 2147483647, the largest signed 32-bit value. Formatted as signed it would
    // read -294967296, so the uid text below shows that it is treated as unsigned.
    _NE_Search_POIInfo_t poi = PoiAt(11600000, 3990000, 4000000000u);
    SetText(poi.strName.usName, u"天安门");
    ASSERT_EQ(NL_Search_SetPoiLayerFocusItem(nullptr, &poi), 0);
    _tamor_vi::CVBundle f;
    ASSERT_EQ(NL_Search_GetPoiLayerFocusData(nullptr, &f), 0);
    const auto* focus = f.GetBundleArray(_tamor_vi::CVString("dataset"));
    ASSERT_NE(focus, nullptr);
    ASSERT_EQ(focus->GetSize(), 1);
    EXPECT_EQ(*(*focus)[0].GetString(_tamor_vi::CVString("uid")), _tamor_vi::CVString("4000000000"));
    EXPECT_EQ((*focus)[0].GetInt(_tamor_vi::CVString("ty")), 3);
    EXPECT_EQ(*(*focus)[0].GetString(_tamor_vi::CVString("tx")),
              _tamor_vi::CVString(reinterpret_cast<const unsigned short*>(u"天安门")));
}

// One search through the real manager on generated search data, in the
// folders the engine manager names (the application province's number).
TEST(NLSearchData, SearchByNameFindsWhatTheManagerFindsInTheSameProvince) {
    TinySearchData data;
    ASSERT_TRUE(data.Write());
    const tamor_datagen::PoiModel& model = *data.model;

    _NL_Search_InitParam_t param = data.Param(0);
    void* handle = nullptr;
    ASSERT_EQ(NL_Search_Create(&param, &handle), 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(param.forwardTable[5], 22) << "the tables are written into the record";

    // The first POI of route district 1 (application province 1), by its
    // name, searched both ways.
    const std::vector<tamor_datagen::ModelPoi> pois = model.Pois(1, 1);
    ASSERT_EQ(pois.size(), 1u);
    const int app = 1;
    const int engineId = pois[0].province;
    // The model carries engine numbers and the flat API takes application numbers; both searches
    // below cover the same province only if these two agree.
    ASSERT_EQ(engineId, navi_engine_search::SEEngineProvinceId(app));
    std::vector<unsigned short> wide = Wide(pois[0].name);
    const std::vector<char> gbk = Gbk(wide);
    std::vector<_NE_Search_POIInfo_t> ours(20), theirs(20);
    int ourCount = 20, theirCount = 20;
    ASSERT_EQ(NL_Search_SearchByName(handle, app, nullptr, gbk.data(), 0, &ourCount, ours.data()), 0);
    ASSERT_EQ(static_cast<_NL_Search_Handle_t*>(handle)->manager->SearchByName(engineId, nullptr, nullptr, 0,
                                                                               wide.data(), &theirCount, theirs.data()),
              0);
    ASSERT_GT(ourCount, 0);
    ASSERT_EQ(ourCount, theirCount);
    for (int i = 0; i < ourCount; ++i) EXPECT_EQ(ours[i].unID, theirs[i].unID);

    // Within a circle: the same POIs as the manager finds in the circle's
    // square for the whole province, those inside the circle. (A word of
    // many names, near the province's first streets.)
    const _NL_Search_CircleRegion_t circle{{11503000, 3901000}, 3000};
    const char16_t kWord[] = u"川菜馆";
    const unsigned short* word = reinterpret_cast<const unsigned short*>(kWord);
    char wordGbk[16] = {};
    // Three units need 6 bytes. Offering 15 of the 16 keeps the last byte zero, so the keyword is
    // terminated in any case.
    _tamor_vi::CVCMMap::WideCharToMultiByte(0, word, 3, reinterpret_cast<unsigned char*>(wordGbk), 15);
    ourCount = 20;
    ASSERT_EQ(NL_Search_SearchByName(handle, app, &circle, wordGbk, 1, &ourCount, ours.data()), 0);
    const navi_engine_search::_NE_Search_Rect_t square{
        {circle.center.iLongitude - 3000, circle.center.iLatitude - 3000},
        {circle.center.iLongitude + 3000, circle.center.iLatitude + 3000}};
    theirCount = 20;
    ASSERT_EQ(static_cast<_NL_Search_Handle_t*>(handle)->manager->SearchByName(engineId << 16, &square, nullptr, 0,
                                                                               word, &theirCount, theirs.data()),
              0);
    std::set<unsigned> inCircle;
    for (int i = 0; i < theirCount; ++i) {
        const int64_t dx = theirs[i].viewPoint.iLongitude - circle.center.iLongitude;
        const int64_t dy = theirs[i].viewPoint.iLatitude - circle.center.iLatitude;
        // A POI exactly on the circle belongs to it, so the comparison includes equality, as the
        // flat API's own filter does.
        if (dx * dx + dy * dy <= 3000 * 3000) inCircle.insert(theirs[i].unID);
    }
    // With no POI inside the circle the comparison below could hold for two empty sets and prove
    // nothing.
    ASSERT_FALSE(inCircle.empty());
    // Compared as sets because the orders differ: sort type 1 gives the nearest first, the direct
    // call the manager's own order. Both lists have room for 20, and the comparison relies on
    // neither being cut short there.
    std::set<unsigned> got;
    for (int i = 0; i < ourCount; ++i) got.insert(ours[i].unID);
    EXPECT_EQ(got, inCircle);
    EXPECT_EQ(NL_Search_Release(handle), 0);
}

// An online search through the flat API goes out at once, also when the
// socket worker naps (no HTTP activity for a long while). The socket
// layer's clocks are held: the nap, which counts on them, could never run
// out, so an answer shows that the request ended the nap.
TEST(NLSearchOnline, ARequestGoesOutWithoutWaitingForTheSocketWorkersNap) {
    _tamor_vi::CVCMMap::LoadCodePageTables();
    TinySearchData data;
    ASSERT_TRUE(data.Write());
    const tamor_datagen::PoiModel& model = *data.model;

    // The stand-in place service answers from the same data.
    _NE_Search_Config_t offline;
    std::memset(&offline, 0, sizeof offline);
    SetText(offline.usDataPath, data.Root() + u"/");
    navi_engine_search::SEDefaultProvinceDirs(&offline);
    tamor_devkit::LoopbackHttpServer server;
    tamor_devkit::StandInPlaceService service(offline);
    ASSERT_TRUE(service.Ready());
    service.Attach(server);
    // Set before the handle is created, so the online engine finds the local service from its
    // first request on.
    ASSERT_EQ(navi_engine_search::OnlineSearchEngine::SetServiceUrl(server.url("/")), 1);

    using tamor_test::FakeNet;
    _tamor_vi::VSetSocketClocks(&FakeNet::Tick, &FakeNet::Seconds);
    // The clocks, the activity time and the service address are shared by the whole process. A
    // destructor puts them back even when an ASSERT leaves the test early, so later tests do not
    // run on held clocks.
    struct Restore {
        ~Restore() {
            _tamor_vi::VSetSocketClocks(nullptr, nullptr);
            _tamor_vi::lastNetActivity = 0;
            navi_engine_search::OnlineSearchEngine::SetServiceUrl("");
        }
    } restore;
    // The last activity lies far behind the held wall clock: the worker naps.
    _tamor_vi::lastNetActivity = FakeNet::seconds.load() - 3600;
    // Counts from zero, so that a reading seen below was made after the activity time was moved an
    // hour back.
    FakeNet::secondsReads = 0;

    _NL_Search_InitParam_t param = data.Param(1);
    void* handle = nullptr;
    ASSERT_EQ(NL_Search_Create(&param, &handle), 0);
    ASSERT_NE(handle, nullptr);
    // The worker has looked at the clock and found nothing to do: it naps.
    for (int i = 0; i < 2000 && FakeNet::secondsReads.load() == 0; ++i) usleep(10000);
    // The loop above waits at most 2000 times 10 ms, about 20 seconds. Without this check a worker
    // that never ran could not be told from one whose nap was not ended.
    ASSERT_GT(FakeNet::secondsReads.load(), 0) << "the socket worker did not start";
    // Kept for the comparison after the search: had the clock moved, the nap could have run out by
    // itself, and an answer would no longer show that the request ended it.
    const uint32_t tick = FakeNet::Tick();

    const std::vector<tamor_datagen::ModelPoi> pois = model.Pois(1, 1);
    ASSERT_EQ(pois.size(), 1u);
    const std::vector<char> gbk = Gbk(Wide(pois[0].name));
    std::vector<_NE_Search_POIInfo_t> found(20);
    int count = 20;
    EXPECT_EQ(NL_Search_SearchByName(handle, 1, nullptr, gbk.data(), 0, &count, found.data()), 0);
    EXPECT_GT(count, 0);
    // One search makes exactly one request, so the answer did not come from a repeated attempt.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(FakeNet::Tick(), tick) << "the held clock moved";
    EXPECT_EQ(NL_Search_Release(handle), 0);
}

}  // namespace
