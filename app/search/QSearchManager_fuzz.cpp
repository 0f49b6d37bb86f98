// The category table's reader on arbitrary text: the file comes with the
// data package. Every entry it keeps has a name and an id other than 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/search/QSearchManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto& [name, id] : QSearchManager::parseCatalog(text))
        if (name.empty() || id == 0) std::abort();
    return 0;
}
