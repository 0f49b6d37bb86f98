// The route layer: taking the route in from the data callback, the stored
// route per display mode, and the whole route's triangles per zoom level.
#include "framework/layer/navigation/NavigationLayer.h"

#include <cmath>

#include "framework/component/VNewComponent.h"
#include "framework/layer/navigation/RouteGeometryBuilder.h"
#include "framework/mapcontrol/MapControl.h"
#include "vi/com/util/SpatialUtil.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

using _tamor_vi::CComplexPt;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

namespace {

// std::lround takes halves away from zero, so 17.5 becomes 18 while 17.4 becomes 17.
int NaviRoundLevel(float level) { return static_cast<int>(std::lround(level)); }

// The logic layer sends flags as booleans; hand-written answers may hold
// numbers.
int Flag(const CVBundle& b, const char* key) {
    const CVString k(key);
    // The || binds tighter than the ?:, so either form of the flag yields 1, and the result is 0
    // when the boolean is false and the number is 0.
    return b.GetBool(k) || b.GetInt(k) != 0 ? 1 : 0;
}

// Red sits in the lowest byte and alpha in the highest: 0x80FF0000 gives red 0, green 0, blue 1
// and alpha 128 / 255, about 0.5.
void NaviSetKeyColour(tagDrawKey& key, unsigned packed) {
    key.red = static_cast<float>((packed & 0xFF) / 255.0);
    key.green = static_cast<float>(((packed >> 8) & 0xFF) / 255.0);
    key.blue = static_cast<float>(((packed >> 16) & 0xFF) / 255.0);
    key.alpha = static_cast<float>(((packed >> 24) & 0xFF) / 255.0);
}

void CopyDataset(tagDataset& to, const tagDataset& from) {
    for (int i = 0; i < 4; ++i) to.header[i] = from.header[i];
    to.elements = from.elements;
}

// A 3D copy that keeps both texture names of each element (the attribute's
// own copy leaves the second text behind).
void CopyDataset3D(tagDataset3D& to, const tagDataset3D& from) {
    to.Clear();
    for (int i = 0; i < 4; ++i) to.header[i] = from.header[i];
    to.elements.SetSize(from.elements.GetSize());
    for (int i = 0; i < from.elements.GetSize(); ++i) {
        CGeoElement3D& d = to.elements[i];
        const CGeoElement3D& s = from.elements[i];
        d.attr = s.attr;
        d.attr.text2 = s.attr.text2;
        d.name1 = s.name1;
        d.name2 = s.name2;
        d.geo = s.geo;
    }
}

}  // namespace

// ---------------------------------------------------------------- data

CQNavigationData::CQNavigationData(CQNavigationLayer* owner)
    : m_pOwner(owner),
      m_carIndex(0),
      m_carX(0),
      m_carY(0),
      m_carElement(0),
      m_level(0),
      m_hasRoute(0),
      m_textured(0),
      m_nst(0),
      m_fst(0),
      m_passed(0) {
    m_pLayer = owner;
}

// Clear() gives textures back through the owner, so the owner has to be usable here. For the
// layer's own two data objects, ClearData() in the layer's destructor has already run by then.
CQNavigationData::~CQNavigationData() { Clear(); }

// The geometry type decides which names hold textures: lines keep them in the attribute's two
// texts, points in name1 and name2. They are released before the pieces are emptied, because the
// names are what the release works from.
void CQNavigationData::Clear() {
    for (int i = 0; i < m_carPieces.elements.GetSize(); ++i) {
        CGeoElement3D& e = m_carPieces.elements[i];
        if (m_pOwner) {
            if (e.geo.GetType() == CComplexPt::TYPE_LINE) {
                m_pOwner->ReleaseTexture(e.attr.text);
                m_pOwner->ReleaseTexture(e.attr.text2);
            } else if (e.geo.GetType() == CComplexPt::TYPE_POINT) {
                m_pOwner->ReleaseTexture(e.name1);
                m_pOwner->ReleaseTexture(e.name2);
            }
        }
        e.attr.text = CVString();
        e.attr.text2 = CVString();
    }
    m_carPieces.Clear();
    m_geometry.Clear();
    m_level = 0;
    m_hasRoute = m_textured = m_nst = m_fst = m_passed = 0;
}

