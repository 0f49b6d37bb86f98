// Drives through the whole engine on the generated region, stepped on the
// manual clock in the logic layer's calling order: the route demo from the
// calculation to arrival, and a replayed track that leaves the planned
// route, is rerouted and arrives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devkit/engine/SpokenDistance.h"
#include "devkit/engine/SteppedDrive.h"
#include "devkit/region/TripPlanner.h"
#include "devkit/region/WrongTurn.h"
#include "engine/guidance/driver_guide/src/routeguide_voice.h"
#include "engine/guidance/navi_control/src/NaviEngineControl.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviText.h"
#include "engine/voice/src/voice_control.h"
#include "platform/clock/ProcessClock.h"
#include "testsupport/TempDir.h"
#include "testsupport/route/OfflineTrip.h"
#include "tools/datagen/DriveModel.h"
#include "tools/datagen/TrackWriter.h"
#include "vi/vos/vsi/VFileReplacer.h"

namespace navi {
namespace {

using tamor_devkit::LogicMessage;

// The trip of the map-match tests across the tiny region, and a via point
// north of its direct route.
constexpr double kFromX = 115.001, kFromY = 39.001, kToX = 115.09, kToY = 39.03;
const _NE_Pos_t kOffRouteVia{115.035, 39.036};

// The text of an engine prompt of one voice code, as the voice code table
// expands it in voice mode 1.
std::string PromptText(int code) {
    CRGVCContainer codes;
    _tamor_vi::CVString tokens;
    CRGVCContainer::AppendVoiceCode(tokens, code);
    CRGVCContainer::AppendVoiceCode(tokens, 114);
    unsigned short* text = nullptr;
    int length = 0;
    if (codes.GetVoice(1, tokens, &text, &length) != 1 || !text) return "";
    const std::string out = NWideToUtf8(text);
    NFree(text);
    return out;
}

// Metres from p to the nearest segment of line (plain flat-earth geometry
// over a few kilometres, in the engine's metres).
double DistanceToLine(const _NE_Pos_t& p, const std::vector<_NE_Pos_t>& line) {
    const double my = navi::kNEMetresPerDegree, mx = my * std::cos(p.y * M_PI / 180.0);
    double best = 1e18;
    for (size_t i = 1; i < line.size(); ++i) {
        const double ax = (line[i - 1].x - p.x) * mx, ay = (line[i - 1].y - p.y) * my;
        const double bx = (line[i].x - p.x) * mx, by = (line[i].y - p.y) * my;
        const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? -(ax * dx + ay * dy) / len2 : 0;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        const double cx = ax + t * dx, cy = ay + t * dy;
        best = std::min(best, std::sqrt(cx * cx + cy * cy));
    }
    return best;
}

using tamor_devkit::FixInput;

// The bearing of a line's start: from its first point to its first point
// 20 m on (or its last).
double StartBearing(const std::vector<_NE_Pos_t>& line) {
    size_t k = 1;
    while (k + 1 < line.size() && NE_GetGeoDistance(&line[0], &line[k]) < 20) ++k;
    return NE_GetBearing(&line[0], &line[k]);
}

class NaviEngineEndToEndTest : public testing::Test {
protected:
    std::vector<LogicMessage> Drive(const std::string& data, const tamor_devkit::DriveOptions& options,
                                    tamor_devkit::DriveInput* input, tamor_devkit::DriveResult* result) {
        tamor_devkit::DriveTrip trip;
        trip.data = data;
        trip.from = _NE_Pos_t{kFromX, kFromY};
        trip.to = _NE_Pos_t{kToX, kToY};
        std::vector<LogicMessage> out;
        tamor_devkit::SteppedDrive drive;
        drive.SetSink([&out](const LogicMessage& m) { out.push_back(m); });
        std::string why;
        EXPECT_TRUE(drive.Run(trip, options, input, result, &why)) << why;
        return out;
    }
    std::vector<LogicMessage> DriveDetour(const _NE_Pos_t& via, tamor_devkit::DriveResult* result);
    // A drive of fixes (the receiver stating sigma) guided from `from` to
    // `to` on data, the car leaving the route between fixes at - 1 and at,
    // on the morning the test routes are planned for (2024-05-17 09:00: a
    // reroute is planned for the time of day).
    struct WrongTurnDrive {
        tamor_devkit::DriveResult result;
        uint32_t passed = 0;                                             // tick of fix at - 1: the car at the junction
        std::vector<uint32_t> reroutes;                                  // ticks of reroute results
        std::vector<uint32_t> dings;                                     // ticks of off-route prompts
        std::vector<std::pair<uint32_t, std::vector<_NE_Pos_t>>> lines;  // route lines posted, with their ticks
        std::vector<uint32_t> fedAt;                                     // tick each fix was handed over at
        // Reroute results from the junction on.
        int ReroutesAfter() const {
            int after = 0;
            for (const uint32_t t : reroutes) after += t >= passed;
            return after;
        }
    };
    static void DriveWrongTurn(const std::string& data, const _NE_Pos_t& from, const _NE_Pos_t& to,
                               const std::vector<tamor_datagen::DriveFix>& fixes, size_t at, double sigma,
                               WrongTurnDrive* out) {
        FixInput input(fixes, sigma);
        input.SetStartTime(1715936400);
        tamor_devkit::DriveTrip trip;
        trip.data = data;
        trip.from = from;
        trip.to = to;
        tamor_devkit::SteppedDrive drive;
        drive.SetSink([out](const LogicMessage& m) {
            if (m.record.type == kOutRouteResult && m.record.content.result.async == 1)
                out->reroutes.push_back(NGetTickCount());
            if (m.record.type == kOutVoice && m.record.content.voice.voiceType == CNaviEngineControl::kVoiceYaw)
                out->dings.push_back(m.record.content.voice.tick);
            if (m.record.type == kOutMapRefresh && m.record.content.refresh.kind == kRefreshRouteLine)
                out->lines.emplace_back(NGetTickCount(), m.points);
        });
        std::string why;
        ASSERT_TRUE(drive.Run(trip, tamor_devkit::DriveOptions(), &input, &out->result, &why)) << why;
        ASSERT_TRUE(out->result.started);
        out->passed = input.FedAt(at - 1);
        ASSERT_NE(out->passed, 0u);
        for (size_t i = 0; i < fixes.size(); ++i) out->fedAt.push_back(input.FedAt(i));
    }
    // The first new route after the junction starts the way the car goes:
    // within 60 degrees of its true course (the line it drives, where the
    // last fix handed over before the route came was taken).
    static void ExpectTheNewRouteTheWayTheCarGoes(const WrongTurnDrive& d,
                                                  const std::vector<tamor_datagen::DriveFix>& fixes, size_t at,
                                                  const tamor_datagen::DriveModel& model) {
        const std::pair<uint32_t, std::vector<_NE_Pos_t>>* first = nullptr;
        for (const auto& l : d.lines)
            if (!first && l.first >= d.passed && l.second.size() >= 2) first = &l;
        ASSERT_NE(first, nullptr) << "no new route";
        size_t fed = at - 1;
        while (fed + 1 < fixes.size() && d.fedAt[fed + 1] != 0 && d.fedAt[fed + 1] <= first->first) ++fed;
        double course = 0;
        model.PositionAt(fixes[fed].lineDist, &course);
        const double start = StartBearing(first->second);
        EXPECT_LT(NE_GetAngleDiff(start, course), 60)
            << "the new route starts at " << start << " degrees, the car drives " << course;
    }
    static std::vector<int> Events(const std::vector<LogicMessage>& ms) {
        std::vector<int> out;
        for (const LogicMessage& m : ms)
            if (m.record.type == kOutEvent) out.push_back(m.record.content.event.event);
        return out;
    }
    static std::vector<const LogicMessage*> Refreshes(const std::vector<LogicMessage>& ms, int kind) {
        std::vector<const LogicMessage*> out;
        for (const LogicMessage& m : ms)
            if (m.record.type == kOutMapRefresh && m.record.content.refresh.kind == kind) out.push_back(&m);
        return out;
    }
    static std::vector<const LogicMessage*> Voices(const std::vector<LogicMessage>& ms, int voiceType) {
        std::vector<const LogicMessage*> out;
        for (const LogicMessage& m : ms)
            if (m.record.type == kOutVoice && m.record.content.voice.voiceType == voiceType) out.push_back(&m);
        return out;
    }
};

TEST_F(NaviEngineEndToEndTest, RouteDemoFromCalculationToArrival) {
    tamor_test::OfflineTrip trip;
    ASSERT_TRUE(trip.Plan(kFromX, kFromY, kToX, kToY));
    tamor_devkit::DriveOptions options;
    options.demo = true;
    options.demoSpeed = 30;
    tamor_devkit::DriveResult result;
    const std::vector<LogicMessage> out = Drive(trip.Dir(), options, nullptr, &result);
    ASSERT_TRUE(result.started);
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.end, tamor_devkit::DriveEnd::kArrived);
    EXPECT_FALSE(result.failed);

    // Preferences set, calculated, selected, guidance started.
    const std::vector<int> events = Events(out);
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(std::vector<int>(events.begin(), events.begin() + 4), (std::vector<int>{1, 2, 4, 5}));
    ASSERT_FALSE(Refreshes(out, kRefreshStart).empty());
    ASSERT_FALSE(Refreshes(out, kRefreshDest).empty());
    EXPECT_NEAR(Refreshes(out, kRefreshDest).front()->points.at(0).x, kToX, 1e-9);
    const std::vector<const LogicMessage*> lines = Refreshes(out, kRefreshRouteLine);
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<_NE_Pos_t>& line = lines[0]->points;
    ASSERT_GE(line.size(), 2u);
    EXPECT_EQ(lines[0]->record.content.refresh.route, result.selected);

