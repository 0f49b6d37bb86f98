/*
 * Builds and frees drawing contexts, swaps the bitmap a context draws on, and copies pixels
 * between bitmaps. A context counts as one holder of its selected bitmap through selectCount, so
 * selecting and deleting move that count and the pixels go only when it reaches zero. Blits reach
 * the destination through the context, cut both rectangles with GDI_ClipBlt, then either blend
 * through the alpha plane or copy rows. They clip to the bitmaps' own sizes and do not read the
 * context's origin or clip size.
 */
#include "vi/com/gdi/GDI_Res.h"

#include <climits>
#include <cstring>

#include "vi/com/gdi/GDI_Util.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_vi {

namespace {

// The context keeps the default font name only to decide whether a font
// resource is made.
constexpr const char* kDefaultFontFile = "MSYH.TTF";

// The zero fill matters to GDI_CreateRes: pointers not yet set read as null and reference counts
// as 0, so GDI_DeleteRes can take apart a half-built context.
template <typename T>
T* AllocZeroed() {
    void* p = VMALLOC(sizeof(T));
    if (p) std::memset(p, 0, sizeof(T));
    return static_cast<T*>(p);
}

}  // namespace

GDI_RES* GDI_CreateRes() {
    GDI_RES* r = AllocZeroed<GDI_RES>();
    if (!r) return nullptr;
    r->textColor = 0xFF000000;
    r->bkColor = 0xFFFFFFFF;
    r->bkMode = 0;
    r->mapMode = 2;
    r->textAlign = 0;
    r->charExtra = 0;
    r->stretchMode = 2;
    r->arcDirection = 0;
    r->polyFillMode = 0;
    r->rop2 = 1;
    r->layout = 1;

    r->pen = AllocZeroed<GDI_PEN>();
    r->brush = AllocZeroed<GDI_BRUSH>();
    if (kDefaultFontFile[0]) r->font = AllocZeroed<GDI_FONT>();
    r->bitmap = GDI_CreateBitmap32(1, 1, 0, nullptr);
    // The allocations are checked together, after all have been tried; GDI_DeleteRes skips the
    // null ones and frees the rest.
    if (!r->pen || !r->brush || (kDefaultFontFile[0] && !r->font) || !r->bitmap) {
        GDI_DeleteRes(r);
        return nullptr;
    }
    *r->pen = GDI_PEN{0, 1, 1, 0xFF000000};
    *r->brush = GDI_BRUSH{0, 0, 1, 0xFFFFFFFF};
    if (r->font) *r->font = GDI_FONT{16, 16, 1};
    // The default bitmap belongs to the context alone.
    r->bitmap->released = 1;
    r->clipWidth = r->bitmap->width;
    r->clipHeight = r->bitmap->height;
    return r;
}

int GDI_DeleteRes(GDI_RES* res) {
    if (!res) return 0;
    // A count of 0 (creation failed before the defaults were written) and the default count of 1
    // both pass this test, so either way the pen is freed.
    if (res->pen && res->pen->refCount <= 2) VFREE(res->pen);
    if (res->brush && res->brush->refCount <= 2) VFREE(res->brush);
    if (res->font && res->font->refCount <= 2) VFREE(res->font);
    if (GDI_BITMAP* b = res->bitmap) {
        // Let go of the context's hold; the pixels stay with a creator that
        // still holds them.
        if (b->selectCount > 0) --b->selectCount;
        // A bitmap held by its creator and this context has count 2; it drops to 1 here and
        // survives. At 0 nobody else holds it and it is freed.
        if (b->selectCount == 0) gdi_internal::FreeBitmap(b);
    }
    VFREE(res);
    return 1;
}

GDI_BITMAP* GDI_SelectBitmap(GDI_RES* res, GDI_BITMAP* bitmap) {
    if (!res || !bitmap) return nullptr;
    GDI_BITMAP* old = res->bitmap;
    if (old && old->bpp != bitmap->bpp) return nullptr;
    // Selecting the current bitmap again must not touch the count or reset the origin.
    if (old == bitmap) return old;
    if (bitmap->selectCount == 0xFF) return nullptr;  // the holder count would wrap
    ++bitmap->selectCount;
    // The replaced bitmap loses this context's hold but is not freed even at 0; it is returned,
    // and the caller has to dispose of it.
    if (old && old->selectCount > 0) --old->selectCount;
    res->bitmap = bitmap;
    res->originX = 0;
    res->originY = 0;
    res->clipWidth = bitmap->width;
    res->clipHeight = bitmap->height;
    return old;
}

