/*
 * Turns Chinese text into phones, writes the recogniser's dictionary, user words and language
 * model, and renders phones as tones and noise. The character table feeds AsrDictionary,
 * TextReadings looks characters up in it, and SyllablePhones splits their syllables into numbers
 * from one phone list. Dictionary and renderings share those numbers, so a change in the list's
 * order changes both. The binary writers build their sections in memory first, since the head
 * holds offsets, and stamp the check last. StampAsrModelId runs once the files exist, as it reads
 * them back to compute the id they share.
 */
#include "tools/datagen/AsrLexicon.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include <zlib.h>

#include "asr/ModelCheck.h"
#include "asr/Scramble.h"
#include "tools/datagen/DataFile.h"
#include "tools/datagen/Rng.h"
#include "vi/com/util/ByteLayout.h"

namespace tamor_datagen {

namespace {

// Characters with their toneless readings; a few have two or three.
const struct {
    const char* ch;
    // The order matters: TextReadings takes the first, so 行 is rendered as xing and not as hang.
    const char* readings;  // blank-separated
} kChars[] = {
    // commands
    {"导", "dao"},
    {"航", "hang"},
    {"到", "dao"},
    {"去", "qu"},
    {"回", "hui"},
    {"家", "jia"},
    {"司", "si"},
    {"搜", "sou"},
    {"索", "suo"},
    {"周", "zhou"},
    {"边", "bian"},
    {"附", "fu"},
    {"近", "jin"},
    {"取", "qu"},
    {"消", "xiao"},
    {"置", "zhi"},
    {"加", "jia"},
    {"油", "you"},
    {"站", "zhan"},
    {"停", "ting"},
    {"车", "che"},
    {"场", "chang"},
    {"行", "xing hang"},
    {"医", "yi"},
    {"酒", "jiu"},
    {"店", "dian"},
    {"我", "wo"},
    {"要", "yao"},
    {"想", "xiang"},
    {"找", "zhao"},
    {"请", "qing"},
    {"帮", "bang"},
    {"的", "de di"},
    {"了", "le liao"},
    // cities
    {"京", "jing"},
    {"广", "guang"},
    {"州", "zhou"},
    {"深", "shen"},
    {"圳", "zhen"},
    {"成", "cheng"},
    {"都", "du dou"},
    {"杭", "hang"},
    {"上", "shang"},
    {"海", "hai"},
    {"武", "wu"},
    {"汉", "han"},
    // street words and suffixes
    {"人", "ren"},
    {"民", "min"},
    {"解", "jie"},
    {"放", "fang"},
    {"建", "jian"},
    {"设", "she"},
    {"和", "he huo hu"},
    {"平", "ping"},
    {"胜", "sheng"},
    {"利", "li"},
    {"中", "zhong"},
    {"山", "shan"},
    {"朝", "chao zhao"},
    {"阳", "yang"},
    {"光", "guang"},
    {"明", "ming"},
    {"新", "xin"},
    {"华", "hua"},
    {"文", "wen"},
    {"化", "hua"},
    {"友", "you"},
    {"谊", "yi"},
    {"长", "chang zhang"},
    {"江", "jiang"},
    {"黄", "huang"},
    {"河", "he"},
    {"东", "dong"},
    {"风", "feng"},
    {"红", "hong"},
    {"旗", "qi"},
    {"幸", "xing"},
    {"福", "fu"},
    {"团", "tuan"},
    {"结", "jie"},
    {"青", "qing"},
    {"年", "nian"},
    {"工", "gong"},
    {"农", "nong"},
    {"迎", "ying"},
    {"宾", "bin"},
    {"滨", "bin"},
    {"花", "hua"},
    {"园", "yuan"},
    {"学", "xue"},
    {"院", "yuan"},
    {"科", "ke"},
    {"技", "ji"},
    {"体", "ti"},
    {"育", "yu"},
    {"公", "gong"},
    {"健", "jian"},
    {"康", "kang"},
    {"金", "jin"},
    {"桥", "qiao"},
    {"银", "yin"},
    {"春", "chun"},
    {"晖", "hui"},
    {"珠", "zhu"},
    {"才", "cai"},
    {"翠", "cui"},
    {"微", "wei"},
    {"丰", "feng"},
    {"收", "shou"},
    {"振", "zhen"},
    {"兴", "xing"},
    {"复", "fu"},
    {"安", "an"},
    {"定", "ding"},
    {"永", "yong"},
    {"太", "tai"},
    {"路", "lu"},
    {"街", "jie"},
    {"大", "da"},
    {"道", "dao"},
    // syllables of generated names
    {"林", "lin"},
    {"宁", "ning"},
    {"远", "yuan"},
    {"清", "qing"},
    {"泰", "tai"},
    {"源", "yuan"},
    {"城", "cheng"},
    {"湖", "hu"},
    {"云", "yun"},
    {"松", "song"},
    {"石", "shi"},
    {"西", "xi"},
    {"南", "nan"},
    {"北", "bei"},
    {"龙", "long"},
    {"凤", "feng"},
    {"玉", "yu"},
    // numerals and the rest of the region's names
    {"一", "yi"},
    {"二", "er"},
    {"三", "san"},
    {"四", "si"},
    {"五", "wu"},
    {"六", "liu"},
    {"七", "qi"},
    {"八", "ba"},
    {"九", "jiu"},
    {"十", "shi"},
    {"无", "wu"},
    {"名", "ming"},
    {"市", "shi"},
    {"县", "xian"},
    {"区", "qu"},
    {"环", "huan"},
    {"岛", "dao"},
    {"服", "fu"},
    {"务", "wu"},
    // chain brands among the places
    {"肯", "ken"},
    {"德", "de"},
    {"基", "ji"},
    {"麦", "mai"},
    {"当", "dang"},
    {"劳", "lao"},
    {"星", "xing"},
    {"巴", "ba"},
    {"克", "ke"},
};

// Words spoken as one unit.
const struct {
    const char* word;
    // Blanks separate the syllables of one reading here, not alternatives as in kChars.
    const char* reading;
} kWords[] = {{"导航", "dao hang"}, {"北京", "bei jing"}, {"回家", "hui jia"}, {"公司", "gong si"}};

// In order from a to z; blanks separate syllables, so w is the three syllables "da bu liu".
const char* kLetters[26] = {"ei",    "bi",  "xi",    "di",    "yi",        "ai fu",    "ji",  "ai qi", "ai",
                            "jie",   "kei", "ai le", "ai mu", "en",        "ou",       "pi",  "qiu",   "a er",
                            "ai si", "ti",  "you",   "wei",   "da bu liu", "ai ke si", "wai", "zei"};
// Indexed by the digit, with blanks between alternatives as in kChars: 1 is yi or yao.
const char* kDigits[10] = {"ling", "yi yao", "er liang", "san", "si", "wu", "liu", "qi", "ba", "jiu"};

// A phone's number is its place here counted from 1, so sil is 1, b is 4 and NG is 32. The
// dictionary bytes, the state map's trees and the tone recipes are built on these numbers; moving
// or inserting a name means making all of them again.
const char* kPhoneNames[] = {"sil", "sp", "*",  "b",  "p", "m", "f", "d", "t", "n", "l", "g", "k", "h", "j", "q",
                             "x",   "zh", "ch", "sh", "r", "z", "c", "s", "a", "o", "e", "i", "u", "v", "N", "NG"};

// The closing zero is handled like a blank so that the last word is flushed too. Runs of blanks
// give no empty words.
std::vector<std::string> Split(const char* s) {
    std::vector<std::string> out;
    std::string cur;
    for (const char* p = s;; ++p) {
        if (*p == ' ' || *p == 0) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
            if (!*p) break;
        } else {
            cur += *p;
        }
    }
    return out;
}

// Every blank-separated alternative of a reading list is one reading of
// one syllable; a letter reading of several syllables is one reading.
std::vector<AsrReading> Alternatives(const char* readings) {
    std::vector<AsrReading> out;
    for (const std::string& s : Split(readings)) out.push_back({{s}});
    return out;
}

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Lets a function that returns bytes report and leave in one statement: the comma drops the false
// from Fail and returns this.
std::vector<unsigned char> Empty() { return {}; }

// The closing zero is scrambled and stored as well, so a text takes its length plus one byte and
// the next offset must count it.
void ScrambledText(const std::string& s, std::vector<unsigned char>* out) {
    for (unsigned char c : s) out->push_back(easr::ScrambleByte(c));
    out->push_back(easr::ScrambleByte(0));
}

}  // namespace

