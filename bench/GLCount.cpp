// The counting GL entry points of GLCount.h. Only the calls of the program
// itself come here (the libraries it links statically call the GL library
// through these definitions); each forwards to the GL library's own.
#include "bench/GLCount.h"

#include <GLES/gl.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace tamor_bench {
namespace {

// Set by Begin and cleared by End. Both draw wrappers test it, while glBufferData does not, so
// buffers uploaded before Begin can still be read once counting starts.
bool g_counting = false;
GLDrawCounts g_counts;
// Vertex buffer contents by name, from their upload.
std::unordered_map<GLuint, std::vector<unsigned char>>& Buffers() {
    // Built on first use, so a GL call made during another unit's static initialisation still
    // finds a constructed map.
    static std::unordered_map<GLuint, std::vector<unsigned char>> b;
    return b;
}

template <typename F>
F Real(const char* name) {
    // RTLD_NEXT searches the objects after this one, which skips the wrapper of the same name
    // defined below. A plain lookup could return that wrapper and recurse without end. Callers
    // keep the result in a static, so each name is looked up once.
    void* f = dlsym(RTLD_NEXT, name);
    if (!f) {
        std::fprintf(stderr, "GLCount: the GL library has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

// A homogeneous clip-space point. The division by w waits until after clipping.
struct V4 {
    double x, y, z, w;
};

// The current projection times model-view, column-major.
void Matrix(double m[16]) {
    GLfloat p[16], v[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    glGetFloatv(GL_MODELVIEW_MATRIX, v);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            // Element (row r, column c) sits at c * 4 + r, so m[13] is row 1 of the projection
            // times column 3 of the model-view.
            double s = 0;
            for (int k = 0; k < 4; ++k) s += static_cast<double>(p[k * 4 + r]) * v[c * 4 + k];
            m[c * 4 + r] = s;
        }
}

// Reads vertex i of the bound vertex array (client memory or a buffer).
class VertexReader {
public:
    // Takes the array state as it stands at the draw call. The early returns leave m_data null,
    // which makes every Read fail.
    VertexReader() {
        GLint size = 0, type = 0, stride = 0, buffer = 0;
        glGetIntegerv(GL_VERTEX_ARRAY_SIZE, &size);
        glGetIntegerv(GL_VERTEX_ARRAY_TYPE, &type);
        glGetIntegerv(GL_VERTEX_ARRAY_STRIDE, &stride);
        glGetIntegerv(GL_VERTEX_ARRAY_BUFFER_BINDING, &buffer);
        void* pointer = nullptr;
        glGetPointerv(GL_VERTEX_ARRAY_POINTER, &pointer);
        m_size = size;
        m_type = type;
        m_width = type == GL_FLOAT || type == GL_FIXED ? 4 : type == GL_SHORT ? 2 : 1;
        // A stride of 0 means tightly packed: three floats give 3 * 4 = 12 bytes.
        m_stride = stride ? stride : size * m_width;
        if (buffer) {
            auto b = Buffers().find(static_cast<GLuint>(buffer));
            if (b == Buffers().end()) return;
            // With a buffer bound, GL treats the array pointer as a byte offset into that buffer,
            // not as an address.
            const uintptr_t offset = reinterpret_cast<uintptr_t>(pointer);
            if (offset > b->second.size()) return;
            m_data = b->second.data() + offset;
            m_bytes = b->second.size() - offset;
        } else {
            m_data = static_cast<const unsigned char*>(pointer);
            // GL reports no length for client memory, so this limit lets every index through the
            // range check in Read.
            m_bytes = SIZE_MAX;
        }
    }
    bool Read(long i, double out[4]) const {
        if (!m_data || i < 0) return false;
        const std::size_t at = static_cast<std::size_t>(i) * m_stride;
        if (at + m_size * m_width > m_bytes) return false;
        // Components the array lacks keep GL's defaults: a two-component array yields z = 0 and w
        // = 1.
        out[0] = out[1] = out[2] = 0, out[3] = 1;
        for (int k = 0; k < m_size && k < 4; ++k) {
            const unsigned char* p = m_data + at + k * m_width;
            switch (m_type) {
                case GL_FLOAT: {
                    float f;
                    // Copied, not cast, because stride and offset need not leave the value
                    // aligned.
                    std::memcpy(&f, p, 4);
                    out[k] = f;
                    break;
                }
                case GL_FIXED: {
                    int32_t f;
                    std::memcpy(&f, p, 4);
                    // GL_FIXED is 16.16 fixed point: 98304 becomes 1.5.
                    out[k] = f / 65536.0;
                    break;
                }
                case GL_SHORT: {
                    int16_t s;
                    std::memcpy(&s, p, 2);
                    out[k] = s;
                    break;
                }
                default:
                    out[k] = static_cast<signed char>(*p);
            }
        }
        return true;
    }

private:
    const unsigned char* m_data = nullptr;
    std::size_t m_bytes = 0;
    int m_size = 0, m_type = 0, m_width = 1;
    std::size_t m_stride = 0;
};

// Clips a polygon in clip space to the view volume (Sutherland-Hodgman,
// one plane at a time).
std::vector<V4> Clip(std::vector<V4> poly) {
    for (int plane = 0; plane < 6 && !poly.empty(); ++plane) {
        // Planes 0 to 5 run x, x, y, y, z, z. Even ones test the lower bound (w + c), odd ones the
        // upper (w - c).
        const int axis = plane / 2;
        const double sign = plane % 2 ? -1 : 1;
        // Answers a signed value, not a bool: zero or more is inside, and the size serves to
        // interpolate the crossing.
        auto inside = [&](const V4& v) {
            const double c = axis == 0 ? v.x : axis == 1 ? v.y : v.z;
            return v.w + sign * c;  // w + c >= 0, w - c >= 0
        };
        std::vector<V4> out;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const V4& a = poly[i];
            const V4& b = poly[(i + 1) % poly.size()];
            const double da = inside(a), db = inside(b);
            if (da >= 0) out.push_back(a);
            if ((da >= 0) != (db >= 0)) {
                // The signs differ here, so the divisor is never zero. With da = 3 and db = -1, t
                // is 0.75, three quarters of the way from a to b.
                const double t = da / (da - db);
                out.push_back(
                    {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), a.w + t * (b.w - a.w)});
            }
        }
        poly.swap(out);
    }
    return poly;
}

// The transform and raster state of one draw call, filled by Count before any primitive is
// measured.
struct Frame {
    double m[16];
    GLint viewport[4];
    bool cull = false;
    GLint cullFace = GL_BACK, frontFace = GL_CCW;
    GLfloat lineWidth = 1;

    V4 Project(const double v[4]) const {
        V4 r{};
        r.x = m[0] * v[0] + m[4] * v[1] + m[8] * v[2] + m[12] * v[3];
        r.y = m[1] * v[0] + m[5] * v[1] + m[9] * v[2] + m[13] * v[3];
        r.z = m[2] * v[0] + m[6] * v[1] + m[10] * v[2] + m[14] * v[3];
        r.w = m[3] * v[0] + m[7] * v[1] + m[11] * v[2] + m[15] * v[3];
        return r;
    }
    // Window pixels of a clipped polygon, signed by its winding.
    double Area(const std::vector<V4>& poly) const {
        // Shoelace sum: (0,0), (10,0), (0,10) gives 100 / 2 = 50, positive because it runs
        // counter-clockwise with y upwards. The viewport's origin is left out since a shift
        // changes no area. Points must come from Clip, which leaves no negative w. An empty
        // polygon gives 0.
        double a = 0;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const V4& p = poly[i];
            const V4& q = poly[(i + 1) % poly.size()];
            const double px = (p.x / p.w + 1) * viewport[2] / 2, py = (p.y / p.w + 1) * viewport[3] / 2;
            const double qx = (q.x / q.w + 1) * viewport[2] / 2, qy = (q.y / q.w + 1) * viewport[3] / 2;
            a += px * qy - qx * py;
        }
        return a / 2;
    }
    double Triangle(const V4& a, const V4& b, const V4& c) const {
        const double area = Area(Clip({a, b, c}));
        if (cull) {
            const bool ccw = area > 0;
            const bool front = ccw == (frontFace == GL_CCW);
            // The second test holds when front faces are culled and this is one, or back faces are
            // culled and this is one. With the defaults an area of -50 is a back face and covers 0
            // pixels, though Count still counts the triangle.
            if (cullFace == GL_FRONT_AND_BACK || (cullFace == GL_FRONT) == front) return 0;
        }
        return std::fabs(area);
    }
    double Line(const V4& a, const V4& b) const {
        // Clip walks the two points as a closed polygon, there and back. If only b is outside one
        // plane, the result is a, crossing, crossing, so the first two points are the ends of the
        // visible part.
        const std::vector<V4> p = Clip({a, b});
        if (p.size() < 2) return 0;
        const double dx = (p[0].x / p[0].w - p[1].x / p[1].w) * viewport[2] / 2;
        const double dy = (p[0].y / p[0].w - p[1].y / p[1].w) * viewport[3] / 2;
        return std::sqrt(dx * dx + dy * dy) * lineWidth;
    }
};

std::string StateName() {
    GLboolean colour[4] = {1, 1, 1, 1};
    glGetBooleanv(GL_COLOR_WRITEMASK, colour);
    std::string s;
    // Only with all four channels masked is the call depth-only; blending and texturing are then
    // not looked at.
    if (!colour[0] && !colour[1] && !colour[2] && !colour[3]) {
        s = "depth-only";
    } else {
        const bool blend = glIsEnabled(GL_BLEND), tex = glIsEnabled(GL_TEXTURE_2D);
        s = blend && tex ? "blend+tex" : blend ? "blend" : tex ? "tex" : "opaque";
    }
    if (glIsEnabled(GL_DEPTH_TEST)) s += "/depth";
    return s;
}

// Counts one call: `index(i)` answers the vertex of element i.
template <typename Index>
void Count(GLenum mode, GLsizei count, uintptr_t site, Index index) {
    Frame f;
    Matrix(f.m);
    glGetIntegerv(GL_VIEWPORT, f.viewport);
    f.cull = glIsEnabled(GL_CULL_FACE);
    glGetIntegerv(GL_CULL_FACE_MODE, &f.cullFace);
    glGetIntegerv(GL_FRONT_FACE, &f.frontFace);
    glGetFloatv(GL_LINE_WIDTH, &f.lineWidth);
    const VertexReader reader;
    // All vertices are projected before any primitive is formed, since strips and fans share them.
    // A negative count gives an empty list.
    std::vector<V4> v(static_cast<std::size_t>(count > 0 ? count : 0));
    for (GLsizei i = 0; i < count; ++i) {
        double p[4];
        // One unreadable vertex drops the whole call before any total changes, so no draw is ever
        // half counted.
        if (!reader.Read(index(i), p)) return;
        v[i] = f.Project(p);
    }
    long primitives = 0;
    double pixels = 0;
    switch (mode) {
        case GL_TRIANGLES:
            // Left-over vertices form nothing: 7 vertices give 2 triangles.
            for (GLsizei i = 0; i + 2 < count; i += 3, ++primitives) pixels += f.Triangle(v[i], v[i + 1], v[i + 2]);
            break;
        case GL_TRIANGLE_STRIP:
            // Odd strip triangles swap their first two vertices to keep the winding, or culling
            // would drop every other one. Four vertices give (0,1,2) and (2,1,3).
            for (GLsizei i = 0; i + 2 < count; ++i, ++primitives)
                pixels += i % 2 ? f.Triangle(v[i + 1], v[i], v[i + 2]) : f.Triangle(v[i], v[i + 1], v[i + 2]);
            break;
        case GL_TRIANGLE_FAN:
            for (GLsizei i = 1; i + 1 < count; ++i, ++primitives) pixels += f.Triangle(v[0], v[i], v[i + 1]);
            break;
        case GL_LINES:
            for (GLsizei i = 0; i + 1 < count; i += 2, ++primitives) pixels += f.Line(v[i], v[i + 1]);
            break;
        case GL_LINE_STRIP:
            for (GLsizei i = 0; i + 1 < count; ++i, ++primitives) pixels += f.Line(v[i], v[i + 1]);
            break;
        // Other modes, such as GL_POINTS, still add a draw, with no primitives or pixels.
        default:
            break;
    }
    g_counts.draws++;
    g_counts.triangles += primitives;
    g_counts.pixels += pixels;
    // Both breakdowns get the same figures as the totals, so the parts of either map add up to
    // them. A new key starts from zero.
    for (GLDrawCounts::Part* part : {&g_counts.byState[StateName()], &g_counts.bySite[site]}) {
        part->draws++;
        part->triangles += primitives;
        part->pixels += pixels;
    }
}

}  // namespace

