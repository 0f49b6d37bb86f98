#pragma once
// Line-label joining. A street name is stored once per unit and piece of
// road; before the labels of a view go to the map layers, the polylines of
// labels with the same name and style that meet end to start across the
// units of the query are chained, and each chain becomes one multi-part
// line label (kind 6), so that a name can be placed along the whole road.
#include <cstdint>

#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBGeoObj.h"
#include "framework/mapdata/QVDBID.h"
#include "vi/vos/VTempl.h"

namespace _tamor_framework {

class CQVDBBuffer;

// One polyline of a visible line label; points into the entities of the
// query being built.
struct CQVDTLableRecord {
    CQVDTLableRecord() { Clear(); }
    void Clear();
    // The first and last point of the polyline in map units, computed once;
    // a polyline of fewer than 2 points leaves (0, 0) and is tried again.
    void ComputeEnds();

    int32_t startX;
    int32_t startY;
    int32_t endX;
    int32_t endY;
    int32_t computed;
    int32_t style;
    const unsigned short* name;  // the label's 46-byte text
    CQVDBID* unitId;
    CQVDBGeoObj* polyline;       // kind 4 or 12
    CQVDTLableRecord* previous;  // whose end is this one's start
    CQVDTLableRecord* next;
};

typedef _tamor_vi::CVArray<CQVDTLableRecord*, CQVDTLableRecord*> CQVDTLableRecordArray;

// The records of one style; copied with its record pointers.
class CQVDTLableTable {
public:
    CQVDTLableTable() : style(0) {}
    virtual ~CQVDTLableTable() {}
    CQVDTLableTable(const CQVDTLableTable&) = default;
    CQVDTLableTable& operator=(const CQVDTLableTable&) = default;

    // Links r with the table's records of the same name whose ends meet
    // its own, then appends it.
    int AddRecord(CQVDTLableRecord* r);

    int32_t style;
    CQVDTLableRecordArray records;
};

class CQVDTLableBuilder {
public:
    enum { kPoolRecords = 800, kMaxParts = 258 };

    CQVDTLableBuilder();
    virtual ~CQVDTLableBuilder();
    CQVDTLableBuilder(const CQVDTLableBuilder&) = delete;
    CQVDTLableBuilder& operator=(const CQVDTLableBuilder&) = delete;

    // The polylines of the labels of one line-label layer (kind 5 or 13) of
    // one unit that are visible at the id's query level. 1 when the builder
    // holds a table afterwards (also when the pool ran full), else 0; 0 for
    // a null argument. unitId must live until Build.
    int Collect(CQVDBID* unitId, CQVDBGeoLayer* labelLayer);
    // Adds an empty layer of kind 6 to entity (empty, its id set) and puts
    // one multi-part label per chain into it, thinned for the id's level.
    // The labels stay the builder's until Release. 1, or 0 for a null
    // entity or when there is nothing to join.
    int Build(CQVDBEntiy* entity, CQVDBBuffer* buffer);
    // Empties the tables and the pool and destroys the labels built.
    void Release();

    _tamor_vi::CVArray<CQVDTLableTable> tables;
    CQVDTLableRecord pool[kPoolRecords];
    int32_t used;

private:
    _tamor_vi::CVArray<CQVDBGeoMArcLable*, CQVDBGeoMArcLable*> m_built;  // counted arrays
};

}  // namespace _tamor_framework
