#include "engine/guidance/util/CoordTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using namespace navi;

TEST(CoordTransform, TypeNames) {
    for (const char* ok : {"wgs84ll", "gcj02ll", "wz09ll", "wz09mc", "wgs84mc", "gcj02mc"})
        EXPECT_EQ(NE_IsCoordTypeValid(ok), 0) << ok;
    for (const char* bad : {"", "ll", "wgs84", "wz09", "wz0ll", "utm50ll", "gcj02lL", "WGS84ll"})
        EXPECT_EQ(NE_IsCoordTypeValid(bad), -1) << bad;
    EXPECT_EQ(NE_IsCoordTypeValid(nullptr), -1);
    double x = 7, y = 8;
    EXPECT_EQ(NE_CoordTransform("xy12ll", "gcj02ll", 116.0, 40.0, &x, &y), -1);
    EXPECT_EQ(NE_CoordTransform("gcj02ll", nullptr, 116.0, 40.0, &x, &y), -1);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
}

TEST(CoordTransform, SameNameCopiesEvenOutsideTheArea) {
    double x = 0, y = 0;
    ASSERT_EQ(NE_CoordTransform("wgs84ll", "wgs84ll", 2.35, 48.85, &x, &y), 0);
    EXPECT_EQ(x, 2.35);
    EXPECT_EQ(y, 48.85);
}

TEST(CoordTransform, PointOutsideTheAreaIsRefusedAndOutputsStayUntouched) {
    double x = -1, y = -2;
    EXPECT_EQ(NE_CoordTransform("wgs84ll", "gcj02ll", 2.35, 48.85, &x, &y), -1);
    EXPECT_EQ(NE_CoordTransform("wgs84ll", "wz09mc", 2.35, 48.85, &x, &y), -1);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -2);

    GcjEncryptor enc;
    double lon = 5, lat = 6;
    for (auto p : {std::pair<double, double>{2.35, 48.85}, {140.0, 35.0}, {100.0, 0.5}, {100.0, 56.0}, {-100.0, 40.0},
                   {NAN, 40.0}, {1e12, 40.0}}) {
        EXPECT_EQ(enc.encrypt(p.first, p.second, lon, lat), GcjEncryptor::kOutsideArea) << p.first << "," << p.second;
    }
    EXPECT_EQ(lon, 5);
    EXPECT_EQ(lat, 6);
    EXPECT_EQ(enc.encrypt(dpoint_t{116.0, 40.0}, nullptr), GcjEncryptor::kNullOutput);
    // A GCJ-02 point outside the area has no WGS-84 source.
    dpoint_t out = {1, 1};
    dpoint_t far = {2.35, 48.85};
    EXPECT_EQ(NE_GcjToWgs(&far, &out), -1);
}

TEST(CoordTransform, GcjOffsetIsAFewHundredMetresAndOnTheFixedGrid) {
    double x, y;
    ASSERT_EQ(NE_CoordTransform("wgs84ll", "gcj02ll", 116.39, 39.9, &x, &y), 0);
    EXPECT_NEAR(x - 116.39, 0.00625, 0.0005);
    EXPECT_NEAR(y - 39.9, 0.0014, 0.0005);
    // Results lie on the transform's grid of 1/3,686,400 degree.
    EXPECT_DOUBLE_EQ(x * 3686400.0, std::round(x * 3686400.0));
    EXPECT_DOUBLE_EQ(y * 3686400.0, std::round(y * 3686400.0));
}

