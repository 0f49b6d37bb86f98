#pragma once
// Matrix maths and the world/window projection of the GL layer.
//
// Matrices are 16 floats in GL (column-major) order: row r, column c lives at
// index c * 4 + r, so an affine matrix keeps its translation at 12, 13, 14.
// Vectors are 4 floats (x, y, z, w); a viewport is x, y, width, height.
// None of these functions touches GL state, so they run without a context.

namespace _tamor_vi {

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

}  // namespace _tamor_vi
