/*
 * Builds and edits the tree of one map data unit: an entity holds layers, a layer holds object
 * sets, a set holds geometry objects. Reading goes top down from one binary record, with layer
 * headers first, then a table of set styles and offsets, then the objects. Each level keeps a list
 * of what is visible apart from the blocks it owns, so a list may be shortened, hold nulls or
 * borrow pointers without affecting what gets freed. After reading, filtering by level empties
 * list entries and sorting closes the gaps in point-label sets. An entity set only gathers
 * pointers to entities and the union of their bounds.
 */
#include "framework/mapdata/QVDBEntiy.h"

#include <climits>
#include <cstring>

#include "framework/mapdata/QVBTQSorter.h"
#include "framework/mapdata/QVDBBuffer.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

using _tamor_vi::CVByteReader;
using _tamor_vi::CVRect;

namespace {

// Kinds an object set can copy (all with a class).
bool CopyableKind(int kind) {
    return (kind >= QV_GEO_MPOINT_LABLE && kind <= QV_GEO_MEVENT_LABLE) || kind == QV_GEO_BARC3D ||
           kind == QV_GEO_BARC3D_LABLE || kind == QV_GEO_STREET_VECTOR;
}

bool IsLabelKind(int kind) {
    return kind == QV_GEO_MPOINT_LABLE || kind == QV_GEO_BARC_LABLE || kind == QV_GEO_MARC_LABLE ||
           kind == QV_GEO_MEVENT_LABLE || kind == QV_GEO_BARC3D_LABLE;
}

// Destroys the counted arrays listed in blocks.
template <class T>
void DeleteBlocks(_tamor_vi::CVArray<T*, T*>& blocks) {
    // Callers clear the list that points into these blocks before calling this.
    for (int i = 0; i < blocks.GetSize(); ++i) VDelete(blocks[i]);
    blocks.RemoveAll();
}

}  // namespace

// ------------------------------------------------------------ object set

CQVDBGeoObjSet::CQVDBGeoObjSet() : kind(-1), style(0) {}

CQVDBGeoObjSet::~CQVDBGeoObjSet() { Release(); }

CQVDBGeoObjSet::CQVDBGeoObjSet(const CQVDBGeoObjSet& other) : CQVDBGeoObjSet() { *this = other; }

// Copies in two passes: the first counts the objects of the set's own kind so that one block can
// hold them, the second fills it. With three objects of the set's kind and one of another copyable
// kind, the result is a block of three plus one clone. Null entries and kinds that cannot be
// copied are skipped, so the copy may be shorter. Borrowed objects become owned copies here.
CQVDBGeoObjSet& CQVDBGeoObjSet::operator=(const CQVDBGeoObjSet& other) {
    if (this == &other) return *this;
    Release();
    kind = other.kind;
    style = other.style;
    // The objects of the set's own kind share one block; others (added by
    // AddClone or AddGeoObjPtr) get one each.
    int same = 0;
    for (int i = 0; i < other.objects.GetSize(); ++i) {
        const CQVDBGeoObj* o = other.objects[i];
        if (o && o->kind == kind && CopyableKind(o->kind)) ++same;
    }
    CQVDBGeoObj* block = same > 0 ? QVNewGeoObjects(kind, same) : nullptr;
    if (block) m_blocks.Add(block);
    int next = 0;
    for (int i = 0; i < other.objects.GetSize(); ++i) {
        const CQVDBGeoObj* o = other.objects[i];
        if (!o || !CopyableKind(o->kind)) continue;
        // Without the shared block, objects of the set's own kind are cloned one by one too.
        if (o->kind == kind && block) {
            CQVDBGeoObj* copy = QVGeoObjectAt(block, next++);
            QVCopyGeoObject(copy, o);
            objects.Add(copy);
        } else {
            AddClone(o);
        }
    }
    return *this;
}

int CQVDBGeoObjSet::Init(int k) {
    Release();
    kind = k;
    return 1;
}

