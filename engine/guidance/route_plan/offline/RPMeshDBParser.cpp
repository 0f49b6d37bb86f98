/*
 * Opens the mesh index file, keeps its parsed header and copies the whole file into a caller's
 * buffer, in the order Open, GetSize, Read.
 */
#include "engine/guidance/route_plan/offline/RPMeshDBParser.h"

#include "engine/guidance/route_plan/offline/RPDBUnits.h"

namespace navi {

int CRPMeshDBParser::Open(const unsigned short* path) {
    file_.Close();
    header_ = _RPDB_MeshHeader_t{};
    if (!path || !path[0]) return RPDB_BAD_ARGUMENT;
    if (!file_.Open(path)) return RPDB_NOT_OPEN;
    unsigned char head[kRPMeshHeaderSize];
    if (!file_.ReadExact(0, head, sizeof head) || !RPParseMeshHeader(head, sizeof head, &header_)) {
        // The zeroed header makes later GetSize and Read calls fail although the file is still
        // open.
        header_ = _RPDB_MeshHeader_t{};
        return RPDB_FAILED;
    }
    return RPDB_OK;
}

int CRPMeshDBParser::GetSize(uint32_t* size) {
    if (!size) return RPDB_BAD_ARGUMENT;
    if (!file_.IsOpen() || header_.validMark == 0) return RPDB_FAILED;
    *size = header_.fileSize;
    return RPDB_OK;
}

int CRPMeshDBParser::Read(uint32_t size, unsigned char* buffer) {
    if (size == 0 || !buffer) return RPDB_BAD_ARGUMENT;
    if (!file_.IsOpen() || size != header_.fileSize) return RPDB_FAILED;
    if (!file_.ReadExact(0, buffer, size)) return RPDB_FAILED;
    // This temporary index only validates the bytes; the buffer stays filled even when parsing
    // fails.
    CRPMeshIndex check;
    return check.Parse(buffer, size);
}

}  // namespace navi
