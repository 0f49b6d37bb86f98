// The extension layer's data: the elements read from the callback's bundle
// and their line geometry built for one map level (update thread, or the
// GL thread after a level change).
#include <algorithm>
#include <cmath>

#include "framework/layer/extension/ExtensionLayer.h"
#include "vi/com/util/SpatialUtil.h"

namespace _tamor_framework {

using _tamor_vi::CComplexPt;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

namespace {

// Points of a solid piece and of a textured strip per build call: pieces
// this long fit a batch whatever their joins (about four vertices a point).
constexpr int kSolidPiecePoints = 8000;
constexpr int kStripPiecePoints = 16000;

// Marks a line element whose text and second text name textures the
// element holds (the first unnamed int of its attribute).
constexpr int kHoldsTextures = 1;

int ExtDataRoundLevel(float level) { return static_cast<int>(std::lround(level)); }

bool Same(const int* a, const int* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

void ExtDataSetColour(tagDrawKey& key, unsigned packed) {
    key.red = (packed & 0xFF) / 255.0f;
    key.green = ((packed >> 8) & 0xFF) / 255.0f;
    key.blue = ((packed >> 16) & 0xFF) / 255.0f;
    key.alpha = ((packed >> 24) & 0xFF) / 255.0f;
}

}  // namespace

// Builds geometry into vertex batches. The builders of the base library
// take the first vertex of the arrays they are given as the origin and
// write indices counted from it, so every batch is built in arrays of its
// own and appended to the data's arrays when it is closed.
class CExtensionData::Builder {
public:
    explicit Builder(CExtensionData& d) : d_(d) {}
    ~Builder() { Close(); }

    struct Range {
        int batch;
        int first;  // in the data's index array
        int count;
    };

