// libFuzzer target: the encoded shape text of the online services (route
// shapes, way points, rectangles), and the UTF-8 to GBK conversion every
// text of a reply goes through.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/guidance/util/NaviUtility.h"
#include "vi/vos/VOS.h"

using namespace navi;

// The code-page tables and the rest of the base library, as the program
// starts them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    _tamor_vi::CVArray<_VDPoint> points;
    if (CNaviUtility::ParserShapePoints(text.c_str(), &points) == 1) {
        double sum = 0;
        for (int i = 0; i < points.GetSize(); ++i) sum += points[i].x + points[i].y;
        (void)sum;
    }
    int gbkSize = 0;
    char* gbk = CNaviUtility::Utf8ToMultiByte(text.c_str(), static_cast<int>(size), &gbkSize);
    CNaviUtility::FreeMultiByte(gbk);
    return 0;
}
