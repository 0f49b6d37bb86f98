// libFuzzer target: a traffic-event reply (GBK JSON text, as the replies
// are converted before parsing) whose items are read as event labels
// (CQVDBGeoMEventLable::ReadFromJson): an array of items or one item.
#include <cJSON.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/mapdata/QVDBGeoObj.h"
#include "vi/vos/vbase/VCMMap.h"

using namespace _tamor_framework;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::CVCMMap::LoadCodePageTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    cJSON* root = cJSON_Parse(text.c_str());
    if (!root) return 0;
    auto readOne = [](const cJSON* item) {
        CQVDBGeoMEventLable e;
        e.context1 = 131;
        int error = 0;
        const int r = e.ReadFromJson(item, error);
        if (r == 0 && std::strlen(e.key) != 31) __builtin_trap();
        if (r != 0 && r != -1) __builtin_trap();
        CQVDBGeoMEventLable copy(e);
        (void)copy;
    };
    if (cJSON_IsArray(root)) {
        for (const cJSON* item = root->child; item; item = item->next) readOne(item);
    } else {
        readOne(root);
    }
    cJSON_Delete(root);
    return 0;
}
