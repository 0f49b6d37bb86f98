#pragma once
// Builds the segmenter's double-array dictionaries (the unit layout is in
// engine/search/wordseg-lite/wordseglite_dict.h) and writes dictionary
// files. Keys are sorted; each node's children go greedily to the first
// free place their labels fit. The engine's reader is the judge of the
// result.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tamor_datagen {

// A word and its 31-bit value.
using DictEntry = std::pair<std::string, int32_t>;

// The units of a double array holding the entries (any order). false with
// the reason for an empty key, a key with a zero byte, a key given twice, a
// negative value, or an array that outgrows the offsets.
bool BuildDoubleArray(std::vector<DictEntry> entries, std::vector<uint32_t>* units, std::string* err);

// A dictionary file: N, L, the version text, the units (little-endian).
std::vector<unsigned char> DictFileBytes(const std::string& version, const std::vector<uint32_t>& units);

// Builds and writes a dictionary file in one go.
bool WriteDictFile(const std::string& path, const std::string& version, const std::vector<DictEntry>& entries,
                   std::string* err);

}  // namespace tamor_datagen
