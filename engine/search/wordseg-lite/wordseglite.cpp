/*
 * Cuts UTF-8 text into words with a dictionary and reports each as an offset and length in the
 * caller's own bytes. A call first makes a half-width, lower-case copy with a map back to the
 * original bytes, cuts that copy from left to right, lets the rewriting steps join or re-cut
 * neighbouring words, and then turns the results back through the map. The steps work in place on
 * one word table inside the output object, so an output serves one call at a time, while the model
 * is only read. The log function is shared by every model and output.
 */
#include "engine/search/wordseg-lite/wordseglite.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kModuleVersion[] = "105";

wordseglite_log_fn g_log = nullptr;

// A failure.
void Say(const char* text) {
    if (g_log)
        g_log(4, text);
    else
        std::fputs(text, stderr);
}

// A failure with values.
__attribute__((format(printf, 1, 2))) void SayF(const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Say(text);
}

// A note for whoever debugs: nowhere unless a log is set.
void Note(const char* text) {
    if (g_log) g_log(1, text);
}

// ---- normalisation ----

// One character of the blocks U+20xx, U+30xx and U+FFxx that stands for an
// ASCII byte; 0 when it keeps its form.
char AsciiOf(unsigned codePoint) {
    switch (codePoint) {
        case 0x2018:
        case 0x2019:
            return '\'';
        case 0x201C:
        case 0x201D:
            return '"';
        case 0x3001:
            return ',';
        case 0x3002:
            return '.';
        case 0xFF04:
            return '$';
        case 0xFFE3:
            return '~';
        default:
            return 0;
    }
}

// Half-width lower case of text[0..len) into out (room for cap bytes with
// the terminator); map[k] = input bytes consumed when k bytes are out
// (map has mapSize entries). The output length, or -1.
int ToHalfLower(const char* text, int len, char* out, int cap, int* map, int mapSize) {
    if (!text || len <= 0 || !out || cap <= 0 || !map || mapSize <= 0) {
        Say("wordseglite_half_lower():paramter is illegal.\n");
        return -1;
    }
    int in = 0, n = 0;
    while (in < len && text[in]) {
        const int cl = wordseglite_get_hanzi_len_utf8(text, len, in);
        if (cl <= 0) return -1;
        const unsigned char* u = reinterpret_cast<const unsigned char*>(text + in);
        char single = 0;
        bool isSingle = false;
        if (cl == 3) {
            // The bytes EF BC A1 give 0xFF21, the full-width A; less 0xFEE0 that is 0x41, a plain
            // A, which is then lower-cased.
            const unsigned cp = (u[0] & 0x0Fu) << 12 | (u[1] & 0x3Fu) << 6 | (u[2] & 0x3Fu);
            if (cp == 0x3000) {
                single = ' ';
                isSingle = true;
            } else if (cp >= 0xFF01 && cp <= 0xFF5E) {
                single = static_cast<char>(cp - 0xFEE0);
                if (single >= 'A' && single <= 'Z') single = static_cast<char>(single - 'A' + 'a');
                isSingle = true;
            } else if ((cp >> 8) == 0x20 || (cp >> 8) == 0x30 || (cp >> 8) == 0xFF) {
                single = AsciiOf(cp);
                isSingle = single != 0;
            }
        } else if (cl == 1) {
            // A byte that starts no well-formed character also comes here with length 1 and is
            // kept unchanged, so damaged text still passes through and keeps its positions.
            single = static_cast<char>(u[0]);
            if (single >= 'A' && single <= 'Z') single = static_cast<char>(single - 'A' + 'a');
            isSingle = true;
        }
        const int add = isSingle ? 1 : cl;
        if (n + add + 1 > cap) return -1;  // the terminator needs its byte
        if (isSingle)
            out[n] = single;
        else
            std::memcpy(out + n, text + in, static_cast<size_t>(cl));
        n += add;
        in += cl;
        if (n >= mapSize) {
            Say("wordseglite_to_half_lower():iTmpsum > iLenMax.\n");
            return -1;
        }
        // Only the end of a character gets an entry. For a full-width A followed by b, map[1] is 3
        // and map[2] is 4; for a three-byte Chinese character alone, map[3] is 3 while map[1] and
        // map[2] keep the zero that InnerSegment put there, which is how ResetTerms spots an
        // offset inside a character.
        map[n] = in;
    }
    out[n] = 0;
    return n;
}

