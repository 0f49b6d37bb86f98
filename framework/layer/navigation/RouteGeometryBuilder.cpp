#include "framework/layer/navigation/RouteGeometryBuilder.h"

#include <algorithm>

namespace _tamor_framework {

namespace {

// Points of one textured strip: about four vertices a point, so a strip
// this long fits an empty batch.
constexpr int kStripPoints = 16000;

// Where the indices of point k of a textured strip end: the first segment
// makes one joined pair (6 indices), every later point two (its segment and
// its joint).
int Arrival(int k) { return k <= 0 ? 0 : 6 * (2 * k - 1); }

}  // namespace

void tagRouteGeometry::Clear() {
    vertices.RemoveAll();
    indices.RemoveAll();
    keys.RemoveAll();
    texCoords.RemoveAll();
    batches.clear();
    continuations.clear();
}

void CRouteGeometryBuilder::Close() {
    if (v_.GetSize() == 0) return;
    tagRouteBatch b;
    b.firstVertex = g_.vertices.GetSize();
    b.vertexCount = v_.GetSize();
    b.firstIndex = g_.indices.GetSize();
    b.indexCount = i_.GetSize();
    g_.vertices.Append(v_);
    g_.texCoords.Append(t_);
    g_.indices.Append(i_);
    g_.batches.push_back(b);
    v_.RemoveAll();
    t_.RemoveAll();
    i_.RemoveAll();
}

void CRouteGeometryBuilder::Assign(int key, const Range& r, std::vector<char>& assigned) {
    if (key < 0 || key >= g_.keys.GetSize() || r.count <= 0) return;
    if (static_cast<int>(assigned.size()) <= key) assigned.resize(static_cast<std::size_t>(key) + 1, 0);
    tagDrawKey& k = g_.keys[key];
    if (!assigned[static_cast<std::size_t>(key)]) {
        k.first = r.first;
        k.count = r.count;
        k.reserved = r.batch;
        assigned[static_cast<std::size_t>(key)] = 1;
        return;
    }
    if (k.reserved == r.batch && k.first + k.count == r.first) {
        k.count += r.count;
        return;
    }
    tagRouteContinuation c;
    c.key = key;
    c.range = k;
    c.range.first = r.first;
    c.range.count = r.count;
    c.range.reserved = r.batch;
    g_.continuations.push_back(c);
}

void CRouteGeometryBuilder::BuildStrips(const std::vector<StripPart>& parts, float repeat, float halfWidth) {
    struct Segment {
        int key;
        int from;  // first strip point whose indices are the key's (the joint before it included)
        int to;
    };
    std::vector<char> assigned;
    std::vector<int> run;  // x, y, z per point
    std::vector<Segment> segments;
    auto points = [&run] { return static_cast<int>(run.size() / 3); };

    auto flush = [&] {
        Range r;
        const int n = points();
        auto strip = [&](_tamor_vi::QGLVertexArrayF* v, _tamor_vi::QGLTexCoordArray* t, _tamor_vi::QGLIndexArray* ix) {
            return _tamor_vi::QGLBuildWideLineTextured(v, t, ix, run.data(), n, repeat, halfWidth);
        };
        if (n >= 2 && Add(strip, &r)) {
            for (const Segment& s : segments) {
                Range k;
                k.batch = r.batch;
                k.first = r.first + Arrival(s.from);
                // Never past what the builder appended.
                k.count = std::min(Arrival(s.to) - Arrival(s.from), r.first + r.count - k.first);
                Assign(s.key, k, assigned);
            }
        }
        run.clear();
        segments.clear();
    };

    auto push = [&](int key, const _tamor_vi::_VPoint3* pts, int n) {
        int skip = 0;
        if (!run.empty() && run[run.size() - 3] == pts[0].x && run[run.size() - 2] == pts[0].y) skip = 1;
        if (points() + n - skip > kStripPoints) {
            flush();
            skip = 0;
        }
        const int from = run.empty() ? 0 : points() - 1;
        for (int i = skip; i < n; ++i) {
            run.push_back(pts[i].x);
            run.push_back(pts[i].y);
            run.push_back(pts[i].z);
        }
        segments.push_back({key, from, points() - 1});
    };

    for (const StripPart& p : parts) {
        if (!p.points || p.count <= 0) continue;
        int s = 0;
        // A part too long for one strip goes in pieces sharing their ends.
        while (p.count - s > kStripPoints) {
            push(p.key, p.points + s, kStripPoints);
            flush();
            s += kStripPoints - 1;
        }
        push(p.key, p.points + s, p.count - s);
    }
    flush();
}

}  // namespace _tamor_framework