// The data is a 16-bit count n, n 16-bit object sizes, then the objects back to back. With n = 2
// and sizes 10 and 6, the objects start at 2 + 4 = 6 and at 16, and the result is 22, the bytes
// used. The kind must have been set by Init. A failure while reading objects leaves the set empty;
// there are no partial results.
int CQVDBGeoObjSet::Read(const unsigned char* data, unsigned int size, int version) {
    if (!data || size == 0 || kind == -1) return 0;
    Release();
    if (size < 2 || size > INT_MAX) return 0;
    CVByteReader r(data, size);
    const unsigned int n = r.U16();
    if (2ULL + 2ULL * n > size || !IsReadableGeoKind(kind)) return 0;
    // An empty set is valid and uses just its count field.
    if (n == 0) return 2;
    CQVDBGeoObj* block = QVNewGeoObjects(kind, static_cast<int>(n));
    if (!block) return 0;
    m_blocks.Add(block);
    unsigned long long offset = 2ULL + 2ULL * n;
    // The array takes its room once; hidden labels shorten it at the end.
    if (!objects.SetSize(static_cast<int>(n))) {
        Release();
        return 0;
    }
    int listed = 0;
    for (unsigned int i = 0; i < n; ++i) {
        const unsigned int objectSize = r.U16At(2 + 2 * i);
        CQVDBGeoObj* obj = QVGeoObjectAt(block, static_cast<int>(i));
        // Each object must use exactly its declared size; otherwise the start of the next one
        // could not be relied on.
        if (objectSize == 0 || offset + objectSize > size ||
            obj->Read(data + offset, objectSize, version) != static_cast<int>(objectSize)) {
            Release();
            return 0;
        }
        offset += objectSize;
        // A point label that is not displayed stays in storage only.
        if (kind == QV_GEO_MPOINT_LABLE &&
            static_cast<CQVDBGeoMPointLable*>(obj)->displayCode == CQVDBGeoMPointLable::kHidden)
            continue;
        objects[listed++] = obj;
    }
    // The style below goes to the whole block rather than the list, so hidden labels get it as
    // well.
    objects.SetSize(listed);
    if (kind == QV_GEO_MPOINT_LABLE)
        for (unsigned int i = 0; i < n; ++i)
            static_cast<CQVDBGeoMPointLable*>(QVGeoObjectAt(block, static_cast<int>(i)))->style = style;
    return static_cast<int>(offset);
}

// The copy gets a block of its own, so the caller keeps its object and may free it afterwards.
int CQVDBGeoObjSet::AddClone(const CQVDBGeoObj* obj) {
    if (!obj) return 0;
    CQVDBGeoObj* copy = QVNewGeoObjects(obj->kind, 1);
    if (!copy) return 0;
    m_blocks.Add(copy);
    QVCopyGeoObject(copy, obj);
    objects.Add(copy);
    return 1;
}

// The pointer is listed but not added to the owned blocks: Release will not free it, and the
// caller must keep the object alive while it is listed.
int CQVDBGeoObjSet::AddGeoObjPtr(CQVDBGeoObj* obj) {
    if (!obj) return 0;
    objects.Add(obj);
    return 1;
}

// Kind and style survive on purpose: Read releases first and then still needs both.
void CQVDBGeoObjSet::Release() {
    objects.RemoveAll();
    for (int i = 0; i < m_blocks.GetSize(); ++i) QVDeleteGeoObjects(m_blocks[i]);
    m_blocks.RemoveAll();
}

// Objects whose level bits miss the mask become null entries, not removed ones, so indexes hold
// and readers must expect nulls. The storage stays until Release. The remaining objects are
// thinned unless they are images or the tolerance is 0.
int CQVDBGeoObjSet::FilterByLevel(int mask, int tolerance, CQVDBBuffer* buffer) {
    for (int i = objects.GetSize() - 1; i >= 0; --i) {
        CQVDBGeoObj* o = objects[i];
        if (!o) continue;
        if ((o->level & mask) == 0) {
            objects[i] = nullptr;
        } else if (o->kind != QV_GEO_IMAGE && tolerance >= 1) {
            o->Thin(tolerance, buffer);
        }
    }
    return 1;
}

