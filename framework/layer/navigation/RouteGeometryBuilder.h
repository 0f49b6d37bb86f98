#pragma once
// Building route triangles into the vertex batches of a tagRouteGeometry
// (the route layer's own helper). The wide-line builders take the first
// vertex of the arrays they are given as the origin and write indices
// counted from it, so each batch is built in arrays of its own and appended
// to the geometry when it is closed; a build that would pass the batch's
// vertex limit runs again in a new batch.
#include <vector>

#include "framework/layer/navigation/NavigationLayer.h"
#include "vi/vos/vbase/VPoint.h"

namespace _tamor_framework {

class CRouteGeometryBuilder {
public:
    // Appends to g; every build goes to batches after g's own.
    explicit CRouteGeometryBuilder(tagRouteGeometry& g) : g_(g) {}
    ~CRouteGeometryBuilder() { Close(); }
    CRouteGeometryBuilder(const CRouteGeometryBuilder&) = delete;
    CRouteGeometryBuilder& operator=(const CRouteGeometryBuilder&) = delete;

    struct Range {
        int batch = 0;
        int first = 0;  // in the geometry's index array
        int count = 0;
    };

    // Runs build(vertices, texCoords, indices) into the open batch. False
    // when it builds nothing even in an empty batch.
    template <class Build>
    bool Add(Build build, Range* out) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int vs = v_.GetSize(), ts = t_.GetSize(), is = i_.GetSize();
            const int added = build(&v_, &t_, &i_);
            if (added > 0 && v_.GetSize() <= kRouteBatchVertices && i_.GetSize() > is) {
                out->batch = static_cast<int>(g_.batches.size());
                out->first = g_.indices.GetSize() + is;
                out->count = i_.GetSize() - is;
                return true;
            }
            v_.SetSize(vs);
            t_.SetSize(ts);
            i_.SetSize(is);
            if (vs == 0) return false;
            Close();
        }
        return false;
    }

    // Appends the open batch to the geometry.
    void Close();

    // The index position the next build starts at.
    int NextIndex() const { return g_.indices.GetSize() + i_.GetSize(); }
    int OpenBatch() const { return static_cast<int>(g_.batches.size()); }

    // Gives key `key` of the geometry the range: its first range, or a
    // continuation once it has one.
    void Assign(int key, const Range& r, std::vector<char>& assigned);

    // One part of a textured polyline: the key it belongs to and its points
    // (map units, x y z).
    struct StripPart {
        int key;
        const _tamor_vi::_VPoint3* points;
        int count;
    };
    // The parts joined into polylines (a part starting on the last point
    // appended continues from it) built with QGLBuildWideLineTextured, in
    // strips short enough for one batch each. Every key gets the indices of
    // its own points, taken from what the builder actually appended; keys
    // whose strip built nothing keep count 0.
    void BuildStrips(const std::vector<StripPart>& parts, float repeat, float halfWidth);

private:
    tagRouteGeometry& g_;
    _tamor_vi::QGLVertexArrayF v_;
    _tamor_vi::QGLTexCoordArray t_;
    _tamor_vi::QGLIndexArray i_;
};

}  // namespace _tamor_framework