bool WriteAsrFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string* error) {
    return WriteDataFile(path, bytes, error);
}

namespace {

bool ReadAsrFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return Fail(error, path + ": " + std::strerror(errno));
    bytes->clear();
    unsigned char block[65536];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes->insert(bytes->end(), block, block + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed ? Fail(error, path + ": read failed") : true;
}

// The user words, which carry their check as their first line.
bool IsCheckedText(const std::vector<unsigned char>& b) {
    // Anything but kNone counts as text, a check that does not hold included. Such a file then
    // fails in PutAsrModelId with that reason instead of being handled as a binary model.
    std::size_t at = 0;
    return easr::CheckTextBytes(b.data(), b.size(), &at) != easr::ModelCheck::kNone;
}

// Rewrites the files one after another and stops at the first failure, so those before it already
// carry the new id.
bool PutAsrModelId(const std::vector<std::string>& paths, uint32_t id, std::string* error) {
    std::vector<unsigned char> b;
    for (const std::string& p : paths) {
        if (!ReadAsrFile(p, &b, error)) return false;
        if (IsCheckedText(b)) {
            if (!easr::StampTextModelId(&b, id)) return Fail(error, p + ": its check does not hold");
        } else if (!easr::StampModelId(&b, id)) {
            return Fail(error, p + ": no room for a model id in its preamble");
        }
        if (!WriteDataFile(p, b, error)) return false;
    }
    return true;
}

}  // namespace

