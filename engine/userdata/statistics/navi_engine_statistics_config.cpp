/*
 * Loads the usage log's settings from a JSON file and refuses any that break the rules the writer
 * relies on. Load reads the file found through ConfigPath and hands its text to Parse, which
 * checks the fields one after another. A failure returns false with the reason in why and leaves
 * the caller's configuration unchanged.
 */
#include "engine/userdata/statistics/navi_engine_statistics_config.h"

#include <cJSON.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include "platform/device/Device.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFileCheck.h"

namespace navi_engine_statistics {

namespace {

// Guards g_path alone; loading and parsing work on the caller's own objects.
std::mutex g_statisticsConfigMutex;
std::string g_path;

// Characters that mean something to a shell or a file system, or that a
// listing would hide, stay out of the alphabet.
bool SafeInFileName(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 folds upper case onto lower case: 'A' (0x41) becomes 'a' (0x61). Bytes from
    // 0x80 up keep their high bit and stay out.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return c == '-' || c == '_' || c == '~' || c == '+' || c == '=' || c == ',' || c == '@';
}

// A missing key and a value of another type fail alike. An empty text passes here; Parse decides
// later where that is allowed.
bool Text(const cJSON* o, const char* key, std::string* out, std::string* why) {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
    if (!cJSON_IsString(v) || !v->valuestring) {
        *why = std::string("\"") + key + "\" must be a text";
        return false;
    }
    *out = v->valuestring;
    return true;
}

bool Number(const cJSON* o, const char* key, int* out, std::string* why) {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
    // The range is tested before the cast, since converting a double that does not fit an int is
    // undefined. A value like 720.5 fails the last test because the cast gives 720.
    if (!cJSON_IsNumber(v) || v->valuedouble < 1 || v->valuedouble > 100000 ||
        v->valuedouble != static_cast<double>(static_cast<int>(v->valuedouble))) {
        *why = std::string("\"") + key + "\" must be a whole number from 1 to 100000";
        return false;
    }
    *out = static_cast<int>(v->valuedouble);
    return true;
}

}  // namespace

bool CNaviEngineStatisticsConfig::Parse(const std::string& json, CNaviEngineStatisticsConfig* out, std::string* why) {
    cJSON* root = cJSON_ParseWithLength(json.data(), json.size());
    if (!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        *why = "not a JSON object";
        return false;
    }
    // Filled in place of *out, which is assigned only after the last check has passed.
    CNaviEngineStatisticsConfig c;
    const cJSON* fb = cJSON_GetObjectItemCaseSensitive(root, "fallback");
    // The chain stops at the first bad field, so why names that one.
    bool ok = Text(root, "alphabet", &c.alphabet, why) && Text(root, "key", &c.key, why) &&
              Text(root, "product", &c.product, why) && Text(root, "upload", &c.upload, why);
    if (ok && !cJSON_IsObject(fb)) {
        *why = "\"fallback\" must be an object";
        ok = false;
    }
    ok = ok && Text(fb, "sv", &c.fallbackVersion, why) && Text(fb, "im", &c.fallbackDeviceId, why) &&
         Text(fb, "mb", &c.fallbackModel, why) && Text(fb, "ov", &c.fallbackOsVersion, why) &&
         Number(fb, "sw", &c.fallbackWidth, why) && Number(fb, "sh", &c.fallbackHeight, why);
    // The texts were copied into c, so the tree can go; fb points into it and must not be used
    // after this.
    cJSON_Delete(root);
    if (!ok) return false;

    // Characters must be distinct because MakeFileName looks up positions with find, which would
    // only ever return the first of two equal ones.
    std::set<char> seen;
    for (char ch : c.alphabet)
        if (!SafeInFileName(static_cast<unsigned char>(ch)) || !seen.insert(ch).second) {
            *why = "\"alphabet\" must hold distinct letters, digits or - _ ~ + = , @";
            return false;
        }
    // MakeFileName calculates modulo this size and returns no name for an alphabet of another
    // length.
    if (c.alphabet.size() != kAlphabetSize) {
        *why = "\"alphabet\" must hold 66 characters";
        return false;
    }
    if (c.key.size() != kKeySize) {
        *why = "\"key\" must hold 14 characters";
        return false;
    }
    for (const std::string* s : {&c.product, &c.upload}) {
        for (unsigned char ch : *s)
            if (ch <= 0x20 || ch >= 0x7F) {
                *why = "\"product\" and \"upload\" hold printable ASCII without blanks";
                return false;
            }
    }
    if (c.product.empty()) {
        *why = "\"product\" is empty";
        return false;
    }
    // An address shorter than seven characters also fails the comparison. With its terminator, 63
    // characters equal the 64 bytes of szUploadUrl in the start-up record.
    if (!c.upload.empty() && (c.upload.compare(0, 7, "http://") != 0 || c.upload.size() > 63)) {
        *why = "\"upload\" must be empty or an http:// address of at most 63 characters";
        return false;
    }
    *out = c;
    return true;
}

bool CNaviEngineStatisticsConfig::Load(const std::string& path, CNaviEngineStatisticsConfig* out, std::string* why) {
    // A configuration is a few hundred bytes; anything huge is not one.
    std::string text;
    if (!_tamor_vi::VReadWholeFileUpTo(path, &text, 65536)) {
        *why = _tamor_vi::VLastFailure().code == EFBIG ? path + ": too large for a configuration"
                                                       : std::string(_tamor_vi::VLastFailure().message);
        return false;
    }
    if (!Parse(text, out, why)) {
        *why = path + ": " + *why;
        return false;
    }
    return true;
}

// Takes effect at the next Load through ConfigPath, so it has to precede the module's creation. An
// empty path brings back the default.
void CNaviEngineStatisticsConfig::SetConfigPath(const std::string& path) {
    std::lock_guard<std::mutex> hold(g_statisticsConfigMutex);
    g_path = path;
}

// Returns a copy, so the caller's text is unaffected when another thread sets a new path.
std::string CNaviEngineStatisticsConfig::ConfigPath() {
    std::lock_guard<std::mutex> hold(g_statisticsConfigMutex);
    if (!g_path.empty()) return g_path;
    return tamor_platform::Device::ResourcesDirectory() + "usage_log.json";
}

}  // namespace navi_engine_statistics
