// The earlier version's configuration file, which Init takes in once: the
// input is the file's bytes (read as the 316-byte record when it has that
// size and format number, as a JSON text otherwise). Each run opens a fresh
// configuration store that takes the file in and deletes it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/component/VComponentRegistry.h"
#include "framework/storage/VDataStorage.h"
#include "framework/sysconfig/VSysConfig.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VFileReplacer.h"

namespace {

using _tamor_framework::CVComponentRegistry;
using _tamor_vi::CVString;

const std::string& Folder() {
    static const std::string folder = [] {
        _tamor_vi::VOSInit();
        CVComponentRegistry::Register(CVString(_tamor_framework::kDataStorageSqliteName),
                                      _tamor_framework::CreateDataStorageInstance);
        CVComponentRegistry::Register(CVString(_tamor_framework::kSysConfigName),
                                      _tamor_framework::CreateSysConfigInstance);
        char tmpl[] = "/tmp/sysconfig-fuzz-XXXXXX";
        const char* made = mkdtemp(tmpl);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = Folder();
    const std::string path = folder + "/legacy.cfg";
    if (!_tamor_vi::CVFileReplacer::WriteWhole(path, data, size)) return 0;
    void* out = nullptr;
    if (CVComponentRegistry::CreateInstance(CVString(_tamor_framework::kSysConfigName),
                                            CVString(_tamor_framework::kSysConfigClassId), &out) != 0 ||
        !out)
        return 0;
    auto* config = static_cast<_tamor_framework::IVSysConfigInterface*>(out);
    config->Init(CVString(folder.c_str()), CVString("sysconfig"), CVString("fifo"), 16, 20480, -1,
                 CVString(path.c_str()));
    config->Release();
    return 0;
}
