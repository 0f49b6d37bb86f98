// Matrix maths and projection of the GL layer; no GL calls in here.
#include "vi/com/gdi/qgl/QGLBase.h"

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "vi/com/gdi/VClip.h"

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

// --- Geometry builders ----------------------------------------------------

namespace {

// Indices are 16-bit.
constexpr long kMaxIndexedVertices = 65536;
constexpr double kMinSegment = 1e-5;

// A point's height times the scale, when the scale is above 0 and not 1;
// toward zero, held at the ends of a short.
short ScaledHeight(short z, float scale) {
    if (!(scale > 0.0f) || scale == 1.0f) return z;
    const float h = scale * static_cast<float>(z);
    if (h >= 32767.0f) return 32767;
    if (h <= -32768.0f) return -32768;
    return static_cast<short>(h);
}

bool RingUsable(const void* out1, const void* out2, const short* ring, int count, unsigned minHeight) {
    if (!out1 || !out2 || !ring || count < 3) return false;
    return minHeight == 0 || static_cast<unsigned>(ring[2]) >= minHeight;
}

struct PolyPt {
    double x, y, z;
};

PolyPt PointAt(const int* polyline, int i) {
    return PolyPt{static_cast<double>(polyline[3 * i]), static_cast<double>(polyline[3 * i + 1]),
                  static_cast<double>(polyline[3 * i + 2])};
}

// Unit direction and left normal of the segment p -> q.
struct Seg {
    double dx, dy;  // direction
    double nx, ny;  // normal
    double length;  // at least kMinSegment
};

Seg SegmentOf(const PolyPt& p, const PolyPt& q) {
    double len = std::hypot(q.x - p.x, q.y - p.y);
    if (len < kMinSegment) len = kMinSegment;
    const double dx = (q.x - p.x) / len, dy = (q.y - p.y) / len;
    return Seg{dx, dy, -dy, dx, len};
}

// Direction of (dx, dy) in [0, 2 pi), by the arc cosine as the joins
// expect; not a number for a zero vector.
double DirectionAngle(double dx, double dy) {
    static const double kTwoPi = static_cast<double>(static_cast<float>(2 * M_PI));
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len == 0) return std::nan("");
    const double angle = std::acos(std::fmax(-1.0, std::fmin(1.0, dx / len)));
    return dy < 0 ? kTwoPi - angle : angle;
}

// Appends pairs of vertices relative to the array's origin vertex.
class LineMesh {
public:
    LineMesh(QGLVertexArrayF* v, QGLTexCoordArray* t, QGLIndexArray* i) : v_(v), t_(t), i_(i) {}

    // The origin: element 0, set to the first point when the array is empty.
    void Start(const PolyPt& first) {
        if (v_->GetSize() == 0) {
            _VPointF3 o{static_cast<float>(first.x), static_cast<float>(first.y), static_cast<float>(first.z)};
            v_->Add(o);
            t_->Add(0.0f);
            t_->Add(0.0f);
        }
        const _VPointF3& o = v_->GetData()[0];
        ox_ = o.x;
        oy_ = o.y;
        oz_ = o.z;
    }

    // Whether that many more pairs keep every index within 16 bits.
    bool Fits(long pairs) const {
        const long after = static_cast<long>(v_->GetSize()) + (v_->GetSize() == 0 ? 1 : 0) + 2 * pairs;
        return after <= kMaxIndexedVertices;
    }

    // (ax, ay) then (bx, by) at height z with texture v; joined to the pair
    // before by two triangles.
    void Pair(double ax, double ay, double bx, double by, double z, double tv, bool join) {
        const int m = v_->GetSize();
        _VPointF3 a{static_cast<float>(ax - ox_), static_cast<float>(ay - oy_), static_cast<float>(z - oz_)};
        _VPointF3 b{static_cast<float>(bx - ox_), static_cast<float>(by - oy_), static_cast<float>(z - oz_)};
        v_->Add(a);
        v_->Add(b);
        t_->Add(0.0f);
        t_->Add(static_cast<float>(tv));
        t_->Add(1.0f);
        t_->Add(static_cast<float>(tv));
        if (join) {
            const unsigned short idx[6] = {Index(m - 1), Index(m - 2), Index(m), Index(m - 1), Index(m), Index(m + 1)};
            for (unsigned short k : idx) i_->Add(k);
        }
        ++pairs_;
    }

    // The pair p -/+ h n.
    void Offset(const PolyPt& p, double nx, double ny, double h, double tv, bool join) {
        Pair(p.x - h * nx, p.y - h * ny, p.x + h * nx, p.y + h * ny, p.z, tv, join);
    }

    int pairs() const { return pairs_; }

private:
    static unsigned short Index(int i) { return static_cast<unsigned short>(i); }

