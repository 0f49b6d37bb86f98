#pragma once
// The two road passes over one road drawable (GridLayerDraw.cpp), shared by
// every layer that draws GridDrawObj roads: the casing pass binds
// "roadhalohat.png" and draws each casing key in its colour; the fill pass
// binds "roadhat.png" and draws the fill keys (a key of its own texture in
// white, building that texture through the owner on first use) and then the
// overlay keys. Both push the tile transform of the unit: tile units become
// screen units at the frame's level. With masked, the overlay keys (the
// direction marks) are drawn only where the depth buffer is not at its
// nearest: the base map writes the road names' quads there (MaskNames).
#include "framework/layer/BaseLayer.h"
#include "framework/layer/basemap/GridDrawObj.h"
#include "framework/mapcontrol/MapStatus.h"
#include "framework/mapdata/QVDBID.h"

namespace _tamor_framework {

void DrawRoadCasing(const CMapStatus& status, const CQVDBID& id, GridDrawObj* obj);
void DrawRoadFill(CBaseLayer* owner, const CMapStatus& status, const CQVDBID& id, GridDrawObj* obj,
                  bool masked = false);

}  // namespace _tamor_framework
