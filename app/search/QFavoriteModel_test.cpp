/*
 * Runs every case twice, against a scripted table and against the real store, to show that the
 * model behaves the same on both. The fixture picks the store from the test parameter, stops the
 * clock so that uids can be predicted, and replaces the free-space query with a plain number.
 * Tests change the store through the model, or fill it directly with Put, which goes round the
 * model's limit, space and uid checks. Where the two stores differ, as with an empty name, the
 * test asks GetParam.
 */
#include "app/search/QFavoriteModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/logiccalls/NaviLogicCalls.h"
#include "engine/guidance/util/NaviText.h"
#include "logic/src/navi_logic_def.h"
#include "logic/src/navi_logic_favorite.h"
#include "platform/clock/ProcessClock.h"
#include "testsupport/TempDir.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"
#include "vi/vos/VOS.h"

using navi_engine_favorite::_NE_Favorite_POIItem_t;

namespace {

constexpr int64_t kNow = 1700000000;
// The product wraps in 32 bits as it does in the model: 17,000,000,000,000 modulo 2^32 is
// 519,442,432.
constexpr uint32_t kNowUid = static_cast<uint32_t>(kNow) * 10000u;

// The favourites store the model talks to: the scripted table, or the real
// SQLite store behind the logic layer's functions.
class Store {
public:
    // The fixture deletes its store through this base, and RealStore has a handle and a table to
    // give back.
    virtual ~Store() = default;
    // A record put straight into the store.
    virtual void Put(const _NE_Favorite_POIItem_t& r) = 0;
    // From here on the model finds no store, though the favourites themselves are not deleted.
    virtual void DropHandle() = 0;
};

// Put appends without any check, so even a record with an empty name gets in.
class ScriptedStore : public Store {
public:
    void Put(const _NE_Favorite_POIItem_t& r) override { logic.favorites.push_back(r); }
    void DropHandle() override { logic.hasFavorite = false; }
    tamor_test::ScriptedNaviLogic logic;
};

// A global because the captureless lambda in the table cannot reach a RealStore object; two of
// them alive at once would share it.
void* g_realHandle = nullptr;

// Creates a store in a temporary folder and puts it behind the logic-layer table for as long as
// the object lives.
class RealStore : public Store {
public:
    RealStore() {
        _tamor_vi::VOSInit();
        navi::_NL_SubSys_InitParam_t p;
        std::memset(&p, 0, sizeof p);
        navi::NUtf8ToWide(dir.path().c_str(), p.szDataPath, navi::NL_DataPathUnits);
        EXPECT_EQ(navi::NL_Favorite_Create(&p, &handle), 0);
        g_realHandle = handle;
        // A copy of the default functions with just the handle getter replaced, so the model's
        // calls run the real code. The table is a member because its address is handed over and
        // must stay valid until the destructor withdraws it.
        table = defaultNaviLogicCalls();
        table.getFavoriteHandle = [] { return g_realHandle; };
        setNaviLogicCalls(&table);
    }
    ~RealStore() override {
        // Withdrawn first, since the table dies with this object. The folder, being a member, goes
        // only after this body has released the store.
        setNaviLogicCalls(nullptr);
        navi::NL_Favorite_Release(handle);
        g_realHandle = nullptr;
    }
    // ASSERT_EQ returns from Put only: the test is marked as failed but runs on.
    void Put(const _NE_Favorite_POIItem_t& r) override { ASSERT_EQ(navi::NL_Favorite_AddItem(handle, &r), 0); }
    // The member handle stays, as the destructor still needs it for the release.
    void DropHandle() override { g_realHandle = nullptr; }

