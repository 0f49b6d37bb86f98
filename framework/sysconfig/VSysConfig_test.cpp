#include "framework/sysconfig/VSysConfig.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <string>

#include "framework/component/VComponentRegistry.h"
#include "framework/component/VSharedComponent.h"
#include "framework/storage/VDataStorage.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/LegacyConfigWriter.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VError.h"

namespace {

using _tamor_framework::CreateDataStorageInstance;
using _tamor_framework::CreateSysConfigInstance;
using _tamor_framework::CVComponentRegistry;
using _tamor_framework::CVSharedComponent;
using _tamor_framework::CVSysConfig;
using _tamor_framework::IVSysConfigInterface;
using _tamor_framework::kDataStorageSqliteName;
using _tamor_framework::kSysConfigClassId;
using _tamor_framework::kSysConfigName;
using _tamor_framework::VCOM_NOTIMPL;
using _tamor_framework::VCOM_OK;
using _tamor_vi::CVString;

CVString ConfigS(const std::string& ascii) { return CVString(ascii.c_str()); }

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// UTF-16 of a UTF-8 text, for comparing stored texts.
CVString U(const std::u16string& s) {
    std::u16string z = s;
    return CVString(reinterpret_cast<const unsigned short*>(z.c_str()));
}

class SysConfig : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(_tamor_vi::VOSInit(), 1);
        CVComponentRegistry::UnregisterAll();
        ASSERT_EQ(CVComponentRegistry::Register(ConfigS(kDataStorageSqliteName), CreateDataStorageInstance), VCOM_OK);
        ASSERT_EQ(CVComponentRegistry::Register(ConfigS(kSysConfigName), CreateSysConfigInstance), VCOM_OK);
    }
    void TearDown() override {
        EXPECT_EQ(CVSharedComponent<CVSysConfig>::Instance(), nullptr) << "a test kept a reference";
        CVComponentRegistry::UnregisterAll();
    }

    static IVSysConfigInterface* Create(int* result = nullptr) {
        void* out = nullptr;
        int r = CVComponentRegistry::CreateInstance(ConfigS(kSysConfigName), ConfigS(kSysConfigClassId), &out);
        if (result) *result = r;
        return static_cast<IVSysConfigInterface*>(out);
    }
    int Open(IVSysConfigInterface* c, const std::string& legacy = std::string()) {
        return c->Init(ConfigS(dir.path()), ConfigS("sysconfig"), ConfigS("fifo"), 16, 20480, -1, ConfigS(legacy));
    }
    // The rows of the settings' table on disk.
    int Rows(IVSysConfigInterface* c) {
        EXPECT_EQ(c->Save(), 1);
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(dir.file("sysconfig.sdb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return -1;
        sqlite3_stmt* st = nullptr;
        int n = -1;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sysconfig", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }
    // Opens a fresh configuration that takes in the legacy file written
    // with these bytes; the file must be gone afterwards.
    IVSysConfigInterface* OpenWithLegacy(const std::string& bytes) {
        const std::string path = dir.file("legacy.cfg");
        std::string why;
        EXPECT_TRUE(tamor_datagen::WriteLegacyConfig(path, bytes, &why)) << why;
        IVSysConfigInterface* c = Create();
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        EXPECT_EQ(Open(c, path), 1);
        EXPECT_FALSE(Exists(path)) << "the legacy file is read once";
        return c;
    }
    int Int(IVSysConfigInterface* c, const char* key) {
        int32_t v = -77777;
        EXPECT_EQ(c->GetInt(ConfigS(key), v), 1) << key;
        return v;
    }
    float Float(IVSysConfigInterface* c, const char* key) {
        float v = -7.0f;
        EXPECT_EQ(c->GetFloat(ConfigS(key), v), 1) << key;
        return v;
    }

    tamor_test::TempDir dir;
};

TEST_F(SysConfig, TheFactoryAnswersItsClassIdOnly) {
    int sentinel = 0;
    void* out = &sentinel;
    EXPECT_EQ(
        CVComponentRegistry::CreateInstance(ConfigS(kSysConfigName), ConfigS("tamor_map_sysconfig_control"), &out),
        VCOM_NOTIMPL);
    EXPECT_EQ(out, &sentinel);
    EXPECT_EQ(CVSharedComponent<CVSysConfig>::Instance(), nullptr);  // nothing was built
    EXPECT_EQ(CreateSysConfigInstance(ConfigS(kSysConfigClassId), nullptr), VCOM_NOTIMPL);
    EXPECT_EQ(CVSharedComponent<CVSysConfig>::Instance(), nullptr);
    int r = -1;
    IVSysConfigInterface* c = Create(&r);
    EXPECT_EQ(r, VCOM_OK);
    ASSERT_NE(c, nullptr);
    out = &sentinel;
    EXPECT_EQ(c->QueryInterface(ConfigS("tamor_base_datastorage_sqlite_engine"), &out), VCOM_NOTIMPL);
    EXPECT_EQ(out, &sentinel);
    EXPECT_EQ(c->Release(), 0);
}

TEST_F(SysConfig, OneInstanceIsSharedAndMadeAgainAfterItsLastRelease) {
    IVSysConfigInterface* a = Create();
    IVSysConfigInterface* b = Create();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->AddRef(), 3);
    EXPECT_EQ(a->Release(), 2);
    EXPECT_EQ(b->Release(), 1);
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(CVSharedComponent<CVSysConfig>::Instance(), nullptr);
    IVSysConfigInterface* c = Create();
    ASSERT_NE(c, nullptr);
    // A fresh instance has a fresh, unopened storage.
    int32_t v = 0;
    EXPECT_EQ(c->SetInt(ConfigS("flaxsave"), 1), 0);
    EXPECT_EQ(c->GetInt(ConfigS("flaxsave"), v), 0);
    EXPECT_EQ(c->Release(), 0);
}

TEST_F(SysConfig, AnIntSurvivesCloseAndReopenAndSetIntReplacesIt) {
    IVSysConfigInterface* c = Create();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Open(c), 1);
    EXPECT_EQ(c->SetInt(ConfigS("flaxsave"), 1000), 1);
    EXPECT_EQ(c->SetInt(ConfigS("flaxsave"), 123456), 1);
    EXPECT_EQ(c->SetInt(ConfigS("cityid"), -131), 1);
    int32_t v = 0;
    EXPECT_EQ(c->GetInt(ConfigS("flaxsave"), v), 1);
    EXPECT_EQ(v, 123456);
    EXPECT_EQ(c->Save(), 1);
    EXPECT_EQ(c->Release(), 0);

    // One row per setting in the table of the store.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(dir.file("sysconfig.sdb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM sysconfig WHERE key = 'flaxsave'", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    sqlite3_finalize(st);
    sqlite3_close(db);

    c = Create();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetInt(ConfigS("flaxsave"), v), 0);  // not opened yet
    ASSERT_EQ(Open(c), 1);
    EXPECT_EQ(c->GetInt(ConfigS("flaxsave"), v), 1);
    EXPECT_EQ(v, 123456);
    EXPECT_EQ(c->GetInt(ConfigS("cityid"), v), 1);
    EXPECT_EQ(v, -131);
    EXPECT_EQ(c->GetInt(ConfigS("month"), v), 0);
    EXPECT_EQ(c->Release(), 0);
}

