/*
 * Checks CMMConfig from its built-in defaults, through reading a JSON configuration, to replacing
 * the file on disk from an HTTP service. Most tests build an MMConfigModel, change one thing,
 * render it with MMConfigJson and compare the loaded members, using Members() and Thresholds() to
 * reach them. Two results are kept apart throughout: the code Load() returns says whether the
 * document was accepted, and GetBlocksResult() says how far its values were read. The file tests
 * need the code page tables loaded before a folder path is converted, and the update tests also
 * need Load() before RequestVersion(), because the loaded version is what the service's answer is
 * compared with.
 */
#include "engine/guidance/map_match/src/MMConfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "devkit/net/LoopbackHttpServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/net/HttpEventRecorder.h"
#include "tools/datagen/MMConfigWriter.h"
#include "vi/com/util/MD5.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VDNSParser.h"
#include "vi/vos/vsi/VError.h"

namespace navi {
namespace {

using tamor_datagen::DefaultMMConfig;
using tamor_datagen::MMConfigJson;
using tamor_datagen::MMConfigModel;
using tamor_datagen::SetValue;

// Asks a fresh CMMConfig for the model, so the phone lists the tests write match whatever machine
// they run on instead of a fixed name.
std::string PhoneModel() {
    CMMConfig c;
    return c.GetPhoneModel();
}

// Takes the length in bytes, not characters. Both fixtures call LoadCodePageTables() in SetUp
// before a test converts a path here.
_tamor_vi::CVString Path(const std::string& utf8) {
    _tamor_vi::CVString s;
    _tamor_vi::CVCMMap::Utf8ToString(s, reinterpret_cast<const unsigned char*>(utf8.c_str()),
                                     static_cast<int>(utf8.size()));
    return s;
}

// Every value of the file by its key, read straight from the members (the
// mapping the loader must follow).
const std::vector<std::pair<const char*, std::function<double(const CMMConfig&)>>>& Members() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Each getter converts its member to double, which lets one comparison serve members of
    // different types. A key added to the generator needs a row here too, or the size check in
    // FullFileSetsEveryValue fails.
    static const std::vector<std::pair<const char*, std::function<double(const CMMConfig&)>>> m = {
        {"arrive1RadiusHighwayOnRoute", [](const CMMConfig& c) { return c.arrive1RadiusHighwayOnRoute; }},
        {"arrive1RadiusFastwayOnRoute", [](const CMMConfig& c) { return c.arrive1RadiusFastwayOnRoute; }},
        {"arrive1RadiusCommonOnRoute", [](const CMMConfig& c) { return c.arrive1RadiusCommonOnRoute; }},
        {"arrive2Radius", [](const CMMConfig& c) { return c.arrive2Radius; }},
        {"arrive1DiffRadiusOffRoute", [](const CMMConfig& c) { return c.arrive1DiffRadiusOffRoute; }},
        {"matchSpeedBoundary", [](const CMMConfig& c) { return c.matchSpeedBoundary; }},
        {"fetchReRouteLinkDist", [](const CMMConfig& c) { return c.fetchReRouteLinkDist; }},
        {"isUseAroundRoad", [](const CMMConfig& c) { return c.isUseAroundRoad; }},
        {"gpsConfidenceFactor", [](const CMMConfig& c) { return c.gpsConfidenceFactor; }},
        {"crossWaitDisThreshold", [](const CMMConfig& c) { return c.crossWaitDisThreshold; }},
        {"fishboneRoadNetworkUpdateDist", [](const CMMConfig& c) { return c.fishboneRoadNetworkUpdateDist; }},
        {"dummyLinkLength", [](const CMMConfig& c) { return c.dummyLinkLength; }},
        {"aveSpeedCalcMaxTime", [](const CMMConfig& c) { return c.aveSpeedCalcMaxTime; }},
        {"gpsCalcMaxJudgeLinkCnt", [](const CMMConfig& c) { return c.gpsCalcMaxJudgeLinkCnt; }},
        {"maxYawDistance", [](const CMMConfig& c) { return c.maxYawDistance; }},
        {"maxYawGpsCnt", [](const CMMConfig& c) { return c.maxYawGpsCnt; }},
        {"freqYawMinInterval", [](const CMMConfig& c) { return c.freqYawMinInterval; }},
        {"freqYawMinDistance", [](const CMMConfig& c) { return c.freqYawMinDistance; }},
        {"pastMatchPointCnt", [](const CMMConfig& c) { return c.pastMatchPointCnt; }},
        {"weightDatumDist", [](const CMMConfig& c) { return c.weightDatumDist; }},
        {"optimalMatchDistThreshold", [](const CMMConfig& c) { return c.optimalMatchDistThreshold; }},
        {"optimalMatchAngleThreshold", [](const CMMConfig& c) { return c.optimalMatchAngleThreshold; }},
        {"optimalMatchSpeedThreshold", [](const CMMConfig& c) { return c.optimalMatchSpeedThreshold; }},
        {"waitWeightThreshold", [](const CMMConfig& c) { return c.waitWeightThreshold; }},
        {"gpsLinkMatchRadius", [](const CMMConfig& c) { return c.gpsLinkMatchRadius; }},
        {"iosGPSPrecision", [](const CMMConfig& c) { return c.iosGPSPrecision; }},
        {"androidGPSPrecision", [](const CMMConfig& c) { return c.androidGPSPrecision; }},
        {"insCalcMaxTime", [](const CMMConfig& c) { return c.insCalcMaxTime; }},
    };
    return m;
}

// Searches by the text of the key. An unknown key records a failure without stopping the test and
// yields -1, so the caller's own comparison still runs.
double Member(const CMMConfig& c, const std::string& key) {
    for (const auto& m : Members())
        if (key == m.first) return m.second(c);
    ADD_FAILURE() << "no member for " << key;
    return -1;
}

// Returns an empty vector both for a level without a list and for an entry past the end, so a
// wrong level shows as a failed comparison rather than a null access. A negative entry is not
// caught. The values are copied out and stay usable after the configuration changes.
std::vector<double> Thresholds(const CMMConfig& c, int level, int entry = 0) {
    std::vector<double> out;
    const YawThresholdList* list = c.GetYawThresholds(level);
    if (!list || entry >= list->GetSize()) return out;
    const auto& t = (*list)[entry].thresholdsList;
    for (int i = 0; i < t.GetSize(); ++i) out.push_back(t[i]);
    return out;
}

// What entry 0 of each level from 0 to 9 holds before a file replaces it. It has six values
// although pastMatchPointCnt defaults to 5, so the two counts need not agree.
const std::vector<double> kDefaultThresholds = {5.5, 5.0, 4.5, 4.0, 3.5, 3.0};

// A file in which every value differs from its default: each value is
// raised by one and a quarter (whole numbers by one), so a key read into
// the wrong member shows.
MMConfigModel ChangedModel(std::map<std::string, double>* expected) {
    // The default model must hold at least one GPS and one sensor entry, since index 0 of both is
    // changed below. Pass null for expected when the raised numbers are not needed.
    MMConfigModel m = DefaultMMConfig();
    m.ver = "2.0";
    // Values are kept as text, so each is parsed, raised and printed again. The text "50" becomes
    // 51, and "0.5" becomes 1.75. The map receives the computed number, not the one read back from
    // the printed text.
    auto bump = [expected](MMConfigModel::Values& values) {
        for (auto& kv : values) {
            double v = std::stod(kv.second);
            // The lack of a decimal point marks a whole number. Raising such a value by 1.25 would
            // put a fraction into a key that may belong to an integer member.
            const bool whole = kv.second.find('.') == std::string::npos;
            v += whole ? 1 : 1.25;
            kv.second = tamor_datagen::JsonNumber(v);
            if (expected) (*expected)[kv.first] = v;
        }
    };
    // The three groups share one map, so a key present in two of them would be stored once and
    // make the map smaller than the number of values raised.
    bump(m.common);
    bump(m.specialGps[0].values);
    bump(m.specialSensor[0].values);
    return m;
}

// Fixture for tests that go through a real MMConfig.cfg. googletest creates a new fixture object
// for each test, so the folder and cfg_ carry nothing over from the test before.
class MMConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override { _tamor_vi::CVCMMap::LoadCodePageTables(); }

