// What the portal reads from a request on arbitrary bytes: the path and
// query escapes, the web path check, rectangle text and moveView's "info".
// The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "debugportal/LVWWebServer.h"
#include "debugportal/ViewTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string decoded, relative;
    tamor_platform::Rect rect;
    switch (data[0] % 3) {
        case 0:
            if (lvw::UrlDecode(text, false, &decoded)) lvw::SafeWebPath(decoded, &relative);
            lvw::UrlDecode(text, true, &decoded);
            break;
        case 1:
            lvw::RectFromString(text, &rect);
            break;
        default: {
            lvw::JsonPtr info(cJSON_ParseWithLength(text.data(), text.size()));
            lvw::ValidViewInfo(info.get());
            break;
        }
    }
    return 0;
}
