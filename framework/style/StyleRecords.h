#pragma once
// The drawing records of the style engine: one per record of a style file
// (icon, line, area, 3D area, text, texture), the image part of icons and
// textures, and the point and line styles of the overlay layers. Colours
// are packed 32-bit values: byte 0 red, byte 1 green, byte 2 blue, byte 3
// alpha.
#include <cstdint>

#include "vi/com/gdi/VBitmap.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

// The record kinds of a style file, as GetStyle asks for them.
enum : int {
    kStyleKindIcon = 0,
    kStyleKindLine = 1,
    kStyleKindArea = 2,
    kStyleKindArea3D = 3,
    kStyleKindText = 4,
    kStyleKindTexture = 5,
    kStyleKindCount = 6,
};

// The image behind an icon or a texture record; the pixels are loaded on
// first use and owned by the record.
struct tagImageRes {
    tagImageRes() = default;
    ~tagImageRes();
    tagImageRes(const tagImageRes&) = delete;
    tagImageRes& operator=(const tagImageRes&) = delete;

    int width = 0;
    int height = 0;
    int texWidth = 0;   // powers of two at or above width and height once
    int texHeight = 0;  // decoded to pixels; 0 for a bitmap
    int bitsPerPixel = 0;
    unsigned char* pixels = nullptr;  // engine allocator; null until loaded
    _tamor_vi::CVBitmap bitmap;       // empty until loaded as a bitmap
    int overlayColour = 0;            // textures: drawn along roads in it
    uint8_t stretch = 0;              // icons: drawn as a stretchable box
    uint8_t stretchLeft = 0;          // the stretchable centre, in icon pixels
    uint8_t stretchRight = 0;
    uint8_t stretchTop = 0;
    uint8_t stretchBottom = 0;
};

// Every record begins with its kind; the records of a file are owned by the
// file's record map and destroyed through this base.
struct tagStyleRecord {
    explicit tagStyleRecord(int k) : kind(k) {}
    virtual ~tagStyleRecord() {}
    tagStyleRecord(const tagStyleRecord&) = delete;
    tagStyleRecord& operator=(const tagStyleRecord&) = delete;
    int kind;
};

struct tagStyleIcon : tagStyleRecord {
    tagStyleIcon() : tagStyleRecord(kStyleKindIcon) {}
    _tamor_vi::CVString name;  // pack entry: folder, name and suffix
    tagImageRes image;

protected:
    explicit tagStyleIcon(int k) : tagStyleRecord(k) {}
};

struct tagStyleLine : tagStyleRecord {
    tagStyleLine() : tagStyleRecord(kStyleKindLine) {}
    int fillColour = 0;  // also the colour of a thin line
    int casingColour = 0;
    uint8_t flags = 0;   // bit 0 casing, bit 4 plain (no texture of its own)
    uint8_t width = 0;   // band width without casing; 1 = thin line
    uint8_t width2 = 0;  // band width with casing
    uint8_t cap1 = 0;
    uint8_t cap2 = 0;
    _tamor_vi::CVString texture1;  // the line's own texture
    _tamor_vi::CVString texture2;
};

struct tagStyleArea : tagStyleRecord {
    tagStyleArea() : tagStyleRecord(kStyleKindArea) {}
    int fillColour = 0;
    uint8_t value = 0;
    int value2 = 0;
};

struct tagStyleArea3D : tagStyleRecord {
    tagStyleArea3D() : tagStyleRecord(kStyleKindArea3D) {}
    uint16_t minHeight = 0;
    uint8_t value = 0;
    uint8_t value2 = 0;
    float heightScale = 0;  // stored in hundredths
    int outlineColour = 0;
    int roofColour = 0;
    int wallColour = 0;
};

struct tagStyleText : tagStyleRecord {
    tagStyleText() : tagStyleRecord(kStyleKindText) {}
    int colour1 = 0;  // handed to the text renderer in this order
    int colour2 = 0;
    int colour3 = 0;
    uint8_t size = 0;  // font size in pixels
    uint8_t value = 0;
    uint8_t value2 = 0;
    uint8_t value3 = 0;
};

// Same fields as an icon; the image's overlay colour comes from the record.
struct tagStyleTexture : tagStyleIcon {
    tagStyleTexture() : tagStyleIcon(kStyleKindTexture) {}
};

// "point.sty": point style k (from 1) names an image of "imgres.cfg".
struct tagPointStyle {
    int id;
    int srcID;
    short width;
    short height;
};

// "line.sty": line style 60 + k.
struct tagLineStyle {
    int id;
    unsigned int colour;  // red | green << 8 | blue << 16 | alpha << 24
    int weight;
    int endcap;
    float opacity;
    int startArrow;
    int endArrow;
    int dashstyle;
};

// Table element types that no loader fills yet.
struct tagSurfaceStyle {
    _tamor_vi::CVString name;
};
struct tagTextStyle {
    int id;
};

// A background colour, each channel 0 to 1.
struct tagStyleColor {
    float red;
    float green;
    float blue;
    float alpha;
};

}  // namespace _tamor_framework