TEST_F(SysConfig, WithoutAStorageOrAFolderNothingWorks) {
    IVSysConfigInterface* c = Create();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Init(CVString(), ConfigS("sysconfig"), ConfigS("fifo"), 16, 20480, -1, CVString()), 0);
    EXPECT_EQ(c->Init(ConfigS(dir.path()), ConfigS("sysconfig"), ConfigS("lifo"), 16, 20480, -1, CVString()), 0);
    EXPECT_EQ(c->Release(), 0);

    // The storage factory is not registered: the configuration has none.
    CVComponentRegistry::UnregisterAll();
    ASSERT_EQ(CVComponentRegistry::Register(ConfigS(kSysConfigName), CreateSysConfigInstance), VCOM_OK);
    c = Create();
    ASSERT_NE(c, nullptr);
    int32_t v = 0;
    EXPECT_EQ(Open(c), 0);
    EXPECT_EQ(c->SetInt(ConfigS("flaxsave"), 1), 0);
    EXPECT_EQ(c->GetInt(ConfigS("flaxsave"), v), 0);
    EXPECT_EQ(c->Save(), 0);
    EXPECT_EQ(c->Release(), 0);
}

TEST_F(SysConfig, DefaultsAreWrittenWithTheirTypes) {
    IVSysConfigInterface* c = Create();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ResetDefaults(), 0);  // not opened yet
    ASSERT_EQ(Open(c), 1);
    EXPECT_EQ(c->SetInt(ConfigS("netiapid"), 5), 1);
    ASSERT_EQ(c->ResetDefaults(), 1);
    // key, default (the ints)
    const struct {
        const char* key;
        int value;
    } ints[] = {{"locationType", 2}, {"comNum", 1},      {"bund", 4800},     {"cityid", 131},
                {"flaxsave", 0},     {"firststart", 1},  {"drivestytle", 3}, {"flsopen", 1},
                {"favopen", 1},      {"olmapsdcard", 1}, {"albright", 0},    {"netiapid", -1}};
    for (const auto& d : ints) EXPECT_EQ(Int(c, d.key), d.value) << d.key;
    CVString city;
    ASSERT_EQ(c->GetString(ConfigS("cityname"), city), 1);
    EXPECT_TRUE(city == U(u"北京"));
    uint32_t month = 0;
    ASSERT_EQ(c->GetUInt(ConfigS("month"), month), 1);
    EXPECT_GE(month, 1u);
    EXPECT_LE(month, 12u);
    EXPECT_EQ(Rows(c), 22);  // one record per setting, the replaced one included
    EXPECT_EQ(c->Release(), 0);
}

