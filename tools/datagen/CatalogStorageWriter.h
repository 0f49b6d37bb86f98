#pragma once
// The category table of the application package ("catalogStorage.dat"),
// through which the search pages turn a category name into its engine type
// id: UTF-8 text, one line per category name, the id in upper-case
// hexadecimal, a tab and the name, lines ending in "\n". A category whose
// name holds alternatives ("加油站/加气站") has a line for each. Lines come
// in the tree's order, so that where two categories share a name (the
// tree's 加油站 0x2041 and the nearby page's 加油站 0x7B40) the later one,
// which the reader keeps, is the nearby page's.
#include <string>

namespace tamor_datagen {

constexpr char kCatalogStorageFileName[] = "catalogStorage.dat";

std::string CatalogStorageText();
// false with why.
bool WriteCatalogStorage(const std::string& path, std::string* why);

// The category tree of the nearby page's "更多" ("morecategory.json"): a
// JSON array of groups, one per top category of the tree in its order,
// {"title": NAME, "items": [...]}, each item one of the group's middle
// categories {"title": its first name, "id": "HEX"}; 加油站 (0x2040)
// carries two ids, ["2040", "7B40"], its own and the nearby page's.
constexpr char kMoreCategoryFileName[] = "morecategory.json";
std::string MoreCategoryJson();
bool WriteMoreCategory(const std::string& path, std::string* why);

}  // namespace tamor_datagen
