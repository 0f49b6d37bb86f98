// Measures how the engine judges leaving the route on seeded drives through
// the whole engine (stepped on the manual clock, as `simulate` drives):
// reroutes on drives that keep their route through a jump of the fixes to
// the side, the delay from a real wrong turn to the off-route prompt after a
// clean and a poor start, reroutes per wrong turn in noise, and reroutes on
// drives through an outage of the receiver. Trips are drawn from a generated
// region of the seed given; expected values come from the true track. Built
// with the benchmarks (release), run by hand: a minute or two; no benchmark
// and not part of the tests.
//
//   build/release/bench/drive_measure [--region tiny|city] [--region-seed N] [--trips N] [--seeds N]
//   [--first-seed N] [--sigma M] [--preference fast|short] [--hdop M]
//   [--only jumps|turns|poor|prompts|still|noise|outage|stops|arrival|ends|first|turnround|lastturn|turnback|
//           outagearrival|corner|waiton|atturn|carriageway|passnear|nearstart|refusedend]
//
// --preference plans the drives fastest (the default) or shortest: the new
// routes after a wrong turn are held against the shortest drive on in
// metres, which only the shortest preference plans alike.
// --sigma sets the receiver's noise of the wrong turns and the jumps (5 m
// when not given);
// --first-seed starts the drives' seeds elsewhere (1 when not given), for
// figures on drives no test has seen.
// --hdop makes the receiver state that accuracy in metres whatever its
// noise (optimistic); not given, it states its real noise.
// stops: a car that stands a while just past a wrong turn (or a turn of its
// route) and drives on, and one whose receiver is out just past a wrong turn.
// ends: whole honest drives to a destination on a crossing (the last corner
// of a trip's route) and to one between crossings, standing a minute at the end, with and without the
// receiver's course: drives that arrive, and reroutes (all false ones).
// turnround: a car that turns round 80-300 m before its destination and
// drives away: arrival said though it never came near, and the off-route
// prompt. lastturn: destinations just past the route's last turn and past an
// expressway exit: the arrival heard before the car made the turn.
// first: a wrong turn at the route's first manoeuvre (within 420 m of the
// start) and at a later one, moving on, after a stop just past it and after
// one just before it.
// turnback: a car that turns round on its route and drives back along it,
// moving or after standing, with and without the receiver's course.
// outagearrival: a car whose fixes are lost over its arrival and come back
// while it stands at the destination. corner: a car that stops just short
// of the last turn, its destination 5-30 m past it, and stands there;
// waiton: one that waits there 15 s (or 60 s at a light 80-200 m before the
// destination) and drives on. atturn: destinations on the last turn's
// crossing and 1-3 m past it. These give the true metres from the
// destination at the arrival and at the end of guidance.
// carriageway: whole honest drives to a destination on an expressway's
// carriageway and on its exit ramp, standing a minute there: drives that
// never end, reroutes (all false ones).
// passnear: routes that pass near their own destination long before they
// reach it (an expressway's other carriageway, back after an interchange; a
// block driven round from just past the destination on a one-way street;
// any trip of the list that does), driven whole to the end with and without
// a stop of 60 s where the route passes nearest: arrivals said with more of
// the route left than the arrival radii (on the true track), drives that
// never end, two arrivals. nearstart: destinations 30-90 m from the start
// along the road, the car standing 10 s before it drives there: the same.
// refusedend: whole drives to a destination on an expressway's carriageway
// whose fixes jump 60 m aside for 5 s 150 m before it (a false departure
// there, its reroute refused or not), standing a minute there: the same.
// --course none: the receiver gives no course in jumps, turns, poor, still,
// outage and noise (the other modes drive both ways themselves).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "devkit/engine/SpokenDistance.h"
#include "devkit/engine/SteppedDrive.h"
#include "devkit/region/TripPlanner.h"
#include "devkit/region/WrongTurn.h"
#include "engine/guidance/map_match/src/MMConfig.h"
#include "engine/guidance/navi_control/src/NaviEngineControl.h"
#include "engine/guidance/route_plan/RoutePlanIF.h"
#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/util/NaviLog.h"
#include "testsupport/route/PlainDijkstra.h"
#include "tools/datagen/DriveModel.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RouteDataWriter.h"
#include "vi/vos/vbase/VCMMap.h"

