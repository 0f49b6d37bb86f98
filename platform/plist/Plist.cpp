#include "platform/plist/Plist.h"

#include <plist/plist.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace tamor_platform {

namespace {

// Plist settings files are small; a larger file is no settings file.
constexpr std::size_t kMaxPlistBytes = 16u << 20;

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// The text of a scalar node; false for kinds that have none.
bool ScalarText(plist_t node, std::string* text) {
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            char* s = nullptr;
            plist_get_string_val(node, &s);
            *text = s ? s : "";
            free(s);
            return true;
        }
        case PLIST_UINT: {
            // libplist keeps every integer in this one node kind; negative
            // ones are stored as their two's complement.
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            *text = std::to_string(static_cast<int64_t>(v));
            return true;
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(node, &v);
            char buf[40];
            // The shortest text that reads back as the same number.
            for (int digits = 1; digits <= 17; ++digits) {
                std::snprintf(buf, sizeof buf, "%.*g", digits, v);
                if (std::strtod(buf, nullptr) == v) break;
            }
            *text = buf;
            return true;
        }
        case PLIST_BOOLEAN: {
            uint8_t v = 0;
            plist_get_bool_val(node, &v);
            *text = v ? "true" : "false";
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

bool ParsePlistStrings(const char* data, std::size_t size, std::map<std::string, std::string>* out,
                       std::string* error) {
    out->clear();
    if (!data || size == 0) {
        SetError(error, "empty file");
        return false;
    }
    if (size > kMaxPlistBytes) {
        SetError(error, "larger than a settings file can be");
        return false;
    }
    // Only the XML form: libplist's binary reader lets a damaged file
    // through that then stops the program in one of its assertions (a key
    // with a zero byte inside).
    if (size >= 6 && std::memcmp(data, "bplist", 6) == 0) {
        SetError(error, "a binary property list; only the XML form is read");
        return false;
    }
    // Nor a zero byte: libplist takes it into a string and then fails the
    // same way.
    if (std::memchr(data, 0, size)) {
        SetError(error, "not a property list (a zero byte in the text)");
        return false;
    }
    plist_t root = nullptr;
    plist_from_xml(data, static_cast<uint32_t>(size), &root);
    if (!root) {
        SetError(error, "not a property list");
        return false;
    }
    if (plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        SetError(error, "the property list holds no dictionary");
        return false;
    }
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root, &it);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root, it, &key, &value);
        if (!value) {
            free(key);
            break;
        }
        std::string text;
        if (key && ScalarText(value, &text)) (*out)[key] = text;
        free(key);
    }
    free(it);
    plist_free(root);
    return true;
}

bool LoadPlistStrings(const std::string& path, std::map<std::string, std::string>* out, std::string* error) {
    out->clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        SetError(error, path + ": " + std::strerror(errno));
        return false;
    }
    std::vector<char> bytes;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buf, buf + in.gcount());
        if (bytes.size() > kMaxPlistBytes) break;
    }
    if (in.bad()) {
        SetError(error, path + ": read failed");
        return false;
    }
    std::string why;
    if (!ParsePlistStrings(bytes.data(), bytes.size(), out, &why)) {
        SetError(error, path + ": " + why);
        return false;
    }
    return true;
}

}  // namespace tamor_platform
