#pragma once
// Matrix maths and the world/window projection of the GL layer.
//
// Matrices are 16 floats in GL (column-major) order: row r, column c lives at
// index c * 4 + r, so an affine matrix keeps its translation at 12, 13, 14.
// Vectors are 4 floats (x, y, z, w); a viewport is x, y, width, height.
// None of these functions touches GL state, so they run without a context.
//
// The geometry builders append map geometry to caller-owned arrays ready for
// glDrawElements: vertices, texture coordinates (u, v per vertex), 16-bit
// triangle-list indices (absolute positions in the vertex array) and vertex
// colours (32 bits each, alpha in the top byte). They never clear the
// arrays, and they build nothing for null arrays, too few points, or when
// the indices would pass 65,535.
#include <cstdint>

#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VPoint.h"

namespace _tamor_vi {

typedef CVArray<_VPointF3, _VPointF3&> QGLVertexArrayF;
typedef CVArray<_VPointS3, _VPointS3&> QGLVertexArrayS;
typedef CVArray<float, float> QGLTexCoordArray;
typedef CVArray<unsigned short, unsigned short> QGLIndexArray;
// One colour per vertex, exactly 32 bits so that GL reads it as four bytes.
typedef CVArray<uint32_t, uint32_t> QGLColourArray;

// r = m x n (n applied first). r must not alias m or n. Returns r; with any
// null pointer nothing is computed.
float* QGLMultMatrix(float* r, const float* m, const float* n);

// out = m x v. Returns out; nothing is computed for a null pointer.
float* QGLMultMatrixVec(float* out, const float* m, const float* v);

// 1 and the inverse of src in inv; 0 for a singular matrix or a null pointer.
int QGLInvertMatrix(const float* src, float* inv);

// Object point to window coordinates under a perspective projection. 1 when
// the window z lies in [0, 1]; 0 otherwise (the outputs are still written) or
// when the point lies in the eye plane (outputs untouched).
int QGLProject(float objX, float objY, float objZ, const float* modelView, const float* projection,
               const int* viewport, float* winX, float* winY, float* winZ);

// Window point (y counted from the viewport bottom) back to the object point
// on the ground plane z = 0. 1 on success; 0 when the combined matrix is
// singular, the view ray runs parallel to the ground or w comes out 0.
int QGLUnProject(float winX, float winY, const float* modelView, const float* projection, const int* viewport,
                 float* objX, float* objY, float* objZ);

// A filled ring (count short triplets x, y, z; closed by the builder) as
// triangles at the height of its first point (times heightScale when that
// is above 0 and not 1). Rings whose first z, as an unsigned value, is below
// a non-zero minHeight are skipped. Returns the vertices appended.
int QGLTriangulatePolygon(QGLVertexArrayS* vertices, QGLIndexArray* indices, const short* ring, int count,
                          unsigned minHeight, float heightScale);

// The side walls of an extruded ring: two triangles (six vertices, no
// indices) from the floor to each point's height for every edge not lying on
// the tile border (x or y of 0 or 1024 at both ends), shaded by the edge's
// direction against the light. Only the alpha byte of wallColour is used.
int QGLBuildExtrudedWalls(QGLVertexArrayS* vertices, QGLColourArray* colours, const short* ring, int count,
                          uint32_t wallColour, unsigned minHeight, float heightScale);

// A polyline (count int triplets) as a band of the given width with mitred
// joins (split where the turn exceeds a right angle) and, with caps set,
// square caps reaching half a width past the ends. Vertices are stored
// relative to element 0 of the array, which the first call sets to the
// first point. The texture is sampled in v 0..0.1 along the body and 0.5..1
// over the caps. The int before the width is not used.
int QGLBuildWideLineJoined(QGLVertexArrayF* vertices, QGLTexCoordArray* texCoords, QGLIndexArray* indices,
                           const int* polyline, int count, int unused, float width, int caps);

// A polyline as a band of twice halfWidth whose texture repeats every
// repeatLength along the line (v = distance / repeatLength). Origin rule as
// above; nothing for a repeat length not above 0.
int QGLBuildWideLineTextured(QGLVertexArrayF* vertices, QGLTexCoordArray* texCoords, QGLIndexArray* indices,
                             const int* polyline, int count, float repeatLength, float halfWidth);

}  // namespace _tamor_vi
