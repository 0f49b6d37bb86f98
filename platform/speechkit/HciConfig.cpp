/*
 * Parses the kit's configuration strings into a map, reads plain values and one-digit settings
 * from it, and converts those settings into the synthesiser's units with linear formulas, limited
 * where needed.
 */
#include "platform/speechkit/HciConfig.h"

#include <algorithm>

namespace tamor_platform {

// "a=b=c" gives key a the value "b=c"; "a=1," is accepted, but "a=1,,b=2" fails on its empty pair
// and leaves out empty.
bool ParseHciConfig(const char* text, HciConfig* out) {
    out->clear();
    if (!text) return false;
    const std::string s(text);
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t end = s.find(',', pos);
        if (end == std::string::npos) end = s.size();
        const std::string pair = s.substr(pos, end - pos);
        const std::size_t eq = pair.find('=');
        if (eq == std::string::npos || eq == 0) {
            out->clear();
            return false;
        }
        (*out)[pair.substr(0, eq)] = pair.substr(eq + 1);
        pos = end + 1;
    }
    return true;
}

std::string HciConfigValue(const HciConfig& config, const std::string& key) {
    auto it = config.find(key);
    if (it == config.end() || it->second == "(null)") return std::string();
    return it->second;
}

bool HciScaleValue(const HciConfig& config, const std::string& key, int def, int* out) {
    const std::string v = HciConfigValue(config, key);
    if (v.empty()) {
        *out = def;
        return true;
    }
    if (v.size() != 1 || v[0] < '0' || v[0] > '9') return false;
    *out = v[0] - '0';
    return true;
}

// Scale 0 gives 175 - 100 = 75, raised to 80; scale 9 gives 255.
int HciSpeedToRate(int scale) { return std::max(80, 175 + (scale - 5) * 20); }
int HciPitchToPitch(int scale) { return std::clamp(50 + (scale - 5) * 10, 0, 100); }
int HciVolumeToAmplitude(int scale) { return std::clamp(10 + scale * 10, 0, 200); }

}  // namespace tamor_platform
