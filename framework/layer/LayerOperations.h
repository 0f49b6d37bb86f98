#pragma once
// Operations that only some layers have beyond CBaseLayer's slots. The map
// control reaches them through these interfaces, which the layers that have
// them implement besides CBaseLayer; a layer without one is simply not
// asked.
#include "framework/mapcontrol/MapStatus.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VPoint.h"

namespace _tamor_framework {

// The base-map and POI-mark layers: the satellite switch of the control.
class IVSatelliteSwitch {
public:
    virtual int ShowSatelliteMap(int show, int second) = 0;

protected:
    virtual ~IVSatelliteSwitch() {}
};

// Popup layers: data from the logic layer, and whether a tap hit a popup.
class IVPopupLayerOperations {
public:
    virtual int AddPopupData(_tamor_vi::CVBundle& bundle) = 0;
    virtual int IsPressedOnPopup(CMapStatus& status, _tamor_vi::CVPoint& point) = 0;

protected:
    virtual ~IVPopupLayerOperations() {}
};

// Item layers: data from the logic layer.
class IVItemLayerOperations {
public:
    virtual int AddItemData(_tamor_vi::CVBundle& bundle) = 0;

protected:
    virtual ~IVItemLayerOperations() {}
};

// The traffic layer: historical traffic of a week day and hour.
class IVHistoryTrafficLayer {
public:
    virtual int ShowHistoryTraffic(int week, int hour) = 0;

protected:
    virtual ~IVHistoryTrafficLayer() {}
};

}  // namespace _tamor_framework
