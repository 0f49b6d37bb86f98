#pragma once
// JPEG decoding over libjpeg: JFIF streams only, greyscale and YCbCr images
// decoded to RGB. The buffer comes from the engine allocator (VFREE) and
// belongs to the caller.
namespace _tamor_vi {

// *size is the data length on entry and the decoded byte count on return.
// Rows top to bottom, width × components bytes each; bpp = 8 × components.
// Null on failure, including data that ends before the image does.
unsigned char* VOSJpegDecode(const unsigned char* data, int* size, int* width, int* height, int* bpp);

}  // namespace _tamor_vi
