#pragma once
// IVBasemaplayerInterface: the base-map layer as the map control sees it,
// the layer operations plus the buildings' draw pass and the satellite
// switch (which the control reaches as an IVSatelliteSwitch).
#include "framework/layer/BaseLayer.h"
#include "framework/layer/LayerOperations.h"

namespace _tamor_framework {

class IVBasemaplayerInterface : public CBaseLayer, public IVSatelliteSwitch {
public:
    // The buildings of the drawn data, after everything else; 0.
    virtual int DrawHouses(CMapStatus& status) = 0;
    // show non-zero: the vector map over satellite imagery, with lines and
    // areas only when roads is non-zero; 0: the vector map alone.
    int ShowSatelliteMap(int show, int roads) override = 0;
};

}  // namespace _tamor_framework
