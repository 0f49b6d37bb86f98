/*
 * Chains label polylines that share name and style and touch end to start, and makes one
 * multi-part label of each chain. Collect, called per unit layer, takes records from a fixed pool
 * and sorts them by style into tables, where AddRecord links each newcomer to records already
 * there. Build then walks every chain from a record without a previous one. Records only borrow
 * names, ids and polylines, so the collected units must outlive Build, and Release must wait until
 * the target layer is done with the labels.
 */
#include "framework/mapdata/QVDTLableBuilder.h"

#include "framework/mapdata/QVDBBuffer.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

namespace {

// The kind is checked before the cast because only these two classes are known here to carry a
// shape. The result points into obj.
const QVShortPoints* PolylineShape(const CQVDBGeoObj* obj) {
    if (!obj) return nullptr;
    if (obj->kind == QV_GEO_BARC) return &static_cast<const CQVDBGeoBArc*>(obj)->shape;
    if (obj->kind == QV_GEO_BARC3D) return &static_cast<const CQVDBGeoBArc3D*>(obj)->shape;
    return nullptr;
}

bool StartsAt(CQVDTLableRecord* r, int32_t x, int32_t y) {
    r->ComputeEnds();
    return r->startX == x && r->startY == y;
}

bool EndsAt(CQVDTLableRecord* r, int32_t x, int32_t y) {
    r->ComputeEnds();
    return r->endX == x && r->endY == y;
}

}  // namespace

void CQVDTLableRecord::Clear() {
    startX = startY = endX = endY = 0;
    computed = 0;
    style = 0;
    name = nullptr;
    unitId = nullptr;
    polyline = nullptr;
    previous = next = nullptr;
}

// Ends are compared in map units because the points are relative to their unit. At one map unit
// per step, x 0 in a unit starting at 1024 equals x 1024 in the unit starting at 0, so pieces meet
// across the edge.
void CQVDTLableRecord::ComputeEnds() {
    if (computed || !unitId) return;
    const QVShortPoints* s = PolylineShape(polyline);
    if (!s || s->pointCount < 2 || !s->points) return;
    const int16_t* first = s->points;
    // Each point takes three values, so with 3 points the last one starts at offset 6.
    const int16_t* last = s->points + (s->pointCount - 1) * 3;
    startX = QVUnitToMapX(*unitId, first[0]);
    startY = QVUnitToMapY(*unitId, first[1]);
    endX = QVUnitToMapX(*unitId, last[0]);
    endY = QVUnitToMapY(*unitId, last[1]);
    computed = 1;
}

int CQVDTLableTable::AddRecord(CQVDTLableRecord* r) {
    if (!r) return 0;
    for (int i = 0; i < records.GetSize(); ++i) {
        CQVDTLableRecord* p = records[i];
        if (!LableTextEqual(p->name, r->name)) continue;
        // The tests below read r's ends as plain fields, so they must be computed first.
        r->ComputeEnds();
        p->ComputeEnds();
        if (!p->previous && !r->next && StartsAt(p, r->endX, r->endY)) {
            // r runs into p; nothing more to look for in this step.
            p->previous = r;
            r->next = p;
            break;
        }
        // A match here does not end the scan: a later record may still become r's next. With 0-500
        // and 1000-1500 stored in that order, adding 500-1000 links to both.
        if (!p->next && !r->previous && EndsAt(p, r->startX, r->startY)) {
            p->next = r;
            r->previous = p;
        }
    }
    records.Add(r);
    return 1;
}

CQVDTLableBuilder::CQVDTLableBuilder() : used(0) {}

CQVDTLableBuilder::~CQVDTLableBuilder() { Release(); }

