// libFuzzer target: PNG images (map styles, icons, downloaded pictures)
// through the decoder to pixels, the decoder to GDI bitmaps and the bitmap
// class the drawing code loads them with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vi/com/gdi/GDI_Bitmap.h"
#include "vi/com/gdi/VBitmap.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VOSPng.h"

using namespace _tamor_vi;

// The code-page tables and the rest of the base library, as the program
// starts them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    int n = static_cast<int>(size), w = 0, h = 0, bpp = 0;
    unsigned char* pixels = VOSPngDecode(data, &n, &w, &h, &bpp);
    if (pixels) {
        // Exactly the rows the header promises, every byte of them written.
        if (w <= 0 || h <= 0 || (bpp != 24 && bpp != 32) || int64_t(n) != int64_t(w) * h * (bpp / 8)) std::abort();
        volatile unsigned char last = pixels[n - 1];
        (void)last;
        VFREE(pixels);
    }
    n = static_cast<int>(size);
    GDI_BITMAP* bitmap = VOSPngDecodeBitmap(data, &n);
    if (bitmap) GDI_DeleteBitmap(bitmap);

    CVBitmap holder;
    if (holder.CreateFromPng(data, static_cast<int>(size))) holder.DeleteBitmap();
    return 0;
}
