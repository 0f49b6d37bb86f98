/*
 * Exercises the favourites store through its public interface against real database files in
 * temporary folders, and the initials function on its own. The fixture starts the base library,
 * opens an empty store for each test and releases it afterwards. Helpers build zero-filled
 * records, so a record read back can be compared byte by byte with the one written. Expected
 * results are given as the plain numbers 1, 2, 3 and 5 that the store's header defines.
 */
#include "engine/userdata/favorite/navi_engine_favorite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/guidance/util/NaviText.h"
#include "testsupport/TempDir.h"
#include "vi/vos/VOS.h"

namespace {

using namespace navi_engine_favorite;

// Returns void because the fatal ASSERT macros require it. Such a failure leaves this helper
// alone; the calling test runs on, though marked as failed.
void SetText(unsigned short* field, int units, const std::string& utf8) {
    ASSERT_GE(navi::NUtf8ToWide(utf8.c_str(), field, units), 0) << utf8;
}

_NE_Favorite_POIItem_t Item(unsigned id, int type, unsigned lon, unsigned lat, const std::string& name,
                            const std::string& alias = "", const std::string& tel = "") {
    _NE_Favorite_POIItem_t it;
    // Zeroes the description, the address and the tails of the other texts, which the whole-record
    // memcmp checks rely on.
    std::memset(&it, 0, sizeof it);
    it.id = id;
    it.type = type;
    it.position = {lon, lat};
    SetText(it.name, 32, name);
    SetText(it.alias, 32, alias);
    SetText(it.telephones, 64, tel);
    return it;
}

std::string Name(const _NE_Favorite_POIItem_t& it) { return navi::NWideToUtf8(it.name); }

std::string Initials(const std::string& utf8) {
    unsigned short w[64] = {};
    navi::NUtf8ToWide(utf8.c_str(), w, 64);
    return FavoriteInitials(w);
}

class FavoriteStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the first store is made. If an assertion here fails, the test body is
        // skipped but TearDown still runs, and Release accepts the null store.
        ASSERT_EQ(_tamor_vi::VOSInit(), 1);
        store = Open(tmp.path());
        ASSERT_NE(store, nullptr);
    }
    void TearDown() override { CNaviEngineFavoriteIF::Release(store); }
    static CNaviEngineFavoriteIF* Open(const std::string& root) {
        // Value-initialised, so the config text is empty and the root path is zero-filled before
        // the conversion.
        _NE_Favorite_InitParam_t p{};
        navi::NUtf8ToWide(root.c_str(), p.szRootPath, 256);
        return CNaviEngineFavoriteIF::Create(&p);
    }
    // Destroyed after TearDown has run, so the store is released while its folder object still
    // exists.
    tamor_test::TempDir tmp;
    CNaviEngineFavoriteIF* store = nullptr;
};

TEST(FavoriteInitialsTest, LettersOfGb2312Characters) {
    // This test has no fixture, so it starts the base library itself before the text conversion is
    // used.
    ASSERT_EQ(_tamor_vi::VOSInit(), 1);
    // name | initials
    const struct {
        const char* name;
        const char* initials;
    } cases[] = {
        {"北京天安门", "BJTAM"},
        {"阿", "A"},   // 0xB0A2, first range
        {"座", "Z"},   // 0xD7F9, last code of the table
        {"Home", ""},  // Latin only
        {"", ""},
        {"A北京", "BJ"},  // a Latin letter before does not shift the pairs
        {"KFC肯德基3号", "KDJH"},
        {"亍", ""},  // GB2312 level 2 (0xD8A1): past the table
        {"€", ""},   // GBK outside the ranges
    };
    for (const auto& c : cases) EXPECT_EQ(Initials(c.name), c.initials) << c.name;
}

