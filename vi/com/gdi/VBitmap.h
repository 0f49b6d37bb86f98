#pragma once
// CVBitmap: an owned 32-bit GDI bitmap.
#include "vi/com/gdi/GDI_Bitmap.h"
#include "vi/vos/vbase/VSize.h"

namespace _tamor_vi {

class CVBitmap {
public:
    CVBitmap();
    virtual ~CVBitmap();
    CVBitmap(const CVBitmap&) = delete;
    CVBitmap& operator=(const CVBitmap&) = delete;

    // A zeroed 32-bit bitmap of that size; 0 when one exists or creation fails.
    int CreateBitmap(const CVSize& size);
    // Decodes PNG data of length bytes; 0 when a bitmap exists or decoding fails.
    int CreateFromPng(const unsigned char* data, int length);
    // 0 when there is no bitmap or it is not owned; otherwise
    // GDI_DeleteBitmap's result. The bitmap is let go of in either case.
    int DeleteBitmap();
    // Width and height; 0, 0 when empty.
    CVSize GetSize() const;

    GDI_BITMAP* bitmap;  // null when empty
    int owns;
};

}  // namespace _tamor_vi
