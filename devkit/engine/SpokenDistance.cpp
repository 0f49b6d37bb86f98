/*
 * Decodes the prompt, finds a unit followed by "后", walks back over the numerals before it and
 * adds them up.
 */
#include "devkit/engine/SpokenDistance.h"

#include <cstdint>
#include <vector>

namespace tamor_devkit {

double StatedMetres(const std::string& text) {
    // UTF-8 to code points.
    std::vector<uint32_t> cps;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length n of the sequence, and the mask below drops its marker
        // bits: for n = 3, 0xFF >> 4 keeps the low four.
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
        for (int k = 1; k < n && i + k < text.size(); ++k) cp = cp << 6 | (text[i + k] & 0x3F);
        cps.push_back(cp);
        i += n;
    }
    const std::u32string t(cps.begin(), cps.end());
    // Kilometres are tried first and win when a prompt holds both units.
    for (const auto& unit :
         {std::make_pair(std::u32string(U"公里后"), 1000.0), std::make_pair(std::u32string(U"米后"), 1.0)}) {
        const size_t at = t.find(unit.first);
        if (at == std::u32string::npos) continue;
        size_t from = at;
        const std::u32string numerals = U"零一幺二两三四五六七八九十百千点";
        while (from > 0 && numerals.find(t[from - 1]) != std::u32string::npos) --from;
        const std::u32string digits = U"零一幺二两三四五六七八九";
        const int values[] = {0, 1, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9};
        double n = 0, cur = 0, tenth = -1;
        bool afterPoint = false;
        for (size_t i = from; i < at; ++i) {
            const size_t d = digits.find(t[i]);
            if (d != std::u32string::npos) {
                if (afterPoint) {
                    if (tenth < 0) tenth = values[d];
                } else {
                    cur = values[d];
                }
            } else if (t[i] == U'点') {
                afterPoint = true;
            } else {
                // A multiplier takes the digit before it, or 1 without one: 二百三十 gives 2 * 100 + 3
                // * 10 = 230, a bare 十 gives 10.
                n += (cur > 0 ? cur : 1) * (t[i] == U'十' ? 10 : t[i] == U'百' ? 100 : 1000);
                cur = 0;
            }
        }
        n += cur;
        // 一点五 gives 1 + 5 / 10 = 1.5, times 1000 for 1500 m; further decimals are ignored.
        if (tenth > 0) n += tenth / 10;
        return from < at ? n * unit.second : -1;
    }
    return -1;
}

}  // namespace tamor_devkit