int CQVDTLableBuilder::Collect(CQVDBID* unitId, CQVDBGeoLayer* labelLayer) {
    if (!unitId || !labelLayer) return 0;
    const int mask = QVLevelMask(*unitId);
    for (int s = 0; s < labelLayer->sets.GetSize(); ++s) {
        CQVDBGeoObjSet* set = labelLayer->sets[s];
        if (!set) continue;
        for (int o = 0; o < set->objects.GetSize(); ++o) {
            CQVDBGeoObj* obj = set->objects[o];
            // The level byte holds one bit per level: where the mask is 0x40, a label with 0xBF is
            // skipped.
            if (!obj || (obj->level & mask) == 0) continue;
            // The polylines of either line-label kind, in order; false
            // once the pool is full.
            auto collect = [&](auto* label) {
                for (int a = 0; a < label->polylines.GetSize(); ++a) {
                    if (used >= kPoolRecords) return false;
                    // The pool never moves, so the tables and the links between records can hold
                    // plain pointers into it.
                    CQVDTLableRecord* r = &pool[used];
                    r->Clear();
                    r->style = set->style;
                    r->name = label->text;
                    r->unitId = unitId;
                    r->polyline = label->polylines[a];
                    CQVDTLableTable* table = nullptr;
                    for (int t = 0; t < tables.GetSize() && !table; ++t)
                        if (tables[t].style == set->style) table = &tables[t];
                    if (!table) {
                        CQVDTLableTable fresh;
                        fresh.style = set->style;
                        const int at = tables.Add(fresh);
                        if (at < 0) return false;
                        table = &tables[at];
                    }
                    table->AddRecord(r);
                    ++used;
                }
                return true;
            };
            bool more = true;
            if (obj->kind == QV_GEO_BARC_LABLE)
                more = collect(static_cast<CQVDBGeoBArcLable*>(obj));
            else if (obj->kind == QV_GEO_BARC3D_LABLE)
                more = collect(static_cast<CQVDBGeoBArc3DLable*>(obj));
            if (!more) return tables.GetSize() > 0 ? 1 : 0;
        }
    }
    return tables.GetSize() > 0;
}

int CQVDTLableBuilder::Build(CQVDBEntiy* entity, CQVDBBuffer* buffer) {
    if (!entity) return 0;
    CQVDBGeoLayer empty;
    empty.kind = QV_GEO_MARC_LABLE;
    if (!entity->AddGeoLayer(empty)) return 0;
    CQVDBGeoLayer* layer = entity->layers[entity->layers.GetSize() - 1];
    const int tolerance = QVLevelTolerance(entity->id);

    int heads = 0;
    // This must count by the same test that skips records in the loop below, since block has room
    // for exactly this many labels.
    for (int t = 0; t < tables.GetSize(); ++t)
        for (int i = 0; i < tables[t].records.GetSize(); ++i)
            if (!tables[t].records[i]->previous) ++heads;
    if (heads == 0) return 0;
    CQVDBGeoMArcLable* block = VNew(CQVDBGeoMArcLable, heads);
    if (!block) return 0;
    m_built.Add(block);

    int made = 0;
    for (int t = 0; t < tables.GetSize(); ++t) {
        const CQVDTLableTable& table = tables[t];
        for (int i = 0; i < table.records.GetSize(); ++i) {
            CQVDTLableRecord* head = table.records[i];
            // A record with a previous one is reached by walking from its head.
            if (head->previous) continue;
            CQVDBGeoMArcLable& label = block[made++];
            for (int u = 0; u < kLableTextUnits; ++u) label.text[u] = head->name ? head->name[u] : 0;
            label.AddPart(head->unitId, head->polyline);
            int after = 0;
            // With kMaxParts at 258, the head is followed by at most 257 more parts.
            for (CQVDTLableRecord* r = head->next; r && r != head && after < kMaxParts - 1; r = r->next, ++after)
                label.AddPart(r->unitId, r->polyline);
            label.MergeParts();
            // Thinning comes after the merge, so it works on the joined points of the whole chain.
            if (tolerance > 1) label.Thin(tolerance, buffer);
            layer->AddGeoObjPtr(QV_GEO_MARC_LABLE, table.style, &label);
        }
    }
    return 1;
}

void CQVDTLableBuilder::Release() {
    tables.RemoveAll();
    // Clearing the records handed out is enough, as Collect clears a record again before filling
    // it.
    for (int i = 0; i < used && i < kPoolRecords; ++i) pool[i].Clear();
    used = 0;
    for (int i = 0; i < m_built.GetSize(); ++i) VDelete(m_built[i]);
    m_built.RemoveAll();
}

}  // namespace _tamor_framework