    tamor_test::TempDir dir;
    void* handle = nullptr;
    NaviLogicCalls table{};
};

// Longitude comes before latitude, as in the position struct. The uid stays 0 until a test or the
// model's add sets one in the record.
QFavoriteItemPtr Item(const std::string& name, uint32_t lon, uint32_t lat, const std::string& alias = "") {
    auto item = std::make_shared<QFavoriteItem>();
    item->poiType = 1;
    item->poiName = name;
    item->otherName = alias;
    item->poiLocation = {lon, lat};
    item->address = name + "路8号";
    item->tel = "010-12345678";
    return item;
}

std::vector<std::string> Names(const std::vector<QFavoriteItemPtr>& list) {
    std::vector<std::string> out;
    for (const auto& f : list) out.push_back(f->poiName);
    return out;
}

// n counts copies, not bytes: 40 times 长 is 120 bytes of UTF-8 but 40 UTF-16 units.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

class FavoriteModelTest : public ::testing::TestWithParam<bool> {
protected:
    // With the clock standing still, all adds start from kNowUid until a test calls Advance.
    void SetUp() override {
        tamor_platform::ProcessClock::UseManual(0);
        tamor_platform::ProcessClock::PinWallClock(kNow);
        if (GetParam())
            store = std::make_unique<RealStore>();
        else
            store = std::make_unique<ScriptedStore>();
        // Reads freeBytes at each add, so a test can change it between two adds.
        model.availableDiskSpace = [this] { return freeBytes; };
    }
    void TearDown() override {
        store.reset();
        tamor_platform::ProcessClock::ClearWallClock();
        tamor_platform::ProcessClock::UseReal();
    }
    // n favourites of type t with uids from firstUid.
    void Fill(int n, int type, uint32_t firstUid) {
        // Names and positions start over at each call, so two calls give favourites that differ in
        // uid and type only. Their uid ranges must not overlap: 1 to 200 and 1000 to 1198 in the
        // first test.
        for (int i = 0; i < n; ++i) {
            auto item = Item("地点" + std::to_string(i), 11600000u + static_cast<uint32_t>(i), 3990000u);
            item->poiType = type;
            item->poiID = firstUid + static_cast<uint32_t>(i);
            store->Put(QFavoriteModel::objectToStruct(*item));
        }
    }

