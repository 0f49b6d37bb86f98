/*
 * Reads a mesh index file in steps that build on each other: Open decodes the header, GetSize
 * hands out the size it claims once that agrees with the file's real length, and Read fills a
 * buffer of that size. The header kept by Open is what the two later calls check against.
 */
#include "engine/guidance/route_plan/offline/data/RPMeshDBParser.h"

#include "engine/guidance/route_plan/offline/data/RPDBUnits.h"
#include "vi/vos/vsi/VError.h"

namespace navi {

int CRPMeshDBParser::Open(const unsigned short* path) {
    file_.Close();
    // Reset before anything can fail, so a failed open leaves nothing of the file opened before.
    header_ = _RPDB_MeshHeader_t{};
    if (!path || !path[0]) return RPDB_BAD_ARGUMENT;
    if (!file_.Open(path)) return RPDB_NOT_OPEN;
    unsigned char head[kRPMeshHeaderSize];
    if (!file_.ReadExact(0, head, sizeof head)) {
        header_ = _RPDB_MeshHeader_t{};
        return V_FAIL(RPDB_FAILED, "%s: damaged: %llu bytes, too short for the %d-byte header of a mesh index",
                      file_.Path(), static_cast<unsigned long long>(file_.Size()), kRPMeshHeaderSize);
    }
    if (!RPParseMeshHeader(head, sizeof head, &header_)) {
        header_ = _RPDB_MeshHeader_t{};
        return V_FAIL(RPDB_FAILED, "%s: damaged mesh index header", file_.Path());
    }
    return RPDB_OK;
}

int CRPMeshDBParser::GetSize(uint32_t* size) {
    if (!size) return RPDB_BAD_ARGUMENT;
    if (!file_.IsOpen() || header_.validMark == 0) return RPDB_FAILED;
    // Checked before a caller takes memory for it: a damaged header can
    // claim gigabytes.
    if (header_.fileSize != file_.Size())
        return V_FAIL(RPDB_FAILED, "%s: damaged: its header says %u bytes, the file has %llu", file_.Path(),
                      header_.fileSize, static_cast<unsigned long long>(file_.Size()));
    *size = header_.fileSize;
    return RPDB_OK;
}

int CRPMeshDBParser::Read(uint32_t size, unsigned char* buffer) {
    if (size == 0 || !buffer) return RPDB_BAD_ARGUMENT;
    if (!file_.IsOpen()) return RPDB_FAILED;
    if (size != header_.fileSize) return RPDB_FAILED;
    if (!file_.ReadExact(0, buffer, size))
        return V_FAIL(RPDB_FAILED, "%s: damaged: its header says %u bytes, the file has %llu", file_.Path(), size,
                      static_cast<unsigned long long>(file_.Size()));
    // Decoded only for its verdict and then dropped; the caller receives the raw bytes, which are
    // in the buffer even when this check fails.
    CRPMeshIndex check;
    const int rc = check.Parse(buffer, size);
    // Other codes are returned as they are, without a message recorded here.
    if (rc == RPDB_FAILED)
        return V_FAIL(rc, "%s: damaged: the grid or the district-pair table lies outside the file", file_.Path());
    return rc;
}

}  // namespace navi
