// libFuzzer target: a resource pack from outside, as the installed pack and
// as an update merged into a good one. Every entry the index admits is read
// whole, the JSON tables are loaded, and the merge output is opened again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/style/ResPack.h"
#include "framework/style/StyleSet.h"
#include "vi/vos/VOS.h"

using namespace _tamor_framework;
using _tamor_vi::CVString;

namespace {

std::string g_dir;  // ends in "/"

void Put(const std::string& name, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen((g_dir + name).c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

CVString Path(const char* name) { return CVString((g_dir + name).c_str()); }

void ReadAll(const CVResPack& pack) {
    _tamor_vi::CVArray<CVString, CVString&> names;
    pack.GetNames(names);
    for (int k = 0; k < names.GetSize(); ++k) {
        const int n = pack.GetFileSize(names[k]);
        if (n < 0) std::abort();
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        if (!pack.ReadFile(names[k], buf.data(), n)) std::abort();  // the index admitted it
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    char tmpl[] = "/tmp/respack-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    g_dir = std::string(tmpl) + "/";
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_dir, ec);
    });
    // The good pack an update is merged into: entries "a" and "b".
    static const char kIndex[] = "{\"ua\":0,\"files\":[{\"n\":\"a\",\"p\":0,\"l\":2},{\"n\":\"b\",\"p\":2,\"l\":3}]}";
    std::vector<uint8_t> base = {'R', 'S', 1, 0, 0, 0, 1, 0, 0, 0, sizeof kIndex - 1, 0, 0, 0};
    base.resize(46, 0);
    base.insert(base.end(), kIndex, kIndex + sizeof kIndex - 1);
    for (char c : std::string("AABBB")) base.push_back(static_cast<uint8_t>(c));
    Put("base.rs", base.data(), base.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Put("ResPack.rs", data, size);
    {
        CVStyleSet set;
        if (set.GetPack().Open(Path("ResPack.rs")) == kResPackOpened) {
            ReadAll(set.GetPack());
            set.LoadExtStyle();
            set.GetPointStyle(1);
            set.GetLineStyle(60);
        }
    }
    Put("update.rs", data, size);
    std::remove((g_dir + "out.rs").c_str());
    if (CVResPack::Merge(Path("base.rs"), Path("update.rs"), Path("out.rs")) == 1) {
        CVResPack out;
        if (out.Open(Path("out.rs")) == kResPackOpened) ReadAll(out);
    }
    return 0;
}
