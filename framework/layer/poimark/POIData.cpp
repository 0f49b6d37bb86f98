/*
 * Turns the label objects of an entity set into placed draw records, each holding counted
 * references on shared textures. BuildLabels prepares the owner's grid, then runs BuildPointLabels
 * over the entities and after that BuildArcLabels. Both look a label up by key in the previous
 * set, take over its textures where they can, ask the grid for room, and either store the record
 * or drop it together with its references. The order of calls decides who gets the space, because
 * whatever is placed first blocks what comes later. A record's texture key is filled only while a
 * reference is held, which is what lets DropPoint, DropArc and Clear give back the right ones.
 */
#include "framework/layer/poimark/POIData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/layer/poimark/PoiMarkLayer.h"
#include "framework/mapdata/QVDBGeoObj.h"
#include "framework/style/IVStyleInterface.h"
#include "framework/style/StyleRecords.h"
#include "vi/com/gdi/GDI_Util.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

using _tamor_vi::CVMapStringToPtr;
using _tamor_vi::CVString;

namespace {

// The map holds bare pointers, so emptying it would leak the records. Each one is therefore
// released first, and RemoveAll waits until the walk is over because the position must stay valid.
// The release step is passed in as a function since DropPoint and DropArc are private to the set.
template <typename T>
void FreeAllOf(CVMapStringToPtr& map, CPOIData* set, void (*release)(CPOIData*, T*)) {
    void* pos = map.GetStartPosition();
    while (pos) {
        CVString key;
        void* value = nullptr;
        map.GetNextAssoc(pos, key, value);
        if (value) release(set, static_cast<T*>(value));
    }
    map.RemoveAll();
}

// Callers cast the result straight to tagStyleIcon or tagStyleText, so a record of another kind
// must come back as null.
tagStyleRecord* PoiStyleOf(CPoiMarkLayer* owner, int styleId, int level, int kind, int styleFile) {
    if (!owner || !owner->m_pStyle) return nullptr;
    tagStyleRecord* r =
        owner->m_pStyle->GetStyle(styleId, static_cast<unsigned>(level), kind, static_cast<unsigned>(styleFile));
    return r && r->kind == kind ? r : nullptr;
}

// The box a shield is drawn in, as a size-only entry for the label grid: a
// stretchable plate grows around its text, a plain one has the text
// centred on it. A shield must claim all it covers, or two of them overlap.
tagTextureRecord ShieldPlate(CPoiMarkLayer* owner, const tagArcMarkDrawParam& r, const tagTextureRecord& icon,
                             int level, int styleFile) {
    // Without a text style, or when measuring fails, the text counts as 0 by 0 and the plate falls
    // back to what the icon alone needs.
    int tw = 0, th = 0;
    if (tagStyleRecord* ts = PoiStyleOf(owner, r.styleId, level, kStyleKindText, styleFile)) {
        const tagStyleText* t = static_cast<const tagStyleText*>(ts);
        if (!_tamor_vi::QGLMeasureTextBox(r.text.GetBuffer(), t->size, t->value2, &tw, &th)) tw = th = 0;
    }
    const int iw = icon.width, ih = icon.height;
    tagTextureRecord plate;
    const tagStyleIcon* is =
        static_cast<const tagStyleIcon*>(PoiStyleOf(owner, r.styleId, level, kStyleKindIcon, styleFile));
    // Worked example: an icon 40 wide with stretchLeft 12 and stretchRight 28 around a text 30
    // wide gives 30 + 12 + (40 - 28) = 54. The clamps keep L <= R <= iw, so a right edge of 5 is
    // raised to 12 and the right corner never gets a negative width.
    if (is && is->image.stretch) {
        // As the nine quads are laid out: the unstretched corners beside the
        // text, the stretched centre as large as the text.
        const int L = std::min<int>(is->image.stretchLeft, iw),
                  R = std::min<int>(std::max<int>(is->image.stretchRight, L), iw);
        const int T = std::min<int>(is->image.stretchTop, ih),
                  B = std::min<int>(std::max<int>(is->image.stretchBottom, T), ih);
        plate.width = static_cast<TextureSize>(tw + L + (iw - R));
        plate.height = static_cast<TextureSize>(th + T + (ih - B));
    } else {
        // The larger extent wins on each axis: a 40 by 20 icon under a 30 by 24 text claims 40 by
        // 24.
        plate.width = static_cast<TextureSize>(std::max(iw, tw));
        plate.height = static_cast<TextureSize>(std::max(ih, th));
    }
    return plate;
}

// The screen point of a map position (minus the whole-number centre).
bool PoiToScreen(const CMapStatus& status, int x, int y, int* sx, int* sy) {
    // The casts cut the fraction off, so a centre of 1000.7 counts as 1000. BuildPointLabels uses
    // the same cut centre for its objects.
    const int cx = static_cast<int>(status._CenterPt.x), cy = static_cast<int>(status._CenterPt.y);
    return _tamor_vi::QGLWorldToScreen(x - cx, y - cy, 0, sx, sy) != 0;
}

}  // namespace

