/*
 * Makes location results without a receiver, in two ways. The route source adds a fixed distance
 * per fetch and looks up the link and segment that hold it, so its pace depends on how often it is
 * fetched; the line source integrates speed and angle over the tick clock, however often it is
 * asked. SetRoute and SetStart set the origin and must come before a useful Fetch.
 */
#include "engine/guidance/geolocate/src/GLDemo.h"

#include <cmath>
#include <cstring>

#include "engine-test-tool/src/gps_track.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviLog.h"

namespace navi {

void GL_StampLocalTime(_GPS_Item_t* item) {
    _tamor_vi::tagVTime t;
    GL_GetLocalTime(&t);
    item->year = static_cast<uint16_t>(t.year);
    item->month = static_cast<uint8_t>(t.month);
    item->day = static_cast<uint8_t>(t.day);
    item->hour = static_cast<uint8_t>(t.hour);
    item->minute = static_cast<uint8_t>(t.minute);
    item->second = static_cast<uint8_t>(t.second);
}

void CGLRouteDemo::SetRoute(CRoute* route, int speed) {
    m_route = route;
    m_speed = speed;
    m_dist = 0;
}

int CGLRouteDemo::Fetch(_Location_Result_t* out) {
    if (!out) return 1;
    std::memset(out, 0, sizeof *out);
    if (!m_route || !m_route->IsValid() || m_speed == 0) return 1;
    const int step = m_config ? m_config->demoStepMs : 200;
    // At 20 m/s and 200 ms a fetch adds 20 * 200 / 1000 = 4 m, and it does so before the lookup,
    // so the first result already lies 4 m past the start.
    m_dist += m_speed * step / 1000.0;

    out->changes = 4;
    out->hasResult = 2;
    out->fixed = 1;
    out->fixWeight = 1.0;
    GL_StampLocalTime(&out->item);
    out->item.tick = NGetTickCount();
    out->item.speed = static_cast<float>(m_speed);
    out->item.source = 2;

    _RP_LinkIdx_t idx{0, 0, 0, 0};
    CRPLink* last = nullptr;
    do {
        CRPLink* link = nullptr;
        // In a do-while, continue jumps to the condition, so a skipped link still moves idx on.
        if (m_route->GetLinkByIdx(idx, link) != 1 || !link) continue;
        if (link->GetShapePointCount() > 0) last = link;
        const double from = link->GetAddDist();
        // The range is half open: a distance exactly on a joint belongs to the next link, and a
        // link of zero length never matches.
        if (m_dist < from || m_dist >= from + link->GetLength() || link->GetShapePointCount() < 1) continue;
        _NE_Pos_t pos{};
        int seg = 0;
        double segStart = 0, offset = 0;
        const int n = link->GetShapePointCount();
        NE_GetPosOnShapeByDist(link->GetLength(), link->shapes.GetData(), n, m_dist - from, &pos, &seg, &segStart,
                               &offset);
        // Bearing of the point's segment, repeated points skipped.
        double angle = 0;
        for (int k = seg + 1; k < n; ++k) {
            if (link->shapes[k].x != link->shapes[seg].x || link->shapes[k].y != link->shapes[seg].y) {
                angle = NE_GetBearing(&link->shapes[seg], &link->shapes[k]);
                break;
            }
        }
        NE_NormalizeAngle(&angle);
        out->item.x = pos.x;
        out->item.y = pos.y;
        out->item.angle = static_cast<float>(angle);
        return 1;
    } while (m_route->GetNextLinkIdx(idx) == 1);

    // Past the end: the route's last point.
    if (last) {
        const _NE_Pos_t end = last->shapes[last->GetShapePointCount() - 1];
        out->item.x = end.x;
        out->item.y = end.y;
    }
    out->item.angle = 0;
    return 4;
}

void CGLLineDemo::SetStart(const _GPS_Item_t& fix) {
    m_started = true;
    m_x = fix.x;
    m_y = fix.y;
    m_speed = fix.speed > 0 ? static_cast<int>(fix.speed) : 0;
    m_angle = fix.angle > 0 ? static_cast<int>(fix.angle) : 0;
    m_lastSeconds = NGetTickCount() / 1000u;
    std::memset(&m_result, 0, sizeof m_result);
    m_result.item = fix;
    m_result.hasResult = 4;
    m_result.fixed = 1;
    m_result.fixWeight = 1.0;
}

void CGLLineDemo::Advance() {
    const uint32_t now = NGetTickCount() / 1000u;
    if (m_started) {
        const double kPi = 3.141592653589793;
        // Both readings are cut to whole seconds on the same grid, so fetches within one second
        // move nothing, yet the fraction is not lost: it counts once the next second begins.
        const double d = static_cast<double>(now - m_lastSeconds) * m_speed;
        const double a = m_angle * kPi / 180.0;
        // A metre east is a larger angle of longitude the further from the
        // equator: the east step is divided by the cosine of the latitude.
        const double c = std::cos(m_y * kPi / 180.0);
        // At 39.9 degrees north, 100 m due east gives about 0.00117 degrees of longitude; next to
        // a pole the divisor nears zero and the east step is left out.
        if (std::fabs(c) > 1e-9) m_x += d * std::sin(a) * 180.0 / (kPi * 6378000.0 * c);
        m_y += d * std::cos(a) * 180.0 / (kPi * 6378000.0);
    }
    m_lastSeconds = now;
    GL_StampLocalTime(&m_result.item);
    m_result.item.tick = NGetTickCount();
    m_result.item.x = m_x;
    m_result.item.y = m_y;
    m_result.item.speed = static_cast<float>(m_speed);
    m_result.item.angle = static_cast<float>(m_angle);
}

// The time elapsed so far is driven at the old speed first; otherwise the new speed would apply
// backwards to the last advance.
void CGLLineDemo::SetSpeed(int speed) {
    Advance();
    m_speed = speed;
}

void CGLLineDemo::ChangeAngle(int delta) {
    Advance();
    double a = m_angle + delta;
    NE_NormalizeAngle(&a);
    m_angle = static_cast<int>(a);
}

int CGLLineDemo::Fetch(_Location_Result_t* out) {
    Advance();
    if (out) *out = m_result;
    return 1;
}

}  // namespace navi
