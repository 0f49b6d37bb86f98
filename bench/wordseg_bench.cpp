// The word segmenter: keywords per second with a generated dictionary of
// about 300,000 words and every rewriting step on (titles, numerals, person
// names, the correction dictionary), against a forward maximum matching over
// a std::unordered_set of the same words in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/BenchRatios.h"
#include "engine/search/wordseg-lite/wordseglite.h"
#include "tools/datagen/DoubleArrayBuilder.h"
#include "tools/datagen/Rng.h"
#include "tools/datagen/SegmenterModelWriter.h"

namespace {

constexpr int kWords = 300000;
constexpr int kKeywords = 2000;

// Always writes the three-byte form, which is right only for code points from 0x0800 to 0xFFFF.
// 0x4E00 becomes E4 B8 80: the top four bits, then six and six.
std::string Utf8(unsigned cp) {
    std::string s;
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
    return s;
}

// Built once and then only read through a const reference, except that out is a buffer each
// segmentation overwrites. The set holds the words and the single characters, while words holds
// the generated words alone.
struct Data {
    std::vector<std::string> words, keywords;
    std::unordered_set<std::string> set;
    std::size_t longest = 0;
    wordseglite_model_t* model = nullptr;
    wordseglite_out_t* out = nullptr;
};

// Words of two to four characters out of 3,000 common ones, with name
// characters, numerals and title marks among them; keywords of two to four
// words with now and then a Latin run or a full-width digit.
const Data& TheData() {
    // The lambda runs on the first call only. The generator's seed is fixed and words and keywords
    // draw from the same sequence, so an extra draw anywhere changes everything drawn after it.
    static Data* d = [] {
        auto* data = new Data;
        tamor_datagen::Rng rng(20261212);
        std::vector<std::string> chars;
        // Takes every third code point; the last of the 3,000 is 0x4E00 + 3 * 2999 = 0x7125, so
        // each character is three bytes long.
        for (unsigned cp = 0x4E00; chars.size() < 3000; cp += 3) chars.push_back(Utf8(cp));
        std::vector<tamor_datagen::DictEntry> dict;
        // Counts distinct words: a repeated one is refused by the set and drawn again. The loop
        // ends with exactly kWords entries in words, which makes rng.Below(kWords) a valid index
        // further down.
        while (static_cast<int>(data->set.size()) < kWords) {
            const int n = rng.Range(2, 4);
            std::string w;
            for (int k = 0; k < n; ++k) w += chars[static_cast<std::size_t>(rng.Below(3000))];
            if (data->set.insert(w).second) {
                data->words.push_back(w);
                dict.push_back({w, rng.Range(1, 20)});
                // Length in bytes, not characters: four characters give at most 12. The baseline
                // uses it as the longest candidate worth trying.
                if (w.size() > data->longest) data->longest = w.size();
            }
        }
        // Single characters with the name, numeral and title properties
        // (added to a word's value where the character is one already).
        std::map<std::string, int32_t> singles;
        // Properties are joined with OR because a character can be in more than one group. The
        // first of chars, 0x4E00, is also the numeral 一, so it ends up with 0x4000 | 0x400 |
        // 0x800000 = 0x804400.
        for (int i = 0; i < 40; ++i) singles[chars[static_cast<std::size_t>(i)]] |= 0x4000 | 0x400;
        for (int i = 40; i < 120; ++i) singles[chars[static_cast<std::size_t>(i)]] |= 0x130000 | 0x1800;
        for (const char* n : {"零", "一", "二", "三", "十", "百"}) singles[n] |= 0x800000;
        singles["《"] |= 0x200000;
        singles["》"] |= 0x400000;
        for (const auto& [c, v] : singles) {
            dict.push_back({c, v | 1});
            // The single characters go into the set as well, so that the baseline looks up the
            // same entries as the segmenter's dictionary.
            data->set.insert(c);
        }
        tamor_datagen::NameModelSpec names;
        for (int i = 0; i < 120; ++i)
            names.chinese.push_back({chars[static_cast<std::size_t>(i)], {-2000, -2500, -2500, -8000}});
        for (int i = 0; i < 120; i += 2)
            names.transliterated.push_back({chars[static_cast<std::size_t>(i)], {-1500, -1500, -1500, -8000}});
        std::vector<tamor_datagen::DictEntry> corrections;
        // Joins neighbouring words in pairs, 0 with 1 up to 1998 with 1999, into 1,000 entries. As
        // i is even, i % 3 == 0 holds for 0, 6, 12 and so on, a third of them.
        for (int i = 0; i + 1 < 2000; i += 2)
            corrections.push_back(
                {data->words[static_cast<std::size_t>(i)] + data->words[static_cast<std::size_t>(i + 1)],
                 i % 3 == 0 ? 22222 : 33333});
        const std::string dir = std::string(TAMOR_BENCH_DATA_DIR) + "/wordseg";
        std::string err;
        std::filesystem::create_directories(dir);
        // The models are loaded from files, so they have to be written first. The || chain stops
        // at the first failure, err then tells of that one, and the process ends because there is
        // nothing to measure.
        if (!tamor_datagen::WriteDictFile(dir + "/dict.model", "bench", dict, &err) ||
            !tamor_datagen::WriteNameModel(dir + "/name.model", names, &err) ||
            !tamor_datagen::WriteDictFile(dir + "/userDict.model", "bench", corrections, &err)) {
            std::fprintf(stderr, "wordseg bench: %s\n", err.c_str());
            std::exit(1);
        }
        data->model = wordseglite_load_model((dir + "/dict.model").c_str(), (dir + "/name.model").c_str(),
                                             (dir + "/userDict.model").c_str());
        data->out = wordseglite_create_out(32767);
        for (int k = 0; k < kKeywords; ++k) {
            std::string kw;
            const int n = rng.Range(2, 4);
            for (int j = 0; j < n; ++j) {
                // One roll in twenty goes to each of the four special pieces: a Latin run, a
                // full-width digit, a word in title marks, and two characters from the name groups
                // (index 0 to 39, then 40 to 119). The other sixteen add a plain word.
                const int roll = rng.Below(20);
                if (roll == 0)
                    kw += "abc12";
                else if (roll == 1)
                    kw += "\xEF\xBC\x98";
                else if (roll == 2)
                    kw += "《" + data->words[static_cast<std::size_t>(rng.Below(kWords))] + "》";
                else if (roll == 3)
                    kw += chars[static_cast<std::size_t>(rng.Below(40))] +
                          chars[40 + static_cast<std::size_t>(rng.Below(80))];
                else
                    kw += data->words[static_cast<std::size_t>(rng.Below(kWords))];
            }
            data->keywords.push_back(kw);
        }
        return data;
    }();
    return *d;
}

void BM_WordSeg(benchmark::State& state) {
    const Data& d = TheData();
    // Loading is not checked where the data is built, so it is checked here, before the first call
    // that needs the model and the buffer.
    if (!d.model || !d.out) {
        state.SkipWithError("the models did not load");
        return;
    }
    int words = 0;
    for (auto _ : state) {
        for (const std::string& kw : d.keywords) {
            // The same output buffer serves every keyword, so iCount has to be read before the
            // next call. The flags have every bit set but the lowest.
            wordseglite_general_segment(d.model, kw.data(), static_cast<int>(kw.size()), d.out, 0xFFFFFFFEu);
            words += d.out->iCount;
        }
    }
    benchmark::DoNotOptimize(words);
    state.SetItemsProcessed(state.iterations() * kKeywords);
}
BENCHMARK(BM_WordSeg)->Unit(benchmark::kMillisecond);

// Forward maximum matching: the longest word of the set at each position
// (trying whole characters only, longest first), else one character.
void BM_Baseline_ForwardMaxMatch(benchmark::State& state) {
    const Data& d = TheData();
    int words = 0;
    std::string probe;
    for (auto _ : state) {
        for (const std::string& kw : d.keywords) {
            std::size_t pos = 0;
            while (pos < kw.size()) {
                std::size_t take = 0;
                // Lengths are in bytes and run downwards, so the first hit is the longest. With 12
                // bytes left in three-byte text only 12, 9, 6 and 3 reach the set; the lengths
                // between end inside a character and cost one byte test.
                for (std::size_t len = std::min(d.longest, kw.size() - pos); len > 0; --len) {
                    // Only whole characters are words.
                    if (pos + len < kw.size() && (static_cast<unsigned char>(kw[pos + len]) & 0xC0) == 0x80) continue;
                    probe.assign(kw, pos, len);
                    if (d.set.count(probe)) {
                        take = len;
                        break;
                    }
                }
                // Nothing matched, so one character is stepped over, its length read from its lead
                // byte: 1 for the a of abc12, 3 for a lead byte of E4. The cut to what is left
                // keeps pos within the keyword, and take is at least 1, so the loop always moves
                // on.
                if (!take) {
                    const unsigned char c = static_cast<unsigned char>(kw[pos]);
                    take = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                    take = std::min(take, kw.size() - pos);
                }
                pos += take;
                ++words;
            }
        }
    }
    benchmark::DoNotOptimize(words);
    // An item is a keyword, as in BM_WordSeg, so the two items-per-second figures can be compared
    // directly.
    state.SetItemsProcessed(state.iterations() * kKeywords);
}
BENCHMARK(BM_Baseline_ForwardMaxMatch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Builds the dictionary and loads the models before any benchmark starts, so neither falls
    // into a measurement.
    TheData();
    // One iteration goes through all 2,000 keywords, so 4 ms per iteration is 2 us per keyword.
    return tamor_bench::RunWithRatios(argc, argv, {{"BM_WordSeg", "BM_Baseline_ForwardMaxMatch"}}, "us per keyword",
                                      kKeywords);
}