TEST_F(SysConfig, EveryTypeRoundTripsAndShortValuesAreNotAnswered) {
    IVSysConfigInterface* c = Create();
    ASSERT_NE(c, nullptr);
    // Before Init every setter and getter fails.
    int16_t sh = 0;
    float f = 0;
    EXPECT_EQ(c->SetFloat(ConfigS("f"), 1.5f), 0);
    EXPECT_EQ(c->GetShort(ConfigS("s"), sh), 0);
    ASSERT_EQ(Open(c), 1);
    EXPECT_EQ(c->SetUInt(ConfigS("u"), 4000000000u), 1);
    EXPECT_EQ(c->SetShort(ConfigS("s"), -12345), 1);
    EXPECT_EQ(c->SetFloat(ConfigS("f"), 12.25f), 1);
    EXPECT_EQ(c->SetInt64(ConfigS("l"), -9000000000123LL), 1);
    EXPECT_EQ(c->SetString(ConfigS("t"), U(u"上海 road")), 1);
    const unsigned char blob[] = {0, 1, 2, 0xFF, 0};
    EXPECT_EQ(c->SetBinary(ConfigS("b"), blob, 5), 1);
    EXPECT_EQ(c->SetBinary(ConfigS("b0"), blob, 0), 0);
    EXPECT_EQ(c->SetInt(ConfigS("i"), 0x01020304), 1);
    EXPECT_EQ(c->SetFloat(ConfigS("f"), 2.5f), 1);  // replaces

    uint32_t u = 0;
    int64_t l = 0;
    CVString t;
    void* data = nullptr;
    int length = 0;
    EXPECT_EQ(c->GetUInt(ConfigS("u"), u), 1);
    EXPECT_EQ(u, 4000000000u);
    EXPECT_EQ(c->GetShort(ConfigS("s"), sh), 1);
    EXPECT_EQ(sh, -12345);
    EXPECT_EQ(c->GetFloat(ConfigS("f"), f), 1);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(c->GetInt64(ConfigS("l"), l), 1);
    EXPECT_EQ(l, -9000000000123LL);
    EXPECT_EQ(c->GetString(ConfigS("t"), t), 1);
    EXPECT_TRUE(t == U(u"上海 road"));
    ASSERT_EQ(c->GetBinary(ConfigS("b"), data, length), 1);
    ASSERT_EQ(length, 5);
    EXPECT_EQ(std::memcmp(data, blob, 5), 0);
    VFREE(data);
    EXPECT_EQ(c->GetBinary(ConfigS("none"), data, length), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0);

    // Another type is read from the value's first bytes; a value shorter
    // than the type asked is not answered.
    EXPECT_EQ(c->GetShort(ConfigS("i"), sh), 1);
    EXPECT_EQ(sh, 0x0304);
    int32_t i = 0;
    EXPECT_EQ(c->GetInt(ConfigS("s"), i), 0);
    EXPECT_EQ(c->GetFloat(ConfigS("s"), f), 0);
    EXPECT_EQ(c->GetInt64(ConfigS("i"), l), 0);
    EXPECT_EQ(Rows(c), 7);
    EXPECT_EQ(c->Release(), 0);
}

