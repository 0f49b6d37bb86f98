#pragma once
// CVDC: an owned drawing context of the software raster.
#include <cstdint>

#include "vi/com/gdi/GDI_Res.h"
#include "vi/com/gdi/VBitmap.h"

namespace _tamor_vi {

class CVDC {
public:
    CVDC();
    virtual ~CVDC();
    CVDC(const CVDC&) = delete;
    CVDC& operator=(const CVDC&) = delete;

    // GDI_CreateRes; 0 when a context exists or creation fails.
    int CreateDC();
    // 1 when there is none; 0 (the context let go of) when not owned;
    // otherwise GDI_DeleteRes's result.
    int DeleteDC();
    int IsValid() const;
    // Selects the bitmap's GDI bitmap and returns the one it replaces; null
    // for a null or empty bitmap.
    GDI_BITMAP* SelectBitmap(CVBitmap* bitmap);
    // GDI_BitBlt from the source context; 0 for a null source.
    int BitBlt(int x, int y, int width, int height, const CVDC* source, int sx, int sy, uint32_t rop);

    GDI_RES* res;  // null when invalid
    int owns;
};

}  // namespace _tamor_vi
