/*
 * Answers synonym look-ups from a file that stays open, holding only the table of hash ranges in
 * memory. Init loads that table and then has VerifyBlocks and RecordFits walk what it leads to, so
 * that damage shows at loading. GetTermSynonyms hashes the word, CollectOffsets goes from range to
 * block to the record offsets under that hash, and the record whose text matches goes on to
 * ReadSynonyms. Look-ups share the open file and m_block, so one must end before the next begins
 * on the same reader.
 */
#include "engine/search/src/SynTermReader.h"

#include <cstring>

#include "vi/com/datafile/CommonHeader.h"
#include "vi/com/datafile/SELog.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"

namespace navi_engine_search {

namespace {

// Little-endian: the bytes 78 56 34 12 give 0x12345678. The top byte is widened before its shift,
// since as an int a value from 0x80 up would reach the sign bit.
uint32_t U32Of(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

SynTermReader::~SynTermReader() { UnInit(); }

// Also runs on a reader that never loaded: Init calls it first and on later failures, and the
// destructor calls it again.
int SynTermReader::UnInit() {
    m_file.Close();
    m_loaded = 0;
    m_rangeCount = 0;
    m_ranges.Free();
    return 1;
}

// The file name is appended to dataFolder as it stands, so the folder must end in its separator.
// The district plays no part.
int SynTermReader::Init(const _tamor_vi::CVString& dataFolder, int) {
    const _tamor_vi::CVString path = dataFolder + "synterm.dat";
    // Drops what an earlier Init loaded, so a failure below cannot leave old ranges answering for
    // a new folder.
    UnInit();
    char where[512];
    SEUtil::PathText(path, where, sizeof where);
    if (!m_file.Open(path, _tamor_vi::CVFile::kRead)) {
        SE_LOG_ERROR("Initiate()1 failed");
        return V_FAIL(0, "%s: cannot be opened", where);
    }
    SECommonHeader header{};
    if (!ReadVerifiedHeader(&m_file, where, &header)) {
        SE_LOG_ERROR("VerifyCommonHeader failed");
        m_file.Close();
        return 0;
    }
    unsigned char word[4];
    if (!SEUtil::ReadAt(&m_file, kSECommonHeaderSize, word, 4)) {
        SE_LOG_ERROR("Init()3 failed");
        UnInit();
        return V_FAIL(0, "%s: ends before its range count", where);
    }
    const uint32_t count = U32Of(word);
    // The size is taken in 64 bits: a count of 0x20000000 asks for 4 GiB instead of wrapping to 0.
    // It is held against the file before memory is taken. A count of 0 needs no table and loads as
    // a reader that finds nothing.
    if (!SEUtil::RangeInFile(&m_file, kSECommonHeaderSize + 4, 8ull * count) ||
        (count && (!m_ranges.Allocate(8ull * count) ||
                   !SEUtil::ReadAt(&m_file, kSECommonHeaderSize + 4, m_ranges.Data(), 8 * count)))) {
        SE_LOG_ERROR("Init()4 failed");
        UnInit();
        return V_FAIL(0, "%s: %u hash ranges cannot be read", where, count);
    }
    m_rangeCount = count;
    m_loaded = 1;
    // Look-ups read blocks and records lazily: a file cut short or damaged
    // would find fewer synonyms and say nothing. It is walked whole once.
    if (!VerifyBlocks(where)) {
        SE_LOG_ERROR("Init()5 failed");
        UnInit();
        return 0;
    }
    return 1;
}

// Walks one record by its lengths. For the word "cc" with the synonym "three", the word's length
// is at +2, its text at +6, the synonym count at +8, the synonym's length at +12, and the record
// ends at +21.
int SynTermReader::RecordFits(uint64_t at, unsigned hash) {
    unsigned char word[4];
    if (!SEUtil::ReadAt(&m_file, at + 2, word, 4)) return 0;
    const uint32_t len = U32Of(word);
    // The word must be the one its hash was filed under.
    char text[kSynRecordWordMax + 1];
    if (len > kSynRecordWordMax || !SEUtil::ReadAt(&m_file, at + 6, text, len)) return 0;
    text[len] = 0;
    if (SEUtil::Hash16(text) != hash) return 0;
    at += 6 + static_cast<uint64_t>(len);
    if (!SEUtil::ReadAt(&m_file, at, word, 4)) return 0;
    const uint32_t k = U32Of(word);
    at += 4;
    // Each round moves at least 4 bytes on and checks the end against the file, so a damaged count
    // stops at the file's end. Synonym texts are stepped over, not read.
    for (uint32_t i = 0; i < k; ++i) {
        if (!SEUtil::ReadAt(&m_file, at, word, 4)) return 0;
        at += 4 + static_cast<uint64_t>(U32Of(word));
        if (!SEUtil::RangeInFile(&m_file, 0, at)) return 0;
    }
    return 1;
}

int SynTermReader::VerifyBlocks(const char* where) {
    for (uint32_t i = 0; i < m_rangeCount; ++i) {
        const unsigned char* range = m_ranges.Data() + 8 * i;
        const unsigned first = range[0] | (range[1] << 8), last = range[2] | (range[3] << 8);
        const uint32_t blockAt = U32Of(range + 4);
        unsigned char word[4];
        if (!SEUtil::ReadAt(&m_file, blockAt, word, 4))
            return V_FAIL(0, "%s: the block of hash range %u (at %u) lies outside the file", where, i, blockAt);
        const uint32_t m = U32Of(word);
        unsigned char raw[6 * kSynBlockMax];
        // The entry count is bounded before it sizes the read, because raw has room for
        // kSynBlockMax entries of 6 bytes.
        if (m == 0 || m > kSynBlockMax || !SEUtil::ReadAt(&m_file, blockAt + 4ull, raw, 6 * m))
            return V_FAIL(0, "%s: the block of hash range %u (at %u, %u entries) is damaged or cut", where, i, blockAt,
                          m);
        _tamor_vi::CVByteReader r(raw, 6 * m);
        for (uint32_t k = 0; k < m; ++k) {
            const unsigned hash = r.U16();
            const uint32_t at = r.U32();
            if (hash < first || hash > last || !RecordFits(at, hash))
                return V_FAIL(0, "%s: the word record at %u (hash range %u) is damaged or lies outside the file", where,
                              at, i);
        }
    }
    return 1;
}

int SynTermReader::CollectOffsets(unsigned h, _tamor_vi::CVArray<unsigned int, unsigned int>& out) {
    // The range holding h.
    int lo = 0, hi = static_cast<int>(m_rangeCount) - 1, at = -1;
    // Relies on ranges that ascend and do not overlap. A hash between two ranges, such as 99 with
    // one ending at 98 and the next starting above 99, leaves `at` at -1: no synonyms, and nothing
    // logged.
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const unsigned char* e = m_ranges.Data() + 8 * mid;
        const unsigned first = e[0] | (e[1] << 8), last = e[2] | (e[3] << 8);
        if (h < first)
            hi = mid - 1;
        else if (h > last)
            lo = mid + 1;
        else {
            at = mid;
            break;
        }
    }
    if (at < 0) return 0;
    const uint32_t blockAt = U32Of(m_ranges.Data() + 8 * at + 4);
    std::memset(m_block, 0, sizeof m_block);
    unsigned char word[4];
    if (!SEUtil::ReadAt(&m_file, blockAt, word, 4)) {
        SE_LOG_ERROR("GetSynTermOffset()2 failed");
        SE_LOG_ERROR("GetSynTermOffset()1 failed");
        return 0;
    }
    const uint32_t m = U32Of(word);
    // Blocks above 128 entries would overrun the block buffer.
    unsigned char raw[6 * kSynBlockMax];
    if (m == 0 || m > kSynBlockMax || !SEUtil::ReadAt(&m_file, blockAt + 4ull, raw, 6 * m)) {
        if (m > kSynBlockMax) V_FAIL(0, "a synonym block of %u entries, at most %u are taken", m, kSynBlockMax);
        SE_LOG_ERROR("GetSynTermOffset()3 failed");
        SE_LOG_ERROR("GetSynTermOffset()1 failed");
        return 0;
    }
    _tamor_vi::CVByteReader r(raw, 6 * m);
    for (uint32_t i = 0; i < m; ++i) {
        m_block[i].hash = r.U16();
        m_block[i].offset = r.U32();
    }
    // Lower bound of h, then every adjacent entry with it.
    unsigned l = 0, u = m;
    // With hashes 97, 98, 98, 99 and h = 98, l ends at 1 and the loop after it adds entries 1 and
    // 2. Different words may share a hash, so the caller still compares texts.
    while (l < u) {
        const unsigned mid = (l + u) / 2;
        if (m_block[mid].hash < h)
            l = mid + 1;
        else
            u = mid;
    }
    for (unsigned i = l; i < m && m_block[i].hash == h; ++i) out.Add(m_block[i].offset);
    return out.GetSize() > 0;
}

// `at` is the place of the synonym count, just behind the record's word. The caller has cleared
// the result; count is set last, and a failure part way clears the synonyms already read.
int SynTermReader::ReadSynonyms(uint64_t at, SynTermResult* result) {
    unsigned char word[4];
    if (!SEUtil::ReadAt(&m_file, at, word, 4)) {
        SE_LOG_ERROR("ReadTermSynTermAtCurr()5 failed");
        return 0;
    }
    at += 4;
    const uint32_t k = U32Of(word);
    const unsigned want = k < kSynResultMax ? k : kSynResultMax;
    for (unsigned i = 0; i < want; ++i) {
        if (!SEUtil::ReadAt(&m_file, at, word, 4)) {
            SE_LOG_ERROR("ReadTermSynTermAtCurr()6 failed");
            std::memset(result, 0, sizeof *result);
            return 0;
        }
        const uint32_t len = U32Of(word);
        // A text of 127 bytes just leaves room for the closing zero in its row; one of 128 fails
        // the whole look-up.
        if (len > kSynTextMax || !SEUtil::ReadAt(&m_file, at + 4, result->synonyms[i], len)) {
            SE_LOG_ERROR("ReadTermSynTermAtCurr()7 failed");
            std::memset(result, 0, sizeof *result);
            return 0;
        }
        result->synonyms[i][len] = 0;
        at += 4ull + len;
    }
    result->count = want;
    return 1;
}

int SynTermReader::GetTermSynonyms(const char* word, SynTermResult* result) {
    if (!word || !result) {
        SE_LOG_ERROR("GetTermSynonyms()1 failed");
        return 0;
    }
    // Cleared before the first quiet return, so a word that is not found leaves a count of 0.
    std::memset(result, 0, sizeof *result);
    if (!m_loaded) return 0;
    const unsigned h = SEUtil::Hash16(word);
    _tamor_vi::CVArray<unsigned int, unsigned int> offsets;
    if (!CollectOffsets(h, offsets)) return 0;
    const std::size_t wordLen = std::strlen(word);
    for (int i = 0; i < offsets.GetSize(); ++i) {
        // Steps over the record's first two bytes to the length of its word.
        const uint64_t at = static_cast<uint64_t>(offsets[i]) + 2;
        unsigned char len4[4];
        char text[kSynTextMax + 1];
        if (!SEUtil::ReadAt(&m_file, at, len4, 4)) {
            SE_LOG_ERROR("ReadOrigTermByOffset()3 failed");
            return 0;
        }
        const uint32_t len = U32Of(len4);
        if (len > kSynTextMax || !SEUtil::ReadAt(&m_file, at + 4, text, len)) {
            SE_LOG_ERROR("ReadOrigTermByOffset()4 failed");
            return 0;
        }
        // The lengths must agree first, or "ab" would match the start of "abc". The first match in
        // block order ends the search, so of two records for one word the earlier counts.
        if (len == wordLen && std::memcmp(text, word, len) == 0) return ReadSynonyms(at + 4 + len, result);
    }
    return 0;
}

}  // namespace navi_engine_search