int StringNormalize(const char* text, int len, wordseglite_inner_t* in) {
    if (!text || len <= 0 || !in) {
        Say("wordseglite_string_normalize():paramter is illegal.\n");
        return -1;
    }
    // The map needs one entry more than the text has bytes, for the end offset; InnerSegment's
    // check that len is below max_cnt makes both it and the terminated copy fit.
    return ToHalfLower(text, len, in->pszBuffer, in->max_cnt, in->piIndexMap, len + 1);
}

// ---- the word table ----

void SetWord(wordseglite_inner_t* in, int i, int offset, int length, int property, int flags) {
    in->piOffset[i] = offset;
    in->piLength[i] = length;
    in->piProperty[i] = property;
    in->piFlag[i] = flags;
}

// A zero weight counts as 1, so that a word without one still adds its length to the score in
// DisambProcess.
inline int Weight(int value) {
    const int w = value & WSL_PROP_WEIGHT;
    return w ? w : 1;
}

// The longest of the words starting at pos (b and its weight), or the next
// character with weight 1 (0 bytes at the end).
void NextWord(const wordseglite_model_t* model, const char* text, int n, int pos, int* b, int* w) {
    wordseglite_match_t m[WORDSEGLITE_MAX_MATCHES];
    const int k =
        pos < n ? wordseglite_dict_prefix(model->m_pDict, text + pos, n - pos, m, WORDSEGLITE_MAX_MATCHES) : 0;
    if (k > 0) {
        *b = m[k - 1].iLength;
        *w = Weight(m[k - 1].iValue);
    } else {
        *b = pos < n ? wordseglite_get_hanzi_len_utf8(text, n, pos) : 0;
        *w = 1;
    }
}

// The match to take among k (shortest first) at pos.
int DisambProcess(const wordseglite_model_t* model, const char* text, int n, int pos, const wordseglite_match_t* m,
                  int k) {
    if (!model || !text || !m || k <= 0) {
        Say("wordseglite_disamb_process():paramter is illegal\n");
        return k > 0 ? k - 1 : 0;
    }
    if (k == 1) return 0;
    const int longest = m[k - 1].iLength;
    long long bestScore = 0;
    int bestEnd = 0, best = -1;
    // Each candidate is paired with the longest word that follows it, and the pair scores the sum
    // of length times weight. With matches of 3 and 6 bytes, all weights 1, the 6 followed by a
    // 3-byte character scores 9, but the 3 followed by a 9-byte word scores 12 and wins.
    for (int j = k - 1; j >= 0; --j) {
        const int f = m[j].iLength;
        const int w1 = Weight(m[j].iValue);
        int b = 0, w2 = 1;
        NextWord(model, text, n, pos + f, &b, &w2);
        // A pair must reach past the longest single match, or it gains nothing over taking that
        // match, and it may not end before the best pair so far. The strict comparison below
        // leaves a tie with the longer first word, which was tried earlier.
        if (f + b >= bestEnd && f + b > longest) {
            const long long score = static_cast<long long>(f) * w1 + static_cast<long long>(b) * w2;
            if (score > bestScore) {
                bestScore = score;
                bestEnd = f + b;
                best = j;
            }
        }
    }
    return best >= 0 ? best : k - 1;
}

// ---- rewriting steps ----

bool IsAlnumByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool IsLatinPunct(char c) { return c == '%' || c == '-' || c == '.'; }

