// Wide lines: the bands along polylines (plain with caps and joins, or with
// a texture repeated along them) and the road builder that reads a line's
// style and decides which bands and keys it gets. A vertex pair at p with
// offset n is (p - n, p + n) with texture coordinates (0, t) and (1, t): s
// runs across the band, t along it (0.5 the body, 1.0 the outer end of a
// cap).
#include <cmath>
#include <vector>

#include "framework/layer/BaseLayer.h"
#include "framework/layer/basemap/GridDrawObj.h"
#include "framework/layer/basemap/GridDrawStyle.h"

namespace _tamor_framework {

namespace {

// The float values the joins have always been decided with.
constexpr double kHalfPi = 1.5707963705062866;
constexpr double kThreeHalfPi = 4.71238899230957;
constexpr double kTwoPi = 6.2831854820251465;
constexpr double kMinLength = 1e-5;
constexpr int kMaxIndexedVertex = 65535;

struct Pair {
    double ax, ay, bx, by, z, t;
};

struct Segment {
    double dx, dy, length;  // length as it divides: at least kMinLength
};

Segment SegmentOf(const short* p, int a, int b) {
    const double dx = p[3 * b] - p[3 * a], dy = p[3 * b + 1] - p[3 * a + 1];
    const double l = std::sqrt(dx * dx + dy * dy);
    return {dx, dy, l < kMinLength ? kMinLength : l};
}

Pair PairAt(double x, double y, double z, double nx, double ny, double t) {
    return {x - nx, y - ny, x + nx, y + ny, z, t};
}

// Direction of the vector from point i to point j, by the arc cosine of its
// x over the segment's length, on the far side when j lies below i.
double AngleTo(const short* p, int i, int j) {
    const Segment s = SegmentOf(p, i, j);
    double c = s.dx / s.length;
    c = c > 1 ? 1 : (c < -1 ? -1 : c);
    const double a = std::acos(c);
    return p[3 * j + 1] < p[3 * i + 1] ? kTwoPi - a : a;
}

void PlainPairs(const short* p, int n, double w, bool caps, std::vector<Pair>* out) {
    const auto point = [p](int i, double* x, double* y, double* z) {
        *x = p[3 * i], *y = p[3 * i + 1], *z = p[3 * i + 2];
    };
    const auto offset = [w](const Segment& s, double* nx, double* ny) {
        *nx = w * -s.dy / s.length, *ny = w * s.dx / s.length;
    };
    double x, y, z, nx, ny;
    const Segment first = SegmentOf(p, 0, 1);
    offset(first, &nx, &ny);
    point(0, &x, &y, &z);
    if (caps) {
        // w times the unit direction is (N.y, -N.x).
        out->push_back(PairAt(x - ny, y + nx, z, nx, ny, 1.0));
    }
    out->push_back(PairAt(x, y, z, nx, ny, 0.5));
    for (int i = 1; i + 1 < n; ++i) {
        point(i, &x, &y, &z);
        const double a1 = AngleTo(p, i, i - 1), a2 = AngleTo(p, i, i + 1);
        const double turn = a2 - a1;
        const bool mitre = (turn >= kHalfPi && turn <= kThreeHalfPi) || (turn >= -kThreeHalfPi && turn <= -kHalfPi);
        if (mitre) {
            // For a straight line this is the segments' own normal pair.
            const double theta = (a1 + a2) / 2, m = w / std::cos(kHalfPi - turn / 2);
            const double cx = m * std::cos(theta), cy = m * std::sin(theta);
            out->push_back({x + cx, y + cy, x - cx, y - cy, z, 0.5});
        } else {
            offset(SegmentOf(p, i - 1, i), &nx, &ny);
            out->push_back(PairAt(x, y, z, nx, ny, 0.5));
            offset(SegmentOf(p, i, i + 1), &nx, &ny);
            out->push_back(PairAt(x, y, z, nx, ny, 0.5));
        }
    }
    point(n - 1, &x, &y, &z);
    offset(SegmentOf(p, n - 2, n - 1), &nx, &ny);
    out->push_back(PairAt(x, y, z, nx, ny, 0.5));
    if (caps) out->push_back(PairAt(x + ny, y - nx, z, nx, ny, 1.0));
}

void TexturedPairs(const short* p, int n, double repeat, double w, std::vector<Pair>* out) {
    double whole = 0;  // untruncated length of the line
    std::vector<int> lengths(static_cast<std::size_t>(n - 1));
    for (int k = 0; k + 1 < n; ++k) {
        const double dx = p[3 * (k + 1)] - p[3 * k], dy = p[3 * (k + 1) + 1] - p[3 * k + 1];
        const double l = std::sqrt(dx * dx + dy * dy);
        lengths[static_cast<std::size_t>(k)] = static_cast<int>(l);
        whole += l;
    }
    // A last partial repeat shorter than half a repeat keeps the last whole
    // repeat's t over its stretch.
    const double r = whole / repeat;
    const double kWhole = std::trunc(r);
    const double limit = r - kWhole < 0.5 ? kWhole : r;
    const auto tAt = [repeat, limit](double run) { return run / repeat < limit ? run / repeat : limit; };
    // The offsets take the segment's true length, so the band keeps its
    // width on short diagonal segments; t runs on the whole-number lengths.
    const auto offset = [p, w](int a, double* nx, double* ny) {
        const Segment s = SegmentOf(p, a, a + 1);
        *nx = w * -s.dy / s.length, *ny = w * s.dx / s.length;
    };
    double nx, ny, run = 0;
    offset(0, &nx, &ny);
    out->push_back(PairAt(p[0], p[1], p[2], nx, ny, 0.0));
    for (int i = 1; i + 1 < n; ++i) {
        run += lengths[static_cast<std::size_t>(i - 1)];
        const double x = p[3 * i], y = p[3 * i + 1], z = p[3 * i + 2], t = tAt(run);
        offset(i - 1, &nx, &ny);
        out->push_back(PairAt(x, y, z, nx, ny, t));
        offset(i, &nx, &ny);
        out->push_back(PairAt(x, y, z, nx, ny, t));
    }
    run += lengths[static_cast<std::size_t>(n - 2)];
    offset(n - 2, &nx, &ny);
    out->push_back(PairAt(p[3 * (n - 1)], p[3 * (n - 1) + 1], p[3 * (n - 1) + 2], nx, ny, tAt(run)));
}

void AddVertex(GridDrawObj* o, double x, double y, double z, float s, double t) {
    _tamor_vi::_VPointF3 v{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    o->m_roadVertices.Add(v);
    o->m_roadTexCoords.Add(s);
    o->m_roadTexCoords.Add(static_cast<float>(t));
}

// Indexed triangles: every pair joined to the one before by two triangles.
void EmitTriangles(GridDrawObj* o, const std::vector<Pair>& pairs) {
    const int base = o->m_roadVertices.GetSize();
    if (base + 2 * static_cast<long>(pairs.size()) - 1 > kMaxIndexedVertex) return;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const Pair& q = pairs[k];
        AddVertex(o, q.ax, q.ay, q.z, 0.0f, q.t);
        AddVertex(o, q.bx, q.by, q.z, 1.0f, q.t);
        if (k == 0) continue;
        const int a = base + 2 * static_cast<int>(k - 1);
        const int idx[6] = {a + 1, a, a + 2, a + 1, a + 2, a + 3};
        for (int i : idx) o->m_roadIndices.Add(static_cast<unsigned short>(i));
    }
}

// Part of the one strip: the band's first and last vertices repeated so
// that the triangles joining it to its neighbours have no area.
void EmitStrip(GridDrawObj* o, const std::vector<Pair>& pairs) {
    const Pair& f = pairs.front();
    AddVertex(o, f.ax, f.ay, f.z, 0.0f, f.t);
    for (const Pair& q : pairs) {
        AddVertex(o, q.ax, q.ay, q.z, 0.0f, q.t);
        AddVertex(o, q.bx, q.by, q.z, 1.0f, q.t);
    }
    const Pair& l = pairs.back();
    AddVertex(o, l.bx, l.by, l.z, 0.0f, l.t);
}

}  // namespace

void GridDrawObj::AddLineTriangles(const short* points, int n, float w, int caps) {
    if (!points || n < 2) return;
    std::vector<Pair> pairs;
    PlainPairs(points, n, w, caps != 0, &pairs);
    EmitTriangles(this, pairs);
}

void GridDrawObj::AddLineStrip(const short* points, int n, float w, int caps) {
    if (!points || n < 2) return;
    std::vector<Pair> pairs;
    PlainPairs(points, n, w, caps != 0, &pairs);
    EmitStrip(this, pairs);
}

void GridDrawObj::AddTexturedLineTriangles(const short* points, int n, float repeatLength, float w) {
    if (!points || n < 2 || !(repeatLength > 0)) return;
    std::vector<Pair> pairs;
    TexturedPairs(points, n, repeatLength, w, &pairs);
    EmitTriangles(this, pairs);
}

void GridDrawObj::AddTexturedLineStrip(const short* points, int n, float repeatLength, float w) {
    if (!points || n < 2 || !(repeatLength > 0)) return;
    std::vector<Pair> pairs;
    TexturedPairs(points, n, repeatLength, w, &pairs);
    EmitStrip(this, pairs);
}

void GridDrawObj::AddArcs(const CQVDBID& id, CQVDBGeoLayer* layer, int dataLevel, int, int styleFileIndex) {
    AddRoads(id, layer, dataLevel, styleFileIndex, false, false);
}

void GridDrawObj::AddArcsStrip(const CQVDBID& id, CQVDBGeoLayer* layer, int dataLevel, int, int styleFileIndex) {
    AddRoads(id, layer, dataLevel, styleFileIndex, true, false);
}

void GridDrawObj::AddArcs3D(const CQVDBID& id, CQVDBGeoLayer* layer, int dataLevel, int, int styleFileIndex) {
    AddRoads(id, layer, dataLevel, styleFileIndex, false, true);
}

void GridDrawObj::AddArcs3DStrip(const CQVDBID& id, CQVDBGeoLayer* layer, int dataLevel, int, int styleFileIndex) {
    AddRoads(id, layer, dataLevel, styleFileIndex, true, true);
}

void GridDrawObj::AddRoads(const CQVDBID& id, CQVDBGeoLayer* layer, int dataLevel, int styleFileIndex, bool strip,
                           bool is3D) {
    CQVDBGeoObjSet** sets = nullptr;
    const int setCount = layer ? layer->GetObjSets(&sets) : 0;
    // Style widths are pixels at the data level, tile units pixels at the
    // coordinate level.
    const double s = std::ldexp(1.0, id.dataLevel - id.queryLevel);

    // Every polyline of the set as a plain or a textured band.
    const auto bands = [&](CQVDBGeoObjSet* set, double w, int caps, double repeat) {
        CQVDBGeoObjArray& objects = set->GetData();
        for (int i = 0; i < objects.GetSize(); ++i) {
            const short* points = nullptr;
            const int n = PolylineOf(objects[i], &points);
            if (n < 2) continue;
            const float fw = static_cast<float>(w);
            if (repeat < 0 && strip) AddLineStrip(points, n, fw, caps);
            if (repeat < 0 && !strip) AddLineTriangles(points, n, fw, caps);
            if (repeat >= 0 && strip) AddTexturedLineStrip(points, n, static_cast<float>(repeat), fw);
            if (repeat >= 0 && !strip) AddTexturedLineTriangles(points, n, static_cast<float>(repeat), fw);
        }
    };
    const auto keyOver = [&](int start, int colour, const _tamor_vi::CVString* texture) {
        tagDrawKey key;
        SetKeyColour(key, colour);
        if (texture) key.textureName = *texture;
        key.first = start;
        key.count = RoadRange(strip) - start;
        return key;
    };

    for (int k = 0; k < setCount; ++k) {
        CQVDBGeoObjSet* set = sets[k];
        if (!set || set->GetData().GetSize() == 0) continue;
        const tagStyleLine* style = LineStyleOf(m_pOwner, set->GetStyle(), dataLevel, styleFileIndex);
        if (!style || style->width < 2) continue;

        // The overlay: the texture style of the same id, drawn along the
        // road over its body.
        tagStyleTexture* texture = static_cast<tagStyleTexture*>(
            StyleOf(m_pOwner, set->GetStyle(), dataLevel, kStyleKindTexture, styleFileIndex));
        tagTextureRecord* record = texture ? m_pOwner->AcquireTexture(texture->name, texture, nullptr) : nullptr;
        if (texture && record) {
            const int start = RoadRange(strip);
            bands(set, s * record->width * 0.5, 0, s * record->height);
            if (RoadRange(strip) > start) {
                tagDrawKey key = keyOver(start, texture->image.overlayColour, &texture->name);
                key.styleId = set->GetStyle();
                key.dataLevel = dataLevel;
                key.styleFileIndex = styleFileIndex;
                m_overlayKeys.Add(key);
            } else {
                m_pOwner->ReleaseTexture(texture->name);
            }
        }

        const bool casing = (style->flags & 0x01) != 0, plain = (style->flags & 0x10) != 0;
        if (casing) {
            // One band for both looks: the two passes draw it with the
            // casing and fill textures and colours.
            const int start = RoadRange(strip);
            const int caps = !is3D && !(style->cap1 && style->cap2);
            bands(set, s * style->width2 * 0.5, caps, -1);
            if (RoadRange(strip) > start) {
                m_roadKeys.Add(keyOver(start, style->fillColour, nullptr));
                m_casingKeys.Add(keyOver(start, style->casingColour, nullptr));
            }
        } else if (plain) {
            const int start = RoadRange(strip);
            bands(set, s * style->width * 0.5, !is3D && !style->cap1, -1);
            if (RoadRange(strip) > start) m_roadKeys.Add(keyOver(start, style->fillColour, nullptr));
        } else {
            // The line's own texture, repeated along it.
            tagStyleIcon image;
            image.name = style->texture1;
            tagTextureRecord* own = m_pOwner->AcquireTexture(style->texture1, &image, nullptr);
            if (!own) continue;
            const int start = RoadRange(strip);
            bands(set, s * style->width * 0.5, 0, s * own->height);
            if (RoadRange(strip) > start)
                m_roadKeys.Add(keyOver(start, style->fillColour, &style->texture1));
            else if (!style->texture1.IsEmpty())
                m_pOwner->ReleaseTexture(style->texture1);
        }
    }
}

}  // namespace _tamor_framework