// ---------------------------------------------------------------- layer

CQNavigationLayer::CQNavigationLayer()
    : m_callBack(nullptr),
      m_builtLevel(0),
      m_drawn(this),
      m_ready(this),
      m_passed(0),
      m_scanView(0),
      m_simplifiedCacheLevel(0),
      m_generalCacheLevel(0),
      m_callBackWord(0) {
    m_bShow.store(1);
    m_updateFlags = 0;
    // The control is given the addresses of members of this layer, and the third slot stays
    // unused. The destructor takes the addresses out again before those members are destroyed.
    m_dataControl.SetData(&m_drawn, &m_ready, nullptr);
}

CQNavigationLayer::~CQNavigationLayer() {
    // Textures are released while the layer is still whole; after the body ends, its members start
    // to go away.
    ClearData();
    m_dataControl.SetData(nullptr, nullptr, nullptr);
}

int CQNavigationLayer::QueryInterface(const CVString&, void**) { return VCOM_NOTIMPL; }

// On success the caller owns one reference and must balance it with Release(). The pointer handed
// out is a CBaseLayer*, so the void* has to be cast back to that type and not to the derived
// class.
int CQNavigationLayer::QueryByClassId(const CVString& classId, void** out) {
    if (!out || classId.Compare(kNavigationLayerClassId) != 0) return VCOM_NOTIMPL;
    *out = static_cast<CBaseLayer*>(this);
    AddRef();
    return VCOM_OK;
}

int CQNavigationLayer::AddRef() { return m_ref.Add(); }

int CQNavigationLayer::Release() { return CVNewComponent<CQNavigationLayer>::Release(this, m_ref); }

CQNavigationData* CQNavigationLayer::GetData(int slot) {
    return static_cast<CQNavigationData*>(m_dataControl.GetData(slot));
}

// The per-level caches are stored backwards: the highest cached level is at index 0, the lowest at
// kRouteCachedLevelMax - kRouteCachedLevelMin. A level outside that range gets the shared cache,
// which may hold another level's triangles; m_generalCacheLevel tells which.
const tagRouteGeometry& CQNavigationLayer::GetGeometryCache(int level) const {
    if (level >= kRouteCachedLevelMin && level <= kRouteCachedLevelMax)
        return m_levelCaches[kRouteCachedLevelMax - level];
    return m_generalCache;
}

tagRouteGeometry& CQNavigationLayer::LevelCache(int level) {
    if (level >= kRouteCachedLevelMin && level <= kRouteCachedLevelMax)
        return m_levelCaches[kRouteCachedLevelMax - level];
    return m_generalCache;
}

// This leaves m_generalCacheLevel alone, so the callers set it to -1 themselves.
void CQNavigationLayer::EmptyGeometryCaches() {
    m_generalCache.Clear();
    for (tagRouteGeometry& c : m_levelCaches) c.Clear();
}

// The elements stay in place with their geometry emptied. Call this before the set is cleared or
// refilled, since the texture names live in the elements.
void CQNavigationLayer::ReleaseSimplifiedTextures(tagDataset3D& set) {
    for (int i = 0; i < set.elements.GetSize(); ++i) {
        CGeoElement3D& e = set.elements[i];
        if (e.geo.GetType() == CComplexPt::TYPE_LINE) {
            ReleaseTexture(e.attr.text);
            ReleaseTexture(e.attr.text2);
        }
        // Given back once: a name left behind would be released again.
        e.attr.text = CVString();
        e.attr.text2 = CVString();
        e.geo.Clean();
    }
}

// The stored routes and the caches made from them survive this, so a later answer with
// "dataupdate" can bring the route back without sending it again.
void CQNavigationLayer::ClearData() {
    m_drawn.Clear();
    m_ready.Clear();
    ReleaseSimplifiedTextures(m_simplified);
    // 0 marks nothing as built, which makes the next update rebuild even when the zoom level has
    // not changed.
    m_builtLevel.store(0);
    m_route.Clear();
    m_simplified.Clear();
    m_working.Clear();
}

