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

}  // namespace tamor_datagen
