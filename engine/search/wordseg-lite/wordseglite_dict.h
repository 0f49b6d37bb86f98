#pragma once
// The segmenter's dictionaries: a double-array trie over the UTF-8 bytes of
// the words, each word mapped to a 31-bit value.
//
// Unit layout (32 bits): bits 0-7 the label of the transition into the
// unit; bit 8 set when a word ends at the node; bits 10-31 the offset of
// the node's children, shifted left by a further 8 when bit 9 is set. The
// child of node p for byte c is unit p ^ offset(p) ^ c and carries label c;
// the value of a word ending at p sits in the unit p ^ offset(p), a leaf
// unit with bit 31 set and the value in bits 0-30. A leaf unit is never a
// transition (its bit 31 is compared with the label), so node units keep
// bit 31 clear. The root is unit 0.
//
// Dictionary file (little-endian): int32 N (units), int32 L (version text
// length), L bytes of version text, N units. The walks check every unit
// index against N: a damaged array gives misses, never a read outside it.
#include <cstdint>

// One dictionary in memory.
typedef struct wordseglite_dict_t {
    int32_t iUnitCount;
    uint32_t* puiUnits;  // iUnitCount units (null when 0)
    char* pszVersion;    // the version text, zero-terminated
    int32_t iVersionLen;
} wordseglite_dict_t;

// A prefix of the key that is a word: its value and its length in bytes.
typedef struct wordseglite_match_t {
    int iValue;
    int iLength;
} wordseglite_match_t;

// The most matches a prefix search reports.
enum { WORDSEGLITE_MAX_MATCHES = 10 };

// The value of the word of exactly these bytes, or -1.
int wordseglite_dict_exact(const wordseglite_dict_t* dict, const char* key, int len);
// The prefixes of key[0..len) that are words, shortest first, at most max;
// their number.
int wordseglite_dict_prefix(const wordseglite_dict_t* dict, const char* key, int len, wordseglite_match_t* out,
                            int max);

// Reads a dictionary file from bytes in memory into dict (left empty on
// failure): 1, or 0 when N or L do not agree with the size (N * 4 must be
// exactly what follows the version text).
int wordseglite_dict_parse(const unsigned char* bytes, long size, wordseglite_dict_t* dict);
// The same from a file; 0 also when it cannot be read.
int wordseglite_dict_read(const char* path, wordseglite_dict_t* dict);
// Walks the whole trie from the root: the number of words it holds, or -1
// when a word's value unit is no leaf unit. Damage (a spoilt root above
// all) would otherwise only show as words that are never found.
long wordseglite_dict_check(const wordseglite_dict_t* dict);
// Frees the units and the version text; the record becomes empty.
void wordseglite_dict_free(wordseglite_dict_t* dict);

// Reads a whole file into a new malloc'd block: 1 and its size, or 0.
int wordseglite_read_file(const char* path, unsigned char** bytes, long* size);
