// libFuzzer target: a unit reply of the map data service handed to the
// online base store in two pieces (cut at the input's first byte), parsed
// and stored into a SQLite store, then every unit of the request checked
// and read back. The input after the first byte is the reply.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/component/VComponentRegistry.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/vmap/QVMDCache.h"
#include "framework/mapdata/vmap/QVMDDataTMP.h"
#include "framework/storage/VDataStorage.h"

using namespace _tamor_framework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string folder = [] {
        char tmpl[] = "/tmp/qvmddatatmp_fuzz_XXXXXX";
        const char* d = mkdtemp(tmpl);
        CVComponentRegistry::Register(_tamor_vi::CVString(kDataStorageSqliteName), CreateDataStorageInstance);
        // Requests need an address to be recorded; sending is stopped, so
        // nothing goes to it.
        CQVDBUrl::SetHost(CQVDBUrl::kMapHost, _tamor_vi::CVString("127.0.0.1:9"));
        return std::string(d ? d : "/tmp") + "/";
    }();
    if (size < 1) return 0;
    static CQVDCCatalog catalogue;
    CQVDBBuffer buffer;
    CQVMDCache cache;
    CQVMDDataTMP store;
    store.kind = 1;
    if (!store.Init(_tamor_vi::CVString(folder.c_str()), _tamor_vi::CVString(), &catalogue, &buffer, &cache, 2, 2000,
                    1 << 24))
        return 0;
    store.Command(302, nullptr);
    store.StopRequest();
    CQVDBID ids[8];
    CQVDBID* list[8];
    for (int i = 0; i < 8; ++i) {
        ids[i].unitDepth = CQVDBID::kUnitDepth;
        ids[i].queryLevel = 17;
        ids[i].unitIndex[3] = i;
        list[i] = &ids[i];
    }
    if (!store.Request(list, 8)) return 0;
    const size_t cut = data[0] < size - 1 ? data[0] : size - 1;
    store.OnData(data + 1, static_cast<int>(cut), store.sequence);
    store.OnData(data + 1 + cut, static_cast<int>(size - 1 - cut), store.sequence);
    for (CQVDBID& id : ids) {
        store.HasUnit(&id);
        delete store.GetUnit(id);
    }
    return 0;
}