// Joins neighbouring one-byte words into one Latin word. With WSL_SW_LATIN_PUNCT, take a-1. as
// four one-byte words: the run reaches all four, the final dot is trimmed, and the result is a-1
// and a dot. A longer dictionary word stops the run, and is taken in only when it starts with a
// digit.
int AsciiMerge(wordseglite_inner_t* in, const char* text, unsigned switches) {
    if (!in || !text) {
        Say("wordseglite_ascii_merge():paramter is illegal.\n");
        return 0;
    }
    if (!text[0]) {
        Say("pszStr is null.\n");
        return 0;
    }
    const bool punct = switches & WSL_SW_LATIN_PUNCT;
    auto oneByte = [&](int i) { return in->piLength[i] == 1; };
    auto member = [&](int i) {
        if (!oneByte(i)) return false;
        const char c = text[in->piOffset[i]];
        return IsAlnumByte(c) || (punct && IsLatinPunct(c));
    };
    for (int i = 0; i < in->iCount; ++i) {
        if (!oneByte(i) || !IsAlnumByte(text[in->piOffset[i]])) continue;
        int j = i + 1;
        while (j < in->iCount && member(j)) ++j;
        int end = j;
        bool digitWord = false;
        if (j < in->iCount) {
            // A single digit would have been part of the run, so a digit here opens a longer
            // dictionary word; it is taken whole and ends the run.
            const char c = text[in->piOffset[j]];
            if (c >= '0' && c <= '9') {
                end = j + 1;
                digitWord = true;
            }
        }
        if (punct && !digitWord)
            while (end - 1 > i && IsLatinPunct(text[in->piOffset[end - 1]])) --end;
        if (end - i >= 2) {
            wordseglite_join(in, i, end - i);
            in->piProperty[i] = 0;
            in->piFlag[i] |= WSL_FLAG_JOINED | WSL_FLAG_LATIN;
        }
    }
    return 1;
}

// Joins everything from an opening title mark to the next closing one, marks included. A second
// opening mark before the close moves the start to itself, and an opening mark without a close
// leaves its words as they are.
int BooknameRecg(wordseglite_inner_t* in) {
    if (!in) {
        Say("wordseglite_bookname_recg():paramter is illegal.\n");
        return 0;
    }
    int open = -1;
    int i = 0;
    while (i < in->iCount) {
        if (in->piProperty[i] & WSL_PROP_TITLE_OPEN) {
            open = i;
            ++i;
        } else if ((in->piProperty[i] & WSL_PROP_TITLE_CLOSE) && open >= 0) {
            wordseglite_join(in, open, i - open + 1);
            in->piProperty[open] = 0;
            in->piFlag[open] |= WSL_FLAG_JOINED | WSL_FLAG_TITLE;
            // The word right after a title is not looked at.
            i = open + 2;
            open = -1;
        } else {
            ++i;
        }
    }
    return 1;
}

