// libFuzzer target: NMEA-0183 text line by line through the parser, as the
// file source reads it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/location/NmeaParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tamor_platform::NmeaParser parser;
    std::vector<tamor_platform::LocationFix> fixes;
    std::string line;
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n') {
            parser.Feed(line, &fixes);
            line.clear();
        } else if (line.size() < 512) {
            line += c;
        }
    }
    parser.Feed(line, &fixes);
    parser.Flush(&fixes);
    return 0;
}
