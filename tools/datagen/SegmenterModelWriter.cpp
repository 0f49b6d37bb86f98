/*
 * Builds the three model files of a word segmenter from the generated POI model and writes them
 * into one folder. MakeSegmenterModels counts words in sampled POI names, turns the counts into
 * dictionary values, marks some words with flags, and adds name characters, name rules and
 * corrections. WriteSegmenterModels converts that description to bytes, using double arrays for
 * the two dictionaries and NameModelBytes for the name tables, and starts writing only when all
 * three have been built. Failures come back as false with a reason in err.
 */
#include "tools/datagen/SegmenterModelWriter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "tools/datagen/DataFile.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/SearchHeaderWriter.h"

namespace tamor_datagen {

namespace {

// Writes the low byte first, whatever the host's byte order. Going through uint32_t keeps the
// shifts well defined for the negative scores: -2000 becomes 30 F8 FF FF.
void SegPut32(std::vector<unsigned char>& out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(u >> (8 * k)));
}

// Pads with zeros to a fixed width. s must not be longer than field, since the unsigned
// subtraction would wrap to a huge count; NameModelBytes checks the lengths first.
void PutField(std::vector<unsigned char>& out, const std::string& s, std::size_t field) {
    out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), field - s.size(), 0);
}

// The dictionary looks words up as the segmenter normalises them: ASCII
// letters in lower case.
std::string Lower(std::string s) {
    // Bytes of multi-byte UTF-8 characters are 0x80 or above, so they pass through unchanged.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The UTF-8 characters of a text.
std::vector<std::string> Chars(const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length, so 0xE5 starts a 3-byte character. The text must be
        // valid UTF-8 for the steps to land on character starts.
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

// Scores of the name characters: a surname is likely first and unlikely
// elsewhere, a given-name character likely in the middle or last; every
// name character is less likely outside a name than inside one, so that
// the generated names join.
constexpr std::array<int32_t, 4> kSurnameScores = {-2000, -9000, -9000, -8000};
// The four positions are first, middle, last and outside a name. A surname followed by one
// given-name character totals -2000 - 2500 = -4500 inside a name, against -16000 outside.
constexpr std::array<int32_t, 4> kGivenScores = {-9000, -2500, -2500, -8000};

// Words of the correction dictionary's examples; they are no POI words, so
// the generated names are not touched by the corrections.
const char* const kExtraWords[] = {"北京", "大学", "南京", "南京市", "南京市长", "市长", "长江", "长江大桥", "江大桥"};

}  // namespace

// spec is taken by value because the tables are sorted here. out is cleared only after the checks,
// so a refused spec leaves it as it was.
bool NameModelBytes(NameModelSpec spec, std::vector<unsigned char>* out, std::string* err) {
    auto byText = [](const NameChar& a, const NameChar& b) { return a.first < b.first; };
    std::sort(spec.chinese.begin(), spec.chinese.end(), byText);
    std::sort(spec.transliterated.begin(), spec.transliterated.end(), byText);
    std::sort(spec.leftRules.begin(), spec.leftRules.end());
    std::sort(spec.rightRules.begin(), spec.rightRules.end());
    // Three bytes is the longest entry that still leaves a closing zero in its 4-byte field;
    // likewise 21 bytes for a rule in its 22-byte field.
    for (const auto* table : {&spec.chinese, &spec.transliterated})
        for (const NameChar& c : *table)
            if (c.first.empty() || c.first.size() > 3) {
                *err = "name character '" + c.first + "' is not 1 to 3 bytes";
                return false;
            }
    for (const auto* rules : {&spec.leftRules, &spec.rightRules})
        for (const std::string& r : *rules)
            if (r.empty() || r.size() > 21) {
                *err = "name rule '" + r + "' is not 1 to 21 bytes";
                return false;
            }
    out->clear();
    // The four counts come first because nothing else in the file marks where one table ends and
    // the next begins.
    SegPut32(*out, static_cast<int32_t>(spec.chinese.size()));
    SegPut32(*out, static_cast<int32_t>(spec.transliterated.size()));
    SegPut32(*out, static_cast<int32_t>(spec.leftRules.size()));
    SegPut32(*out, static_cast<int32_t>(spec.rightRules.size()));
    for (const NameChar& c : spec.chinese) PutField(*out, c.first, 4);
    for (const NameChar& c : spec.transliterated) PutField(*out, c.first, 4);
    // Scores follow in the same sorted order as the characters above, so a character and its
    // scores share an index. Both loops must keep walking the same vectors.
    for (const NameChar& c : spec.chinese)
        for (int32_t s : c.second) SegPut32(*out, s);
    for (const NameChar& c : spec.transliterated)
        for (int32_t s : c.second) SegPut32(*out, s);
    for (const std::string& r : spec.leftRules) PutField(*out, r, 22);
    for (const std::string& r : spec.rightRules) PutField(*out, r, 22);
    return true;
}

bool WriteNameModel(const std::string& path, const NameModelSpec& spec, std::string* err) {
    std::vector<unsigned char> bytes;
    if (!NameModelBytes(spec, &bytes, err)) {
        *err = path + ": " + *err;
        return false;
    }
    return WriteDataFile(path, bytes, err);
}

std::string SegmenterModelVersion(const PoiModel& model) { return "wordseg " + SearchDataVersion(model.Region()); }

SegmenterModels MakeSegmenterModels(const PoiModel& model, int sample) {
    // How often each word occurs in the POI names of a sample of each
    // province.
    std::map<std::string, int> counts;
    for (const ModelDistrict& d : model.Region().districts) {
        int seen = 0;
        // The callback returns false once sample POIs of this district have been counted.
        model.ForEachPoi(d.number, [&](const ModelPoi& p) {
            for (const std::string& w : p.words) ++counts[Lower(w)];
            return ++seen < sample;
        });
    }
    std::map<std::string, int32_t> props;
    // Finds or creates a word's value and returns a reference, so callers can OR flags into it. A
    // later call for the same word returns the existing value, with its flags, instead of
    // computing it again.
    auto word = [&](const std::string& w) -> int32_t& {
        const std::string key = Lower(w);
        auto it = props.find(key);
        if (it != props.end()) return it->second;
        const int n = counts.count(key) ? counts[key] : 0;
        // The value grows with the logarithm of the count, so frequent words do not dwarf rare
        // ones: 0 occurrences give 1, 1 gives 2, 3 give 3 and 7 give 4. The floor of 1 keeps
        // unseen words above zero.
        return props[key] = static_cast<int32_t>(1 + std::floor(std::log2(1.0 + n)));
    };
    const PoiNameLists lists = PoiNameWordLists();
    for (const auto* list : {&lists.categoryWords, &lists.brands, &lists.suffixes, &lists.places})
        for (const std::string& w : *list) word(w);
    // Starts at 1, so the entry at index 0 does not become a word.
    for (std::size_t i = 1; i < model.Region().names.size(); ++i) word(model.Region().names[i]);
    for (const char* w : kExtraWords) word(w);
    word("《") |= kSegTitleOpen;
    word("》") |= kSegTitleClose;
    for (const char* n : {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九", "十", "百", "千", "万"})
        word(n) |= kSegNumeral;

    SegmenterModels out;
    std::set<std::string> nameChars;
    for (const std::string& s : lists.surnames) {
        word(s) |= kSegSurname;
        out.names.chinese.push_back({s, kSurnameScores});
        // Remembered so that a character serving as both surname and given name gets no second
        // entry below; it keeps the surname scores, while its dictionary value collects the flags
        // of both roles.
        nameChars.insert(s);
    }
    for (const std::string& g : lists.givenNames) {
        const std::vector<std::string> chars = Chars(g);
        for (std::size_t k = 0; k < chars.size(); ++k) {
            // The last character ends a name; one before it is the middle
            // of a three-character name.
            word(chars[k]) |= k + 1 == chars.size() ? (kSegGivenLast | kSegGiven2) : kSegMiddle;
            if (nameChars.insert(chars[k]).second) out.names.chinese.push_back({chars[k], kGivenScores});
        }
    }
    out.names.leftRules = {"老王", "小王"};
    out.names.rightRules = {"黄山", "王府"};
    // Must come after the last word() call, or later words and flags would be missing. The map
    // yields each word once, in ascending byte order.
    for (const auto& [w, v] : props) out.dict.push_back({w, v});
    out.corrections = {
        {"北京大学", 22222},
        {"南京市长江大桥", 9},  // 南京市 | 长江大桥
        {"黄山", 33333},
    };
    return out;
}

bool WriteSegmenterModels(const PoiModel& model, const std::string& dir, SegmenterReport* report, std::string* err) {
    const std::string folder = dir + "/0";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        *err = folder + ": " + ec.message();
        return false;
    }
    const SegmenterModels m = MakeSegmenterModels(model);
    const std::string version = SegmenterModelVersion(model);
    std::vector<uint32_t> units, units2;
    std::vector<unsigned char> names;
    // All three are built before the first write, so a build failure leaves existing files
    // untouched. A failed write can still leave the earlier files of the set replaced.
    if (!BuildDoubleArray(m.dict, &units, err) || !BuildDoubleArray(m.corrections, &units2, err) ||
        !NameModelBytes(m.names, &names, err))
        return false;
    const std::vector<unsigned char> dict = DictFileBytes(version, units);
    const std::vector<unsigned char> dict2 = DictFileBytes(version, units2);
    if (!WriteDataFile(folder + "/dict.model", dict, err) || !WriteDataFile(folder + "/name.model", names, err) ||
        !WriteDataFile(folder + "/userDict.model", dict2, err))
        return false;
    // report may be null, and is filled only after every write has succeeded.
    if (report) {
        report->dictBytes = dict.size();
        report->nameBytes = names.size();
        report->correctionBytes = dict2.size();
        report->words = m.dict.size();
        report->corrections = m.corrections.size();
        report->nameChars = m.names.chinese.size() + m.names.transliterated.size();
    }
    return true;
}

}  // namespace tamor_datagen
