// libFuzzer target: JPEG pictures (downloaded photos and junction views)
// through the decoder to RGB rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VOSJpeg.h"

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
    unsigned char* pixels = _tamor_vi::VOSJpegDecode(data, &n, &w, &h, &bpp);
    if (pixels) {
        if (w <= 0 || h <= 0 || (bpp != 8 && bpp != 24) || int64_t(n) != int64_t(w) * h * (bpp / 8)) std::abort();
        volatile unsigned char last = pixels[n - 1];
        (void)last;
        VFREE(pixels);
    }
    return 0;
}