    std::unique_ptr<Store> store;
    QFavoriteModel model;
    // Any number above zero would do.
    int64_t freeBytes = 1 << 30;
};

// 200 of type 2 and 199 of type 1 make 399, so one more fits; the next add finds 400 and is
// refused, which shows that the types are counted together.
TEST_P(FavoriteModelTest, TheFourHundredthIsTheLast) {
    Fill(200, 2, 1);
    Fill(199, 1, 1000);
    EXPECT_EQ(model.getFavoriteCount(), 399u);
    EXPECT_EQ(model.addFavoriteWithObject(Item("第四百", 11650000, 3995000)), kQFavoriteAdded);
    EXPECT_EQ(model.getFavoriteCount(), 400u);
    EXPECT_EQ(model.getAllFavorite().size(), 400u);

    EXPECT_EQ(model.addFavoriteWithObject(Item("第四百零一", 11650001, 3995000)), kQFavoriteFull);
    EXPECT_EQ(model.getFavoriteCount(), 400u);
    EXPECT_FALSE(model.isPoiFavorited(Item("第四百零一", 11650001, 3995000)));
}

TEST_P(FavoriteModelTest, NoFreeSpaceRefusesBeforeTheStore) {
    // free bytes | what the add answers
    const std::vector<std::pair<int64_t, int>> cases = {
        {0, kQFavoriteNoSpace}, {-1, kQFavoriteNoSpace}, {1, kQFavoriteAdded}};
    // The cases share one store and one place. The first two must leave nothing behind, hence the
    // count of 1 at the end.
    for (const auto& [bytes, want] : cases) {
        freeBytes = bytes;
        EXPECT_EQ(model.addFavoriteWithObject(Item("加油站", 11600000, 3990000)), want) << bytes;
    }
    EXPECT_EQ(model.getFavoriteCount(), 1u);
}

// The second add finds kNowUid in use and takes kNowUid + 1, as the clock has not moved.
TEST_P(FavoriteModelTest, AddsWithinOneSecondTakeTheNextUid) {
    auto first = Item("东单", 11641000, 3991000, "我的别名");
    EXPECT_EQ(model.addFavoriteWithObject(first), kQFavoriteAdded);
    EXPECT_EQ(first->otherName, "");  // the caller's item loses its alias
    EXPECT_EQ(model.addFavoriteWithObject(Item("西单", 11637000, 3991000)), kQFavoriteAdded);
    const auto list = model.getAllFavorite();
    ASSERT_EQ(list.size(), 2u);
    std::vector<uint32_t> uids = {list[0]->poiID, list[1]->poiID};
    // The list is ordered by initials, not by uid, so the uids are sorted before comparing.
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(uids, (std::vector<uint32_t>{kNowUid, kNowUid + 1}));
    EXPECT_EQ(model.findPOIByNameAndLocation(Item("东单", 11641000, 3991000))->otherName, "");

    // Every one of the sixteen uids of this second taken: refused.
    Fill(14, 1, kNowUid + 2);
    // The two adds hold the uids +0 and +1 and Fill the uids +2 to +15, so the model runs out of
    // tries.
    EXPECT_EQ(model.addFavoriteWithObject(Item("王府井", 11641100, 3991100)), kQFavoriteRefused);
    // The next second has room again.
    tamor_platform::ProcessClock::Advance(1000);
    // One second later the base is 10,000 higher, where nothing is stored.
    EXPECT_EQ(model.addFavoriteWithObject(Item("王府井", 11641100, 3991100)), kQFavoriteAdded);
}

TEST_P(FavoriteModelTest, ListedByTheFirstInitialOfAliasOrName) {
    // name | alias (安 reads an, 北 bei, 崇 chong, 东 dong); the real store
    // takes no empty name
    const std::vector<std::pair<std::string, std::string>> stored = {{"东直门", ""}, {"安定门", "Zoo"}, {"北海", ""},
                                                                     {"崇文门", ""}, {"安贞", ""},      {"", ""}};
    // Also sets the longitude: 安定门 is second and gets uid 11, so it lies at 11600011, where the
    // rename below looks for it.
    uint32_t uid = 10;
    for (const auto& [name, alias] : stored) {
        // The empty name is last in the table, so leaving it out shifts no other uid.
        if (name.empty() && GetParam()) continue;
        auto item = Item(name, 11600000 + uid, 3990000, alias);
        item->poiID = uid++;
        store->Put(QFavoriteModel::objectToStruct(*item));
    }
    const auto list = model.getAllFavorite();
    ASSERT_EQ(list.size(), stored.size() - (GetParam() ? 1u : 0u));  // the real store refuses an empty name
    std::vector<std::string> names = Names(list);
    if (!GetParam()) {
        EXPECT_EQ(names.front(), "");  // an empty key sorts first
        names.erase(names.begin());
    }
    // The initials run A, B, C, D, Z: the alias Zoo takes 安定门 from the front to the end.
    EXPECT_EQ(names, (std::vector<std::string>{"安贞", "北海", "崇文门", "东直门", "安定门"}));

    // Without its alias 安定门 sorts under A again.
    auto renamed = Item("安定门", 11600011, 3990000, "");
    ASSERT_TRUE(model.renameFavorite(renamed));
    names = Names(model.getAllFavorite());
    if (!GetParam()) names.erase(names.begin());
    // A Chinese character here takes three bytes, so this compares the first one. 安贞 and 安定门 tie
    // on A, and the test leaves open which comes first.
    EXPECT_EQ(names[0].substr(0, 3), "安");
    EXPECT_EQ(names[1].substr(0, 3), "安");
}

TEST_P(FavoriteModelTest, IdentityIsNameAndPositionNotAlias) {
    ASSERT_EQ(model.addFavoriteWithObject(Item("故宫", 11639700, 3991600)), kQFavoriteAdded);
    // table: name | lon | lat | found
    struct Case {
        const char* name;
        uint32_t lon, lat;
        bool found;
    } cases[] = {
        {"故宫", 11639700, 3991600, true},
        {"故宫", 11639701, 3991600, false},
        {"故宫", 11639700, 3991599, false},
        {"故宫博物院", 11639700, 3991600, false},
    };
    for (const Case& c : cases) {
        // The probe differs from the stored favourite in alias, type and uid, so a match can rest
        // only on name and position.
        auto probe = Item(c.name, c.lon, c.lat, "另一个别名");
        probe->poiType = 2;
        probe->poiID = 77;
        EXPECT_EQ(model.isPoiFavorited(probe), c.found) << c.name << " " << c.lon << "," << c.lat;
    }

    // A rename changes the alias only.
    ASSERT_TRUE(model.renameFavorite(Item("故宫", 11639700, 3991600, Repeat("名", 30))));
    // Read anew from the store. The other texts are checked as well, because a rename writes the
    // whole record back.
    auto stored = model.findPOIByNameAndLocation(Item("故宫", 11639700, 3991600));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->otherName, Repeat("名", 30));
    EXPECT_EQ(stored->poiName, "故宫");
    EXPECT_EQ(stored->address, "故宫路8号");
    EXPECT_EQ(stored->tel, "010-12345678");
    EXPECT_FALSE(model.renameFavorite(Item("故宫", 1, 1, "x")));