TEST_F(SysConfig, TheBinaryLegacyRecordBecomesSettings) {
    tamor_datagen::LegacyConfigRecord r;
    r.x = 12958000;
    r.y = 4825000;
    r.level = 15;
    r.rotation = 30;
    r.overlook = -20;
    r.mapmode = 2;
    r.cityid = 289;
    r.flaxsave = 3000000000u;
    r.month = 7;
    r.firststart = 1;
    r.verno = "12345678901234567890XYZ";  // longer than its 20-byte field
    r.favopen = 0;
    r.exitstatus = 3;
    r.cityname = "上海";
    const std::vector<unsigned char> bytes = tamor_datagen::LegacyConfigBytes(r);
    ASSERT_EQ(bytes.size(), tamor_datagen::kLegacyConfigSize);
    IVSysConfigInterface* c = OpenWithLegacy(std::string(bytes.begin(), bytes.end()));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Int(c, "level"), 15);  // an int here, a float in the JSON form
    const struct {
        const char* key;
        int value;
    } ints[] = {{"x", 12958000}, {"y", 4825000}, {"rotation", 30},  {"overlook", -20}, {"mapmode", 2},
                {"cityid", 289}, {"favopen", 0}, {"exitstatus", 3}, {"firststart", 0}, {"locationType", 2}};
    for (const auto& d : ints) EXPECT_EQ(Int(c, d.key), d.value) << d.key;
    uint32_t u = 0;
    EXPECT_EQ(c->GetUInt(ConfigS("flaxsave"), u), 1);
    EXPECT_EQ(u, 3000000000u);
    EXPECT_EQ(c->GetUInt(ConfigS("month"), u), 1);
    EXPECT_EQ(u, 7u);
    CVString t;
    ASSERT_EQ(c->GetString(ConfigS("verno"), t), 1);
    EXPECT_TRUE(t == ConfigS("12345678901234567890"));  // the field's 20 bytes, nothing of what follows
    ASSERT_EQ(c->GetString(ConfigS("cityname"), t), 1);
    EXPECT_TRUE(t == U(u"上海"));
    EXPECT_EQ(c->Release(), 0);
}

TEST_F(SysConfig, TheJsonLegacyTextBecomesSettings) {
    IVSysConfigInterface* c = OpenWithLegacy(tamor_datagen::LegacyConfigJson({
        {"LEVEL", "12000"},  // keys match without regard to case
        {"floataccuracy", "1000"},
        {"rotation", "45500.9"},
        {"center", "{\"x\": 12958000.7, \"y\": -3}"},
        {"automatic3d", "0"},
        {"cityname", "\"广州\""},
        {"verno", "5"},  // not a text: the empty text, which a store cannot hold
        {"accountname", "\"driver\""},
        {"accountwzuss", "\"session-secret\""},
        {"flaxsend", "4000000000"},
        {"costalert", "1"},
    }));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Float(c, "level"), 12.0f);
    EXPECT_EQ(Int(c, "floataccuracy"), 1000);
    EXPECT_EQ(Float(c, "rotation"), 45.5f);  // the member truncated first
    EXPECT_EQ(Float(c, "overlook"), 0.0f);
    EXPECT_EQ(Int(c, "x"), 12958000);
    EXPECT_EQ(Int(c, "y"), -3);
    EXPECT_EQ(Int(c, "hand3d"), 1);
    EXPECT_EQ(Int(c, "automatic3d"), 0);
    EXPECT_EQ(Int(c, "cityid"), 131);
    EXPECT_EQ(Int(c, "favopen"), 1);
    EXPECT_EQ(Int(c, "mapitsroute"), 1);
    EXPECT_EQ(Int(c, "salepush"), 1);
    EXPECT_EQ(Int(c, "firststart"), 0);
    EXPECT_EQ(Int(c, "costalert"), 1);
    uint32_t u = 0;
    EXPECT_EQ(c->GetUInt(ConfigS("flaxsend"), u), 1);
    EXPECT_EQ(u, 4000000000u);
    CVString t;
    ASSERT_EQ(c->GetString(ConfigS("cityname"), t), 1);
    EXPECT_TRUE(t == U(u"广州"));
    EXPECT_EQ(c->GetString(ConfigS("verno"), t), 0);
    ASSERT_EQ(c->GetString(ConfigS("accountname"), t), 1);
    EXPECT_TRUE(t == ConfigS("driver"));
    EXPECT_EQ(c->GetString(ConfigS("accountwzuss"), t), 0);
    int32_t i = 0;
    EXPECT_EQ(c->GetInt(ConfigS("tutorial"), i), 0);  // only when present
    EXPECT_EQ(c->Release(), 0);
    // The credential is nowhere in the store's file.
    const std::string file = tamor_test::ReadFileText(dir.file("sysconfig.sdb"));
    EXPECT_EQ(file.find("session-secret"), std::string::npos);
}

