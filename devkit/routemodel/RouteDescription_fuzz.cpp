// libFuzzer target: route descriptions as `tamor-navi guide --route` reads
// them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "devkit/routemodel/RouteDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    std::string why;
    tamor_devkit::RoutePtr route = tamor_devkit::ParseRouteDescription(reinterpret_cast<const char*>(data), size, &why);
    // A route built is a whole route; a refusal says why.
    if (!route && why.empty()) __builtin_trap();
    return 0;
}
