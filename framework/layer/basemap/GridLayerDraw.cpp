// The base-map layer's drawing on the GL thread.
#include "framework/layer/basemap/GridLayer.h"

namespace _tamor_framework {

int CGridLayer::Draw(CMapStatus& status, int pass) {
    (void)pass;
    if (!IsShow()) return 0;
    int flag = 0;
    m_dataControl.GetDrawData(&status, flag);
    return flag;
}

void CGridLayer::DrawBackgroundGrid(const CQVDBID& id, CMapStatus& status) { (void)id, (void)status; }

void CGridLayer::DrawBackgroundColor(const CQVDBID& id, CMapStatus& status) { (void)id, (void)status; }

void CGridLayer::DrawThinLines(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status) {
    (void)set, (void)obj, (void)status;
}

void CGridLayer::DrawArcCasing(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status) {
    (void)set, (void)obj, (void)status;
}

void CGridLayer::DrawArcFill(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status) {
    (void)set, (void)obj, (void)status;
}

void CGridLayer::DrawRegions(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status) {
    (void)set, (void)obj, (void)status;
}

void CGridLayer::DrawImages(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status) {
    (void)set, (void)obj, (void)status;
}

int CGridLayer::DrawHouses(CMapStatus& status) {
    (void)status;
    return 0;
}

void CGridLayer::DrawHouseDepth(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status) {
    (void)set, (void)obj, (void)status;
}

void CGridLayer::DrawHouseColor(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status) {
    (void)set, (void)obj, (void)status;
}

}  // namespace _tamor_framework
