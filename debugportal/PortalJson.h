#pragma once
// The portal's replies are cJSON trees; one owner type for them.
#include <cjson/cJSON.h>

#include <memory>
#include <string>

namespace lvw {

struct JsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// Compact JSON text of j; empty when it cannot be written.
inline std::string JsonText(const cJSON* j) {
    char* s = cJSON_PrintUnformatted(j);
    if (!s) return {};
    std::string out(s);
    cJSON_free(s);
    return out;
}

}  // namespace lvw