// Reads all files for the id before changing one. The checksum runs on from file to file, so the
// order of the paths matters. Preambles are left out because the id itself is stored there, which
// lets a second stamping give the same id. The user words get the id but do not count towards it.
bool StampAsrModelId(const std::vector<std::string>& paths, std::string* error) {
    uLong crc = crc32(0L, Z_NULL, 0);
    std::vector<unsigned char> b;
    for (const std::string& p : paths) {
        if (!ReadAsrFile(p, &b, error)) return false;
        if (b.size() > easr::kModelPreamble && !IsCheckedText(b))
            crc = crc32(crc, b.data() + easr::kModelPreamble, static_cast<uInt>(b.size() - easr::kModelPreamble));
    }
    return PutAsrModelId(paths, static_cast<uint32_t>(crc), error);
}

// A source without an id is no failure: the targets stay as they are and the result is true.
bool CopyAsrModelId(const std::string& from, const std::vector<std::string>& to, std::string* error) {
    uint32_t id = 0;
    return !easr::ModelIdOfFile(from.c_str(), &id) || PutAsrModelId(to, id, error);
}

const std::vector<AsrCity>& AsrCities() {
    static const std::vector<AsrCity> c = {{"广州", 257, 19}, {"深圳", 340, 19}, {"北京", 131, 1},
                                           {"成都", 75, 23},  {"杭州", 179, 11}, {"南京", 315, 10},
                                           {"上海", 289, 9},  {"武汉", 218, 17}, {"西安", 233, 27}};
    return c;
}

const std::vector<std::string>& AsrCommandWords() {
    static const std::vector<std::string> w = {"导航", "到",   "去",     "回家",   "公司", "搜索", "周边", "附近",
                                               "取消", "设置", "加油站", "停车场", "银行", "医院", "酒店", "我要",
                                               "想",   "找",   "请",     "帮",     "的",   "了"};
    return w;
}

const std::vector<std::string>& AsrPhones() {
    static const std::vector<std::string> p(std::begin(kPhoneNames), std::end(kPhoneNames));
    return p;
}

// 0 means no such phone, which lets SyllablePhones use the result as a test. Case counts: n is the
// initial, 10, and N the final nasal, 31.
int AsrPhoneIndex(const std::string& name) {
    const auto& p = AsrPhones();
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i] == name) return static_cast<int>(i) + 1;
    return 0;
}