TEST_F(FavoriteStoreTest, AddReadBackAndMarkersNeverReachTheCaller) {
    _NE_Favorite_POIItem_t a = Item(7, 1, 11640000, 3990000, "天安门", "", "010-1");
    ASSERT_EQ(store->AddItem(&a), 1);
    EXPECT_TRUE(tamor_test::ReadFileText(tmp.file("favpoi.sdb")).size() > 0);
    _NE_Favorite_POIItem_t got;
    ASSERT_EQ(store->GetItemById(7, &got), 1);
    // Covers the fields and their zero tails at once: a marker left in the alias, or a unit left
    // behind in any text, would show up.
    EXPECT_EQ(std::memcmp(&got, &a, sizeof a), 0);  // empty alias stays empty
    ASSERT_EQ(store->GetItemByName(a.name, &got), 1);
    EXPECT_EQ(got.id, 7u);
    EXPECT_EQ(got.alias[0], 0);

    // An existing id: 2, the old row kept.
    _NE_Favorite_POIItem_t dup = Item(7, 2, 1, 1, "Other");
    // Kind, position and name all differ from the stored row, so the id is what makes the insert
    // fail.
    EXPECT_EQ(store->AddItem(&dup), 2);
    ASSERT_EQ(store->GetItemById(7, &got), 1);
    EXPECT_EQ(Name(got), "天安门");

    // Invalid arguments: kind, empty or blank name.
    const struct {
        int type;
        const char* name;
    } bad[] = {{0, "x"}, {3, "x"}, {1, ""}, {2, "   "}};
    // Kind 3 is a query value and cannot be stored. Id 100 is free, so a duplicate id cannot be
    // the cause of the refusal.
    for (const auto& b : bad) {
        _NE_Favorite_POIItem_t it = Item(100, b.type, 1, 1, b.name);
        EXPECT_EQ(store->AddItem(&it), 3) << b.type << " [" << b.name << "]";
    }
}

TEST_F(FavoriteStoreTest, FullWidthTextsStayInTheirFields) {
    // Every text fills its field: no terminator, nothing read past it.
    _NE_Favorite_POIItem_t a;
    std::memset(&a, 0, sizeof a);
    a.id = 9;
    a.type = 1;
    a.position = {11640000, 3990000};
    for (auto& u : a.name) u = 'n';
    for (auto& u : a.alias) u = 'a';
    for (auto& u : a.description) u = 'd';
    for (auto& u : a.address) u = 'r';
    for (auto& u : a.telephones) u = '1';
    ASSERT_EQ(store->AddItem(&a), 1);
    _NE_Favorite_POIItem_t got;
    ASSERT_EQ(store->GetItemById(9, &got), 1);
    EXPECT_EQ(std::memcmp(&got, &a, sizeof a), 0);
    int id = 0;
    // The name is 32 units without a terminator, so a match shows that storing and searching cut
    // it at the same place.
    ASSERT_EQ(store->IsItemExist(&a, &id), 1);
    EXPECT_EQ(id, 9);
    for (auto& u : a.telephones) u = '2';
    // Accepted just because the stored and the given name compare equal at full width.
    EXPECT_EQ(store->UpdateItem(&a), 1);
    ASSERT_EQ(store->GetItemById(9, &got), 1);
    // The last unit of each field: index 63 of 64 for the changed text and 31 of 32 for the name,
    // which must stay.
    EXPECT_EQ(got.telephones[63], '2');
    EXPECT_EQ(got.name[31], 'n');
}

TEST_F(FavoriteStoreTest, UpdateChangesOnlyKindAndTexts) {
    _NE_Favorite_POIItem_t a = Item(1, 1, 100, 200, "公司", "office");
    ASSERT_EQ(store->AddItem(&a), 1);
    // what changes | result
    _NE_Favorite_POIItem_t renamed = a, moved = a, other = a, missing = a, badKind = a;
    SetText(renamed.name, 32, "家");
    moved.position.unLatitude = 201;
    missing.id = 2;
    badKind.type = 5;
    const struct {
        _NE_Favorite_POIItem_t* item;
        int result;
    } cases[] = {{&renamed, 3}, {&moved, 3}, {&missing, 5}, {&badKind, 3}};
    for (const auto& c : cases) EXPECT_EQ(store->UpdateItem(c.item), c.result);
    _NE_Favorite_POIItem_t got;
    ASSERT_EQ(store->GetItemById(1, &got), 1);
    EXPECT_EQ(std::memcmp(&got, &a, sizeof a), 0);  // unchanged

    // A permitted change: the kind, an alias emptied, which passes through the marker, and an
    // address added where there was none.
    other.type = 2;
    SetText(other.alias, 32, "");
    SetText(other.address, 128, "长安街1号");
    ASSERT_EQ(store->UpdateItem(&other), 1);
    ASSERT_EQ(store->GetItemById(1, &got), 1);
    EXPECT_EQ(got.type, 2);
    EXPECT_EQ(got.alias[0], 0);
    EXPECT_EQ(navi::NWideToUtf8(got.address), "长安街1号");
}

