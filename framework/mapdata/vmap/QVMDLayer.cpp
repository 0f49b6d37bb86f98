/*
 * Decodes the 64-byte layer record and then, from bytes given separately, the block-set array it
 * describes. Read has to succeed first, because the byteLength it derives sizes the array in
 * ReadOffsets and bounds the index in GetOffset. The object owns the array.
 */
#include "framework/mapdata/vmap/QVMDLayer.h"

#include <new>

#include "vi/com/util/ByteLayout.h"

namespace _tamor_framework {

CQVMDLayer::~CQVMDLayer() { delete[] blockSetOffsets; }

int CQVMDLayer::Read(const unsigned char* bytes, unsigned int length) {
    if (!bytes || length < 64) return 0;
    _tamor_vi::CVByteReader r(bytes, 64);
    for (int8_t& g : grid) g = r.S8();
    reserved = r.S32();
    if (reserved == 0) reserved = -1;
    blockSetCount = r.S32();
    blockSetArrayOffset = r.S32();
    // The array's byte length is stored in 16 bits by the format.
    if (blockSetCount < 0 || static_cast<long long>(blockSetCount) * 4 > 0xFFFF) return 0;
    byteLength = static_cast<uint16_t>(blockSetCount * 4);
    return 64;
}

int CQVMDLayer::ReadOffsets(const unsigned char* bytes, unsigned int length) {
    // Freed and cleared first, so a repeated call does not leak and a failed one leaves no old
    // offsets to be found.
    delete[] blockSetOffsets;
    blockSetOffsets = nullptr;
    if (!bytes || byteLength == 0 || length < byteLength) return 0;
    blockSetOffsets = new (std::nothrow) int32_t[byteLength / 4];
    if (!blockSetOffsets) return 0;
    _tamor_vi::CVByteReader r(bytes, byteLength);
    for (int i = 0; i < byteLength / 4; ++i) blockSetOffsets[i] = r.S32();
    return byteLength;
}

int CQVMDLayer::GetOffset(int i, int32_t* out) const {
    // The index is widened before the multiplication so that a large one cannot overflow.
    if (!blockSetOffsets || i < 0 || static_cast<long long>(i) * 4 >= byteLength) return 0;
    if (out) *out = blockSetOffsets[i];
    return 1;
}

}  // namespace _tamor_framework
