// The plist reader on arbitrary bytes (settings files come from outside).
#include <cstddef>
#include <cstdint>

#include "platform/plist/Plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::map<std::string, std::string> out;
    tamor_platform::ParsePlistStrings(reinterpret_cast<const char*>(data), size, &out);
    return 0;
}
