#pragma once
// Index objects of an offline city package: the index entry of a level
// range and the three offset arrays (block set, block, parcel) that lead
// from a layer to its unit records. The package reader caches them by id.
#include <cstdint>

#include "framework/mapdata/QVDBGeoObj.h"

namespace _tamor_framework {

class CQVMDIdxObj : public CQVDBBase {
public:
    explicit CQVMDIdxObj(uint16_t d) : depth(d) {}
    ~CQVMDIdxObj() override;
    CQVMDIdxObj(const CQVMDIdxObj&) = delete;
    CQVMDIdxObj& operator=(const CQVMDIdxObj&) = delete;

    // Sizes the offset array to across x up entries of `width` bytes; the
    // byte length is held in 16 bits, so 0 (nothing allocated) when it does
    // not fit or a count is not positive.
    int Allocate(int across, int up, int width);
    // Copies the array in from `length` bytes: the byte length, or 0 when
    // fewer bytes are given than the array holds.
    int ReadOffsets(const unsigned char* bytes, unsigned int length);
    // The entry i; 0 when i lies outside the array.
    int GetOffset(int i, int32_t* out) const;

    uint16_t depth;  // 1 index entry, 2 block set, 3 block, 4 parcel
    uint16_t byteLength = 0;
    int32_t* offsets = nullptr;
};

class CQVMDIdxLayer : public CQVMDIdxObj {
public:
    CQVMDIdxLayer() : CQVMDIdxObj(1) {}
    ~CQVMDIdxLayer() override {}
    // One 8-byte index entry: 8, or 0 for an entry without levels.
    int Read(const unsigned char* bytes);

    int32_t layerOffset = 0;
    int16_t dataLevel = 0;
    uint16_t levelCount = 0;
    uint16_t firstLevel = 0;
};

class CQVMDIdxBlockSet : public CQVMDIdxObj {
public:
    CQVMDIdxBlockSet() : CQVMDIdxObj(2) {}
    ~CQVMDIdxBlockSet() override {}
};

class CQVMDIdxBlock : public CQVMDIdxObj {
public:
    CQVMDIdxBlock() : CQVMDIdxObj(3) {}
    ~CQVMDIdxBlock() override {}
};

class CQVMDIdxParcel : public CQVMDIdxObj {
public:
    CQVMDIdxParcel() : CQVMDIdxObj(4) {}
    ~CQVMDIdxParcel() override {}
};

}  // namespace _tamor_framework
