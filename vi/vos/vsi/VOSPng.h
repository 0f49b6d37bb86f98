#pragma once
// PNG encoding and decoding over libpng. Every buffer returned here comes
// from the engine allocator (VFREE) and belongs to the caller.
//
// Decoders never read past the data length they are given, so a truncated
// or corrupt image is a failure, never an over-read.
#include "vi/com/gdi/GDI_Bitmap.h"

namespace _tamor_vi {

class CVString;

struct VOSPngImage {
    unsigned char* buffer;
    int size;
};

// Saves 32-bit pixels in GDI byte order (blue, green, red, alpha; rows top to
// bottom) as an RGB PNG; alpha is dropped. bpp must be 32. Written through
// CVFileReplacer: beside the target and renamed over it, so a failed save
// leaves the target as it was, and a target that is not a regular file is
// refused. 1 on success, 0 on failure (the reason in VLastFailure).
int VOSPngSaveRGB(const void* pixels, int width, int height, int bpp, const CVString& path);
// The same for a GL read-back: bytes red, green, blue, alpha, bottom row first.
int VOSPngSaveRGBBottomUp(const void* pixels, int width, int height, int bpp, const CVString& path);

// Decodes to 8-bit RGB, or RGBA when the image has alpha or a transparency
// chunk; rows top to bottom, no padding. *size is the data length on entry
// and the decoded byte count on return; bpp is 24 or 32. Null on failure.
unsigned char* VOSPngDecode(const unsigned char* data, int* size, int* width, int* height, int* bpp);
// VOSPngDecode into a holder (buffer and size); returns the holder.
VOSPngImage* VOSPngDecodeImage(VOSPngImage* image, const unsigned char* data, int* size, int* width, int* height,
                               int* bpp);
// Frees the holder's buffer and empties it; harmless on an empty holder.
void VOSPngFreeImage(VOSPngImage* image);
// The holder's buffer, its size in *size.
unsigned char* VOSPngGetImageData(VOSPngImage* image, int* size);

// Decodes to a 32-bit GDI bitmap (0xFFRRGGBB pixels) with an alpha plane when
// the image carries transparency. *size is the data length on entry and the
// size of the pixel area on return (0 on failure).
GDI_BITMAP* VOSPngDecodeBitmap(const unsigned char* data, int* size);

}  // namespace _tamor_vi