// Nulls go first because the comparator answers 0 for them, which would break the ordering.
// Priorities 3, null, 7 become 3, 7 and then 7, 3. Sets of other kinds keep their nulls and their
// order.
int CQVDBGeoObjSet::SortLabels() {
    if (kind != QV_GEO_MPOINT_LABLE) return 1;
    int kept = 0;
    for (int i = 0; i < objects.GetSize(); ++i)
        if (objects[i]) objects[kept++] = objects[i];
    objects.SetSize(kept);
    CQVBTQSorter().QSort(objects.GetData(), static_cast<std::size_t>(kept), sizeof(CQVDBGeoObj*),
                         CompareLabelPriority<CQVDBGeoMPointLable, &CQVDBGeoMPointLable::priority, CQVDBGeoObj>);
    return 1;
}

// ----------------------------------------------------------------- layer

CQVDBGeoLayer::CQVDBGeoLayer() : kind(-1), setCount(0) {}

CQVDBGeoLayer::~CQVDBGeoLayer() { Release(); }

CQVDBGeoLayer::CQVDBGeoLayer(const CQVDBGeoLayer& other) : CQVDBGeoLayer() { *this = other; }

// Makes one block for all sets and copies each set deeply. A null entry becomes an empty set, so
// positions stay the same.
CQVDBGeoLayer& CQVDBGeoLayer::operator=(const CQVDBGeoLayer& other) {
    if (this == &other) return *this;
    Release();
    kind = other.kind;
    setCount = other.setCount;
    const int n = other.sets.GetSize();
    CQVDBGeoObjSet* block = n > 0 ? VNew(CQVDBGeoObjSet, n) : nullptr;
    if (!block) return *this;
    m_blocks.Add(block);
    for (int i = 0; i < n; ++i) {
        if (other.sets[i]) block[i] = *other.sets[i];
        sets.Add(&block[i]);
    }
    return *this;
}

// A layer header is 3 bytes: a signed 16-bit set count and a signed 8-bit kind. It creates that
// many empty sets of the kind, to be filled later by the entity. A count of 0 or less gives a
// layer without sets and still returns 3.
int CQVDBGeoLayer::ReadHeader(const unsigned char* data, unsigned int size) {
    if (!data || size == 0) return 0;
    Release();
    if (size <= 2) return 0;
    CVByteReader r(data, size);
    const int16_t count = r.S16();
    const int8_t k = r.S8();
    if (!IsReadableGeoKind(k)) return 0;
    kind = k;
    setCount = count;
    if (count >= 1) {
        CQVDBGeoObjSet* block = VNew(CQVDBGeoObjSet, count);
        if (!block) {
            Release();
            return 0;
        }
        m_blocks.Add(block);
        if (!sets.SetSize(count)) {
            Release();
            return 0;
        }
        for (int i = 0; i < count; ++i) {
            block[i].Init(k);
            sets[i] = &block[i];
        }
    }
    return 3;
}

// Hands out the array's own storage, so the pointer must not be kept across calls that add or
// release sets. With no sets, out is left untouched.
int CQVDBGeoLayer::GetObjSets(CQVDBGeoObjSet*** out) {
    const int n = sets.GetSize();
    if (n && out) *out = sets.GetData();
    return n;
}

CQVDBGeoObjSet* CQVDBGeoLayer::FindSet(int k, int s) {
    for (int i = 0; i < sets.GetSize(); ++i)
        if (sets[i] && sets[i]->kind == k && sets[i]->style == s) return sets[i];
    return nullptr;
}

// The new set goes into the owned blocks, which free it, and into the list, which shows it.
CQVDBGeoObjSet* CQVDBGeoLayer::NewSet(int k, int s) {
    CQVDBGeoObjSet* set = VNew(CQVDBGeoObjSet, 1);
    if (!set) return nullptr;
    m_blocks.Add(set);
    set->Init(k);
    set->style = s;
    sets.Add(set);
    ++setCount;
    return set;
}

// Objects are grouped by kind and style, with a set made on first use. Adding styles 1, 2, 1 of
// one kind gives two sets, the first with two objects.
int CQVDBGeoLayer::AddGeoObj(int k, int s, const CQVDBGeoObj* obj) {
    if (!obj) return 0;
    CQVDBGeoObjSet* set = FindSet(k, s);
    if (!set) set = NewSet(k, s);
    return set ? set->AddClone(obj) : 0;
}