// ---------------------------------------------------------------- update

int CQNavigationLayer::UpdateData(CMapStatus& status) {
    // The worker and the drawing thread (after a level change) both update:
    // the update decision's state is taken under the same lock as the rest.
    _tamor_vi::CVMutex& mutex = m_dataControl.GetMutex();
    // The lock is held through the callback and the build until the end. It is released by hand,
    // so a new early return must unlock first.
    mutex.Lock();
    const int reason = CheckUpdate(status);
    if (reason == 0 || (reason != UPDATE_TYPE_BOUND && !m_callBack)) {
        mutex.Unlock();
        return 0;
    }
    if (reason == UPDATE_TYPE_BOUND) {
        // The route does not depend on the visible area. The pending mark is
        // dropped, or it would answer this forever and hide later requests.
        SetPendingUpdate(0);
        mutex.Unlock();
        return 1;
    }
    // Dropped before the callback runs: a request marked during the callback is not wiped further
    // down in this function.
    SetPendingUpdate(0);
    CQNavigationData* ready = GetData(CDataControl::kReady);
    if (!ready) {
        mutex.Unlock();
        return 0;
    }
    ready->Clear();
    // The emptied object must not be taken over when no answer refills it.
    m_dataControl.ClearNewFlag();

    CVBundle answer;
    // The callback gets this layer's address as a number, plus the word registered with it. If it
    // fails, the ready data stays empty with its new flag down, and the return value is still 1.
    if (!m_callBack(answer, reinterpret_cast<unsigned long>(this), m_callBackWord)) {
        mutex.Unlock();
        return 1;
    }
    // Read before the route, because this flag selects which stored copy the route goes to or
    // comes from.
    m_scanView = Flag(answer, "scanview");
    m_passed = Flag(answer, "bluelineshowpassed");

    const _tamor_vi::CVArray<CVBundle, CVBundle&>* items = answer.GetBundleArray(CVString("dataset"));
    // A non-empty dataset replaces the route, and then "cleardata" and "dataupdate" are not looked
    // at.
    if (items && items->GetSize() > 0) {
        m_route.Clear();
        for (int i = 0; i < items->GetSize(); ++i) {
            const CVBundle& b = (*items)[i];
            CGeoElement e;
            if (const CVString* geo = b.GetString(CVString("geo"))) {
                // A geometry that does not read leaves the element without one.
                if (e.geo.InitFromString(*geo) != 1) e.geo.Clean();
            }
            e.attr.nst = b.GetInt(CVString("nst"));
            e.attr.fst = b.GetInt(CVString("fst"));
            e.attr.dir = b.GetInt(CVString("dir"));
            e.attr.of = b.GetInt(CVString("of"));
            e.attr.type = b.GetInt(CVString("ty"));
            e.attr.in = b.GetInt(CVString("in"));
            m_route.elements.Add(e);
        }
        // Forces BuildRouteGeometry past its level check, as the new route may arrive at the level
        // already built.
        m_builtLevel.store(0);
        // A normal route voids the triangle caches of the plain build, a scan view route the
        // simplified lines of the textured one. The level -1 marks a cache as belonging to no
        // level.
        if (!m_scanView) {
            CopyDataset(m_storedNormal, m_route);
            m_generalCacheLevel = -1;
            EmptyGeometryCaches();
        } else {
            CopyDataset(m_storedScanView, m_route);
            m_simplifiedCacheLevel = -1;
            m_simplifiedCache.Clear();
        }
    } else {
        // Handled before "dataupdate": with both flags set, the copy below takes an already
        // emptied stored route and the route stays empty.
        if (Flag(answer, "cleardata")) {
            m_route.Clear();
            ReleaseSimplifiedTextures(m_simplified);
            m_simplified.Clear();
            m_storedNormal.Clear();
            m_storedScanView.Clear();
            m_simplifiedCache.Clear();
            m_simplifiedCacheLevel = -1;
            m_generalCacheLevel = -1;
            m_working.Clear();
            EmptyGeometryCaches();
        }
        // Switches between the normal and the scan view route from the stored copies, so the logic
        // layer can change mode without sending geometry.
        if (Flag(answer, "dataupdate")) {
            CopyDataset(m_route, m_scanView ? m_storedScanView : m_storedNormal);
            m_builtLevel.store(0);
        }
    }

    // The triangles in m_working and the textures named in m_simplified are brought up to date
    // before the ready object is filled. With the route and a whole level unchanged, this returns
    // at once and the earlier result is used again.
    BuildRouteGeometry(status);
    FillDrawData(*ready, m_route, answer, status);
    // Raised last, when the ready object is complete.
    m_dataControl.RaiseNewFlag();
    mutex.Unlock();
    return 1;
}

