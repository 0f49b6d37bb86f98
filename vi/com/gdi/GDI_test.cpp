#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vi/com/gdi/GDI_Bitmap.h"
#include "vi/com/gdi/GDI_Res.h"
#include "vi/com/gdi/GDI_Util.h"
#include "vi/com/gdi/VBitmap.h"
#include "vi/com/gdi/VDC.h"
#include "vi/vos/vsi/VMem.h"

namespace {

using namespace _tamor_vi;

uint32_t Pixel(const GDI_BITMAP* b, int x, int y) {
    uint32_t p;
    std::memcpy(&p, b->bits + static_cast<size_t>(y) * b->stride + static_cast<size_t>(x) * 4, 4);
    return p;
}

void SetPixel(GDI_BITMAP* b, int x, int y, uint32_t p) {
    std::memcpy(b->bits + static_cast<size_t>(y) * b->stride + static_cast<size_t>(x) * 4, &p, 4);
}

// A 32-bit bitmap whose pixel (x, y) encodes its own position.
GDI_BITMAP* PositionBitmap(int w, int h) {
    GDI_BITMAP* b = GDI_CreateBitmap32(w, h, 0, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SetPixel(b, x, y, 0xFF000000u | (static_cast<uint32_t>(x) << 8) | static_cast<uint32_t>(y));
    return b;
}

TEST(GDIBitmap, SizesStridesAndLimits) {
    struct Case {
        int w, h, bpp;
        int stride;  // 0: refused
    } cases[] = {
        {0, 5, 32, 0},     {5, 0, 32, 0},    {-1, 5, 32, 0},    {3, 2, 24, 12},  {3, 2, 32, 12},
        {5, 1, 1, 4},      {33, 1, 1, 8},    {3, 1, 8, 4},      {16383, 1, 32, 65532},
        // Sides and stride are 16-bit fields: larger images cannot be described.
        {16384, 1, 32, 0}, {70000, 1, 8, 0}, {1, 70000, 8, 0},  {4, 4, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bpp);
        GDI_BITMAP* b = GDI_CreateBitmap(c.w, c.h, c.bpp, nullptr, nullptr);
        if (c.stride == 0) {
            EXPECT_EQ(b, nullptr);
            continue;
        }
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->stride, c.stride);
        EXPECT_EQ(b->selectCount, 1);
        EXPECT_EQ(b->bits, reinterpret_cast<uint8_t*>(b) + sizeof(GDI_BITMAP));
        EXPECT_EQ(b->alpha, nullptr);
        GDI_BITMAPINFO info;
        ASSERT_EQ(GDI_GetBitmapInfo(b, &info), 1);
        EXPECT_EQ(info.bmiHeader.biSize, 40u);
        EXPECT_EQ(info.bmiHeader.biWidth, c.w);
        EXPECT_EQ(info.bmiHeader.biHeight, c.h);
        EXPECT_EQ(info.bmiHeader.biBitCount, c.bpp);
        EXPECT_EQ(info.bmiHeader.biSizeImage, static_cast<uint32_t>(c.stride * c.h));
        EXPECT_EQ(GDI_DeleteBitmap(b), 1);
    }
    EXPECT_EQ(GDI_CreateBitmap32(0, 5, 0, nullptr), nullptr);
    EXPECT_EQ(GDI_DeleteBitmap(nullptr), 0);
    EXPECT_EQ(GDI_GetBitmapInfo(nullptr, nullptr), 0);
}

TEST(GDIBitmap, CopiesPixelsAndAlphaPlane) {
    const uint32_t px[2] = {0x11223344, 0x55667788};
    const uint8_t a[2] = {7, 9};
    GDI_BITMAP* b = GDI_CreateBitmap(2, 1, 32, px, a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Pixel(b, 1, 0), 0x55667788u);
    ASSERT_NE(b->alpha, nullptr);
    EXPECT_EQ(b->alpha, b->bits + 8);
    EXPECT_EQ(b->alpha[1], 9);
    GDI_DeleteBitmap(b);
}

TEST(GDIRes, SelectedBitmapBelongsToTheContextAfterItsCreatorLetsGo) {
    // The screenshot sequence: the bitmap outlives its wrapper inside the context.
    GDI_RES* res = GDI_CreateRes();
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->textColor, 0xFF000000u);
    EXPECT_EQ(res->pen->width, 1);
    EXPECT_EQ(res->font->cellWidth, 16);
    EXPECT_EQ(res->clipWidth, 1);
    GDI_BITMAP* screen = nullptr;
    {
        CVBitmap bm;
        ASSERT_EQ(bm.CreateBitmap(CVSize(4, 3)), 1);
        EXPECT_EQ(bm.CreateBitmap(CVSize(4, 3)), 0);
        screen = bm.bitmap;
        GDI_BITMAP* def = GDI_SelectBitmap(res, bm.bitmap);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->width, 1);
        EXPECT_EQ(GDI_DeleteBitmap(def), 1);
        EXPECT_EQ(res->clipWidth, 4);
        EXPECT_EQ(res->clipHeight, 3);
        EXPECT_EQ(bm.GetSize(), CVSize(4, 3));
    }
    // Still selected and usable; freed with the context (ASan checks both).
    SetPixel(screen, 3, 2, 0xFFABCDEF);
    EXPECT_EQ(Pixel(res->bitmap, 3, 2), 0xFFABCDEFu);
    EXPECT_EQ(GDI_DeleteBitmap(screen), 0);
    EXPECT_EQ(GDI_DeleteRes(res), 1);
    EXPECT_EQ(GDI_DeleteRes(nullptr), 0);
}

