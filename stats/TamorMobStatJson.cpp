/*
 * Walks a PlistValue tree recursively and appends its JSON text to one growing string. A value
 * that has no JSON form makes its level return false, and each level above passes that on at once.
 * The public function therefore builds into a local string and hands it over only when the whole
 * tree succeeded.
 */
#include "stats/TamorMobStatJson.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

using tamor_platform::PlistValue;

namespace {

void AppendString(const std::string& s, std::string* out) {
    out->push_back('"');
    // Bytes are read as unsigned so that UTF-8 bytes from 0x80 up don't count as negative and fall
    // under the control test below; they pass through unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                *out += "\\\"";
                break;
            case '\\':
                *out += "\\\\";
                break;
            case '\b':
                *out += "\\b";
                break;
            case '\t':
                *out += "\\t";
                break;
            case '\n':
                *out += "\\n";
                break;
            case '\f':
                *out += "\\f";
                break;
            case '\r':
                *out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    *out += buf;
                } else {
                    out->push_back(static_cast<char>(c));
                }
        }
    }
    out->push_back('"');
}

bool AppendReal(double v, std::string* out) {
    if (!std::isfinite(v)) return false;
    char buf[40];
    // 3.0 is written as 3. The 1e17 limit also keeps the text within buf, since %.0f of 1e300
    // would need 301 digits; larger values take the other branch, so 1e17 comes out as 1e+17.
    if (v == std::floor(v) && std::fabs(v) < 1e17) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
    } else {
        // The fewest digits that read back as the same double.
        for (int digits = 15; digits <= 17; ++digits) {
            std::snprintf(buf, sizeof buf, "%.*g", digits, v);
            // 0.1 already reads back equal at 15 digits, while 1.0/3 needs 16. Seventeen digits
            // are enough for any finite double, so the loop always ends with an exact text.
            if (std::strtod(buf, nullptr) == v) break;
        }
    }
    *out += buf;
    return true;
}

bool Append(const PlistValue& v, std::string* out) {
    switch (v.type()) {
        case PlistValue::Type::Null:
            *out += "null";
            return true;
        case PlistValue::Type::String:
            AppendString(v.stringValue(), out);
            return true;
        case PlistValue::Type::Integer:
            *out += std::to_string(v.integerValue());
            return true;
        case PlistValue::Type::Real:
            return AppendReal(v.realValue(), out);
        case PlistValue::Type::Boolean:
            *out += v.booleanValue() ? "true" : "false";
            return true;
        case PlistValue::Type::Array: {
            out->push_back('[');
            bool first = true;
            for (const PlistValue& item : v.arrayValue()) {
                if (!first) out->push_back(',');
                first = false;
                // On failure the text so far, including the open bracket, stays in out; only the
                // outermost caller discards it.
                if (!Append(item, out)) return false;
            }
            out->push_back(']');
            return true;
        }
        case PlistValue::Type::Dictionary: {
            out->push_back('{');
            bool first = true;
            for (const auto& [key, item] : v.dictionaryValue()) {
                if (!first) out->push_back(',');
                first = false;
                AppendString(key, out);
                out->push_back(':');
                if (!Append(item, out)) return false;
            }
            out->push_back('}');
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

bool TamorMobStatJSONText(const PlistValue& value, std::string* out) {
    std::string text;
    // out is not touched until the walk has ended, then is either replaced whole or cleared.
    if (!Append(value, &text)) {
        out->clear();
        return false;
    }
    *out = std::move(text);
    return true;
}
