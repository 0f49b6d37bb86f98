#pragma once
// Saving the map view's next frame as a PNG: the control writes its
// screenshot within the frame the host draws now and reports it with
// message 4000.
#include <string>

#include "devkit/mapview/MapViewHost.h"
#include "framework/mapcontrol/IVMapbaseInterface.h"

namespace tamor_cli {

// true when the PNG was written within timeoutMs; false when the control
// reported a failure or nothing came.
bool SaveMapFrame(tamor_test::MapViewHost& host, _tamor_framework::IVMapbaseInterface& control, const std::string& path,
                  int timeoutMs);

}  // namespace tamor_cli