TEST_F(FavoriteStoreTest, CountsListsAndIndexOrder) {
    int count = -1;
    EXPECT_EQ(store->GetItemCount(3, &count), 1);
    EXPECT_EQ(count, 0);
    // Empty table: a count of 0 is enough.
    unsigned n = 0;
    EXPECT_EQ(store->GetAllItem(3, nullptr, &n), 1);
    EXPECT_EQ(n, 0u);

    // Added out of order, with ids 10 to 14. The initials are ZGC, none, BJZ, AZ and none, so the
    // expected listing differs from the order of insertion.
    const char* names[] = {"中关村", "Zoo", "北京站", "安贞", "Airport"};
    for (unsigned i = 0; i < 5; ++i) {
        _NE_Favorite_POIItem_t it = Item(10 + i, 1, 1 + i, 1 + i, names[i]);
        ASSERT_EQ(store->AddItem(&it), 1);
    }
    _NE_Favorite_POIItem_t kind2 = Item(50, 2, 9, 9, "家");
    ASSERT_EQ(store->AddItem(&kind2), 1);

    // kind | count
    const int counts[][2] = {{1, 5}, {2, 1}, {3, 6}};
    for (const auto& c : counts) {
        ASSERT_EQ(store->GetItemCount(c[0], &count), 1);
        EXPECT_EQ(count, c[1]) << c[0];
    }
    // Kind 0 is neither stored nor the request for both.
    EXPECT_EQ(store->GetItemCount(0, &count), 3);

    // Latin-only names first (table order), then by initials: A, B, Z.
    std::vector<std::string> order;
    _NE_Favorite_POIItem_t got;
    // "Zoo" (11) comes before "Airport" (14) because both have empty initials and the id breaks
    // the tie; sorting by the name itself would reverse them.
    for (unsigned i = 0; i < 5; ++i) {
        ASSERT_EQ(store->GetItemByIndex(1, i, &got), 1);
        order.push_back(Name(got));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Zoo", "Airport", "安贞", "北京站", "中关村"}));
    EXPECT_EQ(store->GetItemByIndex(1, 5, &got), 3);  // index = count
    // Listing by index takes one kind at a time, so asking for both is an invalid argument
    // although the table has rows.
    EXPECT_EQ(store->GetItemByIndex(3, 0, &got), 3);

    _NE_Favorite_POIItem_t items[6];
    n = 1;
    EXPECT_EQ(store->GetAllItem(1, items, &n), 2);  // too small: count unchanged
    EXPECT_EQ(n, 1u);
    n = 6;
    EXPECT_EQ(store->GetAllItem(1, items, &n), 1);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(store->GetAllItem(4, items, &n), 3);

    // Id 12 is the third name added. Deleting it again answers 5, while reading it answers 2: the
    // two methods report a missing id differently.
    EXPECT_EQ(store->DeleteItem(12), 1);
    EXPECT_EQ(store->DeleteItem(12), 5);
    EXPECT_EQ(store->GetItemById(12, &got), 2);
}

TEST_F(FavoriteStoreTest, ApostropheNamesAreValuesNotSql) {
    // name | found by name and position
    const char* names[] = {"O'Brien's", "'; DROP TABLE favpoi; --", "天'安"};
    unsigned id = 1;
    for (const char* name : names) {
        _NE_Favorite_POIItem_t it = Item(id, 1, 1000 + id, 2000 + id, name, "it's");
        ASSERT_EQ(store->AddItem(&it), 1) << name;
        int found = 0;
        EXPECT_EQ(store->IsItemExist(&it, &found), 1) << name;
        EXPECT_EQ(found, static_cast<int>(id));
        _NE_Favorite_POIItem_t got;
        ASSERT_EQ(store->GetItemByName(it.name, &got), 1);
        EXPECT_EQ(navi::NWideToUtf8(got.alias), "it's");
        ++id;
    }
    int count = 0;
    ASSERT_EQ(store->GetItemCount(3, &count), 1);
    EXPECT_EQ(count, 3);

    // Not found, and the arguments it refuses: the id is -1 in each case.
    _NE_Favorite_POIItem_t other = Item(9, 1, 1001, 9999, "O'Brien's");
    int found = 5;
    EXPECT_EQ(store->IsItemExist(&other, &found), 2);
    EXPECT_EQ(found, -1);
    other.position.unLatitude = 0;
    // Set to 5 again so that the -1 below must come from this call and not from the one before.
    found = 5;
    EXPECT_EQ(store->IsItemExist(&other, &found), 3);
    EXPECT_EQ(found, -1);
}

TEST_F(FavoriteStoreTest, ReopenedStoreKeepsItsRows) {
    _NE_Favorite_POIItem_t a = Item(3, 2, 5, 6, "西单");
    ASSERT_EQ(store->AddItem(&a), 1);
    // Closes the first connection, so the row read below has to come from the file. The new store
    // goes into the same member, which TearDown then releases.
    CNaviEngineFavoriteIF::Release(store);
    store = Open(tmp.path() + "/");  // a final "/" names the same file
    _NE_Favorite_POIItem_t got;
    ASSERT_EQ(store->GetItemById(3, &got), 1);
    EXPECT_EQ(Name(got), "西单");
}

// Every operation of a store without a database answers 2 after its
// argument checks, and nothing crashes.
void ExpectEveryOperationFails(CNaviEngineFavoriteIF* s) {
    // The arguments are valid throughout, so a 3 from an argument check cannot stand in for the
    // expected 2.
    _NE_Favorite_POIItem_t it = Item(1, 1, 1, 1, "x"), got;
    int count = 0, id = 0;
    unsigned n = 4;
    _NE_Favorite_POIItem_t items[4];
    EXPECT_EQ(s->AddItem(&it), 2);
    EXPECT_EQ(s->DeleteItem(1), 2);
    EXPECT_EQ(s->UpdateItem(&it), 2);
    EXPECT_EQ(s->GetItemByName(it.name, &got), 2);
    EXPECT_EQ(s->GetItemCount(3, &count), 2);
    EXPECT_EQ(s->GetItemByIndex(1, 0, &got), 2);
    EXPECT_EQ(s->GetItemById(1, &got), 2);
    EXPECT_EQ(s->GetAllItem(3, items, &n), 2);
    EXPECT_EQ(s->IsItemExist(&it, &id), 2);
}

TEST_F(FavoriteStoreTest, UnopenableOrDamagedDatabase) {
    // A root below a regular file cannot be made.
    tamor_test::WriteFileText(tmp.file("file"), "x");
    // Opening fails at the folder step, before a connection exists, yet Create still returns a
    // store that must be released.
    CNaviEngineFavoriteIF* s = Open(tmp.file("file") + "/sub");
    ASSERT_NE(s, nullptr);
    ExpectEveryOperationFails(s);
    CNaviEngineFavoriteIF::Release(s);

    // A damaged file in place of the database.
    tamor_test::TempDir other;
    // 4096 bytes of 'Z' do not begin with SQLite's file header. SQLite may notice this only when
    // it first reads the file, so the failure can come from a statement after the open; the store
    // has to end up closed in both cases.
    tamor_test::WriteFileText(other.file("favpoi.sdb"), std::string(4096, 'Z'));
    s = Open(other.path());
    ASSERT_NE(s, nullptr);
    ExpectEveryOperationFails(s);
    CNaviEngineFavoriteIF::Release(s);
    CNaviEngineFavoriteIF::Release(nullptr);  // logged, nothing else
}

}  // namespace
