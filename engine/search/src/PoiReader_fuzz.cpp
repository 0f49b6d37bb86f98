// libFuzzer target: a POI record section on its own (records, locators,
// district cell lists as area postings, rectangles, cell points).
#include <cstddef>
#include <cstdint>

#include "engine/search/src/SearchFileProbe.h"
#include "engine/search/src/SearchFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tamor_fuzz::InputFile f(data, size);
    navi_engine_search::PoiReader poi;
    poi.SetSection(f.file(), 0);
    tamor_test::SearchProbeAnswers a;
    tamor_test::ProbeRecords(poi, &a);
    return 0;
}
