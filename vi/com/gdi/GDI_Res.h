#pragma once
// The drawing context of the software raster: drawing resources and one
// selected bitmap, and the blits between bitmaps.
#include <cstdint>

#include "vi/com/gdi/GDI_Bitmap.h"

namespace _tamor_vi {

// The one raster operation that draws; any other leaves the destination as
// it was.
constexpr uint32_t SRCCOPY = 0x00CC0020;

struct GDI_PEN {
    uint8_t style;
    uint8_t width;
    uint16_t refCount;
    uint32_t color;
};

struct GDI_BRUSH {
    uint8_t style;
    uint8_t reserved;
    uint16_t refCount;
    uint32_t color;
};

struct GDI_FONT {
    int cellWidth;
    int cellHeight;
    int refCount;
};

// Context resources. Only the selected bitmap, the origin and the clip size
// take part in drawing; the other settings are kept for their users.
struct GDI_RES {
    uint32_t textColor;
    uint32_t bkColor;
    int bkMode;
    int mapMode;
    GDI_PEN* pen;
    GDI_BRUSH* brush;
    GDI_FONT* font;
    GDI_BITMAP* bitmap;
    int textAlign;
    int charExtra;
    int stretchMode;
    int arcDirection;
    int polyFillMode;
    int rop2;
    int originX;
    int originY;
    int clipWidth;
    int clipHeight;
    int layout;
};

// New resources with a 1 × 1 32-bit bitmap selected; null when memory runs out.
GDI_RES* GDI_CreateRes();
// Frees the resources and lets go of the selected bitmap, freeing it when no
// one else holds it; 1, or 0 for null.
int GDI_DeleteRes(GDI_RES* res);
// Selects bitmap and returns the bitmap it replaces; null (nothing changed)
// when either is null or the depths differ.
GDI_BITMAP* GDI_SelectBitmap(GDI_RES* res, GDI_BITMAP* bitmap);
// Copies (SRCCOPY) the source rectangle at (sx, sy) of width × height to
// (x, y) of the destination's selected bitmap, clipped to both bitmaps. A
// source with an alpha plane is blended by its coverage. 1 on success.
int GDI_BitBltBitmap(GDI_RES* dst, int x, int y, int width, int height, const GDI_BITMAP* src, int sx, int sy,
                     uint32_t rop);
// GDI_BitBltBitmap from the source context's selected bitmap.
int GDI_BitBlt(GDI_RES* dst, int x, int y, int width, int height, const GDI_RES* src, int sx, int sy, uint32_t rop);

}  // namespace _tamor_vi