// Position 120, -45 with style file 7 and the name Park gives "120_-45_7Park". Three ints of at
// most 11 characters, two underscores and the terminator need 36 bytes, so head cannot be cut
// short; the name has no such limit because it is appended to the string.
CVString PoiLabelKey(int x, int y, int styleFile, const CVString& name) {
    char head[48];
    std::snprintf(head, sizeof head, "%d_%d_%d", x, y, styleFile);
    CVString key(head);
    key += name;
    return key;
}

// Style 12, level 15, file 3 and text A4 give "12_15_3A4". No position goes in, so point labels
// with equal text and style share one texture entry, and a road name can be stored only once per
// set.
CVString PoiTextKey(int styleId, int level, int styleFile, const CVString& text) {
    char head[48];
    std::snprintf(head, sizeof head, "%d_%d_%d", styleId, level, styleFile);
    CVString key(head);
    key += text;
    return key;
}

// 14.5 becomes 15 and 14.4 becomes 14, so nearby fractional levels share styles and text keys.
int PoiRoundLevel(float level) { return static_cast<int>(std::lround(level)); }

// A hidden object returns its display code whatever its version, so the hidden mark is not lost.
// For a version 2000 record with a display value of 0x0103 the result is 3.
int PoiObjectDirection(const CQVDBGeoMPointLable& object) {
    // Records of version 2000 carry the side in the low bits of the display
    // word (the display code is then 0); older ones in the display code.
    if (object.displayCode != CQVDBGeoMPointLable::kHidden && object.recordVersion == 2000)
        return object.displayValue & 0xFF;
    return object.displayCode;
}

// ------------------------------------------------------------------ set

CPOIData::CPOIData(CPoiMarkLayer* owner) : m_pOwner(owner), m_level(0), m_arcs(10), m_points(10) { m_pLayer = owner; }

// Clear calls back into the owner to release textures, so the layer must still be alive when one
// of its sets is destroyed.
CPOIData::~CPOIData() { Clear(); }

// Records made with VNew must go back through VDelete, as DropPoint and DropArc do. The builders
// treat null as a failed allocation and skip that label.
tagPoiMarkDrawParam* CPOIData::NewPoint() { return VNew(tagPoiMarkDrawParam, 1); }
tagArcMarkDrawParam* CPOIData::NewArc() { return VNew(tagArcMarkDrawParam, 1); }

// For records that were never stored as well as for those in the map. The references go first
// because the keys live inside the record; an empty key stands for a reference that was not taken.
void CPOIData::DropPoint(tagPoiMarkDrawParam* r) {
    if (!r) return;
    if (m_pOwner) {
        m_pOwner->ReleaseTexture(r->textKey);
        m_pOwner->ReleaseTexture(r->iconKey);
    }
    VDelete(r);
}

void CPOIData::DropArc(tagArcMarkDrawParam* r) {
    if (!r) return;
    if (m_pOwner) {
        m_pOwner->ReleaseTexture(r->textKey);
        m_pOwner->ReleaseTexture(r->iconKey);
    }
    VDelete(r);
}

