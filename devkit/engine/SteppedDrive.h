#pragma once
// A drive through the navigation engine as the logic layer runs it, stepped
// on the manual clock: the engine is created with the logic layer's
// start-up record (net mode 1 on a route data folder), then planned and
// guided in the logic layer's calling order (SetCalcMode, SetStartPos,
// SetDests, CalcRoute, SelectRoute with the first route, StartRouteGuide),
// and then every geolocation period the clock moves on, the input due by
// then is handed over, and the geolocation turn and the engine's messages
// are run, until guidance ends or the input has ended. Every outbound
// message is fetched as the logic layer fetches it and handed to a sink, on
// the caller's thread, so that the same drive gives the same messages.
// No GoogleTest: the command links it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devkit/engine/LogicLayerHarness.h"
#include "devkit/engine/TrackFeed.h"
#include "engine/guidance/navi_control/NaviEngineRecords.h"
#include "tools/datagen/DriveModel.h"

namespace navi {
class CNaviEngineControl;
class CNaviEngineGuidanceIF;
}  // namespace navi

namespace tamor_devkit {

// The start-up record of the harness for generated route data in folder:
// the district folders are the generated data's file names.
void FillGeneratedInitParam(LogicLayerHarness* harness, navi::_NE_InitParam_t* param, const std::string& folder);

struct DriveTrip {
    std::string data;  // the route data folder (generated: its district folder names)
    navi::_NE_Pos_t from{0, 0};
    navi::_NE_Pos_t to{0, 0};
    std::vector<navi::_NE_Pos_t> vias;  // at most four
    int preferenceBits = 1;
    // The departure of the first plan; none (the default) plans the same at
    // any hour. A command gives the one its other commands plan with.
    navi::_NE_CalcRouteTime_t departure{0, 0, 0};
};

// Fixes (and samples) handed to the engine in locate mode 1.
class DriveInput {
public:
    virtual ~DriveInput() = default;
    // The engine tick the drive starts at (0: any) and the local time of
    // that moment in seconds since 1970 (0: none), which the drive pins as
    // the process's wall time.
    virtual uint32_t FirstTick() const = 0;
    virtual int64_t StartTime() const { return 0; }
    // Called once the clock reads FirstTick; false with why.
    virtual bool Start(std::string* why) = 0;
    // Hands the engine everything due by the engine tick now; false with why.
    virtual bool Feed(navi::CNaviEngineGuidanceIF* engine, uint32_t now, std::string* why) = 0;
    // Nothing is due after now.
    virtual bool Ended(uint32_t now) const = 0;
    virtual void Stop() {}
};

// A GPS track (and its sensor track) through the test tool's player, as
// the application's track replay feeds it.
class TrackInput : public DriveInput {
public:
    bool Open(const std::string& gps, const std::string& sensor, std::string* why);
    uint32_t FirstTick() const override { return m_feed.FirstTick(); }
    int64_t StartTime() const override { return m_feed.FirstFixTime(); }
    bool Start(std::string* why) override { return m_feed.Start(why); }
    bool Feed(navi::CNaviEngineGuidanceIF* engine, uint32_t now, std::string* why) override;
    bool Ended(uint32_t now) const override { return m_feed.Ended(now); }
    void Stop() override { m_feed.Stop(); }

private:
    TrackFeed m_feed;
};

// Generated fixes (route data coordinates) handed to the engine as
// receiver fixes at their ticks after the start, without the track player.
class FixInput : public DriveInput {
public:
    // accuracy: metres the receiver states for each fix.
    explicit FixInput(std::vector<tamor_datagen::DriveFix> fixes, double accuracy = 5)
        : m_fixes(std::move(fixes)), m_accuracy(accuracy) {}
    uint32_t FirstTick() const override { return 0; }
    // The local time the drive starts at, in seconds since 1970 (0, the
    // default: the wall clock's): a plan after the first one (a reroute)
    // is made for the time of day.
    void SetStartTime(int64_t local) { m_startTime = local; }
    int64_t StartTime() const override { return m_startTime; }
    bool Start(std::string* why) override;
    bool Feed(navi::CNaviEngineGuidanceIF* engine, uint32_t now, std::string* why) override;
    bool Ended(uint32_t) const override { return m_next >= m_fixes.size(); }
    // The engine tick fix i was handed over at (0: not yet).
    uint32_t FedAt(size_t i) const { return i < m_fedAt.size() ? m_fedAt[i] : 0; }

private:
    std::vector<tamor_datagen::DriveFix> m_fixes;
    double m_accuracy;
    int64_t m_startTime = 0;
    std::vector<uint32_t> m_fedAt;
    size_t m_next = 0;
    uint32_t m_start = 0;
};

struct DriveOptions {
    bool demo = false;                // the route demo (locate mode 2) instead of an input
    int demoSpeed = 0;                // m/s of the route demo; 0: the configuration's
    uint32_t tailMs = 5000;           // drive time after the input ended (or the demo stopped)
    uint32_t limitMs = 6 * 3600000u;  // the longest drive
};

// Why a drive ended.
enum class DriveEnd {
    kInputEnded,  // the input (or the demo) ended while guiding
    kArrived,     // guidance reached the destination (sub-state 5) and ended
    kFailedPlan,  // guidance ended on a failed route-plan result
    kStopped,     // guidance ended otherwise
    kTimeLimit,   // the drive ran for its longest time (DriveOptions::limitMs) still guiding
};
const char* DriveEndText(DriveEnd end);

struct DriveResult {
    int calcId = -1;
    int selected = 0;      // the preference bit guided
    bool started = false;  // guidance started (event 5)
    bool ended = false;    // guidance ended (state 1, sub-state 0) after it started
    bool failed = false;   // a failed route-plan result came while guiding
    DriveEnd end = DriveEnd::kInputEnded;
    int messages = 0;
    long steps = 0;
    uint32_t driveMs = 0;  // from the start of guidance
};

// An engine run stepped on the manual clock by its maker: no threads; the
// caller moves the clock on and runs the turns (a drive, or a command that
// steps the engine under the logic layer's guidance).
class SteppedEngine {
public:
    // Starts engine stepped (demoSpeed m/s of the route demo; 0: the
    // configuration's). The engine stays the caller's.
    void Attach(navi::CNaviEngineGuidanceIF* engine, int demoSpeed = 0);
    // A maker for the guidance (context: a SteppedEngine): creates the
    // engine from the record and attaches it; null when it cannot be created.
    static navi::CNaviEngineGuidanceIF* Make(void* context, const navi::_NE_InitParam_t* param);
    // The geolocation period in ms.
    int PeriodMs() const;
    // Turns of the engine's queue until it is empty (or a bound is reached).
    void Turn();
    // After the clock moved on: the geolocation turn and the engine's. False
    // when the geolocation did no work in it (the demo stopped).
    bool Cycle();

private:
    navi::CNaviEngineControl* m_control = nullptr;
    uint32_t m_lastCycle = 0;
};

class SteppedDrive {
public:
    // Every fetched outbound message, in order.
    void SetSink(std::function<void(const LogicMessage&)> sink) { m_sink = std::move(sink); }
    // Lets ms of drive time pass (default: the process clock moves on).
    void SetTimePasser(std::function<void(uint32_t ms)> pass) { m_pass = std::move(pass); }
    // Called after every step with the drive time so far.
    void SetProgress(std::function<void(uint32_t driveMs)> progress) { m_progress = std::move(progress); }

