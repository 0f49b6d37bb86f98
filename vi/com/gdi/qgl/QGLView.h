#pragma once
// The application's single GL view: GL state, viewport and perspective
// frustum, the camera built from the map status, world/screen conversions
// against copies of the current matrices, the per-frame entry, and text
// rendered into GL textures.
//
// The 2D map is drawn in pixel units through a perspective projection: the
// scene is pushed away from the eye by the eye distance and scaled by the
// scene scale so that one world unit at depth 0 covers one pixel.
//
// The state is shared without locking. GL calls must come from the thread
// that owns the context; the conversions only read the stored matrices and
// may run on the map's worker thread.
#include "vi/vos/vbase/VPoint.h"

namespace _tamor_vi {

typedef void (*QGLDrawCallback)(void* context);

// GL state of the view; resets the buffer-object flag, the camera mode and
// the view angle (π/4). The context is not used. Returns 1.
int QGLInit(void* context);
// Decides whether buffer objects are used, then (for a non-empty size) sets
// the viewport, scissor, frustum and the stored matrices.
void QGLSetViewport(int width, int height);
int QGLIsVBOSupported();
void QGLSetDrawCallback(QGLDrawCallback callback);
void QGLSetFlag();
void QGLClearFlag();
// Camera of the frame. Mode 0 (map): overlook and rotation in degrees, factor
// a uniform zoom. Other modes (free perspective): factor scales the field of
// view (π/3). The GL matrices are rebuilt only when the mode or the near
// plane changes; the full model-view is always stored for the conversions.
void QGLSetCameraMatrix(int centerX, int centerY, int width, int height, float overlook, float rotation,
                        float factor, int cameraMode);
// Clears and calls the draw callback; nothing for a null context.
void QGLRenderFrame(void* context);
void QGLPushSceneMatrix();
void QGLPopSceneMatrix();

// World to screen (origin at the top left). 1, or 0 with the outputs
// untouched when the point falls outside the depth range or off the int range.
int QGLWorldToScreen(int x, int y, int z, int* screenX, int* screenY);
int QGLWorldToScreenF(int x, int y, int z, float* screenX, float* screenY);
// Projects count world points (int or float triplets) minus the offset into
// int pairs; 0 at the first failure (earlier outputs stay written).
int QGLWorldToScreenArray(int* out, const int* world, int count, double offsetX, double offsetY, double offsetZ);
int QGLWorldToScreenArrayF(int* out, const float* world, int count, double offsetX, double offsetY,
                           double offsetZ);
// Screen point to the point on the ground plane z = 0.
int QGLScreenToWorld(int screenX, int screenY, double* worldX, double* worldY);
// Unprojects count screen points and adds the offset; 0 at the first failure.
int QGLScreenToWorldArray(int* out, const int* screen, int count, double offsetX, double offsetY, double offsetZ);
int QGLScreenToWorldArrayD(double* out, const int* screen, int count, double offsetX, double offsetY,
                           double offsetZ);
// How much an object on the point's screen row is enlarged under the
// overlook angle (degrees); 1 at the centre row and without tilt.
float QGLGetTiltScale(const _VPoint& point, float overlook);

// Renders text (UTF-16, zero-terminated; a backslash starts a new line) into
// a new RGBA texture with power-of-two sides. Colours are 0xAABBGGRR and
// count when their alpha is non-zero. A weight of 1 or more sets the text
// bold: each stroke a pixel wider (the box too), for small text on a plate.
// Returns the texture name (also in *texture), 0 for null or empty text.
unsigned int QGLCreateTextTexture(unsigned int* texture, const unsigned short* text, int fontSize, int weight,
                                  int* textWidth, int* textHeight, int* textureWidth, int* textureHeight,
                                  unsigned int color, unsigned int outlineColor, unsigned int backgroundColor,
                                  int outlineWidth);
// The text box (width and height in pixels) QGLCreateTextTexture gives the
// same text, size and weight, without drawing it. 1; 0 for null or empty
// text, or no font.
int QGLMeasureTextBox(const unsigned short* text, int fontSize, int weight, int* width, int* height);
// out[i] = width of the first i + 1 characters (the right edge of character
// i). 1; 0 for null text or a null out array.
int QGLMeasureText(const unsigned short* text, int fontSize, short* out);

// The view's state, for tests and diagnostics.
struct QGLViewState {
    int viewport[4];
    float modelView[16];
    float projection[16];
    float nearPlane;
    float farPlane;
    float eyeDistance;
    float viewAngle;
    float sceneScale;
    int cameraMode;
    int bufferObjects;
    int flag;
};
void QGLGetViewState(QGLViewState* state);

namespace qgl_internal {
// The buffer-object decision from the GL version and renderer strings (null:
// not available); current is the flag before.
int DecideBufferObjects(const char* version, const char* renderer, int current);
}  // namespace qgl_internal

}  // namespace _tamor_vi
