// `tamor-navi demo`: the main job, as far as the system is built.
#include <cstdio>

#include "cli/Command.h"

namespace tamor_cli {

std::vector<std::string> BuildFeatures() {
    return {"base-core"};
}

static int RunDemo(const std::vector<std::string>&) {
    std::printf("tamor-navi demo\n");
    std::printf("features:");
    for (const auto& f : BuildFeatures()) std::printf(" %s", f.c_str());
    std::printf("\n");
    return 0;
}

static TamorCommand demoCmd("demo", "demo", "run the demonstration of what is built", RunDemo);

}  // namespace tamor_cli
