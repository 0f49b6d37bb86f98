// Extruded buildings: shaded walls (unindexed, a colour per vertex), flat
// roofs and roof outlines, in three key groups of one key per styled set.
#include <vector>

#include "framework/layer/basemap/GridDrawObj.h"
#include "framework/layer/basemap/GridDrawStyle.h"

namespace _tamor_framework {

namespace {

constexpr int kLowestHouseLevel = 18;

// Twice the signed area seen from above (y up): negative for a clockwise
// ring.
long long TwiceArea(const short* ring, int n) {
    long long a = 0;
    for (int i = 0; i < n; ++i) {
        const short* p = ring + 3 * i;
        const short* q = ring + 3 * ((i + 1) % n);
        a += static_cast<long long>(p[0]) * q[1] - static_cast<long long>(q[0]) * p[1];
    }
    return a;
}

bool OnTileBorder(const short* a, const short* b) {
    return (a[0] == b[0] && (a[0] == 0 || a[0] == 1024)) || (a[1] == b[1] && (a[1] == 0 || a[1] == 1024));
}

bool Scaled(float scale) { return scale > 0 && scale != 1.0f; }

}  // namespace

void GridDrawObj::AddHouses(CQVDBGeoLayer* layer, int dataLevel, int styleFileIndex) {
    if (dataLevel < kLowestHouseLevel) return;
    CQVDBGeoObjSet** sets = nullptr;
    const int setCount = layer ? layer->GetObjSets(&sets) : 0;
    const auto styleOf = [&](CQVDBGeoObjSet* set) -> const tagStyleArea3D* {
        if (!set || set->GetData().GetSize() == 0) return nullptr;
        return static_cast<const tagStyleArea3D*>(
            StyleOf(m_pOwner, set->GetStyle(), dataLevel, kStyleKindArea3D, styleFileIndex));
    };
    const auto keyOver = [](int colour, int first, int count) {
        tagDrawKey key;
        SetKeyColour(key, colour);
        key.first = first;
        key.count = count;
        return key;
    };

    // Walls. The builder faces a wall outwards when its ring runs
    // counter-clockwise seen from above; with the view's clockwise front
    // faces and front-face culling, the outer faces then stay.
    std::vector<short> ccw;
    for (int k = 0; k < setCount; ++k) {
        const tagStyleArea3D* style = styleOf(sets[k]);
        if (!style) continue;
        const int start = m_wallVertices.GetSize();
        CQVDBGeoObjArray& objects = sets[k]->GetData();
        for (int i = 0; i < objects.GetSize(); ++i) {
            const short* ring = nullptr;
            const int n = RingOf(objects[i], &ring);
            if (n < 2) continue;
            if (TwiceArea(ring, n) < 0) {
                ccw.resize(static_cast<std::size_t>(3 * n));
                for (int p = 0; p < n; ++p)
                    for (int c = 0; c < 3; ++c) ccw[static_cast<std::size_t>(3 * p + c)] = ring[3 * (n - 1 - p) + c];
                ring = ccw.data();
            }
            _tamor_vi::QGLBuildExtrudedWalls(&m_wallVertices, &m_wallColours, ring, n,
                                             static_cast<uint32_t>(style->wallColour), style->minHeight,
                                             style->heightScale);
        }
        m_houseKeys.Add(keyOver(style->wallColour, start, m_wallVertices.GetSize() - start));
    }

    // Roofs, drawn without culling.
    for (int k = 0; k < setCount; ++k) {
        const tagStyleArea3D* style = styleOf(sets[k]);
        if (!style) continue;
        const int start = m_s3Indices.GetSize();
        CQVDBGeoObjArray& objects = sets[k]->GetData();
        for (int i = 0; i < objects.GetSize(); ++i) {
            const short* ring = nullptr;
            const int n = RingOf(objects[i], &ring);
            if (n < 3) continue;
            _tamor_vi::QGLTriangulatePolygon(&m_s3Vertices, &m_s3Indices, ring, n, style->minHeight,
                                             style->heightScale);
        }
        m_houseKeys.Add(keyOver(style->roofColour, start, m_s3Indices.GetSize() - start));
    }

    // Outlines: every ring edge as a line pair; an edge on the tile border
    // becomes the pair (0, 0), a line of no length, so that every ring keeps
    // 2n indices.
    for (int k = 0; k < setCount; ++k) {
        const tagStyleArea3D* style = styleOf(sets[k]);
        if (!style) continue;
        const int start = m_s3Indices.GetSize();
        const bool scaled = Scaled(style->heightScale);
        CQVDBGeoObjArray& objects = sets[k]->GetData();
        for (int i = 0; i < objects.GetSize(); ++i) {
            const short* ring = nullptr;
            const int n = RingOf(objects[i], &ring);
            if (n < 2 || ring[2] < static_cast<int>(style->minHeight)) continue;
            const int b = m_s3Vertices.GetSize();
            if (b + n - 1 > 65535) continue;
            for (int p = 0; p < n; ++p) {
                const short z = scaled ? static_cast<short>(ring[3 * p + 2] * style->heightScale) : ring[3 * p + 2];
                _tamor_vi::_VPointS3 v{ring[3 * p], ring[3 * p + 1], z};
                m_s3Vertices.Add(v);
            }
            for (int p = 0; p < n; ++p) {
                const int q = (p + 1) % n;
                const bool border = OnTileBorder(ring + 3 * p, ring + 3 * q);
                m_s3Indices.Add(static_cast<unsigned short>(border ? 0 : b + p));
                m_s3Indices.Add(static_cast<unsigned short>(border ? 0 : b + q));
            }
        }
        m_houseKeys.Add(keyOver(style->outlineColour, start, m_s3Indices.GetSize() - start));
    }
}

}  // namespace _tamor_framework