// Takes off the initial or glide, then the final nasal, and maps what is left letter by letter.
// xuan gives x v a N, zhuang gives zh u a NG, yang gives i a NG. The result has at least two
// phones whatever the input.
std::vector<int> SyllablePhones(const std::string& syl) {
    std::vector<int> out;
    std::string s = syl;
    std::size_t a = 0;
    bool palatal = false;
    // Tested first, because otherwise zh would be taken as the initial z with a stray h after it.
    if (s.compare(0, 2, "zh") == 0 || s.compare(0, 2, "ch") == 0 || s.compare(0, 2, "sh") == 0) {
        out.push_back(AsrPhoneIndex(s.substr(0, 2)));
        a = 2;
    } else if (!s.empty() && s[0] == 'y') {
        // y is the vowel i (or ü before u) gliding in
        a = 1;
        // The u is skipped along with the y because v already stands for it: yuan gives v a N.
        if (s.size() > 1 && s[1] == 'u') {
            out.push_back(AsrPhoneIndex("v"));
            a = 2;
        } else if (s.size() > 1 && s[1] != 'i') {
            out.push_back(AsrPhoneIndex("i"));
        }
    } else if (!s.empty() && s[0] == 'w') {
        a = 1;
        // Before u the glide would only repeat the vowel, so wu adds nothing here, while wei gives
        // u e i.
        if (s.size() > 1 && s[1] != 'u') out.push_back(AsrPhoneIndex("u"));
    } else if (!s.empty() && AsrPhoneIndex(s.substr(0, 1)) && std::strchr("aoeiuv", s[0]) == nullptr &&
               !(s[0] == 'n' && s.size() == 1)) {
        palatal = s[0] == 'j' || s[0] == 'q' || s[0] == 'x';
        out.push_back(AsrPhoneIndex(s.substr(0, 1)));
        a = 1;
    }
    std::string fin = s.substr(a);
    // The final nasals are phones of their own, so they are cut off before the letter loop, which
    // would turn them into the initials n and g.
    std::string coda;
    if (fin.size() >= 2 && fin.compare(fin.size() - 2, 2, "ng") == 0) {
        coda = "NG";
        fin.resize(fin.size() - 2);
    } else if (!fin.empty() && fin.back() == 'n') {
        coda = "N";
        fin.pop_back();
    }
    for (std::size_t i = 0; i < fin.size(); ++i) {
        char c = fin[i];
        if (c == 'u' && palatal && i == 0) c = 'v';  // ju, que, xuan
        const int p = AsrPhoneIndex(std::string(1, c));
        if (p) out.push_back(p);
    }
    if (!coda.empty()) out.push_back(AsrPhoneIndex(coda));
    if (out.empty()) out.push_back(AsrPhoneIndex("e"));
    // The network leaves out pronunciations under two phones, so a syllable
    // of one (yi, yu, wu) says it twice: the set has no glide to lead in
    // with, and a long vowel is what is heard anyway.
    if (out.size() == 1) out.push_back(out[0]);
    return out;
}