    // The vehicle moves along the line, its route distance never going back,
    // until it arrives (sub-state 5); the demo then puts it back at the start.
    std::vector<const LogicMessage*> vehicle;
    for (const LogicMessage& m : out) {
        if (m.record.type == kOutNaviStatus && m.record.content.status.guideSubState == 5) break;
        if (m.record.type == kOutMapRefresh && m.record.content.refresh.kind == kRefreshVehicle) vehicle.push_back(&m);
    }
    ASSERT_GT(vehicle.size(), 50u);
    int lastDist = -1, onLine = 0;
    for (const LogicMessage* m : vehicle) {
        const int d = m->record.content.refresh.routeDist;
        EXPECT_GE(d, lastDist);
        lastDist = d;
        onLine += DistanceToLine(m->points.at(0), line) < 2.0;
    }
    EXPECT_EQ(onLine, static_cast<int>(vehicle.size()));
    EXPECT_GT(lastDist, 1000);

    // The result prompt of the calculation, the start prompt of the demo,
    // guidance prompts, the stop prompt of the demo last.
    std::vector<const LogicMessage*> voices;
    for (const LogicMessage& m : out)
        if (m.record.type == kOutVoice) voices.push_back(&m);
    ASSERT_GE(voices.size(), 4u);
    EXPECT_EQ(voices[0]->record.content.voice.voiceType, CNaviEngineControl::kVoiceRouteResult);
    EXPECT_EQ(voices[1]->record.content.voice.voiceType, CNaviEngineControl::kVoiceGuideStartStop);
    EXPECT_EQ(voices[1]->text, PromptText(12));
    EXPECT_EQ(voices.back()->record.content.voice.voiceType, CNaviEngineControl::kVoiceGuideStartStop);
    EXPECT_EQ(voices.back()->text, PromptText(13));
    int guidance = 0;
    for (size_t i = 2; i + 1 < voices.size(); ++i) {
        const int type = voices[i]->record.content.voice.voiceType;
        guidance += type != 17 && type != 18 && type < 23;
    }
    EXPECT_GT(guidance, 0);
    // Guidance ended in state 1, sub-state 0.
    const LogicMessage* last = nullptr;
    for (const LogicMessage& m : out)
        if (m.record.type == kOutNaviStatus) last = &m;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->record.content.status.guideState, 1);
    EXPECT_EQ(last->record.content.status.guideSubState, 0);
}

TEST_F(NaviEngineEndToEndTest, TrackLeavingTheRouteIsReroutedAndArrives) {
    // The track is driven by way of a point off the direct route; the
    // engine plans the direct route.
    tamor_test::OfflineTrip direct, detour;
    ASSERT_TRUE(direct.Plan(kFromX, kFromY, kToX, kToY));
    ASSERT_TRUE(detour.Plan(kFromX, kFromY, kToX, kToY, {kOffRouteVia}));
    ASSERT_GT(detour.Route()->GetLength(), direct.Route()->GetLength() + 500);
    tamor_devkit::DriveResult result;
    const std::vector<LogicMessage> out = DriveDetour(kOffRouteVia, &result);
    ASSERT_TRUE(result.started);

    // Off the route: the off-route prompt, then a reroute's result with
    // status 0 and its route line.
    const std::vector<const LogicMessage*> yaw = Voices(out, CNaviEngineControl::kVoiceYaw);
    ASSERT_FALSE(yaw.empty());
    EXPECT_EQ(yaw[0]->text, PromptText(7));
    int rerouted = 0;
    for (const LogicMessage& m : out)
        rerouted += m.record.type == kOutRouteResult && m.record.content.result.async == 1 &&
                    m.record.content.result.status == 0;
    EXPECT_GE(rerouted, 1);
    EXPECT_GE(Refreshes(out, kRefreshRouteLine).size(), 2u);
    // And arrival: the real-position stop prompt, guidance over.
    EXPECT_TRUE(result.ended);
    EXPECT_FALSE(result.failed);
    const std::vector<const LogicMessage*> stops = Voices(out, CNaviEngineControl::kVoiceGuideStartStop);
    ASSERT_GE(stops.size(), 2u);
    EXPECT_EQ(stops.front()->text, PromptText(14));
    EXPECT_EQ(stops.back()->text, PromptText(15));
}

// A car that leaves its route out of the route data cannot be rerouted
// there; guidance goes on, the driver hears of the failure once, and the
// reroute is tried again as the car drives back in, to arrival.
TEST_F(NaviEngineEndToEndTest, FailedRerouteOutOfTheDataIsTriedAgainAndGuidanceGoesOn) {
    tamor_test::OfflineTrip direct;
    ASSERT_TRUE(direct.Plan(kFromX, kFromY, kToX, kToY));
    // Along the route for 2.5 km, 2 km south out of the data (the region
    // begins at 39.0 degrees) and back, then on along the route.
    std::vector<tamor_datagen::GeoPt> line;
    const std::vector<_NE_Pos_t> route = direct.Line();
    double along = 0;
    size_t i = 1;
    line.push_back({route[0].x, route[0].y});
    for (; i < route.size(); ++i) {
        const tamor_datagen::GeoPt a{route[i - 1].x, route[i - 1].y}, b{route[i].x, route[i].y};
        const double d = tamor_datagen::DriveModel::Distance(a, b);
        if (along + d >= 2500) {
            const double f = (2500 - along) / d;
            line.push_back({a.lon + f * (b.lon - a.lon), a.lat + f * (b.lat - a.lat)});
            break;
        }
        along += d;
        line.push_back(b);
    }
    ASSERT_LT(i, route.size());
    const tamor_datagen::GeoPt turnOff = line.back();
    line.push_back({turnOff.lon, 38.985});
    line.push_back(turnOff);
    for (; i < route.size(); ++i) line.push_back({route[i].x, route[i].y});
    tamor_datagen::DriveOptions drive;
    drive.speed = 14;
    FixInput input(tamor_datagen::DriveModel(line, drive).Fixes());
    tamor_devkit::DriveResult result;
    const std::vector<LogicMessage> out = Drive(direct.Dir(), tamor_devkit::DriveOptions(), &input, &result);
    ASSERT_TRUE(result.started);

    // One failed reroute is posted and spoken; the route line is never
    // cleared and guidance never ends before the arrival.
    int failures = 0, cleared = 0, endedEarly = 0;
    bool arrived = false;
    for (const LogicMessage& m : out) {
        const _NE_OutMessage_t& r = m.record;
        failures += r.type == kOutRouteResult && r.content.result.async && r.content.result.status != 0;
        cleared += r.type == kOutMapRefresh && r.content.refresh.kind == kRefreshRouteCleared;
        if (r.type == kOutNaviStatus && r.content.status.guideSubState == 5) arrived = true;
        endedEarly += !arrived && r.type == kOutNaviStatus && r.content.status.guideState == 1 &&
                      r.content.status.guideSubState == 0;
    }
    EXPECT_EQ(failures, 1);
    int failurePrompts = 0;
    for (const LogicMessage* v : Voices(out, CNaviEngineControl::kVoiceRouteResult))
        failurePrompts += v->text == PromptText(5);
    EXPECT_EQ(failurePrompts, failures);
    EXPECT_EQ(endedEarly, 0);
    EXPECT_TRUE(arrived);
    EXPECT_TRUE(result.ended);
    // The end is told by its cause: the arrival, not the failure before it.
    EXPECT_TRUE(result.failed);
    EXPECT_STREQ(tamor_devkit::DriveEndText(result.end), "guidance ended at the destination");
    const std::vector<const LogicMessage*> stops = Voices(out, CNaviEngineControl::kVoiceGuideStartStop);
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.back()->text, PromptText(15));
    EXPECT_EQ(cleared, 1) << "the route line is cleared at the arrival only";
}

// A fix dated far ahead of the one before it holds the rest of the input
// back until its time: a drive that runs to its time limit waiting for it
// says so, rather than that its input ended.
TEST_F(NaviEngineEndToEndTest, ADriveStoppedAtItsTimeLimitSaysSo) {
    tamor_test::OfflineTrip trip;
    ASSERT_TRUE(trip.Plan(kFromX, kFromY, kToX, kToY));
    std::vector<tamor_datagen::GeoPt> line;
    for (const _NE_Pos_t& p : trip.Line()) line.push_back({p.x, p.y});
    std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(line, tamor_datagen::DriveOptions()).Fixes();
    ASSERT_GT(fixes.size(), 20u);
    fixes.resize(20);
    fixes[10].tick += 3600000;
    FixInput input(fixes);
    tamor_devkit::DriveOptions options;
    options.limitMs = 60000;
    tamor_devkit::DriveResult result;
    Drive(trip.Dir(), options, &input, &result);
    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.ended);
    EXPECT_EQ(result.end, tamor_devkit::DriveEnd::kTimeLimit) << tamor_devkit::DriveEndText(result.end);
}

// Drives a track by way of via (off the direct route) while the engine guides
// along the direct route.
std::vector<LogicMessage> NaviEngineEndToEndTest::DriveDetour(const _NE_Pos_t& via, tamor_devkit::DriveResult* result) {
    tamor_test::OfflineTrip detour;
    EXPECT_TRUE(detour.Plan(kFromX, kFromY, kToX, kToY, {via}));
    std::vector<tamor_datagen::GeoPt> line;
    for (const _NE_Pos_t& p : detour.Line()) line.push_back({p.x, p.y});
    tamor_datagen::DriveOptions drive;
    drive.speed = 14;
    const std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(line, drive).Fixes();
    std::string text;
    EXPECT_TRUE(tamor_datagen::GpsTrackText(fixes, tamor_datagen::TrackWriteOptions(), &text));
    tamor_test::TempDir dir;
    const std::string path = dir.path() + "/detour.track";
    EXPECT_TRUE(_tamor_vi::CVFileReplacer::WriteWhole(path, text.data(), text.size()));
    tamor_devkit::TrackInput input;
    std::string why;
    EXPECT_TRUE(input.Open(path, "", &why)) << why;
    return Drive(detour.Dir(), tamor_devkit::DriveOptions(), &input, result);
}

