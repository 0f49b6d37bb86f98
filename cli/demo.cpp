// `tamor-navi demo`: the main job, as far as the system is built.
#include <cstdio>
#include <vector>

#include "cli/Command.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"

namespace tamor_cli {

std::vector<std::string> BuildFeatures() {
    return {"base-core"};
}

// The engine's text round trip: GBK bytes and UTF-8 bytes into CVString
// (UTF-16) and out again as UTF-8 for the terminal.
static void DemoText() {
    using _tamor_vi::CVCMMap;
    using _tamor_vi::CVString;
    CVCMMap::LoadCodePageTables();
    auto print = [](const char* label, int inBytes, const CVString& s) {
        std::vector<unsigned char> utf8(CVCMMap::StringToUtf8(s, nullptr, 0) + 1, 0);
        CVCMMap::StringToUtf8(s, utf8.data(), static_cast<int>(utf8.size()));
        std::printf("text: %s, %d bytes -> %d UTF-16 units: %s\n", label, inBytes, s.GetLength(),
                    reinterpret_cast<const char*>(utf8.data()));
    };

    const char gbk[] = "\xB1\xB1\xBE\xA9\xCA\xD0\xBA\xA3\xB5\xED\xC7\xF8";  // a district name in GBK
    print("GBK", static_cast<int>(sizeof gbk - 1), CVString(gbk));

    const char utf8[] = u8"前方300米右转";
    CVString prompt;
    CVCMMap::Utf8ToString(prompt, reinterpret_cast<const unsigned char*>(utf8), -1);
    print("UTF-8", static_cast<int>(sizeof utf8 - 1), prompt);
}

static int RunDemo(const std::vector<std::string>&) {
    std::printf("tamor-navi demo\n");
    std::printf("features:");
    for (const auto& f : BuildFeatures()) std::printf(" %s", f.c_str());
    std::printf("\n");
    DemoText();
    return 0;
}

static TamorCommand demoCmd("demo", "demo", "run the demonstration of what is built", RunDemo);

}  // namespace tamor_cli