// ---------------------------------------------------------------- geometry

void CQNavigationLayer::BuildRouteGeometry(const CMapStatus& status) {
    // A fractional level never equals it: a zoom in progress rebuilds each
    // time, from the caches.
    if (status._Level == static_cast<float>(m_builtLevel.load())) return;
    const int L = NaviRoundLevel(status._Level);
    // Set before the early returns below, so an empty route at a whole level is not tried again
    // until the level changes or a new route resets this to 0.
    m_builtLevel.store(L);
    ReleaseSimplifiedTextures(m_simplified);
    m_working.Clear();

    const int n = m_route.elements.GetSize();
    if (n == 0 || !m_pStyle) return;
    // The first element speaks for the whole route: its nst style gives the width and decides
    // between the plain and the textured build.
    const Attribute& first = m_route.elements[0].attr;
    tagLineStyle* nst = m_pStyle->GetLineStyle(first.nst);
    if (!nst || !m_pStyle->GetLineStyle(first.fst)) return;
    // One slot per route element, so both builders can use the route's index here too.
    m_simplified.elements.SetSize(n);
    // The joined builder offsets each side by half of this, the textured
    // one by all of it.
    const float hw = static_cast<float>(std::pow(2.0, 19.0 - L) * nst->weight * 0.5);
    // hw doubles with each level zoomed out: a weight of 12 gives 6 at level 19, 12 at level 18
    // and 24 at level 17.
    if (nst->dashstyle == 0)
        PlainBuild(L, hw);
    else
        TexturedBuild(L, hw);
}