    QGLVertexArrayF* v_;
    QGLTexCoordArray* t_;
    QGLIndexArray* i_;
    double ox_ = 0, oy_ = 0, oz_ = 0;
    int pairs_ = 0;
};

}  // namespace

int QGLTriangulatePolygon(QGLVertexArrayS* vertices, QGLIndexArray* indices, const short* ring, int count,
                          unsigned minHeight, float heightScale) {
    if (!RingUsable(vertices, indices, ring, count, minHeight)) return 0;
    _VClipVertex_t* pts = static_cast<_VClipVertex_t*>(std::malloc(sizeof(_VClipVertex_t) * count));
    if (!pts) return 0;
    for (int i = 0; i < count; ++i) pts[i] = _VClipVertex_t{static_cast<float>(ring[3 * i]), static_cast<float>(ring[3 * i + 1])};
    _VClipContour_t contour{count, pts};
    int hole = 0;
    const _VClipPolygon_t polygon{1, &hole, &contour};
    _VTriStripSet_t strips{0, nullptr};
    VPolygonToTriStrips(&polygon, &strips);
    std::free(pts);

    long total = 0;
    for (int s = 0; s < strips.stripCount; ++s) total += strips.strips[s].vertexCount;
    int appended = 0;
    if (total > 0 && vertices->GetSize() + total <= kMaxIndexedVertices) {
        const short h = ScaledHeight(ring[2], heightScale);
        for (int s = 0; s < strips.stripCount; ++s) {
            const _VClipContour_t& strip = strips.strips[s];
            const int base = vertices->GetSize();
            for (int k = 0; k < strip.vertexCount; ++k) {
                _VPointS3 p{static_cast<short>(strip.vertices[k].x), static_cast<short>(strip.vertices[k].y), h};
                vertices->Add(p);
            }
            // Every triangle of the strip as it comes, without alternating.
            for (int k = 0; k + 2 < strip.vertexCount; ++k) {
                indices->Add(static_cast<unsigned short>(base + k));
                indices->Add(static_cast<unsigned short>(base + k + 1));
                indices->Add(static_cast<unsigned short>(base + k + 2));
            }
            appended += strip.vertexCount;
        }
    }
    VFreeTriStrips(&strips);
    return appended;
}

int QGLBuildExtrudedWalls(QGLVertexArrayS* vertices, QGLColourArray* colours, const short* ring, int count,
                          uint32_t wallColour, unsigned minHeight, float heightScale) {
    if (!RingUsable(vertices, colours, ring, count, minHeight)) return 0;
    const uint32_t alpha = wallColour & 0xFF000000u;
    int appended = 0;
    for (int i = 0; i < count; ++i) {
        const short* a = ring + 3 * i;
        const short* b = ring + 3 * ((i + 1) % count);
        // Walls on the tile border are drawn by the neighbouring tile.
        if (a[0] == b[0] && (a[0] == 0 || a[0] == 1024)) continue;
        if (a[1] == b[1] && (a[1] == 0 || a[1] == 1024)) continue;
        const short ha = ScaledHeight(a[2], heightScale);
        const short hb = ScaledHeight(b[2], heightScale);
        _VPointS3 quad[6] = {{a[0], a[1], 0}, {b[0], b[1], 0},  {a[0], a[1], ha},
                             {b[0], b[1], hb}, {a[0], a[1], ha}, {b[0], b[1], 0}};
        // Light from pi/6: a wall facing it is grey 200, others darker down
        // to 100.
        const float angle = std::atan2(static_cast<float>(b[1] - a[1]), static_cast<float>(b[0] - a[0]));
        int grey = std::abs(static_cast<int>(200.0f * std::cos(angle - 0.5235988f)));
        if (grey < 100) grey = 100;
        const uint32_t colour = alpha + static_cast<uint32_t>(grey) * 0x010101u;
        for (_VPointS3& v : quad) {
            vertices->Add(v);
            colours->Add(colour);
        }
        appended += 6;
    }
    return appended;
}

