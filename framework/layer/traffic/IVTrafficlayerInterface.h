#pragma once
// IVTrafficlayerInterface: the traffic layer as the map control sees it, the
// layer operations plus the historical time, which the control reaches as
// an IVHistoryTrafficLayer (ShowHistoryTraffic forwards to SetHistoryTime).
#include "framework/layer/BaseLayer.h"
#include "framework/layer/LayerOperations.h"

namespace _tamor_framework {

class IVTrafficlayerInterface : public CBaseLayer, public IVHistoryTrafficLayer {
public:
    // Week 1 to 7 and hour 0 to 23 of historical traffic; 0 and 0 return to
    // real time. 1, or 0 without a traffic data kind.
    virtual int SetHistoryTime(int week, int hour) = 0;
    int ShowHistoryTraffic(int week, int hour) override { return SetHistoryTime(week, hour); }
};

}  // namespace _tamor_framework
