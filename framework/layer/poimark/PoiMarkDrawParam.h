#pragma once
// The two label records of the POI mark layer's label sets: a point label
// (an icon with its name beside it) and a road label (a shield with a road
// number on it, or a name written glyph by glyph along the road). Both are
// filled on the worker thread during a build and read by the drawing thread.
#include <cstdint>

#include "framework/layer/SharedValue.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VPoint.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

// A label's fade-in opacity, 0 to 1. The drawing thread raises it frame by
// frame while the worker copies the labels on screen into the next set, so
// the two threads meet on it: it is read and written as a relaxed atomic,
// and a copy takes the value of the moment.
using LabelAlpha = SharedValue<float>;

// Sides of a point label's text.
enum EPOILABELDIRECTION : int {
    POI_LABEL_BELOW = 0,
    POI_LABEL_RIGHT = 1,
    POI_LABEL_ABOVE = 2,
    POI_LABEL_LEFT = 3,
    POI_LABEL_CENTRED = 4,  // over the icon, claiming no space of its own
    POI_LABEL_ANY = 5,
    POI_LABEL_NONE = 255,  // the object has no direction byte
};

struct tagPoiMarkDrawParam {
    _tamor_vi::CVString iconKey;  // texture key of the icon; empty: no icon
    _tamor_vi::CVString textKey;  // texture key of the rendered name; empty: no text
    _tamor_vi::CVString text;
    int32_t styleId = 0;
    int32_t level = 0;  // rounded level at which the label was placed
    int32_t idLow = 0;  // the object's 64-bit id, 0 when none
    int32_t idHigh = 0;
    int32_t x = 0;  // map units
    int32_t y = 0;
    int32_t reserved1 = 0;
    int32_t direction = 0;  // EPOILABELDIRECTION
    LabelAlpha alpha;       // fade-in 0..1
    int32_t reserved2 = 0;
};

typedef _tamor_vi::CVArray<_tamor_vi::_VPointF3, _tamor_vi::_VPointF3&> GlyphAnchorArray;
typedef _tamor_vi::CVArray<float, float&> GlyphAngleArray;

struct tagArcMarkDrawParam {
    _tamor_vi::CVString iconKey;  // shield icon; empty for a name along the road
    _tamor_vi::CVString textKey;
    _tamor_vi::CVString text;
    int32_t styleId = 0;
    int32_t textSize = 0;  // pixels
    float level = 0;       // the unrounded level at which it was placed
    int32_t anchorX = 0;   // map units: the shield, or the start of the name
    int32_t anchorY = 0;
    int32_t anchorZ = 0;  // written by the screen-to-map conversion; unused
    LabelAlpha alpha;
    int32_t reserved = 0;
    GlyphAnchorArray glyphAnchors;  // map units relative to the anchor; empty for a shield
    GlyphAngleArray glyphAngles;    // degrees counter-clockwise from the map's x axis
};

}  // namespace _tamor_framework
