/*
 * Creates, describes and frees bitmaps whose header, pixels and optional alpha plane share one
 * allocation. GDI_CreateBitmap works out all sizes before allocating and starts the holder count
 * at 1 for the creator. GDI_DeleteBitmap then reads that count and the released flag to choose
 * between freeing the block and only giving up the creator's hold.
 */
#include "vi/com/gdi/GDI_Bitmap.h"

#include <climits>
#include <cstring>

#include "vi/vos/vsi/VMem.h"

namespace _tamor_vi {

GDI_BITMAP* GDI_CreateBitmap(int width, int height, int bpp, const void* src, const void* srcAlpha) {
    // The header keeps sides and stride in 16 bits: anything wider would be
    // stored truncated and every later access would miss the real rows.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF || bpp <= 0 || bpp > 32) return nullptr;
    // Rounds a row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, 12 bytes.
    const long long stride = ((static_cast<long long>(width) * bpp + 31) / 32) * 4;
    // At 32 bits this limits the width to 16383, a stride of 65532.
    if (stride > 0xFFFF) return nullptr;
    const long long pixelBytes = stride * height;
    const long long alphaBytes = srcAlpha ? static_cast<long long>(width) * height : 0;
    const long long total = static_cast<long long>(sizeof(GDI_BITMAP)) + pixelBytes + alphaBytes;
    // Sides that pass the checks above can still be too much together: 65532 * 65535 exceeds
    // INT_MAX. The sums are 64-bit so that they cannot wrap before this test.
    if (total > INT_MAX) return nullptr;

    auto* b = static_cast<GDI_BITMAP*>(VMALLOC(total));
    if (!b) return nullptr;
    std::memset(b, 0, sizeof(GDI_BITMAP));
    b->width = static_cast<uint16_t>(width);
    b->height = static_cast<uint16_t>(height);
    b->stride = static_cast<uint16_t>(stride);
    b->selectCount = 1;
    b->bpp = static_cast<uint8_t>(bpp);
    b->released = 0;
    b->info = &b->infoHeader;
    // bits, alpha and info point into this same block, so a plain copy of the struct would still
    // refer to the original's memory.
    b->bits = reinterpret_cast<uint8_t*>(b) + sizeof(GDI_BITMAP);
    b->alpha = srcAlpha ? b->bits + pixelBytes : nullptr;
    b->infoHeader.biSize = 40;
    b->infoHeader.biWidth = width;
    b->infoHeader.biHeight = height;
    b->infoHeader.biPlanes = 1;
    b->infoHeader.biBitCount = static_cast<uint16_t>(bpp);
    b->infoHeader.biSizeImage = static_cast<uint32_t>(pixelBytes);
    b->infoHeader.biClrImportant = 0;
    if (src)
        std::memcpy(b->bits, src, static_cast<size_t>(pixelBytes));
    else
        std::memset(b->bits, 0, static_cast<size_t>(pixelBytes));
    if (srcAlpha) std::memcpy(b->alpha, srcAlpha, static_cast<size_t>(alphaBytes));
    return b;
}

GDI_BITMAP* GDI_CreateBitmap32(int width, int height, int, const void* src) {
    return GDI_CreateBitmap(width, height, 32, src, nullptr);
}

int GDI_DeleteBitmap(GDI_BITMAP* bitmap) {
    if (!bitmap) return 0;
    if (bitmap->released) {
        // Held by a context only: the context frees it. A bitmap that no
        // context holds any more (a replaced default bitmap) is freed here.
        if (bitmap->selectCount > 0) return 0;
        gdi_internal::FreeBitmap(bitmap);
        return 1;
    }
    // With one context holding it, the count goes from 2 to 1 and released is set. A second call
    // then stops at the released branch and does not take away the context's hold.
    if (bitmap->selectCount > 1) {
        bitmap->released = 1;
        --bitmap->selectCount;
        return 0;
    }
    gdi_internal::FreeBitmap(bitmap);
    return 1;
}

int GDI_GetBitmapInfo(const GDI_BITMAP* bitmap, GDI_BITMAPINFO* out) {
    if (!bitmap || !out) return 0;
    std::memcpy(&out->bmiHeader, &bitmap->infoHeader, sizeof(GDI_BITMAPINFOHEADER));
    out->bmiColors[0] = bitmap->colorTable;
    return 1;
}

namespace gdi_internal {
void FreeBitmap(GDI_BITMAP* bitmap) { VFREE(bitmap); }
}  // namespace gdi_internal

}  // namespace _tamor_vi
