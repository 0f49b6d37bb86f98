// The route layer per update and per frame: the car's pieces of the route,
// and drawing with the keys chosen by the car's place.
#include <GLES/gl.h>

#include <algorithm>
#include <cmath>

#include "framework/layer/navigation/NavigationLayer.h"
#include "framework/layer/navigation/RouteGeometryBuilder.h"
#include "framework/mapcontrol/SharedTextures.h"
#include "vi/com/util/SpatialUtil.h"

namespace _tamor_framework {

using _tamor_vi::_VPoint;
using _tamor_vi::CComplexPt;
using _tamor_vi::CVBundle;
using _tamor_vi::CVPointArray;
using _tamor_vi::CVString;

namespace {

// Halves round away from zero, so level 17.5 gives 18 and 17.4 gives 17. BuildCarPieces and Draw
// both round through here; if they rounded differently, Draw could take freshly built data for
// another level's and keep asking for updates.
int NaviDrawRoundLevel(float level) { return static_cast<int>(std::lround(level)); }

// Failed level updates of every route layer (GL thread only).
int g_retryCount = 0;

// Red sits in the lowest byte and alpha in the highest: 0x8000FFFF gives red 1, green 1, blue 0
// and alpha 128/255, about 0.5.
void NaviDrawSetKeyColour(tagDrawKey& key, unsigned packed) {
    key.red = static_cast<float>((packed & 0xFF) / 255.0);
    key.green = static_cast<float>(((packed >> 8) & 0xFF) / 255.0);
    key.blue = static_cast<float>(((packed >> 16) & 0xFF) / 255.0);
    key.alpha = static_cast<float>(((packed >> 24) & 0xFF) / 255.0);
}

// A part the geometry does not have counts as empty, so callers can ask for part 0 of an element
// without parts.
int PartCount(const CComplexPt& g, int part) { return part < g.GetPartSize() ? g.GetPartPointCount(part) : 0; }

// Both ends are included, and a range with from above to_ adds nothing. Callers keep the range
// inside the part, since no index is checked here.
void Append(CVPointArray& to, const CComplexPt& g, int part, int from, int to_) {
    for (int i = from; i <= to_; ++i) to.Add(g.GetPoint(part, i));
}

// Points after the car on the way to the end of its chunk: the ahead
// piece's length for car index c in a part of p points.
int AheadCount(int c, int p) {
    // The chunk's end limits the count first, then the points left in the part, then zero. For c =
    // 3 in a part of 10 points the part decides: 10 - 3 - 1 = 6, points 4 to 9. A car on the last
    // point, or past it, gets 0.
    int m = 501 - ((c + 1) % kRouteChunkSegments);
    m = std::min(m, p - c - 1);
    return std::max(m, 0);
}

}  // namespace

int CQNavigationLayer::GetRetryCount() { return g_retryCount; }
void CQNavigationLayer::ResetRetryCount() { g_retryCount = 0; }

// ---------------------------------------------------------------- update

void CQNavigationLayer::FillDrawData(CQNavigationData& data, const tagDataset& route, const CVBundle& answer,
                                     const CMapStatus& status) {
    // A copy, because BuildCarPieces appends the car's keys to it; m_working itself stays without
    // them and can serve the next car position.
    data.m_geometry = m_working;
    // Negative indices become 0 here. The upper limits depend on the route's pieces and are
    // applied in BuildCarPieces, which writes the clamped values back.
    data.m_carIndex = std::max(0, answer.GetInt(CVString("carindex")));
    data.m_carX = answer.GetInt(CVString("carpos_x"));
    data.m_carY = answer.GetInt(CVString("carpos_y"));
    data.m_carElement = std::max(0, answer.GetInt(CVString("carpos_index")));
    // What drawing needs of the route is kept here: the worker may replace
    // the route while a frame is drawn.
    data.m_passed = m_passed;
    // The first element's styles stand for the whole route: its nst style decides by its dashstyle
    // whether drawing takes the textured or the plain colour path.
    data.m_hasRoute = route.elements.GetSize() > 0;
    data.m_textured = 0;
    data.m_nst = data.m_fst = 0;
    if (data.m_hasRoute) {
        data.m_nst = route.elements[0].attr.nst;
        data.m_fst = route.elements[0].attr.fst;
        tagLineStyle* nst = m_pStyle ? m_pStyle->GetLineStyle(data.m_nst) : nullptr;
        data.m_textured = nst && nst->dashstyle != 0;
    }
    // Comes last: it reads the car fields set above and adds its keys behind those copied from
    // m_working.
    BuildCarPieces(data, route, status);
}

void CQNavigationLayer::BuildCarPieces(CQNavigationData& data, const tagDataset& route, const CMapStatus& status) {
    // Textured pieces of the previous build hold references on the textures named in text and
    // text2. They are given back before Clear drops the names, which are the only record of them.
    for (int i = 0; i < data.m_carPieces.elements.GetSize(); ++i) {
        CGeoElement3D& e = data.m_carPieces.elements[i];
        if (e.geo.GetType() == CComplexPt::TYPE_LINE) {
            ReleaseTexture(e.attr.text);
            ReleaseTexture(e.attr.text2);
        }
        e.attr.text = CVString();
        e.attr.text2 = CVString();
    }
    data.m_carPieces.Clear();

    const int n = route.elements.GetSize();
    if (n == 0 || !m_pStyle) return;
    tagLineStyle* firstStyle = m_pStyle->GetLineStyle(route.elements[0].attr.nst);
    if (!firstStyle || !m_pStyle->GetLineStyle(route.elements[0].attr.fst)) return;
    const bool textured = firstStyle->dashstyle != 0;

    // The car element lies in the first half of a textured route (the
    // second holds the same pieces in the passed style).
    int& e = data.m_carElement;
    // e refers to the data's own field, so FirstKey later sees the clamped value. With 6 elements
    // the first half is 0 to 2, and a car element of 7 becomes 2.
    if (textured) e = std::min(e, std::max(n / 2 - 1, 0));
    int& c = data.m_carIndex;
    // A zero in either coordinate means that no car position is known; the pieces then start from
    // points of the route.
    const bool hasCar = data.m_carX != 0 && data.m_carY != 0;
    const _VPoint car{data.m_carX, data.m_carY};

    // Points in the elements before the car's. The textured branch needs the sum to turn the car's
    // index on the whole route into an index inside its own piece.
    int before = 0;
    for (int i = 0; i < e && i < n; ++i) before += PartCount(route.elements[i].geo, 0);

    // A textured route gives two entries, passed then ahead, cut from the car's element. A plain
    // route gives one per element; with exactly two elements these are ahead, then passed.
    std::vector<CGeoElement> entries(textured ? 2 : (n == 2 ? 2 : static_cast<std::size_t>(n)));
    if (!textured && n == 2) {
        const CGeoElement& route0 = route.elements[0];
        const CGeoElement& route1 = route.elements[1];
        const int p = PartCount(route0.geo, 0);
        // The car index lies on the route.
        if (p > 0) c = std::min(c, p - 1);
        // Starts at the car and goes on with the points after it up to the end of the chunk; the
        // later chunks have keys of their own. With c = 3 and 10 points that is the car, then
        // points 4 to 9.
        CVPointArray ahead;
        ahead.Add(hasCar ? car : (p > 0 ? route0.geo.GetPoint(0, 0) : car));
        const int m = AheadCount(c, p);
        if (p > 0 && c + m + 1 <= p) Append(ahead, route0.geo, 0, c + 1, c + m);
        entries[0].attr = route0.attr;
        entries[0].geo.SetType(route0.geo.GetType());
        entries[0].geo.AddPart(&ahead);

        // Up to and with the point the car passed: without it the line would
        // cut the corner from the point before to the car at every turn.
        CVPointArray passed;
        // The passed piece reaches back only to the start of the car's chunk, as DrawRouteData
        // draws the earlier passed chunks from their own keys.
        const int start = (c / kRouteChunkSegments) * kRouteChunkSegments;
        const int end = std::max({c, 0, start});
        if (end < PartCount(route1.geo, 0)) Append(passed, route1.geo, 0, start, end);
        // last is -1 when nothing was appended. The car is added only if it differs from the last
        // point, which avoids a segment of zero length.
        const int last = passed.GetSize() - 1;
        if (hasCar && (last < 0 || passed[last].x != car.x || passed[last].y != car.y)) passed.Add(car);
        entries[1].attr = route1.attr;
        entries[1].geo.SetType(route1.geo.GetType());
        entries[1].geo.AddPart(&passed);
    } else if (!textured) {
        // Element 0 limits the index for all elements. A part too short for it gets no points
        // after its starting one, because AheadCount answers 0 there.
        if (n > 0 && PartCount(route.elements[0].geo, 0) > 0) c = std::min(c, PartCount(route.elements[0].geo, 0) - 1);
        for (int i = 0; i < n; ++i) {
            const CGeoElement& r = route.elements[i];
            entries[static_cast<std::size_t>(i)].attr = r.attr;
            entries[static_cast<std::size_t>(i)].geo.SetType(r.geo.GetType());
            for (int j = 0; j < r.geo.GetPartSize(); ++j) {
                const int p = r.geo.GetPartPointCount(j);
                if (p == 0) continue;
                CVPointArray part;
                part.Add(hasCar ? car : r.geo.GetPoint(j, 0));
                const int m = AheadCount(c, p);
                if (c + m + 1 <= p) Append(part, r.geo, j, c + 1, c + m);
                entries[static_cast<std::size_t>(i)].geo.AddPart(&part);
            }
        }
    } else if (e < n) {
        const CGeoElement& r = route.elements[e];
        // Keys are drawn in the order of the entries, so the passed piece, switched to the passed
        // styles, lies under the ahead piece where they meet at the car.
        entries[0].attr = r.attr;
        entries[0].attr.nst = kRoutePassedNst;
        entries[0].attr.fst = kRoutePassedFst;
        entries[1].attr = r.attr;
        entries[0].geo.SetType(r.geo.GetType());
        entries[1].geo.SetType(r.geo.GetType());
        for (int j = 0; j < r.geo.GetPartSize(); ++j) {
            const int p = r.geo.GetPartPointCount(j);
            CVPointArray passed, ahead;
            if (e != 0) {
                // A tail of the piece before, longer at low zoom.
                const int prev = PartCount(route.elements[e - 1].geo, j);
                // At level 18 the tail is 3 points and at level 10 it is 11, but never more than
                // the piece before has. From level 21 on there is none.
                const int k = static_cast<int>(std::min(21.0f - status._Level, static_cast<float>(prev)));
                if (k > 0) Append(passed, route.elements[e - 1].geo, j, prev - k, prev - 1);
            }
            if (p > 0) {
                // The car's point inside its piece, on the piece; without a
                // car position the car stands on the piece's first point.
                int local = hasCar ? c - (before - e) : 0;
                // Subtracting e counts the point shared by neighbouring pieces once. With pieces
                // of 5 and 4 points before element 2, before - e is 7, so route index 9 is local
                // point 2. The clamp keeps an index that disagrees with the car element inside the
                // piece.
                local = std::min(std::max(local, 0), p - 1);
                const _VPoint at = hasCar ? car : r.geo.GetPoint(j, 0);
                Append(passed, r.geo, j, 0, local);
                if (hasCar) passed.Add(at);
                ahead.Add(at);
                // With local 2 in a piece of 6 points, passed is points 0, 1, 2 and the car, and
                // ahead is the car and points 3, 4, 5. Without a car position ahead is the whole
                // piece.
                Append(ahead, r.geo, j, hasCar ? local + 1 : 1, p - 1);
            }
            entries[0].geo.AddPart(&passed);
            entries[1].geo.AddPart(&ahead);
        }
    }

    // The pieces simplified for the level, in map units. A piece that
    // simplifies to nothing stays a line without parts, so that it still
    // takes its (empty) key: drawing counts the car's keys from the end.
    const int L = NaviDrawRoundLevel(status._Level);
    data.m_carPieces.elements.SetSize(static_cast<int>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CGeoElement& entry = entries[i];
        CGeoElement3D& piece = data.m_carPieces.elements[static_cast<int>(i)];
        const int type = entry.geo.GetType();
        if (type != CComplexPt::TYPE_LINE && type != CComplexPt::TYPE_AREA) continue;
        CComplexPt out;
        piece.attr = entry.attr;
        if (_tamor_vi::CSpatialUtil::SimplifyComplexPt(&entry.geo, static_cast<unsigned>(L), &out) > 0) {
            piece.geo = out;
        } else {
            CComplexPt empty;
            empty.SetType(type);
            piece.geo = empty;
        }
    }

    // DrawRouteData compares this level with the current one to decide whether the geometry still
    // fits.
    data.m_level = static_cast<unsigned>(L);
    // Map units per pixel at the built level: 1 at level 18, 4 at level 16. A style weight of 10
    // pixels becomes 40 map units at level 16, and the scaling in DrawRouteData brings it back to
    // 10.
    const double scale = std::pow(2.0, 18.0 - L);
    CRouteGeometryBuilder builder(data.m_geometry);
    std::vector<char> assigned;
    std::vector<CRouteGeometryBuilder::StripPart> strip;
    // BuildStrips takes one repeat length and one width for all strips, so the values left by the
    // last piece that set them apply.
    float repeat = 0, width = 0;
    for (int i = 0; i < data.m_carPieces.elements.GetSize(); ++i) {
        CGeoElement3D& piece = data.m_carPieces.elements[i];
        if (piece.geo.GetType() != CComplexPt::TYPE_LINE) continue;
        tagLineStyle* style = m_pStyle->GetLineStyle(piece.attr.nst);
        if (!style) return;  // no further pieces and no strip: built keys stay
        width = static_cast<float>(style->weight * scale);
        tagDrawKey key;
        key.first = builder.NextIndex();
        key.reserved = builder.OpenBatch();
        // The key's future place in the list, read before it is added; geometry is attached to the
        // key through this index.
        const int index = data.m_geometry.keys.GetSize();
        if (style->dashstyle == 0) {
            NaviDrawSetKeyColour(key, style->colour);
            data.m_geometry.keys.Add(key);
            for (int j = 0; j < piece.geo.GetPartSize(); ++j) {
                const _tamor_vi::CVPoint3Array* pts = piece.geo.GetPart(j);
                // Reads the points as one run of ints, x, y, z for each, so it depends on the
                // point type holding exactly three ints without padding.
                const int* xyz = reinterpret_cast<const int*>(pts->GetData());
                const int np = pts->GetSize();
                const float w = width;
                CRouteGeometryBuilder::Range r;
                auto wide = [&](_tamor_vi::QGLVertexArrayF* v, _tamor_vi::QGLTexCoordArray* t,
                                _tamor_vi::QGLIndexArray* ix) {
                    return _tamor_vi::QGLBuildWideLineJoined(v, t, ix, xyz, np, static_cast<int>(style->colour), w, 1);
                };
                if (builder.Add(wide, &r)) builder.Assign(index, r, assigned);
            }
            continue;
        }
        tagStyleIcon* image0 = m_pStyle->GetPointImage(style->dashstyle);
        tagTextureRecord* record0 =
            image0 && !image0->name.IsEmpty() ? AcquireTexture(image0->name, image0, nullptr) : nullptr;
        tagLineStyle* fst = m_pStyle->GetLineStyle(piece.attr.fst);
        if (!fst) {
            // This piece has not stored the name yet, so the next build could not give the
            // reference back; it has to be released here.
            if (record0) ReleaseTexture(image0->name);
            return;  // keys appended so far are empty or built
        }
        tagStyleIcon* image1 = m_pStyle->GetPointImage(fst->dashstyle);
        tagTextureRecord* record1 =
            image1 && !image1->name.IsEmpty() ? AcquireTexture(image1->name, image1, nullptr) : nullptr;
        if (record0) {
            // One texture height in map units, the length after which the image repeats along the
            // line.
            repeat = static_cast<float>(record0->height * scale);
            for (int j = 0; j < piece.geo.GetPartSize(); ++j) {
                const _tamor_vi::CVPoint3Array* pts = piece.geo.GetPart(j);
                // Only the address of the points is kept, so m_carPieces must not be changed or
                // resized before BuildStrips has run.
                strip.push_back({index, pts->GetData(), pts->GetSize()});
            }
            // Storing the names hands the references to the piece; the next BuildCarPieces
            // releases them from there.
            piece.attr.text = image0->name;
            piece.attr.text2 = record1 ? image1->name : CVString();
            key.textureName = piece.attr.text;
            key.secondName = piece.attr.text2;
            key.styleId = style->dashstyle;
        } else if (record1) {
            // Without the first image the second is not used, so its reference goes back at once.
            ReleaseTexture(image1->name);
        }
        // Added even when no texture was found, since drawing finds the car's keys by counting
        // from the end of the list.
        data.m_geometry.keys.Add(key);
    }
    // Runs after the loop, when the keys that the strip parts refer to by index are all in the
    // list.
    if (!strip.empty()) builder.BuildStrips(strip, repeat, width);
}

// ---------------------------------------------------------------- drawing

int CQNavigationLayer::FirstKey(const CQNavigationData& data) {
    // The first key after the car's element or chunk, whose remaining part the car's own pieces
    // draw. For a plain route the sum comes to c / kRouteChunkSegments + 1: index 0 gives 1, and
    // an index of exactly one chunk gives 2.
    if (data.m_textured) return data.m_carElement + 1;
    const int c = data.m_carIndex;
    return (c + kRouteChunkSegments - 1) / kRouteChunkSegments + (c % kRouteChunkSegments == 0 ? 1 : 0);
}

void CQNavigationLayer::DrawRouteData(CQNavigationData& data, const CMapStatus& status) {
    m_stats.vertices = data.m_geometry.vertices.GetSize();
    // Geometry built for level 16 is drawn from 15 to 17; further away its line widths and
    // simplification no longer fit, and nothing is drawn until an update has replaced it.
    if (std::fabs(static_cast<float>(data.m_level) - status._Level) > 1 || data.m_geometry.vertices.GetSize() < 2)
        return;
    // Styles gone since the build (a new style set) draw nothing.
    if (data.m_hasRoute && (!m_pStyle || !m_pStyle->GetLineStyle(data.m_nst) || !m_pStyle->GetLineStyle(data.m_fst)))
        return;

    tagRouteGeometry& g = data.m_geometry;
    glPushMatrix();
    // Uses the exact level, not the rounded one, so the route follows the map smoothly while
    // zooming between two builds.
    const float s = static_cast<float>(1.0 / std::pow(2.0, 18.0 - status._Level));
    glScalef(s, s, s);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindTexture(GL_TEXTURE_2D, GetRoadHaloHatTexture());

    // The batch whose matrix is pushed and whose arrays are set, -1 for none. Successive keys of
    // one batch share that setup.
    int bound = -1;
    // One range of a key: its batch's origin and arrays, then its triangles.
    auto drawRange = [&](const tagDrawKey& k) {
        const int b = tagRouteGeometry::KeyBatch(k);
        // Empty keys end here, such as those of pieces that simplified to nothing. The next test
        // refuses a range reaching outside its batch, whose indices would count from another first
        // vertex.
        if (k.count <= 0 || b < 0 || b >= static_cast<int>(g.batches.size())) return;
        const tagRouteBatch& batch = g.batches[static_cast<std::size_t>(b)];
        if (k.first < batch.firstIndex || k.first + k.count > batch.firstIndex + batch.indexCount) return;
        if (bound != b) {
            // At most one batch matrix is on the stack: the old one is popped before the next is
            // pushed, and the last one after the key loop.
            if (bound >= 0) glPopMatrix();
            glPushMatrix();
            // The batch's first vertex holds its origin; the others are
            // relative to it.
            const _tamor_vi::_VPointF3& o = g.vertices[batch.firstVertex];
            glTranslatef(static_cast<float>(o.x - status._CenterPt.x), static_cast<float>(o.y - status._CenterPt.y), 0);
            // Both arrays start at the batch's first vertex, so the 16-bit indices count from
            // there and each batch can address 65536 vertices, however long the route is.
            glVertexPointer(3, GL_FLOAT, 0, &g.vertices[batch.firstVertex]);
            glTexCoordPointer(2, GL_FLOAT, 0, &g.texCoords[2 * batch.firstVertex]);
            bound = b;
            ++m_stats.batchesBound;
        }
        glDrawElements(GL_TRIANGLES, k.count, GL_UNSIGNED_SHORT, &g.indices[k.first]);
        ++m_stats.keysDrawn;
    };
    auto drawKey = [&](int d) {
        const tagDrawKey& k = g.keys[d];
        drawRange(k);
        // The rest of a key's triangles can lie in other ranges listed under its index. They
        // follow directly, while the key's colour or texture is still set.
        for (const tagRouteContinuation& c : g.continuations)
            if (c.key == d) drawRange(c.range);
        m_stats.drawnKeys.push_back(d);
    };

    const int f = FirstKey(data);
    const int K = g.keys.GetSize();
    const int E = K - 2;  // the last two keys are the car's pieces
    // S is the passed key of the car's own chunk. With 8 route keys and the car in chunk 1, f is 2
    // and S is 2 + 4 - 1 = 5: keys 2 and 3 lie ahead, 4 is passed, 5 to 7 are left out, and 8 and
    // 9 are the car's pieces.
    const int S = f + E / 2 - 1;
    m_stats.firstKey = f;
    for (int d = std::max(f, 0); d < K; ++d) {
        const tagDrawKey& k = g.keys[d];
        const bool passedFromCar = S <= d && d < E;
        if (!data.m_textured) {
            // A plain route leaves these keys out only when m_passed is set; a textured one always
            // does.
            if (data.m_passed && passedFromCar) continue;
            glColor4f(k.red, k.green, k.blue, k.alpha);
            drawKey(d);
            continue;
        }
        if (passedFromCar) continue;
        tagTextureRecord* r = GetTexture(k.textureName);
        if (!r) continue;
        // The texture is made on first use, because this code runs with the GL context. A key
        // whose texture cannot be made is skipped and tried again in the next frame.
        if (!r->glId) {
            tagStyleIcon* image = m_pStyle ? m_pStyle->GetPointImage(k.styleId) : nullptr;
            r = image ? BuildTexture(k.textureName, image, nullptr) : nullptr;
            if (!r || !r->glId) continue;
        }
        glBindTexture(GL_TEXTURE_2D, r->glId);
        // Wrapping belongs to the bound texture, so it is set after the bind; it lets the image
        // repeat along the route.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glColor4f(1, 1, 1, 1);
        drawKey(d);
        glBindTexture(GL_TEXTURE_2D, GetRoadHaloHatTexture());
    }
    if (bound >= 0) glPopMatrix();

    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glPopMatrix();
}

int CQNavigationLayer::Draw(CMapStatus& status, int pass) {
    // The stats tell of the pass that draws the route; the control calls
    // the layer again in its top pass, which draws nothing.
    if (pass == 0 || pass == 1) m_stats = tagRouteDrawStats();
    if (!IsShow()) return 0;
    // While the built level differs from the shown one, each frame tries an update itself. Only
    // failures count, and the count returns to 0 once the levels agree or the limit has been
    // reached.
    if (m_builtLevel.load() == NaviDrawRoundLevel(status._Level)) {
        g_retryCount = 0;
    } else if (UpdateData(status) == 0 && ++g_retryCount >= kRouteRetryLimit) {
        // Let the worker refresh the layer.
        SetPendingUpdate(UPDATE_TYPE_FORCED);
        g_retryCount = 0;
    }
    int flag = 0;
    // The data can be null, in which case nothing is drawn; the flag is answered either way.
    CQNavigationData* data = static_cast<CQNavigationData*>(m_dataControl.GetDrawData(&status, flag));
    if (data) {
        glPushMatrix();
        // GL applies the last rotation to the points first, so the map turns about its vertical
        // axis and is then tilted. Swapping the two calls would tilt it about a turned axis.
        glRotatef(status._Overlooking, 1, 0, 0);
        glRotatef(status._Rotation, 0, 0, 1);
        if (pass == 0 || pass == 1) DrawRouteData(*data, status);
        glPopMatrix();
    }
    return flag;
}

}  // namespace _tamor_framework
