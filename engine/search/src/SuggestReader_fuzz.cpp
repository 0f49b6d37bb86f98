// libFuzzer target: a suggestion section, and the completions of the
// characters at the front of the input and of their first one.
#include <cstddef>
#include <cstdint>

#include "engine/search/src/SearchFileProbe.h"
#include "engine/search/src/SearchFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tamor_test::SearchProbeQuestions q;
    const std::size_t at = tamor_test::ParseProbeInput(data, size, &q);
    if (!q.typed.empty() && q.typed[0].size() > 1) q.typed.push_back(q.typed[0].substr(0, 1));
    tamor_fuzz::InputFile f(data + at, size - at);
    navi_engine_search::SuggestReader suggest;
    suggest.SetSection(f.file(), 0);
    tamor_test::SearchProbeAnswers a;
    tamor_test::ProbeSuggestions(suggest, q, &a);
    return 0;
}
