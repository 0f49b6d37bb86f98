// libFuzzer target: a UID index section (direct table or range tables),
// and the uid at the front of the input looked up in it.
#include <cstddef>
#include <cstdint>

#include "engine/search/src/SearchFileProbe.h"
#include "engine/search/src/SearchFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tamor_test::SearchProbeQuestions q;
    const std::size_t at = tamor_test::ParseProbeInput(data, size, &q);
    // Neighbours of the uid as well: keys beside a stored one.
    if (!q.uids.empty())
        for (uint64_t d : {1ull, 2ull, 65521ull}) q.uids.push_back(q.uids[0] + d);
    tamor_fuzz::InputFile f(data + at, size - at);
    navi_engine_search::UidIndexReader uid;
    uid.SetSection(f.file(), 0);
    tamor_test::SearchProbeAnswers a;
    tamor_test::ProbeUids(uid, q, &a);
    return 0;
}