// The lead byte gives the length, E5 for instance meaning 3 bytes. The text is expected to be
// valid UTF-8; a character cut off at the end comes out short.
std::vector<std::string> Utf8Chars(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// Merges the tables in a map keyed by the word's UTF-8 bytes. The resulting order puts digits
// before letters and both before Chinese, and the binary search in TextReadings depends on it. A
// character listed twice in kChars keeps its first row.
std::vector<AsrEntry> AsrDictionary() {
    std::map<std::string, std::vector<AsrReading>> m;
    for (const auto& c : kChars)
        if (!m.count(c.ch)) m[c.ch] = Alternatives(c.readings);
    for (const auto& w : kWords) m[w.word] = {{Split(w.reading)}};
    for (int i = 0; i < 26; ++i) m[std::string(1, static_cast<char>('a' + i))] = {{Split(kLetters[i])}};
    for (int i = 0; i < 10; ++i) m[std::string(1, static_cast<char>('0' + i))] = Alternatives(kDigits[i]);
    std::vector<AsrEntry> out;
    for (auto& e : m) out.push_back({e.first, e.second});
    return out;  // std::map keeps byte order
}

// Looks up single characters, never whole words, and takes the first reading of each. Empty text,
// a capital letter or an unlisted character gives false, with the readings found so far left in
// the output. The dictionary is built once, on the first call.
bool TextReadings(const std::string& text, std::vector<AsrReading>* all) {
    static const std::vector<AsrEntry> dict = AsrDictionary();
    all->clear();
    for (const std::string& ch : Utf8Chars(text)) {
        auto it = std::lower_bound(dict.begin(), dict.end(), ch,
                                   [](const AsrEntry& e, const std::string& w) { return e.word < w; });
        if (it == dict.end() || it->word != ch) return false;
        all->push_back(it->readings[0]);
    }
    return !all->empty();
}

// SyllablePhones doubles a lone phone, so such a syllable shows as a list with one distinct value:
// yi is i i, while an is a N.
bool HoldsOnePhoneSyllable(const std::string& text) {
    std::vector<AsrReading> r;
    if (!TextReadings(text, &r)) return false;
    for (const AsrReading& reading : r)
        for (const std::string& s : reading.syllables)
            if (const std::vector<int> p = SyllablePhones(s); std::set<int>(p.begin(), p.end()).size() == 1)
                return true;
    return false;
}

bool WriteAsrDictionary(const std::string& path, const std::vector<AsrEntry>& entries, std::string* error) {
    const std::vector<unsigned char> bytes = AsrDictionaryBytes(entries, error);
    return !bytes.empty() && WriteDataFile(path, bytes, error);
}

std::vector<unsigned char> AsrDictionaryBytes(const std::vector<AsrEntry>& entries, std::string* error) {
    std::vector<AsrEntry> sorted = entries;
    std::sort(sorted.begin(), sorted.end(),
              [](const AsrEntry& a, const AsrEntry& b) { return std::strcmp(a.word.c_str(), b.word.c_str()) < 0; });
    _tamor_vi::CVByteWriter index, pronIndex, prons;
    std::vector<unsigned char> texts;
    int nPron = 0;
    for (const AsrEntry& e : sorted) {
        if (e.readings.empty() || e.readings.size() > 10) return Fail(error, e.word + ": 1 to 10 readings"), Empty();
        // Eight bytes for each word: the text's offset, the number of its first pronunciation, how
        // many there are, and a zero. A word's pronunciations have consecutive numbers, so first
        // and count are enough to find them.
        index.S32(static_cast<int32_t>(texts.size()));
        index.U16(static_cast<uint16_t>(nPron));
        index.U8(static_cast<uint8_t>(e.readings.size()));
        index.U8(0);
        ScrambledText(e.word, &texts);
        for (const AsrReading& r : e.readings) {
            std::vector<int> phones;
            for (const std::string& s : r.syllables) {
                const std::vector<int> p = SyllablePhones(s);
                phones.insert(phones.end(), p.begin(), p.end());
            }
            // The offset is taken before the bytes go in and points at the length byte. 北京 is
            // stored as 6 4 27 28 15 28 32: six phones, then b e i j i NG.
            pronIndex.S32(static_cast<int32_t>(prons.Pos()));
            prons.U8(static_cast<uint8_t>(phones.size()));
            for (int p : phones) prons.U8(static_cast<uint8_t>(p));
            ++nPron;
        }
    }
    // The index holds pronunciation numbers in 16 bits.
    if (nPron > 65535) return Fail(error, "too many pronunciations"), Empty();
    // Offsets count from the end of the head, at byte 256 + 14 * 4 = 312. Each section starts
    // where the one before it ends, so these sums must keep the order of the Bytes calls below.
    // The head names the word texts before the pronunciations, although the file holds them after.
    const int32_t wdIdxSt = 0, wdIdxEd = static_cast<int32_t>(index.Pos());
    const int32_t pronIdxSt = wdIdxEd, pronIdxEd = pronIdxSt + static_cast<int32_t>(pronIndex.Pos());
    const int32_t pronSt = pronIdxEd, pronEd = pronSt + static_cast<int32_t>(prons.Pos());
    const int32_t wdSt = pronEd, wdEd = wdSt + static_cast<int32_t>(texts.size());
    _tamor_vi::CVByteWriter f;
    f.FixedText("tamor-navi pronunciation dictionary", 256);
    for (int32_t v : {wdIdxSt, wdIdxEd, pronIdxSt, pronIdxEd, wdSt, wdEd, pronSt, pronEd, 0, 0,
                      static_cast<int32_t>(sorted.size()), static_cast<int32_t>(AsrPhones().size()), wdEd, 0})
        f.S32(v);
    f.Bytes(index.Data().data(), index.Pos());
    f.Bytes(pronIndex.Data().data(), pronIndex.Pos());
    f.Bytes(prons.Data().data(), prons.Pos());
    f.Bytes(texts.data(), texts.size());
    std::vector<unsigned char> names;
    for (const std::string& n : AsrPhones()) ScrambledText(n, &names);
    f.Bytes(names.data(), names.size());
    std::vector<unsigned char> b = f.Take();
    easr::StampModelCheck(&b);
    return b;
}

// The pause closes the last syllable too, and only the trailing blank is dropped: bei gives "b e i
// sp". Phone numbers start at 1, hence the p - 1.
std::string UserPronText(const AsrReading& r) {
    std::string s;
    for (const std::string& syl : r.syllables) {
        for (int p : SyllablePhones(syl)) s += AsrPhones()[static_cast<std::size_t>(p - 1)] + " ";
        s += "sp ";
    }
    if (!s.empty()) s.pop_back();
    return s;
}

bool WriteAsrUserWords(const std::string& path, std::vector<AsrUserWord> words, std::string* error) {
    // Stable, so several readings of one word keep the order in which the caller gave them.
    std::stable_sort(words.begin(), words.end(), [](const AsrUserWord& a, const AsrUserWord& b) {
        return std::strcmp(a.word.c_str(), b.word.c_str()) < 0;
    });
    std::string text;
    for (const AsrUserWord& w : words) text += w.word + "\t" + UserPronText(w.reading) + "\n";
    // The check of its bytes first, as the binary model files carry one.
    return WriteDataFile(path, easr::StampTextCheck(text), error);
}

// Stores a trigram model as one run of positions: words first, then word pairs sorted by history,
// then triples sorted by pair. Each position has a word, a cost, a back-off cost and the position
// of its first successor, in four parallel arrays that must grow together.
bool WriteAsrLanguageModel(const std::string& path, const std::vector<std::vector<std::string>>& sentences,
                           std::string* error) {
    std::set<std::string> vocab = {"<s>", "</s>"};
    for (const auto& s : sentences) vocab.insert(s.begin(), s.end());
    if (vocab.size() > 65535) return Fail(error, "too many words for a language model");
    const std::vector<std::string> words(vocab.begin(), vocab.end());
    std::map<std::string, int> num;
    for (std::size_t i = 0; i < words.size(); ++i) num[words[i]] = static_cast<int>(i);
    const int nWd = static_cast<int>(words.size());
    std::vector<double> uni(static_cast<std::size_t>(nWd), 0);
    std::map<std::pair<int, int>, double> bi;
    std::map<std::tuple<int, int, int>, double> tri;
    double total = 0;
    for (const auto& s : sentences) {
        // Each sentence is counted between its own marks, so no pair or triple crosses into the
        // next. Two words make 4 single counts, 3 pairs and 2 triples.
        std::vector<int> w = {num["<s>"]};
        for (const auto& x : s) w.push_back(num[x]);
        w.push_back(num["</s>"]);
        for (std::size_t i = 0; i < w.size(); ++i) {
            uni[static_cast<std::size_t>(w[i])] += 1;
            total += 1;
            if (i >= 1) bi[{w[i - 1], w[i]}] += 1;
            if (i >= 2) tri[std::make_tuple(w[i - 2], w[i - 1], w[i])] += 1;
        }
    }
    // Costs are 10 × −ln p in a byte; absolute discounting of 0.5 leaves the
    // back-off mass.
    auto cost = [](double p) {
        // Rounds to the nearest step and clamps to a byte: p = 1 costs 0, p = 0.5 costs 7, and
        // very small values stop at 255.
        const double c = std::floor(-10.0 * std::log(p) + 0.5);
        return static_cast<uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c);
    };
    const double D = 0.5;
    std::vector<uint16_t> word;
    std::vector<uint8_t> score, backoff;
    std::vector<int32_t> child;
    for (int w = 0; w < nWd; ++w) {
        word.push_back(static_cast<uint16_t>(w));
        // Half a count is added for each word, and the divisor grows by the same amount, so the
        // shares still sum to 1.
        score.push_back(cost((uni[static_cast<std::size_t>(w)] + 0.5) / (total + 0.5 * nWd)));
    }
    // Bigram positions by history, then trigram positions by bigram.
    std::vector<std::pair<int, int>> bigrams;
    for (const auto& b : bi) bigrams.push_back(b.first);  // map order: by h, then w
    std::vector<double> histCount(static_cast<std::size_t>(nWd), 0), histTypes(static_cast<std::size_t>(nWd), 0);
    for (const auto& b : bi) {
        // Sums the pairs that follow a word instead of using its own count, which leaves the end
        // mark at 0 as nothing follows it.
        histCount[static_cast<std::size_t>(b.first.first)] += b.second;
        histTypes[static_cast<std::size_t>(b.first.first)] += 1;
    }
    const int nBi = static_cast<int>(bigrams.size());
    std::map<std::pair<int, int>, double> triCount, triTypes;
    for (const auto& t : tri) {
        triCount[{std::get<0>(t.first), std::get<1>(t.first)}] += t.second;
        triTypes[{std::get<0>(t.first), std::get<1>(t.first)}] += 1;
    }
    int pos = nWd;
    for (int h = 0; h < nWd; ++h) {
        // A word's successors run from its child up to the next position's child, so a word
        // without any gets an empty range. pos starts at nWd because the words themselves fill 0
        // to nWd - 1.
        child.push_back(pos);
        const double c = histCount[static_cast<std::size_t>(h)];
        // Takes back what discounting removed. Pairs seen 3 and 1 times after a word keep 2.5 / 4
        // and 0.5 / 4, together 0.75, and the back-off gets 0.5 * 2 / 4 = 0.25, a cost of 14.
        backoff.push_back(c > 0 ? cost(D * histTypes[static_cast<std::size_t>(h)] / c) : 0);
        for (const auto& b : bigrams)
            if (b.first == h) ++pos;
    }
    int tpos = nWd + nBi;
    for (const auto& b : bigrams) {
        word.push_back(static_cast<uint16_t>(b.second));
        score.push_back(cost((bi[b] - D) / histCount[static_cast<std::size_t>(b.first)]));
        child.push_back(tpos);
        const double c = triCount.count(b) ? triCount[b] : 0;
        backoff.push_back(c > 0 ? cost(D * triTypes[b] / c) : 0);
        for (const auto& t : tri)
            if (std::get<0>(t.first) == b.first && std::get<1>(t.first) == b.second) ++tpos;
    }
    // Map order is by pair and then by word, which matches the positions counted above. tpos now
    // stands at the end of all positions: it closes the last pair's range and gives each triple an
    // empty one.
    for (const auto& t : tri) {
        word.push_back(static_cast<uint16_t>(std::get<2>(t.first)));
        score.push_back(cost((t.second - D) / triCount[{std::get<0>(t.first), std::get<1>(t.first)}]));
        child.push_back(tpos);
        backoff.push_back(0);
    }
    _tamor_vi::CVByteWriter d;
    std::vector<unsigned char> texts;
    // Six sections as start and end pairs, each end being the next start. With 5 words and 12
    // positions, the text offsets end at 20, the word numbers at 44, the costs at 56, the children
    // at 104 and the back-offs at 116.
    int32_t sec[12];
    sec[0] = static_cast<int32_t>(d.Pos());
    for (const std::string& w : words) {
        d.S32(static_cast<int32_t>(texts.size()));
        ScrambledText(w, &texts);
    }
    sec[1] = sec[2] = static_cast<int32_t>(d.Pos());
    for (uint16_t w : word) d.U16(w);
    sec[3] = sec[4] = static_cast<int32_t>(d.Pos());
    for (uint8_t s : score) d.U8(s);
    sec[5] = sec[6] = static_cast<int32_t>(d.Pos());
    for (int32_t c : child) d.S32(c);
    sec[7] = sec[8] = static_cast<int32_t>(d.Pos());
    for (uint8_t b : backoff) d.U8(b);
    sec[9] = sec[10] = static_cast<int32_t>(d.Pos());
    d.Bytes(texts.data(), texts.size());
    sec[11] = static_cast<int32_t>(d.Pos());
    _tamor_vi::CVByteWriter f;
    f.FixedText("tamor-navi language model", 256);
    // The start mark's number goes into the low 16 bits of the ninth value and the end mark's into
    // the high 16: 3 and 2 give 131075.
    const int32_t head[10] = {
        0, 0, nWd, nWd, nBi, static_cast<int32_t>(tri.size()), 0, 0, num["<s>"] | (num["</s>"] << 16), 0};
    for (int32_t v : head) f.S32(v);
    for (int32_t v : sec) f.S32(v);
    f.S32(static_cast<int32_t>(d.Pos()));
    f.Bytes(d.Data().data(), d.Pos());
    std::vector<unsigned char> b = f.Take();
    easr::StampModelCheck(&b);
    return WriteDataFile(path, b, error);
}