namespace {

using tamor_datagen::DriveFix;
using tamor_datagen::DriveModel;
using tamor_datagen::GeoPt;

using tamor_devkit::FixInput;

// The preferences the drives are planned with (--preference).
int g_preferenceBits = 1;
// The accuracy the receiver states (--hdop); 0: its real noise.
double g_stated = 0;
// The receiver gives no course (--course none) in the modes that do not
// drive both ways themselves (jumps, turns, poor, still, outage, noise).
bool g_courseless = false;

// The fixes as the receiver of --course gives them.
std::vector<DriveFix> AsReceived(std::vector<DriveFix> fixes) {
    if (g_courseless)
        for (DriveFix& f : fixes) f.course = -1;
    return fixes;
}
// Every message of the next drive printed (DRIVEMEASURE_DUMP=TRIP:SEED
// names the drives of a mode to print).
bool g_dump = false;

double Stated(double noise) { return g_stated > 0 ? g_stated : noise; }

struct Outcome {
    int reroutes = 0;              // reroute results (any status)
    std::vector<uint32_t> dings;   // ticks of the off-route prompts
    std::vector<uint32_t> routes;  // ticks of reroute results
    // The route lines posted, with their ticks (a reroute's comes just before its result).
    std::vector<std::pair<uint32_t, std::vector<navi::_NE_Pos_t>>> lines;
    // Guidance prompts, with their ticks.
    std::vector<std::pair<uint32_t, std::string>> prompts;
    std::vector<int> promptTypes;  // the voice type of each of the prompts
    bool arrived = false;          // guidance ended at the destination
    std::vector<uint32_t> refused;  // statuses of the reroutes that failed
};

// The first fix at or past `dist` metres along the drive's line
// (fixes.size() when none is).
size_t FirstFixAt(const std::vector<DriveFix>& fixes, double dist) {
    size_t at = 0;
    while (at < fixes.size() && fixes[at].lineDist < dist) ++at;
    return at;
}

// How many of the ticks came at or after `from`.
int CountFrom(const std::vector<uint32_t>& ticks, uint32_t from) {
    int n = 0;
    for (const uint32_t t : ticks) n += t >= from;
    return n;
}

// The first of the ticks at or after `from`, 0 when none.
uint32_t FirstFrom(const std::vector<uint32_t>& ticks, uint32_t from) {
    for (const uint32_t t : ticks)
        if (t >= from) return t;
    return 0;
}

double LineMetres(const std::vector<navi::_NE_Pos_t>& line);

// Whether DRIVEMEASURE_DUMP names this drive (TRIP:SEED).
bool Dumped(size_t trip, int seed) {
    const char* d = std::getenv("DRIVEMEASURE_DUMP");
    return d && std::to_string(trip) + ":" + std::to_string(seed) == d;
}

Outcome Drive(const std::string& data, const GeoPt& from, const GeoPt& to, FixInput* input) {
    tamor_devkit::DriveTrip trip;
    trip.data = data;
    trip.from = navi::_NE_Pos_t{from.lon, from.lat};
    trip.to = navi::_NE_Pos_t{to.lon, to.lat};
    trip.preferenceBits = g_preferenceBits;
    Outcome o;
    tamor_devkit::SteppedDrive drive;
    if (g_dump) std::printf("    from %.9f,%.9f to %.9f,%.9f\n", from.lon, from.lat, to.lon, to.lat);
    drive.SetSink([&o](const tamor_devkit::LogicMessage& m) {
        if (g_dump) {
            const uint32_t now = NGetTickCount();
            if (m.record.type == navi::kOutVoice)
                std::printf("    %u voice %d %s\n", now, m.record.content.voice.voiceType, m.text.c_str());
            if (m.record.type == navi::kOutNaviStatus)
                std::printf("    %u status %d/%d\n", now, m.record.content.status.guideState,
                            m.record.content.status.guideSubState);
            if (m.record.type == navi::kOutRouteResult)
                std::printf("    %u result status %d async %d\n", now, m.record.content.result.status,
                            m.record.content.result.async);
            if (m.record.type == navi::kOutMapRefresh && m.record.content.refresh.kind == navi::kRefreshVehicle &&
                !m.points.empty())
                std::printf("    %u car %.6f,%.6f routeDist %d angle %.0f\n", now, m.points[0].x, m.points[0].y,
                            m.record.content.refresh.routeDist, static_cast<double>(m.record.content.refresh.angle));
            if (m.record.type == navi::kOutMapRefresh && m.record.content.refresh.kind == navi::kRefreshRouteLine)
                for (size_t i = 0; i < m.points.size(); ++i)
                    std::printf("    %u route line %zu of %zu: %.6f,%.6f\n", now, i, m.points.size(), m.points[i].x,
                                m.points[i].y);
        }
        if (m.record.type == navi::kOutVoice && m.record.content.voice.voiceType == navi::CNaviEngineControl::kVoiceYaw)
            o.dings.push_back(m.record.content.voice.tick);
        if (m.record.type == navi::kOutRouteResult && m.record.content.result.async == 1) {
            ++o.reroutes;
            o.routes.push_back(NGetTickCount());
            if (m.record.content.result.status != 0) o.refused.push_back(m.record.content.result.status);
        }
        if (m.record.type == navi::kOutMapRefresh && m.record.content.refresh.kind == navi::kRefreshRouteLine)
            o.lines.emplace_back(NGetTickCount(), m.points);
        if (m.record.type == navi::kOutVoice && !m.text.empty()) {
            o.prompts.emplace_back(NGetTickCount(), m.text);
            o.promptTypes.push_back(m.record.content.voice.voiceType);
        }
    });
    tamor_devkit::DriveOptions options;
    options.tailMs = 3000;
    tamor_devkit::DriveResult result;
    std::string why;
    if (!drive.Run(trip, options, input, &result, &why)) std::fprintf(stderr, "drive failed: %s\n", why.c_str());
    o.arrived = result.ended && result.end == tamor_devkit::DriveEnd::kArrived;
    return o;
}

struct Trip {
    GeoPt from, to;
    std::vector<GeoPt> line;
    double nearRadius = 100;  // the arrival radius of the road of the route's end
};

// A trip planned on the route data from `from` to `to`, with its line;
// false when none is. exit, when given: the distance from the route's start
// to where it last leaves an expressway's main road (-1: it never does);
// enter: where it last went onto one before that.
bool PlanTrip(const std::string& data, const GeoPt& from, const GeoPt& to, Trip* t, double* exit = nullptr,
              double* enter = nullptr);

// Whether a prompt is one of a manoeuvre (its tiers, the first after a start
// and the next manoeuvre's): the voice types guidance gives them.
bool ManoeuvrePrompt(int voiceType) { return voiceType == 20 || voiceType == 21 || voiceType == 22; }

// The first prompt of the arrival near the destination: its tick, 0 none.
uint32_t ArrivalTick(const Outcome& out) {
    for (const auto& p : out.prompts)
        if (p.second.rfind("到达目的地附近", 0) == 0) return p.first;
    return 0;
}

// A car at 14 m/s whose fixes are off by noise metres (σ a axis), seeded.
tamor_datagen::DriveOptions Steady(double noise, uint64_t seed) {
    tamor_datagen::DriveOptions o;
    o.speed = 14;
    o.noise = noise;
    o.seed = seed;
    return o;
}

double Along(const std::vector<GeoPt>& line, size_t upto) {
    double d = 0;
    for (size_t i = 1; i <= upto && i < line.size(); ++i) d += DriveModel::Distance(line[i - 1], line[i]);
    return d;
}

// The first `count` fixes `metres` to the left of the road.
void PoorStart(std::vector<DriveFix>* fixes, size_t count = 12, double metres = 60) {
    for (size_t i = 0; i < count && i < fixes->size(); ++i) {
        DriveFix& f = (*fixes)[i];
        const GeoPt p = DriveModel::Offset({f.lon, f.lat}, f.course - 90, metres);
        f.lon = p.lon;
        f.lat = p.lat;
    }
}

double Median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double LineMetres(const std::vector<navi::_NE_Pos_t>& line) {
    double d = 0;
    for (size_t i = 1; i < line.size(); ++i)
        d += DriveModel::Distance({line[i - 1].x, line[i - 1].y}, {line[i].x, line[i].y});
    return d;
}

// The place on a link of the model nearest p: the link, and the metres
// along its shape from its first point to there; false when none lies
// within `within` metres.
bool OnModelLink(const tamor_datagen::RegionModel& model, const GeoPt& p, double within, size_t* link, double* along) {
    double best = within;
    bool found = false;
    const double mx = 111319.49 * std::cos(p.lat * M_PI / 180), my = 111319.49;
    for (size_t l = 0; l < model.links.size(); ++l) {
        const std::vector<tamor_datagen::Pt>& shape = model.links[l].shape;
        double walked = 0;
        for (size_t i = 1; i < shape.size(); ++i) {
            const double ax = (shape[i - 1].x * 1e-5 - p.lon) * mx, ay = (shape[i - 1].y * 1e-5 - p.lat) * my;
            const double bx = (shape[i].x * 1e-5 - p.lon) * mx, by = (shape[i].y * 1e-5 - p.lat) * my;
            const double dx = bx - ax, dy = by - ay, len = std::sqrt(dx * dx + dy * dy);
            double t = len > 0 ? -(ax * dx + ay * dy) / (len * len) : 0;
            t = std::min(1.0, std::max(0.0, t));
            const double d = std::hypot(ax + t * dx, ay + t * dy);
            if (d < best) {
                best = d;
                found = true;
                *link = l;
                *along = walked + t * len;
            }
            walked += len;
        }
    }
    return found;
}

double ShapeMetres(const std::vector<tamor_datagen::Pt>& shape) {
    double d = 0;
    for (size_t i = 1; i < shape.size(); ++i)
        d += DriveModel::Distance({shape[i - 1].x * 1e-5, shape[i - 1].y * 1e-5},
                                  {shape[i].x * 1e-5, shape[i].y * 1e-5});
    return d;
}

// Whether the stretch of `line` from `from` to `to` metres along it lies on
// roads that may be driven both ways (every 20 m).
bool TwoWayStretch(const tamor_datagen::RegionModel& model, const std::vector<GeoPt>& line, double from, double to) {
    const DriveModel drive(line, Steady(0, 1));
    for (double d = std::max(0.0, from); d <= to; d += 20) {
        double course = 0;
        size_t l = 0;
        double at = 0;
        if (!OnModelLink(model, drive.PositionAt(d, &course), 5, &l, &at) || model.links[l].oneway) return false;
    }
    return true;
}

// The shortest drive in metres from `from`, on its road the way of course,
// to `to`: on to the next junction, then any way (turning back there
// included) by the plain Dijkstra over the level-0 network, onto the road
// nearest `to` from an end it may be entered at. -1 when not found.
double ShortestOnward(const tamor_datagen::RegionModel& model, const tamor_test::PlainGraph& graph,
                      tamor_test::PlainDijkstra* dijkstra, const GeoPt& from, double course, const GeoPt& to) {
    size_t l = 0, m = 0;
    double at = 0, toAt = 0;
    // The car is on its road; the destination may lie off the roads.
    if (!OnModelLink(model, from, 20, &l, &at) || !OnModelLink(model, to, 2000, &m, &toAt)) return -1;
    const tamor_datagen::ModelLink& link = model.links[l];
    const double length = ShapeMetres(link.shape);
    // The way of the shape at the car's place.
    double walked = 0;
    bool forward = true;
    for (size_t i = 1; i < link.shape.size(); ++i) {
        const GeoPt a{link.shape[i - 1].x * 1e-5, link.shape[i - 1].y * 1e-5},
            b{link.shape[i].x * 1e-5, link.shape[i].y * 1e-5};
        walked += DriveModel::Distance(a, b);
        if (walked >= at || i + 1 == link.shape.size()) {
            const double d = std::fabs(std::fmod(DriveModel::Bearing(a, b) - course + 540.0, 360.0) - 180.0);
            forward = d < 90;
            break;
        }
    }
    const tamor_datagen::Pt ahead = forward ? link.shape.back() : link.shape.front();
    const int n = graph.NodeAt(ahead.x, ahead.y);
    if (n < 0) return -1;
    const double toJunction = forward ? length - at : at;
    const tamor_datagen::ModelLink& last = model.links[m];
    const double lastLength = ShapeMetres(last.shape);
    double best = -1;
    for (const bool fromFirst : {true, false}) {
        if (last.oneway && !fromFirst) continue;
        const tamor_datagen::Pt end = fromFirst ? last.shape.front() : last.shape.back();
        const int e = graph.NodeAt(end.x, end.y);
        if (e < 0) continue;
        const tamor_test::PlainResult r = dijkstra->Run(n, e);
        if (!r.found) continue;
        const double total = toJunction + r.cost + (fromFirst ? toAt : lastLength - toAt);
        if (best < 0 || total < best) best = total;
    }
    return best;
}

// The length of a route's last step (-1: none).
double LastStepMetres(const navi::CRoute& route) {
    const navi::CRouteLeg* leg = route.GetLeg(route.GetLegCount() - 1);
    const navi::CRouteStep* step =
        leg && leg->GetStepCount() > 0 ? leg->GetStep(static_cast<uint32_t>(leg->GetStepCount() - 1)) : nullptr;
    return step ? step->GetLength() : -1;
}

bool PlanTrip(const std::string& data, const GeoPt& from, const GeoPt& to, Trip* t, double* exit, double* enter) {
    navi::CRPConfig config;
    navi::CRoutePlanIF plan;
    navi::CRoute* route = nullptr;
    std::string why;
    if (!tamor_devkit::PlanEngineRoute(data, {from.lon, from.lat, ""}, {}, {to.lon, to.lat, ""},
                                       navi::_NE_CalcRouteTime_t{0, 0, 0}, &config, &plan, &route, &why))
        return false;
    t->from = from;
    t->to = to;
    t->line = tamor_devkit::RouteLine(*route);
    {
        const navi::CMMConfig radii;
        const navi::CRouteLeg* leg = route->GetLeg(route->GetLegCount() - 1);
        const navi::CRouteStep* step =
            leg && leg->GetStepCount() > 0 ? leg->GetStep(static_cast<uint32_t>(leg->GetStepCount() - 1)) : nullptr;
        const navi::CRPLink* last =
            step && step->GetLinkCount() > 0 ? step->GetLink(static_cast<uint32_t>(step->GetLinkCount() - 1)) : nullptr;
        t->nearRadius = last && last->IsHighwayMainRoad()           ? radii.arrive1RadiusHighwayOnRoute
                        : last && last->IsUrbanExpresswayMainRoad() ? radii.arrive1RadiusFastwayOnRoute
                                                                    : radii.arrive1RadiusCommonOnRoute;
    }
    if (exit) {
        *exit = -1;
        double entered = -1;
        bool main = false;
        for (int l = 0; l < route->GetLegCount(); ++l) {
            const navi::CRouteLeg* leg = route->GetLeg(l);
            for (int s = 0; leg && s < leg->GetStepCount(); ++s) {
                const navi::CRouteStep* step = leg->GetStep(static_cast<uint32_t>(s));
                for (int k = 0; step && k < step->GetLinkCount(); ++k) {
                    const navi::CRPLink* link = step->GetLink(static_cast<uint32_t>(k));
                    const bool now = link->IsHighwayMainRoad() || link->IsUrbanExpresswayMainRoad();
                    if (main && !now) {
                        *exit = link->GetAddDist();
                        if (enter) *enter = entered;
                    }
                    if (!main && now) entered = link->GetAddDist();
                    main = now;
                }
            }
        }
    }
    return t->line.size() >= 2;
}

// The first new route posted after `passed`: its first bearing (to its first
// point 20 m on) against the car's true course when it came (the line's
// course where the last fix handed over before it was taken), in degrees;
// -1 when no new route came.
double FirstRouteAgainstCourse(const Outcome& out, uint32_t passed, const std::vector<DriveFix>& fixes,
                               const FixInput& input, const DriveModel& model) {
    for (const auto& l : out.lines) {
        if (l.first < passed || l.second.size() < 2) continue;
        size_t fed = 0;
        while (fed + 1 < fixes.size() && input.FedAt(fed + 1) != 0 && input.FedAt(fed + 1) <= l.first) ++fed;
        double course = 0;
        model.PositionAt(fixes[fed].lineDist + fixes[fed].offLine, &course);
        const GeoPt a{l.second[0].x, l.second[0].y};
        size_t k = 1;
        while (k + 1 < l.second.size() && DriveModel::Distance(a, GeoPt{l.second[k].x, l.second[k].y}) < 20) ++k;
        const double b = DriveModel::Bearing(a, GeoPt{l.second[k].x, l.second[k].y});
        return std::fabs(std::fmod(b - course + 540.0, 360.0) - 180.0);
    }
    return -1;
}

// The first wrong turn 420 m or more into a trip: onto a road towards the
// destination, or (away) onto one that leads away from it.
bool FirstWrongTurn(const tamor_datagen::RegionModel& model, const std::string& data, const Trip& t, bool away,
                    tamor_devkit::WrongTurn* w) {
    return away ? tamor_devkit::FindWrongTurnAway(model, data, t.line, t.to, 420, 700, w)
                : tamor_devkit::FindWrongTurn(model, data, t.line, t.to, 420, w);
}

// A drive of the stops and outages past a turn: the car slowing to 5 m/s
// for it at 1.5 m/s², seeded.
tamor_datagen::DriveOptions SlowingFor(double junction, double sigma, int seed) {
    tamor_datagen::DriveOptions o = Steady(sigma, static_cast<uint64_t>(seed) * 2750159 + 7);
    o.accel = 1.5;
    o.slowAt = {junction};
    return o;
}

// A trip whose destination lies `past` m beyond its last turn where roads
// meet, the turn `turn` m along its line.
struct PastTurn {
    Trip trip;
    double turn;
    double past;
};

// For every trip of the list with a last turn where roads meet (a node of
// three links or more: a bend of one road is no turn), 900 m or more in
// and with 40 m of road after it: a trip from 900 m before that turn to
// each of the distances past it, planned anew and kept where the same turn
// is its last, that far before its end.
std::vector<PastTurn> PastLastTurn(const tamor_datagen::RegionModel& model, const std::string& data,
                                   const std::vector<Trip>& list, const std::vector<double>& distances) {
    std::vector<int> degree(model.nodes.size(), 0);
    for (const tamor_datagen::ModelLink& l : model.links) {
        ++degree[static_cast<size_t>(l.from)];
        ++degree[static_cast<size_t>(l.to)];
    }
    const auto atJunction = [&](const GeoPt& p) {
        for (size_t n = 0; n < model.nodes.size(); ++n)
            if (degree[n] >= 3 &&
                DriveModel::Distance(p, {model.nodes[n].pos.x * 1e-5, model.nodes[n].pos.y * 1e-5}) < 5)
                return true;
        return false;
    };
    std::vector<PastTurn> out;
    for (const Trip& t : list) {
        const std::vector<double> corners = tamor_devkit::LineCorners(t.line);
        const double length = Along(t.line, t.line.size());
        double corner = -1;
        for (const double c : corners) {
            double course = 0;
            if (c > 900 && c + 40 < length && atJunction(DriveModel(t.line, Steady(0, 1)).PositionAt(c, &course)))
                corner = c;
        }
        if (corner < 0) continue;
        for (const double k : distances) {
            double course = 0;
            const DriveModel m(t.line, Steady(0, 1));
            Trip n;
            if (!PlanTrip(data, m.PositionAt(corner - 900, &course), m.PositionAt(corner + k, &course), &n)) continue;
            const std::vector<double> nc = tamor_devkit::LineCorners(n.line);
            const double nl = Along(n.line, n.line.size());
            if (k >= 1) {
                // The same turn last: its corner k m before the new end.
                if (nc.empty() || std::fabs(nl - nc.back() - k) > (k < 5 ? 1.5 : 3)) continue;
                out.push_back({n, nc.back(), k});
            } else {
                // On the crossing: the route ends at the corner.
                if (!atJunction(n.line.back())) continue;
                out.push_back({n, nl, 0});
            }
        }
    }
    return out;
}

// When a drive was told it arrived and when guidance ended, against where
// the car truly was (the last fix handed over by then).
struct Arrival {
    uint32_t heard = 0;    // tick of 「到达目的地附近。」, 0: never
    uint32_t ended = 0;    // tick of the end of guidance (「导航结束。」), 0: never
    double heardAt = NAN;  // true metres from the destination then
    double endedAt = NAN;
    size_t heardFix = 0;  // the last fix handed over by then
    size_t endedFix = 0;
    bool promptAfter = false;  // a manoeuvre prompt with or after the arrival
};

size_t FedBy(const std::vector<DriveFix>& fixes, const FixInput& input, uint32_t tick) {
    size_t fed = 0;
    while (fed + 1 < fixes.size() && input.FedAt(fed + 1) != 0 && input.FedAt(fed + 1) <= tick) ++fed;
    return fed;
}

Arrival JudgeArrival(const Outcome& out, const std::vector<DriveFix>& fixes, const FixInput& input, const GeoPt& dest) {
    Arrival a;
    a.heard = ArrivalTick(out);
    for (const auto& p : out.prompts)
        if (!a.ended && p.second.rfind("导航结束", 0) == 0) a.ended = p.first;
    if (!out.arrived) a.ended = 0;
    if (a.heard) {
        a.heardFix = FedBy(fixes, input, a.heard);
        a.heardAt = DriveModel::Distance(fixes[a.heardFix].truePos, dest);
        for (size_t i = 0; i < out.prompts.size(); ++i)
            a.promptAfter = a.promptAfter || (out.prompts[i].first >= a.heard && ManoeuvrePrompt(out.promptTypes[i]));
    }
    if (a.ended) {
        a.endedFix = FedBy(fixes, input, a.ended);
        a.endedAt = DriveModel::Distance(fixes[a.endedFix].truePos, dest);
    }
    return a;
}

double Max(const std::vector<double>& v) { return v.empty() ? NAN : *std::max_element(v.begin(), v.end()); }

// One line of figures of drives that should arrive: how many never ended,
// and the true metres from the destination at the arrival and at the end.
struct ArrivalRow {
    int drives = 0, heard = 0, ended = 0, promptAfter = 0, rerouted = 0;
    std::vector<double> heardAt, endedAt;
    void Add(const Outcome& out, const Arrival& a) {
        ++drives;
        heard += a.heard != 0;
        ended += a.ended != 0;
        promptAfter += a.promptAfter;
        rerouted += out.reroutes > 0;
        if (a.heard) heardAt.push_back(a.heardAt);
        if (a.ended) endedAt.push_back(a.endedAt);
    }
    void Print(const std::string& what) const {
        std::printf(
            "%s: %d drives, %d never ended, %d heard the arrival (m from the destination: median %.0f, max %.0f), "
            "%d ended (median %.0f m, max %.0f m), %d a manoeuvre prompt with or after the arrival; %d rerouted\n",
            what.c_str(), drives, drives - ended, heard, Median(heardAt), Max(heardAt), ended, Median(endedAt),
            Max(endedAt), promptAfter, rerouted);
        std::fflush(stdout);
    }
};
// One line of figures of drives that should end once at their
// destination: arrivals said with more of the route left than the arrival
// radii on the true track (「到达目的地附近。」 beyond the radius of the end's
// road, 「导航结束。」 beyond 50 m, each with twice the noise to spare), drives
// that never end, and two arrivals (either said twice).
struct EndRow {
    int drives = 0, early = 0, never = 0, twice = 0, refused = 0;
    std::vector<double> earlyLeft;  // metres of the route left at each early one
    void Add(const Outcome& out, const std::vector<DriveFix>& fixes, const FixInput& input, const Trip& t, double sigma,
             const char* what, size_t index, int seed) {
        ++drives;
        never += !out.arrived;
        refused += !out.refused.empty();
        const double length = Along(t.line, t.line.size());
        int near = 0, ended = 0;
        bool early1 = false;
        for (const auto& p : out.prompts) {
            const bool isNear = p.second.rfind("到达目的地附近", 0) == 0, isEnd = p.second.rfind("导航结束", 0) == 0;
            if (!isNear && !isEnd) continue;
            near += isNear;
            ended += isEnd;
            const double left = length - fixes[FedBy(fixes, input, p.first)].lineDist;
            if (left > (isNear ? t.nearRadius : 50.0) + 2 * sigma) {
                early1 = true;
                earlyLeft.push_back(left);
            }
        }
        early += early1;
        twice += near > 1 || ended > 1;
        if (std::getenv("DRIVEMEASURE_VERBOSE") && (early1 || !out.arrived || near > 1 || ended > 1)) {
            std::printf("  %s %zu (%.6f,%.6f to %.6f,%.6f) seed %d:%s%s%s, %d reroutes\n", what, index, t.from.lon,
                        t.from.lat, t.to.lon, t.to.lat, seed, early1 ? " early" : "", out.arrived ? "" : " never ended",
                        near > 1 || ended > 1 ? " twice" : "", out.reroutes);
            for (const auto& p : out.prompts)
                std::printf("    %u %.0f m left: %s\n", p.first, length - fixes[FedBy(fixes, input, p.first)].lineDist,
                            p.second.c_str());
        }
    }
    void Print(const std::string& what) const {
        std::printf(
            "%s: %d drives, %d an arrival said beyond the radii (route left: median %.0f m, max %.0f m), %d never "
            "ended, %d two arrivals; %d a reroute refused\n",
            what.c_str(), drives, early, Median(earlyLeft), Max(earlyLeft), never, twice, refused);
        std::fflush(stdout);
    }
};

// The car stands `seconds` where the last fix left it, a fix a second, each
// off its true place as far as one of the fixes before (a receiver repeats
// no position while the car stands).
void StandAtEnd(std::vector<DriveFix>* fixes, int seconds) {
    const size_t n = fixes->size();
    DriveFix stand = fixes->back();
    stand.speed = 0;
    for (int i = 0; i < seconds; ++i) {
        const DriveFix earlier = (*fixes)[n - 1 - static_cast<size_t>(i) % n];
        stand.tick += 1000;
        stand.lon = stand.truePos.lon + (earlier.lon - earlier.truePos.lon);
        stand.lat = stand.truePos.lat + (earlier.lat - earlier.truePos.lat);
        fixes->push_back(stand);
    }
}

// Where a route's line passes nearest its end while more than `beyond`
// metres of it are left: metres along it, -1 when nowhere within `within`
// metres of the end.
double PassesNear(const std::vector<GeoPt>& line, double beyond, double within) {
    const DriveModel m(line, Steady(0, 1));
    double best = within, at = -1;
    for (double d = 0; d + beyond < m.Length(); d += 5) {
        double course = 0;
        const double gap = DriveModel::Distance(m.PositionAt(d, &course), line.back());
        if (gap < best) {
            best = gap;
            at = d;
        }
    }
    return at;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t regionSeed = 7;
    int trips = 12, seeds = 2, firstSeed = 1;
    double turnSigma = 5;
    std::string only, size = "tiny";
    const char* usage =
        "usage: %s [--region tiny|city] [--region-seed N] [--trips N] [--seeds N] [--first-seed N] [--sigma M] "
        "[--preference fast|short] [--hdop M] [--course given|none] [--only "
        "jumps|turns|poor|prompts|still|noise|outage|stops|arrival|ends|first|turnround|lastturn|turnback|"
        "outagearrival|corner|waiton|atturn|carriageway|passnear|nearstart|refusedend]\n";
    for (int i = 1; i < argc; i += 2) {
        const std::string k = argv[i];
        if (k == "--help" || k == "-h") {
            std::printf(usage, argv[0]);
            return 0;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "drive_measure: %s needs a value\n", k.c_str());
            std::fprintf(stderr, usage, argv[0]);
            return 2;
        }
        const std::string v = argv[i + 1];
        char* end = nullptr;
        const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
        const bool number = !v.empty() && *end == '\0' && n > 0 && n < 100000;
        if ((k == "--region-seed" || k == "--trips" || k == "--seeds" || k == "--first-seed" || k == "--sigma" ||
             k == "--hdop") &&
            !number) {
            std::fprintf(stderr, "drive_measure: %s: not a count from 1 to 99999: %s\n", k.c_str(), v.c_str());
            return 2;
        }
        if (k == "--region-seed")
            regionSeed = n;
        else if (k == "--trips")
            trips = static_cast<int>(n);
        else if (k == "--seeds")
            seeds = static_cast<int>(n);
        else if (k == "--first-seed")
            firstSeed = static_cast<int>(n);
        else if (k == "--sigma")
            turnSigma = static_cast<double>(n);
        else if (k == "--hdop")
            g_stated = static_cast<double>(n);
        else if (k == "--only" &&
                 (v == "jumps" || v == "turns" || v == "poor" || v == "prompts" || v == "still" || v == "noise" ||
                  v == "outage" || v == "stops" || v == "arrival" || v == "ends" || v == "first" || v == "turnround" ||
                  v == "lastturn" || v == "turnback" || v == "outagearrival" || v == "corner" || v == "waiton" ||
                  v == "atturn" || v == "carriageway" || v == "passnear" || v == "nearstart" || v == "refusedend"))
            only = v;
        else if (k == "--course" && (v == "given" || v == "none"))
            g_courseless = v == "none";
        else if (k == "--region" && (v == "tiny" || v == "city"))
            size = v;
        else if (k == "--preference" && (v == "fast" || v == "short"))
            g_preferenceBits = v == "fast" ? 1 : 4;
        else {
            std::fprintf(stderr, "drive_measure: not an option or value: %s %s\n", k.c_str(), v.c_str());
            std::fprintf(stderr, usage, argv[0]);
            return 2;
        }
    }
    _tamor_vi::CVCMMap::LoadCodePageTables();
    tamor_datagen::RegionModel model;
    if (!tamor_datagen::GenerateRegion(size.c_str(), regionSeed, &model)) return 1;
    char dirTemplate[] = "/tmp/drivemeasure-XXXXXX";
    if (!mkdtemp(dirTemplate)) return 1;
    const std::string data = dirTemplate;
    std::string err;
    if (!tamor_datagen::WriteRouteData(model, data, tamor_datagen::RouteDataOptions(), nullptr, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    int32_t left = 0, bottom = 0, right = 0, top = 0;
    tamor_datagen::RegionExtent(size.c_str(), &left, &bottom, &right, &top);
    // The level-0 network in metres: the shortest drives new routes are held against.
    tamor_test::PlainGraph metres;
    {
        std::vector<unsigned short> root;
        for (const char c : data) root.push_back(static_cast<unsigned char>(c));
        root.push_back(0);
        std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
        navi::CRPDBControl db;
        if (db.Open(root.data(), names.data(), 1) != 1) {
            std::fprintf(stderr, "drive_measure: cannot open the route data in %s\n", data.c_str());
            return 1;
        }
        metres.Load(&db, tamor_test::PlainCost::Metres);
    }
    tamor_test::PlainDijkstra shortest(metres);

    // Trips of 3 km and more between points drawn in the region.
    std::mt19937_64 rng(regionSeed * 1000 + 17);
    std::uniform_real_distribution<double> ux(left * 1e-5, right * 1e-5), uy(bottom * 1e-5, top * 1e-5);
    std::vector<Trip> list;
    for (int attempt = 0; attempt < trips * 20 && static_cast<int>(list.size()) < trips; ++attempt) {
        Trip t;
        t.from = {ux(rng), uy(rng)};
        t.to = {ux(rng), uy(rng)};
        navi::CRPConfig config;
        navi::CRoutePlanIF plan;
        navi::CRoute* route = nullptr;
        std::string why;
        if (!tamor_devkit::PlanEngineRoute(data, {t.from.lon, t.from.lat, ""}, {}, {t.to.lon, t.to.lat, ""},
                                           navi::_NE_CalcRouteTime_t{0, 0, 0}, &config, &plan, &route, &why))
            continue;
        t.line = tamor_devkit::RouteLine(*route);
        if (t.line.size() < 2 || Along(t.line, t.line.size()) < 3000) continue;
        list.push_back(t);
    }
    std::printf("region %s seed %llu: %zu trips\n", size.c_str(), static_cast<unsigned long long>(regionSeed),
                list.size());

    if (only.empty() || only == "jumps") {
        // Drives that keep their route (noise --sigma, stated honestly), the
        // fixes jumping to the left 60 s into the drive.
        for (const double metres : {60.0, 120.0, 200.0})
            for (const int seconds : {1, 3, 4, 5}) {
                int drives = 0, rerouted = 0, reroutes = 0, dings = 0;
                for (const Trip& t : list)
                    for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                        tamor_datagen::DriveOptions o = Steady(turnSigma, static_cast<uint64_t>(seed) * 7919 + 3);
                        std::vector<DriveFix> fixes = DriveModel(t.line, o).Fixes();
                        if (fixes.size() < 90) continue;
                        fixes.resize(std::min<size_t>(fixes.size(), 100));
                        for (size_t i = 60; i < 60 + static_cast<size_t>(seconds); ++i) {
                            const GeoPt p =
                                DriveModel::Offset({fixes[i].lon, fixes[i].lat}, fixes[i].course - 90, metres);
                            fixes[i].lon = p.lon;
                            fixes[i].lat = p.lat;
                        }
                        FixInput input(AsReceived(fixes), Stated(o.noise));
                        const Outcome out = Drive(data, t.from, t.to, &input);
                        ++drives;
                        rerouted += out.reroutes > 0;
                        reroutes += out.reroutes;
                        dings += static_cast<int>(out.dings.size());
                    }
                std::printf(
                    "jump %3.0f m %d s, sigma %2.0f m%s: %d of %d drives rerouted (%d reroutes, %d off-route "
                    "prompts)\n",
                    metres, seconds, turnSigma, g_courseless ? ", no course" : "", rerouted, drives, reroutes, dings);
                std::fflush(stdout);
            }
        // The same jumps 3 s after a turn of the route (its first corner
        // 420 m or more in), the car slowing to 5 m/s for the turn, to the
        // left and to the right, for up to 15 s; 30 s driven after it.
        // 60 m, and 400 m (a receiver lost to a reflection far off).
        for (const double jump : {60.0, 400.0})
            for (const double side : {-90.0, 90.0})
                for (const int seconds : {5, 10, 15}) {
                    int drives = 0, rerouted = 0, reroutes = 0, dings = 0;
                    for (const Trip& t : list) {
                        double corner = -1;
                        for (const double c : tamor_devkit::LineCorners(t.line))
                            if (corner < 0 && c >= 420) corner = c;
                        if (corner < 0) continue;
                        for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                            tamor_datagen::DriveOptions o = SlowingFor(corner, turnSigma, seed);
                            std::vector<DriveFix> fixes = DriveModel(t.line, o).Fixes();
                            const size_t at = FirstFixAt(fixes, corner) + 3;
                            if (at + static_cast<size_t>(seconds) + 30 > fixes.size()) continue;
                            fixes.resize(at + static_cast<size_t>(seconds) + 30);
                            for (size_t i = at; i < at + static_cast<size_t>(seconds); ++i) {
                                const GeoPt p =
                                    DriveModel::Offset({fixes[i].lon, fixes[i].lat}, fixes[i].course + side, jump);
                                fixes[i].lon = p.lon;
                                fixes[i].lat = p.lat;
                            }
                            FixInput input(AsReceived(fixes), Stated(o.noise));
                            const Outcome out = Drive(data, t.from, t.to, &input);
                            ++drives;
                            rerouted += out.reroutes > 0;
                            reroutes += out.reroutes;
                            dings += static_cast<int>(out.dings.size());
                            if (std::getenv("DRIVEMEASURE_VERBOSE") && out.reroutes)
                                std::printf("  trip %zu seed %d corner %.0f m: %d reroutes\n",
                                            static_cast<size_t>(&t - list.data()), seed, corner, out.reroutes);
                        }
                    }
                    std::printf(
                        "jump %3.0f m to the %s %2d s, 3 s after a turn of the route, sigma %2.0f m%s: %d of %d drives "
                        "rerouted (%d reroutes, %d off-route prompts)\n",
                        jump, side < 0 ? "left" : "right", seconds, turnSigma, g_courseless ? ", no course" : "",
                        rerouted, drives, reroutes, dings);
                    std::fflush(stdout);
                }
    }

