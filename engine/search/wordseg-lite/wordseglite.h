#pragma once
// The word segmenter: cuts a search keyword (UTF-8) into words by
// dictionary-driven maximum matching with a one-word look-ahead, then
// rewrites the word table (Latin letters and digits, book titles, Chinese
// numerals, person names, a correction dictionary). Offsets and lengths of
// the result refer to the caller's bytes.
//
// A self-contained library: plain structures, malloc and free, functions
// that give 1 (or a pointer) for success and 0 (or null) for failure, and
// one English line on standard error for every failure.
#include "engine/search/wordseg-lite/wordseglite_dict.h"

// Property bits of a dictionary word (the value stored in the main
// dictionary) as the steps test them.
enum {
    WSL_PROP_WEIGHT = 0x000003FF,
    WSL_PROP_F_BEGIN = 0x00000400,
    WSL_PROP_F_MIDDLE = 0x00000800,
    WSL_PROP_F_END = 0x00001000,
    WSL_PROP_F_MARK = 0x00002000,
    WSL_PROP_SURNAME = 0x00004000,
    WSL_PROP_NOT_LAST2 = 0x00008000,
    WSL_PROP_MIDDLE3 = 0x00010000,
    WSL_PROP_GIVEN_LAST = 0x00020000,
    WSL_PROP_SETTLES3 = 0x00040000,
    WSL_PROP_SURNAME_WORD = 0x00080000,
    WSL_PROP_GIVEN2 = 0x00100000,
    WSL_PROP_TITLE_OPEN = 0x00200000,
    WSL_PROP_TITLE_CLOSE = 0x00400000,
    WSL_PROP_NUMERAL = 0x00800000,
    WSL_PROP_CNAME = 0x02000000,
    WSL_PROP_FNAME = 0x04000000,
    WSL_PROP_NOWORD = 0x40000000,
};

// Word flags of the result.
enum {
    WSL_FLAG_JOINED = 0x01,
    WSL_FLAG_LATIN = 0x02,
    WSL_FLAG_TITLE = 0x04,
    WSL_FLAG_CNAME = 0x10,
    WSL_FLAG_FNAME = 0x20,
    WSL_FLAG_NUMERAL = 0x40,
};

// Strategy switches (last argument of wordseglite_general_segment).
enum {
    WSL_SW_LATIN_PUNCT = 0x01,
    WSL_SW_TITLE = 0x02,
    WSL_SW_CNAME = 0x04,
    WSL_SW_FNAME = 0x08,
    WSL_SW_NUMERAL = 0x10,
};

// Second dictionary values.
enum { WSL_ADJUST_JOIN = 22222, WSL_ADJUST_KEEP = 33333 };

// The person-name model: character tables with four scores each (first,
// middle, last, outside a name) and the context rules.
typedef struct wordseglite_humanname_t {
    int32_t iCnameCount, iFnameCount, iLeftCount, iRightCount;
    char (*ppszCname)[4];  // zero-terminated, up to 3 bytes, sorted
    char (*ppszFname)[4];
    int32_t* piCprob;          // 4 per Chinese character
    int32_t* piFprob;          // 4 per transliterated character
    char (*ppszLeftRule)[22];  // zero-terminated, up to 21 bytes, sorted
    char (*ppszRightRule)[22];
} wordseglite_humanname_t;

typedef struct wordseglite_model_t {
    wordseglite_dict_t* m_pDict;   // main dictionary
    wordseglite_dict_t* m_pDict2;  // correction dictionary and non-names; null when not loaded
    wordseglite_humanname_t* m_pHumanname;
} wordseglite_model_t;

// The working table of one output, sized once for iMaxCount.
typedef struct wordseglite_inner_t {
    int* piOffset;    // word offsets in the normalised text
    int* piLength;    // word lengths in the normalised text
    int* piFlag;      // word flags
    int* piProperty;  // word property values
    int iCount;       // words
    int* piIndexMap;  // normalised length k -> original bytes that produced it
    char* pszBuffer;  // the normalised text
    int max_cnt;      // iMaxCount
} wordseglite_inner_t;

