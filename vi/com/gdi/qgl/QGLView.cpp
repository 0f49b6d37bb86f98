/*
 * Sets up the GL camera of a map view, converts points between world and screen with it, and turns
 * text into textures. The camera lives in g_view: QGLSetViewport and QGLSetCameraMatrix load the
 * projection into GL and keep their own copies of the matrices, and the conversions read those
 * copies under g_cameraLock. QGLInit comes first, since it sets the view angle that QGLSetViewport
 * uses. QGLRenderFrame loads the base transform and passes control to the draw callback. The text
 * functions leave the camera alone: they measure, draw into a bitmap and upload it with
 * QGLCreateTextureEx.
 */
#include "vi/com/gdi/qgl/QGLView.h"

#include "vi/com/gdi/qgl/QGLTextrue.h"

#include <GLES/gl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/Text.h"
#include "vi/com/gdi/qgl/QGLBase.h"

namespace _tamor_vi {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kFar = 999999.0f;
// tan((π − π/4) / 2): the near plane of the map camera per half-width.
constexpr double kMapNearFactor = 2.4142135827301394;
// View units: 20,000 pixels per unit.
constexpr float kPixelsPerUnit = 20000.0f;

// The matrices are column-major as in GL, with the translation in elements 12 to 14. A cameraMode
// of 0 is the map camera, with the eye pulled back by eyeDistance; other modes put the eye at the
// origin.
struct ViewState {
    QGLDrawCallback draw = nullptr;
    int flag = 0;
    int viewport[4] = {0, 0, 0, 0};
    float modelView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float farPlane = kFar;
    float nearPlane = 0;
    float eyeDistance = 0;
    float viewAngle = static_cast<float>(kPi / 4);
    float sceneScale = 1;
    int cameraMode = 0;
    // Set on the GL thread, read by the layers' builders on the map's
    // update thread.
    std::atomic<int> bufferObjects{0};
};

ViewState g_view;
// The GL thread sets the camera (viewport, matrices, eye) while the map's
// update thread projects label positions with it: the camera's writers and
// its readers off the GL thread hold this lock.
std::mutex g_cameraLock;

void Identity(float* m) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1;
}

// Gives the matrix that glFrustumf builds for bounds symmetric about the axis, so
// g_view.projection matches what GL has loaded. The -1 in m[11] makes the clip w the distance in
// front of the eye, which gives the perspective divide.
void FrustumMatrix(float* m, float hw, float hh, float n, float f) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = n / hw;
    m[5] = n / hh;
    m[10] = -(f + n) / (f - n);
    m[11] = -1;
    m[14] = -2 * f * n / (f - n);
}

// m = m × n, n applied first.
void Apply(float* m, const float* n) {
    // The product goes through r because m is both an input and the result.
    float r[16];
    QGLMultMatrix(r, m, n);
    std::memcpy(m, r, sizeof r);
}

void ApplyTranslate(float* m, float x, float y, float z) {
    float t[16];
    Identity(t);
    t[12] = x, t[13] = y, t[14] = z;
    Apply(m, t);
}

void ApplyScale(float* m, float s) {
    float t[16];
    Identity(t);
    t[0] = t[5] = t[10] = s;
    Apply(m, t);
}

// The angle is in radians, unlike glRotatef, and the sine sits in column-major places: a positive
// angle turns y toward z.
void ApplyRotateX(float* m, double a) {
    float t[16];
    Identity(t);
    t[5] = static_cast<float>(std::cos(a)), t[6] = static_cast<float>(std::sin(a));
    t[9] = static_cast<float>(-std::sin(a)), t[10] = static_cast<float>(std::cos(a));
    Apply(m, t);
}

void ApplyRotateZ(float* m, double b) {
    float t[16];
    Identity(t);
    t[0] = static_cast<float>(std::cos(b)), t[1] = static_cast<float>(std::sin(b));
    t[4] = static_cast<float>(-std::sin(b)), t[5] = static_cast<float>(std::cos(b));
    Apply(m, t);
}

// Truncation toward zero; false for values an int cannot hold (a point far
// off screen or beyond the horizon), so callers report failure instead of
// converting out of range.
bool ToInt(double v, int* out) {
    // The bounds lie one outside the int range because truncation brings a value such as
    // 2147483647.5 back to INT_MAX. Writing the test as a negated "inside" also rejects NaN, for
    // which both comparisons are false.
    if (!(v > static_cast<double>(INT_MIN) - 1.0 && v < static_cast<double>(INT_MAX) + 1.0)) return false;
    *out = static_cast<int>(v);
    return true;
}

