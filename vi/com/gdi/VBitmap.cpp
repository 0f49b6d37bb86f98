/*
 * Ties one GDI bitmap to the lifetime of an object: it is created or decoded once, and let go of
 * on request or in the destructor.
 */
#include "vi/com/gdi/VBitmap.h"

#include "vi/vos/vsi/VOSPng.h"

namespace _tamor_vi {

CVBitmap::CVBitmap() : bitmap(nullptr), owns(1) {}

CVBitmap::~CVBitmap() {
    if (bitmap && owns) GDI_DeleteBitmap(bitmap);
    bitmap = nullptr;
}

int CVBitmap::CreateBitmap(const CVSize& size) {
    // Overwriting the pointer would lose the object's hold on the existing bitmap, so DeleteBitmap
    // has to come first.
    if (bitmap) return 0;
    bitmap = GDI_CreateBitmap32(size.cx, size.cy, 0, nullptr);
    owns = 1;
    return bitmap ? 1 : 0;
}

int CVBitmap::CreateFromPng(const unsigned char* data, int length) {
    if (bitmap) return 0;
    int size = length;
    bitmap = VOSPngDecodeBitmap(data, &size);
    owns = 1;
    return bitmap ? 1 : 0;
}

int CVBitmap::DeleteBitmap() {
    if (!bitmap) return 0;
    if (!owns) {
        bitmap = nullptr;
        return 0;
    }
    int r = GDI_DeleteBitmap(bitmap);
    // Cleared whatever the result, so the destructor cannot release the same hold twice.
    bitmap = nullptr;
    return r;
}

CVSize CVBitmap::GetSize() const {
    if (!bitmap) return CVSize(0, 0);
    GDI_BITMAPINFO info;
    if (!GDI_GetBitmapInfo(bitmap, &info)) return CVSize(0, 0);
    return CVSize(info.bmiHeader.biWidth, info.bmiHeader.biHeight);
}

}  // namespace _tamor_vi