TEST(GDIRes, ContextDeletedFirstLeavesTheBitmapToItsCreator) {
    CVBitmap bm;
    ASSERT_EQ(bm.CreateBitmap(CVSize(2, 2)), 1);
    {
        CVDC dc;
        ASSERT_EQ(dc.CreateDC(), 1);
        EXPECT_EQ(dc.IsValid(), 1);
        GDI_BITMAP* def = dc.SelectBitmap(&bm);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(GDI_DeleteBitmap(def), 1);
        EXPECT_EQ(bm.bitmap->selectCount, 2);
    }
    // The context is gone; the bitmap is still whole and its owner frees it.
    ASSERT_NE(bm.bitmap, nullptr);
    EXPECT_EQ(bm.bitmap->selectCount, 1);
    SetPixel(bm.bitmap, 1, 1, 1);
    EXPECT_EQ(bm.DeleteBitmap(), 1);
    EXPECT_EQ(bm.bitmap, nullptr);
    EXPECT_EQ(bm.DeleteBitmap(), 0);
    EXPECT_EQ(bm.GetSize(), CVSize(0, 0));
}

TEST(GDIRes, SelectRefusesOtherDepthsAndNulls) {
    GDI_RES* res = GDI_CreateRes();
    GDI_BITMAP* b24 = GDI_CreateBitmap(4, 4, 24, nullptr, nullptr);
    GDI_BITMAP* before = res->bitmap;
    EXPECT_EQ(GDI_SelectBitmap(res, b24), nullptr);
    EXPECT_EQ(res->bitmap, before);
    EXPECT_EQ(b24->selectCount, 1);
    EXPECT_EQ(GDI_SelectBitmap(nullptr, b24), nullptr);
    EXPECT_EQ(GDI_SelectBitmap(res, nullptr), nullptr);
    CVDC dc;
    EXPECT_EQ(dc.SelectBitmap(nullptr), nullptr);
    EXPECT_EQ(dc.BitBlt(0, 0, 1, 1, nullptr, 0, 0, SRCCOPY), 0);
    EXPECT_EQ(dc.DeleteDC(), 1);
    GDI_DeleteBitmap(b24);
    GDI_DeleteRes(res);
}

struct BltFixture : testing::Test {
    GDI_RES* dst = nullptr;
    void SetUp() override {
        dst = GDI_CreateRes();
        GDI_DeleteBitmap(GDI_SelectBitmap(dst, GDI_CreateBitmap32(100, 100, 0, nullptr)));
        GDI_DeleteBitmap(dst->bitmap);  // the context holds it alone
    }
    void TearDown() override { GDI_DeleteRes(dst); }
};

