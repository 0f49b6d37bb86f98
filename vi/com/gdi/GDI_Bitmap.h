#pragma once
// In-memory bitmaps of the software raster: one engine-allocator block
// holding a fixed header, the pixel rows (top to bottom, padded to 4 bytes)
// and optionally an alpha plane of one coverage byte per pixel.
//
// A 32-bit pixel is the little-endian word 0xAARRGGBB (bytes blue, green,
// red, alpha).
//
// Ownership: selectCount counts the holders of a bitmap, its creator and
// every context it is selected into. GDI_DeleteBitmap frees a bitmap only
// when its creator is the last holder; on a selected bitmap it is refused
// and gives up the creator's hold, so that the context frees the pixels when
// it lets go of them (GDI_DeleteRes, or selecting another bitmap).
#include <cstdint>

namespace _tamor_vi {

// The BMP info header layout (40 bytes).
struct GDI_BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(GDI_BITMAPINFOHEADER) == 40, "BMP info header layout");

// The info header and the colour-table entry behind it, as GDI_GetBitmapInfo
// copies them.
struct GDI_BITMAPINFO {
    GDI_BITMAPINFOHEADER bmiHeader;
    uint32_t bmiColors[1];
};
static_assert(sizeof(GDI_BITMAPINFO) == 44, "info header and one colour");

struct GDI_BITMAP {
    uint16_t width;
    uint16_t height;
    uint16_t stride;      // bytes per row: ((width × bpp + 31) / 32) × 4
    uint8_t selectCount;  // holders: 1 at creation, +1 per context selecting it
    uint8_t bpp;
    uint32_t released;    // 1 once the creator has given up its hold
    GDI_BITMAPINFOHEADER* info;  // -> infoHeader
    uint8_t* bits;               // first pixel row, right behind this header
    uint8_t* alpha;              // width × height coverage bytes, or null
    GDI_BITMAPINFOHEADER infoHeader;
    uint32_t colorTable;
};

// A 32-bit bitmap (stride width × 4) with the pixels copied from src, or
// zeroed when src is null. Null when a side is ≤ 0 or too large, or memory
// runs out. The third argument is accepted and not used.
GDI_BITMAP* GDI_CreateBitmap32(int width, int height, int unused, const void* src);
// A bitmap of any depth from 1 to 32 bits; pixels copied from src (stride ×
// height bytes) or zeroed; an alpha plane of width × height bytes is appended
// and copied when srcAlpha is given.
GDI_BITMAP* GDI_CreateBitmap(int width, int height, int bpp, const void* src, const void* srcAlpha);
// 1 when freed. 0 for null, and for a bitmap still selected into a context
// (then the creator's hold is given up and the context frees it).
int GDI_DeleteBitmap(GDI_BITMAP* bitmap);
// Copies the info header and the colour entry behind it; 0 for null arguments.
int GDI_GetBitmapInfo(const GDI_BITMAP* bitmap, GDI_BITMAPINFO* out);

namespace gdi_internal {
// Frees the block of a bitmap without looking at its holders.
void FreeBitmap(GDI_BITMAP* bitmap);
}  // namespace gdi_internal

}  // namespace _tamor_vi