// Takes g_cameraLock itself, so a caller must not already hold it: std::mutex is not recursive.
// The outputs are written only on success.
bool Project(float x, float y, float z, float* sx, float* sy) {
    float wx, wy, wz;
    std::lock_guard<std::mutex> g(g_cameraLock);
    if (!QGLProject(x, y, z, g_view.modelView, g_view.projection, g_view.viewport, &wx, &wy, &wz)) return false;
    *sx = wx;
    *sy = static_cast<float>(g_view.viewport[3]) - wy;
    return true;
}

// Both coordinates are converted before either is stored, so a failure leaves the two outputs as
// they were.
bool ProjectInt(float x, float y, float z, int* sx, int* sy) {
    float fx, fy;
    int ix, iy;
    if (!Project(x, y, z, &fx, &fy) || !ToInt(fx, &ix) || !ToInt(fy, &iy)) return false;
    *sx = ix;
    *sy = iy;
    return true;
}

bool UnProject(int sx, int sy, float* wx, float* wy, float* wz) {
    std::lock_guard<std::mutex> g(g_cameraLock);
    // GL counts window rows from the bottom and the screen from the top: in a view 800 high, row
    // 10 becomes 790. The subtraction is done in long long so that an extreme sy cannot overflow
    // it.
    const float winY = static_cast<float>(g_view.viewport[3] - static_cast<long long>(sy));
    return QGLUnProject(static_cast<float>(sx), winY, g_view.modelView, g_view.projection, g_view.viewport, wx, wy,
                        wz) != 0;
}

// Copies up to the terminating zero, without it; null gives an empty string.
std::u16string ToU16(const unsigned short* text) {
    std::u16string s;
    if (text)
        for (; *text; ++text) s.push_back(static_cast<char16_t>(*text));
    return s;
}

std::optional<tamor_platform::Font> TextFont(int size) {
    // Resolved once: the installed fonts do not change while the map runs.
    // The map font setting; the system font stands in when it is missing.
    static const std::optional<tamor_platform::Font> base = tamor_platform::MapFont(1);
    if (!base) return std::nullopt;
    // Works on a copy, so the shared base font keeps its own size for the next call.
    tamor_platform::Font f = *base;
    f.size = static_cast<float>(size);
    return f;
}

// Core OpenGL ES 1.1 textures need power-of-two sides. 100 gives 128, 128 stays 128 and 0 gives 1;
// the cap at 1 << 30 keeps the shift from overflowing.
int NextPowerOfTwo(float side) {
    int p = 1;
    while (static_cast<float>(p) < side && p < (1 << 30)) p <<= 1;
    return p;
}

// The lowest byte is passed first and the top byte last: 0x80FF0000 passes 0, 0, 1 and about 0.5.
void SetFill(tamor_platform::TextCanvas* canvas, unsigned int c) {
    canvas->SetFillColor(static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                         static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 24) & 0xFF) / 255.0f);
}

}  // namespace

namespace qgl_internal {
// A null version keeps the current value. The renderer is tested last so that it overrides the
// version: a version with "1.1" gives 1, but a renderer containing "Mali-400" brings it back to 0.
int DecideBufferObjects(const char* version, const char* renderer, int current) {
    int flag = current;
    if (version) flag = std::strstr(version, "1.0") ? 0 : 1;
    if (renderer && (std::strstr(renderer, "Mali-400") || std::strstr(renderer, "FIMG-3DSE"))) flag = 0;
    return flag;
}
}  // namespace qgl_internal

int QGLInit(void*) {
    g_view.bufferObjects = 0;
    g_view.cameraMode = 0;
    g_view.viewAngle = static_cast<float>(kPi / 4);
    glClearColor(0.87f, 0.84f, 0.84f, 1.0f);
    // The scissor box also limits glClear, so it has to follow the view size; QGLSetViewport sets
    // it.
    glEnable(GL_SCISSOR_TEST);
    glShadeModel(GL_FLAT);
    glFrontFace(GL_CW);
    return 1;
}