void CPOIData::Clear() {
    FreeAllOf<tagArcMarkDrawParam>(m_arcs, this, [](CPOIData* s, tagArcMarkDrawParam* r) { s->DropArc(r); });
    FreeAllOf<tagPoiMarkDrawParam>(m_points, this, [](CPOIData* s, tagPoiMarkDrawParam* r) { s->DropPoint(r); });
    m_level = 0;
    m_placed.clear();
}

// AddPoint refuses null records, so a null result means the key is not in the set.
tagPoiMarkDrawParam* CPOIData::FindPoint(const CVString& key) const {
    void* v = nullptr;
    return m_points.Lookup(key.GetBuffer(), v) ? static_cast<tagPoiMarkDrawParam*>(v) : nullptr;
}

tagArcMarkDrawParam* CPOIData::FindArc(const CVString& key) const {
    void* v = nullptr;
    return m_arcs.Lookup(key.GetBuffer(), v) ? static_cast<tagArcMarkDrawParam*>(v) : nullptr;
}

// On 0 the record still belongs to the caller. The builders check FindPoint or FindArc before they
// make a record, so their own adds are not turned down.
int CPOIData::AddPoint(const CVString& key, tagPoiMarkDrawParam* record) {
    if (!record || FindPoint(key)) return 0;
    m_points.SetAt(key.GetBuffer(), record);
    return 1;
}

int CPOIData::AddArc(const CVString& key, tagArcMarkDrawParam* record) {
    if (!record || FindArc(key)) return 0;
    m_arcs.SetAt(key.GetBuffer(), record);
    return 1;
}

int CPOIData::TakeRef(const CVString& key) {
    if (key.IsEmpty() || !m_pOwner) return 0;
    // Under the cache lock: an entry nobody references any more may be
    // deleted by the GL thread at any time and must not be revived.
    m_pOwner->m_mutex.Lock();
    // The lookup runs first, so AcquireTexture, which gets no style or text to build an image
    // from, is reached only for an entry that exists.
    const int taken = m_pOwner->GetTexture(key) && m_pOwner->AcquireTexture(key, nullptr, nullptr);
    m_pOwner->m_mutex.Unlock();
    return taken;
}

// Needs an owner; BuildLabels checks for one before anything here touches the grid.
CLabelGrid& CPOIData::Grid() { return m_pOwner->GetGrid(); }

// Takes the box from the grid's last placement, so it has to be called right after a successful
// one and before the next label is tried.
void CPOIData::NotePlaced(int kind, int x, int y, const CVString& text) {
    tagPlacedLabel p;
    p.kind = kind;
    p.anchorX = x;
    p.anchorY = y;
    p.box = Grid().LastBox();
    p.text = text;
    m_placed.push_back(p);
}

// ------------------------------------------------------------------ build

void CPOIData::BuildLabels(CPOIData* previous, CQVDBEntiySet* entities, CMapStatus& status, int styleFile) {
    // Emptied before the early returns, so a build that cannot start does not leave the list of an
    // earlier one behind.
    m_placed.clear();
    if (!m_pOwner || !entities) return;
    if (!Grid().Prepare(status)) return;
    _tamor_framework::CQVDBEntiyArray& list = entities->GetData();
    for (int i = 0; i < list.GetSize(); ++i)
        if (list[i]) BuildPointLabels(previous, list[i], status, styleFile);
    // A separate loop, so that a road label of the first entity cannot take room from a point
    // label of the last.
    for (int i = 0; i < list.GetSize(); ++i)
        if (list[i]) BuildArcLabels(previous, list[i], status, styleFile);
}

