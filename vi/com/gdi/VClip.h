#pragma once
// Polygon clipping by a scanbeam sweep, with the result written directly as
// triangle strips. Filled map areas go through VPolygonToTriStrips (the
// polygon minus an empty clip polygon); the other boolean operations share
// the same sweep. Plain records and malloc'd results, no state between calls.

namespace _tamor_vi {

struct _VClipVertex_t {
    float x;
    float y;
};

struct _VClipContour_t {
    int vertexCount;
    _VClipVertex_t* vertices;
};

struct _VClipPolygon_t {
    int contourCount;
    int* holeFlags;  // one per contour, non-zero = hole; may be null
    _VClipContour_t* contours;
};

// Each strip is a vertex list in strip order: vertices i, i+1, i+2 form
// triangle i.
struct _VTriStripSet_t {
    int stripCount;
    _VClipContour_t* strips;
};

enum {
    VCLIP_DIFF = 0,   // subject minus clip
    VCLIP_INT = 1,    // intersection
    VCLIP_XOR = 2,    // exclusive-or
    VCLIP_UNION = 3,  // union
};

// The region op(subject, clip) under the even-odd rule, as triangle strips.
// The strip set is reset first and then owned by the caller (VFreeTriStrips).
// 1 on success; 0 for a null strip set, an unknown operation, a contour
// with vertices missing or not finite, or when memory runs out (the strips
// finished so far are kept). The polygons are only read.
int VClipToTriStrips(int op, const _VClipPolygon_t* subject, const _VClipPolygon_t* clip,
                     _VTriStripSet_t* strips);

// VClipToTriStrips(VCLIP_DIFF, polygon, empty polygon, strips).
int VPolygonToTriStrips(const _VClipPolygon_t* polygon, _VTriStripSet_t* strips);

// Frees every strip and the strip array; count 0 and a null array after.
void VFreeTriStrips(_VTriStripSet_t* strips);

}  // namespace _tamor_vi