void QGLSetViewport(int width, int height) {
    // Decided before the size check, so a call with an empty size still refreshes it. glGetString
    // needs a current context.
    g_view.bufferObjects = qgl_internal::DecideBufferObjects(reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                                                             reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                                                             g_view.bufferObjects.load());
    if (width <= 0 || height <= 0) return;

    const float hw = static_cast<float>(width) / kPixelsPerUnit;
    const float hh = static_cast<float>(height) / kPixelsPerUnit;
    // tan((π − v) / 2) equals 1 / tan(v / 2), so this near distance makes v the full horizontal
    // view angle. A width of 1080 gives hw 0.054 and, at π/4, n of about 0.130.
    const float n = hw * static_cast<float>(std::tan((kPi - g_view.viewAngle) / 2));
    g_view.nearPlane = n;
    g_view.farPlane = kFar;
    // Scale and eye distance cancel so that, with no tilt and a factor of 1, one unit in the z = 0
    // plane covers one pixel: x * scale / eye * n / hw comes to 2x / width, half the view's width
    // being 1.
    g_view.sceneScale = (n + hh) / n;
    g_view.eyeDistance = (n + hh) * 10000.0f;

    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustumf(-hw, hw, -hh, hh, n, kFar);
    // Model-view stays the current matrix mode on leaving; QGLRenderFrame relies on that when it
    // calls glLoadIdentity.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScissor(0, 0, width, height);

    // Only the viewport and projection copies change here; the model-view copy keeps its old value
    // until the next QGLSetCameraMatrix.
    std::lock_guard<std::mutex> g(g_cameraLock);
    g_view.viewport[0] = 0;
    g_view.viewport[1] = 0;
    g_view.viewport[2] = width;
    g_view.viewport[3] = height;
    FrustumMatrix(g_view.projection, hw, hh, n, kFar);
}

// Reads 0 after QGLInit until QGLSetViewport has looked at the GL strings. The value is atomic, so
// no lock is needed.
int QGLIsVBOSupported() { return g_view.bufferObjects.load(); }

void QGLSetDrawCallback(QGLDrawCallback callback) { g_view.draw = callback; }

void QGLSetFlag() { g_view.flag = 1; }

void QGLClearFlag() { g_view.flag = 0; }

// Builds the whole model-view matrix in mv for the conversions, while GL itself is touched only
// when the projection has to change. Because of those GL calls it must run on the GL thread. The
// angles come in degrees.
void QGLSetCameraMatrix(int centerX, int centerY, int width, int height, float overlook, float rotation,
                        float factor, int cameraMode) {
    std::lock_guard<std::mutex> g(g_cameraLock);
    const double a = overlook * kPi / 180.0;
    const double b = rotation * kPi / 180.0;
    const float hw = static_cast<float>(width) / kPixelsPerUnit;
    const float hh = static_cast<float>(height) / kPixelsPerUnit;
    const float cx = static_cast<float>(centerX), cy = static_cast<float>(centerY);

    float n, eye, scale;
    float mv[16];
    Identity(mv);
    if (cameraMode == 0) {
        g_view.viewAngle = static_cast<float>(kPi / 4);
        n = static_cast<float>(hw * kMapNearFactor);
        eye = (n + hh) * 10000.0f;
        scale = (n + hh) / n;
        // Apply puts each new step before the earlier ones, so a point goes through this list from
        // the bottom up: factor, turn about z, tilt about x, shift to the centre, scene scale,
        // then away from the eye.
        ApplyTranslate(mv, 0, 0, -eye);
        ApplyScale(mv, scale);
        ApplyTranslate(mv, cx, cy, 0);
        ApplyRotateX(mv, a);
        ApplyRotateZ(mv, b);
        ApplyScale(mv, factor);
    } else {
        // Here factor sets the view angle instead of a scale: 1 gives π/3, or 60 degrees, and a
        // near plane of about 1.73 times hw.
        g_view.viewAngle = static_cast<float>(factor * kPi / 3);
        n = static_cast<float>(std::tan((kPi - g_view.viewAngle) / 2) * hw);
        eye = 0;
        scale = 1;
        ApplyTranslate(mv, cx, cy, 0);
        ApplyRotateX(mv, a);
        ApplyRotateZ(mv, b);
    }
    g_view.farPlane = kFar;
    g_view.eyeDistance = eye;
    g_view.sceneScale = scale;

    // The near plane depends on the width and view angle but not on the height, so a change of
    // height alone does not reload the projection here; QGLSetViewport does that.
    if (cameraMode != g_view.cameraMode || n != g_view.nearPlane) {
        g_view.cameraMode = cameraMode;
        g_view.nearPlane = n;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustumf(-hw, hw, -hh, hh, n, kFar);
        FrustumMatrix(g_view.projection, hw, hh, n, kFar);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        if (cameraMode == 0) {
            glTranslatef(0, 0, -eye);
            glScalef(scale, scale, scale);
        }
        glTranslatef(cx, cy, 0);
    }
    // Copied on each call, since tilt, rotation and centre can change while the projection stays
    // the same.
    std::memcpy(g_view.modelView, mv, sizeof mv);
}