// Same grouping as AddGeoObj, but the object is borrowed and must outlive its listing here.
int CQVDBGeoLayer::AddGeoObjPtr(int k, int s, CQVDBGeoObj* obj) {
    if (!obj) return 0;
    CQVDBGeoObjSet* set = FindSet(k, s);
    if (!set) set = NewSet(k, s);
    return set ? set->AddGeoObjPtr(obj) : 0;
}

// Always appends a deep copy, even if a set of the same kind and style is present.
int CQVDBGeoLayer::AddObjSet(const CQVDBGeoObjSet& set) {
    CQVDBGeoObjSet* copy = VNew(CQVDBGeoObjSet, 1);
    if (!copy) return 0;
    m_blocks.Add(copy);
    *copy = set;
    sets.Add(copy);
    ++setCount;
    return 1;
}

// Borrows the labels of another set into this layer's first set, whatever their style, so the
// source must stay alive. A null source only makes sure that the first set exists.
int CQVDBGeoLayer::AddPointLabels(const CQVDBGeoObjSet* set) {
    if (kind != QV_GEO_MPOINT_LABLE) return 0;
    if (sets.GetSize() == 0 && !NewSet(QV_GEO_MPOINT_LABLE, 0)) return 0;
    if (!set) return 1;
    CQVDBGeoObjSet* first = sets[0];
    for (int i = 0; i < set->objects.GetSize(); ++i)
        if (set->objects[i]) first->AddGeoObjPtr(set->objects[i]);
    return 1;
}

// Unlike a set's Release, this also forgets the kind, which is why ReadHeader assigns it
// afterwards.
void CQVDBGeoLayer::Release() {
    sets.RemoveAll();
    DeleteBlocks(m_blocks);
    kind = -1;
    setCount = 0;
}

int CQVDBGeoLayer::FilterByLevel(int mask, int tolerance, CQVDBBuffer* buffer) {
    for (int i = sets.GetSize() - 1; i >= 0; --i)
        if (sets[i]) sets[i]->FilterByLevel(mask, tolerance, buffer);
    return 1;
}

int CQVDBGeoLayer::SortLabels() {
    if (kind != QV_GEO_MPOINT_LABLE) return 1;
    for (int i = sets.GetSize() - 1; i >= 0; --i)
        if (sets[i]) sets[i]->SortLabels();
    return 1;
}

// ---------------------------------------------------------------- entity

CQVDBEntiy::CQVDBEntiy() : emptyMark(0) {}

CQVDBEntiy::~CQVDBEntiy() { ReleaseLayers(); }

// Leaves id and emptyMark alone, so an id given before Read survives it.
void CQVDBEntiy::ReleaseLayers() {
    layers.RemoveAll();
    DeleteBlocks(m_blocks);
}

void CQVDBEntiy::Release() {
    ReleaseLayers();
    emptyMark = 0;
    id.Clear();
}

