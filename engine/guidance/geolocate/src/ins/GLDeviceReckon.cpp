/*
 * Turns motion samples into a position relative to an anchor. Restart fixes the origin and resets
 * offset, velocity and filter; Update smooths the acceleration, rotates it into east-north-up axes
 * and advances the state as x = F x + B u; GetPosition turns the offset into an ECEF shift and
 * that back into degrees. A position needs a Restart and then at least one integrated sample.
 * BuildTransition takes no lock, since Update already holds the mutex when calling it.
 */
#include "engine/guidance/geolocate/src/ins/GLDeviceReckon.h"

#include <cmath>

#include "engine/guidance/util/NaviLog.h"

namespace navi {

namespace {

constexpr double kPi = 3.1415926;  // the filter's own value of pi
constexpr double kGravity = 9.80665;
constexpr double kA = 6378137.0;
constexpr double kOneMinusE2 = 0.993305678061927;
// The product of the two constants above, 6378137 x 0.993305678 = 6335439.70, so the three must
// change together.
constexpr double kAOneMinusE2 = 6335439.697556865;
const unsigned short kMutexName[] = {'M', 'a', 'p', 'v', 'i', 'e', 'w', 'I', 'n', 'f', 'o', 'M', 'u', 't', 'e', 'x', 0};

// Holds the mutex for a scope, so that an early return, such as GetPosition's before any sample,
// still releases it.
class Lock {
public:
    explicit Lock(CNMutex& m) : m_(m) { m_.Lock(-1); }
    ~Lock() { m_.Unlock(); }

private:
    CNMutex& m_;
};

// Geodetic (radians, metres) to ECEF on WGS-84.
void GeodeticToEcef(double lat, double lon, double h, double out[3]) {
    const double s = std::sin(lat);
    const double root = std::sqrt(1.0 - (1.0 - kOneMinusE2) * s * s);
    const double n = kA / root;
    out[0] = (n + h) * std::cos(lat) * std::cos(lon);
    out[1] = (n + h) * std::cos(lat) * std::sin(lon);
    out[2] = (kAOneMinusE2 / root + h) * s;
}

// ECEF to geodetic by Heikkinen's closed form (radians).
void EcefToGeodetic(const double p3[3], double* lat, double* lon) {
    const double a = kA;
    const double e2 = 1.0 - kOneMinusE2;
    const double b = a * std::sqrt(kOneMinusE2);
    const double ep2 = (a * a - b * b) / (b * b);
    const double x = p3[0], y = p3[1], z = p3[2];
    const double p = std::sqrt(x * x + y * y);
    const double f = 54.0 * b * b * z * z;
    const double g = p * p + kOneMinusE2 * z * z - e2 * (a * a - b * b);
    const double c = e2 * e2 * f * p * p / (g * g * g);
    const double s = std::cbrt(1.0 + c + std::sqrt(c * c + 2.0 * c));
    const double k = s + 1.0 + 1.0 / s;
    const double pp = f / (3.0 * k * k * g * g);
    const double q = std::sqrt(1.0 + 2.0 * e2 * e2 * pp);
    const double r0 =
        -pp * e2 * p / (1.0 + q) +
        std::sqrt(a * a / 2.0 * (1.0 + 1.0 / q) - pp * kOneMinusE2 * z * z / (q * (1.0 + q)) - pp * p * p / 2.0);
    const double t = p - e2 * r0;
    const double v = std::sqrt(t * t + kOneMinusE2 * z * z);
    // z0 corrects the latitude for the flattening. The longitude needs x and y alone, with atan2
    // because x is negative beyond 90 degrees east or west.
    const double z0 = b * b * z / (a * v);
    *lat = std::atan((z + ep2 * z0) / p);
    *lon = std::atan2(y, x);
}

}  // namespace

// Builds the transition for the default step of 0.02 s, because the first sample has no earlier
// tick to measure from. A failed allocation is not reported here; users of the matrices test their
// data pointers.
CGLDeviceReckon::CGLDeviceReckon() {
    m_mutex.Create(kMutexName);
    m_x = alloc_matrix(4, 1);
    m_F = alloc_matrix(4, 4);
    m_B = alloc_matrix(4, 4);
    BuildTransition();
}

CGLDeviceReckon::~CGLDeviceReckon() {
    free_matrix(m_x);
    free_matrix(m_F);
    free_matrix(m_B);
}

// Must run after a change of m_dt, or the state would advance by the old step. F adds velocity x
// dt to each offset; B weighs acceleration by dt * dt / 2 for offsets and dt for velocities,
// 0.0002 and 0.02 at 0.02 s.
void CGLDeviceReckon::BuildTransition() {
    if (!m_F.data || !m_B.data) return;
    const double dt = m_dt;
    set_identity_matrix(m_F);
    m_F.data[0][1] = dt;
    m_F.data[2][3] = dt;
    set_matrix(m_B, 0.5 * dt * dt, 0, 0, 0, 0, dt, 0, 0, 0, 0, 0.5 * dt * dt, 0, 0, 0, 0, dt);
}

int CGLDeviceReckon::Restart(const _GL_DR_Pos_t* anchor) {
    if (!anchor) return 0;
    Lock lock(m_mutex);
    m_started = 1;
    m_samplesSinceRestart = 0;
    m_originLat = anchor->y * kPi / 180.0;
    m_originLon = anchor->x * kPi / 180.0;
    m_originHeight = 50.0;
    m_speed = anchor->speed;
    m_heading = static_cast<float>(anchor->heading * kPi / 180.0);
    // Ties the phone's yaw to the anchor's heading: with heading 90 and last yaw 70 the offset is
    // 20, so a later yaw of 75 reads as 95. Without an earlier sample the yaw is taken as the
    // heading.
    m_headingOffset = m_firstSample ? 0.0f : static_cast<float>(anchor->heading - m_lastYaw);
    GeodeticToEcef(m_originLat, m_originLon, m_originHeight, m_originEcef);
    if (m_x.data) {
        m_x.data[0][0] = 0;
        // Headings run clockwise from north, hence sine for east and cosine for north: 10 m/s at
        // 90 degrees gives 10 east and about 0 north.
        m_x.data[1][0] = m_speed * std::sin(m_heading);
        m_x.data[2][0] = 0;
        m_x.data[3][0] = m_speed * std::cos(m_heading);
    }
    // All zeros mark the filter as empty, so the next sample seeds it and nothing measured before
    // the anchor is blended in.
    m_filtered[0] = m_filtered[1] = m_filtered[2] = 0;
    return 1;
}

int CGLDeviceReckon::Update(const _NE_Sensor_Info_t* sample) {
    if (!sample) return 0;
    Lock lock(m_mutex);
    if (m_firstSample) {
        m_firstSample = 0;
    } else if (sample->tick != m_lastTick) {
        // The cast to a signed 32-bit value keeps the step right when the tick counter wraps: from
        // 0xFFFFFFFB to 5 is 10 ms. An equal tick skips this and integrates again with the
        // previous step.
        m_dt = static_cast<float>(static_cast<int32_t>(sample->tick - m_lastTick) / 1000.0);
        BuildTransition();
    }
    m_lastTick = sample->tick;

    const double acc[3] = {sample->ax, sample->ay, sample->az};
    // Seeding avoids a slow climb from zero, where the first output would be a tenth of the
    // measured acceleration, 0.98 instead of 9.8.
    if (std::fabs(m_filtered[0]) < 1e-10 && std::fabs(m_filtered[1]) < 1e-10 && std::fabs(m_filtered[2]) < 1e-10) {
        for (int i = 0; i < 3; ++i) m_filtered[i] = acc[i];
    } else {
        for (int i = 0; i < 3; ++i) m_filtered[i] = 0.9 * m_filtered[i] + 0.09999999999999998 * acc[i];
    }

    Matrix r = alloc_matrix(3, 3);
    Matrix f = alloc_matrix(3, 1);
    Matrix a = alloc_matrix(3, 1);
    Matrix u = alloc_matrix(4, 1);
    Matrix fx = alloc_matrix(4, 1);
    Matrix bu = alloc_matrix(4, 1);
    // If an allocation failed, the step is skipped and not counted, though the tick and the filter
    // have already moved on.
    if (r.data && f.data && a.data && u.data && fx.data && bu.data && m_x.data) {
        const double psi = sample->yaw * kPi / 180.0;
        const double p = -sample->pitch * kPi / 180.0;
        const double rl = sample->roll * kPi / 180.0;
        const double cy = std::cos(psi), sy = std::sin(psi), cp = std::cos(p), sp = std::sin(p);
        const double cr = std::cos(rl), sr = std::sin(rl);
        if (r.rows == 3 && r.cols == 3) {
            // Takes device axes to east, north and up. For a level phone at yaw 90, acceleration
            // along its y axis comes out as east and along its x axis as south.
            set_matrix(r, cy * cp, cr * sy - cy * sp * sr, -cr * cy * sp - sy * sr,  //
                       -cp * sy, cy * cr + sy * sp * sr, cr * sy * sp - sr * cy,     //
                       sp, cp * sr, cp * cr);
        } else {
            NLog(5, "%s", "matrix is not 3 * 3 for orentationToRotationMatrix function");
        }
        set_matrix(f, m_filtered[0], m_filtered[1], m_filtered[2]);
        multiply_matrix(r, f, a);
        a.data[2][0] -= kGravity;
        // East and north each appear twice because B scales one copy for the offset and the other
        // for the velocity.
        set_matrix(u, a.data[0][0], a.data[0][0], a.data[1][0], a.data[1][0]);
        // The products go to temporaries, since m_x is an input here and must stay whole until the
        // sum. At 10 m/s, 1 m/s2 and 0.02 s, the offset grows by 0.2002 m and the velocity becomes
        // 10.02.
        multiply_matrix(m_F, m_x, fx);
        multiply_matrix(m_B, u, bu);
        add_matrix(fx, bu, m_x);
        const double vx = m_x.data[1][0], vy = m_x.data[3][0];
        m_speed = static_cast<float>(std::sqrt(vx * vx + vy * vy));
        m_lastYaw = sample->yaw;
        m_heading = static_cast<float>((sample->yaw + m_headingOffset) * kPi / 180.0);
        // With an offset, the yaw axes differ from the anchor's, so only the integrated speed is
        // kept and its direction is replaced by the corrected heading.
        if (std::fabs(m_headingOffset) > 1e-10) {
            m_x.data[1][0] = m_speed * std::sin(m_heading);
            m_x.data[3][0] = m_speed * std::cos(m_heading);
        }
        // Samples before the first Restart are integrated but not counted, so they cannot make a
        // position available.
        if (m_started) ++m_samplesSinceRestart;
    }
    free_matrix(r);
    free_matrix(f);
    free_matrix(a);
    free_matrix(u);
    free_matrix(fx);
    free_matrix(bu);
    return 1;
}

int CGLDeviceReckon::GetPosition(_GL_DR_Pos_t* out) {
    if (!out) return 0;
    Lock lock(m_mutex);
    if (!m_started || m_samplesSinceRestart == 0 || !m_x.data) return 0;
    const double sl = std::sin(m_originLat), cl = std::cos(m_originLat);
    const double so = std::sin(m_originLon), co = std::cos(m_originLon);
    // The origin stands as the answer if an allocation or the inversion below fails.
    double lat = m_originLat, lon = m_originLon;
    float speed = m_speed;
    Matrix rot = alloc_matrix(3, 3);
    Matrix inv = alloc_matrix(3, 3);
    Matrix enu = alloc_matrix(3, 1);
    Matrix d = alloc_matrix(3, 1);
    if (rot.data && inv.data && enu.data && d.data) {
        // The rows are the east, north and up unit vectors in ECEF axes, so this matrix maps ECEF
        // to local and its inverse is what carries the offset back.
        set_matrix(rot, -so, co, 0.0, -sl * co, -sl * so, cl, cl * co, cl * so, sl);
        set_matrix(enu, m_x.data[0][0], m_x.data[2][0], 50.0);
        // A singular rotation (no real origin has one) keeps the origin.
        if (destructive_invert_matrix(rot, inv) && multiply_matrix(inv, enu, d)) {
            const double p[3] = {m_originEcef[0] + d.data[0][0], m_originEcef[1] + d.data[1][0],
                                 m_originEcef[2] + d.data[2][0]};
            EcefToGeodetic(p, &lat, &lon);
        }
    }
    free_matrix(rot);
    free_matrix(inv);
    free_matrix(enu);
    free_matrix(d);
    if (lat < 0) {
        lat = m_originLat;
        lon = m_originLon;
        speed = 0;
    }
    // Yaw plus offset can leave the circle, and fmod keeps the sign: 370 degrees becomes 10, while
    // -10 stays negative and needs the added turn to become 350.
    double heading = std::fmod(static_cast<double>(m_heading), 2.0 * kPi);
    if (heading < 0) heading += 2.0 * kPi;
    out->x = lon * 180.0 / kPi;
    out->y = lat * 180.0 / kPi;
    out->heading = static_cast<float>(heading * 180.0 / kPi);
    out->speed = speed;
    return 1;
}

int CGLDeviceReckon::ClearFault() {
    Lock lock(m_mutex);
    m_sensorFault = 0;
    return 1;
}

int CGLDeviceReckon::HasFault() {
    Lock lock(m_mutex);
    return m_sensorFault;
}

int CGLDeviceReckon::IsStarted() {
    Lock lock(m_mutex);
    return m_started;
}

float CGLDeviceReckon::GetDt() {
    Lock lock(m_mutex);
    return m_dt;
}

void CGLDeviceReckon::GetFilteredAcc(double out[3]) {
    Lock lock(m_mutex);
    for (int i = 0; i < 3; ++i) out[i] = m_filtered[i];
}

}  // namespace navi