int QGLBuildWideLineJoined(QGLVertexArrayF* vertices, QGLTexCoordArray* texCoords, QGLIndexArray* indices,
                           const int* polyline, int count, int /*unused*/, float width, int caps) {
    if (!vertices || !texCoords || !indices || !polyline || count < 2) return 0;
    const double h = width * 0.5;

    // The join at each interior point: a mitre while the turn is at most a
    // right angle, else a split into the two segments' own pairs.
    std::vector<char> mitre(count, 0);
    long joins = 0;  // pairs at the interior points
    for (int i = 1; i + 1 < count; ++i) {
        const PolyPt p = PointAt(polyline, i), a = PointAt(polyline, i - 1), b = PointAt(polyline, i + 1);
        const double turn = DirectionAngle(b.x - p.x, b.y - p.y) - DirectionAngle(a.x - p.x, a.y - p.y);
        mitre[i] = (turn >= M_PI / 2 && turn <= 3 * M_PI / 2) || (turn >= -3 * M_PI / 2 && turn <= -M_PI / 2);
        joins += mitre[i] ? 1 : 2;
    }
    // Start and end, the two caps, and the cap's base when the end pair's
    // number (joins + 1) is odd.
    const long pairs = 2 + joins + (caps ? 2 + ((joins + 1) % 2) : 0);
    LineMesh mesh(vertices, texCoords, indices);
    if (!mesh.Fits(pairs)) return 0;
    const int before = vertices->GetSize();

    const PolyPt p0 = PointAt(polyline, 0);
    mesh.Start(p0);
    const Seg first = SegmentOf(p0, PointAt(polyline, 1));
    if (caps) {
        const double bx = p0.x - h * first.dx, by = p0.y - h * first.dy;
        mesh.Pair(bx - h * first.nx, by - h * first.ny, bx + h * first.nx, by + h * first.ny, p0.z, 1.0, false);
    }
    mesh.Offset(p0, first.nx, first.ny, h, 0.5, caps != 0);

    // Pairs after the start are numbered from 1: odd ones take v 0, even
    // ones 0.1.
    int k = 0;
    auto bodyV = [](int n) { return (n % 2) ? 0.0 : 0.1; };
    for (int i = 1; i + 1 < count; ++i) {
        const PolyPt p = PointAt(polyline, i), a = PointAt(polyline, i - 1), b = PointAt(polyline, i + 1);
        if (mitre[i]) {
            const double angA = DirectionAngle(a.x - p.x, a.y - p.y);
            const double angB = DirectionAngle(b.x - p.x, b.y - p.y);
            // cos may be negative: that keeps the first vertex on the side
            // of the start pair's first vertex.
            const double m = h / std::cos(M_PI / 2 - (angB - angA) / 2);
            const double beta = (angA + angB) / 2;
            const double cx = m * std::cos(beta), cy = m * std::sin(beta);
            mesh.Pair(p.x + cx, p.y + cy, p.x - cx, p.y - cy, p.z, bodyV(++k), true);
        } else {
            const Seg in = SegmentOf(a, p), out = SegmentOf(p, b);
            mesh.Offset(p, in.nx, in.ny, h, bodyV(++k), true);
            mesh.Offset(p, out.nx, out.ny, h, bodyV(++k), true);
        }
    }

    const PolyPt pl = PointAt(polyline, count - 1);
    const Seg last = SegmentOf(PointAt(polyline, count - 2), pl);
    ++k;
    mesh.Offset(pl, last.nx, last.ny, h, (k % 2) ? 0.0 : 0.5, true);
    if (caps) {
        // The cap's base must sample v 0.5 like the start pair does.
        if (k % 2) mesh.Offset(pl, last.nx, last.ny, h, 0.5, false);
        const double ex = pl.x + h * last.dx, ey = pl.y + h * last.dy;
        mesh.Pair(ex - h * last.nx, ey - h * last.ny, ex + h * last.nx, ey + h * last.ny, pl.z, 1.0, true);
    }
    return vertices->GetSize() - before;
}

int QGLBuildWideLineTextured(QGLVertexArrayF* vertices, QGLTexCoordArray* texCoords, QGLIndexArray* indices,
                             const int* polyline, int count, float repeatLength, float halfWidth) {
    if (!vertices || !texCoords || !indices || !polyline || count < 2 || !(repeatLength > 0.0f)) return 0;
    LineMesh mesh(vertices, texCoords, indices);
    if (!mesh.Fits(2L * count - 2)) return 0;
    const int before = vertices->GetSize();
    const double h = halfWidth;
    const double repeat = repeatLength;

    const PolyPt p0 = PointAt(polyline, 0);
    mesh.Start(p0);
    const Seg first = SegmentOf(p0, PointAt(polyline, 1));
    mesh.Offset(p0, first.nx, first.ny, h, 0.0, false);
    double run = 0;
    for (int i = 1; i + 1 < count; ++i) {
        const PolyPt p = PointAt(polyline, i);
        const Seg in = SegmentOf(PointAt(polyline, i - 1), p), out = SegmentOf(p, PointAt(polyline, i + 1));
        run += in.length;
        mesh.Offset(p, in.nx, in.ny, h, run / repeat, true);
        mesh.Offset(p, out.nx, out.ny, h, run / repeat, true);
    }
    const PolyPt pl = PointAt(polyline, count - 1);
    const Seg last = SegmentOf(PointAt(polyline, count - 2), pl);
    run += last.length;
    mesh.Offset(pl, last.nx, last.ny, h, run / repeat, true);
    return vertices->GetSize() - before;
}

}  // namespace _tamor_vi
