#pragma once
// Synonyms of keyword words ("synterm.dat" beside the segmenter's models):
// up to two per word. Only the range index stays in memory; a look-up reads
// one block and the word records its hash leads to.
//
// File layout (little-endian, offsets absolute): the common header; R
// (u32); R ranges of a first and a last hash (u16) and a block's offset
// (u32), ascending and apart. A block: M (u32, at most 128); M entries of a
// hash (u16) and a word record's offset (u32), ascending by hash. A word
// record: 2 bytes not read; a length L (u32) and L bytes of GBK word; K
// (u32); K synonyms, each a length (u32) and its GBK bytes. Hashes are
// SEUtil::Hash16 of the word.
#include <cstdint>

#include "engine/search/src/SEBaseModule.h"
#include "vi/com/datafile/SEUtil.h"
#include "vi/vos/vsi/VFile.h"

namespace navi_engine_search {

constexpr unsigned kSynBlockMax = 128;
constexpr unsigned kSynTextMax = 127;  // bytes of a word or synonym
constexpr unsigned kSynResultMax = 2;
// The longest word a record may hold (look-ups take words of at most
// kSynTextMax bytes; a longer one is never found, but is no damage).
constexpr unsigned kSynRecordWordMax = 1024;

struct SynTermResult {
    unsigned int count;                             // 0 to 2
    char synonyms[kSynResultMax][kSynTextMax + 1];  // GBK, zero-terminated
};

class SynTermReader : public SEBaseDataModule {
public:
    SynTermReader() = default;
    ~SynTermReader() override;
    SynTermReader(const SynTermReader&) = delete;
    SynTermReader& operator=(const SynTermReader&) = delete;

    // Loads dataFolder followed by "synterm.dat" and walks every block and
    // word record the ranges lead to; the file stays open for the look-ups.
    // 1, or 0 with the failure recorded naming the file and where it is cut
    // or damaged.
    int Init(const _tamor_vi::CVString& dataFolder, int districtId) override;
    int IsReady() override { return m_loaded; }
    int UnInit() override;
    unsigned int GetMemSize() override { return 8 * m_rangeCount + 796; }
    int GetVersion(char*, unsigned int) override { return 0; }
    int GetDataVersion(char*, unsigned int) override { return 0; }
    int IsLittleEndian() override { return 0; }
    virtual int GetReserved1() { return 0; }
    virtual int GetReserved2() { return 0; }

    // The first two synonyms of a GBK word: 1 when the word was found and
    // its synonyms read, else 0 (result count 0).
    int GetTermSynonyms(const char* word, SynTermResult* result);

    unsigned int GetRangeCount() const { return m_loaded ? m_rangeCount : 0; }

private:
    struct BlockEntry {
        uint16_t hash;
        uint32_t offset;
    };
    // The word-record offsets under hash h in block order; 0 when none.
    int CollectOffsets(unsigned h, _tamor_vi::CVArray<unsigned int, unsigned int>& out);
    int ReadSynonyms(uint64_t at, SynTermResult* result);
    // Every block and word record lies in the file and each word hashes to
    // its entry's hash within its range: 1, else 0 with the failure recorded.
    int VerifyBlocks(const char* where);
    // 1 when the word record at `at` holds a word of that hash and it and
    // its synonyms lie in the file.
    int RecordFits(uint64_t at, unsigned hash);

    _tamor_vi::CVFile m_file;
    int m_loaded = 0;
    uint32_t m_rangeCount = 0;
    SEBlock<unsigned char> m_ranges;  // 8 bytes each
    BlockEntry m_block[kSynBlockMax] = {};
};

}  // namespace navi_engine_search