    // The engine tick a drive starts at: the input's first tick, else a
    // fixed one, so that every run reads the same ticks.
    static uint32_t StartTick(const DriveInput* input);
    // Sets the engine tick to StartTick: the player hands over a track's
    // fixes with the ticks they were recorded with.
    static void MoveToStartTick(const DriveInput* input);

    // Runs the drive (input null for the demo). On the real clock it runs on
    // a manual clock of its own and switches back at the end; a caller
    // already on the manual clock (one that records audio on the drive's
    // timeline) keeps it. Either way MoveToStartTick comes first. False with why when
    // the engine, the plan or the input fails; a drive that ends without
    // arrival is no failure (see result).
    bool Run(const DriveTrip& trip, const DriveOptions& options, DriveInput* input, DriveResult* result,
             std::string* why);

private:
    void OnMessage(const LogicMessage& m);

    std::function<void(const LogicMessage&)> m_sink;
    std::function<void(uint32_t)> m_pass;
    std::function<void(uint32_t)> m_progress;
    DriveResult m_result;
    int m_firstOk = 0;            // the preference bit of the first route planned
    uint32_t m_firstFailure = 0;  // the status of the first failed result
    bool m_arrived = false;       // the arrival sub-state came while guiding
    bool m_lastPlanFailed = false;  // the newest route-plan result while guiding failed
    bool m_planned = false;
};

}  // namespace tamor_devkit
