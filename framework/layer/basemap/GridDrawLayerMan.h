#pragma once
// GridDrawLayerMan: the drawables of one map unit, one per shape layer in
// the unit's layer order, with the unit's id, its empty-unit flag, the
// growth of its buildings and the number of the layer's data sets that
// hold it. The layer's cache owns it and deletes it only while no data set
// uses it.
#include <cstdint>

#include "framework/layer/basemap/GridDrawObj.h"
#include "framework/mapdata/QVDBID.h"
#include "vi/vos/VTempl.h"

namespace _tamor_framework {

class GridDrawLayerMan {
public:
    GridDrawLayerMan();
    ~GridDrawLayerMan();
    GridDrawLayerMan(const GridDrawLayerMan&) = delete;
    GridDrawLayerMan& operator=(const GridDrawLayerMan&) = delete;

    // Deletes every drawable and empties the array.
    void DeleteDrawObjs();
    void AddUse() { ++m_useCount; }
    void DropUse() { --m_useCount; }
    int IsEmptyUnit() const { return m_emptyUnit; }

    // ---- fields, in order
    _tamor_vi::CVArray<GridDrawObj*, GridDrawObj*> m_drawObjs;  // owned
    CQVDBID m_id;
    int m_emptyUnit;         // the unit is known to hold no data
    float m_value;           // 1.0 once built
    uint32_t m_growthStart;  // ms tick at which the buildings began to rise
    float m_growth;          // height factor of the buildings, 0 to 1
    int m_useCount;
};

}  // namespace _tamor_framework
