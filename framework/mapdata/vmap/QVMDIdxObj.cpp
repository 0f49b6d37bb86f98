/*
 * Holds one offset array of a package index: Allocate sizes it, ReadOffsets fills it and GetOffset
 * looks entries up, in that order. The 8-byte index entry is decoded separately by
 * CQVMDIdxLayer::Read.
 */
#include "framework/mapdata/vmap/QVMDIdxObj.h"

#include <new>

#include "vi/com/util/ByteLayout.h"

namespace _tamor_framework {

CQVMDIdxObj::~CQVMDIdxObj() { delete[] offsets; }

int CQVMDIdxObj::Allocate(int across, int up, int width) {
    delete[] offsets;
    // Cleared before the checks, so after a refusal the object is empty and ReadOffsets and
    // GetOffset return 0.
    offsets = nullptr;
    byteLength = 0;
    if (across <= 0 || up <= 0 || width != 4) return 0;
    const long long bytes = static_cast<long long>(across) * up * width;
    // 128 by 128 entries take 65536 bytes, one more than byteLength can hold.
    if (bytes > 0xFFFF) return 0;
    offsets = new (std::nothrow) int32_t[static_cast<std::size_t>(bytes / 4)];
    if (!offsets) return 0;
    byteLength = static_cast<uint16_t>(bytes);
    return byteLength;
}

int CQVMDIdxObj::ReadOffsets(const unsigned char* bytes, unsigned int length) {
    if (!offsets || byteLength == 0 || !bytes || length < byteLength) return 0;
    _tamor_vi::CVByteReader r(bytes, byteLength);
    for (int i = 0; i < byteLength / 4; ++i) offsets[i] = r.S32();
    return byteLength;
}

int CQVMDIdxObj::GetOffset(int i, int32_t* out) const {
    if (!offsets || i < 0 || static_cast<long long>(i) * 4 >= byteLength) return 0;
    if (out) *out = offsets[i];
    return 1;
}

int CQVMDIdxLayer::Read(const unsigned char* bytes) {
    if (!bytes) return 0;
    _tamor_vi::CVByteReader r(bytes, 8);
    layerOffset = r.S32();
    dataLevel = r.S16();
    levelCount = r.U16();
    return levelCount == 0 ? 0 : 8;
}

}  // namespace _tamor_framework