void QGLRenderFrame(void* context) {
    if (!context) return;
    glClearColor(0.96f, 0.95f, 0.94f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    // The other modes draw from the origin, so the identity matrix is their base transform.
    if (g_view.cameraMode == 0) {
        glTranslatef(0, 0, -g_view.eyeDistance);
        glScalef(g_view.sceneScale, g_view.sceneScale, g_view.sceneScale);
    }
    // The callback starts from eye distance and scale only; the centre, tilt, rotation and factor
    // are in g_view.modelView but not on the GL stack.
    if (g_view.draw) g_view.draw(context);
}

// Each call needs a matching QGLPopSceneMatrix, as the GL matrix stack is small. After
// QGLSetCameraMatrix with a mode other than 0, the distance is 0 and the scale 1, so the result is
// the identity.
void QGLPushSceneMatrix() {
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -g_view.eyeDistance);
    glScalef(g_view.sceneScale, g_view.sceneScale, g_view.sceneScale);
}

void QGLPopSceneMatrix() { glPopMatrix(); }

int QGLWorldToScreen(int x, int y, int z, int* screenX, int* screenY) {
    if (!screenX || !screenY) return 0;
    return ProjectInt(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), screenX, screenY) ? 1 : 0;
}

int QGLWorldToScreenF(int x, int y, int z, float* screenX, float* screenY) {
    if (!screenX || !screenY) return 0;
    float sx, sy;
    if (!Project(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), &sx, &sy)) return 0;
    *screenX = sx;
    *screenY = sy;
    return 1;
}

// Reads x, y, z triples and writes x, y pairs. It stops at the first point that fails and returns
// 0, with the earlier points already in out; a count of 0 returns 1.
int QGLWorldToScreenArray(int* out, const int* world, int count, double offsetX, double offsetY, double offsetZ) {
    if (!out || !world) return 0;
    for (int i = 0; i < count; ++i) {
        const int* p = world + 3 * static_cast<size_t>(i);
        // The offset is taken off in double before narrowing, since a float holds whole numbers
        // exactly only up to 16,777,216: 16,777,217 less an offset of 16,777,216 stays 1.
        if (!ProjectInt(static_cast<float>(p[0] - offsetX), static_cast<float>(p[1] - offsetY),
                        static_cast<float>(p[2] - offsetZ), out + 2 * static_cast<size_t>(i),
                        out + 2 * static_cast<size_t>(i) + 1))
            return 0;
    }
    return 1;
}

int QGLWorldToScreenArrayF(int* out, const float* world, int count, double offsetX, double offsetY,
                           double offsetZ) {
    if (!out || !world) return 0;
    for (int i = 0; i < count; ++i) {
        const float* p = world + 3 * static_cast<size_t>(i);
        if (!ProjectInt(static_cast<float>(p[0] - offsetX), static_cast<float>(p[1] - offsetY),
                        static_cast<float>(p[2] - offsetZ), out + 2 * static_cast<size_t>(i),
                        out + 2 * static_cast<size_t>(i) + 1))
            return 0;
    }
    return 1;
}

// The z that comes back with the point is dropped.
int QGLScreenToWorld(int screenX, int screenY, double* worldX, double* worldY) {
    if (!worldX || !worldY) return 0;
    float x, y, z;
    if (!UnProject(screenX, screenY, &x, &y, &z)) return 0;
    *worldX = x;
    *worldY = y;
    return 1;
}

int QGLScreenToWorldArray(int* out, const int* screen, int count, double offsetX, double offsetY, double offsetZ) {
    if (!out || !screen) return 0;
    for (int i = 0; i < count; ++i) {
        float x, y, z;
        if (!UnProject(screen[2 * static_cast<size_t>(i)], screen[2 * static_cast<size_t>(i) + 1], &x, &y, &z))
            return 0;
        int* o = out + 3 * static_cast<size_t>(i);
        int ix, iy, iz;
        // The offsets are added in double, and all three values must fit an int before any is
        // stored, so out never holds part of a point.
        if (!ToInt(x + offsetX, &ix) || !ToInt(y + offsetY, &iy) || !ToInt(z + offsetZ, &iz)) return 0;
        o[0] = ix, o[1] = iy, o[2] = iz;
    }
    return 1;
}