int CnumberRecg(wordseglite_inner_t* in) {
    if (!in) {
        Say("wordseglite_cnumber_recg(): paramter is illegal.\n");
        return 0;
    }
    for (int i = 0; i < in->iCount; ++i) {
        if (!(in->piProperty[i] & WSL_PROP_NUMERAL)) continue;
        int j = i + 1;
        while (j < in->iCount && (in->piProperty[j] & WSL_PROP_NUMERAL)) ++j;
        if (j - i >= 2) {
            wordseglite_join(in, i, j - i);
            in->piProperty[i] = 0;
            in->piFlag[i] |= WSL_FLAG_JOINED | WSL_FLAG_NUMERAL;
        }
    }
    return 1;
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Looks up the joined text of neighbouring pairs in the second dictionary; the value says whether
// to join, keep or cut. A cut value of 3 for two words of 6 bytes makes words of 3 and 9; a 4
// would fall inside a three-byte character and changes nothing. The pair after a cut begins with
// the new second word, while a joined word is not tried again with its follower.
int AdjustAmbiguous(const wordseglite_model_t* model, wordseglite_inner_t* in, const char* text) {
    if (!model || !in || !text) {
        Say("wordseglite_adjust_ambiguous():paramter is illegal.\n");
        return 0;
    }
    for (int i = 0; i + 1 < in->iCount; ++i) {
        const int off = in->piOffset[i];
        const int total = in->piLength[i] + in->piLength[i + 1];
        const int v = wordseglite_dict_exact(model->m_pDict2, text + off, total);
        if (v == WSL_ADJUST_JOIN) {
            wordseglite_join(in, i, 2);
            in->piProperty[i] = 0;
            in->piFlag[i] = 0;
        } else if (v == WSL_ADJUST_KEEP) {
            continue;
        } else if (v >= 1 && v < total && !IsContinuation(text[off + v])) {
            // A cut outside the pair or inside a character would give words
            // that map to no bytes of the caller's text: such an entry is
            // ignored.
            SetWord(in, i, off, v, 0, 0);
            SetWord(in, i + 1, off + v, total - v, 0, 0);
        }
    }
    return 1;
}

// The order matters: a later step works on the words that an earlier one has joined, and
// AdjustAmbiguous comes last because its joins and cuts clear the property and flags that the
// others set. A step that fails is only logged, and the call goes on with the words as they stand.
int DynStrategyProcess(const wordseglite_model_t* model, wordseglite_inner_t* in, const char* text, int n,
                       unsigned switches) {
    if (!model || !in || !text) {
        Say("wordseglite_dyn_strategy_process():paramter is illegal.\n");
        return 0;
    }
    if (!AsciiMerge(in, text, switches)) Say("ascii_merge run unsuccess.\n");
    if ((switches & WSL_SW_TITLE) && !BooknameRecg(in)) Say("bookname_recg run unsuccess.\n");
    if ((switches & WSL_SW_NUMERAL) && !CnumberRecg(in)) Say("chn_number run unsuccess.\n");
    if ((switches & WSL_SW_CNAME) && !chumanname_process(model, in, text, n))
        Say("chumanname_process run unsuccess.\n");
    if ((switches & WSL_SW_FNAME) && !fhumanname_process(model, in, text, n))
        Say("fhumanname_process run unsuccess.\n");
    if (model->m_pDict2 && !AdjustAmbiguous(model, in, text)) Say("adjust ambiguous fragment unsuccess.\n");
    return 1;
}

// Offsets and lengths of the words in the caller's bytes.
int ResetTerms(wordseglite_inner_t* in, int textLen) {
    if (!in) {
        Say("wordseglite_reset_terms():paramter is illegal.\n");
        return 0;
    }
    // Works from the lengths alone, so the words must cover the copy in order and without gaps.
    // For a full-width A and a three-byte Chinese character the copy has lengths 1 and 3: e is 1
    // and then 4, the map gives 3 and 6, and the words become offset 0, length 3 and offset 3,
    // length 3.
    int a = 0, e = 0;
    for (int i = 0; i < in->iCount; ++i) {
        e += in->piLength[i];
        if (e < 0 || e > textLen || in->piIndexMap[e] == 0) {
            SayF("wordseglite_update_terms():iBeforeoff=%d is illegal.\n", e);
            return 0;
        }
        in->piOffset[i] = a;
        in->piLength[i] = in->piIndexMap[e] - a;
        a += in->piLength[i];
    }
    return 1;
}

int InnerSegment(const wordseglite_model_t* model, const char* text, int len, wordseglite_inner_t* in,
                 unsigned switches) {
    if (!model || !model->m_pDict || !in || !text || len <= 0) {
        Say("wordseglite_segment():paramter error\n");
        return 0;
    }
    if (len >= in->max_cnt) {
        SayF("iLen=%d >= iMaxTermCount=%d\n", len, in->max_cnt);
        return 0;
    }
    std::memset(in->piFlag, 0, sizeof(int) * static_cast<size_t>(len));
    // The map is reused between calls; an entry left from an earlier text would make a cut inside
    // a character look valid to ResetTerms.
    std::memset(in->piIndexMap, 0, sizeof(int) * static_cast<size_t>(len + 1));
    in->iCount = 0;
    const int n = StringNormalize(text, len, in);
    if (n < 0) {
        Say("string_normalize error.\n");
        return 0;
    }
    const char* norm = in->pszBuffer;
    wordseglite_match_t m[WORDSEGLITE_MAX_MATCHES];
    int pos = 0;
    while (pos < n) {
        // Each word should take at least one byte, so the count stays below n while text is left;
        // the check also ends the loop should a match have length 0.
        if (in->iCount >= n) {
            SayF("\n%s m_idx=%d>pWordsegliteInner->max_cnt=%d\n", "wordseglite_inner_segment()", in->iCount, n);
            return 0;
        }
        const int k = wordseglite_dict_prefix(model->m_pDict, norm + pos, n - pos, m, WORDSEGLITE_MAX_MATCHES);
        int length = 0, property = 0;
        if (k > 0) {
            const int j = DisambProcess(model, norm, n, pos, m, k);
            length = m[j].iLength;
            property = m[j].iValue;
        } else {
            length = wordseglite_get_hanzi_len_utf8(norm, n, pos);
            if (length > 1)
                property = WSL_PROP_NOWORD;
            else if (pos + 1 < n && (norm[pos + 1] == '-' || norm[pos + 1] == '.'))
                property = WSL_PROP_NOWORD;
        }
        SetWord(in, in->iCount, pos, length, property, 0);
        ++in->iCount;
        pos += length;
    }
    DynStrategyProcess(model, in, norm, n, switches);
    if (!ResetTerms(in, len)) {
        Say("wordseglite_inner_segment():wordseglite_update_terms():false\n");
        return 0;
    }
    return 1;
}

// The flags given to the caller combine those set by the rewriting steps with a name flag taken
// from the property bits; when both name bits are set, WSL_FLAG_CNAME wins. The arrays are large
// enough because a text has no more words than bytes and must be shorter than iMaxCount.
int GetTerms(wordseglite_out_t* out) {
    if (!out || !out->pWordsegliteInner) {
        Say("wordseglite_get_terms():paramter is illegal.\n");
        return 0;
    }
    const wordseglite_inner_t* in = out->pWordsegliteInner;
    for (int i = 0; i < in->iCount; ++i) {
        out->piOffset[i] = in->piOffset[i];
        out->piLength[i] = in->piLength[i];
        int flags = in->piFlag[i];
        if (in->piProperty[i] & WSL_PROP_CNAME)
            flags |= WSL_FLAG_CNAME;
        else if (in->piProperty[i] & WSL_PROP_FNAME)
            flags |= WSL_FLAG_FNAME;
        out->piProperty[i] = flags;
    }
    out->iCount = in->iCount;
    return 1;
}

// Zeroing the struct lets this run twice on one object, which happens when InnerInit fails and
// wordseglite_destroy_out then cleans up. The struct itself belongs to the caller.
void InnerFree(wordseglite_inner_t* in) {
    if (!in) return;
    std::free(in->piOffset);
    std::free(in->piLength);
    std::free(in->piFlag);
    std::free(in->piProperty);
    std::free(in->piIndexMap);
    std::free(in->pszBuffer);
    std::memset(in, 0, sizeof *in);
}

// The pointers are cleared before the first allocation, so InnerFree can release a half-built set.
// Every array has maxCount entries, which limits a text to maxCount - 1 bytes.
int InnerInit(wordseglite_inner_t* in, int maxCount) {
    std::memset(in, 0, sizeof *in);
    const size_t n = static_cast<size_t>(maxCount);
    in->piOffset = static_cast<int*>(std::malloc(sizeof(int) * n));
    in->piLength = static_cast<int*>(std::malloc(sizeof(int) * n));
    in->piFlag = static_cast<int*>(std::calloc(n, sizeof(int)));
    in->piProperty = static_cast<int*>(std::malloc(sizeof(int) * n));
    in->piIndexMap = static_cast<int*>(std::calloc(n, sizeof(int)));
    in->pszBuffer = static_cast<char*>(std::malloc(n));
    if (!in->piOffset || !in->piLength || !in->piFlag || !in->piProperty || !in->piIndexMap || !in->pszBuffer) {
        Say("inner_init():malloc error.\n");
        InnerFree(in);
        return 0;
    }
    in->max_cnt = maxCount;
    return 1;
}

void FreeDict(wordseglite_dict_t** d) {
    if (!*d) return;
    wordseglite_dict_free(*d);
    std::free(*d);
    *d = nullptr;
}

// Also called on a model whose loading stopped half way; parts not yet created are null from
// calloc.
void FreeModel(wordseglite_model_t* model) {
    FreeDict(&model->m_pDict);
    FreeDict(&model->m_pDict2);
    wordseglite_free_humanname_model(&model->m_pHumanname);
    std::free(model);
}

}  // namespace

