// libFuzzer target: district route units (calc and region, plain and
// deflated) through the same load-and-walk path the route database uses.
#include <cstddef>
#include <cstdint>

#include "engine/guidance/route_plan/offline/data/RPUnitCheck.h"
#include "vi/vos/VOS.h"

// The code-page tables and the rest of the base library, as the program
// starts them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    navi::RPLoadUnitImage(data, size);
    return 0;
}