// A car that turns off its route is rerouted once, from where it is and the
// way it is going: the new route starts at the car and leads on in its
// direction (not from the junction behind it, through the missed turn
// again), and guidance speaks on the new route within 10 s, before any
// further off-route prompt.
TEST_F(NaviEngineEndToEndTest, AWrongTurnIsReroutedOnceFromWhereTheCarIs) {
    tamor_devkit::DriveResult result;
    const std::vector<LogicMessage> out = DriveDetour(kOffRouteVia, &result);
    ASSERT_TRUE(result.started);
    auto isVoice = [](const LogicMessage& m, int type) {
        return m.record.type == kOutVoice && m.record.content.voice.voiceType == type;
    };
    size_t ding = 0;
    while (ding < out.size() && !isVoice(out[ding], CNaviEngineControl::kVoiceYaw)) ++ding;
    ASSERT_LT(ding, out.size()) << "the detour leaves the route";
    size_t rerouted = ding;
    while (rerouted < out.size() &&
           !(out[rerouted].record.type == kOutRouteResult && out[rerouted].record.content.result.async == 1 &&
             out[rerouted].record.content.result.status == 0))
        ++rerouted;
    ASSERT_LT(rerouted, out.size()) << "the departure is rerouted";
    const uint32_t at = out[ding].record.content.voice.tick;

    // The new route's line (posted before its result), and where the car
    // was and where it was heading: its last two distinct markers before.
    size_t lineAt = ding;
    while (lineAt < out.size() &&
           !(out[lineAt].record.type == kOutMapRefresh && out[lineAt].record.content.refresh.kind == kRefreshRouteLine))
        ++lineAt;
    ASSERT_LT(lineAt, out.size());
    const LogicMessage* line = &out[lineAt];
    std::vector<_NE_Pos_t> car;
    for (size_t i = 0; i < lineAt; ++i)
        if (out[i].record.type == kOutMapRefresh && out[i].record.content.refresh.kind == kRefreshVehicle &&
            !out[i].points.empty() && (car.empty() || NE_GetGeoDistance(&car.back(), &out[i].points[0]) > 1))
            car.push_back(out[i].points[0]);
    ASSERT_GE(car.size(), 2u);
    const _NE_Pos_t here = car.back();
    const double heading = NE_GetBearing(&car[car.size() - 2], &here);
    ASSERT_GE(line->points.size(), 2u);
    EXPECT_LT(NE_GetGeoDistance(&line->points[0], &here), 30) << "the new route starts at the car";
    size_t ahead = 1;
    while (ahead + 1 < line->points.size() && NE_GetGeoDistance(&line->points[0], &line->points[ahead]) < 20) ++ahead;
    EXPECT_LT(NE_GetAngleDiff(NE_GetBearing(&line->points[0], &line->points[ahead]), heading), 60)
        << "the new route leads on the way the car goes (" << heading << " degrees)";

    // Guidance on the new route speaks before any further off-route prompt,
    // within 10 s; no second off-route prompt within those 10 s.
    uint32_t spoken = 0, nextDing = 0;
    for (size_t i = rerouted + 1; i < out.size() && !nextDing; ++i) {
        const _NE_Voice_MessageContent_t& v = out[i].record.content.voice;
        if (isVoice(out[i], CNaviEngineControl::kVoiceYaw)) nextDing = v.tick;
        if (!spoken && out[i].record.type == kOutVoice && (v.voiceType == 21 || v.voiceType == 22) &&
            !out[i].text.empty())
            spoken = v.tick;
    }
    ASSERT_NE(spoken, 0u) << "nothing said on the new route before the next off-route prompt";
    EXPECT_LE(spoken - at, 10000u);
    if (nextDing) EXPECT_GT(nextDing - at, 10000u) << "a second reroute right after the first";
    EXPECT_TRUE(result.ended);
}

TEST_F(NaviEngineEndToEndTest, FixesNotYetMatchedAfterARerouteKeepTheirPosition) {
    // South-east of the direct route: rerouted again and again, and after
    // each new route the matcher hands back results it has not placed yet.
    tamor_devkit::DriveResult result;
    const std::vector<LogicMessage> out = DriveDetour(_NE_Pos_t{115.06, 39.005}, &result);
    ASSERT_TRUE(result.started);
    int rerouted = 0;
    for (const LogicMessage& m : out) rerouted += m.record.type == kOutRouteResult && m.record.content.result.async;
    ASSERT_GE(rerouted, 2);
    // No vehicle marker and no rerouted line starts from (0, 0).
    for (const int kind : {kRefreshVehicle, kRefreshRouteLine})
        for (const LogicMessage* m : Refreshes(out, kind))
            for (const _NE_Pos_t& p : m->points) {
                EXPECT_GT(p.x, 114.9) << "kind " << kind << " id " << m->record.id;
                EXPECT_GT(p.y, 38.9) << "kind " << kind << " id " << m->record.id;
            }
    EXPECT_TRUE(result.ended);
}

// A drive at 14 m/s whose fixes are off by sigma metres a axis, seeded.
struct NoisyDrive {
    double sigma;
    uint64_t seed;
    tamor_datagen::DriveOptions Options() const {
        tamor_datagen::DriveOptions o;
        o.speed = 14;
        o.noise = sigma;
        o.seed = seed;
        return o;
    }
};

// Cuts a drive 30 s past the junction of its wrong turn: the index of its
// first fix there, 0 when the drive does not get 30 s beyond it.
size_t KeepThirtySecondsPast(double junction, std::vector<tamor_datagen::DriveFix>* fixes) {
    size_t at = 0;
    while (at < fixes->size() && (*fixes)[at].lineDist < junction) ++at;
    if (at == 0 || at + 30 >= fixes->size()) return 0;
    fixes->resize(at + 30);
    return at;
}

