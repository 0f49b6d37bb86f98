// libFuzzer target: the mesh index file (district grid and district-pair
// table) through the reader the route database opens it with, then every
// lookup the planner makes on it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/guidance/route_plan/offline/data/RPDBUnits.h"
#include "engine/guidance/route_plan/offline/data/RPMeshDBParser.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "vi/vos/VOS.h"

using namespace navi;

namespace {

// The parser reads files: one per process, rewritten for every input.
const std::vector<unsigned short>& MeshPath(std::string* utf8) {
    static std::string path = "/tmp/tamor-mesh-fuzz-" + std::to_string(getpid()) + ".rp";
    static std::vector<unsigned short> p16 = [] {
        std::vector<unsigned short> v = RPUtf8ToUtf16(path);
        v.push_back(0);
        return v;
    }();
    *utf8 = path;
    return p16;
}

void Walk(const CRPMeshIndex& mesh) {
    const _RPDB_MeshHeader_t& h = mesh.Header();
    mesh.VersionMatches();
    // Every cell through its corner and through the grid's own lookup; the
    // grid is bounded by the file size, so this stays small.
    int32_t w = mesh.CellWidth(), ht = mesh.CellHeight();
    for (uint32_t r = 0; r <= h.gridRows && r < 4096; ++r) {
        for (uint32_t c = 0; c <= h.gridColumns && c < 4096; ++c) {
            uint16_t v = 0;
            int64_t x = int64_t(h.gridLeft) + int64_t(c) * w;
            int64_t y = int64_t(h.gridBottom) + int64_t(r) * ht;
            if (x <= INT32_MAX && y <= INT32_MAX) mesh.GetCell(int32_t(x), int32_t(y), &v);
            int lo = 0, hi = 0;
            CRPMeshIndex::SplitCell(mesh.CellAt(c, r), &lo, &hi);
        }
    }
    uint16_t v = 0;
    mesh.GetCell(h.gridRight, h.gridTop, &v);
    mesh.GetCell(INT32_MIN, INT32_MAX, &v);
    uint32_t n = h.pairRowLength;
    for (uint32_t a = 0; a <= n + 1 && a < 40; ++a)
        for (uint32_t b = 0; b <= n + 1 && b < 40; ++b) {
            mesh.PairMask(a, b);
            for (uint32_t j : {0u, 1u, a, b, n, n + 1}) mesh.PairPasses(a, b, j);
        }
}

}  // namespace

// The code-page tables and the rest of the base library, as the program
// starts them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path;
    const std::vector<unsigned short>& p16 = MeshPath(&path);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    CRPMeshDBParser parser;
    uint32_t total = 0;
    if (parser.Open(p16.data()) == RPDB_OK && parser.GetSize(&total) == RPDB_OK && total > 0 && total <= size) {
        std::vector<unsigned char> buffer(total);
        if (parser.Read(total, buffer.data()) == RPDB_OK) {
            CRPMeshIndex mesh;
            if (mesh.Parse(buffer.data(), total) == RPDB_OK) Walk(mesh);
        }
    }
    // The in-memory decoder on the bytes as they are, whatever the header says.
    CRPMeshIndex direct;
    if (direct.Parse(data, static_cast<uint32_t>(size)) == RPDB_OK) Walk(direct);
    return 0;
}
