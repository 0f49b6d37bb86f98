/*
 * Flattens the category list of AllPoiCategories into two forms: tab-separated lines with one name
 * each, and JSON groups that hold the middle categories. Both depend on the list's order, the JSON
 * most of all, since it takes a group's members to be the entries that follow their top category.
 * The text is built whole in memory and then handed to WriteDataFile.
 */
#include "tools/datagen/CatalogStorageWriter.h"

#include <cstdio>
#include <fstream>

#include "tools/datagen/DataFile.h"
#include "tools/datagen/PoiModel.h"

namespace tamor_datagen {

std::string CatalogStorageText() {
    std::string text;
    for (const PoiCategory& c : AllPoiCategories()) {
        char id[8];
        std::snprintf(id, sizeof id, "%X", static_cast<unsigned>(c.id));
        std::size_t start = 0;
        // The bound includes size() so that a name ending in a slash gets one last round with an
        // empty piece, which is skipped below instead of giving a line without a name.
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

namespace {

std::string Hex(uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(id));
    return text;
}

// Only the quote and the backslash are escaped; UTF-8 bytes pass through unchanged.
std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The nearby page's own id beside a middle category of the tree.
constexpr uint16_t kTwoIdCategory = 0x2040, kTwoIdSecond = 0x7B40;

}  // namespace

std::string MoreCategoryJson() {
    std::string json = "[";
    bool firstGroup = true;
    const std::vector<PoiCategory>& all = AllPoiCategories();
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The low 11 bits are zero only in a top category: 0x2040 leaves 0x40 here and is passed
        // over, to be picked up by the inner loop.
        if ((all[i].id & 0x7FF) != 0) continue;  // not a top category
        json += std::string(firstGroup ? "" : ",") + "\n  {\"title\": " + Quoted(all[i].name) + ", \"items\": [";
        firstGroup = false;
        bool firstItem = true;
        // Stops at the next top category, so a group's entries must directly follow it in the
        // list.
        for (std::size_t k = i + 1; k < all.size() && (all[k].id & 0x7FF) != 0; ++k) {
            // A middle category has its low 6 bits clear: 0x2040 is kept, 0x2041 leaves 1 and is
            // dropped.
            if ((all[k].id & 0x3F) != 0) continue;  // a leaf
            const std::string title = all[k].name.substr(0, all[k].name.find('/'));
            const std::string id = all[k].id == kTwoIdCategory
                                       ? "[" + Quoted(Hex(all[k].id)) + ", " + Quoted(Hex(kTwoIdSecond)) + "]"
                                       : Quoted(Hex(all[k].id));
            json += std::string(firstItem ? "" : ",") + "\n    {\"title\": " + Quoted(title) + ", \"id\": " + id + "}";
            firstItem = false;
        }
        json += "]}";
    }
    return json + "\n]\n";
}

bool WriteMoreCategory(const std::string& path, std::string* why) {
    return WriteDataFile(path, MoreCategoryJson(), why);
}

bool WriteCatalogStorage(const std::string& path, std::string* why) {
    return WriteDataFile(path, CatalogStorageText(), why);
}

}  // namespace tamor_datagen
