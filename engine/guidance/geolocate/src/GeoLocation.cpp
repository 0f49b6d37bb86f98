/*
 * Chooses one position per cycle and feeds the matcher's answer back into the next choice. A
 * trigger call or the track player supplies a candidate fix; FetchLocationResult has it judged
 * against the stored match and either passes it on or falls back to dead reckoning, then
 * extrapolation, then the previous item. SetRouteMatchResult should follow a fetch, since it
 * renews the match, the dead-reckoning anchor and the two flags that permit the fallbacks. Changes
 * are reported against m_previous, which the demo modes store too, though they skip the judging.
 */
#include "engine/guidance/geolocate/src/GeoLocation.h"

#include <cmath>
#include <cstring>

#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/CoordTransform.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"
#include "vi/vos/vsi/VLog.h"

using _tamor_vi::CVLog;

namespace navi {

namespace {

constexpr double kDRMaxProjDist = 50.0;  // 1e-5 degree units from the forecast
constexpr float kDRMaxSpeed = 30.0f;
constexpr double kNearCross = 30.0;  // m

}  // namespace

CGeoLocation::CGeoLocation() {
    m_config = &m_defaults;
    m_reckon = NNew(CGLDeviceReckon, 1);
    m_judge.SetDeviceReckon(m_reckon);
    m_judge.SetForecast(&m_forecast);
}

CGeoLocation::~CGeoLocation() { NDelete(m_reckon); }

// The configuration is kept by pointer: it must outlive this object, and values changed in it take
// effect at their next use.
void CGeoLocation::Init(const CGLConfig* config) {
    m_config = config ? config : &m_defaults;
    m_routeDemo.SetConfig(m_config);
    m_judge.SetConfig(m_config);
    m_drStarted = 0;
    m_invalidStartTick = 0;
}

// The old match is cleared because its leg, step and link indices refer to the former route and
// could name an unrelated link of the new one.
void CGeoLocation::SetRoute(CRoute* route, int demoSpeed) {
    std::memset(&m_match, 0, sizeof m_match);
    m_hasMatch = false;
    m_route = route;
    m_judge.SetRoute(route);
    m_forecast.SetRoute(route);
    m_routeDemo.SetRoute(route, demoSpeed);
}

int CGeoLocation::TriggerGPSPosChange(const _GPS_Item_t* fix) {
    if (!fix) return 2;
    CVLog::Log(CVLog::kVerbose,
               "CGeoLocation::TriggerGPSPosChange TickCount : %d , Lon : %f , Lat : %f , Speed : %f , HPrecision : %f "
               ", VPrecision : %f\n",
               static_cast<int>(fix->tick), fix->x, fix->y, static_cast<double>(fix->speed),
               static_cast<double>(fix->hPrecision), static_cast<double>(fix->vPrecision));
    if (m_mode == kModeLineDemo) {
        m_lineDemo.SetStart(*fix);
    } else if (m_mode == kModeGPS) {
        // Only a fix with both values negative is refused; a negative speed beside a known course
        // passes and is raised to 0 in FetchGPS.
        if (fix->speed < 0 && fix->angle < 0) return 2;
        m_current.item = *fix;
        m_current.hasResult = 1;
    }
    return 1;
}

int CGeoLocation::TriggerGPSStarChange(const uint8_t* status) {
    if (!status) return 2;
    if (m_mode == kModeGPS) {
        std::memcpy(m_current.satellites, status, sizeof m_current.satellites);
        m_current.hasResult = 1;
    }
    return 1;
}

int CGeoLocation::TriggerSensorInfo(const _NE_Sensor_Info_t* sample) {
    return m_reckon && m_reckon->Update(sample) == 1 ? 1 : 2;
}

// The names cross over: this one calls the reckoner's ClearFault, while ClearSensorFault2 calls
// its ClearSensorFault.
int CGeoLocation::ClearSensorFault() { return m_reckon && m_reckon->ClearFault() == 1 ? 1 : 2; }
int CGeoLocation::ClearSensorFault2() { return m_reckon && m_reckon->ClearSensorFault() == 1 ? 1 : 2; }

int CGeoLocation::ChangeDemoSpeed(int delta, int* atMin, int* atMax) {
    if (atMin) *atMin = 0;
    if (atMax) *atMax = 0;
    if (m_mode != kModeRouteDemo && m_mode != kModeLineDemo) return 1;
    int speed = (m_mode == kModeRouteDemo ? m_routeDemo.GetSpeed() : m_lineDemo.GetSpeed()) + delta;
    if (speed >= m_config->demoMaxSpeed) {
        speed = m_config->demoMaxSpeed;
        if (atMax) *atMax = 1;
    }
    if (speed <= m_config->demoMinSpeed) {
        speed = m_config->demoMinSpeed;
        if (atMin) *atMin = 1;
    }
    if (m_mode == kModeRouteDemo)
        m_routeDemo.SetSpeed(speed);
    else
        m_lineDemo.SetSpeed(speed);
    return 1;
}

int CGeoLocation::ChangeDemoAngle(int delta) {
    if (m_mode == kModeLineDemo) m_lineDemo.ChangeAngle(delta);
    return 1;
}

int CGeoLocation::SetTrackFile(const unsigned short* path) {
    if (m_mode != kModeTrack) return 2;
    std::memset(&m_playerResult, 0, sizeof m_playerResult);
    return m_player.Open(path) ? 1 : 2;
}

int CGeoLocation::SetRecordTrack(int on) {
    const int ok = m_recorder.SetRecord(on);
    m_recording = on && ok;
    return ok ? 1 : 2;
}

// A cleared match has indices 0, 0, 0, which can name the route's real first link, so m_hasMatch
// is needed besides the index check.
bool CGeoLocation::MatchNamesRouteLink() const {
    if (!m_hasMatch || !m_route) return false;
    const _RP_LinkIdx_t idx{m_match.shapeIdx.leg, m_match.shapeIdx.step, m_match.shapeIdx.link, 0};
    return m_route->IsLinkIdxValid(idx) != 0;
}

int CGeoLocation::FetchLocationResult(_Location_Result_t* out) {
    if (!out) return kFetchNone;
    switch (m_mode) {
        case kModeGPS:
        case kModeTrack:
            return FetchGPS(out);
        case kModeRouteDemo: {
            const int r = m_routeDemo.Fetch(out);
            m_previous = *out;
            return r;
        }
        case kModeLineDemo: {
            const int r = m_lineDemo.Fetch(out);
            m_previous = *out;
            return r;
        }
        default:
            return kFetchNone;
    }
}

int CGeoLocation::FetchGPS(_Location_Result_t* out) {
    std::memset(out, 0, sizeof *out);
    _Location_Result_t cand;
    if (m_mode == kModeGPS) {
        cand = m_current;
    } else {
        _GL_GPS_Track_Item_t rec;
        int end = 0;
        // A fetch takes one record: type 3 replaces only the satellite status, any other type the
        // item. At the end of the track the last result is offered again.
        if (m_player.GetRecord(&rec, &end, 1) == 1 && !end) {
            if (rec.type == 3) {
                std::memcpy(m_playerResult.satellites, rec.payload, sizeof m_playerResult.satellites);
            } else {
                m_playerResult.item = GL_TrackItemGps(rec);
            }
            m_playerResult.hasResult = 3;
        }
        cand = m_playerResult;
        cand.item.source = 2;
    }
    // This also catches the zeroed item before the first fix, as well as negative coordinates. The
    // early return leaves m_previous alone, so the next result is compared with the last one
    // delivered.
    if (cand.item.x < 0.1 || cand.item.y < 0.1) {
        NLog(5, "%s", "CGeoLocation::FetchLocationResult Invalid GPSResult!!\n");
        return kFetchNoFix;
    }
    const uint32_t now = NGetTickCount();
    CVLog::Log(CVLog::kVerbose, "CGeoLocation::FetchLocationResult GPS TickCount : %d\n",
               static_cast<int>(cand.item.tick));

    int invalid = 0, invalidType = 0, routeBound = 0;
    if (m_route && m_route->IsValid()) {
        const int verdict = m_judge.Judge(&cand.item, &m_match, &invalidType, &routeBound);
        // The verdict counts only when the stored match names a link of this route; otherwise the
        // fix passes as valid.
        if (MatchNamesRouteLink()) {
            invalid = verdict;
        } else {
            invalidType = 0;
            routeBound = 0;
        }
        const double along = m_match.shapeStartOffset + m_match.offsetOnShape;
        m_forecast.SetStart(_RP_LinkIdx_t{m_match.shapeIdx.leg, m_match.shapeIdx.step, m_match.shapeIdx.link, 0},
                            static_cast<int>(along));
        m_forecast.Build(&m_forecastPoints, 3000);
    }

    if (!invalid) {
        // Renewed with each accepted fix, so age below runs from the last good cycle, not from the
        // first bad one.
        m_invalidStartTick = now;
        *out = cand;
        out->fixed = 1;
        out->item.source = 2;
        m_lastValid = cand;
    } else {
        out->hasResult = 1;
        out->drift = invalidType == 1;
        out->lose = invalidType == 2;
        const uint32_t age = now - m_invalidStartTick;
        CVLog::Log(CVLog::kVerbose,
                   "InvalidJudge------------------>InvalidType : %d , DiffTickCnt : %d , CurTickCnt : %d , "
                   "StartTickCnt : %d\n",
                   invalidType, static_cast<int>(age), static_cast<int>(now), static_cast<int>(m_invalidStartTick));
        const float v = m_lastValid.item.speed;
        const uint32_t insMax = static_cast<uint32_t>(m_config->insCalcMaxTime);
        // With the defaults, dead reckoning may serve while age is under 10000 ms and
        // extrapolation while it is under 20000. At one cycle a second and a last good fix at 22
        // s, second 31 is still reckoned, 32 to 41 are extrapolated, and from 42 the position is
        // held.
        const uint32_t aveMax = insMax + static_cast<uint32_t>(m_config->aveSpeedCalcMaxTime);
        // Near a junction ahead the fallbacks are closed unless the judge reports routeBound; a
        // held match closes them in any case.
        if ((!routeBound && !m_nearCrossOk) || m_holdFlag) {
            out->item = m_previous.item;
            out->fixed = 0;
            out->item.source = 2;
            CVLog::Log(CVLog::kVerbose, "CGeoLocation::FetchLocationResult No Fixed Line %d\n", 511);
        } else {
            // routeBound skips dead reckoning and goes straight to extrapolation, whatever the age
            // or speed. Otherwise the last good speed must exceed 1 m/s, so a vehicle at rest is
            // not driven on. Extrapolation also steps in when reckoning fails inside its own
            // window.
            if (!routeBound && age < insMax && v > 1) out->fixed = GetLocationResultByDR(&out->item) == 1;
            if (!out->fixed && (routeBound || (age < aveMax && v > 1))) {
                out->hasResult = 1;
                if (GPSCalc(&out->item) == 1) {
                    out->fixed = 1;
                } else {
                    out->item = m_previous.item;
                    out->fixed = 0;
                }
                CVLog::Log(CVLog::kDebug, "AvgSpeed_OK_[%d][%.6lf,%.6lf]\n", static_cast<int>(out->item.tick),
                           out->item.x, out->item.y);
            } else if (!out->fixed) {
                out->item = m_previous.item;
                out->fixed = 0;
                out->item.source = 2;
                CVLog::Log(CVLog::kVerbose, "CGeoLocation::FetchLocationResult No Fixed Line %d\n", 499);
            }
        }
    }

    if (out->item.speed < 0) out->item.speed = 0;
    out->changes = 0;
    if (out->fixed != m_previous.fixed || out->drift != m_previous.drift || out->lose != m_previous.lose)
        out->changes |= 1u;
    // The comparison is bytewise: the fields fill all 68 bytes, so no padding can differ, and a
    // new tick alone counts as a change. A held position is not fixed and never sets this bit.
    if (out->fixed && std::memcmp(&out->item, &m_previous.item, sizeof out->item) != 0) out->changes |= 4u;
    out->fixWeight = 1.0;
    if (m_config->recordResults) Record(*out);
    m_previous = *out;
    return kFetchOk;
}

void CGeoLocation::Record(const _Location_Result_t& r) {
    _GPS_Item_t item = r.item;
    // Locals receive the output because the item's packed doubles may lack the alignment a double*
    // needs; if the transform fails, the coordinates stay unconverted.
    double x = item.x, y = item.y;
    if (NE_CoordTransform("gcj02ll", "wgs84ll", item.x, item.y, &x, &y) == 0) {
        item.x = x;
        item.y = y;
    }
    if (r.changes & 1u)
        CVLog::Log(CVLog::kVerbose,
                   "Geolocate GPSStatusChange-------->IsFixed: %d ; IsDrift: %d , IsLose:%d , DriftType: %d, TickCnt: "
                   "%d\n",
                   r.fixed, r.drift, r.lose, r.driftType, static_cast<int>(item.tick));
    if (r.changes & 4u)
        CVLog::Log(CVLog::kVerbose,
                   "Geolocate GPSPosChange-------->DRType: %d ; Lon: %f , Lat: %f , Speed: %f , TickCnt: %d\n",
                   item.source, item.x, item.y, static_cast<double>(item.speed), static_cast<int>(item.tick));
    // Nothing is held while no recording is open: it would only pile up.
    if (!m_recording) return;
    _GL_GPS_Track_Item_t rec;
    std::memset(&rec, 0, sizeof rec);
    rec.type = 2;
    GL_SetTrackItemGps(rec, item);
    m_recorder.AddRecord(&rec);
}

// Projects the reckoner's position onto the forecast points and reports the foot, so the result
// lies on the forecast line. Without a position, with under two points or too far from the line it
// returns 2 and leaves item untouched.
int CGeoLocation::GetLocationResultByDR(_GPS_Item_t* item) {
    _GL_DR_Pos_t p;
    if (!m_reckon || m_reckon->GetPosition(&p) != 1) return 2;
    const int n = m_forecastPoints.GetSize();
    if (n < 2) return 2;
    const _NE_Pos_t pos{p.x, p.y};
    _NE_Pos_t foot{};
    double dist = 0, along = 0, inSeg = 0;
    int seg = 0;
    const int code = NE_ProjectPosToShape(&pos, m_forecastPoints.GetData(), n, &foot, &dist, &seg, &along, &inSeg);
    if (code != 0 || dist >= kDRMaxProjDist) return 2;
    // The bearing needs point seg + 1: with n = 5 the last segment starts at index 3.
    if (seg > n - 2) seg = n - 2;
    double bearing = NE_GetBearing(&m_forecastPoints[seg], &m_forecastPoints[seg + 1]);
    const double diff = NE_GetAngleDiff(p.heading, bearing);
    // Only the part of the speed along the line counts: 20 m/s at 60 degrees to it gives 10, and
    // beyond 90 degrees the negative value becomes 0.
    double speed = p.speed * std::cos(diff * 3.141592653589793 / 180.0);
    if (speed < 0) speed = 0;
    CVLog::Log(CVLog::kVerbose, "CGeoLocation::GetLocationResultByDR-------->DRSpeed: %f\n", speed);
    if (speed > kDRMaxSpeed) speed = kDRMaxSpeed;
    std::memset(item, 0, sizeof *item);
    GL_StampLocalTime(item);
    item->tick = NGetTickCount();
    item->x = foot.x;
    item->y = foot.y;
    item->angle = static_cast<float>(bearing);
    item->speed = static_cast<float>(speed);
    item->source = 3;
    return 1;
}

int CGeoLocation::GPSCalc(_GPS_Item_t* item) {
    if (!m_route || !m_route->IsValid()) return 2;
    const uint32_t now = NGetTickCount();
    _GPS_Item_t g;
    std::memset(&g, 0, sizeof g);
    GL_StampLocalTime(&g);
    g.tick = now;
    // A match that is younger than half a second is not extrapolated; nor is
    // one from the future.
    if (m_match.tick >= now || now - m_match.tick <= 499) return 2;
    const _RP_LinkIdx_t idx{m_match.shapeIdx.leg, m_match.shapeIdx.step, m_match.shapeIdx.link, 0};
    const double speed = m_match.matchedSpeed > 3.0f ? m_match.matchedSpeed : 3.0;
    // An offset of 100 m, 12 m/s and a match 3000 ms old give 136 m from the link start; offset 0
    // at 1 m/s after 600 ms gives 0.6 * 3 = 1.8, raised to 5. The 3 m/s floor drives the advance
    // only: g.speed still reports the matched speed.
    double d = m_match.shapeStartOffset + m_match.offsetOnShape + (now - m_match.tick) * speed / 1000.0;
    if (d < 5) d = 5;
    if (MM_PosAlongRoute(*m_route, idx, d, m_config->gpsCalcMaxJudgeLinkCnt, &g) != 1) {
        CVLog::Log(CVLog::kVerbose, "%s", "CGeoLocation::GPSCalc : No Find Link\n");
        return 2;
    }
    CVLog::Log(CVLog::kVerbose, "%s", "CGeoLocation::GPSCalc : Find Link\n");
    g.speed = m_match.matchedSpeed;
    g.source = 4;
    *item = g;
    return 1;
}

void CGeoLocation::SetRouteMatchResult(const _Match_Result_t* m) {
    if (!m) return;
    m_judge.SetMatchResult(m);
    m_match = *m;
    m_hasMatch = true;
    // Results marked 3 or 4 came from the fallbacks; anchoring on them would feed dead reckoning
    // its own or an extrapolated position.
    if (m->speed > 2 && m->source == 2 && m_reckon) {
        const _NE_Pos_t vehicle = MM_VehiclePos(*m);
        const _NE_Pos_t matched = MM_MatchedPos(*m);
        // The first anchor may be the unmatched vehicle position; once running, only a match of
        // state 3 with projDist and angleDiff both under 30 replaces it, so a doubtful match
        // cannot pull the reckoner away.
        if (!m_drStarted && vehicle.x > 0 && vehicle.y > 0) {
            const _NE_Pos_t at = m->state == 3 ? matched : vehicle;
            const _GL_DR_Pos_t anchor{at.x, at.y, m->matchedAngle, m->matchedSpeed};
            m_reckon->Restart(&anchor);
            m_drStarted = 1;
            CVLog::Log(CVLog::kVerbose, "----------------<<<<<<<<<<<<<<<----->GL_DR_ReStart Init Speed : %f\n",
                       static_cast<double>(m->matchedSpeed));
        } else if (m_drStarted && m->state == 3 && m->projDist < 30 && m->angleDiff < 30) {
            const _GL_DR_Pos_t anchor{matched.x, matched.y, m->matchedAngle, m->matchedSpeed};
            m_reckon->Restart(&anchor);
        }
    }
    CVLog::Log(CVLog::kVerbose,
               "CGeoLocation::SetRouteMatchResult MatchPos : bExistNearstCross %d , bNearstCrossForward , %d , "
               "dMinDistToCross %f\n",
               m->crossKnown, m->crossAhead, m->crossDist);
    m_holdFlag = m->held != 0;
    const double ahead = m->crossAhead ? m->crossDist : m->crossOtherDist;
    // A junction 25 m ahead blocks the fallbacks for the next cycle, one at 31 m does not, and an
    // unknown junction counts as none. The flag is read by FetchGPS, so it takes effect one cycle
    // after the match.
    m_nearCrossOk = (!m->crossKnown || ahead > kNearCross) && !m->held;
}

}  // namespace navi