TEST_F(SysConfig, JsonAccuracyAndThreeDimensionalDefaults) {
    // members, level stored, hand3d stored
    const struct {
        std::vector<std::pair<std::string, std::string>> members;
        float level;
        int hand3d;
    } cases[] = {
        {{{"level", "12000"}, {"floataccuracy", "0"}}, 12.0f, 0},  // no divisor: the usual 1000
        {{{"level", "15000"}, {"floataccuracy", "-10"}, {"automatic3d", "1"}}, 15.0f, 0},
        {{{"floataccuracy", "500"}, {"automatic3d", "2"}}, 8.0f, 1},  // level missing: 4000
        {{{"hand3d", "0"}, {"automatic3d", "0"}}, 4.0f, 0},
    };
    for (const auto& k : cases) {
        IVSysConfigInterface* c = OpenWithLegacy(tamor_datagen::LegacyConfigJson(k.members));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(Float(c, "level"), k.level) << k.members[0].first;
        EXPECT_EQ(Int(c, "hand3d"), k.hand3d) << k.members[0].first;
        EXPECT_GT(Int(c, "floataccuracy"), 0);
        EXPECT_EQ(c->Release(), 0);
        std::remove(dir.file("sysconfig.sdb").c_str());
    }
}

TEST_F(SysConfig, ALegacyFileStaysUntilEveryValueOfItIsKept) {
    // The store is there from an earlier start, holding an older level.
    IVSysConfigInterface* c = Create();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Open(c), 1);
    ASSERT_EQ(c->SetInt(ConfigS("level"), 7), 1);
    ASSERT_EQ(c->Save(), 1);
    EXPECT_EQ(c->Release(), 0);

    tamor_datagen::LegacyConfigRecord r;
    r.level = 15;
    r.cityname = "";  // an empty text is no value to keep, and no failure
    const std::vector<unsigned char> record = tamor_datagen::LegacyConfigBytes(r);
    // file name, bytes, level as the later start reads it
    const struct {
        const char* name;
        std::string bytes;
        float level;
    } files[] = {
        {"legacy.json", tamor_datagen::LegacyConfigJson({{"level", "12000"}, {"verno", "5"}}), 12.0f},
        {"legacy.cfg", std::string(record.begin(), record.end()), 0.0f},
    };
    for (const auto& f : files) {
        const std::string path = dir.file(f.name);
        std::string why;
        ASSERT_TRUE(tamor_datagen::WriteLegacyConfig(path, f.bytes, &why)) << why;
        c = Create();
        ASSERT_NE(c, nullptr);
        {
            // A full disk: the store opens, no value can be written.
            tamor_test::FileSizeLimit full(0);
            EXPECT_EQ(Open(c, path), 1) << f.name;
        }
        EXPECT_TRUE(Exists(path)) << f.name << ": deleted with its values not kept";
        EXPECT_EQ(c->Release(), 0);

        // With room, the next start takes it in and only then deletes it.
        c = Create();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(Open(c, path), 1);
        EXPECT_FALSE(Exists(path)) << f.name;
        if (f.level != 0.0f)
            EXPECT_EQ(Float(c, "level"), f.level);
        else
            EXPECT_EQ(Int(c, "level"), 15);
        EXPECT_EQ(c->Release(), 0);
    }
}

