/*
 * Starts a unit's record zeroed and frees its drawables; emptying the array after the deletes
 * keeps a later call from deleting them twice.
 */
#include "framework/layer/basemap/GridDrawLayerMan.h"

namespace _tamor_framework {

GridDrawLayerMan::GridDrawLayerMan() : m_emptyUnit(0), m_value(0), m_growthStart(0), m_growth(0), m_useCount(0) {}

GridDrawLayerMan::~GridDrawLayerMan() { DeleteDrawObjs(); }

void GridDrawLayerMan::DeleteDrawObjs() {
    for (int i = 0; i < m_drawObjs.GetSize(); ++i) delete m_drawObjs[i];
    m_drawObjs.RemoveAll();
}

}  // namespace _tamor_framework