// Phone 4 gets 774 Hz, 2642 Hz and 90 ms. The remainders keep the tones within 250 to 949 Hz and
// 1150 to 3649 Hz, below the 4 kHz limit of 8 kHz sound, and the length within 60 to 150 ms.
PhoneRecipe AsrPhoneRecipe(int phone) {
    // Distinct tone pairs: the first below 1 kHz, the second above.
    return {250.0 + (phone * 131) % 700, 1150.0 + (phone * 373) % 2500, 60 + (phone * 53) % 91};
}

// Writes quiet, the phones one after another, then quiet, at 8 samples a millisecond. Ends are
// sample counts from the very beginning, the lead included, and the last equals speechEnd.
// phoneEnds may be null; the other outputs may not.
void RenderAsrUtterance(const std::vector<int>& phones, uint64_t seed, int leadMs, int tailMs,
                        std::vector<int16_t>* samples, int* speechStart, int* speechEnd, std::vector<int>* phoneEnds,
                        int lengthJitterPercent) {
    Rng rng(seed);
    auto noise = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const double v = rng.Gauss() * 14.0;
            samples->push_back(static_cast<int16_t>(std::lround(std::max(-32768.0, std::min(32767.0, v)))));
        }
    };
    samples->clear();
    if (phoneEnds) phoneEnds->clear();
    noise(leadMs * 8);
    *speechStart = static_cast<int>(samples->size());
    const int sil = AsrPhoneIndex("sil"), sp = AsrPhoneIndex("sp"), wild = AsrPhoneIndex("*");
    for (int p : phones) {
        const PhoneRecipe r = AsrPhoneRecipe(p);
        int n = r.ms * 8;
        if (lengthJitterPercent > 0)
            n = static_cast<int>(std::lround(n * (1.0 + (2 * rng.Unit() - 1) * lengthJitterPercent / 100.0)));
        // Phones without sound become noise as quiet as the lead, but still take their length and
        // an entry in phoneEnds, which keeps that list in step with phones.
        if (p == sil || p == sp || p == wild) {
            noise(n);
            if (phoneEnds) phoneEnds->push_back(static_cast<int>(samples->size()));
            continue;
        }
        for (int i = 0; i < n; ++i) {
            // Short ramps keep the phone edges from clicking.
            const double ramp = std::min(1.0, std::min(i, n - 1 - i) / 80.0);
            // Time starts again at 0 for each phone, so both tones begin at phase zero. The ramp
            // reaches full height after 80 samples, 10 ms, and the tones peak at no more than
            // 8600, well within 16 bits.
            const double t = i / 8000.0;
            const double v = ramp * (5200.0 * std::sin(2 * M_PI * r.f1 * t) + 3400.0 * std::sin(2 * M_PI * r.f2 * t)) +
                             rng.Gauss() * 60.0;
            samples->push_back(static_cast<int16_t>(std::lround(std::max(-32768.0, std::min(32767.0, v)))));
        }
        if (phoneEnds) phoneEnds->push_back(static_cast<int>(samples->size()));
    }
    *speechEnd = static_cast<int>(samples->size());
    noise(tailMs * 8);
}

// Each syllable is followed by sp, the last one too: 北京 gives b e i sp j i NG sp. A word that
// cannot be read ends the call with false and leaves the phones of the words before it.
bool AsrSpokenPhones(const std::vector<std::string>& words, std::vector<int>* phones) {
    phones->clear();
    const int sp = AsrPhoneIndex("sp");
    for (const std::string& w : words) {
        std::vector<AsrReading> r;
        if (!TextReadings(w, &r)) return false;
        for (const AsrReading& reading : r)
            for (const std::string& s : reading.syllables) {
                for (int p : SyllablePhones(s)) phones->push_back(p);
                phones->push_back(sp);
            }
    }
    return true;
}

}  // namespace tamor_datagen