    // Runs build(vertices, texCoords, indices) into the open batch; a batch
    // that would pass the vertex limit is closed and the build runs again
    // in a new one. False when it builds nothing even in an empty batch.
    template <class Build>
    bool Add(Build build, Range* out) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int vs = v_.GetSize(), ts = t_.GetSize(), is = i_.GetSize();
            const int added = build(&v_, &t_, &i_);
            if (added > 0 && v_.GetSize() <= kExtensionBatchVertices) {
                out->batch = static_cast<int>(d_.m_batches.size());
                out->first = d_.m_indices.GetSize() + is;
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

    // Appends the open batch to the data.
    void Close() {
        if (v_.GetSize() == 0) return;
        tagExtensionBatch b;
        b.firstVertex = d_.m_vertices.GetSize();
        b.vertexCount = v_.GetSize();
        b.firstIndex = d_.m_indices.GetSize();
        b.indexCount = i_.GetSize();
        d_.m_vertices.Append(v_);
        d_.m_texCoords.Append(t_);
        d_.m_indices.Append(i_);
        d_.m_batches.push_back(b);
        v_.RemoveAll();
        t_.RemoveAll();
        i_.RemoveAll();
    }

    // The batch the next build goes to.
    int OpenBatch() const { return static_cast<int>(d_.m_batches.size()); }

private:
    CExtensionData& d_;
    _tamor_vi::QGLVertexArrayF v_;
    _tamor_vi::QGLTexCoordArray t_;
    _tamor_vi::QGLIndexArray i_;
};

namespace {

// The keys of one line: a range joins the last key when it continues it in
// the same batch, else it opens a new key.
void AddRange(std::vector<tagDrawKey>& keys, const tagDrawKey& model, int batch, int first, int count) {
    if (count <= 0) return;
    if (!keys.empty()) {
        tagDrawKey& last = keys.back();
        if (last.reserved == batch && (last.count == 0 || last.first + last.count == first)) {
            if (last.count == 0) last.first = first;
            last.count += count;
            return;
        }
    }
    tagDrawKey k = model;
    k.reserved = batch;
    k.first = first;
    k.count = count;
    keys.push_back(k);
}

// A run of textured parts joined end to start, built as one strip: its
// points (x, y, z triplets), half width and repeat length, and which
// points belong to which line.
struct StripRun {
    struct Segment {
        int line;  // ordinal among the line elements
        int from;  // first point of the segment in the run
        int to;    // last point (inclusive)
    };
    std::vector<int> points;
    float halfWidth = 0;
    float repeat = 0;
    std::vector<Segment> segments;
    int Count() const { return static_cast<int>(points.size() / 3); }
};

}  // namespace

CExtensionData::CExtensionData(CExtensionLayer* owner) : m_level(0) { m_pLayer = owner; }

CExtensionData::~CExtensionData() { Clear(); }

void CExtensionData::ReleaseLineTextures(CGeoElement3D& e) {
    if (e.attr.reserved1 != kHoldsTextures) return;
    if (m_pLayer) {
        m_pLayer->ReleaseTexture(e.attr.text);
        m_pLayer->ReleaseTexture(e.attr.text2);
    }
    e.attr.text = CVString();
    e.attr.text2 = CVString();
    e.attr.reserved1 = 0;
}

void CExtensionData::Clear() {
    for (int i = 0; i < m_dataset3D.elements.GetSize(); ++i) {
        CGeoElement3D& e = m_dataset3D.elements[i];
        ReleaseLineTextures(e);
        if (m_pLayer) {
            m_pLayer->ReleaseTexture(e.name1);
            m_pLayer->ReleaseTexture(e.name2);
        }
        e.name1 = CVString();
        e.name2 = CVString();
    }
    m_dataset3D.Clear();
    m_dataset.Clear();
    m_vertices.RemoveAll();
    m_indices.RemoveAll();
    m_texCoords.RemoveAll();
    m_drawKeys.RemoveAll();
    m_batches.clear();
    m_lineElements.clear();
    m_level = 0;
}

void CExtensionData::SetData(const CVBundle& bundle, const CMapStatus& status) {
    m_dataset.Clear();
    const _tamor_vi::CVArray<CVBundle, CVBundle&>* items = bundle.GetBundleArray(CVString("dataset"));
    for (int i = 0; items && i < items->GetSize(); ++i) {
        const CVBundle& b = (*items)[i];
        CGeoElement e;
        if (const CVString* geo = b.GetString(CVString("geo"))) {
            // A geometry that does not read leaves the element without one.
            if (e.geo.InitFromString(*geo) != 1) e.geo.Clean();
        }
        Attribute& a = e.attr;
        a.dir = b.GetInt(CVString("dir"));
        a.in = b.GetInt(CVString("in"));
        a.type = b.GetInt(CVString("ty"));
        a.nst = b.GetInt(CVString("nst"));
        a.fst = b.GetInt(CVString("fst"));
        if (const CVString* s = b.GetString(CVString("tx"))) a.text = *s;
        if (const CVString* s = b.GetString(CVString("ud"))) a.uid = *s;
        a.of = b.GetInt(CVString("of"));
        if (const CVBundle* ext = b.GetBundle(CVString("extparam"))) a.ext = *ext;
        a.align = b.GetInt(CVString("align"));
        m_dataset.elements.Add(e);
    }

    BuildGeometry(status);

    IVStyleInterface* style = m_pLayer ? m_pLayer->m_pStyle : nullptr;
    if (!style) return;
    for (int i = 0; i < m_dataset3D.elements.GetSize(); ++i) {
        CGeoElement3D& e = m_dataset3D.elements[i];
        if (e.geo.GetType() != CComplexPt::TYPE_POINT) continue;
        // A name is kept only with its reference, so that Clear gives back
        // exactly what was taken.
        tagStyleIcon* normal = style->GetPointImage(e.attr.nst);
        if (normal && !normal->name.IsEmpty() && m_pLayer->AcquireTexture(normal->name, normal, nullptr))
            e.name1 = normal->name;
        tagStyleIcon* focus = style->GetPointImage(e.attr.fst);
        if (focus && !focus->name.IsEmpty() && m_pLayer->AcquireTexture(focus->name, focus, nullptr))
            e.name2 = focus->name;
    }
}

void CExtensionData::BuildGeometry(const CMapStatus& status) {
    const int L = ExtDataRoundLevel(status._Level);
    const float S = static_cast<float>(std::pow(2.0, 18.0 - L));

    for (int i = 0; i < m_dataset3D.elements.GetSize(); ++i) {
        ReleaseLineTextures(m_dataset3D.elements[i]);
        m_dataset3D.elements[i].geo.Clean();
    }
    m_dataset3D.elements.SetSize(m_dataset.elements.GetSize());
    for (int i = 0; i < m_dataset.elements.GetSize(); ++i) {
        const CGeoElement& src = m_dataset.elements[i];
        CGeoElement3D& dst = m_dataset3D.elements[i];
        const int type = src.geo.GetType();
        if (type == CComplexPt::TYPE_LINE || type == CComplexPt::TYPE_AREA) {
            CComplexPt simplified;
            dst.attr = src.attr;
            dst.attr.reserved1 = 0;
            if (_tamor_vi::CSpatialUtil::SimplifyComplexPt(&src.geo, static_cast<unsigned>(L), &simplified) > 0) {
                dst.geo = simplified;
            } else {
                // Still a line or area, without parts.
                CComplexPt empty;
                empty.SetType(type);
                dst.geo = empty;
            }
        } else {
            dst.AssignFrom2D(src);
        }
    }

    m_vertices.RemoveAll();
    m_texCoords.RemoveAll();
    m_indices.RemoveAll();
    m_drawKeys.RemoveAll();
    m_batches.clear();
    m_lineElements.clear();
    m_level = L;

    IVStyleInterface* style = m_pLayer ? m_pLayer->m_pStyle : nullptr;
    // The keys per line, in line order; textured lines get theirs once the
    // strips are built.
    std::vector<std::vector<tagDrawKey>> keys;
    std::vector<StripRun> runs;
    bool stopped = false;
    Builder builder(*this);
    std::vector<int> pts;

    for (int i = 0; i < m_dataset3D.elements.GetSize() && !stopped; ++i) {
        CGeoElement3D& e = m_dataset3D.elements[i];
        if (e.geo.GetType() != CComplexPt::TYPE_LINE) continue;
        tagLineStyle* ls = style ? style->GetLineStyle(e.attr.nst) : nullptr;
        // A line without its style ends the build: the lines after it get
        // no geometry and the strips are not built.
        if (!ls) {
            stopped = true;
            break;
        }
        const int line = static_cast<int>(m_lineElements.size());
        tagDrawKey model;
        model.styleId = line;
        model.reserved = builder.OpenBatch();
        model.first = m_indices.GetSize();
        const float hw = static_cast<float>(ls->weight) * S;

        if (ls->dashstyle == 0) {
            ExtDataSetColour(model, ls->colour);
            std::vector<tagDrawKey> lineKeys;
            for (int p = 0; p < e.geo.GetPartSize(); ++p) {
                const _tamor_vi::CVPoint3Array* part = e.geo.GetPart(p);
                const int n = part ? part->GetSize() : 0;
                if (n < 2) continue;  // a part of one point draws nothing
                const int* xyz = reinterpret_cast<const int*>(part->GetData());
                // The whole part when it fits a batch, else pieces sharing
                // their end points.
                Builder::Range r{};
                auto whole = [&](_tamor_vi::QGLVertexArrayF* v, _tamor_vi::QGLTexCoordArray* t,
                                 _tamor_vi::QGLIndexArray* ix) {
                    return _tamor_vi::QGLBuildWideLineJoined(v, t, ix, xyz, n, static_cast<int>(ls->colour), hw, 1);
                };
                if (builder.Add(whole, &r)) {
                    AddRange(lineKeys, model, r.batch, r.first, r.count);
                    continue;
                }
                for (int from = 0; from + 1 < n; from += kSolidPiecePoints - 1) {
                    const int count = std::min(kSolidPiecePoints, n - from);
                    auto piece = [&](_tamor_vi::QGLVertexArrayF* v, _tamor_vi::QGLTexCoordArray* t,
                                     _tamor_vi::QGLIndexArray* ix) {
                        return _tamor_vi::QGLBuildWideLineJoined(v, t, ix, xyz + 3 * from, count,
                                                                 static_cast<int>(ls->colour), hw, 1);
                    };
                    if (builder.Add(piece, &r)) AddRange(lineKeys, model, r.batch, r.first, r.count);
                }
            }
            if (lineKeys.empty()) {
                model.count = 0;
                lineKeys.push_back(model);
            }
            keys.push_back(lineKeys);
            m_lineElements.push_back(i);
            continue;
        }

        // Textured: the strip images of the normal and the focus style.
        tagStyleIcon* normal = style->GetPointImage(ls->dashstyle);
        tagTextureRecord* normalRecord = nullptr;
        if (normal && !normal->name.IsEmpty()) normalRecord = m_pLayer->AcquireTexture(normal->name, normal, nullptr);
        tagLineStyle* fs = style->GetLineStyle(e.attr.fst);
        if (!fs) {
            if (normalRecord) m_pLayer->ReleaseTexture(normal->name);
            stopped = true;
            break;
        }
        tagStyleIcon* focus = style->GetPointImage(fs->dashstyle);
        tagTextureRecord* focusRecord = nullptr;
        if (focus && !focus->name.IsEmpty()) focusRecord = m_pLayer->AcquireTexture(focus->name, focus, nullptr);
        model.red = model.green = model.blue = model.alpha = 0;
        model.count = 0;
        if (normalRecord) {
            e.attr.text = normal->name;
            e.attr.text2 = focusRecord ? focus->name : CVString();
            e.attr.reserved1 = kHoldsTextures;
            model.textureName = e.attr.text;
            model.secondName = e.attr.text2;
            const float repeat = static_cast<float>(normalRecord->height) * S;
            for (int p = 0; p < e.geo.GetPartSize(); ++p) {
                const _tamor_vi::CVPoint3Array* part = e.geo.GetPart(p);
                const int n = part ? part->GetSize() : 0;
                if (n < 2) continue;
                const int* xyz = reinterpret_cast<const int*>(part->GetData());
                // A part starting where the last run ends continues it
                // when it is drawn alike; otherwise it starts a run.
                StripRun* run = runs.empty() ? nullptr : &runs.back();
                int skip = 0;
                if (run && run->halfWidth == hw && run->repeat == repeat &&
                    Same(&run->points[run->points.size() - 3], xyz))
                    skip = 1;
                if (!skip) {
                    runs.emplace_back();
                    run = &runs.back();
                    run->halfWidth = hw;
                    run->repeat = repeat;
                }
                const int from = run->Count() - skip;
                run->points.insert(run->points.end(), xyz + 3 * skip, xyz + 3 * n);
                run->segments.push_back({line, from, run->Count() - 1});
            }
        } else if (focusRecord) {
            m_pLayer->ReleaseTexture(focus->name);
        }
        keys.push_back({model});
        m_lineElements.push_back(i);
    }
    // The strips, unless the build stopped: each run in one call, or in
    // pieces sharing their end points when it does not fit a batch. A line's
    // index range is taken from the pairs its points made: a strip of n
    // points makes 2n - 3 joins of six indices, the join at a point shared
    // with the line before belonging to the later line.
    std::vector<std::vector<tagDrawKey>> stripKeys(keys.size());
    for (std::size_t k = 0; !stopped && k < runs.size(); ++k) {
        const StripRun& run = runs[k];
        const int n = run.Count();
        int from = 0;
        int pieceCount = n;
        while (from + 1 < n) {
            const int count = std::min(pieceCount, n - from);
            Builder::Range r{};
            auto strip = [&](_tamor_vi::QGLVertexArrayF* v, _tamor_vi::QGLTexCoordArray* t,
                             _tamor_vi::QGLIndexArray* ix) {
                return _tamor_vi::QGLBuildWideLineTextured(v, t, ix, run.points.data() + 3 * from, count, run.repeat,
                                                           run.halfWidth);
            };
            if (!builder.Add(strip, &r)) {
                if (pieceCount > kStripPiecePoints) {
                    pieceCount = kStripPiecePoints;
                    continue;
                }
                from += count - 1;
                continue;
            }
            const int last = from + count - 1;
            for (const StripRun::Segment& s : run.segments) {
                const int a = std::max(s.from, from), b = std::min(s.to, last);
                if (b <= a) continue;
                const int la = a - from, lb = b - from;
                const int firstJoin = la == 0 ? 0 : 2 * la - 1;
                const int lastJoin = 2 * lb - 2;
                int first = r.first + 6 * firstJoin;
                int cnt = 6 * (lastJoin - firstJoin + 1);
                // Never past what the call appended.
                cnt = std::min(cnt, r.first + r.count - first);
                const tagDrawKey& model = keys[static_cast<std::size_t>(s.line)].front();
                AddRange(stripKeys[static_cast<std::size_t>(s.line)], model, r.batch, first, cnt);
            }
            from = last;
        }
    }
    builder.Close();

    for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::vector<tagDrawKey>& list = keys[k].front().textureName.IsEmpty() ? keys[k] : stripKeys[k];
        if (list.empty()) {
            // Nothing built for the line: one empty key keeps its place.
            tagDrawKey empty = keys[k].front();
            empty.count = 0;
            empty.first = m_indices.GetSize();
            m_drawKeys.Add(empty);
            continue;
        }
        for (const tagDrawKey& key : list) {
            tagDrawKey copy = key;
            m_drawKeys.Add(copy);
        }
    }
}

const CGeoElement3D* CExtensionData::LineElement(int ordinal) const {
    if (ordinal < 0 || ordinal >= static_cast<int>(m_lineElements.size())) return nullptr;
    return &m_dataset3D.elements[m_lineElements[static_cast<std::size_t>(ordinal)]];
}

}  // namespace _tamor_framework
