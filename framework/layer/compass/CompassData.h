#pragma once
// The compass layer's data: one record per compass image, built from the
// application's bundle.
#include <cstdint>

#include "framework/layer/DataControl.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

class CCompassLayer;

// Image kinds.
enum : int { kCompassNeedle = 0, kCompassBackground = 1 };
// Point images of the style engine.
enum : int { kCompassBackgroundImage = 60, kCompassNeedleImage = 30 };
// The box an image keeps until its point image is found.
enum : int { kCompassDefaultWidth = 28, kCompassDefaultHeight = 92 };

// One compass image.
struct tagCompassDrawParam {
    int x = 0;  // centre in window pixels from the top left, y down
    int y = 0;
    _tamor_vi::CVString name;        // "IconCompass_BackGround" or "IconCompass"
    _tamor_vi::CVString textureKey;  // the name, then the point image's name
    int pointImage = 0;              // 1-based point image of the style engine
    int width = kCompassDefaultWidth;
    int height = kCompassDefaultHeight;
    uint32_t fadeStart = 0;  // tick from which the fade-out is timed ("hidetime")
    int reserved = 2000;
    float alpha = 0;  // opacity 0..1
    int kind = kCompassNeedle;
};

class CCompassData : public CBaseLayerData {
public:
    explicit CCompassData(CCompassLayer* owner);
    ~CCompassData() override;

    // Two records per entry of "dataset" (background, needle), with their
    // point images' sizes and a texture reference on each image found.
    void BuildFromBundle(const _tamor_vi::CVBundle& bundle);
    // Releases the texture references, then empties the records.
    void Clear() override;

    CCompassLayer* m_pOwner;
    _tamor_vi::CVArray<tagCompassDrawParam, const tagCompassDrawParam&> m_records;
};

}  // namespace _tamor_framework