// A car that takes another road where its route turns, in the noise of a
// poor receiver (stating its real accuracy), and then follows that road to
// the destination: one departure, one reroute. The new route starts where
// the car is, so nothing sends it back through the junction it left.
TEST_F(NaviEngineEndToEndTest, AWrongTurnInNoiseIsReroutedOnce) {
    tamor_test::OfflineTrip direct;
    ASSERT_TRUE(direct.Plan(kFromX, kFromY, kToX, kToY));
    std::vector<tamor_datagen::GeoPt> route;
    for (const _NE_Pos_t& p : direct.Line()) route.push_back({p.x, p.y});
    tamor_devkit::WrongTurn turn;
    ASSERT_TRUE(tamor_devkit::FindWrongTurn(direct.Model(), direct.Dir(), route, {kToX, kToY}, 400, &turn));
    const NoisyDrive cases[] = {{15, 1}, {15, 2}, {25, 1}, {25, 2}, {25, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sigma " << c.sigma << " seed " << c.seed);
        tamor_datagen::DriveOptions o = c.Options();
        std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(turn.line, o).Fixes();
        const size_t at = KeepThirtySecondsPast(turn.junction, &fixes);
        ASSERT_GT(at, 0u);
        WrongTurnDrive d;
        DriveWrongTurn(direct.Dir(), _NE_Pos_t{kFromX, kFromY}, _NE_Pos_t{kToX, kToY}, fixes, at, c.sigma, &d);
        if (HasFatalFailure()) return;
        EXPECT_EQ(d.ReroutesAfter(), 1) << "reroutes after leaving the route";
    }
}

// The trip planned (the route guided, as the drive plans it, for no hour)
// and a wrong turn 400 m or more into it.
void PlanWithWrongTurn(double fromX, double fromY, double toX, double toY, tamor_test::OfflineTrip* direct,
                       std::vector<tamor_datagen::GeoPt>* route, tamor_devkit::WrongTurn* turn) {
    ASSERT_TRUE(direct->Plan(fromX, fromY, toX, toY));
    CRPConfig config;
    CRoutePlanIF plan;
    CRoute* planned = nullptr;
    std::string why;
    ASSERT_TRUE(tamor_devkit::PlanEngineRoute(direct->Dir(), {fromX, fromY, ""}, {}, {toX, toY, ""},
                                              _NE_CalcRouteTime_t{0, 0, 0}, &config, &plan, &planned, &why))
        << why;
    *route = tamor_devkit::RouteLine(*planned);
    ASSERT_TRUE(tamor_devkit::FindWrongTurn(direct->Model(), direct->Dir(), *route, {toX, toY}, 400, turn));
}

// A wrong turn onto a two-way road in noise, the receiver stating its real
// accuracy, the car slowing to 5 m/s for the turn (the bearings of its
// fixes then span the turn and carry little weight): the first new route
// starts the way the car goes on the road it took (against the car's true
// course where it was when the route came), so no second reroute follows.
TEST_F(NaviEngineEndToEndTest, TheNewRouteAfterAWrongTurnStartsTheWayTheCarGoes) {
    // A trip whose wrong turn 900 m in leads north, a block short of the
    // destination's road.
    constexpr double kTripFromX = 115.011965, kTripFromY = 39.008586, kTripToX = 115.034474, kTripToY = 39.029367;
    tamor_test::OfflineTrip direct;
    std::vector<tamor_datagen::GeoPt> route;
    tamor_devkit::WrongTurn turn;
    ASSERT_NO_FATAL_FAILURE(PlanWithWrongTurn(kTripFromX, kTripFromY, kTripToX, kTripToY, &direct, &route, &turn));
    const NoisyDrive cases[] = {{5, 1}, {10, 1}, {10, 2}, {15, 1}, {15, 2}, {25, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sigma " << c.sigma << " seed " << c.seed);
        tamor_datagen::DriveOptions o = c.Options();
        o.accel = 1.5;
        o.slowAt = {turn.junction};
        const tamor_datagen::DriveModel model(turn.line, o);
        std::vector<tamor_datagen::DriveFix> fixes = model.Fixes();
        const size_t at = KeepThirtySecondsPast(turn.junction, &fixes);
        ASSERT_GT(at, 0u);
        WrongTurnDrive d;
        DriveWrongTurn(direct.Dir(), _NE_Pos_t{kTripFromX, kTripFromY}, _NE_Pos_t{kTripToX, kTripToY}, fixes, at,
                       c.sigma, &d);
        if (HasFatalFailure()) return;
        EXPECT_EQ(d.ReroutesAfter(), 1) << "reroutes after leaving the route";
        ExpectTheNewRouteTheWayTheCarGoes(d, fixes, at, model);
    }
}

// A wrong turn onto a side road that leads away from the destination, the
// car slowing for it, after which the receiver gives no course (as after an
// outage, or for a car that stood): the car stands 12 m past the junction
// for 20 s and pulls away at 1.5 m/s², or the receiver is out for 25 s from
// 10 m past the junction while the car gathers speed at 0.5 m/s². The first
// new route starts the way the car went from the junction (against its true
// course where it was when the route came), not back through it: the
// bearings between the last fixes, noisy and few, pointed anywhere, and the
// planner took the start towards the destination, behind the car.
TEST_F(NaviEngineEndToEndTest, WithoutACourseTheNewRouteStartsTheWayTheCarDrove) {
    constexpr double kTripFromX = 115.011965, kTripFromY = 39.008586, kTripToX = 115.034474, kTripToY = 39.029367;
    tamor_test::OfflineTrip direct;
    ASSERT_TRUE(direct.Plan(kTripFromX, kTripFromY, kTripToX, kTripToY));
    tamor_devkit::WrongTurn turn;
    {
        CRPConfig config;
        CRoutePlanIF plan;
        CRoute* planned = nullptr;
        std::string why;
        ASSERT_TRUE(tamor_devkit::PlanEngineRoute(direct.Dir(), {kTripFromX, kTripFromY, ""}, {},
                                                  {kTripToX, kTripToY, ""}, _NE_CalcRouteTime_t{0, 0, 0}, &config,
                                                  &plan, &planned, &why))
            << why;
        ASSERT_TRUE(tamor_devkit::FindWrongTurnAway(direct.Model(), direct.Dir(), tamor_devkit::RouteLine(*planned),
                                                    {kTripToX, kTripToY}, 400, 700, &turn));
    }
    // seed, whether the car stands (else the receiver is out)
    const struct {
        uint64_t seed;
        bool stands;
    } cases[] = {{1, true}, {2, true}, {3, true}, {1, false}, {2, false}, {3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << (c.stands ? ", standing" : ", an outage"));
        tamor_datagen::DriveOptions o = NoisyDrive{10, c.seed}.Options();
        o.accel = c.stands ? 1.5 : 0.5;
        o.slowAt = {turn.junction};
        if (c.stands) {
            o.stopAt = turn.junction + 12;
            o.stopMs = 20000;
        }
        const tamor_datagen::DriveModel model(turn.line, o);
        std::vector<tamor_datagen::DriveFix> fixes = model.Fixes();
        size_t at = 0;
        while (at < fixes.size() && fixes[at].lineDist < turn.junction) ++at;
        ASSERT_GT(at, 0u);
        if (!c.stands) {
            size_t gap = at;
            while (gap < fixes.size() && fixes[gap].lineDist < turn.junction + 10) ++gap;
            ASSERT_GT(fixes.size(), gap + 25);
            fixes.erase(fixes.begin() + static_cast<long>(gap), fixes.begin() + static_cast<long>(gap) + 25);
        }
        ASSERT_GT(fixes.size(), at + 40);
        fixes.resize(std::min(fixes.size(), at + 70));
        for (size_t i = at; i < fixes.size(); ++i) fixes[i].course = -1;
        WrongTurnDrive d;
        DriveWrongTurn(direct.Dir(), _NE_Pos_t{kTripFromX, kTripFromY}, _NE_Pos_t{kTripToX, kTripToY}, fixes, at, 10,
                       &d);
        if (HasFatalFailure()) return;
        ExpectTheNewRouteTheWayTheCarGoes(d, fixes, at, model);
    }
}

// A wrong turn in noise (the receiver stating its real accuracy, the car
// slowing to 5 m/s for the turn onto another road where its route turns)
// whose departure went unjudged for 12 s, 125 m: the matched position stayed
// where the route turned, and the threshold the trail of fixes is held
// against rose with the trail as the car drove off. The off-route prompt
// comes before the car is 60 m (six times the noise) from its route on its
// true track (the route as planned, the car where the drive model puts it
// without noise), and not before it left the route.
TEST_F(NaviEngineEndToEndTest, AWrongTurnInNoiseIsCaughtBeforeTheCarIsFarFromTheRoute) {
    constexpr double kTripFromX = 115.048986, kTripFromY = 39.021095, kTripToX = 115.073652, kTripToY = 39.001231;
    const NoisyDrive noisy{10, 25 * 15485863ull + 5};
    tamor_test::OfflineTrip direct;
    std::vector<tamor_datagen::GeoPt> route;
    tamor_devkit::WrongTurn turn;
    ASSERT_NO_FATAL_FAILURE(PlanWithWrongTurn(kTripFromX, kTripFromY, kTripToX, kTripToY, &direct, &route, &turn));
    tamor_datagen::DriveOptions o = noisy.Options();
    o.accel = 1.5;
    o.slowAt = {turn.junction};
    std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(turn.line, o).Fixes();
    const size_t at = KeepThirtySecondsPast(turn.junction, &fixes);
    ASSERT_GT(at, 0u);
    WrongTurnDrive d;
    DriveWrongTurn(direct.Dir(), _NE_Pos_t{kTripFromX, kTripFromY}, _NE_Pos_t{kTripToX, kTripToY}, fixes, at,
                   noisy.sigma, &d);
    if (HasFatalFailure()) return;
    std::vector<_NE_Pos_t> line;
    for (const tamor_datagen::GeoPt& p : route) line.push_back({p.lon, p.lat});
    // The first fix whose true position lies 60 m from the route.
    size_t far = at;
    while (far < fixes.size() && DistanceToLine(_NE_Pos_t{fixes[far].truePos.lon, fixes[far].truePos.lat}, line) < 60)
        ++far;
    ASSERT_LT(far, fixes.size()) << "the car drives 60 m from its route";
    ASSERT_FALSE(d.dings.empty()) << "the wrong turn is never caught";
    const uint32_t ding = d.dings.front();
    EXPECT_GE(ding, d.passed) << "off the route before the junction";
    // The last fix handed over before the prompt.
    size_t caught = 0;
    while (caught + 1 < fixes.size() && d.fedAt[caught + 1] != 0 && d.fedAt[caught + 1] <= ding) ++caught;
    EXPECT_LT(caught, far) << "caught at fix " << caught << ", the car 60 m from its route at fix " << far;
}

// What a listener hears of a drive: the voice queue fed with the engine's
// prompts as the logic layer feeds it (the car's route position, where each
// distance was taken, the place spoken of), run every 20 ms of drive time,
// speaking through a speech stand-in that says a unit in a third of a
// second of the drive's clock (as fast as the speech kit's voice) and
// refuses a text while it speaks.
class HeardDrive {
public:
    struct Heard {
        uint32_t tick;
        std::string text;
    };
    static constexpr uint32_t kMsPerUnit = 330;

    HeardDrive() {
        s_self = this;
        CVoiceTTS::SetSpeechEntries(&HeardDrive::PlayText, &HeardDrive::IsPlaying);
        m_voice.Init("");
        m_voice.SelectPlayer(CVoiceControl::kPlayerTTS);
        m_voice.SetRoutePositionSource(&HeardDrive::CarOf, this);
        m_voice.SetRestateSource(&CRGVCContainer::RestateDistance);
    }
    ~HeardDrive() {
        CVoiceTTS::SetSpeechEntries(nullptr, nullptr);
        s_self = nullptr;
    }

    void Attach(tamor_devkit::SteppedDrive* drive) {
        drive->SetSink([this](const LogicMessage& m) { Take(m); });
        drive->SetTimePasser([this](uint32_t ms) {
            for (m_rest += ms; m_rest >= 20; m_rest -= 20) {
                m_voice.RunOnce();
                tamor_platform::ProcessClock::Advance(20);
            }
        });
    }
    const std::vector<Heard>& heard() const { return m_heard; }
    const std::vector<std::string>& posted() const { return m_posted; }
    // The route position (m) of the first place a prompt spoke of, -1 for none.
    int firstPlace() const { return m_firstPlace; }

private:
    void Take(const LogicMessage& m) {
        const _NE_VehicleLine_MessageContent_t& car = m.record.content.refresh;
        if (m.record.type == kOutMapRefresh && (car.kind == 2 || car.kind == 8))
            m_car = car.absShapeIdx >= 0 ? car.routeDist : -1;
        if (m.record.type != kOutVoice || m.text.empty()) return;
        m_posted.push_back(m.text);
        std::vector<unsigned short> text(m.text.size() + 1, 0);
        const int units = NUtf8ToWide(m.text.c_str(), text.data(), static_cast<int>(text.size()));
        const _NE_Voice_MessageContent_t& v = m.record.content.voice;
        const int target = v.attributes[5] > 0 ? v.attributes[5] : -1;
        const int from = target < 0 ? -1 : v.attributes[4] >= 0 ? v.attributes[4] : m_car;
        if (m_firstPlace < 0) m_firstPlace = target;
        m_voice.PlayAbout(v.voiceType, v.tick, text.data(), units, from, target);
    }
    static int CarOf(void* self) { return static_cast<HeardDrive*>(self)->m_car; }
    static int PlayText(_tamor_vi::CVString text, int interrupt) {
        const uint32_t now = NGetTickCount();
        if (!interrupt && now < s_self->m_busyUntil) return 1;
        std::vector<unsigned short> units(text.GetBuffer(), text.GetBuffer() + text.GetLength());
        units.push_back(0);
        s_self->m_heard.push_back({now, NWideToUtf8(units.data())});
        s_self->m_busyUntil = now + kMsPerUnit * static_cast<uint32_t>(text.GetLength());
        return 0;
    }
    static bool IsPlaying() { return NGetTickCount() < s_self->m_busyUntil; }

    static HeardDrive* s_self;
    CVoiceControl m_voice;
    int m_car = -1;
    int m_firstPlace = -1;
    uint32_t m_rest = 0;
    uint32_t m_busyUntil = 0;
    std::vector<Heard> m_heard;
    std::vector<std::string> m_posted;
};
HeardDrive* HeardDrive::s_self = nullptr;

// A car that starts from a standstill (1.5 m/s² up to 14 m/s, slowing to
// 5 m/s for the corner) 150 to 300 m before its first turn: the route's
// summary at the start takes seconds to say while the car gathers speed,
// and the turn's distance prompt comes during it. The listener hears a
// distance prompt for the turn before its final prompt, and the distance
// it hears is the one left then (not the one left when it was made).
TEST_F(NaviEngineEndToEndTest, AFirstTurnNearTheStartIsHeardOfBeforeItsFinalPrompt) {
    constexpr double kTripFromX = 115.011965, kTripFromY = 39.008586, kTripToX = 115.034474, kTripToY = 39.029367;
    tamor_test::OfflineTrip direct;
    ASSERT_TRUE(direct.Plan(kTripFromX, kTripFromY, kTripToX, kTripToY));
    std::string why;
    std::vector<tamor_datagen::GeoPt> route;
    {
        CRPConfig config;
        CRoutePlanIF plan;
        CRoute* planned = nullptr;
        ASSERT_TRUE(tamor_devkit::PlanEngineRoute(direct.Dir(), {kTripFromX, kTripFromY, ""}, {},
                                                  {kTripToX, kTripToY, ""}, _NE_CalcRouteTime_t{0, 0, 0}, &config,
                                                  &plan, &planned, &why))
            << why;
        route = tamor_devkit::RouteLine(*planned);
    }
    // Starts on the route so many metres before one of its corners.
    const std::vector<double> corners = tamor_devkit::LineCorners(route);
    const tamor_datagen::DriveModel whole(route, tamor_datagen::DriveOptions());
    std::vector<tamor_datagen::GeoPt> starts;
    for (size_t k = 0; k < corners.size(); ++k)
        for (const double before : {170.0, 240.0, 290.0})
            if (corners[k] - before > (k ? corners[k - 1] + 30 : 0))
                starts.push_back(whole.PositionAt(corners[k] - before, nullptr));
    ASSERT_GE(starts.size(), 6u);
    int drives = 0;
    for (size_t s = 0; s < starts.size(); ++s) {
        const tamor_datagen::GeoPt from = starts[s];
        std::vector<tamor_datagen::GeoPt> line;
        {
            CRPConfig config;
            CRoutePlanIF plan;
            CRoute* planned = nullptr;
            if (!tamor_devkit::PlanEngineRoute(direct.Dir(), {from.lon, from.lat, ""}, {}, {kTripToX, kTripToY, ""},
                                               _NE_CalcRouteTime_t{0, 0, 0}, &config, &plan, &planned, &why))
                continue;
            line = tamor_devkit::RouteLine(*planned);
        }
        const std::vector<double> turns = tamor_devkit::LineCorners(line);
        if (turns.empty() || turns[0] < 150 || turns[0] > 300) continue;
        const double corner = turns[0];
        SCOPED_TRACE(testing::Message() << "start " << s << ", the first turn " << corner << " m ahead");
        tamor_datagen::DriveOptions o;
        o.speed = 14;
        o.noise = 5;
        o.seed = 11 + s;
        o.accel = 1.5;
        o.fromStandstill = true;
        o.slowAt = turns;
        std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(line, o).Fixes();
        size_t past = 0;
        while (past < fixes.size() && fixes[past].lineDist < corner + 60) ++past;
        fixes.resize(std::min(fixes.size(), past + 1));
        FixInput input(fixes, o.noise);
        tamor_platform::ManualClockScope clock;
        tamor_devkit::SteppedDrive::MoveToStartTick(&input);
        HeardDrive listener;
        tamor_devkit::SteppedDrive drive;
        listener.Attach(&drive);
        tamor_devkit::DriveTrip trip;
        trip.data = direct.Dir();
        trip.from = _NE_Pos_t{from.lon, from.lat};
        trip.to = _NE_Pos_t{kTripToX, kTripToY};
        tamor_devkit::DriveOptions options;
        options.tailMs = 1000;
        tamor_devkit::DriveResult result;
        ASSERT_TRUE(drive.Run(trip, options, &input, &result, &why)) << why;
        // Only where the first corner is the first manoeuvre (not a bend of
        // the road), off the highway (where no car stands).
        std::string first;
        for (const std::string& p : listener.posted())
            if (first.empty() && tamor_devkit::StatedMetres(p) >= 0) first = p;
        if (std::fabs(listener.firstPlace() - corner) > 20 || first.find("高速") != std::string::npos) continue;
        ++drives;
        // The car's true distance along the line when a prompt is heard.
        auto lineDistAt = [&](uint32_t tick) {
            size_t i = 0;
            while (i + 1 < fixes.size() && input.FedAt(i + 1) != 0 && input.FedAt(i + 1) <= tick) ++i;
            const double dt = input.FedAt(i) && tick > input.FedAt(i) ? (tick - input.FedAt(i)) / 1000.0 : 0;
            return fixes[i].lineDist + fixes[i].speed * std::min(dt, 1.0);
        };
        // The turn's prompts: those with a distance ("二百米后右转。"), and
        // its final prompt, the same words without the distance ("右转。").
        std::vector<std::string> saidAhead;
        for (const std::string& p : listener.posted())
            if (tamor_devkit::StatedMetres(p) >= 0) saidAhead.push_back(p);
        auto isFinal = [&](const std::string& text) {
            for (const std::string& p : saidAhead)
                if (p.size() > text.size() && p.compare(p.size() - text.size(), text.size(), text) == 0) return true;
            return false;
        };
        std::string heard;
        bool told = false, final = false;
        for (const HeardDrive::Heard& h : listener.heard()) {
            const double at = lineDistAt(h.tick);
            heard += "\n  " + std::to_string(static_cast<int>(corner - at)) + " m left: " + h.text;
            if (at >= corner || final) continue;
            const double stated = tamor_devkit::StatedMetres(h.text);
            if (stated < 0) {
                final = isFinal(h.text);
                continue;
            }
            told = true;
            // The distance left when it is heard, however long it waited
            // behind the summary: said to the ten metres (5 m); the engine
            // knows the car as of its last fix, a second and 14 m back at
            // most, and 5 m off along the road.
            EXPECT_LE(std::fabs(stated - (corner - at)), 5 + 14 + 5) << h.text << " with " << corner - at << " m left";
        }
        std::string posted;
        for (const std::string& p : listener.posted()) posted += "\n  " + p;
        EXPECT_TRUE(told) << "heard:" << heard << "\nposted:" << posted;
    }
    EXPECT_GE(drives, 3);
}

// The engine's route line on the region of `direct` from `from` to `to`;
// empty when none is planned.
std::vector<tamor_datagen::GeoPt> PlannedLine(const tamor_test::OfflineTrip& direct, const tamor_datagen::GeoPt& from,
                                              const tamor_datagen::GeoPt& to) {
    CRPConfig config;
    CRoutePlanIF plan;
    CRoute* planned = nullptr;
    std::string why;
    if (!tamor_devkit::PlanEngineRoute(direct.Dir(), {from.lon, from.lat, ""}, {}, {to.lon, to.lat, ""},
                                       _NE_CalcRouteTime_t{0, 0, 0}, &config, &plan, &planned, &why))
        return {};
    return tamor_devkit::RouteLine(*planned);
}

// A drive of fixes on the region of `direct`: every prompt heard (its tick
// and text), the off-route prompts' ticks, and how the drive ended.
struct ArrivalDrive {
    std::vector<std::pair<uint32_t, std::string>> prompts;
    std::vector<int> types;  // the voice type of each prompt
    std::vector<uint32_t> dings;
    tamor_devkit::DriveResult result;
    uint32_t ArrivalTick() const {
        for (const auto& p : prompts)
            if (p.second.rfind("到达目的地附近", 0) == 0) return p.first;
        return 0;
    }
};

void DriveTo(const tamor_test::OfflineTrip& direct, const tamor_datagen::GeoPt& from, const tamor_datagen::GeoPt& to,
             FixInput* input, ArrivalDrive* out) {
    tamor_devkit::DriveTrip trip;
    trip.data = direct.Dir();
    trip.from = _NE_Pos_t{from.lon, from.lat};
    trip.to = _NE_Pos_t{to.lon, to.lat};
    tamor_devkit::SteppedDrive drive;
    drive.SetSink([out](const LogicMessage& m) {
        if (m.record.type == kOutVoice && m.record.content.voice.voiceType == CNaviEngineControl::kVoiceYaw)
            out->dings.push_back(m.record.content.voice.tick);
        if (m.record.type == kOutVoice && !m.text.empty()) {
            out->prompts.emplace_back(NGetTickCount(), m.text);
            out->types.push_back(m.record.content.voice.voiceType);
        }
    });
    tamor_devkit::DriveOptions options;
    options.tailMs = 3000;
    std::string why;
    ASSERT_TRUE(drive.Run(trip, options, input, &out->result, &why)) << why;
}

// The turns of a line where roads meet (a node of three links or more; a
// bend of one road is no turn), 700 m or more in and 40 m or more before
// its end: metres along the line.
std::vector<double> JunctionTurns(const tamor_test::OfflineTrip& direct,
                                  const std::vector<tamor_datagen::GeoPt>& line) {
    const tamor_datagen::RegionModel& model = direct.Model();
    std::vector<int> degree(model.nodes.size(), 0);
    for (const tamor_datagen::ModelLink& l : model.links) {
        ++degree[static_cast<size_t>(l.from)];
        ++degree[static_cast<size_t>(l.to)];
    }
    auto atJunction = [&](const tamor_datagen::GeoPt& p) {
        for (size_t n = 0; n < model.nodes.size(); ++n)
            if (degree[n] >= 3 &&
                tamor_datagen::DriveModel::Distance(p, {model.nodes[n].pos.x * 1e-5, model.nodes[n].pos.y * 1e-5}) < 5)
                return true;
        return false;
    };
    const tamor_datagen::DriveModel m(line, tamor_datagen::DriveOptions());
    std::vector<double> out;
    for (const double corner : tamor_devkit::LineCorners(line))
        if (corner >= 700 && corner + 40 <= m.Length() && atJunction(m.PositionAt(corner, nullptr)))
            out.push_back(corner);
    return out;
}

TEST_F(NaviEngineEndToEndTest, ACarThatTurnsRoundBeforeItsDestinationHasNotArrived) {
    tamor_test::OfflineTrip direct;
    ASSERT_TRUE(direct.Plan(kFromX, kFromY, kToX, kToY));
    const std::vector<tamor_datagen::GeoPt> whole = PlannedLine(direct, {kFromX, kFromY}, {kToX, kToY});
    ASSERT_GE(whole.size(), 2u);
    const tamor_datagen::DriveModel wholeModel(whole, tamor_datagen::DriveOptions());
    // From 800 m before the route's end to that end, on the road.
    const tamor_datagen::GeoPt from = wholeModel.PositionAt(wholeModel.Length() - 800, nullptr), end = whole.back();
    const std::vector<tamor_datagen::GeoPt> line = PlannedLine(direct, from, end);
    ASSERT_GE(line.size(), 2u);
    const double length = tamor_datagen::DriveModel(line, tamor_datagen::DriveOptions()).Length();
    // metres before the end where the car turns round, the receiver's course
    // given, the fixes' noise (metres)
    for (const double back : {80.0, 120.0, 160.0, 200.0})
        for (const bool course : {true, false})
            for (const double noise : {10.0, 25.0})
                for (const uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
                    SCOPED_TRACE(testing::Message()
                                 << "turned round " << back << " m before the end, "
                                 << (course ? "course" : "no course") << ", noise " << noise << " m, seed " << seed);
                    std::vector<tamor_datagen::GeoPt> drive = tamor_datagen::DriveModel::Cut(line, length - back);
                    const std::vector<tamor_datagen::GeoPt> there(drive.rbegin(), drive.rend());
                    const std::vector<tamor_datagen::GeoPt> away = tamor_datagen::DriveModel::Cut(there, 400);
                    drive.insert(drive.end(), away.begin() + 1, away.end());
                    tamor_datagen::DriveOptions o;
                    o.speed = 14;
                    o.noise = noise;
                    o.seed = seed;
                    o.accel = 1.5;
                    o.slowAt = {length - back};
                    o.slowSpeed = 3;
                    std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(drive, o).Fixes();
                    double nearest = 1e9;
                    for (tamor_datagen::DriveFix& f : fixes) {
                        nearest = std::min(nearest, tamor_datagen::DriveModel::Distance(f.truePos, end));
                        if (!course) f.course = -1;
                    }
                    FixInput input(fixes, o.noise);
                    ArrivalDrive d;
                    DriveTo(direct, from, end, &input, &d);
                    // Near the destination within 100 m of it, arrived within 50 m;
                    // a fix may lie twice its noise nearer.
                    if (nearest >= 100 + 2 * o.noise)
                        EXPECT_EQ(d.ArrivalTick(), 0u) << "never nearer than " << nearest << " m";
                    if (nearest >= 50 + 2 * o.noise)
                        EXPECT_NE(d.result.end, tamor_devkit::DriveEnd::kArrived)
                            << "never nearer than " << nearest << " m";
                    // Driving away along the route it came is leaving it (unless
                    // a fix came near enough to end guidance).
                    if (course && d.result.end != tamor_devkit::DriveEnd::kArrived) {
                        size_t turned = 0;
                        while (turned < fixes.size() && fixes[turned].lineDist < length - back) ++turned;
                        ASSERT_LT(turned, fixes.size());
                        bool dinged = false;
                        for (const uint32_t t : d.dings) dinged = dinged || t >= input.FedAt(turned);
                        EXPECT_TRUE(dinged) << "no off-route prompt after the turning point";
                    }
                }
}

TEST_F(NaviEngineEndToEndTest, TheArrivalComesOnlyPastTheLastTurn) {
    tamor_test::OfflineTrip direct;
    ASSERT_TRUE(direct.Plan(kFromX, kFromY, kToX, kToY));
    const std::vector<tamor_datagen::GeoPt> whole = PlannedLine(direct, {kFromX, kFromY}, {kToX, kToY});
    ASSERT_GE(whole.size(), 2u);
    const tamor_datagen::DriveModel wholeModel(whole, tamor_datagen::DriveOptions());
    int drives = 0;
    for (const double corner : JunctionTurns(direct, whole)) {
        // The destination 11 m and 28 m past the turn.
        for (const double past : {11.0, 28.0}) {
            const tamor_datagen::GeoPt from = wholeModel.PositionAt(corner - 600, nullptr),
                                       to = wholeModel.PositionAt(corner + past, nullptr);
            const std::vector<tamor_datagen::GeoPt> line = PlannedLine(direct, from, to);
            if (line.size() < 2) continue;
            const std::vector<double> turns = tamor_devkit::LineCorners(line);
            const double length = tamor_datagen::DriveModel(line, tamor_datagen::DriveOptions()).Length();
            // The same turn last on the new route.
            if (turns.empty() || std::fabs(length - turns.back() - past) > 3) continue;
            const double turn = turns.back();
            SCOPED_TRACE(testing::Message() << "the destination " << past << " m past a turn " << turn << " m on");
            ++drives;
            tamor_datagen::DriveOptions o;
            o.speed = 14;
            o.noise = 5;
            o.seed = 17;
            o.accel = 1.5;
            o.slowAt = {turn};
            o.stopAt = length - 1;
            o.stopMs = 10000;
            const std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(line, o).Fixes();
            FixInput input(fixes, o.noise);
            ArrivalDrive d;
            DriveTo(direct, from, to, &input, &d);
            const uint32_t arrival = d.ArrivalTick();
            ASSERT_NE(arrival, 0u) << "no arrival";
            EXPECT_EQ(d.result.end, tamor_devkit::DriveEnd::kArrived);
            // Where the car truly was with the last fix handed over before the
            // arrival was said: at the junction (its noise) or past it.
            size_t fed = 0;
            while (fed + 1 < fixes.size() && input.FedAt(fed + 1) != 0 && input.FedAt(fed + 1) <= arrival) ++fed;
            EXPECT_GE(fixes[fed].lineDist, turn - o.noise)
                << "said " << turn - fixes[fed].lineDist << " m before the turn";
        }
    }
    EXPECT_GE(drives, 2);
}

// A trip from 600 m before the turn of `whole` at `corner` to `past` m
// beyond it, planned anew: false unless that turn is its last, `past` m
// (within a third of it, a metre at least) before its end.
struct PastTurnTrip {
    tamor_datagen::GeoPt from, to;
    std::vector<tamor_datagen::GeoPt> line;
    double turn = 0;    // m along the line
    double length = 0;  // of the line
};
bool PlanPastTurn(const tamor_test::OfflineTrip& direct, const std::vector<tamor_datagen::GeoPt>& whole, double corner,
                  double past, PastTurnTrip* t) {
    const tamor_datagen::DriveModel wholeModel(whole, tamor_datagen::DriveOptions());
    t->from = wholeModel.PositionAt(corner - 600, nullptr);
    t->to = wholeModel.PositionAt(corner + past, nullptr);
    t->line = PlannedLine(direct, t->from, t->to);
    if (t->line.size() < 2) return false;
    const std::vector<double> turns = tamor_devkit::LineCorners(t->line);
    t->length = tamor_datagen::DriveModel(t->line, tamor_datagen::DriveOptions()).Length();
    if (turns.empty() || std::fabs(t->length - turns.back() - past) > std::max(1.0, past / 3)) return false;
    t->turn = turns.back();
    return true;
}

// The fixes stop before the car reaches its destination and come back while
// it stands there: it is told it arrived, and guidance ends, wherever the
// last match before the outage (or the route's extrapolation through it,
// which stops short of a turn) left the car.
TEST_F(NaviEngineEndToEndTest, ACarThatArrivesWhileItsFixesAreLostIsToldOnceTheyComeBack) {
    // Two trips across the region, each to a destination past a turn.
    const std::pair<tamor_datagen::GeoPt, tamor_datagen::GeoPt> trips[] = {
        {{115.093380, 39.000709}, {115.005912, 39.005815}},
        {{115.018686, 39.016533}, {115.029383, 39.034896}},
    };
    for (const auto& trip : trips) {
        tamor_test::OfflineTrip direct;
        ASSERT_TRUE(direct.Plan(trip.first.lon, trip.first.lat, trip.second.lon, trip.second.lat));
        const std::vector<tamor_datagen::GeoPt> line = PlannedLine(direct, trip.first, trip.second);
        ASSERT_GE(line.size(), 2u);
        const double length = tamor_datagen::DriveModel(line, tamor_datagen::DriveOptions()).Length();
        // seconds before the car stops at the destination that the fixes
        // stop (or, when negative, metres before it), seconds without fixes
        for (const std::pair<double, int>& gap :
             {std::pair<double, int>{20, 30}, std::pair<double, int>{10, 15}, std::pair<double, int>{-230, 30}})
            for (const bool course : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << "to " << trip.second.lon << "," << trip.second.lat << ", outage " << gap.first
                             << (gap.first < 0 ? " m" : " s") << " before the destination, " << gap.second
                             << " s long, " << (course ? "course" : "no course"));
                tamor_datagen::DriveOptions o;
                o.speed = 14;
                o.noise = 5;
                o.seed = 29;
                o.accel = 1.5;
                o.stopAt = length - 1;
                o.stopMs = 150000;
                std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(line, o).Fixes();
                size_t stop = 0;
                while (stop < fixes.size() && fixes[stop].lineDist < length - 1) ++stop;
                size_t lost = 0;
                if (gap.first >= 0) {
                    lost = stop - static_cast<size_t>(gap.first);
                } else {
                    while (lost < fixes.size() && fixes[lost].lineDist < length + gap.first) ++lost;
                }
                // The outage, then 50 s of fixes of the car standing there.
                ASSERT_LT(lost + gap.second + 50, fixes.size());
                fixes.resize(lost + gap.second + 50);
                fixes.erase(fixes.begin() + static_cast<long>(lost),
                            fixes.begin() + static_cast<long>(lost) + gap.second);
                ASSERT_GE(fixes[lost].lineDist, length - 1) << "the car still drives when the fixes come back";
                for (tamor_datagen::DriveFix& f : fixes)
                    if (!course) f.course = -1;
                FixInput input(fixes, o.noise);
                ArrivalDrive d;
                DriveTo(direct, trip.first, trip.second, &input, &d);
                EXPECT_NE(d.ArrivalTick(), 0u) << "no arrival";
                EXPECT_EQ(d.result.end, tamor_devkit::DriveEnd::kArrived);
            }
    }
}

// A driver who pulls up at the corner of the destination's street, its
// destination 20 m past the last turn, and stands there has arrived once it
// has stood longer than a wait at a light; one that waits 15 s there and
// drives on is not told it arrived before it drove on, and arrives at the
// destination.
TEST_F(NaviEngineEndToEndTest, ACarThatStandsAtTheCornerBeforeTheLastTurnArrives) {
    tamor_test::OfflineTrip direct;
    ASSERT_TRUE(direct.Plan(kFromX, kFromY, kToX, kToY));
    const std::vector<tamor_datagen::GeoPt> whole = PlannedLine(direct, {kFromX, kFromY}, {kToX, kToY});
    ASSERT_GE(whole.size(), 2u);
    int drives = 0;
    for (const double corner : JunctionTurns(direct, whole)) {
        PastTurnTrip t;
        if (!PlanPastTurn(direct, whole, corner, 20, &t)) continue;
        ++drives;
        // seconds standing 10 m short of the turn, the receiver's course given
        for (const uint32_t seconds : {60u, 15u})
            for (const bool course : {true, false}) {
                SCOPED_TRACE(testing::Message() << "the turn " << t.turn << " m on, standing " << seconds << " s, "
                                                << (course ? "course" : "no course"));
                tamor_datagen::DriveOptions o;
                o.speed = 14;
                o.noise = 5;
                o.seed = 23;
                o.accel = 1.5;
                o.slowAt = {t.turn};
                o.stopAt = t.turn - 10;
                o.stopMs = seconds * 1000;
                std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(t.line, o).Fixes();
                size_t on = 0;
                while (on < fixes.size() && !(fixes[on].lineDist >= t.turn - 10 && fixes[on].speed > 0)) ++on;
                // Standing a minute is the end of the drive.
                if (seconds == 60) fixes.resize(on);
                for (tamor_datagen::DriveFix& f : fixes)
                    if (!course) f.course = -1;
                FixInput input(fixes, o.noise);
                ArrivalDrive d;
                DriveTo(direct, t.from, t.to, &input, &d);
                EXPECT_EQ(d.result.end, tamor_devkit::DriveEnd::kArrived);
                ASSERT_NE(d.ArrivalTick(), 0u) << "no arrival";
                if (seconds == 15) {
                    ASSERT_LT(on, fixes.size());
                    EXPECT_GE(d.ArrivalTick(), input.FedAt(on)) << "told it arrived while it waited at the corner";
                }
            }
    }
    EXPECT_GE(drives, 2);
}

// A destination 2 m past a turn lies at the turn's crossing: the car is told
// it arrived when it reaches the crossing, not on the way to it, and hears
// no prompt of the turn after that.
TEST_F(NaviEngineEndToEndTest, ADestinationJustPastATurnIsReachedAtItsCrossing) {
    tamor_test::OfflineTrip direct;
    ASSERT_TRUE(direct.Plan(kFromX, kFromY, kToX, kToY));
    const std::vector<tamor_datagen::GeoPt> whole = PlannedLine(direct, {kFromX, kFromY}, {kToX, kToY});
    ASSERT_GE(whole.size(), 2u);
    int drives = 0;
    for (const double corner : JunctionTurns(direct, whole)) {
        PastTurnTrip t;
        if (!PlanPastTurn(direct, whole, corner, 3, &t) && !PlanPastTurn(direct, whole, corner, 2.5, &t)) continue;
        ++drives;
        SCOPED_TRACE(testing::Message() << "the turn " << t.turn << " m on, the destination " << t.length - t.turn
                                        << " m past it");
        tamor_datagen::DriveOptions o;
        o.speed = 14;
        o.noise = 0;
        o.accel = 1.5;
        o.slowAt = {t.turn};
        o.stopAt = t.length - 0.5;
        o.stopMs = 20000;
        const std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(t.line, o).Fixes();
        FixInput input(fixes, 3);
        ArrivalDrive d;
        DriveTo(direct, t.from, t.to, &input, &d);
        const uint32_t arrival = d.ArrivalTick();
        ASSERT_NE(arrival, 0u) << "no arrival";
        EXPECT_EQ(d.result.end, tamor_devkit::DriveEnd::kArrived);
        // Where the car truly was with the last fix handed over before it
        // was told: at the crossing (within 5 m of the turn) or past it.
        size_t fed = 0;
        while (fed + 1 < fixes.size() && input.FedAt(fed + 1) != 0 && input.FedAt(fed + 1) <= arrival) ++fed;
        EXPECT_GE(fixes[fed].lineDist, t.turn - 5) << "told " << t.turn - fixes[fed].lineDist << " m before the turn";
        std::string after;
        for (size_t i = 0; i < d.prompts.size(); ++i)
            if (d.prompts[i].first >= arrival && d.types[i] >= 20 && d.types[i] <= 22)
                after += " " + d.prompts[i].second;
        EXPECT_TRUE(after.empty()) << "a manoeuvre prompt after the arrival:" << after;
    }
    EXPECT_GE(drives, 2);
}

// A car driven along its route onto an expressway and along its carriageway
// to a destination on it, standing there a minute, in noise, with and
// without the receiver's course: never off its route (a false 「叮」 there
// planned a new route past the destination, off at the next exit and back),
// and guidance ends at the destination.
TEST_F(NaviEngineEndToEndTest, ACarAlongItsCarriagewayIsNeitherReroutedNorLeftUnarrived) {
    tamor_test::OfflineTrip direct;
    ASSERT_TRUE(direct.Plan(kFromX, kFromY, kToX, kToY));
    // A trip onto the region's expressway, its destination halfway along the
    // carriageway's link.
    const tamor_datagen::GeoPt from{115.047746, 39.015274}, to{115.063990, 39.025800};
    const std::vector<tamor_datagen::GeoPt> line = PlannedLine(direct, from, to);
    ASSERT_GE(line.size(), 2u);
    ASSERT_LT(tamor_datagen::DriveModel::Distance(line.back(), to), 2.0);
    for (const bool course : {true, false})
        for (const uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
            SCOPED_TRACE(testing::Message() << (course ? "course" : "no course") << ", seed " << seed);
            tamor_datagen::DriveOptions o;
            o.speed = 22;
            o.noise = 10;
            o.seed = seed * 86243 + 37;
            o.accel = 1.5;
            o.stopAt = tamor_datagen::DriveModel(line, o).Length() - 1;
            o.stopMs = 60000;
            std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(line, o).Fixes();
            for (tamor_datagen::DriveFix& f : fixes)
                if (!course) f.course = -1;
            FixInput input(fixes, o.noise);
            ArrivalDrive d;
            DriveTo(direct, from, to, &input, &d);
            EXPECT_TRUE(d.dings.empty()) << d.dings.size() << " off-route prompts";
            EXPECT_EQ(d.result.end, tamor_devkit::DriveEnd::kArrived) << tamor_devkit::DriveEndText(d.result.end);
        }
}

// The car stands `seconds` where the last fix left it, a fix a second, each
// off its true place as far as one of the fixes before (a receiver repeats
// no position while the car stands).
void StandAtEnd(std::vector<tamor_datagen::DriveFix>* fixes, int seconds) {
    const size_t n = fixes->size();
    tamor_datagen::DriveFix stand = fixes->back();
    stand.speed = 0;
    for (int i = 0; i < seconds; ++i) {
        const tamor_datagen::DriveFix earlier = (*fixes)[n - 1 - static_cast<size_t>(i) % n];
        stand.tick += 1000;
        stand.lon = stand.truePos.lon + (earlier.lon - earlier.truePos.lon);
        stand.lat = stand.truePos.lat + (earlier.lat - earlier.truePos.lat);
        fixes->push_back(stand);
    }
}

// The arrival prompts of a drive along `line` (「到达目的地附近。」 and
// 「导航结束。」), each with the metres of the line the car truly had left
// when it was heard (the last fix handed over by then).
struct ArrivalHeard {
    std::vector<double> near, ended;
};
ArrivalHeard HeardArrivals(const ArrivalDrive& d, const std::vector<tamor_datagen::DriveFix>& fixes,
                           const FixInput& input, double length) {
    ArrivalHeard out;
    for (const auto& p : d.prompts) {
        const bool near = p.second.rfind("到达目的地附近", 0) == 0, ended = p.second.rfind("导航结束", 0) == 0;
        if (!near && !ended) continue;
        size_t fed = 0;
        while (fed + 1 < fixes.size() && input.FedAt(fed + 1) != 0 && input.FedAt(fed + 1) <= p.first) ++fed;
        (near ? out.near : out.ended).push_back(length - fixes[fed].lineDist);
    }
    return out;
}

// A trip whose route passes its own destination on the other carriageway
// of an expressway, 45 m across, goes on to an interchange and comes back
// to it.
const tamor_datagen::GeoPt kPassingFrom{115.021227, 39.026201}, kPassingTo{115.007335, 39.025800};

// A drive of `line` (planned from kPassingFrom to kPassingTo) with options
// o, standing a minute at its end, with or without the receiver's course:
// the arrival prompts heard, with the metres of the line then left.
ArrivalHeard DrivePassingTrip(const tamor_test::OfflineTrip& direct, const std::vector<tamor_datagen::GeoPt>& line,
                              const tamor_datagen::DriveOptions& o, bool course, ArrivalDrive* d) {
    std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::DriveModel(line, o).Fixes();
    StandAtEnd(&fixes, 60);
    for (tamor_datagen::DriveFix& f : fixes)
        if (!course) f.course = -1;
    FixInput input(fixes, o.noise);
    DriveTo(direct, kPassingFrom, kPassingTo, &input, d);
    return HeardArrivals(*d, fixes, input, tamor_datagen::DriveModel(line, tamor_datagen::DriveOptions()).Length());
}

// A car that stands a minute where the route passes its destination is not
// told it arrived there; driven on, it is told once, at the end, with and
// without the receiver's course, in noise.
TEST_F(NaviEngineEndToEndTest, ACarWhereItsRoutePassesItsDestinationIsNotThereYet) {
    tamor_test::OfflineTrip direct;
    ASSERT_TRUE(direct.Plan(kFromX, kFromY, kToX, kToY));
    const std::vector<tamor_datagen::GeoPt> line = PlannedLine(direct, kPassingFrom, kPassingTo);
    ASSERT_GE(line.size(), 2u);
    const double length = tamor_datagen::DriveModel(line, tamor_datagen::DriveOptions()).Length();
    // Where the route passes nearest its destination with 600 m or more
    // still to drive (the expressway's arrival radius is 500 m).
    double passAt = -1, nearest = 60;
    for (double d = 0; d + 600 < length; d += 5) {
        const double gap = tamor_datagen::DriveModel::Distance(
            tamor_datagen::DriveModel(line, tamor_datagen::DriveOptions()).PositionAt(d, nullptr), line.back());
        if (gap < nearest) {
            nearest = gap;
            passAt = d;
        }
    }
    ASSERT_GE(passAt, 0) << "the route never passes within 60 m of its destination";
    // a stop of a minute where it passes, the receiver's course, the fixes' noise
    for (const bool stop : {true, false})
        for (const bool course : {true, false})
            for (const double noise : {5.0, 10.0, 25.0})
                for (const uint64_t seed : {1u, 2u}) {
                    // Without a course, 25 m of noise take the car onto the
                    // other carriageway near the end now and then (off the
                    // route, rerouted): not what is held here.
                    if (!course && noise > 10) continue;
                    SCOPED_TRACE(testing::Message() << (stop ? "standing where it passes" : "no stop") << ", "
                                                    << (course ? "course" : "no course") << ", noise " << noise
                                                    << " m, seed " << seed << "; it passes " << nearest << " m from "
                                                    << "the destination " << length - passAt << " m before the end");
                    tamor_datagen::DriveOptions o;
                    o.speed = 22;
                    o.noise = noise;
                    o.seed = seed * 7841 + 5;
                    o.accel = 1.5;
                    if (stop) {
                        o.stopAt = passAt;
                        o.stopMs = 60000;
                    }
                    ArrivalDrive d;
                    const ArrivalHeard heard = DrivePassingTrip(direct, line, o, course, &d);
                    EXPECT_EQ(heard.near.size(), 1u) << "told it was near the destination so many times";
                    for (const double left : heard.near) EXPECT_LT(left, 500 + 2 * noise) << "told it was near";
                    EXPECT_EQ(heard.ended.size(), 1u);
                    for (const double left : heard.ended) EXPECT_LT(left, 50 + 2 * noise) << "told it arrived";
                    EXPECT_EQ(d.result.end, tamor_devkit::DriveEnd::kArrived)
                        << tamor_devkit::DriveEndText(d.result.end);
                }
}

// The trip whose route passes its destination, without the receiver's
// course, in noise that now and then takes the car onto the other
// carriageway by the destination: off the route there, and rerouted. It is
// one trip to one place: told it is near the destination once, and told it
// arrived once, where it truly is.
TEST_F(NaviEngineEndToEndTest, ARerouteAtTheDestinationDoesNotTellTheArrivalAgain) {
    tamor_test::OfflineTrip direct;
    ASSERT_TRUE(direct.Plan(kFromX, kFromY, kToX, kToY));
    const std::vector<tamor_datagen::GeoPt> line = PlannedLine(direct, kPassingFrom, kPassingTo);
    ASSERT_GE(line.size(), 2u);
    int rerouted = 0;
    for (const double noise : {10.0, 25.0})
        for (const uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
            SCOPED_TRACE(testing::Message() << "no course, noise " << noise << " m, seed " << seed);
            tamor_datagen::DriveOptions o;
            o.speed = 22;
            o.noise = noise;
            o.seed = seed * 7841 + 5;
            o.accel = 1.5;
            ArrivalDrive d;
            const ArrivalHeard heard = DrivePassingTrip(direct, line, o, false, &d);
            rerouted += !d.dings.empty();
            std::string said;
            for (const auto& p : d.prompts) said += "\n  " + std::to_string(p.first) + " " + p.second;
            EXPECT_EQ(heard.near.size(), 1u) << "told it was near the destination so many times:" << said;
            for (const double left : heard.near) EXPECT_LT(left, 500 + 2 * noise) << "told it was near";
            // Nor, once told, how far the destination still is.
            bool told = false;
            for (const auto& p : d.prompts) {
                EXPECT_FALSE(told && p.second.find("到达目的地附近") != std::string::npos)
                    << "told it was near, then: " << p.second << said;
                told = told || p.second.rfind("到达目的地附近", 0) == 0;
            }
            EXPECT_EQ(heard.ended.size(), 1u) << said;
            for (const double left : heard.ended) EXPECT_LT(left, 50 + 2 * noise) << "told it arrived";
            EXPECT_EQ(d.result.end, tamor_devkit::DriveEnd::kArrived) << tamor_devkit::DriveEndText(d.result.end);
        }
    // The drives hold what they are for: some are taken off the route.
    EXPECT_GE(rerouted, 1);
}

// A destination 49 m along the road from where the car stands: it is told it
// arrived once, after it has driven there, not while it still stands at the
// start.
TEST_F(NaviEngineEndToEndTest, ADestinationNearTheStartIsArrivedAtOnceTheCarIsThere) {
    tamor_test::OfflineTrip direct;
    ASSERT_TRUE(direct.Plan(kFromX, kFromY, kToX, kToY));
    const std::vector<tamor_datagen::GeoPt> whole = PlannedLine(direct, {kFromX, kFromY}, {kToX, kToY});
    ASSERT_GE(whole.size(), 2u);
    const tamor_datagen::DriveModel wholeModel(whole, tamor_datagen::DriveOptions());
    // The first stretch of the trip's route where a route of 49 m goes
    // straight on along it.
    tamor_datagen::GeoPt from, to;
    std::vector<tamor_datagen::GeoPt> line;
    double length = 0;
    for (double at = 300; at + 49 < wholeModel.Length() && std::fabs(length - 49) > 3; at += 100) {
        from = wholeModel.PositionAt(at, nullptr);
        to = wholeModel.PositionAt(at + 49, nullptr);
        line = PlannedLine(direct, from, to);
        length = line.size() >= 2 ? tamor_datagen::DriveModel(line, tamor_datagen::DriveOptions()).Length() : 0;
    }
    ASSERT_NEAR(length, 49, 3) << "no route goes straight 49 m along the trip's";
    for (const bool course : {true, false})
        for (const double noise : {3.0, 10.0})
            for (const uint64_t seed : {1u, 2u, 3u}) {
                SCOPED_TRACE(testing::Message()
                             << (course ? "course" : "no course") << ", noise " << noise << " m, seed " << seed);
                tamor_datagen::DriveOptions o;
                o.speed = 8;
                o.noise = noise;
                o.seed = seed * 5417 + 3;
                o.accel = 1.5;
                o.fromStandstill = true;
                const std::vector<tamor_datagen::DriveFix> moving = tamor_datagen::DriveModel(line, o).Fixes();
                // 10 s standing at the start, the drive, a minute standing at the end.
                std::vector<tamor_datagen::DriveFix> fixes;
                tamor_datagen::DriveFix f = moving.front();
                f.speed = 0;
                for (int i = 0; i < 10; ++i, f.tick += 1000) fixes.push_back(f);
                for (tamor_datagen::DriveFix m : moving) {
                    m.tick += 10000;
                    fixes.push_back(m);
                }
                StandAtEnd(&fixes, 60);
                for (tamor_datagen::DriveFix& g : fixes)
                    if (!course) g.course = -1;
                FixInput input(fixes, o.noise);
                ArrivalDrive d;
                DriveTo(direct, from, to, &input, &d);
                const ArrivalHeard heard = HeardArrivals(d, fixes, input, length);
                std::string said;
                for (const auto& p : d.prompts) said += "\n  " + std::to_string(p.first) + " " + p.second;
                EXPECT_LE(heard.near.size(), 1u) << "told it was near the destination so many times:" << said;
                ASSERT_EQ(heard.ended.size(), 1u);
                // Nearer the end than the start, by the true track.
                EXPECT_LT(heard.ended[0], length / 2 + 2 * noise) << "told it arrived";
                EXPECT_EQ(d.result.end, tamor_devkit::DriveEnd::kArrived);
            }
}

}  // namespace
}  // namespace navi
