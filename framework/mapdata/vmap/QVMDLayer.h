#pragma once
// The 64-byte layer record of one index entry of an offline city package:
// the grid numbers of its four levels of cells and the block-set array.
#include <cstdint>

namespace _tamor_framework {

class CQVMDLayer {
public:
    CQVMDLayer() {}
    virtual ~CQVMDLayer();
    CQVMDLayer(const CQVMDLayer&) = delete;
    CQVMDLayer& operator=(const CQVMDLayer&) = delete;

    // 64, or 0 for fewer bytes, a negative block-set count or an array
    // whose byte length does not fit its 16 bits.
    int Read(const unsigned char* bytes, unsigned int length);
    static int GetRecordSize() { return 64; }
    // Copies the block-set array in: its byte length, or 0 when fewer bytes
    // are given or the array is empty.
    int ReadOffsets(const unsigned char* bytes, unsigned int length);
    // The block-set offset i; 0 when i lies outside the array.
    int GetOffset(int i, int32_t* out) const;

    // Block sets across, up; blocks per block set across, up; parcels per
    // block across, up; units per parcel across, up.
    int8_t grid[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int32_t reserved = -1;
    int32_t blockSetCount = 0;
    int32_t blockSetArrayOffset = 0;
    uint16_t byteLength = 0;
    int32_t* blockSetOffsets = nullptr;
};

}  // namespace _tamor_framework
