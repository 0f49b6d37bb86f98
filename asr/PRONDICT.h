#pragma once
// The pronunciation dictionary: words (characters, multi-character words,
// digits, letters) with one or more phone sequences each, from the binary
// dictionary file whose end holds the phone set; and the phrase look-up the
// network builder uses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "asr/MONOPHONE.h"
#include "asr/MemPool.h"

namespace easr {

// One pronunciation as the network builder takes it.
struct PRON {
    uint8_t n;            // phone count 1..127
    uint8_t phone[127];   // phone indices
    uint8_t sylEnd[127];  // 1: the phone ends a syllable or word unit
};
static_assert(sizeof(PRON) == 255, "a pronunciation record is 255 bytes");

enum { kDictRing = 1000, kUserRing = 100, kMaxPhrase = 127, kUnitProns = 10 };
// The next record of the dictionary's (user words') ring, zeroed.
PRON* NewDictPron();
PRON* NewUserPron();

struct PRONWORD {
    int32_t textOffset;
    uint16_t firstPron;
    uint8_t nPron;
};

class PRONDICT {
public:
    // 1, or 0 with a SERIOUS report: no file, or a file that breaks the
    // layout (it is then not used; earlier content is gone).
    int Read(const char* path);
    int ReadBytes(const uint8_t* bytes, std::size_t size);
    const PRONWORD* GetWdIdx(const char* word) const;
    // The entry's pronunciations as new ring records; their count.
    int GetWdPron(const PRONWORD* entry, PRON** array, int capacity) const;
    // The phrase's pronunciations into list (emptied first); 0 when it
    // cannot be pronounced.
    int GetPhrasePron(const char* phrase, LIST* list, int maxPron) const;
    static void GetMultiPron(PRON* const* units, int count, LIST* list, int maxPron);
    void Free();

    const char* WordText(const PRONWORD* w) const;
    int nWd() const { return static_cast<int>(words_.size()); }
    int32_t m_head[14] = {};
    MONOPHONE m_mono;

private:
    std::vector<uint8_t> data_;
    std::vector<PRONWORD> words_;
    std::vector<int32_t> pronIdx_;
};

}  // namespace easr
