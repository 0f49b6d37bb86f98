// libFuzzer target: a whole POI file as the per-province search opens it
// (header, records and area lists, term index, UID index, suggestions),
// asked the questions at the front of the input.
#include <cstddef>
#include <cstdint>

#include "engine/search/src/SearchFileProbe.h"
#include "engine/search/src/SearchFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tamor_test::SearchProbeQuestions q;
    const std::size_t at = tamor_test::ParseProbeInput(data, size, &q);
    tamor_fuzz::InputFile f(data + at, size - at);
    tamor_test::ProbePoiFile(f.file(), nullptr, q);
    return 0;
}
