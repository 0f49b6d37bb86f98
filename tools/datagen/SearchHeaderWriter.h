#pragma once
// The 68-byte common header every search data file begins with, written by
// every search data writer: endian 0, the generator's version in the second
// word, the magic number, the format version "2.1.0", the data-version text
// and the maker word.
#include <cstdint>
#include <string>

#include "tools/datagen/RegionModel.h"
#include "vi/com/util/ByteLayout.h"

namespace tamor_datagen {

// Raised whenever the search files written for the same model change; kept
// in the header's second word, which no reader uses.
constexpr uint32_t kSearchDataGeneratorVersion = 3;

// Appends the header (little-endian whatever the writer's own order); the
// data-version text is cut to its 15 bytes.
void WriteSearchCommonHeader(_tamor_vi::CVByteWriter& w, const std::string& dataVersion);

// The data-version text of the files written for a region: "SIZE-SEED".
std::string SearchDataVersion(const RegionModel& region);

}  // namespace tamor_datagen