typedef struct wordseglite_out_t {
    int* piOffset;
    int* piLength;
    int* piProperty;  // word flags
    int iCount;
    int iMaxCount;
    wordseglite_inner_t* pWordsegliteInner;
} wordseglite_out_t;

// Where the segmenter's lines go (each ends with a line end): level 1 the
// notes on models made and destroyed, level 4 the failures. Null, the
// default: failures to standard error, notes nowhere. Process-wide.
typedef void (*wordseglite_log_fn)(int level, const char* text);
void wordseglite_set_log(wordseglite_log_fn log);

wordseglite_model_t* wordseglite_load_model(const char* dictPath, const char* namePath, const char* dict2Path);
void wordseglite_destroy_model(wordseglite_model_t** model);
wordseglite_out_t* wordseglite_create_out(int iMaxCount);
void wordseglite_destroy_out(wordseglite_out_t** out);
int wordseglite_general_segment(const wordseglite_model_t* model, const char* text, int len, wordseglite_out_t* out,
                                unsigned int switches);
int wordseglite_get_version(const wordseglite_model_t* model, char* module, int moduleSize, char* modelText,
                            int modelSize);
int wordseglite_get_hanzi_len_utf8(const char* text, int len, int pos);

// ---- person names ----

int wordseglite_load_humanname_model(wordseglite_model_t* model, const char* path);
// The same from bytes in memory (the file's whole content).
int wordseglite_parse_humanname_model(wordseglite_model_t* model, const unsigned char* bytes, long size);
void wordseglite_free_humanname_model(wordseglite_humanname_t** hn);
int wordseglite_get_nameprob(const char (*table)[4], int count, const int32_t* probs, const char* text, int len,
                             long long scores[4]);
int wordseglite_humanname_check_exist(const char (*rules)[22], int count, const char* text, int len);
int wordseglite_antiname_exist(const wordseglite_model_t* model, const char* text, int len);
int wordseglite_get_multinameprob(const char (*table)[4], int count, const int32_t* probs, const char* text, int len,
                                  int property, int mode, long long scores[4]);

// A part of a three-character name candidate: bytes of the normalised text
// and the property its fall-back scores are computed with.
typedef struct wordseglite_part_t {
    int iOffset;
    int iLength;
    int iProperty;
} wordseglite_part_t;

int wordseglite_judge_3cnname(const wordseglite_model_t* model, const char* text, const wordseglite_part_t* c1,
                              const wordseglite_part_t* c2, const wordseglite_part_t* c3, int mode);
int wordseglite_is_real_surname(const wordseglite_model_t* model, const wordseglite_inner_t* in, const char* text,
                                int i);
int wordseglite_is_3word_cname(const wordseglite_model_t* model, wordseglite_inner_t* in, const char* text, int i);
int wordseglite_is_2word_cname(const wordseglite_model_t* model, wordseglite_inner_t* in, const char* text, int i);
int wordseglite_merge_surname_word(const wordseglite_model_t* model, wordseglite_inner_t* in, const char* text, int i);
// The words it took in (r), 0 when it refused.
int wordseglite_is_fhumanname(const wordseglite_model_t* model, wordseglite_inner_t* in, const char* text, int i,
                              int b);
int chumanname_process(const wordseglite_model_t* model, wordseglite_inner_t* in, const char* text, int len);
int fhumanname_process(const wordseglite_model_t* model, wordseglite_inner_t* in, const char* text, int len);

// ---- internals shared by the two halves of the library ----

// A failure line, where wordseglite_set_log sends them.
void wordseglite_say(const char* text);

// Joins words i .. i+n-1 of the table into word i (lengths summed, the
// property and flags of word i kept); the following words move up.
void wordseglite_join(wordseglite_inner_t* in, int i, int n);
