// The plist readers on arbitrary bytes (settings and store files come from
// outside): XML and the binary form.
#include <cstddef>
#include <cstdint>

#include "platform/plist/Plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tamor_platform::PlistValue value;
    tamor_platform::ParsePlist(reinterpret_cast<const char*>(data), size, &value);
    std::map<std::string, std::string> out;
    tamor_platform::ParsePlistStrings(reinterpret_cast<const char*>(data), size, &out);
    return 0;
}