int QGLScreenToWorldArrayD(double* out, const int* screen, int count, double offsetX, double offsetY,
                           double offsetZ) {
    if (!out || !screen) return 0;
    for (int i = 0; i < count; ++i) {
        float x, y, z;
        if (!UnProject(screen[2 * static_cast<size_t>(i)], screen[2 * static_cast<size_t>(i) + 1], &x, &y, &z))
            return 0;
        // Doubles need no range check, so a point fails here only when UnProject does.
        double* o = out + 3 * static_cast<size_t>(i);
        o[0] = x + offsetX;
        o[1] = y + offsetY;
        o[2] = z + offsetZ;
    }
    return 1;
}

// Estimates the scale that the tilt gives a screen row, relative to the row in the middle of the
// view, where it is 1. With an eye distance of 2000, a row 100 below the middle and an overlook of
// -45, it is (100 * 1 * 2 + 2000) / 2000 = 1.1.
float QGLGetTiltScale(const _VPoint& point, float overlook) {
    if (std::fabs(static_cast<double>(overlook)) < 1e-5) return 1.0f;
    std::lock_guard<std::mutex> g(g_cameraLock);
    const double eye = g_view.eyeDistance;
    const double row = static_cast<double>(point.y) - g_view.viewport[3] / 2;
    return static_cast<float>((row * std::tan(-overlook * kPi / 180.0) * 2 + eye) / eye);
}

namespace {

// The box of a text as its texture holds it; lines separated by a backslash
// become line breaks in str.
tamor_platform::TextSize TextBox(std::u16string* str, const tamor_platform::Font& font, int fontSize, int weight) {
    tamor_platform::TextSize box = tamor_platform::CurrentTextMeasurer().Measure(*str, font);
    // A backslash separates lines: the box is computed from the longest line
    // and the line count, and the lines are laid out by the text drawing.
    if (str->find(u'\\') != std::u16string::npos) {
        // Two and a half font sizes cover the two lines that the first backslash makes; each
        // further one adds a font size. For "ab\cd" at size 20, longest is 2 and the box is 2 * 20
        // + 10 = 50 wide and 50 high.
        int height = fontSize * 2 + fontSize / 2;
        size_t longest = 0, previous = std::u16string::npos;
        for (size_t i = 0; i < str->size(); ++i) {
            if ((*str)[i] != u'\\') continue;
            if (previous == std::u16string::npos) {
                longest = i;
            } else {
                height += fontSize;
                longest = std::max(longest, i - previous);
            }
            previous = i;
            (*str)[i] = u'\n';
        }
        box.width = static_cast<float>(static_cast<long long>(longest) * fontSize + fontSize / 2);
        box.height = static_cast<float>(height);
    }
    // Bold text is drawn a second time one pixel to the right, so it needs one more column.
    if (weight >= 1) box.width += 1;
    return box;
}

}  // namespace

// Uses the same TextBox as QGLCreateTextTexture, so the size it reports agrees with the texture's
// text. Null or empty text returns 0 and leaves the outputs alone.
int QGLMeasureTextBox(const unsigned short* text, int fontSize, int weight, int* width, int* height) {
    if (!text || !text[0] || !width || !height) return 0;
    std::u16string str = ToU16(text);
    std::optional<tamor_platform::Font> font = TextFont(fontSize);
    if (!font) return 0;
    const tamor_platform::TextSize box = TextBox(&str, *font, fontSize, weight);
    *width = static_cast<int>(box.width);
    *height = static_cast<int>(box.height);
    return 1;
}