    if (only.empty() || only == "turns") {
        // A wrong turn 30 s to 4 min in, after a clean and a poor start:
        // seconds and metres from passing the junction to the first
        // off-route prompt.
        for (const bool poor : {false, true})
            for (const double minAlong : {420.0, 1700.0}) {
                std::vector<double> delays, metresPast;
                int missed = 0, early = 0;
                for (const Trip& t : list) {
                    tamor_devkit::WrongTurn w;
                    if (!tamor_devkit::FindWrongTurn(model, data, t.line, t.to, minAlong, &w)) continue;
                    if (w.junction > minAlong + 1800) continue;
                    for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                        tamor_datagen::DriveOptions o = Steady(turnSigma, static_cast<uint64_t>(seed) * 104729 + 11);
                        std::vector<DriveFix> fixes = DriveModel(w.line, o).Fixes();
                        size_t at = FirstFixAt(fixes, w.junction);
                        if (at + 40 > fixes.size()) continue;
                        fixes.resize(at + 40);
                        if (poor) PoorStart(&fixes);
                        FixInput input(AsReceived(fixes), Stated(o.noise));
                        const Outcome out = Drive(data, t.from, t.to, &input);
                        // The junction passed between fix at-1 and fix at.
                        const uint32_t passed =
                            input.FedAt(at - 1) +
                            static_cast<uint32_t>((w.junction - fixes[at - 1].lineDist) / o.speed * 1000);
                        uint32_t ding = 0;
                        for (const uint32_t d : out.dings)
                            if (!ding) ding = d;
                        if (!ding) {
                            ++missed;
                            continue;
                        }
                        if (ding < passed) {
                            ++early;
                            continue;
                        }
                        if (std::getenv("DRIVEMEASURE_VERBOSE"))
                            std::printf("  trip %zu seed %d junction %.0f m (fix %zu): ding %.1f s after\n",
                                        static_cast<size_t>(&t - list.data()), seed, w.junction, at,
                                        (ding - passed) / 1000.0);
                        delays.push_back((ding - passed) / 1000.0);
                        metresPast.push_back((ding - passed) / 1000.0 * o.speed);
                    }
                }
                const double maxDelay = delays.empty() ? NAN : *std::max_element(delays.begin(), delays.end());
                std::printf(
                    "wrong turn %s start, sigma %2.0f m, junction %.0f-%.0f m in: %zu caught, delay median %.1f s, max "
                    "%.1f s "
                    "(%.0f m past); %d never caught, %d off the route before the junction\n",
                    poor ? "poor " : "clean", turnSigma, minAlong, minAlong + 1800, delays.size(), Median(delays),
                    maxDelay, maxDelay * 14, missed, early);
                std::fflush(stdout);
            }
    }

    if (only.empty() || only == "poor") {
        // Drives that keep their route after a poor start (the receiver
        // settling 60 m to the side for its first 12 fixes), the first 60 s
        // of each: every reroute is a false one.
        for (const double sigma : {5.0, 10.0})
            for (const double offset : {40.0, 60.0, 80.0})
                for (const size_t count : {10, 12, 15}) {
                    int drives = 0, rerouted = 0, reroutes = 0;
                    for (const Trip& t : list)
                        for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                            tamor_datagen::DriveOptions o = Steady(sigma, static_cast<uint64_t>(seed) * 7727 + 29);
                            std::vector<DriveFix> fixes = DriveModel(t.line, o).Fixes();
                            fixes.resize(std::min<size_t>(fixes.size(), 60));
                            PoorStart(&fixes, count, offset);
                            FixInput input(AsReceived(fixes), Stated(sigma));
                            const Outcome out = Drive(data, t.from, t.to, &input);
                            ++drives;
                            rerouted += out.reroutes > 0;
                            reroutes += out.reroutes;
                            if (std::getenv("DRIVEMEASURE_VERBOSE") && out.reroutes)
                                std::printf("  trip %zu seed %d: %d reroutes\n", static_cast<size_t>(&t - list.data()),
                                            seed, out.reroutes);
                        }
                    std::printf(
                        "poor start %2.0f m x %2zu fixes, sigma %2.0f m%s: %d of %d drives rerouted, %d reroutes\n",
                        offset, count, sigma, g_courseless ? ", no course" : "", rerouted, drives, reroutes);
                    std::fflush(stdout);
                }
    }

    if (only.empty() || only == "prompts") {
        // A car that starts from a standstill and slows to 5 m/s for every
        // corner (1.5 m/s², noise 5 m): the first distance prompt of a turn
        // after the start and after each corner against the true distance
        // to the next corner (a turn of 45 degrees or more on the route's
        // line) when it is posted.
        std::vector<double> diffs;
        int drives = 0;
        for (const Trip& t : list)
            for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                std::vector<double> corners, along{0};
                for (size_t i = 1; i < t.line.size(); ++i)
                    along.push_back(along.back() + DriveModel::Distance(t.line[i - 1], t.line[i]));
                for (size_t i = 1; i + 1 < t.line.size(); ++i) {
                    if (along[i] - along[i - 1] < 1 || along[i + 1] - along[i] < 1) continue;
                    const double a = DriveModel::Bearing(t.line[i - 1], t.line[i]);
                    const double b = DriveModel::Bearing(t.line[i], t.line[i + 1]);
                    if (std::fabs(std::fmod(b - a + 540.0, 360.0) - 180.0) >= 45) corners.push_back(along[i]);
                }
                if (corners.size() < 2) continue;
                tamor_datagen::DriveOptions o = Steady(5, static_cast<uint64_t>(seed) * 3571 + 13);
                o.accel = 1.5;
                o.fromStandstill = true;
                o.slowAt = corners;
                std::vector<DriveFix> fixes = DriveModel(t.line, o).Fixes();
                fixes.resize(std::min<size_t>(fixes.size(), 400));
                FixInput input(fixes, Stated(o.noise));
                const Outcome out = Drive(data, t.from, t.to, &input);
                ++drives;
                // The car's true distance along the line at a tick.
                auto posAt = [&](uint32_t tick) {
                    size_t i = 0;
                    while (i + 1 < fixes.size() && input.FedAt(i + 1) != 0 && input.FedAt(i + 1) <= tick) ++i;
                    const double dt = input.FedAt(i) && tick > input.FedAt(i) ? (tick - input.FedAt(i)) / 1000.0 : 0;
                    return fixes[i].lineDist + fixes[i].speed * std::min(dt, 1.0);
                };
                // Stretches: from the start or a corner to the next corner.
                std::vector<double> starts{0};
                starts.insert(starts.end(), corners.begin(), corners.end());
                size_t k = 0;
                bool told = false;
                for (const auto& p : out.prompts) {
                    const double stated = tamor_devkit::StatedMetres(p.second);
                    const double pos = posAt(p.first);
                    while (k + 1 < starts.size() && pos >= starts[k + 1]) {
                        ++k;
                        told = false;
                    }
                    // Turn prompts only: a fork or a bend has no corner on the line.
                    const bool turn =
                        p.second.find("左转") != std::string::npos || p.second.find("右转") != std::string::npos;
                    if (stated < 0 || !turn || told || k >= corners.size()) continue;
                    told = true;
                    const double left = corners[k] - pos;
                    diffs.push_back(stated - left);
                    if (std::getenv("DRIVEMEASURE_VERBOSE"))
                        std::printf("  trip %zu seed %d: %.0f m left, \"%s\"\n", static_cast<size_t>(&t - list.data()),
                                    seed, left, p.second.c_str());
                }
            }
        std::vector<double> abs;
        for (const double d : diffs) abs.push_back(std::fabs(d));
        std::printf(
            "first distance prompts after the start or a corner, %d drives: %zu prompts, stated minus true "
            "distance median %+.0f m, largest %.0f m\n",
            drives, diffs.size(), Median(diffs), abs.empty() ? NAN : *std::max_element(abs.begin(), abs.end()));
        std::fflush(stdout);
    }

    if (only.empty() || only == "still") {
        // Drives that keep their route in noise (stated honestly), up to
        // 4 min of each: every reroute is a false one.
        for (const double sigma : {10.0, 15.0, 25.0}) {
            int drives = 0, rerouted = 0, reroutes = 0;
            double km = 0;
            for (const Trip& t : list)
                for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                    tamor_datagen::DriveOptions o = Steady(sigma, static_cast<uint64_t>(seed) * 999331 + 1);
                    std::vector<DriveFix> fixes = DriveModel(t.line, o).Fixes();
                    fixes.resize(std::min<size_t>(fixes.size(), 240));
                    FixInput input(AsReceived(fixes), Stated(sigma));
                    const Outcome out = Drive(data, t.from, t.to, &input);
                    ++drives;
                    km += fixes.back().lineDist / 1000;
                    rerouted += out.reroutes > 0;
                    reroutes += out.reroutes;
                }
            std::printf("no departure, sigma %2.0f m: %d of %d drives (%.0f km) rerouted, %d reroutes\n", sigma,
                        rerouted, drives, km, reroutes);
            std::fflush(stdout);
        }
    }

    if (only.empty() || only == "arrival") {
        // Whole drives to the destination that keep their route (the
        // receiver stating its noise, or 5 m whatever its noise): the
        // arrival 「到达目的地附近。」 must come after every prompt of the
        // distance to the destination ("…米后到达…"), never with one in the
        // same step or before one.
        for (const auto& [sigma, stated] : {std::pair<double, double>{5, 5}, {10, 10}, {25, 25}, {25, 5}}) {
            int drives = 0, arrived = 0, wrong = 0;
            for (const Trip& t : list)
                for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                    tamor_datagen::DriveOptions o = Steady(sigma, static_cast<uint64_t>(seed) * 7919 + 5);
                    FixInput input(DriveModel(t.line, o).Fixes(), stated);
                    const Outcome out = Drive(data, t.from, t.to, &input);
                    ++drives;
                    uint32_t arrival = 0;
                    bool seen = false;
                    for (const auto& p : out.prompts)
                        if (!seen && p.second == "到达目的地附近。") {
                            arrival = p.first;
                            seen = true;
                        }
                    if (!seen) continue;
                    ++arrived;
                    bool bad = false;
                    for (const auto& p : out.prompts)
                        if (p.first >= arrival && p.second.find("后到达") != std::string::npos &&
                            tamor_devkit::StatedMetres(p.second) >= 0)
                            bad = true;
                    wrong += bad;
                    if (bad && std::getenv("DRIVEMEASURE_VERBOSE"))
                        for (const auto& p : out.prompts)
                            if (p.first + 20000 >= arrival) std::printf("  %u %s\n", p.first, p.second.c_str());
                }
            std::printf(
                "arrival, sigma %2.0f m stated %2.0f m: %d drives, %d heard the arrival, %d with a distance to "
                "it in the same step or after it\n",
                sigma, stated, drives, arrived, wrong);
            std::fflush(stdout);
        }
    }

    if (only.empty() || only == "ends") {
        // Whole drives that keep their route to its end and stand there a
        // minute: every reroute is a false one, and each should arrive.
        struct End {
            Trip trip;
            bool crossing;
        };
        std::vector<End> ends;
        int shortLast = 0;
        for (const Trip& t : list)
            for (const bool crossing : {true, false}) {
                End e{t, crossing};
                if (crossing) {
                    // The route's last corner: a crossing of the route data.
                    const std::vector<double> corners = tamor_devkit::LineCorners(t.line);
                    if (corners.empty()) continue;
                    double course = 0;
                    e.trip.to = DriveModel(t.line, Steady(0, 1)).PositionAt(corners.back(), &course);
                    navi::CRPConfig config;
                    navi::CRoutePlanIF plan;
                    navi::CRoute* route = nullptr;
                    std::string why;
                    if (!tamor_devkit::PlanEngineRoute(
                            data, {t.from.lon, t.from.lat, ""}, {}, {e.trip.to.lon, e.trip.to.lat, ""},
                            navi::_NE_CalcRouteTime_t{0, 0, 0}, &config, &plan, &route, &why))
                        continue;
                    e.trip.line = tamor_devkit::RouteLine(*route);
                    if (e.trip.line.size() < 2) continue;
                    const double last = LastStepMetres(*route);
                    shortLast += last >= 0 && last <= 2;
                }
                ends.push_back(e);
            }
        std::printf(
            "%zu routes to a crossing, %d of them ending in a step of 2 m or less\n",
            static_cast<size_t>(std::count_if(ends.begin(), ends.end(), [](const End& e) { return e.crossing; })),
            shortLast);
        for (const bool crossing : {true, false})
            for (const bool courseless : {false, true})
                for (const double sigma : {0.0, 5.0, 10.0, 25.0}) {
                    int drives = 0, heard = 0, arrived = 0, rerouted = 0, reroutes = 0;
                    for (const End& e : ends) {
                        if (e.crossing != crossing) continue;
                        for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                            tamor_datagen::DriveOptions o = Steady(sigma, static_cast<uint64_t>(seed) * 48611 + 23);
                            o.accel = 1.5;
                            const DriveModel drive(e.trip.line, o);
                            o.stopAt = drive.Length() - 1;
                            o.stopMs = 60000;
                            std::vector<DriveFix> fixes = DriveModel(e.trip.line, o).Fixes();
                            for (DriveFix& f : fixes)
                                if (courseless) f.course = -1;
                            FixInput input(fixes, Stated(std::max(sigma, 3.0)));
                            g_dump = Dumped(static_cast<size_t>(&e - ends.data()), seed);
                            const Outcome out = Drive(data, e.trip.from, e.trip.to, &input);
                            ++drives;
                            bool said = false;
                            for (const auto& p : out.prompts) said = said || p.second.rfind("到达目的地附近", 0) == 0;
                            heard += said;
                            arrived += out.arrived;
                            rerouted += out.reroutes > 0;
                            reroutes += out.reroutes;
                            if (std::getenv("DRIVEMEASURE_VERBOSE") && (!out.arrived || out.reroutes))
                                std::printf("  trip %zu seed %d: %s, %d reroutes\n",
                                            static_cast<size_t>(&e - ends.data()), seed,
                                            out.arrived ? "arrived" : "never arrived", out.reroutes);
                        }
                    }
                    std::printf(
                        "whole drive to a destination %s, %s, sigma %2.0f m: %d drives, %d heard the arrival, %d "
                        "ended at the destination; %d rerouted, %d reroutes\n",
                        crossing ? "on a crossing" : "between crossings", courseless ? "no course" : "course", sigma,
                        drives, heard, arrived, rerouted, reroutes);
                    std::fflush(stdout);
                }
    }

    if (only.empty() || only == "turnround") {
        // A car that follows its route, turns round `back` m before its end
        // (slowing to 3 m/s) and drives 400 m back the way it came, with and
        // without the receiver's course. The destination is the route's end
        // on the road; each trip starts 800 m before it. Said arrived: the
        // arrival heard though the car never came within the arrival radius
        // of the end (100 m), or guidance ended at the destination though it
        // never came within 50 m; and the true metres driven back from the
        // turning point at the first off-route prompt.
        std::vector<Trip> near;
        for (const Trip& t : list) {
            const double length = Along(t.line, t.line.size());
            double course = 0;
            const GeoPt from = DriveModel(t.line, Steady(0, 1)).PositionAt(length - 800, &course);
            Trip n;
            if (PlanTrip(data, from, t.line.back(), &n) && Along(n.line, n.line.size()) > 500) near.push_back(n);
        }
        for (const bool courseless : {false, true})
            for (const double sigma : {5.0, 10.0, 25.0}) {
                int drives = 0, heard = 0, ended = 0, never = 0, notCaught = 0;
                std::vector<double> caught;
                for (const Trip& t : near)
                    for (const double back : {80.0, 120.0, 160.0, 200.0, 300.0})
                        for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                            const double length = Along(t.line, t.line.size());
                            if (length < back + 200) continue;
                            std::vector<GeoPt> line = DriveModel::Cut(t.line, length - back);
                            // Back the way it came: the line reversed, 400 m of it.
                            std::vector<GeoPt> rev(line.rbegin(), line.rend());
                            const std::vector<GeoPt> away = DriveModel::Cut(rev, 400);
                            line.insert(line.end(), away.begin() + 1, away.end());
                            tamor_datagen::DriveOptions o = Steady(sigma, static_cast<uint64_t>(seed) * 104729 + 41);
                            o.accel = 1.5;
                            o.slowAt = {length - back};
                            o.slowSpeed = 3;
                            std::vector<DriveFix> fixes = DriveModel(line, o).Fixes();
                            for (DriveFix& f : fixes)
                                if (courseless) f.course = -1;
                            FixInput input(fixes, Stated(sigma));
                            const Outcome out = Drive(data, t.from, t.to, &input);
                            ++drives;
                            // The true track's nearest approach to the end is the turning point.
                            const bool said = ArrivalTick(out) != 0;
                            heard += said;
                            ended += out.arrived;
                            never += (said && back > 100) || (out.arrived && back > 50);
                            const size_t at = FirstFixAt(fixes, length - back);
                            const uint32_t turned = at < fixes.size() ? input.FedAt(at) : 0;
                            const uint32_t ding = turned ? FirstFrom(out.dings, turned) : 0;
                            if (!ding) {
                                ++notCaught;
                            } else {
                                size_t fed = at;
                                while (fed + 1 < fixes.size() && input.FedAt(fed + 1) != 0 &&
                                       input.FedAt(fed + 1) <= ding)
                                    ++fed;
                                caught.push_back(fixes[fed].lineDist - (length - back));
                            }
                            if (std::getenv("DRIVEMEASURE_VERBOSE") && ((said && back > 100) || out.arrived))
                                std::printf("  trip %zu back %.0f m seed %d: %s%s\n",
                                            static_cast<size_t>(&t - near.data()), back, seed,
                                            said ? "heard the arrival" : "", out.arrived ? ", ended" : "");
                        }
                std::printf(
                    "turn-round 80-300 m before the destination, %s, sigma %2.0f m: %d drives, %d heard the arrival, "
                    "%d ended at the destination, %d said arrived never within the radius; off-route prompt %.0f m "
                    "back median, max %.0f m, %zu beyond 300 m, %d never\n",
                    courseless ? "no course" : "course", sigma, drives, heard, ended, never, Median(caught),
                    caught.empty() ? NAN : *std::max_element(caught.begin(), caught.end()),
                    static_cast<size_t>(std::count_if(caught.begin(), caught.end(), [](double m) { return m > 300; })),
                    notCaught);
                std::fflush(stdout);
            }
    }

    if (only.empty() || only == "lastturn") {
        // Whole honest drives (standing 20 s at the end) to a destination
        // 5-30 m past the route's last turn, and to one past where it leaves
        // an expressway: the arrival heard, and heard or guidance ended
        // before the car passed the turn (the exit) on its true track; a
        // manoeuvre prompt heard with or after the arrival.
        struct Past {
            Trip trip;
            double turn;  // m along the line of the last turn, or the exit
            bool exit;
        };
        std::vector<Past> pasts;
        for (const PastTurn& p : PastLastTurn(model, data, list, {5.0, 11.0, 20.0, 30.0}))
            pasts.push_back({p.trip, p.turn, false});
        // Trips over an expressway, drawn until a few are found.
        {
            std::mt19937_64 xr(regionSeed * 1000 + 29);
            int found = 0;
            for (int attempt = 0; attempt < 400 && found < trips; ++attempt) {
                Trip t;
                double exit = -1;
                if (!PlanTrip(data, {ux(xr), uy(xr)}, {ux(xr), uy(xr)}, &t, &exit) || exit < 1500) continue;
                const double length = Along(t.line, t.line.size());
                bool any = false;
                for (const double k : {30.0, 120.0}) {
                    if (exit + k + 10 > length) continue;
                    double course = 0;
                    const DriveModel m(t.line, Steady(0, 1));
                    Trip n;
                    double nx = -1;
                    if (!PlanTrip(data, m.PositionAt(exit - 1500, &course), m.PositionAt(exit + k, &course), &n, &nx))
                        continue;
                    const double nl = Along(n.line, n.line.size());
                    if (nx < 0 || std::fabs(nl - nx - k) > 10) continue;
                    // Off the carriageway onto a ramp: an exit the driver is told of.
                    size_t ramp = 0;
                    double on = 0;
                    if (!OnModelLink(model, DriveModel(n.line, Steady(0, 1)).PositionAt(nx + 10, &course), 3, &ramp,
                                     &on) ||
                        model.links[ramp].cls != tamor_datagen::RoadClass::Ramp)
                        continue;
                    pasts.push_back({n, nx, true});
                    any = true;
                }
                found += any;
            }
        }
        for (const bool exit : {false, true})
            for (const bool courseless : {false, true})
                for (const double sigma : {5.0, 10.0, 25.0}) {
                    int drives = 0, heard = 0, ended = 0, early = 0, endedEarly = 0, promptAfter = 0, rerouted = 0;
                    double most = 0;  // true metres before the turn at the earliest arrival
                    for (const Past& p : pasts) {
                        if (p.exit != exit) continue;
                        for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                            tamor_datagen::DriveOptions o = Steady(sigma, static_cast<uint64_t>(seed) * 15485863 + 9);
                            o.accel = 1.5;
                            o.slowAt = {p.turn};
                            const DriveModel drive(p.trip.line, o);
                            o.stopAt = drive.Length() - 1;
                            o.stopMs = 20000;
                            std::vector<DriveFix> fixes = DriveModel(p.trip.line, o).Fixes();
                            for (DriveFix& f : fixes)
                                if (courseless) f.course = -1;
                            FixInput input(fixes, Stated(std::max(sigma, 3.0)));
                            g_dump = Dumped(static_cast<size_t>(&p - pasts.data()), seed);
                            const Outcome out = Drive(data, p.trip.from, p.trip.to, &input);
                            ++drives;
                            const uint32_t arrival = ArrivalTick(out);
                            heard += arrival != 0;
                            ended += out.arrived;
                            rerouted += out.reroutes > 0;
                            // The first fix past the turn: the car has made it.
                            const size_t at = FirstFixAt(fixes, p.turn + 1);
                            const uint32_t passed = at < fixes.size() ? input.FedAt(at) : 0;
                            const bool before = arrival && (!passed || arrival < passed);
                            early += before;
                            if (before) {
                                size_t fed = 0;
                                while (fed + 1 < fixes.size() && input.FedAt(fed + 1) != 0 &&
                                       input.FedAt(fed + 1) <= arrival)
                                    ++fed;
                                most = std::max(most, p.turn - fixes[fed].lineDist);
                            }
                            endedEarly += out.arrived && !passed;
                            bool after = false;
                            for (size_t i = 0; arrival && i < out.prompts.size(); ++i)
                                after =
                                    after || (out.prompts[i].first >= arrival && ManoeuvrePrompt(out.promptTypes[i]));
                            promptAfter += after;
                            if (std::getenv("DRIVEMEASURE_VERBOSE") && !out.arrived)
                                std::printf(
                                    "  trip %zu seed %d: turn at %.0f m of %.0f m: never arrived, %d reroutes\n",
                                    static_cast<size_t>(&p - pasts.data()), seed, p.turn, drive.Length(), out.reroutes);
                            if (std::getenv("DRIVEMEASURE_VERBOSE") && (before || after))
                                std::printf("  trip %zu seed %d: turn at %.0f m of %.0f m%s%s\n",
                                            static_cast<size_t>(&p - pasts.data()), seed, p.turn, drive.Length(),
                                            before ? ", arrival before it" : "",
                                            after ? ", a manoeuvre prompt after the arrival" : "");
                            if (std::getenv("DRIVEMEASURE_VERBOSE") && before)
                                for (size_t i = 0; i < out.prompts.size(); ++i)
                                    std::printf("    %u %d %s\n", out.prompts[i].first, out.promptTypes[i],
                                                out.prompts[i].second.c_str());
                        }
                    }
                    std::printf(
                        "destination %s, %s, sigma %2.0f m: %d drives, %d heard the arrival, %d ended at the "
                        "destination; %d heard the arrival before the %s (at most %.0f m before it), %d ended before "
                        "it, %d heard a manoeuvre prompt with or after the arrival; %d rerouted\n",
                        exit ? "past an expressway exit (30, 120 m)" : "5-30 m past the last turn",
                        courseless ? "no course" : "course", sigma, drives, heard, ended, early, exit ? "exit" : "turn",
                        most, endedEarly, promptAfter, rerouted);
                    std::fflush(stdout);
                }
    }

    if (only.empty() || only == "first") {
        // A wrong turn at the route's first manoeuvre (its junction within
        // 420 m of the start: the start's first half minute) and at a later
        // one, the car slowing to 5 m/s for it and driving on, or standing
        // 20 s 12 m past it or 15 m before it: true metres past the junction
        // at the first off-route prompt (at most 800 m driven past it).
        // 0 moving on, 1 a stop just past the junction, 2 one 15 m before it
        for (const bool first : {true, false})
            for (const int stop : {0, 1, 2})
                for (const bool courseless : {false, true}) {
                    std::vector<double> past;
                    int turns = 0, never = 0;
                    for (const Trip& t : list) {
                        tamor_devkit::WrongTurn w;
                        if (!tamor_devkit::FindWrongTurn(model, data, t.line, t.to, first ? 30 : 420, &w)) continue;
                        if (first && w.junction > 420) continue;
                        for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                            tamor_datagen::DriveOptions o = SlowingFor(w.junction, turnSigma, seed);
                            if (stop) {
                                o.stopAt = stop == 1 ? w.junction + 12 : w.junction - 15;
                                o.stopMs = 20000;
                            }
                            std::vector<DriveFix> fixes = DriveModel(w.line, o).Fixes();
                            const size_t at = FirstFixAt(fixes, w.junction), end = FirstFixAt(fixes, w.junction + 800);
                            if (at == 0 || end < at + 30) continue;
                            fixes.resize(end);
                            for (size_t i = 0; courseless && i < fixes.size(); ++i) fixes[i].course = -1;
                            FixInput input(fixes, Stated(turnSigma));
                            const Outcome out = Drive(data, t.from, t.to, &input);
                            const uint32_t passed = input.FedAt(at - 1);
                            ++turns;
                            const uint32_t ding = FirstFrom(out.dings, passed);
                            if (!ding) {
                                ++never;
                                continue;
                            }
                            size_t fed = 0;
                            while (fed + 1 < fixes.size() && input.FedAt(fed + 1) != 0 && input.FedAt(fed + 1) <= ding)
                                ++fed;
                            past.push_back(fixes[fed].lineDist - w.junction);
                            if (std::getenv("DRIVEMEASURE_VERBOSE") && past.back() > 150)
                                std::printf("  trip %zu seed %d junction %.0f m: caught %.0f m past it\n",
                                            static_cast<size_t>(&t - list.data()), seed, w.junction, past.back());
                        }
                    }
                    std::printf(
                        "wrong turn at the %s manoeuvre, %s, %s, sigma %2.0f m: %d turns: caught %zu, %.0f m past the "
                        "junction median, max %.0f m, %zu beyond 150 m, %d never within 800 m\n",
                        first ? "first" : "a later",
                        stop == 1   ? "stop 12 m past it for 20 s"
                        : stop == 2 ? "stop 15 m before it for 20 s"
                                    : "moving on",
                        courseless ? "no course" : "course", turnSigma, turns, past.size(), Median(past),
                        past.empty() ? NAN : *std::max_element(past.begin(), past.end()),
                        static_cast<size_t>(std::count_if(past.begin(), past.end(), [](double m) { return m > 150; })),
                        never);
                    std::fflush(stdout);
                }
    }

    if (only.empty() || only == "carriageway") {
        // Whole honest drives (standing 60 s at the end) to a destination on
        // an expressway's carriageway, halfway along the stretch of the
        // route on it, and on its exit ramp 30 m past the exit: drives that
        // never end, the arrival heard, reroutes (every one a false one).
        struct Dest {
            Trip trip;
            bool ramp;
        };
        std::vector<Dest> dests;
        std::mt19937_64 xr(regionSeed * 1000 + 31);
        int found = 0;
        for (int attempt = 0; attempt < 400 && found < trips; ++attempt) {
            Trip t;
            double exit = -1, enter = -1;
            if (!PlanTrip(data, {ux(xr), uy(xr)}, {ux(xr), uy(xr)}, &t, &exit, &enter) || enter < 0 ||
                exit - enter < 800)
                continue;
            const DriveModel m(t.line, Steady(0, 1));
            bool any = false;
            for (const bool ramp : {false, true}) {
                const double at = ramp ? exit + 30 : (enter + exit) / 2;
                if (at + 10 > m.Length()) continue;
                double course = 0;
                const GeoPt to = m.PositionAt(at, &course);
                size_t link = 0;
                double on = 0;
                if (!OnModelLink(model, to, 3, &link, &on) ||
                    model.links[link].cls !=
                        (ramp ? tamor_datagen::RoadClass::Ramp : tamor_datagen::RoadClass::Expressway))
                    continue;
                Trip n;
                const double from = std::max(0.0, at - 2500);
                if (!PlanTrip(data, m.PositionAt(from, &course), to, &n)) continue;
                // The same road at the end, the way the line came (a route
                // round a loop of exits is another drive).
                const std::vector<GeoPt> cut = DriveModel::Cut(t.line, at);
                if (DriveModel::Distance(n.line.back(), cut.back()) > 5 ||
                    Along(n.line, n.line.size()) > at - from + 50)
                    continue;
                dests.push_back({n, ramp});
                any = true;
            }
            found += any;
        }
        for (const bool ramp : {false, true})
            for (const bool courseless : {false, true})
                for (const double sigma : {5.0, 10.0, 25.0}) {
                    int drives = 0, heard = 0, arrived = 0, rerouted = 0, reroutes = 0;
                    for (const Dest& d : dests) {
                        if (d.ramp != ramp) continue;
                        for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                            tamor_datagen::DriveOptions o = Steady(sigma, static_cast<uint64_t>(seed) * 86243 + 37);
                            o.speed = 22;
                            o.accel = 1.5;
                            const DriveModel drive(d.trip.line, o);
                            o.stopAt = drive.Length() - 1;
                            o.stopMs = 60000;
                            std::vector<DriveFix> fixes = DriveModel(d.trip.line, o).Fixes();
                            for (DriveFix& f : fixes)
                                if (courseless) f.course = -1;
                            FixInput input(fixes, Stated(std::max(sigma, 3.0)));
                            g_dump = Dumped(static_cast<size_t>(&d - dests.data()), seed);
                            const Outcome out = Drive(data, d.trip.from, d.trip.to, &input);
                            ++drives;
                            heard += ArrivalTick(out) != 0;
                            arrived += out.arrived;
                            rerouted += out.reroutes > 0;
                            reroutes += out.reroutes;
                            if (std::getenv("DRIVEMEASURE_VERBOSE") && (!out.arrived || out.reroutes))
                                std::printf("  trip %zu (%.6f,%.6f to %.6f,%.6f) seed %d: %s, %d reroutes\n",
                                            static_cast<size_t>(&d - dests.data()), d.trip.from.lon, d.trip.from.lat,
                                            d.trip.to.lon, d.trip.to.lat, seed,
                                            out.arrived ? "arrived" : "never arrived", out.reroutes);
                        }
                    }
                    std::printf(
                        "whole drive to a destination %s, %s, sigma %2.0f m: %d drives, %d heard the arrival, %d "
                        "never ended; %d rerouted, %d reroutes\n",
                        ramp ? "on an exit ramp" : "on an expressway carriageway", courseless ? "no course" : "course",
                        sigma, drives, heard, drives - arrived, rerouted, reroutes);
                    std::fflush(stdout);
                }
    }

    if (only.empty() || only == "turnback") {
        // A car that turns round on its route 80-300 m past a turn of it (the
        // first 420 m or more in), on roads that may be driven both ways, and
        // drives back along its route: a U-turn at 5 m/s, or after standing
        // 10 s there. True metres driven back from the turning point at the
        // first off-route prompt after it (at most 600 m back); a prompt
        // before the turning point is a false one.
        for (const bool courseless : {false, true})
            for (const bool stopping : {false, true})
                for (const double sigma : {5.0, 10.0, 25.0}) {
                    std::vector<double> back;
                    int drives = 0, never = 0, early = 0;
                    for (const Trip& t : list)
                        for (const double past : {80.0, 150.0, 300.0}) {
                            const double length = Along(t.line, t.line.size());
                            double corner = -1;
                            for (const double c : tamor_devkit::LineCorners(t.line))
                                if (corner < 0 && c >= 420 && c + past + 100 < length) corner = c;
                            if (corner < 0) continue;
                            const double turn = corner + past, backMetres = std::min(600.0, turn);
                            if (!TwoWayStretch(model, t.line, turn - backMetres, turn)) continue;
                            const std::vector<GeoPt> line = DriveModel::TurnRound(t.line, turn, backMetres);
                            for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                                tamor_datagen::DriveOptions o =
                                    Steady(sigma, static_cast<uint64_t>(seed) * 611953 + static_cast<uint64_t>(past));
                                o.accel = 1.5;
                                o.slowAt = {corner, turn};
                                if (stopping) {
                                    o.stopAt = turn;
                                    o.stopMs = 10000;
                                }
                                std::vector<DriveFix> fixes = DriveModel(line, o).Fixes();
                                const size_t at = FirstFixAt(fixes, turn);
                                if (at == 0 || at >= fixes.size()) continue;
                                for (DriveFix& f : fixes)
                                    if (courseless) f.course = -1;
                                FixInput input(fixes, Stated(sigma));
                                const Outcome out = Drive(data, t.from, t.to, &input);
                                ++drives;
                                const uint32_t passed = input.FedAt(at - 1);
                                early += FirstFrom(out.dings, 0) != 0 && FirstFrom(out.dings, 0) < passed;
                                const uint32_t ding = FirstFrom(out.dings, passed);
                                if (!ding) {
                                    ++never;
                                    if (std::getenv("DRIVEMEASURE_VERBOSE"))
                                        std::printf("  trip %zu seed %d turn %.0f m (%.0f past a turn): never\n",
                                                    static_cast<size_t>(&t - list.data()), seed, turn, past);
                                    continue;
                                }
                                size_t fed = 0;
                                while (fed + 1 < fixes.size() && input.FedAt(fed + 1) != 0 &&
                                       input.FedAt(fed + 1) <= ding)
                                    ++fed;
                                back.push_back(std::max(0.0, fixes[fed].lineDist - turn));
                                if (std::getenv("DRIVEMEASURE_VERBOSE") && back.back() > 150)
                                    std::printf(
                                        "  trip %zu seed %d turn %.0f m (%.0f past a turn): caught %.0f m back\n",
                                        static_cast<size_t>(&t - list.data()), seed, turn, past, back.back());
                            }
                        }
                    std::printf(
                        "turn round on the route, %s, %s, sigma %2.0f m: %d drives: caught %zu, %.0f m back median, "
                        "max %.0f m, %zu beyond 150 m, %zu beyond 300 m, %d never within 600 m; %d prompted before "
                        "the turning point\n",
                        stopping ? "standing 10 s" : "moving", courseless ? "no course" : "course", sigma, drives,
                        back.size(), Median(back), back.empty() ? NAN : *std::max_element(back.begin(), back.end()),
                        static_cast<size_t>(std::count_if(back.begin(), back.end(), [](double m) { return m > 150; })),
                        static_cast<size_t>(std::count_if(back.begin(), back.end(), [](double m) { return m > 300; })),
                        never, early);
                    std::fflush(stdout);
                }
    }

    if (only.empty() || only == "outagearrival") {
        // Whole honest drives to the trips' ends, through an outage of the
        // receiver over the arrival: the fixes stop `before` s before the car
        // stops at the destination (or where it is `metres` before it) for
        // `seconds`, and come back for 50 s while it stands there.
        struct Gap {
            int before;     // s before the car stops at the destination; -1: metres
            double metres;  // m before the destination where the outage begins
            int seconds;
        };
        for (const Gap g : {Gap{20, 0, 30}, Gap{10, 0, 15}, Gap{-1, 230, 30}, Gap{-1, 230, 60}})
            for (const bool courseless : {false, true})
                for (const double sigma : {5.0, 10.0}) {
                    ArrivalRow row;
                    for (const Trip& t : list)
                        for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                            tamor_datagen::DriveOptions o = Steady(sigma, static_cast<uint64_t>(seed) * 86243 + 3);
                            o.accel = 1.5;
                            const double length = DriveModel(t.line, o).Length();
                            o.stopAt = length - 1;
                            o.stopMs = 150000;
                            std::vector<DriveFix> fixes = DriveModel(t.line, o).Fixes();
                            const size_t stop = FirstFixAt(fixes, length - 1);
                            const size_t from = g.before >= 0 ? stop - std::min<size_t>(stop, g.before)
                                                              : FirstFixAt(fixes, length - g.metres);
                            if (from + g.seconds + 50 > fixes.size() || from < 60) continue;
                            fixes.resize(from + g.seconds + 50);
                            fixes.erase(fixes.begin() + static_cast<long>(from),
                                        fixes.begin() + static_cast<long>(from) + g.seconds);
                            for (DriveFix& f : fixes)
                                if (courseless) f.course = -1;
                            FixInput input(fixes, Stated(sigma));
                            const Outcome out = Drive(data, t.from, t.to, &input);
                            const Arrival a = JudgeArrival(out, fixes, input, t.line.back());
                            row.Add(out, a);
                            if (std::getenv("DRIVEMEASURE_VERBOSE") && !a.ended)
                                std::printf("  trip %zu (%.6f,%.6f to %.6f,%.6f) seed %d: never ended, %d reroutes\n",
                                            static_cast<size_t>(&t - list.data()), t.from.lon, t.from.lat, t.to.lon,
                                            t.to.lat, seed, out.reroutes);
                        }
                    char what[160];
                    if (g.before >= 0)
                        std::snprintf(what, sizeof what, "outage %d s before the arrival, %d s long, %s, sigma %2.0f m",
                                      g.before, g.seconds, courseless ? "no course" : "course", sigma);
                    else
                        std::snprintf(what, sizeof what,
                                      "outage %.0f m before the destination, %d s long, %s, sigma %2.0f m", g.metres,
                                      g.seconds, courseless ? "no course" : "course", sigma);
                    row.Print(what);
                }
    }

    if (only.empty() || only == "corner" || only == "waiton") {
        // Destinations 5-30 m past the route's last turn. corner: the car
        // stops `short` m before the turn (10-30 m from the destination
        // along the road) and stands there 60 s, the end of the drive.
        // waiton: it waits 15 s there and drives on to the destination; and
        // on the trips' own ends, a car that waits 60 s at a light 80-200 m
        // before the destination and drives on: told it arrived, or
        // guidance ended, while it waited.
        const std::vector<PastTurn> pasts = PastLastTurn(model, data, list, {5.0, 11.0, 20.0, 30.0});
        const bool corner = only != "waiton";
        for (const bool courseless : {false, true})
            for (const double sigma : {5.0, 10.0, 25.0}) {
                ArrivalRow row;
                int waitHeard = 0, waitEnded = 0;
                for (const PastTurn& p : pasts)
                    for (const double shortOf : {0.0, 5.0, 10.0, 20.0, 26.0}) {
                        if (p.past + shortOf < 10 || p.past + shortOf > 30) continue;
                        for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                            tamor_datagen::DriveOptions o = Steady(sigma, static_cast<uint64_t>(seed) * 611953 + 13);
                            o.accel = 1.5;
                            o.slowAt = {p.turn};
                            o.stopAt = p.turn - shortOf;
                            o.stopMs = corner ? 60000 : 15000;
                            std::vector<DriveFix> fixes = DriveModel(p.trip.line, o).Fixes();
                            // The first fix after the stand: the car drives on.
                            const size_t stop = FirstFixAt(fixes, p.turn - shortOf);
                            size_t on = stop;
                            while (on < fixes.size() && fixes[on].speed == 0) ++on;
                            if (corner) fixes.resize(std::min(fixes.size(), on));
                            for (DriveFix& f : fixes)
                                if (courseless) f.course = -1;
                            FixInput input(fixes, Stated(std::max(sigma, 3.0)));
                            const Outcome out = Drive(data, p.trip.from, p.trip.to, &input);
                            const Arrival a = JudgeArrival(out, fixes, input, p.trip.line.back());
                            row.Add(out, a);
                            const uint32_t drove = on < fixes.size() ? input.FedAt(on) : 0;
                            waitHeard += a.heard && (!drove || a.heard < drove);
                            waitEnded += a.ended && (!drove || a.ended < drove);
                            if (std::getenv("DRIVEMEASURE_VERBOSE") &&
                                (corner ? !a.ended : a.heard && (!drove || a.heard < drove)))
                                std::printf("  trip %zu seed %d: %.0f m past the turn, stop %.0f m before it: %s\n",
                                            static_cast<size_t>(&p - pasts.data()), seed, p.past, shortOf,
                                            a.ended   ? "ended"
                                            : a.heard ? "heard the arrival"
                                                      : "never ended");
                        }
                    }
                char what[160];
                std::snprintf(what, sizeof what, "%s 0-26 m before the last turn (10-30 m short), %s, sigma %2.0f m",
                              corner ? "standing 60 s" : "waiting 15 s", courseless ? "no course" : "course", sigma);
                row.Print(what);
                if (!corner)
                    std::printf("  of them %d heard the arrival and %d ended while the car waited\n", waitHeard,
                                waitEnded);
                if (corner) continue;
                // A light before the destination.
                for (const double before : {80.0, 120.0, 160.0, 200.0}) {
                    ArrivalRow light;
                    int heard = 0, ended = 0;
                    for (const Trip& t : list)
                        for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                            tamor_datagen::DriveOptions o = Steady(sigma, static_cast<uint64_t>(seed) * 611953 + 29);
                            o.accel = 1.5;
                            const double length = DriveModel(t.line, o).Length();
                            o.stopAt = length - before;
                            o.stopMs = 60000;
                            std::vector<DriveFix> fixes = DriveModel(t.line, o).Fixes();
                            size_t on = FirstFixAt(fixes, length - before);
                            while (on < fixes.size() && fixes[on].speed == 0) ++on;
                            for (DriveFix& f : fixes)
                                if (courseless) f.course = -1;
                            FixInput input(fixes, Stated(std::max(sigma, 3.0)));
                            const Outcome out = Drive(data, t.from, t.to, &input);
                            const Arrival a = JudgeArrival(out, fixes, input, t.line.back());
                            light.Add(out, a);
                            const uint32_t drove = on < fixes.size() ? input.FedAt(on) : 0;
                            heard += a.heard && (!drove || a.heard < drove);
                            ended += a.ended && (!drove || a.ended < drove);
                        }
                    std::snprintf(what, sizeof what, "  waiting 60 s at a light %.0f m before the destination", before);
                    light.Print(what);
                    std::printf("    of them %d heard the arrival and %d ended while the car waited\n", heard, ended);
                }
            }
    }

    if (only.empty() || only == "atturn") {
        // Whole honest drives (standing 60 s at the end) to a destination on
        // the route's last turn (a crossing) and 1-3 m past it: the arrival
        // and the end before the car reached the crossing (true metres), and
        // a manoeuvre prompt with or after the arrival.
        const std::vector<PastTurn> pasts = PastLastTurn(model, data, list, {0.0, 1.0, 2.0, 3.0});
        for (const bool onCrossing : {true, false})
            for (const bool courseless : {false, true})
                for (const double sigma : {0.0, 5.0, 10.0}) {
                    ArrivalRow row;
                    int heardBefore = 0, endedBefore = 0;
                    double most = 0, mostEnd = 0;
                    for (const PastTurn& p : pasts) {
                        if ((p.past == 0) != onCrossing) continue;
                        for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                            tamor_datagen::DriveOptions o = Steady(sigma, static_cast<uint64_t>(seed) * 7727 + 31);
                            o.accel = 1.5;
                            o.slowAt = {p.turn};
                            const double length = DriveModel(p.trip.line, o).Length();
                            o.stopAt = length - 0.5;
                            o.stopMs = 60000;
                            std::vector<DriveFix> fixes = DriveModel(p.trip.line, o).Fixes();
                            for (DriveFix& f : fixes)
                                if (courseless) f.course = -1;
                            FixInput input(fixes, Stated(std::max(sigma, 3.0)));
                            const Outcome out = Drive(data, p.trip.from, p.trip.to, &input);
                            const Arrival a = JudgeArrival(out, fixes, input, p.trip.line.back());
                            row.Add(out, a);
                            // Reached the crossing: within 5 m of the turn.
                            const double crossing = p.turn - 5;
                            if (a.heard && fixes[a.heardFix].lineDist < crossing) {
                                ++heardBefore;
                                most = std::max(most, p.turn - fixes[a.heardFix].lineDist);
                            }
                            if (a.ended && fixes[a.endedFix].lineDist < crossing) {
                                ++endedBefore;
                                mostEnd = std::max(mostEnd, p.turn - fixes[a.endedFix].lineDist);
                            }
                            if (std::getenv("DRIVEMEASURE_VERBOSE") && (a.promptAfter || !a.ended))
                                for (size_t i = 0; i < out.prompts.size(); ++i)
                                    std::printf("    trip %zu seed %d %u %d %s\n",
                                                static_cast<size_t>(&p - pasts.data()), seed, out.prompts[i].first,
                                                out.promptTypes[i], out.prompts[i].second.c_str());
                        }
                    }
                    char what[160];
                    std::snprintf(what, sizeof what, "destination %s, %s, sigma %2.0f m",
                                  onCrossing ? "on the last turn's crossing" : "1-3 m past the last turn",
                                  courseless ? "no course" : "course", sigma);
                    row.Print(what);
                    std::printf(
                        "  of them %d heard the arrival more than 5 m before the crossing (at most %.0f m), %d ended "
                        "there (at most %.0f m)\n",
                        heardBefore, most, endedBefore, mostEnd);
                }
    }

    if (only.empty() || only == "outage") {
        // Drives that keep their route through an outage of the receiver 60 s
        // in (no fixes for that long), and through an outage after which the
        // receiver settles (its first 3 fixes 60 m to the side): every
        // reroute is a false one. 60 s of fixes before the outage and 60 s
        // after it.
        for (const double sigma : {5.0, 10.0})
            for (const bool settling : {false, true})
                for (const int seconds : {10, 30, 60}) {
                    int drives = 0, rerouted = 0, reroutes = 0;
                    for (const Trip& t : list)
                        for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                            tamor_datagen::DriveOptions o = Steady(sigma, static_cast<uint64_t>(seed) * 6211 + 19);
                            std::vector<DriveFix> fixes = DriveModel(t.line, o).Fixes();
                            if (fixes.size() < 120 + static_cast<size_t>(seconds)) continue;
                            fixes.resize(120 + static_cast<size_t>(seconds));
                            const auto gap = fixes.begin() + 60;
                            fixes.erase(gap, gap + seconds);
                            for (size_t i = 60; settling && i < 63 && i < fixes.size(); ++i) {
                                const GeoPt p =
                                    DriveModel::Offset({fixes[i].lon, fixes[i].lat}, fixes[i].course - 90, 60);
                                fixes[i].lon = p.lon;
                                fixes[i].lat = p.lat;
                            }
                            FixInput input(AsReceived(fixes), Stated(sigma));
                            const Outcome out = Drive(data, t.from, t.to, &input);
                            ++drives;
                            rerouted += out.reroutes > 0;
                            reroutes += out.reroutes;
                            if (std::getenv("DRIVEMEASURE_VERBOSE") && out.reroutes)
                                std::printf("  trip %zu seed %d: %d reroutes\n", static_cast<size_t>(&t - list.data()),
                                            seed, out.reroutes);
                        }
                    std::printf("outage of %2d s%s, sigma %2.0f m: %d of %d drives rerouted, %d reroutes\n", seconds,
                                settling ? ", the receiver settling after it" : "", sigma, rerouted, drives, reroutes);
                    std::fflush(stdout);
                }
    }

    if (only.empty() || only == "stops") {
        // A wrong turn (the car slowing to 5 m/s for it) after which the car
        // stands `stop` m past the junction for some seconds and drives on:
        // true metres past the junction at the first off-route prompt (at most
        // 800 m driven past it), reroutes after the junction, and the first
        // new route's bearing against the car's true course.
        // Onto a road towards the destination and onto one away from it;
        // the receiver giving its course after the junction, or none.
        for (const bool away : {false, true})
            for (const bool courseless : {false, true})
                for (const double stop : {5.0, 12.0, 25.0})
                    for (const int seconds : {10, 20, 30}) {
                        std::vector<double> past, bearings;
                        int turns = 0, never = 0, once = 0, more = 0;
                        for (const Trip& t : list) {
                            tamor_devkit::WrongTurn w;
                            if (!FirstWrongTurn(model, data, t, away, &w)) continue;
                            for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                                tamor_datagen::DriveOptions o = SlowingFor(w.junction, turnSigma, seed);
                                o.stopAt = w.junction + stop;
                                o.stopMs = static_cast<uint32_t>(seconds) * 1000;
                                const DriveModel drive(w.line, o);
                                std::vector<DriveFix> fixes = drive.Fixes();
                                const size_t at = FirstFixAt(fixes, w.junction),
                                             end = FirstFixAt(fixes, w.junction + 800);
                                if (at == 0 || end < at + seconds + 30) continue;
                                fixes.resize(end);
                                for (size_t i = at; courseless && i < fixes.size(); ++i) fixes[i].course = -1;
                                FixInput input(fixes, Stated(turnSigma));
                                const Outcome out = Drive(data, t.from, t.to, &input);
                                const uint32_t passed = input.FedAt(at - 1);
                                ++turns;
                                int after = CountFrom(out.routes, passed);
                                once += after == 1;
                                more += after > 1;
                                uint32_t ding = FirstFrom(out.dings, passed);
                                if (!ding) {
                                    ++never;
                                } else {
                                    size_t fed = 0;
                                    while (fed + 1 < fixes.size() && input.FedAt(fed + 1) != 0 &&
                                           input.FedAt(fed + 1) <= ding)
                                        ++fed;
                                    past.push_back(fixes[fed].lineDist - w.junction);
                                    if (std::getenv("DRIVEMEASURE_VERBOSE") && past.back() > 150)
                                        std::printf("  trip %zu seed %d junction %.0f m: caught %.0f m past it\n",
                                                    static_cast<size_t>(&t - list.data()), seed, w.junction,
                                                    past.back());
                                }
                                const double b = FirstRouteAgainstCourse(out, passed, fixes, input, drive);
                                if (b >= 0) bearings.push_back(b);
                            }
                        }
                        std::printf(
                            "stop %2.0f m past a wrong turn %s for %2d s, %s, sigma %2.0f m: %d turns: caught %zu, "
                            "%.0f m past "
                            "the junction median, max %.0f m, %zu beyond 150 m, %d never within 800 m; rerouted once "
                            "%d, more "
                            "%d; first new route against the car's course: median %.0f deg, max %.0f deg, %zu over 90 "
                            "deg\n",
                            stop, away ? "away" : "towards", seconds, courseless ? "no course" : "course", turnSigma,
                            turns, past.size(), Median(past),
                            past.empty() ? NAN : *std::max_element(past.begin(), past.end()),
                            static_cast<size_t>(
                                std::count_if(past.begin(), past.end(), [](double m) { return m > 150; })),
                            never, once, more, Median(bearings),
                            bearings.empty() ? NAN : *std::max_element(bearings.begin(), bearings.end()),
                            static_cast<size_t>(
                                std::count_if(bearings.begin(), bearings.end(), [](double d) { return d > 90; })));
                        std::fflush(stdout);
                    }
        // The same stops just past a turn of the route itself (its first
        // corner 420 m or more in), 400 m driven past it: every reroute is a
        // false one.
        for (const bool courseless : {false, true})
            for (const double stop : {5.0, 12.0, 25.0})
                for (const int seconds : {10, 20, 30}) {
                    int drives = 0, rerouted = 0, reroutes = 0;
                    for (const Trip& t : list) {
                        double corner = -1;
                        for (const double c : tamor_devkit::LineCorners(t.line))
                            if (corner < 0 && c >= 420) corner = c;
                        if (corner < 0) continue;
                        for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                            tamor_datagen::DriveOptions o = SlowingFor(corner, turnSigma, seed);
                            o.stopAt = corner + stop;
                            o.stopMs = static_cast<uint32_t>(seconds) * 1000;
                            std::vector<DriveFix> fixes = DriveModel(t.line, o).Fixes();
                            size_t end = FirstFixAt(fixes, corner + 400);
                            fixes.resize(end);
                            for (DriveFix& f : fixes)
                                if (courseless) f.course = -1;
                            FixInput input(fixes, Stated(turnSigma));
                            const Outcome out = Drive(data, t.from, t.to, &input);
                            ++drives;
                            rerouted += out.reroutes > 0;
                            reroutes += out.reroutes;
                            if (std::getenv("DRIVEMEASURE_VERBOSE") && out.reroutes)
                                std::printf("  trip %zu seed %d corner %.0f m: %d reroutes\n",
                                            static_cast<size_t>(&t - list.data()), seed, corner, out.reroutes);
                        }
                    }
                    std::printf(
                        "stop %2.0f m past a turn of the route for %2d s, %s, sigma %2.0f m: %d of %d drives rerouted, "
                        "%d "
                        "reroutes\n",
                        stop, seconds, courseless ? "no course" : "course", turnSigma, rerouted, drives, reroutes);
                    std::fflush(stdout);
                }
        // An outage of the receiver just past a wrong turn (its fixes from
        // 10 m past the junction missing for so long): the first new route's
        // bearing against the car's true course, reroutes after the junction.
        for (const bool away : {false, true})
            for (const bool courseless : {false, true})
                for (const int seconds : {20, 30}) {
                    std::vector<double> bearings;
                    int turns = 0, once = 0, more = 0;
                    for (const Trip& t : list) {
                        tamor_devkit::WrongTurn w;
                        if (!FirstWrongTurn(model, data, t, away, &w)) continue;
                        for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                            const tamor_datagen::DriveOptions o = SlowingFor(w.junction, turnSigma, seed);
                            const DriveModel drive(w.line, o);
                            std::vector<DriveFix> fixes = drive.Fixes();
                            const size_t at = FirstFixAt(fixes, w.junction), gap = FirstFixAt(fixes, w.junction + 10);
                            if (at == 0 || gap + seconds + 40 > fixes.size()) continue;
                            fixes.erase(fixes.begin() + gap, fixes.begin() + gap + seconds);
                            fixes.resize(gap + 40);
                            for (size_t i = at; courseless && i < fixes.size(); ++i) fixes[i].course = -1;
                            FixInput input(fixes, Stated(turnSigma));
                            const Outcome out = Drive(data, t.from, t.to, &input);
                            const uint32_t passed = input.FedAt(at - 1);
                            ++turns;
                            int after = CountFrom(out.routes, passed);
                            once += after == 1;
                            more += after > 1;
                            const double b = FirstRouteAgainstCourse(out, passed, fixes, input, drive);
                            if (b >= 0) bearings.push_back(b);
                        }
                    }
                    std::printf(
                        "outage of %d s just past a wrong turn %s, %s, sigma %2.0f m: %d turns: rerouted once %d, more "
                        "%d; "
                        "first new route against the car's course (%zu): median %.0f deg, max %.0f deg, %zu over 90 "
                        "deg\n",
                        seconds, away ? "away" : "towards", courseless ? "no course" : "course", turnSigma, turns, once,
                        more, bearings.size(), Median(bearings),
                        bearings.empty() ? NAN : *std::max_element(bearings.begin(), bearings.end()),
                        static_cast<size_t>(
                            std::count_if(bearings.begin(), bearings.end(), [](double d) { return d > 90; })));
                    std::fflush(stdout);
                }
    }

    if (only.empty() || only == "noise") {
        // Reroutes per wrong turn in noise (stated honestly): counted from the
        // junction to 40 s after it; the car follows the road it took, which
        // leads on to the destination.
        // Onto a road that leads on to the destination, and onto one that
        // leads away from it (the car drives on along it). The first new
        // route's length against the shortest drive from its start on the
        // way the car goes, turning back at the next junction at the
        // earliest (a new route round a block is hundreds of metres longer).
        for (const bool away : {false, true})
            for (const double sigma : {5.0, 10.0, 15.0, 25.0}) {
                int turns = 0, once = 0, more = 0, none = 0, backwards = 0;
                std::vector<double> bearingDiffs, catches, longer;
                for (const Trip& t : list) {
                    tamor_devkit::WrongTurn w;
                    if (away ? !tamor_devkit::FindWrongTurnAway(model, data, t.line, t.to, 420, 700, &w)
                             : !tamor_devkit::FindWrongTurn(model, data, t.line, t.to, 420, &w))
                        continue;
                    for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                        tamor_datagen::DriveOptions o = Steady(sigma, static_cast<uint64_t>(seed) * 15485863 + 5);
                        // Slowing to 5 m/s for the turn, at 1.5 m/s².
                        o.accel = 1.5;
                        o.slowAt = {w.junction};
                        std::vector<DriveFix> fixes = DriveModel(w.line, o).Fixes();
                        size_t at = FirstFixAt(fixes, w.junction);
                        if (at + 40 > fixes.size()) continue;
                        fixes.resize(at + 40);
                        FixInput input(AsReceived(fixes), Stated(sigma));
                        const Outcome out = Drive(data, t.from, t.to, &input);
                        const uint32_t passed = input.FedAt(at > 0 ? at - 1 : 0);
                        int after = CountFrom(out.routes, passed);
                        // Seconds and true metres from the junction to the first off-route prompt after it.
                        uint32_t ding = FirstFrom(out.dings, passed);
                        if (ding) {
                            size_t fed = 0;
                            while (fed + 1 < fixes.size() && input.FedAt(fed + 1) != 0 && input.FedAt(fed + 1) <= ding)
                                ++fed;
                            catches.push_back((ding - passed) / 1000.0);
                            if (std::getenv("DRIVEMEASURE_VERBOSE") && catches.back() > 6)
                                std::printf("  trip %zu seed %d junction %.0f m: caught %.1f s, %.0f m past it\n",
                                            static_cast<size_t>(&t - list.data()), seed, w.junction, catches.back(),
                                            fixes[fed].lineDist - w.junction);
                        }
                        if (std::getenv("DRIVEMEASURE_VERBOSE") && after != 1) {
                            std::printf("  trip %zu seed %d junction %.0f m: %d reroutes after, at",
                                        static_cast<size_t>(&t - list.data()), seed, w.junction, after);
                            for (const uint32_t r : out.routes)
                                std::printf(" %+.1f", (static_cast<double>(r) - passed) / 1000.0);
                            std::printf(" s; prompts at");
                            for (const uint32_t d : out.dings)
                                std::printf(" %+.1f", (static_cast<double>(d) - passed) / 1000.0);
                            std::printf(" s\n");
                        }
                        // The first new route's first bearing (to its first point 20 m on) against the
                        // car's true course when it came: the line's course where the car was.
                        const std::vector<navi::_NE_Pos_t>* first = nullptr;
                        uint32_t firstAt = 0;
                        for (const auto& l : out.lines)
                            if (l.first >= passed && l.second.size() >= 2 && !first) {
                                first = &l.second;
                                firstAt = l.first;
                            }
                        if (first) {
                            size_t fed = 0;
                            while (fed + 1 < fixes.size() && input.FedAt(fed + 1) != 0 &&
                                   input.FedAt(fed + 1) <= firstAt)
                                ++fed;
                            double course = 0;
                            DriveModel(w.line, o).PositionAt(fixes[fed].lineDist, &course);
                            const GeoPt a{(*first)[0].x, (*first)[0].y};
                            size_t k = 1;
                            while (k + 1 < first->size() &&
                                   DriveModel::Distance(a, GeoPt{(*first)[k].x, (*first)[k].y}) < 20)
                                ++k;
                            const double b = DriveModel::Bearing(a, GeoPt{(*first)[k].x, (*first)[k].y});
                            double d = std::fabs(std::fmod(b - course + 540.0, 360.0) - 180.0);
                            bearingDiffs.push_back(d);
                            backwards += d > 90;
                            // Its length against the shortest drive from its start the way the car goes,
                            // turning back at the next junction at the earliest.
                            const double onward = ShortestOnward(model, metres, &shortest, a, course, t.to);
                            if (onward > 0) {
                                longer.push_back(LineMetres(*first) - onward);
                                if (std::getenv("DRIVEMEASURE_VERBOSE") && longer.back() > 100)
                                    std::printf(
                                        "  trip %zu seed %d junction %.0f m: new route %.0f m, shortest %.0f m\n",
                                        static_cast<size_t>(&t - list.data()), seed, w.junction, LineMetres(*first),
                                        onward);
                            }
                            if (std::getenv("DRIVEMEASURE_VERBOSE"))
                                std::printf(
                                    "  trip %zu (%.6f,%.6f to %.6f,%.6f) seed %d junction %.0f m: first new "
                                    "route %.0f deg, car %.0f deg\n",
                                    static_cast<size_t>(&t - list.data()), t.from.lon, t.from.lat, t.to.lon, t.to.lat,
                                    seed, w.junction, b, course);
                        }
                        ++turns;
                        once += after == 1;
                        more += after > 1;
                        none += after == 0;
                    }
                }
                std::printf(
                    "%s, sigma %2.0f m: %d wrong turns: %d rerouted once, %d more than once, %d never; caught in %zu, "
                    "median %.1f s, max %.1f s, %zu after more than 6 s; first new route "
                    "against the car's course: median %.0f deg, max %.0f deg, %d over 90 deg; longer than the shortest "
                    "drive on (%zu): median %.0f m, max %.0f m, %zu by more than 100 m\n",
                    away ? "away from the destination" : "towards the destination", sigma, turns, once, more, none,
                    catches.size(), Median(catches),
                    catches.empty() ? NAN : *std::max_element(catches.begin(), catches.end()),
                    static_cast<size_t>(std::count_if(catches.begin(), catches.end(), [](double c) { return c > 6; })),
                    Median(bearingDiffs),
                    bearingDiffs.empty() ? NAN : *std::max_element(bearingDiffs.begin(), bearingDiffs.end()), backwards,
                    longer.size(), Median(longer),
                    longer.empty() ? NAN : *std::max_element(longer.begin(), longer.end()),
                    static_cast<size_t>(std::count_if(longer.begin(), longer.end(), [](double m) { return m > 100; })));
                std::fflush(stdout);
            }
    }
    if (only.empty() || only == "passnear") {
        // Trips whose route passes within 60 m of its destination with more
        // than its arrival radius and 100 m more still to drive. From the
        // other carriageway of an expressway 1,200 m before the place across
        // from the destination (the route goes on to an interchange and comes
        // back); from 40 m past a destination on a one-way street (round a
        // block); and the trips of the list that do.
        struct Near {
            Trip trip;
            double at;  // m along the line where it passes nearest
            int kind;   // 0 across a carriageway, 1 round a block, 2 a trip of the list
        };
        std::vector<Near> nears;
        const auto keep = [&](const GeoPt& from, const GeoPt& to, int kind) {
            Trip n;
            if (!PlanTrip(data, from, to, &n) || DriveModel::Distance(n.line.back(), to) > 30) return false;
            const double at = PassesNear(n.line, n.nearRadius + 100, 60);
            if (at < 0) return false;
            nears.push_back({n, at, kind});
            return true;
        };
        const auto shapePt = [](const tamor_datagen::Pt& p) { return GeoPt{p.x * 1e-5, p.y * 1e-5}; };
        int across = 0, blocks = 0;
        for (size_t l = 0; l < model.links.size(); ++l) {
            const tamor_datagen::ModelLink& link = model.links[l];
            const bool express = link.cls == tamor_datagen::RoadClass::Expressway;
            const bool street = link.oneway && (link.cls == tamor_datagen::RoadClass::CityMain ||
                                                link.cls == tamor_datagen::RoadClass::CityMinor);
            if ((express && across >= trips) || (street && blocks >= trips) || (!express && !street)) continue;
            std::vector<GeoPt> shape;
            for (const tamor_datagen::Pt& p : link.shape) shape.push_back(shapePt(p));
            const DriveModel road(shape, Steady(0, 1));
            if (road.Length() < (express ? 400 : 150)) continue;
            double course = 0;
            if (express) {
                const GeoPt to = road.PositionAt(road.Length() / 2, &course);
                // The other carriageway across from it, the other way.
                size_t other = 0;
                double on = 0;
                bool found = false;
                for (const double side : {-90.0, 90.0}) {
                    const GeoPt p = DriveModel::Offset(to, course + side, 44.5);
                    if (found || !OnModelLink(model, p, 8, &other, &on) || other == l ||
                        model.links[other].cls != tamor_datagen::RoadClass::Expressway)
                        continue;
                    found = true;
                    across += keep(DriveModel::Offset(p, course, 1200), to, 0);
                }
            } else {
                const GeoPt to = road.PositionAt(road.Length() * 0.4, &course);
                blocks += keep(road.PositionAt(road.Length() * 0.4 + 40, &course), to, 1);
            }
        }
        for (const Trip& t : list) {
            const double at = PassesNear(t.line, t.nearRadius + 100, 60);
            if (at >= 0) nears.push_back({t, at, 2});
        }
        const char* kinds[] = {"across a carriageway", "round a block", "a trip of the list"};
        for (int kind = 0; kind < 3; ++kind)
            for (const bool stop : {true, false})
                for (const bool courseless : {false, true})
                    for (const double sigma : {5.0, 10.0, 25.0}) {
                        EndRow row;
                        for (const Near& n : nears) {
                            if (n.kind != kind) continue;
                            for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                                tamor_datagen::DriveOptions o =
                                    Steady(sigma, static_cast<uint64_t>(seed) * 7841 + static_cast<uint64_t>(kind));
                                o.accel = 1.5;
                                o.fromStandstill = true;
                                if (stop) {
                                    // Standing a minute where the route passes, then on to the end.
                                    o.stopAt = std::max(1.0, n.at);
                                    o.stopMs = 60000;
                                }
                                std::vector<DriveFix> fixes = DriveModel(n.trip.line, o).Fixes();
                                StandAtEnd(&fixes, 60);
                                for (DriveFix& f : fixes)
                                    if (courseless) f.course = -1;
                                FixInput input(fixes, Stated(std::max(sigma, 3.0)));
                                g_dump = Dumped(static_cast<size_t>(&n - nears.data()), seed);
                                const Outcome out = Drive(data, n.trip.from, n.trip.to, &input);
                                row.Add(out, fixes, input, n.trip, sigma, kinds[kind],
                                        static_cast<size_t>(&n - nears.data()), seed);
                            }
                        }
                        char what[200];
                        std::snprintf(what, sizeof what, "route passing its destination %s, %s, %s, sigma %2.0f m",
                                      kinds[kind], stop ? "a stop of 60 s where it passes" : "no stop",
                                      courseless ? "no course" : "course", sigma);
                        row.Print(what);
                    }
    }

    if (only.empty() || only == "nearstart") {
        // Destinations 30-90 m from the start along the road (300 m into a
        // trip of the list, the route straight there): the car stands 10 s,
        // drives there from a standstill and stands a minute.
        std::vector<Trip> shorts;
        for (const Trip& t : list)
            for (const double k : {30.0, 49.0, 70.0, 90.0}) {
                const DriveModel m(t.line, Steady(0, 1));
                double course = 0;
                Trip n;
                if (m.Length() < 400 || !PlanTrip(data, m.PositionAt(300, &course), m.PositionAt(300 + k, &course), &n))
                    continue;
                if (std::fabs(Along(n.line, n.line.size()) - k) > 10) continue;
                shorts.push_back(n);
            }
        for (const bool courseless : {false, true})
            for (const double sigma : {5.0, 10.0, 25.0}) {
                EndRow row;
                int beforeMoving = 0;
                for (const Trip& t : shorts)
                    for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                        tamor_datagen::DriveOptions o = Steady(sigma, static_cast<uint64_t>(seed) * 5417 + 3);
                        o.speed = 8;
                        o.accel = 1.5;
                        o.fromStandstill = true;
                        std::vector<DriveFix> moving = DriveModel(t.line, o).Fixes();
                        // 10 s standing at the start first, a minute at the end after.
                        std::vector<DriveFix> fixes;
                        DriveFix first = moving.front();
                        first.speed = 0;
                        for (int i = 0; i < 10; ++i) {
                            fixes.push_back(first);
                            first.tick += 1000;
                        }
                        for (DriveFix f : moving) {
                            f.tick += 10000;
                            fixes.push_back(f);
                        }
                        StandAtEnd(&fixes, 60);
                        for (DriveFix& f : fixes)
                            if (courseless) f.course = -1;
                        FixInput input(fixes, Stated(std::max(sigma, 3.0)));
                        g_dump = Dumped(static_cast<size_t>(&t - shorts.data()), seed);
                        const Outcome out = Drive(data, t.from, t.to, &input);
                        row.Add(out, fixes, input, t, sigma, "short trip", static_cast<size_t>(&t - shorts.data()),
                                seed);
                        const uint32_t arrival = ArrivalTick(out);
                        beforeMoving += arrival && input.FedAt(10) != 0 && arrival < input.FedAt(10);
                    }
                char what[160];
                std::snprintf(what, sizeof what,
                              "destination 30-90 m from the start, %s, sigma %2.0f m (%d told before the car moved)",
                              courseless ? "no course" : "course", sigma, beforeMoving);
                row.Print(what);
            }
    }

    if (only.empty() || only == "refusedend") {
        // Whole drives to a destination on an expressway's carriageway 2 km
        // along it, the fixes 60 m aside for 5 s 150 m before it, standing a
        // minute there.
        std::vector<Trip> dests;
        for (size_t l = 0; l < model.links.size() && static_cast<int>(dests.size()) < trips; ++l) {
            const tamor_datagen::ModelLink& link = model.links[l];
            if (link.cls != tamor_datagen::RoadClass::Expressway) continue;
            std::vector<GeoPt> shape;
            for (const tamor_datagen::Pt& p : link.shape) shape.push_back({p.x * 1e-5, p.y * 1e-5});
            const DriveModel road(shape, Steady(0, 1));
            if (road.Length() < 400) continue;
            double course = 0;
            const GeoPt to = road.PositionAt(road.Length() - 100, &course);
            Trip n;
            if (!PlanTrip(data, DriveModel::Offset(to, course + 180, 2000), to, &n) ||
                DriveModel::Distance(n.line.back(), to) > 5 || Along(n.line, n.line.size()) > 2100)
                continue;
            dests.push_back(n);
        }
        for (const bool courseless : {false, true})
            for (const double sigma : {5.0, 10.0, 25.0}) {
                EndRow row;
                for (const Trip& t : dests)
                    for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                        tamor_datagen::DriveOptions o = Steady(sigma, static_cast<uint64_t>(seed) * 86243 + 41);
                        o.speed = 22;
                        o.accel = 1.5;
                        const double length = DriveModel(t.line, o).Length();
                        o.stopAt = length - 1;
                        o.stopMs = 60000;
                        std::vector<DriveFix> fixes = DriveModel(t.line, o).Fixes();
                        const size_t at = FirstFixAt(fixes, length - 150);
                        for (size_t i = at; i < at + 5 && i < fixes.size(); ++i) {
                            const GeoPt p = DriveModel::Offset({fixes[i].lon, fixes[i].lat}, fixes[i].course - 90, 60);
                            fixes[i].lon = p.lon;
                            fixes[i].lat = p.lat;
                        }
                        for (DriveFix& f : fixes)
                            if (courseless) f.course = -1;
                        FixInput input(fixes, Stated(std::max(sigma, 3.0)));
                        g_dump = Dumped(static_cast<size_t>(&t - dests.data()), seed);
                        const Outcome out = Drive(data, t.from, t.to, &input);
                        row.Add(out, fixes, input, t, sigma, "expressway trip", static_cast<size_t>(&t - dests.data()),
                                seed);
                    }
                char what[160];
                std::snprintf(what, sizeof what,
                              "false departure 150 m before a destination on an expressway, %s, sigma %2.0f m",
                              courseless ? "no course" : "course", sigma);
                row.Print(what);
            }
    }

    std::string cmd = "rm -rf '" + data + "'";
    if (std::system(cmd.c_str()) != 0) return 1;
    return 0;
}
