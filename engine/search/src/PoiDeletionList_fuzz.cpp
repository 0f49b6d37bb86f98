// libFuzzer target: a province's deletion file; what loads must hold
// ascending lists within their counts.
#include <cstddef>
#include <cstdint>

#include "engine/search/src/PoiFile.h"
#include "engine/search/src/SearchFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tamor_fuzz::InputFile f(data, size);
    navi_engine_search::PoiDeletionList d;
    if (d.Load(f.file())) {
        for (unsigned j = 0; j < navi_engine_search::kPoiFilesMax; ++j) {
            const uint32_t* list = d.List(j);
            for (unsigned k = 1; k < d.Count(j); ++k)
                if (list[k - 1] >= list[k]) __builtin_trap();
            if (d.Count(j)) d.Contains(j, list[d.Count(j) / 2]);
        }
    } else if (d.Count(0) || d.List(0)) {
        __builtin_trap();
    }
    return 0;
}