// Takes effect for every model and output at once; null sends failures to stderr again and
// silences notes.
void wordseglite_set_log(wordseglite_log_fn log) { g_log = log; }

void wordseglite_say(const char* text) { Say(text); }

// Adds the lengths of n neighbouring words into the first and closes the gap. Joining three at i =
// 0 in lengths 1, 1, 1, 3 leaves 3, 3 and a count of 2. The first word keeps its offset, property
// and flags, so callers set new marks afterwards. A range outside the table changes nothing.
void wordseglite_join(wordseglite_inner_t* in, int i, int n) {
    if (!in || n < 2 || i < 0 || i + n > in->iCount) return;
    int total = 0;
    for (int k = 0; k < n; ++k) total += in->piLength[i + k];
    in->piLength[i] = total;
    const int moved = in->iCount - (i + n);
    if (moved > 0) {
        const size_t bytes = sizeof(int) * static_cast<size_t>(moved);
        std::memmove(in->piOffset + i + 1, in->piOffset + i + n, bytes);
        std::memmove(in->piLength + i + 1, in->piLength + i + n, bytes);
        std::memmove(in->piFlag + i + 1, in->piFlag + i + n, bytes);
        std::memmove(in->piProperty + i + 1, in->piProperty + i + n, bytes);
    }
    in->iCount -= n - 1;
}