TEST_F(SysConfig, ALegacyFileThatIsNeitherFormOrHoldsNoMapLevelStaysWithNothingStoredAndTheReasonSaid) {
    tamor_datagen::LegacyConfigRecord r;
    std::vector<unsigned char> good = tamor_datagen::LegacyConfigBytes(r);
    std::vector<unsigned char> truncated(good.begin(), good.end() - 1);
    std::vector<unsigned char> longer = good;
    longer.push_back(0);
    tamor_datagen::LegacyConfigRecord other;
    other.formatNumber = 1011;
    std::vector<unsigned char> flipped = tamor_datagen::LegacyConfigBytes(other);
    std::vector<unsigned char> bitFlip = good;
    bitFlip[9] ^= 0x01;  // the format number's second byte
    const std::string json = tamor_datagen::LegacyConfigJson({{"level", "12000"}, {"locationType", "3"}});
    std::string utf16 = "\xff\xfe";
    for (char ch : json) utf16 += std::string(1, ch) + '\0';
    // Levels no map shows: a record's random word, one below the lowest.
    tamor_datagen::LegacyConfigRecord wild, low;
    wild.level = -123456789;
    low.level = 2;
    const std::vector<unsigned char> wildRecord = tamor_datagen::LegacyConfigBytes(wild);
    const std::vector<unsigned char> lowRecord = tamor_datagen::LegacyConfigBytes(low);
    // A valid object padded past the 1 MiB a settings text can be.
    const std::string huge = "{\"locationType\": 3" + std::string(1 << 20, ' ') + "}";
    // bytes, what the reason says
    const struct {
        std::string bytes;
        const char* why;
    } files[] = {
        {std::string(truncated.begin(), truncated.end()), "neither a 316-byte record nor a JSON object: not JSON"},
        {std::string(longer.begin(), longer.end()), "neither a 316-byte record nor a JSON object: not JSON"},
        {std::string(flipped.begin(), flipped.end()), "a record of format number 1011 (this build reads 1010)"},
        {std::string(bitFlip.begin(), bitFlip.end()), "a record of format number 754 (this build reads 1010)"},
        {"locationType=3\n", "not JSON from byte 0"},
        {"{\"locationType\": 3,}", "not JSON from byte"},
        {json.substr(0, json.size() - 3), "not JSON from byte"},
        {utf16, "not JSON from byte 0"},
        {"[1, 2, 3]", "JSON of another kind than an object"},
        {huge, "at 1048595 bytes it is larger than a settings text can be"},
        {std::string(), "it is empty"},
        {std::string(wildRecord.begin(), wildRecord.end()), "its level -123456789 is outside the map's levels 3 to 22"},
        {std::string(lowRecord.begin(), lowRecord.end()), "its level 2 is outside the map's levels 3 to 22"},
        {tamor_datagen::LegacyConfigJson({{"level", "1e400"}}), "its level inf is outside the map's levels 3 to 22"},
        {tamor_datagen::LegacyConfigJson({{"level", "23000"}}), "its level 23 is outside the map's levels 3 to 22"},
        {tamor_datagen::LegacyConfigJson({{"level", "2000"}, {"floataccuracy", "10"}}),
         "its level 200 is outside the map's levels 3 to 22"},
        {tamor_datagen::LegacyConfigJson({{"level", "\"12000\""}}), "its level is no number"},
    };
    const std::string path = dir.file("legacy.cfg");
    for (const auto& f : files) {
        std::string why;
        ASSERT_TRUE(tamor_datagen::WriteLegacyConfig(path, f.bytes, &why)) << why;
        IVSysConfigInterface* c = Create();
        ASSERT_NE(c, nullptr);
        _tamor_vi::VClearLastFailure();
        EXPECT_EQ(Open(c, path), 1);
        EXPECT_TRUE(Exists(path)) << f.why << ": deleted unread";
        const std::string said = _tamor_vi::VLastFailure().message;
        EXPECT_NE(said.find("its settings were not read, the file stays: " + path + ": "), std::string::npos) << said;
        EXPECT_NE(said.find(f.why), std::string::npos) << said;
        EXPECT_EQ(Rows(c), 0) << f.why;
        int32_t v = 0;
        EXPECT_EQ(c->GetInt(ConfigS("locationType"), v), 0);
        EXPECT_EQ(c->Release(), 0);
    }
    // A file that is not there changes nothing, and Init still succeeds.
    IVSysConfigInterface* c = Create();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Open(c, dir.file("missing.cfg")), 1);
    EXPECT_EQ(Rows(c), 0);
    EXPECT_EQ(c->Release(), 0);
}

}  // namespace
