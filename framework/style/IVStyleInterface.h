#pragma once
// IVStyleInterface: the style engine (instance name "tamor_map_style_0",
// class id "tamor_map_style_engine"), the one component that tells every
// map layer how to draw. Loads answer 1 on success and 0 on failure;
// lookups answer null (or zeros) when there is nothing. The slots keep
// this order.
#include "framework/component/IVInterface.h"
#include "framework/style/StyleRecords.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

constexpr const char* kStyleName = "tamor_map_style_0";
constexpr const char* kStyleClassId = "tamor_map_style_engine";

class IVStyleInterface : public IVInterface {
public:
    // Opens the resource pack of the style folder (settling what an earlier
    // merge left).
    virtual int LoadResPack(const _tamor_vi::CVString& folder) = 0;
    // Reads the style files for a dpi, a style mode and a size factor.
    virtual int LoadStyle(const _tamor_vi::CVString& folder, int dpi, int mode, float factor) = 0;
    // Installs a set loaded by the reload; always 0.
    virtual int SwitchStyle() = 0;
    virtual void ReleaseStyle() = 0;
    virtual tagStyleRecord* GetStyle(int styleId, unsigned level, int kind, unsigned fileIndex) = 0;
    virtual tagStyleColor GetBackColor(int fileIndex) = 0;
    // A new engine-allocator buffer with "SatEmptyMap.jpeg" (the caller
    // frees it).
    virtual int GetSatEmptyMap(unsigned char** data, int* size) = 0;
    virtual void GetTextureSize(unsigned width, unsigned height, unsigned* outWidth, unsigned* outHeight) = 0;
    virtual int LoadImageRes(tagStyleIcon* record) = 0;
    virtual int LoadBitmapRes(tagStyleIcon* record) = 0;
    virtual int LoadExtStyle() = 0;
    virtual void ReleaseExtStyle() = 0;
    virtual tagStyleIcon* GetPointImage(int n) = 0;
    virtual tagLineStyle* GetLineStyle(int id) = 0;
    virtual tagSurfaceStyle* GetSurfaceStyle(int id) = 0;
    virtual tagTextStyle* GetTextStyle(int id) = 0;

protected:
    ~IVStyleInterface() override {}
};

}  // namespace _tamor_framework