// Forward then inverse over a grid covering the area: the inverse finds a
// point whose forward image is within 1e-6 degree of the input, and that
// point is the original within the tolerance plus the 1/3,686,400 degree grid.
// It takes at most three forward transforms to get there.
TEST(CoordTransform, WgsGcjRoundTripOverTheArea) {
    int n = 0, most = 0;
    for (double lon = 72.01; lon <= 137.83; lon += 0.53) {
        for (double lat = 0.84; lat <= 55.82; lat += 0.47) {
            double gx, gy, wx, wy, fx, fy;
            ASSERT_EQ(NE_CoordTransform("wgs84ll", "gcj02ll", lon, lat, &gx, &gy), 0) << lon << "," << lat;
            ASSERT_EQ(NE_CoordTransform("gcj02ll", "wgs84ll", gx, gy, &wx, &wy), 0) << lon << "," << lat;
            ASSERT_EQ(GcjEncryptor().encrypt(wx, wy, fx, fy), 0);
            EXPECT_LE(std::hypot(fx - gx, fy - gy), 1e-6) << lon << "," << lat;
            EXPECT_LE(std::hypot(wx - lon, wy - lat), 2e-6) << lon << "," << lat;
            const dpoint_t g = {gx, gy};
            dpoint_t w;
            int steps = 0;
            ASSERT_EQ(NE_GcjToWgs(&g, &w, &steps), 0);
            EXPECT_EQ(w.x, wx);
            EXPECT_EQ(w.y, wy);
            most = std::max(most, steps);
            ++n;
        }
    }
    EXPECT_GT(n, 13000);
    EXPECT_LE(most, 3);
}

TEST(CoordTransform, Wz09RoundTrips) {
    for (double lon = 73.0; lon <= 135.0; lon += 1.7) {
        for (double lat = 4.0; lat <= 53.0; lat += 1.3) {
            double bx, by, gx, gy, mx, my, lx, ly;
            ASSERT_EQ(NE_CoordTransform("gcj02ll", "wz09ll", lon, lat, &bx, &by), 0);
            EXPECT_GT(std::hypot(bx - lon, by - lat), 0.005);  // the datum shift is real
            ASSERT_EQ(NE_CoordTransform("wz09ll", "gcj02ll", bx, by, &gx, &gy), 0);
            EXPECT_LE(std::hypot(gx - lon, gy - lat), 2e-5) << lon << "," << lat;
            ASSERT_EQ(NE_CoordTransform("gcj02ll", "wz09mc", lon, lat, &mx, &my), 0);
            ASSERT_EQ(NE_CoordTransform("wz09mc", "gcj02ll", mx, my, &lx, &ly), 0);
            EXPECT_LE(std::hypot(lx - lon, ly - lat), 3e-5) << lon << "," << lat;
        }
    }
    // In place works.
    dpoint_t p = {116.4, 39.9};
    ASSERT_EQ(NE_GcjToWz09(&p, &p), 0);
    ASSERT_EQ(NE_Wz09ToGcj(&p, &p), 0);
    EXPECT_NEAR(p.x, 116.4, 2e-5);
    EXPECT_EQ(NE_GcjToWz09(&p, nullptr), -1);
}

TEST(CoordTransform, MercatorRows) {
    // Expected values evaluated from the row tables on their own.
    // lon | lat | x | y
    const struct {
        double lon, lat;  // wz09ll
        double x, y;      // wz09mc
    } ll[] = {
        {0, 0, -0.0003218135878613132, 0.014750554316642723},          // 1e-7, row 5
        {10, 7.5, 1113207.0203798013, 831664.562317622},               // row 5
        {100, 15, 11132070.206694337, 1678043.1192767194},             // band edge: row 5
        {100, 15.5, 11132070.205424365, 1735371.51771436},             // row 4
        {116.39, 39.9, 12956616.510420404, 4823755.623443228},         // row 3
        {151.2, -33.87, 16831690.14776838, -3987326.154781686},        // row 3, south
        {-73.98, 40.75, -8235505.537713493, 4947382.481117651},        // row 3, west
        {30, 50, 3339621.063980473, 6413230.4273446975},               // row 2
        {179.9, 65, 20026594.29896755, 9569273.761394978},             // row 1
        {200, 80, 20037726.369172186, 12474104.174142122},             // clamped to 180, 74: row 1
        {-120, -80, -13358484.246390717, -12474104.174142122},         // clamped to -74
    };
    for (const auto& c : ll) {
        dpoint_t in = {c.lon, c.lat}, out;
        NE_LLToMC(&out, &in);
        EXPECT_NEAR(out.x, c.x, std::fabs(c.x) * 1e-12 + 1e-9) << c.lon << "," << c.lat;
        EXPECT_NEAR(out.y, c.y, std::fabs(c.y) * 1e-12 + 1e-9) << c.lon << "," << c.lat;
    }
    // x | y | lon | lat
    const struct {
        double x, y, lon, lat;
    } mc[] = {
        {0, 0, 2.890871144776878e-09, -3.067393572659021e-08},                 // 1e-6, row 5
        {5e6, 1678043.12, 44.91527548191791, 15.000000001955458},              // band edge: row 5
        {-1e6, -2e6, -8.98305509990407, -17.79161940439778},                   // row 4
        {12958022.53, 4824875.40, 116.4026303513548, 39.90774751298141},       // row 3
        {3e5, -6e6, 2.6949164996418995, -47.54704383148961},                   // row 2
        {2e7, 9e6, 179.66110194708892, 62.74645618205598},                     // row 1
        {2.1e7, 1.4e7, 179.9980414466436, 77.37084978673369},                  // x clamped, row 0
    };
    for (const auto& c : mc) {
        dpoint_t in = {c.x, c.y}, out;
        NE_MCToLL(&out, &in);
        EXPECT_NEAR(out.x, c.lon, std::fabs(c.lon) * 1e-12 + 1e-15) << c.x << "," << c.y;
        EXPECT_NEAR(out.y, c.lat, std::fabs(c.lat) * 1e-12 + 1e-15) << c.x << "," << c.y;
    }
}

