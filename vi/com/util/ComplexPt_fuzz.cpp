// libFuzzer target: geometry text (points, lines and areas in the compact
// 6-bit form of map and search data). A geometry that reads and writes
// again reads back as the same geometry; every reading is simplified for a
// zoom level and converted to three coordinates as the drawing code does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vi/com/util/ComplexPt.h"
#include "vi/com/util/SpatialUtil.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VString.h"

using namespace _tamor_vi;

namespace {

bool Same(const CComplexPt& a, const CComplexPt& b) {
    if (a.GetType() != b.GetType() || a.GetPartSize() != b.GetPartSize()) return false;
    // A point's text is the point alone: its box is not written.
    if (a.GetType() != CComplexPt::TYPE_POINT && !(a.GetBound() == b.GetBound())) return false;
    for (int p = 0; p < a.GetPartSize(); ++p) {
        if (a.GetPartPointCount(p) != b.GetPartPointCount(p)) return false;
        for (int i = 0; i < a.GetPartPointCount(p); ++i) {
            _VPoint x = a.GetPoint(p, i), y = b.GetPoint(p, i);
            if (x.x != y.x || x.y != y.y) return false;
        }
    }
    return true;
}

}  // namespace

// The code-page tables and the rest of the base library, as the program
// starts them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    // The text is read as GBK bytes, as the data files hold it.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    CVString text(bytes.c_str());
    CComplexPt g;
    if (g.InitFromString(text) == 1) {
        CVString written;
        if (g.ToString(written) > 0) {
            CComplexPt back;
            if (back.InitFromString(written) != 1 || !Same(g, back)) std::abort();
        }
        CComplexPt simple;
        CSpatialUtil::SimplifyComplexPt(&g, size % 21, &simple);
        CComplexPt ranged;
        CSpatialUtil::SimplifyComplexPtRange(&g, static_cast<int>(size % 5), 3, 12, &ranged);
        CComplexPt3D three;
        three = g;
    }
    // The parts decoder alone, for each geometry type.
    for (int type = CComplexPt::TYPE_POINT; type <= CComplexPt::TYPE_AREA; ++type) {
        CComplexPt parts;
        parts.SetType(type);
        CSpatialUtil::DecodeParts(bytes.c_str(), &parts);
    }
    return 0;
}
