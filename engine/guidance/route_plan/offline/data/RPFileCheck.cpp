/*
 * Tries a file first as the mesh index and then as a district file, and accepts it as soon as one
 * reading succeeds. The mesh reading goes through RPLoadMeshIndex, which leaves the decoded index
 * with its caller; the district reading decodes tables and units and drops them again. Failures
 * travel as text: the serial of the last recorded failure is compared with one taken earlier, so
 * that a message from before the check is not reported as its cause.
 */
#include "engine/guidance/route_plan/offline/data/RPFileCheck.h"

#include <new>
#include <vector>

#include "engine/guidance/route_plan/offline/data/RPDBParser.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "vi/vos/vsi/VError.h"

namespace navi {

namespace {

// The last failure's message, or `otherwise` when the step recorded none.
std::string Why(unsigned long before, const char* otherwise) {
    // An unchanged serial means nothing has been recorded since `before` was taken, so the message
    // held there belongs to earlier work and the fallback text is used.
    const _tamor_vi::VFailure& f = _tamor_vi::VLastFailure();
    return f.serial != before ? std::string(f.message) : std::string(otherwise);
}

// RPDB_OK, or RPDB_FAILED with *why; the header block only unless whole.
int ReadDistrict(const unsigned short* path, bool whole, std::string* why) {
    const unsigned long before = _tamor_vi::VLastFailure().serial;
    CRPDBParser p;
    if (p.Open(path) != RPDB_OK) return *why = Why(before, "cannot be opened"), RPDB_FAILED;
    uint32_t size = 0;
    _RPDB_HeaderBlock_t h{};
    if (p.GetHeaderSize(&size) != RPDB_OK || size == 0 || p.ReadHeader(size, &h) != RPDB_OK)
        return *why = Why(before, "damaged header block"), RPDB_FAILED;
    if (!whole) return RPDB_OK;
    // The level count comes from the file, so kRPLevelCount bounds the loop as well before
    // h.levels is indexed.
    for (uint32_t l = 0; l < h.header.levelCount && l < static_cast<uint32_t>(kRPLevelCount); ++l) {
        const _RPDB_LevelRecord_t& lv = h.levels[l];
        if (lv.calcTableSize != 0) {
            CRPCalcTable table;
            if (p.ReadCalcTable(lv.calcSectionOffset, lv.calcTableSize, &table) != RPDB_OK)
                return *why = Why(before, "damaged calc table"), RPDB_FAILED;
            for (uint32_t r = 0; r < table.regionCount; ++r) {
                // Declared inside the loop, so no more than one decoded unit of the region is held
                // at a time.
                CRPCalcUnit unit;
                if (p.LoadCalcUnit(h, l, table, r, &unit) != RPDB_OK)
                    return *why = Why(before, "damaged calc unit"), RPDB_FAILED;
            }
        }
        if (lv.regionTableSize != 0) {
            CRPRegionTable table;
            if (p.ReadRegionTable(lv.regionSectionOffset, lv.regionTableSize, &table) != RPDB_OK)
                return *why = Why(before, "damaged region table"), RPDB_FAILED;
            for (uint32_t r = 0; r < table.regionCount; ++r) {
                CRPRegionUnit unit;
                if (p.LoadRegionUnit(h, l, table, r, &unit) != RPDB_OK)
                    return *why = Why(before, "damaged region unit"), RPDB_FAILED;
            }
        }
    }
    // A name block whose size is 0 or cannot be had is passed over; one with a size must decode.
    if (p.GetNameBlockSize(&size) == RPDB_OK && size != 0) {
        CRPNameBlock names;
        if (p.ReadNameBlock(h.header.nameBlockOffset, size, &names) != RPDB_OK)
            return *why = Why(before, "damaged name block"), RPDB_FAILED;
    }
    if (p.GetAreaTableSize(&size) == RPDB_OK && size != 0) {
        CRPAreaTable areas;
        if (p.ReadAreaTable(h.header.areaTableOffset, size, &areas) != RPDB_OK)
            return *why = Why(before, "damaged area table"), RPDB_FAILED;
    }
    return RPDB_OK;
}

}  // namespace

int RPLoadMeshIndex(CRPMeshDBParser& parser, const std::string& path, uint64_t fileSize, CRPMeshIndex* mesh,
                    uint32_t* size) {
    *size = 0;
    uint32_t claimed = 0;
    if (parser.GetSize(&claimed) != RPDB_OK || claimed == 0)
        return V_FAIL(RPDB_FAILED, "%s: damaged: its header marks it invalid or empty", path.c_str());
    // Tested before the allocation below, so the image is never larger than the file size the
    // caller gave.
    if (claimed > fileSize)
        return V_FAIL(RPDB_FAILED, "%s: damaged: its header says %u bytes, the file has %llu", path.c_str(), claimed,
                      static_cast<unsigned long long>(fileSize));
    std::vector<unsigned char> image;
    try {
        image.assign(claimed, 0);
    } catch (const std::bad_alloc&) {
        return RPDB_NO_MEMORY;
    }
    const int rc = parser.Read(claimed, image.data());
    if (rc != RPDB_OK) return rc;
    try {
        // The parser's Read decoded the image only to check it; this Parse is the one that fills
        // the caller's index.
        if (mesh->Parse(image.data(), claimed) != RPDB_OK)
            return V_FAIL(RPDB_FAILED, "%s: damaged mesh index", path.c_str());
    } catch (const std::bad_alloc&) {
        return RPDB_NO_MEMORY;
    }
    // On a mismatch mesh is already filled but *size stays 0. The message prints at most the
    // field's own size, so a version without a terminating zero is not read past its end.
    if (!mesh->VersionMatches())
        return V_FAIL(RPDB_FAILED, "%s: data version \"%.*s\", this build reads \"%s\"", path.c_str(),
                      static_cast<int>(sizeof mesh->Header().version), mesh->Header().version, kRPDataVersion);
    *size = claimed;
    return RPDB_OK;
}

int RPCheckRouteFile(const unsigned short* path, bool whole) {
    if (!path || !path[0]) return V_FAIL(RPDB_BAD_ARGUMENT, "no route file named");
    const std::string name = RPUtf16ToUtf8(path);
    uint64_t fileSize = 0;
    {
        // Scoped so that this handle and its mapping are released before the parsers open the file
        // themselves.
        CRPFile f;
        if (!f.Open(path)) return V_FAIL(RPDB_FAILED, "%s: cannot be opened", name.c_str());
        fileSize = f.Size();
    }
    const unsigned long before = _tamor_vi::VLastFailure().serial;
    // Stays as it is when the parser cannot open the file as a mesh index.
    std::string asMesh = "no mesh index header";
    {
        CRPMeshDBParser parser;
        if (parser.Open(path) == RPDB_OK) {
            CRPMeshIndex mesh;
            uint32_t size = 0;
            if (RPLoadMeshIndex(parser, name, fileSize, &mesh, &size) == RPDB_OK) return RPDB_OK;
            // Copied now, because reading the file as a district may record a newer failure over
            // this one.
            asMesh = Why(before, "damaged mesh index");
        }
    }
    std::string asDistrict;
    if (ReadDistrict(path, whole, &asDistrict) == RPDB_OK) return RPDB_OK;
    return V_FAIL(RPDB_FAILED, "%s: read as a district route file: %s; as the mesh index: %s", name.c_str(),
                  asDistrict.c_str(), asMesh.c_str());
}

}  // namespace navi
