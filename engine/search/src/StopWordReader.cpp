/*
 * Loads a counted table of eight-byte entries from stopword.dat into one memory block and hands
 * out entries by number. Init first releases what an earlier load left, then checks the header,
 * the count and the file's length before it allocates and reads. The block keeps the count in its
 * first four bytes, so Count and Entry work from the block alone. While it is empty, Count gives 0
 * and Entry gives null for every number.
 */
#include "engine/search/src/StopWordReader.h"

#include "vi/com/datafile/CommonHeader.h"
#include "vi/com/datafile/SELog.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"

namespace navi_engine_search {

StopWordReader::~StopWordReader() { UnInit(); }

int StopWordReader::UnInit() {
    m_table.Free();
    m_file.Close();
    m_loaded = 0;
    return 1;
}

uint32_t StopWordReader::Count() const {
    if (m_table.Count() < 4) return 0;
    const unsigned char* p = m_table.Data();
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

const unsigned char* StopWordReader::Entry(uint32_t i) const {
    // Entries start after the four count bytes, so entry 2 begins at byte 4 + 8 * 2 = 20.
    return i < Count() ? m_table.Data() + 4 + 8ull * i : nullptr;
}

int StopWordReader::Init(const _tamor_vi::CVString& dataFolder, int) {
    UnInit();
    const _tamor_vi::CVString path = dataFolder + "stopword.dat";
    if (!m_file.Open(path, _tamor_vi::CVFile::kRead)) {
        SE_LOG_ERROR("open %s file failed\n", "stopword.dat");
        return V_FAIL(0, "stopword.dat cannot be opened");
    }
    SECommonHeader header{};
    if (!ReadCommonHeader(&m_file, &header) || !VerifyCommonHeader(&header, kSEDataFormatVersion)) {
        SE_LOG_ERROR("VerifyCommonHeader failed");
        m_file.Close();
        return 0;
    }
    unsigned char word[4];
    if (!SEUtil::ReadAt(&m_file, kSECommonHeaderSize, word, 4)) {
        SE_LOG_ERROR("read header failed");
        return V_FAIL(0, "stopword.dat ends before its count");
    }
    const uint32_t n = word[0] | (word[1] << 8) | (word[2] << 16) | (static_cast<uint32_t>(word[3]) << 24);
    // Counts of 0 and 1 both need 8 bytes, and 3 needs 24. The product is taken in 64 bits, since
    // 8 times a large 32-bit count would wrap and pass the length check.
    const uint64_t bytes = 8ull * (n < 2 ? 1 : n);
    // The entries must be in the file before room is made for them.
    if (!SEUtil::RangeInFile(&m_file, kSECommonHeaderSize + 4, bytes)) {
        SE_LOG_ERROR("read file %d failed\n", static_cast<int>(bytes > 0x7FFFFFFF ? 0x7FFFFFFF : bytes));
        SE_LOG_ERROR("read header section failed");
        return V_FAIL(0, "stopword.dat holds fewer than the %llu bytes of its %u entries",
                      static_cast<unsigned long long>(bytes), n);
    }
    if (!m_table.Allocate(4 + bytes)) {
        SE_LOG_ERROR("can't allocate %d memory\n", static_cast<int>(4 + bytes));
        SE_LOG_ERROR("read header section failed");
        return V_FAIL(0, "no memory for %u stop words", n);
    }
    for (int k = 0; k < 4; ++k) m_table[static_cast<std::size_t>(k)] = word[k];
    if (!SEUtil::ReadAt(&m_file, kSECommonHeaderSize + 4, m_table.Data() + 4, static_cast<uint32_t>(bytes))) {
        // The count is already in the block at this point. Without the release, Count would report
        // entries that were never read.
        m_table.Free();
        SE_LOG_ERROR("read file %d failed\n", static_cast<int>(bytes));
        SE_LOG_ERROR("read header section failed");
        return V_FAIL(0, "stopword.dat: the entries cannot be read");
    }
    m_loaded = 1;
    return m_loaded;
}

}  // namespace navi_engine_search
