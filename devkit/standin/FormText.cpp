/*
 * Splits form text into fields and undoes its percent-encoding; the split on "&" and "=" comes
 * before decoding, so an encoded "%26" or "%3D" stays part of its name or value.
 */
#include "devkit/standin/FormText.h"

namespace tamor_devkit {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string FormDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // "%41" gives 4 * 16 + 1 = 65, "A". The size test comes first, so a cut-off "%4" at the
        // end is copied unchanged.
        if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else if (s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string FormField(const std::string& fields, const std::string& name) {
    std::size_t at = 0;
    while (at <= fields.size()) {
        std::size_t amp = fields.find('&', at);
        if (amp == std::string::npos) amp = fields.size();
        const std::string part = fields.substr(at, amp - at);
        const std::size_t eq = part.find('=');
        // Only the first "=" separates, so "a=b=c" gives "b=c".
        if (eq != std::string::npos && FormDecode(part.substr(0, eq)) == name) return FormDecode(part.substr(eq + 1));
        at = amp + 1;
    }
    return std::string();
}

}  // namespace tamor_devkit
