// The category tree's reader on arbitrary text ("morecategory.json" comes
// with the application package), and the hexadecimal ids it holds: nothing
// it reads takes it out of bounds or past the end of the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/search/pages/QMoreCategoryViewController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int sum = 0;
    for (const auto& group : QMoreCategoryViewController::parseCatalog(text))
        for (const auto& item : group.items)
            for (const auto& id : item.ids) sum ^= QMoreCategoryViewController::hexString2Decimal(id);
    sum ^= QMoreCategoryViewController::hexString2Decimal(text);
    return sum & 0;
}
