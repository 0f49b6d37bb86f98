#pragma once
// The 256-byte header of an offline city package in memory: identity,
// signature, rectangles, level range and the index entries, the first of
// which holds the highest levels.
#include <cstdint>

#include "framework/mapdata/vmap/QVMDIdxObj.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

class CQVMDInfo {
public:
    CQVMDInfo() { Reset(); }
    virtual ~CQVMDInfo();
    CQVMDInfo(const CQVMDInfo&) = delete;
    CQVMDInfo& operator=(const CQVMDInfo&) = delete;

    // 256, or 0 for a header that cannot be read (the header is then reset).
    int Read(const unsigned char* bytes, unsigned int length);
    // The entry holding `level` (clamped to the package's range): its
    // number, first level and data level; 0 when none does.
    int FindIdxLayer(int level, int* entry, int* firstLevel, int* dataLevel) const;
    static int GetHeaderSize() { return 256; }
    // The entries the header has room for: 15 for format 1000, 13 for 2000.
    static int GetEntryRoom(int formatVersion);
    void Reset();

    char checkText[32];
    int32_t extra1;
    int32_t cityId;
    int32_t extra2, extra3;
    int32_t formatVersion;
    int32_t dataVersion;
    char signature[32];
    int32_t cityMinX, cityMinY, cityMaxX, cityMaxY;
    int32_t gridMinX, gridMinY, gridMaxX, gridMaxY;
    uint16_t lowLevel;
    uint16_t highLevel;
    uint32_t entryCount;
    _tamor_vi::CVArray<CQVMDIdxLayer*, CQVMDIdxLayer*> entries;
};

// What a city package file is found to be when it is opened for use.
enum QVMDPackageCheck {
    kQVMDPackageGood = 0,
    kQVMDPackageUnreadable = 1,   // cannot be read, no header, or another format
    kQVMDPackageCheckFailed = 2,  // its check text does not match what follows the header
};
// "good", "unreadable", "check text wrong"; "unknown check result" else.
const char* QVMDPackageCheckText(int result);

// Opens a city package file the way it is installed: its header must read
// (of format `format`, any when 0) and its check text match the MD5 of the
// file from byte 32 (sampled when that part is longer than 1,048,576
// bytes). info receives the header, *length (when given) the file's
// length. Every result but good records the failure with the path.
int QVMDCheckPackageFile(const _tamor_vi::CVString& path, int format, CQVMDInfo* info, int* length = nullptr);

}  // namespace _tamor_framework
