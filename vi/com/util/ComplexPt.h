#pragma once
// Multi-part geometry: a point, a polyline of several parts or an area of
// several rings, in integer map coordinates times 100, with a bounding box
// set by whoever creates it (never recomputed from the points). Its compact
// text form of 6-bit digits is read and written here; the digit codec,
// simplification and Base64 are in CSpatialUtil.
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VPoint.h"
#include "vi/vos/vbase/VRect.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_vi {

typedef CVArray<_VPoint, _VPoint> CVPointArray;
typedef CVArray<_VPoint3, _VPoint3> CVPoint3Array;

class CComplexPt {
public:
    enum { TYPE_UNSET = 0, TYPE_POINT = 1, TYPE_LINE = 2, TYPE_AREA = 3 };

    CComplexPt();
    // A point geometry: type 1, bound {x, y, x, y}, one part of one point.
    CComplexPt(int x, int y);
    CComplexPt(const CComplexPt& other);
    CComplexPt& operator=(const CComplexPt& other);
    virtual ~CComplexPt();

    // Frees every part; type and bound become 0.
    void Clean();

    // Appends a copy of points as a new part (an empty array adds an empty
    // part): 1, or 0 for a null array.
    int AddPart(const CVPointArray* points);
    // Part i, or null when i is out of range.
    CVPointArray* GetPart(int i) const;
    int GetPartSize() const;
    // Points of part i; 0 when i is out of range.
    int GetPartPointCount(int i) const;
    // Point i of part `part`; {0, 0} when either index is out of range.
    _VPoint GetPoint(int part, int i) const;

    int GetType() const { return type; }
    void SetType(int t) { type = t; }
    // The box as two corners {x1, y1, x2, y2}.
    CVRect GetBound() const { return CVRect(bound[0], bound[1], bound[2], bound[3]); }
    void SetBound(int x1, int y1, int x2, int y2);

    // Replaces the geometry with the one in a geometry text: 1 on success,
    // 0 or a negative value on failure (the geometry may then hold what was
    // read so far).
    int InitFromString(const CVString& text);
    // Writes the geometry text and returns its length; -2 for a point
    // geometry not holding exactly one part of one point, -3 for a line or
    // area without parts, -4 when the parts cannot be encoded, -5 for any
    // other type. out is only changed on success.
    int ToString(CVString& out) const;

protected:
    void FreeParts();

    int type;
    int bound[4];
    CVArray<CVPointArray*, CVPointArray*> parts;
};

// The same with three coordinates.
class CComplexPt3D {
public:
    CComplexPt3D();
    CComplexPt3D(const CComplexPt3D& other);
    CComplexPt3D& operator=(const CComplexPt3D& other);
    // Frees the parts, takes type and bound as they are, and every point
    // (x, y) as {x / 100, y / 100, 0} (toward zero).
    CComplexPt3D& operator=(const CComplexPt& other);
    virtual ~CComplexPt3D();

    void Clean();
    int AddPart(const CVPoint3Array* points);
    CVPoint3Array* GetPart(int i) const;
    int GetPartSize() const;
    int GetType() const { return type; }
    CVRect GetBound() const { return CVRect(bound[0], bound[1], bound[2], bound[3]); }

protected:
    void FreeParts();

    int type;
    int bound[4];
    CVArray<CVPoint3Array*, CVPoint3Array*> parts;
};

}  // namespace _tamor_vi