namespace {

// A point-label object on the screen.
struct PointCandidate {
    // Borrowed from the entity; candidates live only as long as one BuildPointLabels call.
    CQVDBGeoMPointLable* object;
    float fx, fy;  // projected
    int x, y;      // rounded to whole pixels
    CVString key;
    CVString name;
};

// Leaves side, fade and texture keys to the caller. When an old label is adopted afterwards, the
// copy overwrites all of this, the level included.
void FillFromObject(tagPoiMarkDrawParam* r, const PointCandidate& c, int level) {
    const CQVDBGeoMPointLable& o = *c.object;
    r->styleId = o.style;
    r->level = level;
    r->x = o.x;
    r->y = o.y;
    r->idLow = o.attr1;
    r->idHigh = o.attr2;
    r->text = c.name;
}

// An old label can stand for the object when the style is the same and
// either the icon is still the same image or the level has not changed.
bool Reusable(const tagPoiMarkDrawParam& old, const CQVDBGeoMPointLable& o, tagStyleRecord* iconStyle, int level) {
    // With an unchanged icon the label survives a step from level 14 to 15 and goes on using its
    // old text texture. Without an icon match it is reused only at the same rounded level.
    if (old.styleId != o.style) return false;
    if (iconStyle && static_cast<tagStyleIcon*>(iconStyle)->name == old.iconKey) return true;
    return old.level == level;
}

}  // namespace