// Answers at least 1 for any position inside the text, so a loop that steps by it moves forward
// even through damaged text. A lead byte without its continuation bytes, a stray continuation byte
// and an overlong form each count as one byte; 0 comes only with illegal arguments.
int wordseglite_get_hanzi_len_utf8(const char* text, int len, int pos) {
    if (!text || len <= 0 || pos < 0 || pos >= len) {
        Say("wordseglite_get_hanzi_len_utf8():paramter is illegal.\n");
        return 0;
    }
    const unsigned char* u = reinterpret_cast<const unsigned char*>(text) + pos;
    const int left = len - pos;
    auto cont = [&](int k) { return k < left && (u[k] & 0xC0) == 0x80; };
    const unsigned char c = u[0];
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 1;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 1;
        if (c == 0xE0 && u[1] < 0xA0) return 1;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 1;
        if (c == 0xF0 && u[1] < 0x90) return 1;
        return 4;
    }
    return 1;
}

// Reads the dictionary, the name model and then, if a path is given, the second dictionary;
// without that one AdjustAmbiguous is not run. The first failure skips the remaining reads, and
// the partly built model is freed in one place, so the caller gets either a whole model or null.
wordseglite_model_t* wordseglite_load_model(const char* dictPath, const char* namePath, const char* dict2Path) {
    if (!dictPath || !namePath) {
        SayF("parameter is error in wordseglite_load_model(%s,%s)\n", dictPath ? dictPath : "(null)",
             namePath ? namePath : "(null)");
        return nullptr;
    }
    wordseglite_model_t* model = static_cast<wordseglite_model_t*>(std::calloc(1, sizeof(wordseglite_model_t)));
    if (!model) {
        Say("malloc wordseglite_model_t unsuccess.\n");
        return nullptr;
    }
    bool ok = true;
    model->m_pDict = static_cast<wordseglite_dict_t*>(std::calloc(1, sizeof(wordseglite_dict_t)));
    if (!model->m_pDict) {
        Say("create model error\n");
        ok = false;
    } else if (!wordseglite_dict_read(dictPath, model->m_pDict)) {
        SayF("error to read %s\n", dictPath);
        ok = false;
    }
    if (ok && !wordseglite_load_humanname_model(model, namePath)) {
        Say("error to load humanname_model\n");
        ok = false;
    }
    if (ok && dict2Path) {
        model->m_pDict2 = static_cast<wordseglite_dict_t*>(std::calloc(1, sizeof(wordseglite_dict_t)));
        if (!model->m_pDict2) {
            Say("create model error.\n");
            ok = false;
        } else if (!wordseglite_dict_read(dict2Path, model->m_pDict2)) {
            SayF("error to read %s\n", dict2Path);
            ok = false;
        }
    }
    if (!ok) {
        FreeModel(model);
        Say("load model unsuccess.\n");
        return nullptr;
    }
    return model;
}

// Clears the caller's pointer, so a second call does nothing; WordSegLite relies on this when its
// destructor runs UnInit again after an explicit UnInit.
void wordseglite_destroy_model(wordseglite_model_t** model) {
    if (!model || !*model) return;
    Note("destroy model begin.\n");
    FreeModel(*model);
    *model = nullptr;
    Note("destroy model success.\n");
}

