#pragma once
// The stop-word table ("stopword.dat" beside the segmenter's models). The
// offline engine makes and destroys it with itself; no search consults it.
//
// File layout (little-endian): the common header; N (u32); N entries of 8
// bytes, and at least 8 bytes even when N is 0 or 1.
#include <cstdint>

#include "engine/search/src/SEBaseModule.h"
#include "vi/com/datafile/SEUtil.h"
#include "vi/vos/vsi/VFile.h"

namespace navi_engine_search {

class StopWordReader : public SEBaseDataModule {
public:
    StopWordReader() = default;
    ~StopWordReader() override;
    StopWordReader(const StopWordReader&) = delete;
    StopWordReader& operator=(const StopWordReader&) = delete;

    // Loads dataFolder followed by "stopword.dat": the loaded flag.
    int Init(const _tamor_vi::CVString& dataFolder, int districtId) override;
    int IsReady() override { return m_loaded; }
    int UnInit() override;
    unsigned int GetMemSize() override { return m_table.Empty() ? 24 : 8 * Count() + 24; }
    int GetVersion(char*, unsigned int) override { return 0; }
    int GetDataVersion(char*, unsigned int) override { return 0; }
    int IsLittleEndian() override { return 1; }

    // The number of entries and entry i's 8 bytes (null outside).
    uint32_t Count() const;
    const unsigned char* Entry(uint32_t i) const;

private:
    int m_loaded = 0;
    _tamor_vi::CVFile m_file;
    SEBlock<unsigned char> m_table;  // N, then the entries as in the file
};

}  // namespace navi_engine_search
