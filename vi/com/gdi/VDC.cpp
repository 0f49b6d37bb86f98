/*
 * Wraps one GDI resource: CreateDC obtains it, the drawing calls pass it on, and DeleteDC, which
 * the destructor also runs, lets it go.
 */
#include "vi/com/gdi/VDC.h"

namespace _tamor_vi {

CVDC::CVDC() : res(nullptr), owns(1) {}

CVDC::~CVDC() { DeleteDC(); }

int CVDC::CreateDC() {
    if (res) return 0;
    res = GDI_CreateRes();
    owns = 1;
    return res ? 1 : 0;
}

int CVDC::DeleteDC() {
    if (!res) return 1;
    // A resource not owned is only forgotten, never deleted, and the result is 0.
    if (!owns) {
        res = nullptr;
        return 0;
    }
    int r = GDI_DeleteRes(res);
    res = nullptr;
    return r;
}

int CVDC::IsValid() const { return res ? 1 : 0; }

GDI_BITMAP* CVDC::SelectBitmap(CVBitmap* bitmap) {
    if (!bitmap) return nullptr;
    return GDI_SelectBitmap(res, bitmap->bitmap);
}

int CVDC::BitBlt(int x, int y, int width, int height, const CVDC* source, int sx, int sy, uint32_t rop) {
    if (!source) return 0;
    return GDI_BitBlt(res, x, y, width, height, source->res, sx, sy, rop);
}

}  // namespace _tamor_vi