// The same count sizes the result arrays and the work table, so GetTerms can copy from one to the
// other without a bound check.
wordseglite_out_t* wordseglite_create_out(int iMaxCount) {
    if (iMaxCount <= 0) {
        Say("wordseglite_create_out():iMaxCount <= 0.\n");
        return nullptr;
    }
    wordseglite_out_t* out = static_cast<wordseglite_out_t*>(std::calloc(1, sizeof(wordseglite_out_t)));
    if (!out) {
        Say("wordseglite_create_out():malloc wordseglite_out_t failed.\n");
        return nullptr;
    }
    const size_t n = static_cast<size_t>(iMaxCount);
    const char* failure = nullptr;
    // The chain stops at the first failed allocation; the struct came zeroed from calloc, so
    // wordseglite_destroy_out frees just what was obtained.
    if (!(out->piOffset = static_cast<int*>(std::malloc(sizeof(int) * n))))
        failure = "wordseglite_create_out():malloc piOffset failed.\n";
    else if (!(out->piLength = static_cast<int*>(std::malloc(sizeof(int) * n))))
        failure = "wordseglite_create_out():malloc piLength failed.\n";
    else if (!(out->piProperty = static_cast<int*>(std::malloc(sizeof(int) * n))))
        failure = "wordseglite_create_out():malloc piProperty failed.\n";
    else if (!(out->pWordsegliteInner = static_cast<wordseglite_inner_t*>(std::calloc(1, sizeof(wordseglite_inner_t)))))
        failure = "wordseglite_create_out():malloc pWordsegliteInner failed.\n";
    else if (!InnerInit(out->pWordsegliteInner, iMaxCount))
        failure = "wordseglite_create_out():inner_init():error.\n";
    if (failure) {
        Say(failure);
        wordseglite_destroy_out(&out);
        return nullptr;
    }
    out->iMaxCount = iMaxCount;
    return out;
}

void wordseglite_destroy_out(wordseglite_out_t** out) {
    if (!out || !*out) return;
    wordseglite_out_t* o = *out;
    std::free(o->piOffset);
    std::free(o->piLength);
    std::free(o->piProperty);
    if (o->pWordsegliteInner) {
        InnerFree(o->pWordsegliteInner);
        std::free(o->pWordsegliteInner);
    }
    std::free(o);
    *out = nullptr;
}

// The offsets refer to text, which the caller must keep to read the words. The result arrays are
// written only after segmentation has succeeded, so after a failure out still holds the words of
// the previous call and the return value must be checked.
int wordseglite_general_segment(const wordseglite_model_t* model, const char* text, int len, wordseglite_out_t* out,
                                unsigned int switches) {
    if (!model || !text || len <= 0 || !out || !out->pWordsegliteInner || len >= out->iMaxCount) {
        Say("wordseglite_general_segment():paramter is illegal.\n");
        if (out && len >= out->iMaxCount) SayF("iLen=%d >= iMaxTermCount=%d\n", len, out->iMaxCount);
        return 0;
    }
    if (!InnerSegment(model, text, len, out->pWordsegliteInner, switches)) {
        Say("wordseglite_general_segment():inner_segment() unsuccess.\n");
        return 0;
    }
    if (!GetTerms(out)) {
        Say("wordseglite_general_segment():get_terms() unsuccess.\n");
        return 0;
    }
    return 1;
}

// Both texts must fit with their zero; nothing is shortened, so a version of "model 7" needs eight
// bytes. The module text may already be filled when the check on modelSize fails, and a dictionary
// with no version gives an empty text.
int wordseglite_get_version(const wordseglite_model_t* model, char* module, int moduleSize, char* modelText,
                            int modelSize) {
    if (!model || !model->m_pDict || !module || !modelText || moduleSize < 2 || modelSize < 2) {
        Say("wordseglite_get_version():paramter is error.\n");
        return 0;
    }
    const int moduleLen = static_cast<int>(sizeof kModuleVersion) - 1;
    if (moduleSize <= moduleLen) {
        SayF("wordseglite_get_version():iModuleSize=%d <= iModuleLen=%d\n", moduleSize, moduleLen);
        return 0;
    }
    std::memcpy(module, kModuleVersion, sizeof kModuleVersion);
    const int modelLen = model->m_pDict->pszVersion ? static_cast<int>(std::strlen(model->m_pDict->pszVersion)) : 0;
    if (modelSize <= modelLen) {
        SayF("wordseglite_get_version():iModelSize=%d <= iModelLen=%d\n", modelSize, modelLen);
        return 0;
    }
    std::memcpy(modelText, model->m_pDict->pszVersion ? model->m_pDict->pszVersion : "", static_cast<size_t>(modelLen));
    modelText[modelLen] = 0;
    return 1;
}
