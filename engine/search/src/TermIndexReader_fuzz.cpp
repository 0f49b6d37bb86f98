// libFuzzer target: a term index section, and the postings of the term at
// the front of the input.
#include <cstddef>
#include <cstdint>

#include "engine/search/src/SearchFileProbe.h"
#include "engine/search/src/SearchFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tamor_test::SearchProbeQuestions q;
    const std::size_t at = tamor_test::ParseProbeInput(data, size, &q);
    tamor_fuzz::InputFile f(data + at, size - at);
    navi_engine_search::TermIndexReader terms;
    terms.SetSection(f.file(), 0);
    tamor_test::SearchProbeAnswers a;
    tamor_test::ProbeTerms(terms, q, &a);
    return 0;
}
