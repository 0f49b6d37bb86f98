#pragma once
// Reader of the mesh index: the district grid and the district-pair table of
// the whole country, loaded into memory at once.
#include <cstdint>

#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"
#include "engine/guidance/route_plan/offline/data/RPFile.h"

namespace navi {

class CRPMeshDBParser {
public:
    CRPMeshDBParser() = default;
    ~CRPMeshDBParser() = default;

    // 1; 3 for a null or empty path; 6 when the file does not open; 2 when
    // the 100-byte header cannot be read.
    int Open(const unsigned short* path);
    // Total size from the header: 1, 2 when the file is closed or its valid
    // mark is 0, 3 for a null out-parameter.
    int GetSize(uint32_t* size);
    // Reads the whole file into a buffer of exactly the header's size and
    // checks that its grid and pair table lie inside it (decode them with
    // CRPMeshIndex::Parse). 1; 3 for a zero size or null buffer; 2 for a
    // size other than the header's, a closed file, a short read or a table
    // outside the file or a grid whose cells have no width or height.
    int Read(uint32_t size, unsigned char* buffer);

    const _RPDB_MeshHeader_t& Header() const { return header_; }

private:
    CRPFile file_;
    _RPDB_MeshHeader_t header_{};
};

}  // namespace navi