// Cuts each line part into chunks, simplifies and widens them one by one, and adds one draw key
// per chunk to m_working. The result is then kept for the level. Colour comes from each element's
// own style, while the width hw is shared.
void CQNavigationLayer::PlainBuild(int L, float hw) {
    const tagRouteGeometry& cache = LevelCache(L);
    const bool levelCached = L >= kRouteCachedLevelMin && L <= kRouteCachedLevelMax;
    // A per-level cache belongs to one level, so being non-empty is enough. The shared one must
    // also match the level it was last filled for.
    if (!cache.IsEmpty() && (levelCached || m_generalCacheLevel == L)) {
        m_working = cache;
        return;
    }

    {
        // The enclosing block ends the builder's life before m_working is copied into a cache.
        CRouteGeometryBuilder builder(m_working);
        for (int i = 0; i < m_route.elements.GetSize(); ++i) {
            const CGeoElement& e = m_route.elements[i];
            if (e.geo.GetType() != CComplexPt::TYPE_LINE) continue;
            tagLineStyle* style = m_pStyle->GetLineStyle(e.attr.nst);
            if (!style) continue;
            CGeoElement3D& simplified = m_simplified.elements[i];
            for (int j = 0; j < e.geo.GetPartSize(); ++j) {
                // The part alone, so that the range's simplification gives
                // exactly this part.
                CComplexPt part;
                part.SetType(CComplexPt::TYPE_LINE);
                part.AddPart(e.geo.GetPart(j));
                const int p = e.geo.GetPartPointCount(j);
                int s = 0;
                while (s < p) {
                    // Consecutive chunks share one point; the last one ends
                    // on the part's last point (a part of 500k + 1 points
                    // ends with a chunk of that point alone, which builds
                    // nothing but keeps its key).
                    const bool last = s + kRouteChunkSegments >= p;
                    // With 500 segments per chunk, a part of 1200 points gives points 0 to 500,
                    // 500 to 1000 and 1000 to 1199, that is counts of 501, 501 and 200. Without
                    // the shared point the line would show a gap between chunks.
                    const int count = last ? p - s : kRouteChunkSegments + 1;
                    const int next = last ? p : s + kRouteChunkSegments;
                    tagDrawKey key;
                    NaviSetKeyColour(key, style->colour);
                    // These are stand-by values for a chunk that yields no triangles; a successful
                    // Add replaces them with the real range and batch.
                    key.first = builder.NextIndex();
                    key.reserved = builder.OpenBatch();
                    CComplexPt out;
                    if (_tamor_vi::CSpatialUtil::SimplifyComplexPtRange(&part, s, count, static_cast<unsigned>(L),
                                                                        &out) > 0) {
                        simplified.attr = e.attr;
                        // Overwritten by each chunk that simplifies, so afterwards the element
                        // holds the last such chunk and not the whole line. The point pointer
                        // taken below is therefore good for this chunk alone.
                        simplified.geo = out;
                        const _tamor_vi::CVPoint3Array* pts = simplified.geo.GetPart(0);
                        // Reads the points as a flat run of ints, x, y, z for each point. This
                        // relies on the point type being exactly three ints without padding.
                        const int* xyz = reinterpret_cast<const int*>(pts->GetData());
                        const int np = pts->GetSize();
                        CRouteGeometryBuilder::Range r;
                        // Captures locals by reference, so it must not be kept beyond this pass of
                        // the loop.
                        auto wide = [&](_tamor_vi::QGLVertexArrayF* v, _tamor_vi::QGLTexCoordArray* t,
                                        _tamor_vi::QGLIndexArray* ix) {
                            return _tamor_vi::QGLBuildWideLineJoined(v, t, ix, xyz, np, static_cast<int>(style->colour),
                                                                     hw, 1);
                        };
                        if (builder.Add(wide, &r)) {
                            key.first = r.first;
                            key.count = r.count;
                            key.reserved = r.batch;
                        }
                    }
                    m_working.keys.Add(key);
                    s = next;
                }
            }
        }
    }
    if (levelCached) {
        LevelCache(L) = m_working;
    } else {
        // One slot serves the levels outside the cached range, and building another such level
        // replaces it.
        m_generalCache = m_working;
        m_generalCacheLevel = L;
    }
}