int GDI_BitBltBitmap(GDI_RES* dstRes, int x, int y, int width, int height, const GDI_BITMAP* src, int sx, int sy,
                     uint32_t rop) {
    if (!dstRes || !src || width <= 0 || height <= 0) return 0;
    GDI_BITMAP* dst = dstRes->bitmap;
    if (!dst || dst->bpp != src->bpp) return 0;

    // Whole-image copies of equal size need no clipping, so all rows go in one block. An alpha
    // plane rules this out because its pixels must be blended.
    if (x == 0 && y == 0 && sx == 0 && sy == 0 && !src->alpha && rop == SRCCOPY && src->width == dst->width &&
        src->height == dst->height && width == src->width && height == src->height) {
        std::memcpy(dst->bits, src->bits, static_cast<size_t>(src->height) * src->stride);
        return 1;
    }

    // Rectangles that end past the int range lie outside every bitmap.
    if (x > INT_MAX - width || y > INT_MAX - height || sx > INT_MAX - width || sy > INT_MAX - height) return 0;
    GDI_RECT srcRect{sx, sy, sx + width, sy + height};
    GDI_RECT dstRect{x, y, x + width, y + height};
    GDI_RECT srcBounds{0, 0, src->width, src->height};
    GDI_RECT dstBounds{0, 0, dst->width, dst->height};
    GDI_RECT s, d;
    if (!GDI_ClipBlt(&srcRect, &dstRect, &srcBounds, &dstBounds, &s, &d)) return 0;
    // Tested after clipping, so another operation still returns 0 when the rectangles miss the
    // bitmaps.
    if (rop != SRCCOPY) return 1;
    const int w = d.right - d.left;
    const int h = d.bottom - d.top;

    // Every context holds 32-bit bitmaps (its first one is, and selection
    // keeps the depth), so both sides have 4-byte pixels here.
    if (src->alpha) {
        for (int j = 0; j < h; ++j) {
            // The alpha plane has one byte per pixel and rows of exactly width bytes, unlike the
            // colour rows, which are stride bytes apart.
            const uint8_t* a = src->alpha + static_cast<size_t>(s.top + j) * src->width + s.left;
            const uint8_t* sp = src->bits + static_cast<size_t>(s.top + j) * src->stride + static_cast<size_t>(s.left) * 4;
            uint8_t* dp = dst->bits + static_cast<size_t>(d.top + j) * dst->stride + static_cast<size_t>(d.left) * 4;
            for (int i = 0; i < w; ++i, sp += 4, dp += 4) {
                const unsigned cov = a[i];
                // Skipping is more than a shortcut: the formula with coverage 0 would turn 255
                // into 255 × 255 >> 8 = 254 and make the pixel opaque.
                if (cov == 0) continue;
                // Coverage 128 of a source value 128 over 0 gives 128 × 128 >> 8 = 64.
                for (int c = 0; c < 3; ++c) dp[c] = static_cast<uint8_t>(((255 - cov) * dp[c] + cov * sp[c]) >> 8);
                dp[3] = 0xFF;
            }
        }
        return 1;
    }

    for (int j = 0; j < h; ++j) {
        std::memcpy(dst->bits + static_cast<size_t>(d.top + j) * dst->stride + static_cast<size_t>(d.left) * 4,
                    src->bits + static_cast<size_t>(s.top + j) * src->stride + static_cast<size_t>(s.left) * 4,
                    static_cast<size_t>(w) * 4);
    }
    return 1;
}

int GDI_BitBlt(GDI_RES* dst, int x, int y, int width, int height, const GDI_RES* src, int sx, int sy, uint32_t rop) {
    if (!src) return 0;
    return GDI_BitBltBitmap(dst, x, y, width, height, src->bitmap, sx, sy, rop);
}

}  // namespace _tamor_vi
