// Person names: the steps that join a Chinese name of two or three
// characters, or a transliterated name of several, into one word by
// comparing sums of per-character scores from the name model.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/search/wordseg-lite/wordseglite.h"

namespace {

// Loads a table of per-character scores and uses it to merge neighbouring words of a segmented
// text into person names. Each word gets four scores: as the first, a middle or the last part of a
// name, and as a word outside one. The higher sum wins, and a merge goes ahead when the name
// reading beats or ties its rivals. The parser must have filled the model before either pass runs.
// chumanname_process handles Chinese names and fhumanname_process transliterated ones, both
// editing the same word list in place, and the second leaves words already flagged as joined
// alone.
constexpr long long kMissing = 34021;     // may hold the position, not in the table
constexpr long long kForbidden = 253284;  // the word's properties do not allow the position
// Both sizes include the terminator, so a character entry holds at most 3 bytes and a rule at most
// 21.
constexpr int kCharField = 4, kRuleField = 22;
constexpr int kChinese = 1, kTransliterated = 0;

// Through the segmenter's log, as its other failures.
void NameSay(const char* text) { wordseglite_say(text); }

int32_t NameLe32(const unsigned char* p) {
    // Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more would
    // otherwise be shifted into the sign bit of an int.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Byte order of a text of len bytes against a zero-terminated field.
int CompareField(const char* text, int len, const char* field, int fieldSize) {
    const int fl = static_cast<int>(strnlen(field, static_cast<size_t>(fieldSize)));
    const int c = std::memcmp(text, field, static_cast<size_t>(std::min(len, fl)));
    if (c) return c;
    // When one string is a prefix of the other, the shorter sorts first. The tables must be sorted
    // in this same unsigned byte order, or the binary search misses entries.
    return len < fl ? -1 : (len > fl ? 1 : 0);
}

// The index of text in a sorted table of fields, or -1.
int FindField(const char* table, int count, int fieldSize, const char* text, int len) {
    int lo = 0, hi = count - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = CompareField(text, len, table + static_cast<size_t>(mid) * fieldSize, fieldSize);
        if (c == 0) return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

// Indexes 0, 1 and 2 score the word as first, middle and last part of a name, and 3 as a word
// outside any name. Sums are long long, so adding many 32-bit scores and penalties does not
// overflow.
struct Scores {
    long long s[4] = {0, 0, 0, 0};
};

// Scores of one word: the single-character table for a word shorter than
// `single` bytes, the multi-character scores otherwise or when it is not
// there. false when they cannot be computed.
bool WordScores(const wordseglite_humanname_t* hn, bool chinese, const char* text, int len, int property, int single,
                Scores* out) {
    if (chinese) {
        // A word found here takes its scores straight from the table and its property is not
        // consulted; the property counts in the fallback below. A limit of 5 lets 4-byte words try
        // too, but the lookup refuses anything over 3 bytes, so they fall through.
        if (len < single && wordseglite_get_nameprob(hn->ppszCname, hn->iCnameCount, hn->piCprob, text, len, out->s))
            return true;
        return wordseglite_get_multinameprob(hn->ppszCname, hn->iCnameCount, hn->piCprob, text, len, property, kChinese,
                                             out->s) == 1;
    }
    if (len < single) {
        if (wordseglite_get_nameprob(hn->ppszFname, hn->iFnameCount, hn->piFprob, text, len, out->s)) return true;
        // A short word not in the transliteration table is scored from the Chinese table instead,
        // still under the transliterated rules, while longer words stay with the transliteration
        // table.
        return wordseglite_get_multinameprob(hn->ppszCname, hn->iCnameCount, hn->piCprob, text, len, property,
                                             kTransliterated, out->s) == 1;
    }
    return wordseglite_get_multinameprob(hn->ppszFname, hn->iFnameCount, hn->piFprob, text, len, property,
                                         kTransliterated, out->s) == 1;
}

bool InRules(const char (*rules)[22], int count, const char* text, int len) {
    return wordseglite_humanname_check_exist(rules, count, text, len) == 1;
}

bool IsNoWord(const wordseglite_inner_t* in, int i) { return in->piProperty[i] & WSL_PROP_NOWORD; }

void JoinName(wordseglite_inner_t* in, int i, int n, int flags) {
    // The join comes first because afterwards index i stands for the whole name, and the flags
    // belong to that word. They are or-ed in, so flags already set there remain.
    wordseglite_join(in, i, n);
    in->piFlag[i] |= flags;
}

}  // namespace

void wordseglite_free_humanname_model(wordseglite_humanname_t** hn) {
    if (!hn || !*hn) return;
    wordseglite_humanname_t* h = *hn;
    // free accepts null, so this also releases a model whose allocation stopped halfway, as long
    // as the struct was zeroed first.
    std::free(h->ppszCname);
    std::free(h->ppszFname);
    std::free(h->piCprob);
    std::free(h->piFprob);
    std::free(h->ppszLeftRule);
    std::free(h->ppszRightRule);
    std::free(h);
    *hn = nullptr;
}

int wordseglite_parse_humanname_model(wordseglite_model_t* model, const unsigned char* bytes, long size) {
    if (!model || !bytes) {
        NameSay("wordseglite_load_humanname_model():paramter is NULL.\n");
        return 0;
    }
    if (size < 16) {
        NameSay("can not open name.bin\n");
        NameSay("humanname_load_model unsuccess.\n");
        return 0;
    }
    // The file is four little-endian counts, then the two character tables, their two score tables
    // and the two rule tables. A name entry takes 4 bytes of text and 16 of scores, hence 20, and
    // a rule takes 22. With counts 2, 1, 1, 1 the need is 16 + 60 + 44 = 120 bytes.
    const int32_t nc = NameLe32(bytes), nf = NameLe32(bytes + 4), nl = NameLe32(bytes + 8), nr = NameLe32(bytes + 12);
    // The four counts against the file's size before anything is allocated.
    const long long need = 16 + 20LL * (static_cast<long long>(nc) + nf) + 22LL * (static_cast<long long>(nl) + nr);
    // Negative counts are tested on their own because they could pull the computed need below the
    // real size. Bytes beyond the need are accepted and ignored.
    if (nc < 0 || nf < 0 || nl < 0 || nr < 0 || need > size) {
        if (nc < 0 || nf < 0 || nl < 0 || nr < 0) NameSay("malloc pWordsegliteModel error.\n");
        if (nc >= 0 && nf >= 0 && nl >= 0 && nr >= 0) NameSay("fread ppszCname error\n");
        NameSay("humanname_load_model unsuccess.\n");
        return 0;
    }
    // Zeroed memory matters here: the cleanup after a failed allocation frees all six pointers,
    // set or not.
    wordseglite_humanname_t* h = static_cast<wordseglite_humanname_t*>(std::calloc(1, sizeof(wordseglite_humanname_t)));
    if (!h) {
        NameSay("can not malloc m_pHumanname\n");
        NameSay("humanname_load_model unsuccess.\n");
        return 0;
    }
    // An empty table still asks for one byte, because malloc(0) may return null and null is read
    // below as a failure.
    auto alloc = [](long long n, size_t each) { return std::malloc(n ? static_cast<size_t>(n) * each : 1); };
    h->ppszCname = static_cast<char(*)[4]>(alloc(nc, kCharField));
    h->ppszFname = static_cast<char(*)[4]>(alloc(nf, kCharField));
    h->piCprob = static_cast<int32_t*>(alloc(4LL * nc, sizeof(int32_t)));
    h->piFprob = static_cast<int32_t*>(alloc(4LL * nf, sizeof(int32_t)));
    h->ppszLeftRule = static_cast<char(*)[22]>(alloc(nl, kRuleField));
    h->ppszRightRule = static_cast<char(*)[22]>(alloc(nr, kRuleField));
    const char* failure = !h->ppszCname       ? "malloc ppszCname unsuccess.\n"
                          : !h->ppszFname     ? "malloc ppszFname unsuccess.\n"
                          : !h->piCprob       ? "malloc pWordsegliteModel error.\n"
                          : !h->piFprob       ? "malloc pWordsegliteModel error.\n"
                          : !h->ppszLeftRule  ? "malloc ppszLeftRule unsuccess.\n"
                          : !h->ppszRightRule ? "malloc ppszRightRule unsuccess.\n"
                                              : nullptr;
    if (failure) {
        NameSay(failure);
        NameSay("humanname_load_model unsuccess.\n");
        wordseglite_free_humanname_model(&h);
        return 0;
    }
    h->iCnameCount = nc;
    h->iFnameCount = nf;
    h->iLeftCount = nl;
    h->iRightCount = nr;
    const unsigned char* p = bytes + 16;
    // Strings are kept only within their fields: the last byte of each
    // field is its terminator, whatever the file holds there.
    auto fields = [&p](char* dst, int32_t n, int field) {
        std::memcpy(dst, p, static_cast<size_t>(n) * static_cast<size_t>(field));
        for (int32_t i = 0; i < n; ++i) dst[static_cast<size_t>(i) * field + field - 1] = 0;
        p += static_cast<size_t>(n) * static_cast<size_t>(field);
    };
    auto ints = [&p](int32_t* dst, long long n) {
        for (long long i = 0; i < n; ++i) dst[i] = NameLe32(p + 4 * i);
        p += 4 * n;
    };
    fields(&h->ppszCname[0][0], nc, kCharField);
    fields(&h->ppszFname[0][0], nf, kCharField);
    ints(h->piCprob, 4LL * nc);
    ints(h->piFprob, 4LL * nf);
    fields(&h->ppszLeftRule[0][0], nl, kRuleField);
    fields(&h->ppszRightRule[0][0], nr, kRuleField);
    // The old model is released once the new one is complete, so a failed parse leaves the model
    // in use untouched. The pointer must therefore be null or a valid model on entry.
    wordseglite_free_humanname_model(&model->m_pHumanname);
    model->m_pHumanname = h;
    return 1;
}

int wordseglite_load_humanname_model(wordseglite_model_t* model, const char* path) {
    if (!model || !path) {
        NameSay("wordseglite_load_humanname_model():paramter is NULL.\n");
        return 0;
    }
    unsigned char* bytes = nullptr;
    long size = 0;
    if (!wordseglite_read_file(path, &bytes, &size)) {
        char line[512];
        std::snprintf(line, sizeof line, "can not open %s\n", path);
        NameSay(line);
        NameSay("humanname_load_model unsuccess.\n");
        return 0;
    }
    const int ok = wordseglite_parse_humanname_model(model, bytes, size);
    // The parser copies everything it keeps, so the file buffer can go whether or not it
    // succeeded.
    std::free(bytes);
    return ok;
}

// Returns 1 and fills scores when the character is in the table. On 0, for an unknown character as
// for bad arguments, scores is left as it was, so callers must set it beforehand or not read it.
int wordseglite_get_nameprob(const char (*table)[4], int count, const int32_t* probs, const char* text, int len,
                             long long scores[4]) {
    if (!text || len <= 0 || count < 0 || !scores || (count > 0 && (!table || !probs))) {
        NameSay("wordseglite_get_nameprob():paramter is illegal.\n");
        return 0;
    }
    if (len > kCharField - 1 || count == 0) return 0;
    const int at = FindField(&table[0][0], count, kCharField, text, len);
    if (at < 0) return 0;
    // Each table entry owns four consecutive scores, so entry 2 has probs[8] to probs[11].
    for (int k = 0; k < 4; ++k) scores[k] = probs[4 * at + k];
    return 1;
}

int wordseglite_humanname_check_exist(const char (*rules)[22], int count, const char* text, int len) {
    if (!text || len <= 0 || count < 0 || (count > 0 && !rules)) {
        NameSay("wordseglite_humanname_check_exist():paramter is illegal.\n");
        return 0;
    }
    // A longer text cannot equal a rule, as a field holds 21 bytes at most, or seven characters of
    // three bytes each.
    if (len > kRuleField - 1 || count == 0) return 0;
    return FindField(&rules[0][0], count, kRuleField, text, len) >= 0 ? 1 : 0;
}

int wordseglite_antiname_exist(const wordseglite_model_t* model, const char* text, int len) {
    if (!model || !text || len <= 0) {
        NameSay("wordseglite_antiname_exist():param error\n");
        return 0;
    }
    // The second dictionary is optional, and without it no string is barred from being a name.
    // With it, an entry bars the name when its value is WSL_ADJUST_KEEP; other values have no
    // effect here.
    if (!model->m_pDict2) return 0;
    return wordseglite_dict_exact(model->m_pDict2, text, len) == WSL_ADJUST_KEEP ? 1 : 0;
}

// Builds a word's four scores by adding up its characters, with penalties for unknown characters
// and for positions the word's property rules out. Returns 0 for bad arguments alone; an unknown
// character still gives a score and 1.
int wordseglite_get_multinameprob(const char (*table)[4], int count, const int32_t* probs, const char* text, int len,
                                  int property, int mode, long long scores[4]) {
    if (!text || len <= 0 || count < 0 || !scores || (count > 0 && (!table || !probs))) {
        NameSay("wordseglite_get_multinameprob():paramter is illegal.\n");
        return 0;
    }
    for (int k = 0; k < 4; ++k) scores[k] = 0;
    if (mode == kChinese) {
        // A word with no name property keeps four zeros and still counts as scored, so it adds
        // nothing to either side of a comparison.
        if (!(property & (WSL_PROP_SURNAME | WSL_PROP_GIVEN_LAST))) return 1;
        int chars = 0;
        // The loop ends because a byte that starts no valid sequence counts as a character of
        // length 1.
        for (int pos = 0; pos < len;) {
            const int cl = wordseglite_get_hanzi_len_utf8(text, len, pos);
            long long l[4] = {0, 0, 0, 0};
            const bool found = wordseglite_get_nameprob(table, count, probs, text + pos, cl, l) == 1;
            const bool whole = cl == len;
            scores[0] += (property & WSL_PROP_SURNAME) ? -kMissing : -kForbidden;
            scores[1] += -kMissing;
            if (!(property & WSL_PROP_GIVEN_LAST))
                scores[2] += -kForbidden;
            else
                scores[2] += !found ? -kMissing : (whole ? l[2] : l[1]);
            scores[3] += found ? l[3] : -kForbidden;
            ++chars;
            pos += cl;
        }
        // Longer words add up more penalties, and this bonus offsets part of that; it is 0 for one
        // character. For a two-character given name with one character at -2500 and one unknown,
        // the sum is -2500 - 34021 + 20794 = -15727.
        if (property & WSL_PROP_GIVEN_LAST) scores[2] += static_cast<long long>(30000.0 * std::log(double(chars)));
        return 1;
    }
    if (!(property & (WSL_PROP_F_BEGIN | WSL_PROP_F_MIDDLE | WSL_PROP_F_END))) return 1;
    for (int pos = 0, k = 0; pos < len; ++k) {
        const int cl = wordseglite_get_hanzi_len_utf8(text, len, pos);
        long long l[4] = {0, 0, 0, 0};
        const bool found = wordseglite_get_nameprob(table, count, probs, text + pos, cl, l) == 1;
        const bool whole = cl == len;
        // The word's opening character uses its first-position score and later ones their middle
        // score. The outside score s[3] is built from the same values, so a word allowed to begin
        // a name gets equal s[0] and s[3]: -1000 and -1000 give -2000 for both.
        const long long first = k == 0 ? l[0] : l[1];
        scores[0] += !(property & WSL_PROP_F_BEGIN) ? -kForbidden : (!found ? -kMissing : first);
        scores[1] += !(property & WSL_PROP_F_MIDDLE) ? -kForbidden : (!found ? -kMissing : l[1]);
        scores[2] += !(property & WSL_PROP_F_END) ? -kForbidden : (!found ? -kMissing : (whole ? l[2] : l[1]));
        scores[3] += !found ? -kMissing : first;
        pos += cl;
    }
    return 1;
}

int wordseglite_judge_3cnname(const wordseglite_model_t* model, const char* text, const wordseglite_part_t* c1,
                              const wordseglite_part_t* c2, const wordseglite_part_t* c3, int mode) {
    if (!model || !model->m_pHumanname || !text || !c1 || !c2 || !c3 || c1->iOffset < 0 || c2->iOffset < 0 ||
        c3->iOffset < 0 || c1->iLength <= 0 || c2->iLength <= 0 || c3->iLength <= 0) {
        NameSay("wordseglite_judge_3cnname():paramter is illegal.\n");
        return 0;
    }
    const wordseglite_humanname_t* hn = model->m_pHumanname;
    Scores a, b, c;
    if (!WordScores(hn, true, text + c1->iOffset, c1->iLength, c1->iProperty, 5, &a) ||
        !WordScores(hn, true, text + c2->iOffset, c2->iLength, c2->iProperty, 5, &b) ||
        !WordScores(hn, true, text + c3->iOffset, c3->iLength, c3->iProperty, 5, &c))
        return 0;
    // With a surname at -2000 as first part, given characters at -2500 as middle and last, -9000
    // as surname and -8000 for any outside, the name scores -7000. It beats no name at -24000, a
    // two-character name starting at c2 at -19500, and one ending at c2 at -12500.
    const long long name = a.s[0] + b.s[1] + c.s[2];
    const long long m = std::max(c.s[0], c.s[3]);
    if (name < a.s[3] + b.s[3] + m) return 0;       // no name at all
    if (name < a.s[3] + b.s[0] + c.s[2]) return 0;  // c1 alone, c2 c3 a name
    // In mode 1 a third word with this property skips the last comparison, so the shorter name c1
    // c2 is not weighed against the longer one.
    if (mode == 1 && (c3->iProperty & WSL_PROP_SETTLES3)) return 1;
    return name >= a.s[0] + b.s[2] + m ? 1 : 0;  // c1 c2 a name, c3 outside
}

int wordseglite_is_real_surname(const wordseglite_model_t* model, const wordseglite_inner_t* in, const char* text,
                                int i) {
    if (!model || !model->m_pHumanname || !in || !text || i < 0 || i >= in->iCount) {
        NameSay("wordseglite_is_real_surname():paramter is illegal.\n");
        return 0;
    }
    const wordseglite_humanname_t* hn = model->m_pHumanname;
    if (!(in->piProperty[i] & WSL_PROP_SURNAME)) return 0;
    if (i > 0) {
        // A left rule normally covers the previous word plus this one, but after a unit that is no
        // word the surname is looked up alone. The combined lookup relies on neighbouring words
        // being contiguous in the text.
        const bool alone = IsNoWord(in, i - 1);
        const int off = alone ? in->piOffset[i] : in->piOffset[i - 1];
        const int len = alone ? in->piLength[i] : in->piLength[i - 1] + in->piLength[i];
        if (InRules(hn->ppszLeftRule, hn->iLeftCount, text + off, len)) return 0;
    }
    if (i + 1 >= in->iCount || IsNoWord(in, i + 1)) return 1;
    // A right rule covers this word and the next, so a rule for 张伟 stops 张 from counting as a
    // surname when 伟 follows.
    return InRules(hn->ppszRightRule, hn->iRightCount, text + in->piOffset[i], in->piLength[i] + in->piLength[i + 1])
               ? 0
               : 1;
}

// Whether word i is a surname is not tested here; the caller settles that with
// wordseglite_is_real_surname first.
int wordseglite_is_3word_cname(const wordseglite_model_t* model, wordseglite_inner_t* in, const char* text, int i) {
    if (!model || !model->m_pHumanname || !in || !text || i < 0) {
        NameSay("wordseglite_is_3word_cname():paramter is illegal.\n");
        return 0;
    }
    if (i + 2 >= in->iCount) return 0;
    if (IsNoWord(in, i + 1) || IsNoWord(in, i + 2)) return 0;
    // Six bytes leave room for two characters of three bytes, one for each part of the given name.
    if (in->piLength[i + 1] + in->piLength[i + 2] > 6) return 0;
    if (!(in->piProperty[i + 1] & WSL_PROP_MIDDLE3) || !(in->piProperty[i + 2] & WSL_PROP_GIVEN_LAST)) return 0;
    const int total = in->piLength[i] + in->piLength[i + 1] + in->piLength[i + 2];
    if (wordseglite_antiname_exist(model, text + in->piOffset[i], total)) return 0;
    const wordseglite_part_t c1{in->piOffset[i], in->piLength[i], in->piProperty[i]};
    const wordseglite_part_t c2{in->piOffset[i + 1], in->piLength[i + 1], in->piProperty[i + 1]};
    const wordseglite_part_t c3{in->piOffset[i + 2], in->piLength[i + 2], in->piProperty[i + 2]};
    if (!wordseglite_judge_3cnname(model, text, &c1, &c2, &c3, 1)) return 0;
    JoinName(in, i, 3, WSL_FLAG_JOINED | WSL_FLAG_CNAME);
    return 1;
}

int wordseglite_is_2word_cname(const wordseglite_model_t* model, wordseglite_inner_t* in, const char* text, int i) {
    if (!model || !model->m_pHumanname || !in || !text || i < 0) {
        NameSay("wordseglite_is_2word_cname():paramter is illegal.\n");
        return 0;
    }
    if (i + 1 >= in->iCount || IsNoWord(in, i)) return 0;
    const int p2 = in->piProperty[i + 1];
    // The second word may itself be a two-character given name, which is then scored character by
    // character.
    if (!(p2 & WSL_PROP_GIVEN_LAST) || (p2 & WSL_PROP_NOWORD) || (p2 & WSL_PROP_NOT_LAST2) || in->piLength[i + 1] > 6)
        return 0;
    const wordseglite_humanname_t* hn = model->m_pHumanname;
    Scores a, b;
    if (!WordScores(hn, true, text + in->piOffset[i], in->piLength[i], in->piProperty[i], 4, &a) ||
        !WordScores(hn, true, text + in->piOffset[i + 1], in->piLength[i + 1], p2, 4, &b))
        return 0;
    // The second word's rival is the better of starting a name itself and standing outside one.
    // For 王伟 with the scores above, -2000 - 2500 = -4500 beats -8000 - 8000 = -16000.
    if (a.s[0] + b.s[2] < a.s[3] + std::max(b.s[0], b.s[3])) return 0;
    if (wordseglite_antiname_exist(model, text + in->piOffset[i], in->piLength[i] + in->piLength[i + 1])) return 0;
    JoinName(in, i, 2, WSL_FLAG_JOINED | WSL_FLAG_CNAME);
    return 1;
}

// Handles a name whose surname was segmented together with the first given character, as in 王秀
// followed by 英. The first word is split in thought for scoring, while the join still covers two
// list entries.
int wordseglite_merge_surname_word(const wordseglite_model_t* model, wordseglite_inner_t* in, const char* text, int i) {
    if (!model || !model->m_pHumanname || !model->m_pDict || !in || !text || i < 0 || i >= in->iCount) {
        NameSay("parameter is illegal.\n");
        return 0;
    }
    const wordseglite_humanname_t* hn = model->m_pHumanname;
    if (i + 1 >= in->iCount) return 0;
    const int p2 = in->piProperty[i + 1];
    if (!(p2 & WSL_PROP_GIVEN2) || !(p2 & WSL_PROP_GIVEN_LAST) || (p2 & WSL_PROP_NOWORD)) return 0;
    const int off = in->piOffset[i], len = in->piLength[i];
    const int first = wordseglite_get_hanzi_len_utf8(text + off, len, 0);
    if (first <= 0 || first >= len) return 0;
    // Negative results become 0, since a value such as -1 has every bit set and would pass the
    // property tests below.
    const int surname = std::max(0, wordseglite_dict_exact(model->m_pDict, text + off, first));
    const int rest = std::max(0, wordseglite_dict_exact(model->m_pDict, text + off + first, len - first));
    if (!(surname & WSL_PROP_SURNAME) || !(rest & WSL_PROP_MIDDLE3)) return 0;
    const int total = len + in->piLength[i + 1];
    if (InRules(hn->ppszRightRule, hn->iRightCount, text + off, total)) return 0;
    if (i == 0) {
        if (InRules(hn->ppszLeftRule, hn->iLeftCount, text + off, first)) return 0;
    } else if (!IsNoWord(in, i - 1)) {
        if (InRules(hn->ppszLeftRule, hn->iLeftCount, text + in->piOffset[i - 1], in->piLength[i - 1] + first))
            return 0;
    }
    if (wordseglite_antiname_exist(model, text + off, total)) return 0;
    const wordseglite_part_t c1{off, first, in->piProperty[i]};
    const wordseglite_part_t c2{off + first, len - first, p2};
    const wordseglite_part_t c3{in->piOffset[i + 1], in->piLength[i + 1], p2};
    // Mode 0 makes all three comparisons count, so the third word's property cannot cut the
    // decision short.
    if (!wordseglite_judge_3cnname(model, text, &c1, &c2, &c3, 0)) return 0;
    JoinName(in, i, 2, WSL_FLAG_JOINED | WSL_FLAG_CNAME);
    return 1;
}

int chumanname_process(const wordseglite_model_t* model, wordseglite_inner_t* in, const char* text, int len) {
    if (!model || !model->m_pHumanname || !in || !text || len <= 0) {
        NameSay("wordseg_humanname_process():paramter error\n");
        return 0;
    }
    for (int i = 0; i < in->iCount; ++i) {
        if (IsNoWord(in, i)) continue;
        if (in->piProperty[i] & WSL_PROP_SURNAME_WORD) {
            wordseglite_merge_surname_word(model, in, text, i);
        } else if (wordseglite_is_real_surname(model, in, text, i)) {
            // Three words are tried before two, so the longer name wins when both would pass.
            if (!wordseglite_is_3word_cname(model, in, text, i)) wordseglite_is_2word_cname(model, in, text, i);
        }
    }
    return 1;
}

// Tries to join the b words from i, and returns b for a full join or the smaller number of words
// for a shortened one. A return of 0 or 1 means nothing was joined.
int wordseglite_is_fhumanname(const wordseglite_model_t* model, wordseglite_inner_t* in, const char* text, int i,
                              int b) {
    if (!model || !model->m_pHumanname || !in || !text || i < 0 || b <= 0 || i + b > in->iCount) {
        NameSay("wordseglite_is_fhumanname():paramter is illegal.\n");
        return 0;
    }
    const wordseglite_humanname_t* hn = model->m_pHumanname;
    const int end = i + b;  // exclusive
    int noWords = 0, bytes = 0;
    for (int j = i; j < end; ++j) {
        if (in->piFlag[j] & WSL_FLAG_JOINED) return 0;
        if (IsNoWord(in, j)) ++noWords;
        bytes += in->piLength[j];
    }
    if (noWords == 2 && (in->piProperty[i] & WSL_PROP_GIVEN2)) {
        for (int j = i; j < end; ++j)
            if ((in->piProperty[j] & 0x40102000) == WSL_PROP_GIVEN2) return 0;
    }
    // This limit also sizes the arrays below: with at least one byte per word, 21 entries suffice,
    // and the candidate text fits its buffer.
    if (bytes > 21) return 0;
    // The words the walks look at.
    int words[21];
    int m = 0;
    for (int j = i; j < end && m < 21; ++j)
        if (!IsNoWord(in, j)) words[m++] = j;
    if (m < 2) return 0;
    bool allRepeat = true;
    for (int k = 1; k < m && allRepeat; ++k) {
        const int j = words[k];
        // Lengths are compared first, so memcmp never reads past the shorter word. A span of one
        // repeated word, such as 斯斯斯, is refused.
        allRepeat = in->piLength[j] == in->piLength[i] && std::memcmp(text + in->piOffset[j], text + in->piOffset[i],
                                                                      static_cast<size_t>(in->piLength[i])) == 0;
    }
    if (allRepeat) return 0;

    Scores sc[21];
    char candidate[22];
    int candLen = 0;
    long long whole = 0, nonName = 0;
    int innerEnd = -1, innerEndLen = 0;  // span index of the first inner end, text length up to it
    bool innerBegin = false;
    for (int k = 0; k < m; ++k) {
        const int j = words[k];
        if (!WordScores(hn, false, text + in->piOffset[j], in->piLength[j], in->piProperty[j], 5, &sc[k])) return 0;
        std::memcpy(candidate + candLen, text + in->piOffset[j], static_cast<size_t>(in->piLength[j]));
        candLen += in->piLength[j];
        whole += k == 0 ? sc[k].s[0] : (k == m - 1 ? sc[k].s[2] : sc[k].s[1]);
        nonName += sc[k].s[3];
        if (k > 0 && k < m - 1) {
            if ((in->piProperty[j] & WSL_PROP_F_END) && innerEnd < 0) {
                // innerEnd is an index into the word list, because a join must also count the
                // units that are no words. innerEndLen measures the candidate text, which leaves
                // those units out.
                innerEnd = j;
                innerEndLen = candLen;
            }
            if (in->piProperty[j] & WSL_PROP_F_BEGIN) innerBegin = true;
        }
    }
    if (InRules(hn->ppszRightRule, hn->iRightCount, candidate, candLen) || nonName > whole) return 0;
    // Both rivals start equal to the whole span, so a reading that does not apply can never beat
    // it.
    long long forward = whole, backward = whole;
    // Reads the span from the left and closes the name at the first word that can end one. Later
    // words count as outside unless one can begin another name, which the last word may not do, as
    // nothing would follow it.
    if (innerEnd >= 0) {
        forward = sc[0].s[0];
        bool inName = true;
        for (int k = 1; k < m; ++k) {
            const int p = in->piProperty[words[k]];
            if (inName) {
                if (p & WSL_PROP_F_END) {
                    forward += sc[k].s[2];
                    inName = false;
                } else {
                    forward += sc[k].s[1];
                }
            } else if ((p & WSL_PROP_F_BEGIN) && k < m - 1) {
                forward += sc[k].s[0];
                inName = true;
            } else {
                forward += sc[k].s[3];
            }
        }
    }
    // The mirror of the walk above: from the right, the name opens at the nearest word that can
    // begin one, and an earlier name may end at any word but the first.
    if (innerBegin) {
        backward = sc[m - 1].s[2];
        bool inName = true;
        for (int k = m - 2; k >= 0; --k) {
            const int p = in->piProperty[words[k]];
            if (inName) {
                if (p & WSL_PROP_F_BEGIN) {
                    backward += sc[k].s[0];
                    inName = false;
                } else {
                    backward += sc[k].s[1];
                }
            } else if ((p & WSL_PROP_F_END) && k > 0) {
                backward += sc[k].s[2];
                inName = true;
            } else {
                backward += sc[k].s[3];
            }
        }
    }
    if (whole >= forward && whole >= backward) {
        JoinName(in, i, b, WSL_FLAG_JOINED | WSL_FLAG_FNAME);
        return b;
    }
    // Past this line forward is greater than whole as well as backward, so the left walk ran and
    // innerEnd is set. If whole and backward are -8000 and forward is -4000, the name is cut at
    // innerEnd.
    if (forward <= backward) return 1;
    // The rule check above saw the full candidate, so the shortened text needs its own.
    if (InRules(hn->ppszRightRule, hn->iRightCount, candidate, innerEndLen)) return 0;
    const int n = innerEnd - i + 1;
    JoinName(in, i, n, WSL_FLAG_JOINED | WSL_FLAG_FNAME);
    return n;
}

int fhumanname_process(const wordseglite_model_t* model, wordseglite_inner_t* in, const char* text, int len) {
    if (!model || !model->m_pHumanname || !in || !text || len <= 0) {
        NameSay("wordseg_humanname_process():paramter error\n");
        return 0;
    }
    int i = 0;
    while (i < in->iCount) {
        if (IsNoWord(in, i) || (in->piFlag[i] & WSL_FLAG_JOINED) || !(in->piProperty[i] & WSL_PROP_F_BEGIN)) {
            ++i;
            continue;
        }
        int b = 1;
        for (int j = i + 1; j < in->iCount && !(in->piFlag[j] & WSL_FLAG_JOINED); ++j) {
            if (IsNoWord(in, j)) continue;
            // b keeps the furthest word that can end a name, and units that are no words are
            // passed over without ending it. The end test precedes the break because a word that
            // cannot continue a name may still close it: in 斯密特, 密 lets the walk go on, then 特
            // sets b to 3 and stops it.
            if (in->piProperty[j] & WSL_PROP_F_END) b = j - i + 1;
            if (!(in->piProperty[j] & WSL_PROP_F_MIDDLE)) break;
        }
        if (b > 1) {
            const int r = wordseglite_is_fhumanname(model, in, text, i, b);
            i += r + 1;
        } else {
            ++i;
        }
    }
    return 1;
}
