// The web view's document reader on arbitrary bytes (the package's pages).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/WebView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tamor_platform::WebView::Parse(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
