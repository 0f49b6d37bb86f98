// The engine control, stepped on the manual clock: refusal after Stop, the
// folder of the map-match configuration, the road-condition refresh, the
// version and the configuration record.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/guidance/navi_control/src/NaviEngineFixture_test.h"
#include "engine/guidance/util/NaviText.h"
#include "tools/datagen/MMConfigWriter.h"
#include "vi/vos/vsi/VLog.h"

namespace navi {
namespace {

// Everything the log stream receives while it lives.
class LogCapture {
public:
    // The log stream is global to the process, so while this object lives it takes the lines of
    // every logger. Two captures must not overlap: the second would take the stream away from the
    // first.
    LogCapture() : m_file(std::tmpfile()) { _tamor_vi::VSetLogStream(m_file); }
    ~LogCapture() {
        // Detach before closing, or a later log line would be written to a closed file.
        _tamor_vi::VSetLogStream(nullptr);
        if (m_file) std::fclose(m_file);
    }
    // Flushes what is still buffered, then reads the file from its start. The read runs to the end
    // of the file, which leaves the position there, so lines logged later follow on and a further
    // call returns them too.
    std::string Text() {
        std::fflush(m_file);
        std::rewind(m_file);
        std::string s;
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0) s.append(buf, n);
        return s;
    }

private:
    std::FILE* m_file;
};

std::string Utf8(const _tamor_vi::CVString& s) { return NWideToUtf8(s.GetBuffer()); }

using NaviEngineControlTest = NaviEngineTest;

TEST_F(NaviEngineControlTest, AfterStopEverySlotButTheExemptOnesRefuses) {
    // The engine is created but not started, so no engine thread runs and Stop has nothing to wait
    // for.
    MakeEngine(false);
    // Stop of an engine that never started returns at once.
    EXPECT_EQ(engine->Stop(), 1);
    // Capturing begins after Stop, so the count below covers the refused calls and nothing logged
    // earlier.
    LogCapture log;
    const _GPS_Item_t fix = Fix();
    uint8_t stars[208] = {1};
    _NE_Sensor_Info_t sample{};
    // -7 here and the 'x' fill below are marks that no slot would write, so finding them again
    // shows the outputs were left untouched.
    int mode = -7;
    char version[64];
    std::memset(version, 'x', sizeof version);
    int enabled = -7;

    // slot, result (or -1 for slots without one)
    const struct {
        const char* slot;
        int result;
        int expected;
    } refused[] = {
        {"TriggerNetStatusChange", engine->TriggerNetStatusChange(3), 2},
        {"TriggerGPSPosChange", engine->TriggerGPSPosChange(&fix), 2},
        {"TriggerGPSStarChange", engine->TriggerGPSStarChange(stars), 2},
        {"TriggerGPSPrecisionInfo", engine->TriggerGPSPrecisionInfo(stars), 2},
        {"TriggerGPSNemaInfo", engine->TriggerGPSNemaInfo(stars), 2},
        {"TriggerSensorInfo", engine->TriggerSensorInfo(&sample), 2},
        {"IsGPSNotFixed", engine->IsGPSNotFixed(), 0},
    };
    // The seven calls already ran, in the order listed, while the table was being initialised;
    // this loop just compares their results.
    for (const auto& r : refused) EXPECT_EQ(r.result, r.expected) << r.slot;
    engine->SetLocateMode(1);
    engine->GetLocateMode(&mode);
    engine->GetVersion(version);
    engine->EnableRoadCondition(1, 1);
    engine->IsRoadConditionEnabled(1, &enabled);

    // Nothing changed.
    EXPECT_EQ(mode, -7);
    EXPECT_EQ(enabled, -7);
    EXPECT_EQ(version[0], 'x');
    EXPECT_EQ(version[63], 'x');
    // An accepted fix would make HasGPSFix return 1, as in the next test, so 0 shows that the
    // refused one was not stored.
    EXPECT_EQ(engine->GetGeoControl().GetPeriodMs(), -1);
    EXPECT_EQ(engine->GetGeoControl().HasGPSFix(), 0);
    EXPECT_TRUE(NaviEngineControlPeer::InQueue(*engine).empty());
    const std::string text = log.Text();
    std::size_t count = 0;
    for (std::size_t at = text.find("Engine IF Call Fail!!!! Engine Stop.\n"); at != std::string::npos;
         at = text.find("Engine IF Call Fail!!!! Engine Stop.\n", at + 1))
        ++count;
    // One line for each refused call: the seven in the table and the five made after it, 7 + 5 =
    // 12.
    EXPECT_EQ(count, 12u) << text;

    // The exempt ones still work.
    EXPECT_EQ(engine->SetNetMode(2), 1);
    EXPECT_EQ(engine->GetConfig().routePlan.netMode, 2);
    // An invalid mode is told apart from a refusal: it returns 3, not 2, and the mode set just
    // before stays in the configuration.
    EXPECT_EQ(engine->SetNetMode(5), 3);
    EXPECT_EQ(engine->GetConfig().routePlan.netMode, 2);
    _NE_OutMessage_t m{};
    m.type = kOutEvent;
    // A record posted after Stop can still be fetched by its id, so a reader can collect what was
    // queued.
    const int32_t id = NaviEngineControlPeer::PostOut(*engine, m);
    _NE_OutMessage_t out{};
    EXPECT_EQ(engine->GetOutMessage(id, &out), 1);
}

TEST_F(NaviEngineControlTest, SlotsBeforeStartAreTaken) {
    MakeEngine(false);
    EXPECT_EQ(engine->TriggerNetStatusChange(3), 1);
    // With no fix given yet the answer is 1. A stopped engine returns 0 to the same question, so 0
    // does not by itself mean that there is a fix.
    EXPECT_EQ(engine->IsGPSNotFixed(), 1);
    engine->SetLocateMode(1);
    int mode = 0;
    engine->GetLocateMode(&mode);
    EXPECT_EQ(mode, 1);
    const _GPS_Item_t fix = Fix();
    EXPECT_EQ(engine->TriggerGPSPosChange(&fix), 1);
    // A null fix is an invalid argument (3), and the fix accepted before it is still held
    // afterwards.
    EXPECT_EQ(engine->TriggerGPSPosChange(nullptr), 3);
    EXPECT_EQ(engine->GetGeoControl().HasGPSFix(), 1);
}

TEST(NaviEngineConfigFolder, AddsASlashUnlessThereIsOne) {
    // configPath, the folder the configuration is read from
    const char* cases[][2] = {
        {"", ""},    {"/data/navi", "/data/navi/"}, {"/data/navi/", "/data/navi/"}, {"C:\\navi\\", "C:\\navi\\"},
        {"n", "n/"},
    };
    // An empty path stays empty and does not become "/", which would name the root folder. A
    // closing backslash counts as a separator just as a slash does, so "C:\navi\" is left alone.
    for (const auto& c : cases) {
        unsigned short path[256] = {0};
        NUtf8ToWide(c[0], path, 256);
        _tamor_vi::CVString folder;
        CNaviEngineControl::ConfigFolderOf(path, &folder);
        EXPECT_EQ(Utf8(folder), c[1]) << c[0];
    }
}

TEST_F(NaviEngineControlTest, InitReadsTheConfigurationFromConfigPath) {
    tamor_test::TempDir dir;
    tamor_datagen::MMConfigModel model = tamor_datagen::DefaultMMConfig();
    model.ver = "2.7";
    tamor_datagen::SetValue(model.common, "aveSpeedCalcMaxTime", "8000");
    tamor_datagen::SetValue(model.common, "gpsCalcMaxJudgeLinkCnt", "7");
    // Set in every entry of the list, so the 6000 expected below does not depend on which entry
    // the engine picks.
    for (auto& s : model.specialSensor) tamor_datagen::SetValue(s.values, "insCalcMaxTime", "6000");
    // The file must be in place before MakeEngine, because the configuration is read while the
    // engine is being set up.
    tamor_test::WriteFileText(dir.file("MMConfig.cfg"), tamor_datagen::MMConfigJson(model));
    MakeEngine(false, dir.path());

    const CNaviEngineConfig& c = engine->GetConfig();
    EXPECT_EQ(Utf8(c.mapMatch.GetDataFolder()), dir.path() + "/");
    EXPECT_EQ(c.mapMatch.aveSpeedCalcMaxTime, 8000);
    EXPECT_EQ(c.mapMatch.gpsCalcMaxJudgeLinkCnt, 7);
    EXPECT_EQ(c.mapMatch.insCalcMaxTime, 6000);
    // The location settings must agree with the map-match ones: both parts work from the same
    // limits, and a value loaded into one alone would show here.
    EXPECT_EQ(c.geoLocation.insCalcMaxTime, c.mapMatch.insCalcMaxTime);
    EXPECT_EQ(c.geoLocation.aveSpeedCalcMaxTime, c.mapMatch.aveSpeedCalcMaxTime);
    EXPECT_EQ(c.geoLocation.gpsCalcMaxJudgeLinkCnt, c.mapMatch.gpsCalcMaxJudgeLinkCnt);
    EXPECT_EQ(c.geoLocation.gpsPrecision, c.mapMatch.gpsPrecision);

    // The stamp, zeros up to byte 32, the configuration's version.
    char version[64];
    // With the buffer filled with 'x', the zeros checked below must have been written by
    // GetVersion and cannot be left over from the start.
    std::memset(version, 'x', sizeof version);
    engine->GetVersion(version);
    EXPECT_EQ(std::string(version, 20), "13-06-03-17-40-23114");
    for (int i = 20; i < 32; ++i) EXPECT_EQ(version[i], 0) << i;
    EXPECT_EQ(std::string(version + 32), "2.7");
    // "2.7" takes bytes 32 to 34, so the zeros begin at 35 and run to the end of the 64-byte
    // buffer.
    for (int i = 35; i < 64; ++i) EXPECT_EQ(version[i], 0) << i;
}

TEST_F(NaviEngineControlTest, TheStartUpRecordReachesTheRoutePlanner) {
    param.planOption = 3;
    harness.FillInitParam(&param, "/srv/navi");
    // Set again after FillInitParam, so the 3 expected as the profile holds whatever that call
    // leaves in the field.
    param.planOption = 3;
    param.planParam = 1;
    // Four bytes: the three characters and the closing zero.
    std::memcpy(param.planBlock, "a=1", 4);
    engine = static_cast<CNaviEngineControl*>(CNaviEngineGuidanceIF::Create(&param));
    ASSERT_NE(engine, nullptr);
    const CRPConfig& rp = engine->GetConfig().routePlan;
    EXPECT_EQ(rp.netMode, 1);
    EXPECT_EQ(rp.profile, 3u);
    EXPECT_EQ(NWideToUtf8(rp.dataRoot), "/srv/navi");
    EXPECT_EQ(NWideToUtf8(rp.fileNames[33]), "33");
    EXPECT_STREQ(rp.additionalParams, "a=1");
    EXPECT_EQ(rp.navStart, 1);
    EXPECT_NE(rp.resultCallback, nullptr);
}

TEST_F(NaviEngineControlTest, RoadConditionIsAskedAtTheFirstWakeUpAfterThePeriod) {
    MakeEngine();
    // Off: no request, however long.
    engine->RunCycle();
    // More than two refresh periods, so a request made while the feature is off would show in the
    // count.
    Advance(400000);
    engine->RunCycle();
    EXPECT_EQ(NaviEngineControlPeer::RoadConditionAsked(*engine), 0);

    engine->EnableRoadCondition(0x2f, 1);
    int on = 0;
    engine->IsRoadConditionEnabled(0x2f, &on);
    EXPECT_EQ(on, 1);
    // The switch is kept per id: turning on 0x2f leaves its neighbour 0x2e off.
    engine->IsRoadConditionEnabled(0x2e, &on);
    EXPECT_EQ(on, 0);
    // Switching it on asks at once, at the next wake-up.
    EXPECT_EQ(engine->WaitForWake(0), CNEvent::kWaitSignaled);
    engine->RunCycle();
    EXPECT_EQ(NaviEngineControlPeer::RoadConditionAsked(*engine), 1);
    // minutes since the last refresh, requests then
    const struct {
        uint64_t advance;
        int asked;
    } steps[] = {{179999, 1}, {1, 1}, {1, 2}, {20000, 2}, {160000, 2}, {1, 3}};
    // The advances add up from the last request. 179999 + 1 = 180000 is not yet enough, and one
    // more makes 180001 and the second request. Then 20000 + 160000 = 180000 again asks nothing,
    // and the last 1 brings the third. The wait must therefore exceed 180000, not just reach it.
    for (const auto& s : steps) {
        Advance(s.advance);
        engine->RunCycle();
        EXPECT_EQ(NaviEngineControlPeer::RoadConditionAsked(*engine), s.asked) << s.advance;
    }
    // The same pair again changes nothing.
    engine->EnableRoadCondition(0x2f, 1);
    // Had the repeated call counted as switching on, this cycle would ask at once and the count
    // would be 4.
    engine->RunCycle();
    EXPECT_EQ(NaviEngineControlPeer::RoadConditionAsked(*engine), 3);
}

TEST(NaviEngineRelease, NullIsLoggedAndIgnored) {
    LogCapture log;
    CNaviEngineGuidanceIF::Release(nullptr);
    EXPECT_NE(log.Text().find("Navi Engine --- Invalid Param!"), std::string::npos);
    _NE_RouteInfo_t info{};
    info.count = 3;
    CNaviEngineGuidanceIF::ReleaseRouteInfo(&info);
    EXPECT_EQ(info.count, 3u);  // no items: nothing to release
    // The block comes from the engine's own allocator because ReleaseRouteInfo takes it over.
    // Afterwards both fields are cleared, so a second release would find no items.
    info.items = static_cast<_NE_RouteInfoItem_t*>(NMALLOC(3 * sizeof(_NE_RouteInfoItem_t)));
    CNaviEngineGuidanceIF::ReleaseRouteInfo(&info);
    EXPECT_EQ(info.count, 0u);
    EXPECT_EQ(info.items, nullptr);
}

TEST(NaviEngineResult, EveryResultHasItsText) {
    // result, text
    const struct {
        int result;
        const char* text;
    } cases[] = {
        {kNEResultOk, "done"},
        {kNEResultFailed, "failed or refused (engine stopped)"},
        {kNEResultInvalidParam, "invalid argument"},
        {0, "unknown result"},
        {4, "unknown result"},
    };
    // 0 and 4 lie on either side of the known results and must get the fallback text, not a null
    // pointer.
    for (const auto& c : cases) EXPECT_STREQ(NaviEngineResultText(c.result), c.text) << c.result;
}

TEST(NaviEngineCreate, FreshEngineReportsTheBuildStamp) {
    EXPECT_EQ(CNaviEngineGuidanceIF::Create(nullptr), nullptr);
    CNaviEngineConfig config;
    EXPECT_STREQ(config.buildStamp, "13-06-03-17-40-23114");
    // The stamp is 20 characters long, so index 20 is its terminator, and the rest of the field
    // must be zero as well.
    for (std::size_t i = 20; i < sizeof config.buildStamp; ++i) EXPECT_EQ(config.buildStamp[i], 0);
}

}  // namespace
}  // namespace navi
