/*
 * Plans and guides a route on the caller's thread by moving a manual clock and turning the engine
 * by hand. SteppedDrive::Run makes the engine calls; the messages they cause come back through the
 * harness into OnMessage, which sets the flags Run tests, so a turn has to come between a call and
 * the check of its effect. In the loop the clock moves first, then the input is fed, then
 * SteppedEngine::Cycle runs. Attach must come before Turn, Cycle and PeriodMs, because they use
 * the control it stores.
 */
#include "devkit/engine/SteppedDrive.h"

#include <cstring>
#include <memory>

#include "engine/guidance/navi_control/src/NaviEngineControl.h"
#include "engine/guidance/route_plan/RPDefine.h"
#include "engine/guidance/route_plan/RouteFactory.h"
#include "engine/guidance/util/NaviLog.h"
#include "platform/clock/ProcessClock.h"
#include "tools/datagen/RouteDataWriter.h"

namespace tamor_devkit {

namespace {

using tamor_platform::ProcessClock;

// The engine tick of a drive whose input sets none: the same on every run.
constexpr uint32_t kDriveStartTick = 10000000;
// Turns of the engine's queue per step at most: a handler may post to it
// (a reroute's result), which the next turn takes.
constexpr int kTurnsPerStep = 8;

navi::_NE_RouteNode_t NodeAt(const navi::_NE_Pos_t& p) {
    navi::_NE_RouteNode_t n;
    std::memset(&n, 0, sizeof n);
    n.type = 1;
    n.wayPos.pos = p;
    return n;
}

// Applies on every way out of Run once the engine exists, early returns included, and stops the
// engine before releasing it.
struct EngineDeleter {
    void operator()(navi::CNaviEngineGuidanceIF* e) const {
        e->Stop();
        navi::CNaviEngineGuidanceIF::Release(e);
    }
};

}  // namespace

bool TrackInput::Open(const std::string& gps, const std::string& sensor, std::string* why) {
    return m_feed.Open(gps, sensor, why);
}

bool TrackInput::Feed(navi::CNaviEngineGuidanceIF* engine, uint32_t now, std::string* why) {
    return m_feed.Feed(
        now, [engine](const navi::_GPS_Item_t& f) { engine->TriggerGPSPosChange(&f); },
        [engine](const navi::_NE_Sensor_Info_t& s) { engine->TriggerSensorInfo(&s); }, why);
}

// Due times count from here; m_next is not set back, so one object plays its fixes once.
bool FixInput::Start(std::string*) {
    m_start = NGetTickCount();
    return true;
}

bool FixInput::Feed(navi::CNaviEngineGuidanceIF* engine, uint32_t now, std::string*) {
    for (; m_next < m_fixes.size(); ++m_next) {
        const tamor_datagen::DriveFix& f = m_fixes[m_next];
        // Both sides are offsets: with a first fix at 1000 and this one at 3000, it is due once
        // 2000 ms have passed since Start. The loop stops at the first fix not yet due, so the
        // fixes must be in tick order.
        if (f.tick - m_fixes.front().tick > now - m_start) break;
        navi::_GPS_Item_t item;
        std::memset(&item, 0, sizeof item);
        // The fix carries the tick of its handing over, not its own, so fixes due in one step
        // share a tick.
        item.tick = now;
        item.x = f.lon;
        item.y = f.lat;
        item.speed = static_cast<float>(f.speed);
        item.angle = static_cast<float>(f.course);
        item.hPrecision = static_cast<float>(m_accuracy);
        item.source = 2;
        engine->TriggerGPSPosChange(&item);
        m_fedAt.push_back(now);
    }
    return true;
}

void FillGeneratedInitParam(LogicLayerHarness* harness, navi::_NE_InitParam_t* param, const std::string& folder) {
    harness->FillInitParam(param, folder);
    const std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
    // Comes after FillInitParam, which writes "0" to "33" into the same array; the name table must
    // be at least as large as that array.
    std::memcpy(param->districtFolders, names.data(), sizeof param->districtFolders);
}

void SteppedEngine::Attach(navi::CNaviEngineGuidanceIF* engine, int demoSpeed) {
    // Valid only for an engine whose real type is CNaviEngineControl, as the cast is not checked.
    m_control = static_cast<navi::CNaviEngineControl*>(engine);
    if (demoSpeed > 0) m_control->GetConfig().geoLocation.demoSpeed = demoSpeed;
    m_control->StartStepped();
    m_lastCycle = m_control->GetGeoControl().GetCycleStartTick();
}

navi::CNaviEngineGuidanceIF* SteppedEngine::Make(void* context, const navi::_NE_InitParam_t* param) {
    navi::CNaviEngineGuidanceIF* engine = navi::CNaviEngineGuidanceIF::Create(param);
    if (engine) static_cast<SteppedEngine*>(context)->Attach(engine);
    return engine;
}

int SteppedEngine::PeriodMs() const {
    const int period = m_control->GetGeoControl().GetPeriodMs();
    // Run adds this period to its drive time, so a value of 0 would keep its loop from ever
    // reaching the limit.
    return period > 0 ? period : 1000;
}

void SteppedEngine::Turn() {
    for (int i = 0; i < kTurnsPerStep && m_control->RunCycle() > 0; ++i) {
    }
}

const char* DriveEndText(DriveEnd end) {
    switch (end) {
        case DriveEnd::kInputEnded:
            return "the input ended before the destination";
        case DriveEnd::kArrived:
            return "guidance ended at the destination";
        case DriveEnd::kFailedPlan:
            return "guidance ended after a failed plan";
        case DriveEnd::kStopped:
            return "guidance was stopped before the destination";
        case DriveEnd::kTimeLimit:
            return "the drive reached its time limit before the destination (the input had not ended)";
    }
    return "";
}

bool SteppedEngine::Cycle() {
    navi::CGeoLocationControl& geo = m_control->GetGeoControl();
    geo.RunCycle();
    Turn();
    const uint32_t cycle = geo.GetCycleStartTick();
    // Work shows as a new cycle start tick, so the clock must move between two calls.
    const bool worked = cycle != m_lastCycle;
    m_lastCycle = cycle;
    return worked;
}

uint32_t SteppedDrive::StartTick(const DriveInput* input) {
    const uint32_t first = input ? input->FirstTick() : 0;
    return first ? first : kDriveStartTick;
}

void SteppedDrive::MoveToStartTick(const DriveInput* input) {
    const uint32_t start = StartTick(input);
    if (NGetTickCount() != start) SetEngineTick(start);
}

void SteppedDrive::OnMessage(const LogicMessage& m) {
    ++m_result.messages;
    const navi::_NE_OutMessage_t& r = m.record;
    if (r.type == navi::kOutRouteResult) {
        const navi::_RP_RouteResult_t& res = r.content.result;
        // Until Run sets m_planned, results belong to the first plan: the first success gives the
        // route to select, the first failure the reason to report.
        if (!m_planned && res.status == navi::kRouteStatusOk && !m_firstOk) m_firstOk = static_cast<int>(res.calcMode);
        if (!m_planned && res.status != navi::kRouteStatusOk && !m_firstFailure) m_firstFailure = res.status;
        // A choose status counts neither way and leaves m_lastPlanFailed as it was.
        if (m_result.started && res.status != navi::kRouteStatusOk && res.status != navi::kRouteStatusChoose) {
            m_result.failed = true;
            m_lastPlanFailed = true;
        } else if (m_result.started && res.status == navi::kRouteStatusOk) {
            m_lastPlanFailed = false;
        }
    } else if (r.type == navi::kOutEvent && r.content.event.event == 5) {
        m_result.started = true;
    } else if (r.type == navi::kOutNaviStatus && m_result.started && r.content.status.guideSubState == 5) {
        // Kept in a flag because the end comes in another message, whose sub-state is 0.
        m_arrived = true;
    } else if (r.type == navi::kOutNaviStatus && m_result.started && r.content.status.guideState == 1 &&
               r.content.status.guideSubState == 0 && !m_result.ended) {
        m_result.ended = true;
        // A failed reroute that guidance got over is no cause of the end.
        m_result.end = m_arrived ? DriveEnd::kArrived : (m_lastPlanFailed ? DriveEnd::kFailedPlan : DriveEnd::kStopped);
    }
    if (m_sink) m_sink(m);
}

bool SteppedDrive::Run(const DriveTrip& trip, const DriveOptions& options, DriveInput* input, DriveResult* result,
                       std::string* why) {
    m_result = DriveResult();
    m_firstOk = 0;
    m_firstFailure = 0;
    m_arrived = false;
    m_lastPlanFailed = false;
    m_planned = false;
    if (!options.demo && !input) {
        *why = "a drive needs the route demo or an input";
        return false;
    }
    if (trip.vias.size() > 4) {
        *why = "at most four via points";
        return false;
    }
    // A clock that is already manual stays as its caller set it. clockBack is declared before the
    // harness and the engine, so it is destroyed after them and the engine stops while the clock
    // is still manual.
    const bool ownClock = !ProcessClock::IsManual();
    if (ownClock) ProcessClock::UseManual();
    struct ClockBack {
        bool own;
        ~ClockBack() {
            if (own) ProcessClock::UseReal();
        }
    } clockBack{ownClock};
    MoveToStartTick(input);
    if (input && input->StartTime()) ProcessClock::PinWallClock(input->StartTime());

    LogicLayerHarness harness;
    harness.SetForwardAll(true);
    harness.SetSink([this](const LogicMessage& m) { OnMessage(m); });
    navi::_NE_InitParam_t param;
    if (!tamor_datagen::RouteDataWhole(trip.data, why)) return false;
    FillGeneratedInitParam(&harness, &param, trip.data);
    std::unique_ptr<navi::CNaviEngineGuidanceIF, EngineDeleter> engine(navi::CNaviEngineGuidanceIF::Create(&param));
    if (!engine) {
        *why = "the engine cannot be created (out of memory)";
        return false;
    }
    harness.SetEngine(engine.get());
    SteppedEngine stepped;
    stepped.Attach(engine.get(), options.demoSpeed);
    auto turn = [&stepped] { stepped.Turn(); };
    auto refused = [why](const char* slot, int r) {
        *why = std::string(slot) + " answered " + navi::NaviEngineResultText(r) + " (" + std::to_string(r) + ")";
        return false;
    };

    // The logic layer's calling order.
    int r = engine->SetCalcMode(trip.preferenceBits);
    if (r != navi::kNEResultOk) return refused("SetCalcMode", r);
    turn();
    const navi::_NE_RouteNode_t start = NodeAt(trip.from);
    r = engine->SetStartPos(&start);
    if (r != navi::kNEResultOk) return refused("SetStartPos", r);
    navi::CRouteNodeArray dests;
    for (const navi::_NE_Pos_t& v : trip.vias) {
        navi::_NE_RouteNode_t node = NodeAt(v);
        dests.Add(node);
    }
    navi::_NE_RouteNode_t end = NodeAt(trip.to);
    dests.Add(end);
    r = engine->SetDests(&dests);
    if (r != navi::kNEResultOk) return refused("SetDests", r);
    r = engine->CalcRoute(&m_result.calcId, &trip.departure, 0);
    if (r != navi::kNEResultOk) return refused("CalcRoute", r);
    turn();
    // The turn above ran the plan and its results came through OnMessage; later results no longer
    // change m_firstOk or m_firstFailure.
    m_planned = true;
    if (!m_firstOk) {
        *why = m_firstFailure
                   ? "no route was planned: " + navi::RouteStatusText(m_firstFailure, navi::RPPlanner::Offline)
                   : std::string("no route was planned");
        return false;
    }
    m_result.selected = m_firstOk;
    engine->SelectRoute(m_firstOk);
    turn();
    engine->SetLocateMode(options.demo ? 2 : 1);
    if (input) {
        if (!input->Start(why)) return false;
    }
    engine->StartRouteGuide();
    turn();
    if (!m_result.started) {
        if (input) input->Stop();
        *why = "guidance did not start";
        return false;
    }

    const int period = stepped.PeriodMs();
    uint32_t tail = 0;
    bool ok = true;
    while (!m_result.ended && m_result.driveMs < options.limitMs) {
        // A passer replaces the clock's advance and has to move the engine tick on itself: now is
        // read afterwards, while driveMs grows by the period either way.
        if (m_pass)
            m_pass(static_cast<uint32_t>(period));
        else
            ProcessClock::Advance(static_cast<uint64_t>(period));
        m_result.driveMs += static_cast<uint32_t>(period);
        const uint32_t now = NGetTickCount();
        // Fed before the cycle, so that a fix is there in the step it falls due. A failure leaves
        // the loop instead of returning, so the input is still stopped and the result so far
        // handed out.
        if (input && !input->Feed(engine.get(), now, why)) {
            ok = false;
            break;
        }
        const bool worked = stepped.Cycle();
        ++m_result.steps;
        if (m_progress) m_progress(m_result.driveMs);
        // The input ended, or the demo stopped working: a little more time
        // for what is still under way, then the drive is over.
        const bool idle = input ? input->Ended(now) : !worked;
        // Idle steps must follow one another: a step that is not idle sets tail back to 0. With a
        // period of 1000 and tailMs 5000, the sixth idle step in a row gives 6000 and ends the
        // loop, with end still at its default, kInputEnded.
        tail = idle ? tail + static_cast<uint32_t>(period) : 0;
        if (tail > options.tailMs) break;
    }
    // Stopped at the limit with input still to come (a fix dated far ahead of
    // the one before it): no input that ended.
    if (!m_result.ended && m_result.driveMs >= options.limitMs && tail == 0) m_result.end = DriveEnd::kTimeLimit;
    if (input) input->Stop();
    // The engine goes before m_result is copied, so messages sent while it stops are still
    // counted.
    engine.reset();
    // The early returns above do not get here, so result is left untouched when planning or the
    // start of guidance fails.
    if (result) *result = m_result;
    return ok;
}

}  // namespace tamor_devkit
