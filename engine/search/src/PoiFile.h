#pragma once
// The files of a province's POIs: the 96-byte header of a POI file (the
// common header, a word the readers do not use, and the offsets of its
// sections) and the deletion file, whose zlib body lists per POI file the
// POI indexes that later files replace or remove.
//
// File names, relative to the search data folder, with P the province's
// folder name: "P/P.poi" (main), "P/P_d.poi" (deletions), "P/P_k.poi"
// (update k, 1 to 4).
#include <cstdint>

#include "vi/com/datafile/CommonHeader.h"
#include "vi/com/datafile/SEUtil.h"

namespace _tamor_vi {
class CVFile;
}

namespace navi_engine_search {

constexpr unsigned kPoiFileHeaderSize = 96;
constexpr unsigned kPoiDeletionHeaderSize = 100;
constexpr unsigned kPoiFilesMax = 5;  // the main file and four updates

struct PoiFileHeader {
    SECommonHeader common;
    uint32_t word68;  // the data tools write the number of POIs; no reader uses it
    uint32_t recordOffset;
    uint32_t termOffset;
    uint32_t spaceOffset;
    uint32_t catalogOffset;
    uint32_t uidOffset;
    uint32_t suggestOffset;
};

// Reads the header at the file's start: 1 when it is whole and its common
// header passes the check with "2.1.0"; 0 with the failure recorded.
int ReadPoiFileHeader(_tamor_vi::CVFile* file, PoiFileHeader* out);

// The deletion lists of a province: list j holds, ascending, the POI
// indexes hidden in POI file j (0 the main file, 1 to 4 the updates).
class PoiDeletionList {
public:
    // Reads a deletion file: its common header ("invalid poi data file%d"
    // when it fails the check, "read delete file header failed" when cut
    // short) and a body that must inflate to exactly its counts; lists that
    // do not ascend fail as well. 1, or 0 with nothing kept.
    int Load(_tamor_vi::CVFile* file);
    void Clear();

    unsigned int Count(unsigned int file) const { return file < kPoiFilesMax ? m_counts[file] : 0; }
    const uint32_t* List(unsigned int file) const;
    // Whether poiIndex is hidden in POI file `file`.
    bool Contains(unsigned int file, uint32_t poiIndex) const;

private:
    SEBlock<uint32_t> m_all;
    uint32_t m_counts[kPoiFilesMax] = {};
};

}  // namespace navi_engine_search