TEST_F(BltFixture, NegativeOriginCopiesTheSourceRegionThatLandsInside) {
    GDI_BITMAP* src = PositionBitmap(100, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) SetPixel(dst->bitmap, x, y, 0xFFFFFFFF);
    ASSERT_EQ(GDI_BitBltBitmap(dst, -10, -20, 100, 100, src, 0, 0, SRCCOPY), 1);
    EXPECT_EQ(Pixel(dst->bitmap, 0, 0), Pixel(src, 10, 20));
    EXPECT_EQ(Pixel(dst->bitmap, 89, 79), Pixel(src, 99, 99));
    EXPECT_EQ(Pixel(dst->bitmap, 90, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(dst->bitmap, 0, 80), 0xFFFFFFFFu);
    GDI_DeleteBitmap(src);
}

TEST_F(BltFixture, RectanglesAlignOnEveryClippedSide) {
    GDI_BITMAP* src = PositionBitmap(100, 100);
    struct Case {
        int x, y, w, h, sx, sy;
        int probeX, probeY;  // a destination pixel that must hold src(probe - (x - sx))
    } cases[] = {
        {0, 0, 100, 100, 0, 0, 50, 50},      // whole-image copy
        {5, 7, 20, 10, 30, 40, 5, 7},        // plain inner copy
        {0, 0, 50, 50, -10, -4, 10, 4},      // negative source start advances the destination
        {-10, -3, 40, 40, -3, -10, 0, 7},    // both negative: only the difference moves one side
        {90, 95, 50, 50, 0, 0, 99, 99},      // cut at the destination's far edges
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " <- " << c.sx << "," << c.sy);
        std::memset(dst->bitmap->bits, 0, static_cast<size_t>(dst->bitmap->stride) * 100);
        ASSERT_EQ(GDI_BitBltBitmap(dst, c.x, c.y, c.w, c.h, src, c.sx, c.sy, SRCCOPY), 1);
        EXPECT_EQ(Pixel(dst->bitmap, c.probeX, c.probeY), Pixel(src, c.probeX - c.x + c.sx, c.probeY - c.y + c.sy));
    }
    // Nothing left after clipping, no size, or other depths: refused.
    EXPECT_EQ(GDI_BitBltBitmap(dst, 100, 0, 10, 10, src, 0, 0, SRCCOPY), 0);
    EXPECT_EQ(GDI_BitBltBitmap(dst, 0, 0, 10, 10, src, 100, 0, SRCCOPY), 0);
    EXPECT_EQ(GDI_BitBltBitmap(dst, 0, 0, 0, 10, src, 0, 0, SRCCOPY), 0);
    EXPECT_EQ(GDI_BitBltBitmap(dst, 0x7FFFFFF0, 0, 100, 10, src, 0, 0, SRCCOPY), 0);
    GDI_BITMAP* b24 = GDI_CreateBitmap(4, 4, 24, nullptr, nullptr);
    EXPECT_EQ(GDI_BitBltBitmap(dst, 0, 0, 4, 4, b24, 0, 0, SRCCOPY), 0);
    GDI_DeleteBitmap(b24);
    // Another raster operation clips, draws nothing and succeeds.
    std::memset(dst->bitmap->bits, 0, static_cast<size_t>(dst->bitmap->stride) * 100);
    EXPECT_EQ(GDI_BitBltBitmap(dst, 0, 0, 10, 10, src, 1, 1, 0x00EE0086), 1);
    EXPECT_EQ(Pixel(dst->bitmap, 0, 0), 0u);
    GDI_DeleteBitmap(src);
}

TEST_F(BltFixture, AlphaPlaneBlendsByCoverage) {
    const uint32_t px[3] = {0xFF804020, 0xFFFFFFFF, 0xFF00FF00};
    const uint8_t cov[3] = {128, 0, 255};
    GDI_BITMAP* src = GDI_CreateBitmap(3, 1, 32, px, cov);
    std::memset(dst->bitmap->bits, 0, static_cast<size_t>(dst->bitmap->stride) * 100);  // black, alpha 0
    SetPixel(dst->bitmap, 12, 10, 0x00123456);
    ASSERT_EQ(GDI_BitBltBitmap(dst, 10, 10, 3, 1, src, 0, 0, SRCCOPY), 1);
    // Over black: each channel (128 × source) >> 8, alpha opaque.
    EXPECT_EQ(Pixel(dst->bitmap, 10, 10), 0xFF000000u | ((128u * 0x80 >> 8) << 16) | ((128u * 0x40 >> 8) << 8) |
                                              (128u * 0x20 >> 8));
    EXPECT_EQ(Pixel(dst->bitmap, 11, 10), 0u);  // coverage 0: untouched
    EXPECT_EQ(Pixel(dst->bitmap, 12, 10), 0xFF00FE00u);
    // Blending stays inside the bitmap when the source hangs over its edge.
    ASSERT_EQ(GDI_BitBltBitmap(dst, 98, 99, 3, 1, src, 0, 0, SRCCOPY), 1);
    GDI_DeleteBitmap(src);
}

TEST(GDIUtil, IntersectRectCountsTouchingEdges) {
    GDI_RECT a{0, 0, 10, 10}, b{10, 0, 20, 10}, c{11, 0, 20, 10}, out{};
    EXPECT_EQ(GDI_IntersectRect(&a, &b, &out), 1);
    EXPECT_EQ(out.left, 10);
    EXPECT_EQ(out.right, 10);
    EXPECT_EQ(GDI_IntersectRect(&a, &c, &out), 0);
}

