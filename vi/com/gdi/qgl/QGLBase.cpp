// Matrix maths and projection of the GL layer; no GL calls in here.
#include "vi/com/gdi/qgl/QGLBase.h"

#include <cmath>
#include <utility>

namespace _tamor_vi {

float* QGLMultMatrix(float* r, const float* m, const float* n) {
    if (!r || !m || !n) return r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += n[i * 4 + k] * m[k * 4 + j];
            r[i * 4 + j] = s;
        }
    }
    return r;
}

float* QGLMultMatrixVec(float* out, const float* m, const float* v) {
    if (!out || !m || !v) return out;
    for (int i = 0; i < 4; ++i) {
        float s = 0.0f;
        for (int k = 0; k < 4; ++k) s += v[k] * m[k * 4 + i];
        out[i] = s;
    }
    return out;
}

int QGLInvertMatrix(const float* src, float* inv) {
    if (!src || !inv) return 0;
    // Augmented [M | I], one row of the mathematical matrix per array row.
    // Worked in double so that chains of view matrices keep their precision.
    double a[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r][c] = src[c * 4 + r];
            a[r][4 + c] = (r == c) ? 1.0 : 0.0;
        }
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (a[pivot][col] == 0.0) return 0;
        if (pivot != col) std::swap(a[pivot], a[col]);
        const double p = a[col][col];
        for (int c = 0; c < 8; ++c) a[col][c] /= p;
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0) continue;
            const double f = a[r][col];
            for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) inv[c * 4 + r] = static_cast<float>(a[r][4 + c]);
    return 1;
}

int QGLProject(float objX, float objY, float objZ, const float* modelView, const float* projection,
               const int* viewport, float* winX, float* winY, float* winZ) {
    if (!modelView || !projection || !viewport || !winX || !winY || !winZ) return 0;
    const float in[4] = {objX, objY, objZ, 1.0f};
    float eye[4];
    float clip[4];
    QGLMultMatrixVec(eye, modelView, in);
    if (eye[2] == 0.0f) return 0;
    QGLMultMatrixVec(clip, projection, eye);
    // Every projection of the map is a perspective frustum: clip w = -eye z.
    const float k = 1.0f / -eye[2];
    *winX = viewport[0] + viewport[2] * (k * clip[0] * 0.5f + 0.5f);
    *winY = viewport[1] + viewport[3] * (k * clip[1] * 0.5f + 0.5f);
    *winZ = (k * clip[2] + 1.0f) * 0.5f;
    return (*winZ >= 0.0f && *winZ <= 1.0f) ? 1 : 0;
}

int QGLUnProject(float winX, float winY, const float* modelView, const float* projection, const int* viewport,
                 float* objX, float* objY, float* objZ) {
    if (!modelView || !projection || !viewport || !objX || !objY || !objZ) return 0;
    if (viewport[2] == 0 || viewport[3] == 0) return 0;
    float p[16];
    float inv[16];
    QGLMultMatrix(p, projection, modelView);
    if (!QGLInvertMatrix(p, inv)) return 0;
    // A view ray parallel to the ground never meets it.
    if (inv[10] == 0.0f) return 0;
    const float x = (winX - viewport[0]) / viewport[2] * 2.0f - 1.0f;
    const float y = (winY - viewport[1]) / viewport[3] * 2.0f - 1.0f;
    const float z = -(inv[2] * x + inv[6] * y + inv[14]) / inv[10];
    const float in[4] = {x, y, z, 1.0f};
    float o[4];
    QGLMultMatrixVec(o, inv, in);
    if (o[3] == 0.0f) return 0;
    *objX = o[0] / o[3];
    *objY = o[1] / o[3];
    *objZ = o[2] / o[3];
    return 1;
}

}  // namespace _tamor_vi