    // Writes the file and loads it into cfg_.
    int LoadFile(const std::string& text) {
        // The file is written before the folder is set and loaded. The return value is Load()'s
        // code alone; ask cfg_.GetBlocksResult() afterwards to learn whether reading got to the
        // end.
        tamor_test::WriteFileText(dir_.file("MMConfig.cfg"), text);
        cfg_.SetDataFolder(Path(dir_.path()));
        return cfg_.Load();
    }

    tamor_test::TempDir dir_;
    CMMConfig cfg_;
};

TEST(MMConfigTest, DefaultsAreTheTunedValues) {
    // The numbers are written out here instead of being taken from DefaultMMConfig(), so a default
    // changed in the class fails this test even if the generator is changed with it.
    CMMConfig c;
    // key, default
    const std::vector<std::pair<const char*, double>> defaults = {
        {"arrive1RadiusHighwayOnRoute", 500},
        {"arrive1RadiusFastwayOnRoute", 300},
        {"arrive1RadiusCommonOnRoute", 100},
        {"arrive2Radius", 50},
        {"arrive1DiffRadiusOffRoute", 50},
        {"matchSpeedBoundary", 0.5},
        {"fetchReRouteLinkDist", 150},
        {"isUseAroundRoad", 0},
        {"maxYawDistance", 100},
        {"maxYawGpsCnt", 10},
        {"freqYawMinInterval", 30000},
        {"freqYawMinDistance", 100},
        {"pastMatchPointCnt", 5},
        {"weightDatumDist", 50.0},
        {"optimalMatchDistThreshold", 30},
        {"optimalMatchAngleThreshold", 30},
        {"optimalMatchSpeedThreshold", 3},
        {"gpsConfidenceFactor", 1.0},
        {"crossWaitDisThreshold", 30},
        {"waitWeightThreshold", 3.0},
        {"gpsLinkMatchRadius", 0.001},
        {"fishboneRoadNetworkUpdateDist", 500},
        {"dummyLinkLength", 20},
        {"insCalcMaxTime", 10000},
        {"aveSpeedCalcMaxTime", 10000},
        {"gpsCalcMaxJudgeLinkCnt", 10},
        {"iosGPSPrecision", 31.0},
        {"androidGPSPrecision", 101.0},
    };
    for (const auto& d : defaults) EXPECT_EQ(Member(c, d.first), d.second) << d.first;
    // These five members have no row in Members(), so they are checked by name.
    EXPECT_EQ(c.goodEnoughScore, 1.0);
    EXPECT_EQ(c.bestBranchScore, 0.5);
    EXPECT_EQ(c.fishTreeDepthDist, 100);
    EXPECT_EQ(c.prevLinkSearchDist, 30);
    EXPECT_EQ(c.roadMatchTriggerWeight, 2.0);
    // This platform reports code 0: the other platform's precision.
    EXPECT_EQ(c.gpsPrecision, 101.0f);

    // Valid levels run from 0 to 9; the first one beyond gives a null list rather than an empty
    // one.
    for (int level = 0; level < 10; ++level) EXPECT_EQ(Thresholds(c, level), kDefaultThresholds) << level;
    EXPECT_EQ(c.GetYawThresholds(10), nullptr);
    // ASSERT rather than EXPECT, because the lines below index into the list and must not run on a
    // shorter one.
    ASSERT_EQ(c.matchWeightFactors.GetSize(), 6);
    EXPECT_EQ(c.matchWeightFactors[2].gpsDiffAngleFac, 1);
    EXPECT_EQ(c.matchWeightFactors[2].projectDisFac, 6);
    EXPECT_EQ(c.matchWeightFactors[2].speed, 5);
    EXPECT_EQ(c.matchWeightFactors[5].speed, 2000);
    ASSERT_EQ(c.posWeightFactors.GetSize(), 4);
    // The largest 32-bit signed integer: any int distance to a crossing is at or below this last
    // entry, so a search by distance cannot run past the list.
    EXPECT_EQ(c.posWeightFactors[3].disToCross, 2147483647);

    char version[32];
    ASSERT_EQ(c.GetVersion(version, sizeof version), 1);
    EXPECT_STREQ(version, "1.0");
    // -1 means that no block has been read yet, which also remains the result when a document is
    // refused.
    EXPECT_EQ(c.GetBlocksResult(), -1);
    EXPECT_TRUE(c.GetServiceUrl().IsEmpty()) << "no service unless one is configured";
    // The reason text is optional: a null pointer asks for the verdict alone.
    EXPECT_EQ(c.CheckValues(nullptr), 1) << "the defaults are sound";
}

