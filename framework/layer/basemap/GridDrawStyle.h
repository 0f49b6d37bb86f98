#pragma once
// What the base-map builders share: style look-ups through the owner's
// style engine and the point arrays of the objects they read.
#include "framework/layer/BaseLayer.h"
#include "framework/mapdata/QVDBGeoObj.h"
#include "framework/style/StyleRecords.h"

namespace _tamor_framework {

// The record of a kind for a style id at a level in a style file; null
// without an owner, a style engine, or a record of that kind.
inline tagStyleRecord* StyleOf(CBaseLayer* owner, int styleId, int level, int kind, int fileIndex) {
    if (!owner || !owner->m_pStyle || level < 0 || fileIndex < 0) return nullptr;
    tagStyleRecord* r =
        owner->m_pStyle->GetStyle(styleId, static_cast<unsigned>(level), kind, static_cast<unsigned>(fileIndex));
    return r && r->kind == kind ? r : nullptr;
}

inline tagStyleLine* LineStyleOf(CBaseLayer* owner, int styleId, int level, int fileIndex) {
    return static_cast<tagStyleLine*>(StyleOf(owner, styleId, level, kStyleKindLine, fileIndex));
}

// The points (x, y, z shorts) of a polyline of kind 4 or 12: its count, or
// 0 for anything else.
inline int PolylineOf(const CQVDBGeoObj* o, const short** points) {
    if (!o) return 0;
    if (o->kind == QV_GEO_BARC) {
        const auto* a = static_cast<const CQVDBGeoBArc*>(o);
        *points = a->GetPoints();
        return *points ? a->GetPointCount() : 0;
    }
    if (o->kind == QV_GEO_BARC3D) {
        const auto* a = static_cast<const CQVDBGeoBArc3D*>(o);
        *points = a->GetPoints();
        return *points ? a->GetPointCount() : 0;
    }
    return 0;
}

// The ring of an area or a building (kind 7 or 8): its point count, or 0.
inline int RingOf(const CQVDBGeoObj* o, const short** points) {
    if (!o || (o->kind != QV_GEO_BREGION2D && o->kind != QV_GEO_BREGION3D)) return 0;
    const auto* r = static_cast<const CQVDBGeoBRegion2D*>(o);
    *points = r->GetPoints();
    return *points ? r->GetPointCount() : 0;
}

}  // namespace _tamor_framework
