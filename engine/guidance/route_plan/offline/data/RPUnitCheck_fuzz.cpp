// libFuzzer target: district route units (calc and region, plain and
// deflated) through the same load-and-walk path the route database uses.
#include <cstddef>
#include <cstdint>

#include "engine/guidance/route_plan/offline/data/RPUnitCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    navi::RPLoadUnitImage(data, size);
    return 0;
}
