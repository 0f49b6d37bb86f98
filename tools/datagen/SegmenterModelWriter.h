#pragma once
// The word segmenter's model files: the person-name model writer, and the
// three model files of a generated region's search data in DIR/0/:
// "dict.model" (the main dictionary: the words POI names are made of, with
// weights by frequency, title marks, Chinese numerals and the person-name
// characters), "name.model" (scores under which the generated person names
// join) and "userDict.model" (a few corrections).
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/datagen/DoubleArrayBuilder.h"

namespace tamor_datagen {

class PoiModel;

// A name character (at most 3 bytes) and its four scores: first, middle,
// last, outside a name.
using NameChar = std::pair<std::string, std::array<int32_t, 4>>;

struct NameModelSpec {
    std::vector<NameChar> chinese, transliterated;
    std::vector<std::string> leftRules, rightRules;  // at most 21 bytes each
};

// The name model file: the four counts, the sorted tables, the scores, the
// sorted rules. false for a character over 3 bytes or a rule over 21.
bool NameModelBytes(NameModelSpec spec, std::vector<unsigned char>* out, std::string* err);
bool WriteNameModel(const std::string& path, const NameModelSpec& spec, std::string* err);

// Property values of the data set's dictionary.
constexpr int32_t kSegTitleOpen = 0x200000, kSegTitleClose = 0x400000, kSegNumeral = 0x800000;
constexpr int32_t kSegSurname = 0x4000, kSegMiddle = 0x10000, kSegGivenLast = 0x20000, kSegGiven2 = 0x100000;

struct SegmenterModels {
    std::vector<DictEntry> dict, corrections;
    NameModelSpec names;
};

// The models of a region's POIs (weights from up to `sample` POIs of each
// province), and the version text of the main dictionary.
SegmenterModels MakeSegmenterModels(const PoiModel& model, int sample = 5000);
std::string SegmenterModelVersion(const PoiModel& model);

struct SegmenterReport {
    uint64_t dictBytes = 0, nameBytes = 0, correctionBytes = 0;
    std::size_t words = 0, corrections = 0, nameChars = 0;
};

// Writes DIR/0/dict.model, DIR/0/name.model and DIR/0/userDict.model.
bool WriteSegmenterModels(const PoiModel& model, const std::string& dir, SegmenterReport* report, std::string* err);

}  // namespace tamor_datagen