// Works in two steps: first the simplified lines, from the cache or computed, then textures and
// strips for each half of the route. Unlike the plain build, it caches the simplified lines and
// not the triangles, so strips and textures are made anew each time.
void CQNavigationLayer::TexturedBuild(int L, float hw) {
    const int n = m_route.elements.GetSize();
    if (L == m_simplifiedCacheLevel && m_simplifiedCache.elements.GetSize() > 0) {
        CopyDataset3D(m_simplified, m_simplifiedCache);
    } else {
        for (int i = 0; i < n; ++i) {
            const CGeoElement& e = m_route.elements[i];
            CGeoElement3D& d = m_simplified.elements[i];
            const int type = e.geo.GetType();
            if (type == CComplexPt::TYPE_LINE || type == CComplexPt::TYPE_AREA) {
                CComplexPt out;
                d.attr = e.attr;
                if (_tamor_vi::CSpatialUtil::SimplifyComplexPt(&e.geo, static_cast<unsigned>(L), &out) > 0) {
                    d.geo = out;
                } else {
                    // Still of its type, without parts: no triangles.
                    CComplexPt empty;
                    empty.SetType(type);
                    d.geo = empty;
                }
            } else {
                d.AssignFrom2D(e);
            }
        }
        // Filled only while marked -1, so the first level built after a reset keeps the cache
        // until the next reset. The copy is taken before texture names are written below; that is
        // why the cache can be cleared elsewhere without releasing textures.
        if (m_simplifiedCacheLevel == -1) {
            CopyDataset3D(m_simplifiedCache, m_simplified);
            m_simplifiedCacheLevel = L;
        }
    }

    // The logic layer sends the route twice, the second half the same
    // pieces in the passed style: one polyline per half.
    CRouteGeometryBuilder builder(m_working);
    // World units per texture pixel, 1 at level 19 and 4 at level 17.
    const double scale = std::pow(2.0, 19.0 - L);
    float repeat = 0;
    // With 6 elements the halves are 0 to 2 and 3 to 5.
    const int halves[2][2] = {{0, n / 2}, {n / 2, n}};
    for (const auto& half : halves) {
        std::vector<CRouteGeometryBuilder::StripPart> parts;
        // Remembers where this half's keys begin, so that they can be neutralised if a style turns
        // out to be missing.
        const int firstKey = m_working.keys.GetSize();
        bool stopped = false;
        for (int i = half[0]; i < half[1]; ++i) {
            CGeoElement3D& e = m_simplified.elements[i];
            tagLineStyle* nst = m_pStyle->GetLineStyle(e.attr.nst);
            tagLineStyle* fst = m_pStyle->GetLineStyle(e.attr.fst);
            if (!nst || !fst) {
                stopped = true;
                break;
            }
            if (e.geo.GetType() != CComplexPt::TYPE_LINE) continue;
            tagStyleIcon* image0 = m_pStyle->GetPointImage(nst->dashstyle);
            tagStyleIcon* image1 = m_pStyle->GetPointImage(fst->dashstyle);
            // A record obtained here needs a matching ReleaseTexture: either its name is kept in
            // the element for ReleaseSimplifiedTextures, or it is given back below.
            tagTextureRecord* record0 =
                image0 && !image0->name.IsEmpty() ? AcquireTexture(image0->name, image0, nullptr) : nullptr;
            tagTextureRecord* record1 =
                image1 && !image1->name.IsEmpty() ? AcquireTexture(image1->name, image1, nullptr) : nullptr;
            tagDrawKey key;
            key.first = builder.NextIndex();
            key.reserved = builder.OpenBatch();
            if (record0) {
                // An image 32 high repeats every 32 * 4 = 128 units at level 17. The half is built
                // with one repeat length, so the last textured piece in it decides.
                repeat = static_cast<float>(record0->height * scale);
                for (int j = 0; j < e.geo.GetPartSize(); ++j) {
                    const _tamor_vi::CVPoint3Array* pts = e.geo.GetPart(j);
                    // The key is added only after this loop, so the current size is the index it
                    // will get; the parts of one element share that key. The point pointers lead
                    // into m_simplified, whose geometry must stay untouched until BuildStrips has
                    // run.
                    if (pts) parts.push_back({m_working.keys.GetSize(), pts->GetData(), pts->GetSize()});
                }
                e.attr.text = image0->name;
                e.attr.text2 = record1 ? image1->name : CVString();
                key.textureName = e.attr.text;
                key.secondName = e.attr.text2;
                key.styleId = nst->dashstyle;  // the image to make the texture from
            } else if (record1) {
                ReleaseTexture(image1->name);  // not kept: nothing names it
            }
            // A line without a first texture still gets its key, but contributes no parts to the
            // strips.
            m_working.keys.Add(key);
        }
        if (stopped) {
            // Nothing of this half is built: its keys address no indices,
            // and none follow.
            for (int k = firstKey; k < m_working.keys.GetSize(); ++k) {
                // Textures already acquired for this half stay named in m_simplified and are given
                // back by the next ReleaseSimplifiedTextures.
                m_working.keys[k].count = 0;
                m_working.keys[k].first = builder.NextIndex();
            }
            return;
        }
        // The half is handed over in one call, so the builder sees its pieces as one run, while
        // each part still points to its own key.
        builder.BuildStrips(parts, repeat, hw);
    }
}

// ---------------------------------------------------------------- factory

int CreateNavigationLayerInstance(const CVString& classId, void** out) {
    // The set-up step returns 1 because the constructor leaves nothing that could fail; the
    // requested pointer then comes from QueryByClassId.
    return CVNewComponent<CQNavigationLayer>::Create(
        classId, out, [](CQNavigationLayer&) { return 1; },
        [](CQNavigationLayer& layer, const CVString& id, void** o) { return layer.QueryByClassId(id, o); });
}

}  // namespace _tamor_framework
