/*
 * Reads the information settings on first use and hands out copies. current() finds the file with
 * Path, loads it into g_loaded and lays the service host over the copy it returns; SetPath drops
 * what was loaded. g_mutex guards the three shared values.
 */
#include "app/common/QNaviInfoConfig.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <mutex>
#include <optional>

#include "app/common/QNaviSettingsFile.h"
#include "platform/device/Device.h"

namespace {

std::mutex g_mutex;
std::string g_path, g_serviceHost;
std::optional<QNaviInfoConfig> g_loaded;

}  // namespace

bool QNaviInfoConfig::Parse(const std::string& json, QNaviInfoConfig* out, std::string* why) {
    cJSON* root = cJSON_ParseWithLength(json.data(), json.size());
    // Also false for the null that a failed parse returns, which cJSON_Delete accepts.
    if (!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        *why = "not a JSON object";
        return false;
    }
    // Filled aside and copied at the end, so a refused text leaves *out untouched.
    QNaviInfoConfig c;
    const std::pair<const char*, std::string*> fields[] = {
        {"storeHost", &c.storeHost},           {"storeAppId", &c.storeAppId}, {"storeWebsite", &c.storeWebsite},
        {"productWebsite", &c.productWebsite}, {"userGroup", &c.userGroup},   {"feedbackHost", &c.feedbackHost},
        {"tokenSuffix", &c.tokenSuffix},
    };
    bool ok = true;
    for (const auto& f : fields) {
        const cJSON* v = cJSON_GetObjectItemCaseSensitive(root, f.first);
        // A missing key keeps its empty value, and keys outside the table are never looked at.
        if (!v) continue;
        if (!cJSON_IsString(v) || !v->valuestring) {
            *why = std::string("\"") + f.first + "\" must be a text";
            ok = false;
            break;
        }
        *f.second = v->valuestring;
    }
    cJSON_Delete(root);
    if (ok) *out = c;
    return ok;
}

bool QNaviInfoConfig::Load(const std::string& path, QNaviInfoConfig* out, std::string* why) {
    return LoadSettingsFile(path, out, why);
}

std::string QNaviInfoConfig::Path() {
    std::lock_guard<std::mutex> hold(g_mutex);
    if (!g_path.empty()) return g_path;
    return tamor_platform::Device::ResourcesDirectory() + "info_service.json";
}

void QNaviInfoConfig::SetPath(const std::string& path) {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_path = path;
    g_loaded.reset();
}

void QNaviInfoConfig::SetServiceHost(const std::string& hostPort) {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_serviceHost = hostPort;
}

QNaviInfoConfig QNaviInfoConfig::current() {
    // Called before the lock is taken: Path locks g_mutex itself, and a std::mutex must not be
    // locked twice by one thread.
    const std::string path = Path();
    std::lock_guard<std::mutex> hold(g_mutex);
    if (!g_loaded) {
        QNaviInfoConfig c;
        std::string why;
        // Only the reason, which names no value.
        if (!Load(path, &c, &why)) std::fprintf(stderr, "[Info] settings refused (%s); none used\n", why.c_str());
        // Kept after a refusal too, so the file is not read and reported again on each call.
        g_loaded = c;
    }
    // Overriding the copy lets an empty service host bring the file's hosts back.
    QNaviInfoConfig c = *g_loaded;
    if (!g_serviceHost.empty()) c.storeHost = c.feedbackHost = g_serviceHost;
    return c;
}