// Works in three steps: project the objects and keep those in the window, place those the previous
// set already showed, then place the rest. The sweeps cover one entity, so old labels go first
// only among the labels of that entity.
void CPOIData::BuildPointLabels(CPOIData* previous, CQVDBEntiy* entity, const CMapStatus& status, int styleFile) {
    CQVDBGeoObjSet** sets = nullptr;
    const int setCount = entity->GetObjSetsOfLayer(QV_GEO_MPOINT_LABLE, &sets);
    if (setCount <= 0 || !sets) return;
    const int level = PoiRoundLevel(status._Level);
    const int cx = static_cast<int>(status._CenterPt.x), cy = static_cast<int>(status._CenterPt.y);

    std::vector<PointCandidate> candidates;
    for (int s = 0; s < setCount; ++s) {
        if (!sets[s]) continue;
        CQVDBGeoObjArray& objects = sets[s]->GetData();
        for (int i = 0; i < objects.GetSize(); ++i) {
            CQVDBGeoObj* obj = objects[i];
            if (!obj || obj->kind != QV_GEO_MPOINT_LABLE) continue;
            CQVDBGeoMPointLable* o = static_cast<CQVDBGeoMPointLable*>(obj);
            PointCandidate c;
            c.object = o;
            if (!_tamor_vi::QGLWorldToScreenF(o->x - cx, o->y - cy, 0, &c.fx, &c.fy)) continue;
            c.x = static_cast<int>(std::lround(c.fx));
            c.y = static_cast<int>(std::lround(c.fy));
            // The anchor alone decides: an object whose point lies outside the window is left out
            // even if its text would reach in.
            if (!status._WinRound.PtInRect(c.x, c.y)) continue;
            c.name = LableTextString(o->text);
            c.key = PoiLabelKey(o->x, o->y, styleFile, c.name);
            candidates.push_back(c);
        }
    }

    // Copies an old label into r with its own references; false (nothing
    // held) when the old icon or text entry is gone.
    auto adopt = [&](tagPoiMarkDrawParam* r, const tagPoiMarkDrawParam& old) {
        *r = old;
        // A key whose reference could not be taken is blanked. Otherwise dropping the record later
        // would release a reference that belongs to someone else.
        if (!r->iconKey.IsEmpty() && !TakeRef(r->iconKey)) r->iconKey = CVString();
        if (!r->textKey.IsEmpty() && !TakeRef(r->textKey)) r->textKey = CVString();
    };
    // Places an adopted label on its old side; stores or drops it.
    auto placeAdopted = [&](tagPoiMarkDrawParam* r, const PointCandidate& c, bool whole) {
        // The grid receives the direction by pointer and may choose another side, so the old one
        // is kept for comparison.
        const int oldDirection = r->direction;
        int direction = oldDirection;
        tagTextureRecord* icon = m_pOwner->GetTexture(r->iconKey);
        tagTextureRecord* text = m_pOwner->GetTexture(r->textKey);
        // The argument types pick the call: whole pixels in the first sweep, the exact projected
        // position in the second.
        const int placed = whole ? Grid().PlacePointLabel(c.x, c.y, &direction, icon, text, status)
                                 : Grid().PlacePointLabel(c.fx, c.fy, &direction, icon, text, status);
        if (!placed) {
            DropPoint(r);
            return;
        }
        // On the same side the copied alpha stays and the label goes on without a new fade; after
        // a change of side it fades in from 0.
        if (direction != oldDirection) r->alpha = 0;
        r->direction = direction;
        AddPoint(c.key, r);
        NotePlaced(tagPlacedLabel::kPoint, c.x, c.y, r->text);
    };

    // First sweep: the labels of the previous set claim their places first.
    if (previous) {
        for (const PointCandidate& c : candidates) {
            // Two objects with equal position, name and style file share a key, and the first one
            // placed stands for both.
            if (FindPoint(c.key)) continue;
            const tagPoiMarkDrawParam* old = previous->FindPoint(c.key);
            if (!old) continue;
            tagStyleRecord* iconStyle = PoiStyleOf(m_pOwner, c.object->style, level, kStyleKindIcon, styleFile);
            // A label that cannot be reused is left to the second sweep, which still starts from
            // its old side.
            if (!Reusable(*old, *c.object, iconStyle, level)) continue;
            tagPoiMarkDrawParam* r = NewPoint();
            if (!r) continue;
            adopt(r, *old);
            placeAdopted(r, c, true);
        }
    }

    // Second sweep: everything else.
    for (const PointCandidate& c : candidates) {
        // Also passes over everything the first sweep has stored.
        if (FindPoint(c.key)) continue;
        tagPoiMarkDrawParam* r = NewPoint();
        if (!r) continue;
        FillFromObject(r, c, level);
        int direction = PoiObjectDirection(*c.object);
        const tagPoiMarkDrawParam* old = previous ? previous->FindPoint(c.key) : nullptr;
        tagStyleRecord* iconStyle = PoiStyleOf(m_pOwner, c.object->style, level, kStyleKindIcon, styleFile);
        if (old) {
            // A reusable label normally gets here because the first sweep found no room for it. It
            // is tried once more at its unrounded position, now among the new labels.
            if (Reusable(*old, *c.object, iconStyle, level)) {
                adopt(r, *old);
                placeAdopted(r, c, false);
                continue;
            }
            // The textures are made anew, but the label starts from the side it had before rather
            // than the one given in the object.
            direction = old->direction;
        }
        tagTextureRecord* icon = nullptr;
        tagTextureRecord* text = nullptr;
        if (iconStyle) {
            tagStyleIcon* is = static_cast<tagStyleIcon*>(iconStyle);
            icon = m_pOwner->AcquireTexture(is->name, is, nullptr);
            // Set only after the texture was obtained, so that DropPoint releases nothing that was
            // not taken. The text key below follows the same rule.
            if (icon) r->iconKey = is->name;
        }
        if (!c.name.IsEmpty()) {
            if (tagStyleRecord* ts = PoiStyleOf(m_pOwner, c.object->style, level, kStyleKindText, styleFile)) {
                const CVString key = PoiTextKey(c.object->style, level, styleFile, c.name);
                text = m_pOwner->AcquireTexture(key, ts, &c.name);
                if (text) r->textKey = key;
            }
        }
        if (!Grid().PlacePointLabel(c.fx, c.fy, &direction, icon, text, status)) {
            DropPoint(r);
            continue;
        }
        r->direction = direction;
        r->alpha = 0;
        AddPoint(c.key, r);
        NotePlaced(tagPlacedLabel::kPoint, c.x, c.y, r->text);
    }
}

