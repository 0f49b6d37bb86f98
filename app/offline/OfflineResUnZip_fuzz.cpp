// The listing pass of the archive import on any bytes as a zip archive:
// the entries' names and sizes are read and checked, nothing is unpacked
// (the free space reads as unknown, which ends the import after the
// listing).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/offline/OfflineResUnZip.h"
#include "vi/vos/vbase/VCMMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        char name[] = "/tmp/tamor-unzip-fuzz-XXXXXX";
        const char* made = mkdtemp(name);
        return std::string(made ? made : "/tmp");
    }();
    const std::string file = dir + "/a.zip";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    OfflineResUnZip unzip(nullptr);
    unzip.availableDiskSpace = [] { return int64_t(-1); };
    unzip.unZipLocalRes(dir, 1, {"a.zip"});
    std::remove(file.c_str());
    return 0;
}