TEST(GDIUtil, ClipLineMovesOutsideEndsOntoTheRectangle) {
    const GDI_RECT r{0, 0, 100, 50};
    struct Case {
        _VPoint a, b;
        int kept;
        _VPoint ca, cb;
    } cases[] = {
        {{-20, 10}, {30, 10}, 1, {0, 10}, {30, 10}},      // crosses the left edge: exactly x = left
        {{30, 10}, {150, 10}, 1, {30, 10}, {100, 10}},    // right edge
        {{10, -10}, {10, 80}, 1, {10, 0}, {10, 50}},      // top and bottom
        {{-10, -10}, {110, 50}, 1, {10, 0}, {100, 45}},  // two codes at one end: left first, then top
        {{5, 5}, {6, 6}, 1, {5, 5}, {6, 6}},              // inside: unchanged
        {{-5, -5}, {-1, 100}, 0, {}, {}},                 // both left
        {{-10, 45}, {20, 75}, 0, {}, {}},                 // misses the corner
        {{-10, 40}, {20, 70}, 1, {0, 50}, {0, 50}},       // touches the corner only
        {{0, 0}, {0, 0}, 1, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.y << " - " << c.b.x << "," << c.b.y);
        _VPoint a = c.a, b = c.b;
        ASSERT_EQ(GDI_ClipLine(&r, &a, &b), c.kept);
        if (!c.kept) continue;
        EXPECT_EQ(a.x, c.ca.x);
        EXPECT_EQ(a.y, c.ca.y);
        EXPECT_EQ(b.x, c.cb.x);
        EXPECT_EQ(b.y, c.cb.y);
    }
    // The quotient is rounded half away from zero: y = 0 + 1 × 5 / 10 = 0.5 → 1.
    _VPoint a{-5, 0}, b{5, 1};
    ASSERT_EQ(GDI_ClipLine(&r, &a, &b), 1);
    EXPECT_EQ(a.y, 1);
}

TEST(GDIUtil, ClipPolylineSeparatesInvisibleStretches) {
    _VPoint* out = reinterpret_cast<_VPoint*>(0x1);
    // Wholly outside: nothing, and the out pointer untouched.
    _VPoint outside[] = {{-50, -50}, {-40, -60}, {-30, -70}};
    EXPECT_EQ(GDI_ClipPolyline(0, 0, 100, 100, outside, &out, 3), 0);
    EXPECT_EQ(out, reinterpret_cast<_VPoint*>(0x1));
    EXPECT_EQ(GDI_ClipPolyline(0, 0, 100, 100, nullptr, &out, 3), 0);
    EXPECT_EQ(GDI_ClipPolyline(0, 0, 100, 100, outside, nullptr, 3), 0);
    EXPECT_EQ(GDI_ClipPolyline(0, 0, 100, 100, outside, &out, 0), 0);
    EXPECT_EQ(GDI_ClipPolyline(0, 0, 100, 100, outside, &out, -3), 0);

    // First segment outside, second entering: separator then the clipped segment.
    _VPoint pts[] = {{-50, 10}, {-10, 10}, {50, 10}};
    ASSERT_EQ(GDI_ClipPolyline(0, 0, 100, 100, pts, &out, 3), 3);
    EXPECT_EQ(out[0].x, -1);
    EXPECT_EQ(out[0].y, -1);
    EXPECT_EQ(out[1].x, 0);
    EXPECT_EQ(out[1].y, 10);
    EXPECT_EQ(out[2].x, 50);
    VFREE(out);
    // The caller's points are left as they were.
    EXPECT_EQ(pts[2].x, 50);
    EXPECT_EQ(pts[0].x, -50);

    // Out along the right, back in: one separator between the visible pieces,
    // and every kept segment gives both its ends (a shared point repeats).
    _VPoint zig[] = {{10, 10}, {200, 10}, {200, 90}, {10, 90}, {20, 90}};
    int n = GDI_ClipPolyline(0, 0, 100, 100, zig, &out, 5);
    ASSERT_EQ(n, 7);
    const int xs[7] = {10, 100, -1, 100, 10, 10, 20};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i].x, xs[i]) << i;
    VFREE(out);

    // Points far off screen (a projection behind the eye) clip without overflow.
    _VPoint far[] = {{-2000000000, 50}, {2000000000, 50}};
    ASSERT_EQ(GDI_ClipPolyline(0, 0, 100, 100, far, &out, 2), 2);
    EXPECT_EQ(out[0].x, 0);
    EXPECT_EQ(out[1].x, 100);
    EXPECT_EQ(out[1].y, 50);
    VFREE(out);
}

}  // namespace
