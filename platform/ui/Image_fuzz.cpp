// libFuzzer target: picture bytes (junction pictures read from packages)
// through the toolkit's decoder into an image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ui/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::string why;
    tamor_platform::ImageRef img = tamor_platform::Image::FromBytes(data, size, 1, &why);
    if (img) {
        // Exactly the pixels its size promises, every byte of them readable.
        const size_t n = static_cast<size_t>(img->pixelWidth()) * img->pixelHeight() * 4;
        if (img->pixelWidth() <= 0 || img->pixelHeight() <= 0 || img->pixels().size() != n) std::abort();
        volatile uint8_t last = img->pixels()[n - 1];
        (void)last;
    } else if (why.empty()) {
        std::abort();  // a failure always says why
    }
    return 0;
}