// The record is a layer count byte, 3 bytes per layer, 8 bytes per set (style, offset), then the
// set data. Success returns the full size, even for a record without layers; a failure returns 0
// and leaves no layers.
int CQVDBEntiy::Read(const unsigned char* data, unsigned int size, int version) {
    if (!data || size == 0) return 0;
    ReleaseLayers();
    emptyMark = 0;
    if (size > INT_MAX) return 0;
    auto fail = [this] {
        ReleaseLayers();
        return 0;
    };
    CVByteReader r(data, size);
    const unsigned int layerCount = r.U8();
    if (layerCount == 0) return static_cast<int>(size);
    if (1ULL + 3ULL * layerCount > size) return fail();
    // The set headers must fit before any set is made: a few header bytes
    // could otherwise ask for millions of sets.
    unsigned long long setTotal = 0;
    // Negative counts add nothing here, matching ReadHeader, which makes no sets for them. Two
    // layers with 2 and 1 sets put the set headers at 1 + 6 = 7, and the record needs at least 7 +
    // 24 = 31 bytes.
    for (unsigned int i = 0; i < layerCount; ++i) {
        const int16_t count = r.S16();
        r.Skip(1);
        if (count > 0) setTotal += static_cast<unsigned long long>(count);
    }
    const unsigned long long headersAt = 1ULL + 3ULL * layerCount;
    if (headersAt + 8ULL * setTotal > size) return fail();
    CQVDBGeoLayer* block = VNew(CQVDBGeoLayer, static_cast<int>(layerCount));
    if (!block) return fail();
    m_blocks.Add(block);
    if (!layers.SetSize(static_cast<int>(layerCount))) return fail();
    for (unsigned int i = 0; i < layerCount; ++i) {
        if (block[i].ReadHeader(data + 1 + 3 * i, 3) != 3) return fail();
        layers[static_cast<int>(i)] = &block[i];
    }

    // Every set's span: from its offset to the next one's (the last to the
    // end). Offsets lie inside the record and never decrease.
    unsigned long long h = headersAt;
    // The set headers form one table across all layers, so h is not reset per layer.
    unsigned long long prevOffset = 0;
    for (unsigned int i = 0; i < layerCount; ++i) {
        CQVDBGeoLayer& layer = block[i];
        for (int s = 0; s < layer.sets.GetSize(); ++s, h += 8) {
            const int32_t setStyle = r.U32At(static_cast<std::size_t>(h));
            const unsigned long long offset = r.U32At(static_cast<std::size_t>(h + 4));
            const bool last = h + 8 == headersAt + 8ULL * setTotal;
            // The next header's offset field is at h + 8 + 4 and may belong to the next layer.
            // Offsets 31, 51, 51 in a record of 80 bytes give spans of 20, 0 and 29.
            const unsigned long long end = last ? size : r.U32At(static_cast<std::size_t>(h + 12));
            if (offset < prevOffset || offset > size || end < offset || end > size) return fail();
            prevOffset = offset;
            CQVDBGeoObjSet& set = *layer.sets[s];
            // Must come before Read, which copies the style into point labels.
            set.style = setStyle;
            const unsigned long long span = end - offset;
            // An empty span is a valid empty set, but Read would answer 0 for it and fail the
            // whole record.
            if (span == 0) continue;
            if (set.Read(data + offset, static_cast<unsigned int>(span), version) != static_cast<int>(span))
                return fail();
            // The second pass: line labels read their polylines from
            // elsewhere in the record. A label that fails stays, empty.
            if (layer.kind == QV_GEO_BARC_LABLE || layer.kind == QV_GEO_BARC3D_LABLE) {
                for (int o = set.objects.GetSize() - 1; o >= 0; --o) {
                    CQVDBGeoObj* obj = set.objects[o];
                    if (!obj) continue;
                    if (obj->kind == QV_GEO_BARC_LABLE)
                        static_cast<CQVDBGeoBArcLable*>(obj)->Resolve(data, size);
                    else if (obj->kind == QV_GEO_BARC3D_LABLE)
                        static_cast<CQVDBGeoBArc3DLable*>(obj)->Resolve(data, size);
                }
            }
        }
    }
    return static_cast<int>(size);
}

int CQVDBEntiy::SetID(const CQVDBID& other) {
    id = other;
    return 1;
}

// Appends a deep copy; the caller keeps its layer.
int CQVDBEntiy::AddGeoLayer(const CQVDBGeoLayer& layer) {
    CQVDBGeoLayer* copy = VNew(CQVDBGeoLayer, 1);
    if (!copy) return 0;
    m_blocks.Add(copy);
    *copy = layer;
    layers.Add(copy);
    return 1;
}

// Appends to out without clearing it, so the result also counts entries that were there before.
// The layers remain the entity's.
int CQVDBEntiy::GetShapeLayers(CQVDBGeoLayerArray& out) {
    for (int i = 0; i < layers.GetSize(); ++i) {
        const int k = layers[i]->kind;
        if (k == QV_GEO_BARC || k == QV_GEO_BREGION2D || k == QV_GEO_BREGION3D || k == QV_GEO_IMAGE ||
            k == QV_GEO_BARC3D || k == QV_GEO_STREET_VECTOR)
            out.Add(layers[i]);
    }
    return out.GetSize();
}

int CQVDBEntiy::GetArcLayers(CQVDBGeoLayerArray& out) {
    for (int i = 0; i < layers.GetSize(); ++i) {
        const int k = layers[i]->kind;
        if (k == QV_GEO_BARC || k == QV_GEO_BARC3D) out.Add(layers[i]);
    }
    return out.GetSize();
}