unsigned int QGLCreateTextTexture(unsigned int* texture, const unsigned short* text, int fontSize, int weight,
                                  int* textWidth, int* textHeight, int* textureWidth, int* textureHeight,
                                  unsigned int color, unsigned int outlineColor, unsigned int backgroundColor,
                                  int outlineWidth) {
    if (!text || !text[0] || !texture) return 0;
    std::u16string str = ToU16(text);
    std::optional<tamor_platform::Font> font = TextFont(fontSize);
    if (!font) return 0;
    const tamor_platform::TextSize box = TextBox(&str, *font, fontSize, weight);
    const bool bold = weight >= 1;
    // The texture is usually larger than the text: a box of 100 x 30 gets 128 x 32. The caller
    // needs both sizes to work out its texture coordinates.
    const int texW = NextPowerOfTwo(box.width);
    const int texH = NextPowerOfTwo(box.height);
    const size_t bytes = static_cast<size_t>(texW) * static_cast<size_t>(texH) * 4;
    std::vector<uint8_t> pixels;
    try {
        pixels.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        return 0;  // no bitmap, no texture; the out name stays as it was
    }
    // Linear filtering mixes in the colour of clear texels at the glyph edges, where black would
    // show as a dark rim.
    for (size_t i = 0; i < bytes; i += 4) pixels[i] = pixels[i + 1] = pixels[i + 2] = 255;  // white, alpha 0
    tamor_platform::TextCanvas canvas(pixels.data(), texW, texH, texW * 4);

    // A value above 0xFFFFFF has a non-zero top byte; 0x00FFFFFF therefore counts as no
    // background. The fill covers the whole texture, not just the text box.
    if (backgroundColor > 0xFFFFFF) {
        SetFill(&canvas, backgroundColor);
        canvas.FillRect(0, 0, static_cast<float>(texW), static_cast<float>(texH));
    }
    if (outlineColor > 0xFFFFFF && outlineWidth != 0) {
        // The outline is the text drawn around its place in eight directions.
        static const int kOffsets[8][2] = {{0, 2}, {2, 0}, {0, -2}, {-2, 0}, {2, 2}, {2, -2}, {-2, -2}, {-2, 2}};
        // The outline goes in before the text, so that the text's own strokes cover its middle.
        SetFill(&canvas, outlineColor);
        canvas.SetAntialias(true);
        for (const auto& o : kOffsets)
            canvas.DrawText(str, *font, static_cast<float>(o[0]), static_cast<float>(o[1]), box.width, box.height);
    }
    SetFill(&canvas, color);
    canvas.DrawText(str, *font, 0, 0, box.width, box.height);
    // Bold: the strokes again a pixel to the right.
    if (bold) canvas.DrawText(str, *font, 1, 0, box.width, box.height);

    unsigned int name = QGLCreateTextureEx(texture, GL_RGBA, texW, texH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The sizes are optional, and they are written even when the upload gave no name, so success
    // has to be judged by the return value.
    if (textWidth) *textWidth = static_cast<int>(box.width);
    if (textHeight) *textHeight = static_cast<int>(box.height);
    if (textureWidth) *textureWidth = texW;
    if (textureHeight) *textureHeight = texH;
    return name;
}

int QGLMeasureText(const unsigned short* text, int fontSize, short* out) {
    if (!text || !out) return 0;
    std::optional<tamor_platform::Font> font = TextFont(fontSize);
    if (!font) return 0;
    const std::u16string str = ToU16(text);
    tamor_platform::TextMeasurer& m = tamor_platform::CurrentTextMeasurer();
    // Each entry is the width of the text up to and including that character, so out needs one
    // short per character. Whole prefixes are measured instead of summing single characters, which
    // would miss any spacing that depends on neighbours.
    for (size_t i = 0; i < str.size(); ++i)
        out[i] = static_cast<short>(static_cast<int>(m.Measure(str.substr(0, i + 1), *font).width));
    return 1;
}

void QGLGetViewState(QGLViewState* state) {
    if (!state) return;
    // One lock over the whole copy keeps the matrices and viewport from being changed by a camera
    // update halfway through.
    std::lock_guard<std::mutex> g(g_cameraLock);
    std::memcpy(state->viewport, g_view.viewport, sizeof state->viewport);
    std::memcpy(state->modelView, g_view.modelView, sizeof state->modelView);
    std::memcpy(state->projection, g_view.projection, sizeof state->projection);
    state->nearPlane = g_view.nearPlane;
    state->farPlane = g_view.farPlane;
    state->eyeDistance = g_view.eyeDistance;
    state->viewAngle = g_view.viewAngle;
    state->sceneScale = g_view.sceneScale;
    state->cameraMode = g_view.cameraMode;
    state->bufferObjects = g_view.bufferObjects;
    state->flag = g_view.flag;
}

}  // namespace _tamor_vi