    EXPECT_FALSE(model.deleteFavorite(Item("故宫", 11639701, 3991600)));
    EXPECT_TRUE(model.deleteFavorite(Item("故宫", 11639700, 3991600, "whatever")));
    EXPECT_EQ(model.getFavoriteCount(), 0u);
    // The lookup finds nothing any more, so a second delete answers false.
    EXPECT_FALSE(model.deleteFavorite(Item("故宫", 11639700, 3991600)));
}

// The name field holds 32 units. 31 letters and an emoji make 33, and the cut would fall inside
// the pair; 30 letters, an emoji and a letter also make 33, but there the cut falls after the
// pair.
TEST_P(FavoriteModelTest, TextsAreCutToTheirFieldsOnWholeCharacters) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
    // name given | name read back
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Repeat("长", 40), Repeat("长", 32)},                      // cut to 32 units
        {Repeat("a", 20), Repeat("a", 20)},                        // whole, zero-terminated
        {Repeat("b", 32), Repeat("b", 32)},                        // fills the field: read back whole
        {Repeat("c", 31) + emoji, Repeat("c", 31)},                // the pair at the cut is dropped whole
        {Repeat("d", 30) + emoji + "e", Repeat("d", 30) + emoji},  // the pair fits
    };
    // Each case gets a longitude of its own, so a lookup cannot hit the favourite of an earlier
    // one.
    uint32_t lon = 11600000;
    for (const auto& [given, want] : cases) {
        ASSERT_EQ(model.addFavoriteWithObject(Item(given, ++lon, 3990000)), kQFavoriteAdded) << given;
        tamor_platform::ProcessClock::Advance(1000);
        // Looks for the shortened name, since names are compared whole with what is stored.
        auto stored = model.findPOIByNameAndLocation(Item(want, lon, 3990000));
        ASSERT_NE(stored, nullptr) << given;
        EXPECT_EQ(stored->poiName, want);
    }

    // The record itself: a full field carries no terminator, the rest is zero.
    _NE_Favorite_POIItem_t r = QFavoriteModel::objectToStruct(*Item(Repeat("b", 32), 1, 2));
    EXPECT_EQ(r.name[31], 'b');
    EXPECT_EQ(r.alias[0], 0);
    EXPECT_EQ(r.position.unLongitude, 1u);
    EXPECT_EQ(r.position.unLatitude, 2u);
    r = QFavoriteModel::objectToStruct(*Item(Repeat("a", 20), 1, 2));
    EXPECT_EQ(r.name[19], 'a');
    EXPECT_EQ(r.name[20], 0);
}

TEST_P(FavoriteModelTest, NoStoreMeansNothing) {
    ASSERT_EQ(model.addFavoriteWithObject(Item("故宫", 11639700, 3991600)), kQFavoriteAdded);
    // Dropped after a successful add, so the empty answers below come from the missing store and
    // not from an empty one.
    store->DropHandle();
    EXPECT_TRUE(model.getAllFavorite().empty());
    EXPECT_EQ(model.getFavoriteCount(), 0u);
    // Without a store the count is 0 and the space check passes, so it is the store's add call
    // that fails.
    EXPECT_EQ(model.addFavoriteWithObject(Item("天坛", 11641000, 3988000)), kQFavoriteRefused);
    EXPECT_FALSE(model.isPoiFavorited(Item("故宫", 11639700, 3991600)));
    EXPECT_FALSE(model.deleteFavorite(Item("故宫", 11639700, 3991600)));
    EXPECT_FALSE(model.renameFavorite(Item("故宫", 11639700, 3991600, "x")));
    EXPECT_EQ(model.addFavoriteWithObject(nullptr), kQFavoriteRefused);
}

// The parameter is the fixture's choice of store: false for the scripted one, true for the real
// one.
INSTANTIATE_TEST_SUITE_P(Stores, FavoriteModelTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Real" : "Scripted"; });

}  // namespace