// Finds the first layer of a label kind. A null out just tests for presence, and out is untouched
// when nothing is found.
int CQVDBEntiy::GetLabelLayer(int k, CQVDBGeoLayer** out) {
    if (!IsLabelKind(k)) return 0;
    for (int i = 0; i < layers.GetSize(); ++i) {
        if (layers[i]->kind == k) {
            if (out) *out = layers[i];
            return 1;
        }
    }
    return 0;
}

// 0 means either no such layer or a layer without sets.
int CQVDBEntiy::GetObjSetsOfLayer(int k, CQVDBGeoObjSet*** out) {
    CQVDBGeoLayer* layer = nullptr;
    if (!GetLabelLayer(k, &layer)) return 0;
    return layer->GetObjSets(out);
}

// The lowest level of the class maps to bit 7 and each finer level to one bit lower. With
// classLowLevel 10, query level 10 gives 128 and level 12 gives 32. Level 18 falls outside the
// byte and gives 0, a mask that drops every object.
int QVLevelMask(const CQVDBID& id) {
    const int bit = 7 - id.queryLevel + id.classLowLevel;
    return bit >= 0 && bit <= 7 ? 1 << bit : 0;
}

// The square of the scale between data and query level: data level 14 queried at 12 gives 4 * 4 =
// 16. Equal levels give 1, and a query finer than the data gives 0, which turns thinning off.
int QVLevelTolerance(const CQVDBID& id) {
    const int exponent = id.dataLevel - id.queryLevel;
    if (exponent < 0) return 0;
    // Beyond 2^15 the square leaves the int range; it then drops everything
    // between the ends anyway.
    if (exponent > 15) return INT_MAX;
    const int scale = 1 << exponent;
    return scale * scale;
}

// Uses the levels in id, so SetID must come first. Dropped objects do not come back for another
// level; that takes a new Read. Call it before SortLabels, which removes the nulls left here.
int CQVDBEntiy::FilterByLevel(CQVDBBuffer* buffer) {
    if (!buffer) return 0;
    const int mask = QVLevelMask(id), tolerance = QVLevelTolerance(id);
    for (int i = layers.GetSize() - 1; i >= 0; --i) layers[i]->FilterByLevel(mask, tolerance, buffer);
    return 1;
}

int CQVDBEntiy::SortLabels() {
    for (int i = layers.GetSize() - 1; i >= 0; --i) layers[i]->SortLabels();
    return 1;
}

// ------------------------------------------------------------ entity set

CQVDBEntiySet::CQVDBEntiySet() : level(0) {}

CQVDBEntiySet::~CQVDBEntiySet() { Release(); }

// The entities are borrowed, so only the pointers are dropped.
void CQVDBEntiySet::Release() {
    level = 0;
    bound.SetRectEmpty();
    entities.RemoveAll();
}

int CQVDBEntiySet::IsValid() const { return !bound.IsRectEmpty(); }

// An entity with an empty bound is refused. The set does not take ownership, and attaching an
// entity twice lists it twice.
int CQVDBEntiySet::Attach(CQVDBEntiy* entity) {
    if (!entity || entity->id.bound.IsRectEmpty()) return 0;
    UnionBound(entity->id.bound);
    entities.Add(entity);
    return 1;
}

// The first rectangle is taken whole, since merging with an empty bound could stretch the result
// to coordinates no entity covers. Later ones only widen it: left 0, right 10 joined with left 5,
// right 20 gives 0 to 20. Top is the larger vertical value.
int CQVDBEntiySet::UnionBound(const CVRect& rect) {
    if (rect.IsRectEmpty()) return 0;
    if (bound.IsRectEmpty()) {
        bound = rect;
        return 1;
    }
    if (rect.left < bound.left) bound.left = rect.left;
    if (rect.bottom < bound.bottom) bound.bottom = rect.bottom;
    if (rect.right > bound.right) bound.right = rect.right;
    if (rect.top > bound.top) bound.top = rect.top;
    return 1;
}

}  // namespace _tamor_framework
