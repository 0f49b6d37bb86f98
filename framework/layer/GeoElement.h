#pragma once
// The element records that carry geometry from the logic layer into the
// layers: the descriptive part (Attribute), a 2D element with geometry in
// map units times 100 (CGeoElement), its 3D form in map units
// (CGeoElement3D), and datasets of either.
#include "vi/com/util/ComplexPt.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VPoint.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

// The keys of the extension data each field is read from are noted beside it.
class Attribute {
public:
    Attribute();
    // Copies every field but the second text, which stays the layer's own.
    Attribute(const Attribute& other);
    Attribute& operator=(const Attribute& other);
    virtual ~Attribute() {}

    _tamor_vi::CVString uid;  // "ud"
    int in;                   // "in"
    int dir;                  // "dir", -1 when none
    int type;                 // "ty"
    int reserved1;
    int of;  // "of"
    int reserved2;
    int nst;                    // "nst", the normal style
    int fst;                    // "fst", the focus style
    _tamor_vi::CVString text;   // "tx"
    _tamor_vi::CVString text2;  // layer-specific (the route layer's image name)
    _tamor_vi::CVPoint point;
    _tamor_vi::CVBundle ext;  // "extparam"
    int align;                // "align"
};

class CGeoElement {
public:
    CGeoElement() {}
    CGeoElement(const CGeoElement& other) : attr(other.attr), geo(other.geo) {}
    CGeoElement& operator=(const CGeoElement& other);
    virtual ~CGeoElement() {}

    Attribute attr;
    _tamor_vi::CComplexPt geo;  // "geo"
};

class CGeoElement3D {
public:
    CGeoElement3D() {}
    CGeoElement3D(const CGeoElement3D& other) = default;
    CGeoElement3D& operator=(const CGeoElement3D& other) = default;
    virtual ~CGeoElement3D() {}

    // The attribute, and the geometry divided by 100 (toward zero) with z 0;
    // the two names stay as they are.
    void AssignFrom2D(const CGeoElement& element);

    Attribute attr;
    _tamor_vi::CVString name1;  // layer-specific names
    _tamor_vi::CVString name2;
    _tamor_vi::CComplexPt3D geo;
};

// Four header fields whose meaning belongs to the layer, and the elements.
struct tagDataset {
    tagDataset() : header{0, 0, 0, 0} {}
    void Clear() { elements.RemoveAll(); }

    int header[4];
    _tamor_vi::CVArray<CGeoElement, CGeoElement&> elements;
};

struct tagDataset3D {
    tagDataset3D() : header{0, 0, 0, 0} {}
    // Cleans every element's geometry and empties the array.
    void Clear();

    int header[4];
    _tamor_vi::CVArray<CGeoElement3D, CGeoElement3D&> elements;
};

}  // namespace _tamor_framework