// The two row tables are separate fits of one projection: each undoes the
// other closely, loosest in the polar rows.
TEST(CoordTransform, MercatorRoundTripEveryBand) {
    for (double lat = -73.95; lat <= 73.95; lat += 0.05) {
        double tol = std::fabs(lat) < 45 ? 5e-7 : std::fabs(lat) < 60 ? 3e-6 : 1e-4;
        for (double lon = -179.5; lon <= 179.5; lon += 11.3) {
            dpoint_t in = {lon, lat}, mc, back;
            NE_LLToMC(&mc, &in);
            NE_MCToLL(&back, &mc);
            EXPECT_LE(std::hypot(back.x - lon, back.y - lat), tol) << lon << "," << lat;
        }
    }
}

TEST(CoordTransform, SameDatumSkipsTheDatumStep) {
    // "wz09mc" -> "wz09ll" is the Mercator inverse alone.
    dpoint_t mc = {12958022.53, 4824875.40}, ll;
    NE_MCToLL(&ll, &mc);
    double x, y;
    ASSERT_EQ(NE_CoordTransform("wz09mc", "wz09ll", mc.x, mc.y, &x, &y), 0);
    EXPECT_EQ(x, ll.x);
    EXPECT_EQ(y, ll.y);
    // "wgs84ll" -> "wz09mc" goes through both datum steps and the projection.
    double gx, gy, bx, by, mx, my;
    ASSERT_EQ(NE_CoordTransform("wgs84ll", "gcj02ll", 116.39, 39.9, &gx, &gy), 0);
    ASSERT_EQ(NE_CoordTransform("gcj02ll", "wz09ll", gx, gy, &bx, &by), 0);
    ASSERT_EQ(NE_CoordTransform("wgs84ll", "wz09mc", 116.39, 39.9, &mx, &my), 0);
    dpoint_t b = {bx, by}, m;
    NE_LLToMC(&m, &b);
    EXPECT_EQ(mx, m.x);
    EXPECT_EQ(my, m.y);
}

// Conversions run on the UI, geolocation and engine threads at once; a result
// depends on the input only.
TEST(CoordTransform, ConcurrentConversionsAgreeWithSerialOnes) {
    std::vector<dpoint_t> in;
    for (int i = 0; i < 200; ++i) in.push_back({100.0 + i * 0.1, 20.0 + i * 0.07});
    std::vector<dpoint_t> expected(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(NE_CoordTransform("gcj02ll", "wgs84ll", in[i].x, in[i].y, &expected[i].x, &expected[i].y), 0);
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (size_t k = 0; k < in.size(); ++k) {
                    size_t i = (k * 7 + t * 13) % in.size();
                    double x, y;
                    if (NE_CoordTransform("gcj02ll", "wgs84ll", in[i].x, in[i].y, &x, &y) != 0 || x != expected[i].x ||
                        y != expected[i].y)
                        ++mismatches[t];
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
