#pragma once
// IVTrafficeventlayerInterface: the traffic-event layer as the map control
// sees it; the layer operations only.
#include "framework/layer/BaseLayer.h"

namespace _tamor_framework {

class IVTrafficeventlayerInterface : public CBaseLayer {};

}  // namespace _tamor_framework