TEST(MMConfigTest, ResultTextsCoverEveryCode) {
    std::set<std::string> seen;
    // Relies on the update codes being consecutive from kUpdateNone to kUpdateFailed. The set's
    // insert reports false for a text already seen, so two codes that share a wording fail as well
    // as a code without one.
    for (int r = CMMConfig::kUpdateNone; r <= CMMConfig::kUpdateFailed; ++r) {
        const std::string text = CMMConfig::UpdateResultText(r);
        EXPECT_EQ(text.find("unknown"), std::string::npos) << r;
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
    // A code outside the range gets this fallback, and its word "unknown" is what the searches
    // above and below look for.
    EXPECT_STREQ(CMMConfig::UpdateResultText(99), "unknown update result");
    // Load codes run from 0 to 2, while block results start at -1 for "nothing read".
    for (int r = 0; r <= 2; ++r)
        EXPECT_EQ(std::string(CMMConfig::LoadResultText(r)).find("unknown"), std::string::npos);
    for (int r = -1; r <= 2; ++r)
        EXPECT_EQ(std::string(CMMConfig::BlocksResultText(r)).find("unknown"), std::string::npos);
}

TEST_F(MMConfigFileTest, DefaultFileLoadsToTheDefaults) {
    // Ties the generator's default model to the defaults of the class. The comparison is exact, so
    // the decimals printed into the file must parse back to the very same numbers.
    ASSERT_EQ(LoadFile(MMConfigJson(DefaultMMConfig())), 1);
    EXPECT_EQ(cfg_.GetBlocksResult(), 1);
    CMMConfig defaults;
    for (const auto& m : Members()) EXPECT_EQ(m.second(cfg_), m.second(defaults)) << m.first;
    EXPECT_EQ(cfg_.CheckValues(nullptr), 1);
}

TEST_F(MMConfigFileTest, FullFileSetsEveryValue) {
    std::map<std::string, double> expected;
    MMConfigModel m = ChangedModel(&expected);
    // This phone is of GPS type 2 and sensor type 4; type 0's entries stay
    // in the file and must not be used.
    m.specialGpsTypes = {{2, {"another-phone", PhoneModel()}}};
    m.specialSensorTypes = {{4, {PhoneModel()}}};
    // Takes a copy of the raised entry before entry 0 is put back to defaults. The raised values
    // then exist only under type 2, so a loader that picked the wrong entry would come up with
    // defaults and miss the expected numbers.
    MMConfigModel::Gps gps = m.specialGps[0];
    m.specialGps[0] = DefaultMMConfig().specialGps[0];
    gps.gpsTypeID = 2;
    // Level 3 gets two entries, for biases 0 and 20, with lists of different length. That shows
    // that entries are kept apart and in the order of the file.
    gps.yawThresholds = {{3, {{0, {6.5, 6}}, {20, {7.5}}}}};
    gps.matchWeightFactors = {{3, 0.5, 2, 0.25}, {30, 1, 2, 3}};
    gps.posWeightFactors = {{80, 1.5}, {400, 0.5}};
    m.specialGps.push_back(gps);
    // The same exchange as for GPS: defaults stay in the first entry and the raised values move to
    // type 4.
    MMConfigModel::Sensor sensor = m.specialSensor[0];
    m.specialSensor[0] = DefaultMMConfig().specialSensor[0];
    sensor.sensorTypeID = 4;
    m.specialSensor.push_back(sensor);

    ASSERT_EQ(LoadFile(MMConfigJson(m)), 1);
    EXPECT_EQ(cfg_.GetBlocksResult(), 1) << _tamor_vi::VLastFailure().message;
    // Makes sure that each raised key has a getter and each getter a raised key. Without it, a key
    // missing from the generator would go unchecked, as the loop below walks the expected values
    // alone.
    ASSERT_EQ(expected.size(), Members().size());
    // Compared with float tolerance, because the expected value was computed in double while the
    // loaded one went through decimal text and may sit in a narrower member.
    for (const auto& e : expected) EXPECT_FLOAT_EQ(Member(cfg_, e.first), e.second) << e.first;
    EXPECT_EQ(cfg_.gpsTypeID, 2);
    EXPECT_EQ(cfg_.sensorTypeID, 4);
    char version[32];
    cfg_.GetVersion(version, sizeof version);
    EXPECT_STREQ(version, "2.0");
    // The precision in use comes from the built-in defaults, not the file.
    EXPECT_EQ(cfg_.gpsPrecision, 101.0f);

    EXPECT_EQ(Thresholds(cfg_, 3, 0), (std::vector<double>{6.5, 6}));
    EXPECT_EQ(Thresholds(cfg_, 3, 1), (std::vector<double>{7.5}));
    EXPECT_EQ((*cfg_.GetYawThresholds(3))[1].gpsBias, 20);
    ASSERT_EQ(cfg_.matchWeightFactors.GetSize(), 2);
    // The factors were written as {3, 0.5, 2, 0.25}. Four different numbers make a swap of two
    // fields visible.
    EXPECT_EQ(cfg_.matchWeightFactors[0].speed, 3);
    EXPECT_EQ(cfg_.matchWeightFactors[0].gpsDiffAngleFac, 0.5);
    EXPECT_EQ(cfg_.matchWeightFactors[0].projectDisFac, 2);
    EXPECT_EQ(cfg_.matchWeightFactors[0].gpsLineDiffAngleFac, 0.25);
    ASSERT_EQ(cfg_.posWeightFactors.GetSize(), 2);
    EXPECT_EQ(cfg_.posWeightFactors[1].disToCross, 400);
    EXPECT_EQ(cfg_.posWeightFactors[1].factor, 0.5);
}

TEST_F(MMConfigFileTest, PhoneModelPicksTheFirstTypeThatListsItExactly) {
    const std::string model = PhoneModel();
    // The prefix case below drops the last character of the model; an empty model has no shorter
    // prefix to test with.
    ASSERT_FALSE(model.empty());
    // special GPS types of the file, the type expected
    const struct {
        const char* what;
        std::vector<MMConfigModel::PhoneTypes> special;
        int type;
    } cases[] = {
        {"listed under two types", {{2, {"x", model}}, {3, {model}}}, 2},
        {"listed under the second only", {{2, {"x"}}, {3, {model}}}, 3},
        {"not listed", {{2, {"x"}}}, 1},
        {"a longer name is another phone", {{2, {model + "x"}}}, 1},
        {"a prefix is another phone", {{2, {model.substr(0, model.size() - 1)}}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MMConfigModel m = DefaultMMConfig();
        // The fallback is type 1, which no case lists, so a result of 1 can come only from the
        // default and not from a match.
        m.defaultGpsTypeID = 1;
        m.specialGpsTypes = c.special;
        m.specialGps.clear();
        for (int type = 1; type <= 3; ++type) {
            MMConfigModel::Gps g = DefaultMMConfig().specialGps[0];
            g.gpsTypeID = type;
            // Gives the types 1, 2 and 3 the distances 100, 200 and 300. The distance then shows
            // which entry supplied the values, separately from the type id the loader reports.
            SetValue(g.values, "maxYawDistance", std::to_string(100 * type));
            m.specialGps.push_back(g);
        }
        CMMConfig cfg;
        // Both temporary strings live until the full expression ends, so the pointer stays valid
        // during the call. The length is taken from a second rendering, which must equal the
        // first.
        ASSERT_EQ(cfg.LoadText(MMConfigJson(m).c_str(), static_cast<int>(MMConfigJson(m).size())), 1);
        EXPECT_EQ(cfg.GetBlocksResult(), 1) << _tamor_vi::VLastFailure().message;
        EXPECT_EQ(cfg.gpsTypeID, c.type);
        EXPECT_EQ(cfg.maxYawDistance, 100 * c.type) << "the entry of the phone's type supplies the values";
    }
}

TEST_F(MMConfigFileTest, ThresholdsOfOneLevelReplaceThatLevelOnly) {
    MMConfigModel m = DefaultMMConfig();
    // A list shorter than pastMatchPointCnt: kept as it is (the matcher
    // counts the missing thresholds as met).
    m.specialGps[0].yawThresholds = {{3, {{0, {4.25, 2}}}}};
    ASSERT_EQ(LoadFile(MMConfigJson(m)), 1);
    EXPECT_EQ(cfg_.GetBlocksResult(), 1);
    EXPECT_EQ(Thresholds(cfg_, 3), (std::vector<double>{4.25, 2}));
    for (int level : {0, 1, 2, 4, 5, 6, 7, 8, 9}) EXPECT_EQ(Thresholds(cfg_, level), kDefaultThresholds) << level;
    EXPECT_EQ(cfg_.CheckValues(nullptr), 1);
}

TEST_F(MMConfigFileTest, LongVersionIsCutTo31Characters) {
    MMConfigModel m = DefaultMMConfig();
    m.ver = "1234567890123456789012345678901234567890";
    ASSERT_EQ(LoadFile(MMConfigJson(m)), 1);
    char version[64];
    // Filled with a non-zero byte so that the terminating zero has to come from GetVersion() and
    // not from a buffer that happened to be clear.
    std::memset(version, 'z', sizeof version);
    // 31 characters and the zero byte fit exactly into 32. One byte less gives 0 rather than a
    // version cut further, so callers need a buffer of at least 32 for a version of this length.
    ASSERT_EQ(cfg_.GetVersion(version, 32), 1);
    EXPECT_STREQ(version, "1234567890123456789012345678901");
    EXPECT_EQ(cfg_.GetVersion(version, 31), 0) << "no room for the zero byte";
    EXPECT_EQ(cfg_.GetVersion(nullptr, 64), 0);
}

TEST_F(MMConfigFileTest, ReadingStopsAtTheFirstBlockThatFails) {
    // The common values of the file are the defaults plus one; this phone is
    // of GPS type 2 by its list, and type 2's entry holds changed values.
    auto base = [] {
        // Starts from raised values, so each member tells whether its block was reached: 51 in
        // arrive2Radius means read, 50 means still the default.
        MMConfigModel m = ChangedModel(nullptr);
        m.specialGpsTypes = {{2, {PhoneModel()}}};
        m.specialGps[0].gpsTypeID = 2;
        m.specialGps[0].yawThresholds = {{3, {{0, {9}}}}};
        return m;
    };
    // Replaces the first `from` of the text with `to`.
    auto edit = [](const std::string& from, const std::string& to) {
        // Captures both strings by value, because the returned function runs long after the
        // arguments are gone. ASSERT_NE leaves just this function, so a pattern that is not found
        // records a failure and the case goes on with unchanged text.
        return [from, to](std::string& text) {
            std::size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        };
    };
    using Check = std::function<void(const CMMConfig&)>;
    // Values ahead of the missing key keep what the file gave them, 51 and 501. The missing one
    // and those read after it stay at their defaults, so a failed block is not rolled back.
    const Check commonUpToDummyLink = [](const CMMConfig& c) {
        EXPECT_EQ(c.arrive2Radius, 51);
        EXPECT_EQ(c.fishboneRoadNetworkUpdateDist, 501);
        EXPECT_EQ(c.dummyLinkLength, 20);
        EXPECT_EQ(c.aveSpeedCalcMaxTime, 10000);
        EXPECT_EQ(c.gpsTypeID, 0) << "phoneType not read";
        EXPECT_EQ(c.maxYawDistance, 100);
    };
    // The common block is complete, with the count raised from 10 to 11, but the GPS entry was not
    // applied: maxYawDistance is 100 and not 101.
    const Check commonOnly = [](const CMMConfig& c) {
        EXPECT_EQ(c.gpsCalcMaxJudgeLinkCnt, 11);
        EXPECT_EQ(c.maxYawDistance, 100);
    };
    // The type was chosen and its plain values read, 101 instead of 100, but the failure came
    // before the thresholds of level 3 were replaced.
    const Check gpsValuesOnly = [](const CMMConfig& c) {
        EXPECT_EQ(c.gpsTypeID, 2);
        EXPECT_EQ(c.maxYawDistance, 101);
        EXPECT_EQ(Thresholds(c, 3), kDefaultThresholds);
        EXPECT_EQ(c.matchWeightFactors.GetSize(), 6);
    };
    // Level 3 now holds the file's single 9, and the sensor value is still 10000 because reading
    // stopped before the sensor entry.
    const Check thresholdsRead = [](const CMMConfig& c) {
        EXPECT_EQ(Thresholds(c, 3), (std::vector<double>{9}));
        EXPECT_EQ(c.matchWeightFactors.GetSize(), 6);
        EXPECT_EQ(c.insCalcMaxTime, 10000);
    };
    // The GPS entry is through, and the failure lies in the sensor part, so insCalcMaxTime keeps
    // its default.
    const Check gpsRead = [](const CMMConfig& c) {
        EXPECT_EQ(c.posWeightFactors.GetSize(), 4);
        EXPECT_EQ(c.maxYawDistance, 101);
        EXPECT_EQ(c.insCalcMaxTime, 10000);
    };
    // For documents refused as a whole. Neither the raised 51 nor the file's version "2.0" may
    // show up.
    const Check defaults = [](const CMMConfig& c) {
        EXPECT_EQ(c.arrive2Radius, 50);
        char v[32];
        c.GetVersion(v, sizeof v);
        EXPECT_STREQ(v, "1.0");
    };
    // what; change of the model; change of the text; Load; blocks; check
    const struct {
        // Load gives 0 when the text is no JSON document, 2 when ver or config is missing or of
        // the wrong type, and otherwise 1 even if a block fails. Blocks is then -1 if none was
        // read, 0 for a list element of the wrong type, and 2 for a missing key, a named value of
        // the wrong type, an emptied list or no entry for the phone's type.
        const char* what;
        std::function<void(MMConfigModel&)> model;
        std::function<void(std::string&)> text;
        int load, blocks;
        Check check;
    } cases[] = {
        {"common without dummyLinkLength",
         [](MMConfigModel& m) { tamor_datagen::RemoveValue(m.common, "dummyLinkLength"); }, nullptr, 1, 2,
         commonUpToDummyLink},
        {"a common value as text", [](MMConfigModel& m) { SetValue(m.common, "arrive2Radius", "\"61\""); }, nullptr, 1,
         2,
         [](const CMMConfig& c) {
             // The radius before it was read, 100 raised to 101. The text "61" is not converted to
             // a number, so arrive2Radius keeps 50.
             EXPECT_EQ(c.arrive1RadiusCommonOnRoute, 101);
             EXPECT_EQ(c.arrive2Radius, 50);
         }},
        {"no phoneType", nullptr, edit("\"phoneType\"", "\"phoneTypes\""), 1, 2, commonOnly},
        {"a special GPS type that is no object", nullptr, edit("\"specialGpsTypes\": [", "\"specialGpsTypes\": [1, "),
         1, 0, commonOnly},
        {"a phone type that is no text", nullptr, edit("\"phoneTypes\": [", "\"phoneTypes\": [7, "), 1, 0, commonOnly},
        {"an empty list of special sensor types", [](MMConfigModel& m) { m.specialSensorTypes.clear(); }, nullptr, 1, 2,
         commonOnly},
        {"a special_gps entry that is no object", nullptr, edit("\"special_gps\": [", "\"special_gps\": [\"x\", "), 1,
         0,
         [](const CMMConfig& c) {
             // The phone's type is settled before the list of entries is walked, so the id is
             // already 2 while the values are still defaults.
             EXPECT_EQ(c.gpsTypeID, 2);
             EXPECT_EQ(c.maxYawDistance, 100);
         }},
        {"no special_gps entry for the phone's type", [](MMConfigModel& m) { m.specialGps[0].gpsTypeID = 5; }, nullptr,
         1, 2, [](const CMMConfig& c) { EXPECT_EQ(c.maxYawDistance, 100); }},
        {"a threshold that is no number", nullptr, edit("\"thresholdsList\": [", "\"thresholdsList\": [\"x\", "), 1, 0,
         gpsValuesOnly},
        {"weight factors without their factors", nullptr, edit("\"factors\"", "\"factorz\""), 1, 2, thresholdsRead},
        {"a weight factor that is no object", nullptr,
         edit("\"matchWeightFactors\": [", "\"matchWeightFactors\": [[], "), 1, 0, thresholdsRead},
        {"no position factors", [](MMConfigModel& m) { m.specialGps[0].posWeightFactors.clear(); }, nullptr, 1, 2,
         [](const CMMConfig& c) { EXPECT_EQ(c.matchWeightFactors.GetSize(), 6); }},
        {"no special_sensor entries", [](MMConfigModel& m) { m.specialSensor.clear(); }, nullptr, 1, 2, gpsRead},
        {"a sensor entry without insCalcMaxTime",
         [](MMConfigModel& m) { tamor_datagen::RemoveValue(m.specialSensor[0].values, "insCalcMaxTime"); }, nullptr, 1,
         2, gpsRead},
        {"no ver", nullptr, edit("\"ver\"", "\"version\""), 2, -1, defaults},
        {"ver as a number", nullptr, edit("\"ver\": \"2.0\"", "\"ver\": 2.0"), 2, -1, defaults},
        {"config as an array", nullptr, edit("\"config\": {", "\"config\": [], \"other\": {"), 2, -1, defaults},
        {"no JSON", nullptr, [](std::string& t) { t = "ver=2.0\n"; }, 0, -1, defaults},
        {"text after the document", nullptr, [](std::string& t) { t += "{}"; }, 0, -1, defaults},
        {"an empty file", nullptr, [](std::string& t) { t.clear(); }, 0, -1, defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MMConfigModel m = base();
        // Model changes must come before rendering and text edits after it, since the edits put in
        // things the model cannot express, such as a number in a list of names.
        if (c.model) c.model(m);
        std::string text = MMConfigJson(m);
        if (c.text) c.text(text);
        tamor_test::WriteFileText(dir_.file("MMConfig.cfg"), text);
        // A new object for each case, because a load that stops halfway leaves the values it has
        // read in place.
        CMMConfig cfg;
        cfg.SetDataFolder(Path(dir_.path()));
        // The last failure outlives the object that reported it. Without clearing it, a case that
        // set no message would pass on the one left by the case before.
        _tamor_vi::VClearLastFailure();
        EXPECT_EQ(cfg.Load(), c.load);
        EXPECT_EQ(cfg.GetBlocksResult(), c.blocks);
        // Any result but 1 must leave a message, including the refused documents with -1.
        if (c.blocks != 1) {
            EXPECT_NE(_tamor_vi::VLastFailure().message[0], 0) << "the failure says where";
        }
        c.check(cfg);
    }
}

TEST_F(MMConfigFileTest, MissingFileLeavesTheDefaults) {
    cfg_.SetDataFolder(Path(dir_.path()));
    _tamor_vi::VClearLastFailure();
    EXPECT_EQ(cfg_.Load(), 0);
    // The message must name the whole path, folder and file name, so that a wrong data folder can
    // be told from a missing file.
    EXPECT_NE(std::string(_tamor_vi::VLastFailure().message).find(dir_.path() + "/MMConfig.cfg"), std::string::npos)
        << _tamor_vi::VLastFailure().message;
    EXPECT_EQ(cfg_.arrive2Radius, 50);
}

TEST(MMConfigTest, CheckValuesRefusesWhatTheMatcherCannotUse) {
    // what; change to the defaults; the key the reason names
    const struct {
        // Each case spoils one member of the sound defaults, so the reason can name nothing else.
        // For instance, setting matchWeightFactors[3].speed to 4 puts it below the 5 of entry 2.
        // An equal speed is refused too: the order has to be strictly rising.
        const char* what;
        std::function<void(CMMConfig&)> change;
        const char* names;
    } cases[] = {
        {"radius 0", [](CMMConfig& c) { c.arrive2Radius = 0; }, "arrive2Radius"},
        {"negative radius", [](CMMConfig& c) { c.arrive1RadiusHighwayOnRoute = -5; }, "arrive1RadiusHighwayOnRoute"},
        {"no search radius", [](CMMConfig& c) { c.gpsLinkMatchRadius = 0; }, "gpsLinkMatchRadius"},
        {"count 0", [](CMMConfig& c) { c.pastMatchPointCnt = 0; }, "pastMatchPointCnt"},
        {"far-fix count 0", [](CMMConfig& c) { c.maxYawGpsCnt = 0; }, "maxYawGpsCnt"},
        {"negative divisor", [](CMMConfig& c) { c.weightDatumDist = -50; }, "weightDatumDist"},
        {"distance 0", [](CMMConfig& c) { c.crossWaitDisThreshold = 0; }, "crossWaitDisThreshold"},
        {"infinite speed boundary",
         [](CMMConfig& c) { c.matchSpeedBoundary = std::numeric_limits<double>::infinity(); }, "matchSpeedBoundary"},
        {"speeds out of order", [](CMMConfig& c) { c.matchWeightFactors[3].speed = 4; }, "matchWeightFactors"},
        {"the same speed twice", [](CMMConfig& c) { c.matchWeightFactors[1].speed = 1; }, "matchWeightFactors"},
        {"crossing distances out of order", [](CMMConfig& c) { c.posWeightFactors[2].disToCross = 100; },
         "posWeightFactors"},
        {"biases out of order",
         [](CMMConfig& c) {
             // GetYawThresholds() hands out a pointer to const, so the list is copied, changed and
             // assigned back to the level.
             YawThresholdList list = *c.GetYawThresholds(4);
             // Copied out before Add(), so that the element added is not a reference into the list
             // that is growing. Its bias of -1 then stands after entry 0.
             _Link_Yaw_Weight_Threshold_t second = list[0];
             second.gpsBias = -1;
             list.Add(second);
             c.yawThresholds[4] = list;
         },
         "yawThresholds"},
        {"a threshold that is not finite",
         [](CMMConfig& c) {
             YawThresholdList list = *c.GetYawThresholds(2);
             // NaN compares false with every number, so a plain range comparison would let it
             // through; it has to be tested for as such.
             list[0].thresholdsList[1] = std::nan("");
             c.yawThresholds[2] = list;
         },
         "yawThresholds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CMMConfig cfg;
        c.change(cfg);
        std::string why;
        EXPECT_EQ(cfg.CheckValues(&why), 0);
        EXPECT_NE(why.find(c.names), std::string::npos) << why;
    }
}

TEST_F(MMConfigFileTest, TruncatedOrDamagedFilesGiveFailureCodes) {
    const std::string text = MMConfigJson(DefaultMMConfig());
    // Every cut before the closing brace is no document.
    const std::size_t closing = text.rfind('}');
    // A cut of n keeps the bytes before index n, so the last round, n equal to closing, lacks
    // nothing of the document but its final brace.
    for (std::size_t n = 0; n <= closing; ++n) {
        CMMConfig cfg;
        // The pointer leads to the complete document each time. A loader that ignored the length
        // would read on past the cut and return 1.
        ASSERT_EQ(cfg.LoadText(text.data(), static_cast<int>(n)), 0) << n << " bytes";
        EXPECT_EQ(cfg.arrive2Radius, 50);
    }
    // Through the file too, at a few lengths.
    for (std::size_t n : {std::size_t(0), std::size_t(1), text.size() / 3, closing}) {
        // Written in full again for each length, as the round before left the file cut short.
        tamor_test::WriteFileText(dir_.file("MMConfig.cfg"), text);
        ASSERT_TRUE(tamor_test::TruncateFile(dir_.file("MMConfig.cfg"), n));
        CMMConfig cfg;
        cfg.SetDataFolder(Path(dir_.path()));
        EXPECT_EQ(cfg.Load(), 0) << n;
    }
    // A damaged byte anywhere: one of the codes, and a sound configuration
    // whenever the blocks were all read.
    int failed = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Each mask flips a single bit. 0x01 turns '5' into '4', 0x20 changes the case of a
        // letter, and 0x80 takes an ASCII character out of the ASCII range.
        for (unsigned char mask : {0x01, 0x20, 0x80}) {
            std::string bad = text;
            bad[at] = static_cast<char>(bad[at] ^ mask);
            CMMConfig cfg;
            const int rc = cfg.LoadText(bad.data(), static_cast<int>(bad.size()));
            ASSERT_TRUE(rc == 0 || rc == 1 || rc == 2) << at;
            // Counts damage that was noticed, either by refusing the document or by a block that
            // was not read to the end. A digit changed into another digit can still give a
            // complete file and is not counted.
            if (rc != 1 || cfg.GetBlocksResult() != 1) ++failed;
            const int blocks = cfg.GetBlocksResult();
            ASSERT_TRUE(blocks >= -1 && blocks <= 2) << at;
        }
    }
    // With three masks there are three trials for each byte, so more than a third of them must be
    // noticed.
    EXPECT_GT(failed, static_cast<int>(text.size())) << "most damage is found";
}

// ---------------------------------------------------------------------------
// The update against a configuration service on 127.0.0.1.

using tamor_devkit::HttpReply;
using tamor_devkit::LoopbackHttpServer;
using tamor_devkit::ReceivedRequest;

std::string Md5(const std::string& bytes) {
    // 32 hexadecimal digits and a zero byte. The array starts out zeroed, so the text ends
    // properly even if the digest fills just the digits.
    char out[33] = {};
    _tamor_vi::MD5().HexDigest(out, bytes.data(), static_cast<int>(bytes.size()));
    return out;
}

// The change runs after the version is set and may therefore override it. Everything else stays at
// the default, which leaves the changed value as the mark by which a file is recognised.
std::string FileWith(const std::string& ver, const std::function<void(MMConfigModel&)>& change = nullptr) {
    MMConfigModel m = DefaultMMConfig();
    m.ver = ver;
    if (change) change(m);
    return MMConfigJson(m);
}

// Fixture for the update tests: an installed file of version "2.0" and name resolution limited to
// the local machine.
class MMConfigUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        // Set through a static function, so the replacement outlasts this object; TearDown() has
        // to take it back or later tests would resolve names through it.
        _tamor_vi::CVDNSParser::SetResolveFunction(&tamor_test::LoopbackOnlyResolve);
        // 45 is neither the default 50 nor the 60 of the new file, so the radius alone tells which
        // of the three is in use.
        old_ = FileWith("2.0", [](MMConfigModel& m) { SetValue(m.common, "arrive2Radius", "45"); });
        tamor_test::WriteFileText(dir_.file("MMConfig.cfg"), old_);
    }
    void TearDown() override { _tamor_vi::CVDNSParser::SetResolveFunction(nullptr); }

    tamor_test::TempDir dir_;
    // The installed file byte for byte, used to restore it before each case and to prove that it
    // was left alone.
    std::string old_;
};

TEST_F(MMConfigUpdateTest, AnswersOfTheServiceDecideWhetherTheFileIsReplaced) {
    const std::string fresh = FileWith("3.0", [](MMConfigModel& m) { SetValue(m.common, "arrive2Radius", "60"); });
    // This document still loads with code 1, but its blocks result is 2. An update has to be
    // stricter than a start and refuse a file that is not read to the end.
    const std::string noDummy =
        FileWith("3.0", [](MMConfigModel& m) { tamor_datagen::RemoveValue(m.common, "dummyLinkLength"); });
    const std::string zeroRadius = FileWith("3.0", [](MMConfigModel& m) { SetValue(m.common, "arrive2Radius", "0"); });
    const std::string unordered = FileWith("3.0", [](MMConfigModel& m) {
        // Swapping the first two entries breaks the rising order of speeds. The file parses
        // completely, so the refusal has to come from the check of the values.
        std::swap(m.specialGps[0].matchWeightFactors[0], m.specialGps[0].matchWeightFactors[1]);
    });
    // Several steps of the receive buffer (blanks after a document are allowed).
    const std::string big = fresh + std::string(3 * CMMConfig::kBufferStep, ' ') + "\n";
    const std::string notJson = "ver=3.0\n";
    // One byte above the limit and sent with a matching digest, so the size alone makes it fail.
    // The outcome is kUpdateFailed and not kUpdateInvalidFile.
    const std::string tooLong = std::string(CMMConfig::kMaxFileBytes + 1, ' ');
    auto version = [](const std::string& v) { return HttpReply::Ok(v); };
    HttpReply silent = HttpReply::Ok("3.0;x");
    silent.ending = HttpReply::Ending::kSilent;
    silent.endAfter = 0;
    HttpReply reset = HttpReply::Ok("3.0;x");
    reset.ending = HttpReply::Ending::kReset;
    reset.endAfter = 0;

    // what; answer to "/version.txt"; answer to "/MMConfig.cfg"; outcome;
    // the file afterwards; requests (0: not counted); time-out per attempt
    const struct {
        // The version reply reads "version;digest". Equal versions end the update after one
        // request, whatever the digest says; otherwise the file is fetched, which makes two. The
        // bad files carry their own correct digest so that they get past that step, while the
        // mismatch case uses the digest of the file plus one blank. The 404 replies have usable
        // bodies, so the status must decide.
        const char* what;
        HttpReply versionReply;
        HttpReply fileReply;
        int result;
        std::string file;
        std::size_t requests;
        int timeOutMs;
    } cases[] = {
        {"same version", version("2.0;" + Md5(fresh)), HttpReply::Ok(fresh), CMMConfig::kUpdateUpToDate, old_, 1, 0},
        {"same version and a line end", version("2.0;0123\r\n"), HttpReply::Ok(fresh), CMMConfig::kUpdateUpToDate, old_,
         1, 0},
        {"new version, right digest", version("3.0;" + Md5(fresh) + "\n"), HttpReply::Ok(fresh),
         CMMConfig::kUpdateReplaced, fresh, 2, 0},
        {"new version, a long file", version("3.0;" + Md5(big)), HttpReply::Ok(big), CMMConfig::kUpdateReplaced, big, 2,
         0},
        {"new version, wrong digest", version("3.0;" + Md5(fresh + " ")), HttpReply::Ok(fresh),
         CMMConfig::kUpdateDigestMismatch, old_, 2, 0},
        {"unparsable file", version("3.0;" + Md5(notJson)), HttpReply::Ok(notJson), CMMConfig::kUpdateInvalidFile, old_,
         2, 0},
        {"incomplete file", version("3.0;" + Md5(noDummy)), HttpReply::Ok(noDummy), CMMConfig::kUpdateInvalidFile, old_,
         2, 0},
        {"radius 0", version("3.0;" + Md5(zeroRadius)), HttpReply::Ok(zeroRadius), CMMConfig::kUpdateInvalidFile, old_,
         2, 0},
        {"factors out of order", version("3.0;" + Md5(unordered)), HttpReply::Ok(unordered),
         CMMConfig::kUpdateInvalidFile, old_, 2, 0},
        {"file larger than a configuration", version("3.0;" + Md5(tooLong)), HttpReply::Ok(tooLong),
         CMMConfig::kUpdateFailed, old_, 2, 0},
        {"version reply without a digest", version("3.0"), HttpReply::Ok(fresh), CMMConfig::kUpdateFailed, old_, 1, 0},
        {"no version (404)", HttpReply::Status(404, "3.0;" + Md5(fresh)), HttpReply::Ok(fresh),
         CMMConfig::kUpdateFailed, old_, 1, 0},
        {"no file (404)", version("3.0;" + Md5(fresh)), HttpReply::Status(404, fresh), CMMConfig::kUpdateFailed, old_,
         2, 0},
        {"connection reset", reset, HttpReply::Ok(fresh), CMMConfig::kUpdateFailed, old_, 0, 0},
        {"no answer", silent, HttpReply::Ok(fresh), CMMConfig::kUpdateFailed, old_, 0, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A case before this one may have replaced the file, so the old one is put back first.
        tamor_test::WriteFileText(dir_.file("MMConfig.cfg"), old_);
        // The handler captures these by reference. They are declared before the server and so are
        // destroyed after it, which keeps them alive for as long as it can answer.
        const HttpReply versionReply = c.versionReply, fileReply = c.fileReply;
        LoopbackHttpServer server;
        server.setHandler([&](const ReceivedRequest& r) {
            // Targets are compared whole, so the service address "/navi/" and the file name must
            // be joined without a second slash. Anything else gets a 404.
            if (r.target == "/navi/version.txt") return versionReply;
            if (r.target == "/navi/MMConfig.cfg") return fileReply;
            return HttpReply::Status(404);
        });
        CMMConfig cfg;
        cfg.SetDataFolder(Path(dir_.path()));
        // Gives the configuration its version "2.0" and radius 45; the service's version is
        // compared with the former, and the latter must survive the update.
        ASSERT_EQ(cfg.Load(), 1);
        cfg.SetServiceUrl(server.url("/navi/").c_str());
        if (c.timeOutMs) cfg.SetTimeOut(c.timeOutMs);
        // A return of 1 says just that the request was accepted, as the socket manager is started
        // afterwards. The outcome comes from WaitForUpdate(), whose 60 seconds are an upper limit.
        ASSERT_EQ(cfg.RequestVersion(), 1);
        ASSERT_EQ(_tamor_vi::CVHttpClient::StartSocketManager(), 1);
        EXPECT_EQ(cfg.WaitForUpdate(60000), c.result) << cfg.GetUpdateDetail();
        EXPECT_EQ(tamor_test::ReadFileText(dir_.file("MMConfig.cfg")), c.file);
        // access() returns 0 when the file exists, so any other result means it is gone. This is
        // asked after failed updates as well as after a replacement.
        EXPECT_NE(::access(dir_.file("MMConfig.tmp").c_str(), F_OK), 0) << "no temporary file is left";
        // The values in use stay until the next start.
        EXPECT_EQ(cfg.arrive2Radius, 45);
        // Stopped before the requests are counted, so that the number cannot change while it is
        // being checked.
        server.stop();
        if (c.requests) {
            EXPECT_EQ(server.requestCount(), c.requests);
            EXPECT_EQ(server.requests()[0].target, "/navi/version.txt");
        }
    }
}

TEST_F(MMConfigUpdateTest, LongVersionsCompareCutAlike) {
    // The file's 40-character version is kept as 31 characters; the service
    // announcing the same 40 has nothing new.
    const std::string ver = "2024.06.01-build-0000000000000000000001";
    tamor_test::WriteFileText(dir_.file("MMConfig.cfg"), FileWith(ver));
    LoopbackHttpServer server;
    // Gives the same answer to any target. Were the full text compared with the version kept from
    // the file, they would differ and a second request would follow.
    server.setHandler([&](const ReceivedRequest&) { return HttpReply::Ok(ver + ";0123"); });
    CMMConfig cfg;
    cfg.SetDataFolder(Path(dir_.path()));
    ASSERT_EQ(cfg.Load(), 1);
    cfg.SetServiceUrl(server.url("").c_str());
    ASSERT_EQ(cfg.RequestVersion(), 1);
    ASSERT_EQ(_tamor_vi::CVHttpClient::StartSocketManager(), 1);
    EXPECT_EQ(cfg.WaitForUpdate(60000), CMMConfig::kUpdateUpToDate) << cfg.GetUpdateDetail();
    server.stop();
    // A single request: the file itself was not asked for.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(MMConfigUpdateTest, NoServiceConfiguredAsksNothing) {
    CMMConfig cfg;
    cfg.SetDataFolder(Path(dir_.path()));
    // Refused at once with 0, and the result stays kUpdateNone, so waiting has nothing to wait for
    // and must not report a failure.
    EXPECT_EQ(cfg.RequestVersion(), 0);
    EXPECT_EQ(cfg.GetUpdateResult(), CMMConfig::kUpdateNone);
    EXPECT_EQ(cfg.WaitForUpdate(10), CMMConfig::kUpdateNone);
    // An empty address counts as no service, just like one that was never set.
    cfg.SetServiceUrl("");
    EXPECT_EQ(cfg.RequestVersion(), 0);
}

}  // namespace
}  // namespace navi
