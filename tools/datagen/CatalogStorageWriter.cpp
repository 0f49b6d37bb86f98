#include "tools/datagen/CatalogStorageWriter.h"

#include <cstdio>
#include <fstream>

#include "tools/datagen/PoiModel.h"

namespace tamor_datagen {

std::string CatalogStorageText() {
    std::string text;
    for (const PoiCategory& c : AllPoiCategories()) {
        char id[8];
        std::snprintf(id, sizeof id, "%X", static_cast<unsigned>(c.id));
        std::size_t start = 0;
        while (start <= c.name.size()) {
            const std::size_t slash = c.name.find('/', start);
            const std::string name =
                c.name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (!name.empty()) text += std::string(id) + "\t" + name + "\n";
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
    }
    return text;
}

bool WriteCatalogStorage(const std::string& path, std::string* why) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string text = CatalogStorageText();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
        *why = path + ": cannot be written";
        return false;
    }
    return true;
}

}  // namespace tamor_datagen
