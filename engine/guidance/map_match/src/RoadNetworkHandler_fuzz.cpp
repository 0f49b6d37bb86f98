// libFuzzer target: replies of the road-network service. The first byte
// chooses how many crossings were asked about (1 to 4, bits 0-1) and whether
// the last one names a link the route does not have (bit 2); the rest is the
// reply. A reply that is used leaves fishbones on the route, which are then
// read as the matcher reads them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/guidance/map_match/src/RoadNetworkHandler.h"
#include "engine/guidance/route_plan/Route.h"
#include "testsupport/route/RouteBuilder.h"
#include "vi/vos/VOS.h"

using namespace navi;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const int count = data[0] % 4 + 1;
    const bool stray = (data[0] & 4) != 0;
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);

    // One step a line.
    // clang-format off
    tamor_devkit::RoutePtr route = tamor_devkit::RouteBuilder(116.30, 39.90)
                                     .Step("A").Link({{100, 0}}).Link({{50, 0}})
                                     .Step("B").Link({{0, 200}}).Link({{-30, 40}})
                                     .Build();
    // clang-format on
    const _RP_LinkIdx_t links[4] = {{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 1, 1, 0}};
    CRNCross crosses[4];
    for (int i = 0; i < count; ++i) crosses[i].linkIdx = links[i];
    if (stray) crosses[count - 1].linkIdx = _RP_LinkIdx_t{0, 7, 3, 0};

    CRoadNetworkHandler handler;
    handler.SetRoute(route.get());
    handler.SetRequestedCrosses(crosses, count);
    if (handler.HandleDataSuccess(reply.data(), static_cast<int>(reply.size())) != 1) return 0;
    double sum = 0;
    for (const _RP_LinkIdx_t& idx : links) {
        CRPLink* link = nullptr;
        if (route->GetLinkByIdx(idx, link) != 1) continue;
        for (int i = 0; i < link->fishbones.GetSize(); ++i)
            for (int k = 0; k < link->fishbones[i].shapes.GetSize(); ++k)
                sum += link->fishbones[i].shapes[k].x + link->fishbones[i].value;
    }
    (void)sum;
    return 0;
}