void GLCount::Begin() {
    g_counts = GLDrawCounts();
    g_counting = true;
}

GLDrawCounts GLCount::End() {
    g_counting = false;
    return g_counts;
}

// The name is that of the loaded object holding the address. Subtracting its load base keeps the
// offset the same wherever the object is loaded: site 0x7a10 with base 0x7000 gives +0xa10.
std::string GLCount::SiteName(uintptr_t site) {
    Dl_info info{};
    char text[256];
    if (dladdr(reinterpret_cast<void*>(site), &info) && info.dli_fbase) {
        std::snprintf(text, sizeof text, "%s+0x%lx", info.dli_fname ? info.dli_fname : "?",
                      static_cast<unsigned long>(site - reinterpret_cast<uintptr_t>(info.dli_fbase)));
        return text;
    }
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(site));
    return text;
}

}  // namespace tamor_bench

extern "C" {

void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    static const auto real = tamor_bench::Real<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    // The return address is taken here, not inside Count, so that it points into the code that
    // issued the draw.
    if (tamor_bench::g_counting)
        tamor_bench::Count(mode, count, reinterpret_cast<uintptr_t>(__builtin_return_address(0)),
                           [first](GLsizei i) { return static_cast<long>(first) + i; });
    real(mode, first, count);
}

void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    static const auto real = tamor_bench::Real<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
    if (tamor_bench::g_counting) {
        GLint elements = 0;
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
        const unsigned char* base = static_cast<const unsigned char*>(indices);
        // With an element buffer bound, indices is a byte offset into it. A buffer with no kept
        // copy leaves base null: the draw goes uncounted but is still forwarded.
        if (elements) {
            auto b = tamor_bench::Buffers().find(static_cast<GLuint>(elements));
            base =
                b == tamor_bench::Buffers().end() ? nullptr : b->second.data() + reinterpret_cast<uintptr_t>(indices);
        }
        if (base)
            tamor_bench::Count(mode, count, reinterpret_cast<uintptr_t>(__builtin_return_address(0)),
                               [base, type](GLsizei i) -> long {
                                   // Core OpenGL ES 1 takes only byte and 16-bit indices, so
                                   // whatever is not a byte is read as two bytes.
                                   if (type == GL_UNSIGNED_BYTE) return base[i];
                                   uint16_t v;
                                   std::memcpy(&v, base + 2 * i, 2);
                                   return v;
                               });
    }
    real(mode, count, type, indices);
}

void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    static const auto real = tamor_bench::Real<void (*)(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData");
    GLint bound = 0;
    // The upload goes to whichever buffer is bound to the target, so its name has to be asked for.
    glGetIntegerv(target == GL_ARRAY_BUFFER ? GL_ARRAY_BUFFER_BINDING : GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    if (bound) {
        std::vector<unsigned char>& copy = tamor_bench::Buffers()[static_cast<GLuint>(bound)];
        // Zero-filled first, so an allocation without data still has its full size for the range
        // check in VertexReader. A repeated upload replaces the old copy.
        copy.assign(static_cast<std::size_t>(size), 0);
        if (data) std::memcpy(copy.data(), data, static_cast<std::size_t>(size));
    }
    real(target, size, data, usage);
}

}  // extern "C"