// Each road is projected, clipped to the window and then taken through the states of next. A
// record ends up in the set or in DropArc, and both point buffers are freed on every way out.
int CPOIData::BuildArcLabels(CPOIData* previous, CQVDBEntiy* entity, const CMapStatus& status, int styleFile) {
    CQVDBGeoObjSet** sets = nullptr;
    const int setCount = entity->GetObjSetsOfLayer(QV_GEO_MARC_LABLE, &sets);
    if (setCount <= 0 || !sets) return 1;
    const int level = PoiRoundLevel(status._Level);
    const _tamor_vi::CVRect& win = status._WinRound;

    for (int s = 0; s < setCount; ++s) {
        if (!sets[s]) continue;
        // Road labels take their style from the object set, whereas point labels take it from the
        // object.
        const int styleId = sets[s]->GetStyle();
        CQVDBGeoObjArray& objects = sets[s]->GetData();
        for (int i = 0; i < objects.GetSize(); ++i) {
            CQVDBGeoObj* obj = objects[i];
            if (!obj || obj->kind != QV_GEO_MARC_LABLE) continue;
            CQVDBGeoMArcLable* o = static_cast<CQVDBGeoMArcLable*>(obj);
            const CVString name = LableTextString(o->text);
            if (name.IsEmpty() || o->pointCount == 0 || !o->points) continue;

            const int n = o->pointCount;
            // Two ints per point; the count is widened before multiplying so that the size is
            // worked out in 64 bits.
            int* screen = static_cast<int*>(VMALLOC(static_cast<int64_t>(n) * 2 * sizeof(int)));
            // Ends this entity only: labels stored so far stay, and BuildLabels goes on with the
            // next entity.
            if (!screen) return 0;
            if (!_tamor_vi::QGLWorldToScreenArray(screen, o->points, n, status._CenterPt.x, status._CenterPt.y, 0)) {
                VFREE(screen);
                continue;
            }
            _tamor_vi::_VPoint* clipped = nullptr;
            // The clipped line comes back in a buffer of its own, so the screen points can be
            // freed at once, while clipped has to be freed here later.
            const int m = _tamor_vi::GDI_ClipPolyline(win.left, win.top, win.right, win.bottom,
                                                      reinterpret_cast<const _tamor_vi::_VPoint*>(screen), &clipped, n);
            VFREE(screen);
            // A single point has no direction to write along, so at least two must remain.
            if (m <= 1) {
                if (clipped) VFREE(clipped);
                continue;
            }

            const CVString key = PoiTextKey(styleId, level, styleFile, name);
            // A road often comes in several pieces with the same name. The first piece that finds
            // room takes the key; a piece that fails stores nothing and leaves the key open for
            // the next.
            tagArcMarkDrawParam* r = FindArc(key) ? nullptr : NewArc();
            if (!r) {
                VFREE(clipped);
                continue;
            }
            r->text = name;

            // 0: done (stored or dropped); 1: place a shield (icon held);
            // 2: look the shield icon up; 3: place along the road.
            int next = 2;
            const tagArcMarkDrawParam* old = previous ? previous->FindArc(key) : nullptr;
            // If the old text texture is gone, the label is built like a new one in the else
            // branch.
            if (old && TakeRef(old->textKey)) {
                r->textKey = old->textKey;
                if (old->iconKey.IsEmpty()) {
                    // The key holds the rounded level, this test the exact one. At 15.2 and then
                    // 15.4 the label is found under the same key, but its glyph positions no
                    // longer fit and it is placed afresh with the old texture.
                    if (old->level == status._Level) {
                        *r = *old;
                        // The copy brought the old glyph positions, which are only tested against
                        // the grid again. Its text key is the one already referenced above, so the
                        // count still matches.
                        if (Grid().TestAndMarkGlyphs(r, status)) {
                            AddArc(key, r);
                            int ax = 0, ay = 0;
                            PoiToScreen(status, r->anchorX, r->anchorY, &ax, &ay);
                            NotePlaced(tagPlacedLabel::kLine, ax, ay, r->text);
                            next = 0;
                        } else {
                            // The copied glyphs belong to the place that was refused and must not
                            // mix with those of the new attempt.
                            r->glyphAnchors.RemoveAll();
                            r->glyphAngles.RemoveAll();
                            r->iconKey = CVString();
                        }
                    }
                    if (next != 0) {
                        r->text = name;
                        r->textSize = old->textSize;
                        r->styleId = old->styleId;
                        r->level = status._Level;
                        r->alpha = 0;
                        next = 3;
                    }
                } else {
                    // Text and icon are referenced separately. If only the icon is gone, the text
                    // is kept and state 2 fetches the icon again.
                    const bool iconHeld = TakeRef(old->iconKey) != 0;
                    if (iconHeld) r->iconKey = old->iconKey;
                    int sx = 0, sy = 0;
                    const tagTextureRecord* icon = iconHeld ? m_pOwner->GetTexture(old->iconKey) : nullptr;
                    if (icon && old->level == status._Level &&
                        PoiToScreen(status, old->anchorX, old->anchorY, &sx, &sy)) {
                        int direction = POI_LABEL_ANY;
                        const tagTextureRecord plate = ShieldPlate(m_pOwner, *old, *icon, level, styleFile);
                        // The plate already covers the text, so no text entry is passed. The
                        // shield is tried at its old map anchor as projected now, and on success
                        // the copy keeps its fade.
                        if (Grid().PlacePointLabel(sx, sy, &direction, &plate, nullptr, status)) {
                            *r = *old;
                            AddArc(key, r);
                            NotePlaced(tagPlacedLabel::kShield, sx, sy, r->text);
                            next = 0;
                        }
                    }
                    if (next != 0) {
                        r->textSize = old->textSize;
                        r->styleId = old->styleId;
                        r->level = status._Level;
                        next = iconHeld ? 1 : 2;
                    }
                }
            } else {
                tagStyleRecord* ts = PoiStyleOf(m_pOwner, styleId, level, kStyleKindText, styleFile);
                // A road label without text is pointless, so a missing text style or texture ends
                // it here, before any icon is looked up.
                if (!ts || !m_pOwner->AcquireTexture(key, ts, &name)) {
                    DropArc(r);
                    VFREE(clipped);
                    continue;
                }
                r->textKey = key;
                r->textSize = static_cast<tagStyleText*>(ts)->size;
                r->styleId = styleId;
                r->level = status._Level;
            }

            if (next == 2) {
                // The icon style decides the form: with one the road gets a shield, without one
                // its name is written along the line.
                tagStyleRecord* is = PoiStyleOf(m_pOwner, r->styleId, level, kStyleKindIcon, styleFile);
                if (is) {
                    tagStyleIcon* icon = static_cast<tagStyleIcon*>(is);
                    if (m_pOwner->AcquireTexture(icon->name, icon, nullptr)) {
                        r->iconKey = icon->name;
                        next = 1;
                    } else {
                        // The label is dropped rather than written along the road, since its style
                        // asks for a shield.
                        next = -1;  // the shield's image cannot be had
                    }
                } else {
                    next = 3;
                }
            }
            if (next == 1) {
                const tagTextureRecord* icon = m_pOwner->GetTexture(r->iconKey);
                const tagTextureRecord plate =
                    icon ? ShieldPlate(m_pOwner, *r, *icon, level, styleFile) : tagTextureRecord();
                if (icon && Grid().PlaceShield(r, &plate, clipped, m, status)) {
                    r->alpha = 0;
                    AddArc(key, r);
                    int ax = 0, ay = 0;
                    // Read only after placing, because a fresh record has no anchor until the grid
                    // has found a spot. The anchor is a map position and is projected back for the
                    // listing.
                    PoiToScreen(status, r->anchorX, r->anchorY, &ax, &ay);
                    NotePlaced(tagPlacedLabel::kShield, ax, ay, r->text);
                } else {
                    DropArc(r);
                }
            } else if (next == 3) {
                // Gets the clipped line, so the name is laid out on the visible part of the road
                // only.
                if (Grid().PlaceLineText(r, m_pOwner->GetTexture(r->textKey), clipped, m, status)) {
                    r->alpha = 0;
                    AddArc(key, r);
                    int ax = 0, ay = 0;
                    PoiToScreen(status, r->anchorX, r->anchorY, &ax, &ay);
                    NotePlaced(tagPlacedLabel::kLine, ax, ay, r->text);
                } else {
                    DropArc(r);
                }
            } else if (next == -1) {
                DropArc(r);
            }
            // Reached from every state, including a label already stored from the old set; the
            // earlier exits free the buffer themselves.
            VFREE(clipped);
        }
    }
    return 1;
}

}  // namespace _tamor_framework
