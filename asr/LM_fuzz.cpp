// The language-model reader on arbitrary bytes, then every cost and text it
// can be asked for (capped for large models).
#include <cstddef>
#include <cstdint>

#include "asr/LM.h"
#include "asr/ReportError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        easr::SetReportStream(std::fopen("/dev/null", "w"));
        return true;
    }();
    (void)quiet;
    static easr::LM lm;
    if (lm.ReadBytes(data, size) == 1) {
        const int n = lm.m_nWd < 24 ? lm.m_nWd : 24;
        for (int h = 0; h < n; ++h)
            for (int w = 0; w < n; ++w) {
                lm.Bigram(h, w);
                lm.Trigram(w, h, (h + w) % n);
                lm.WordText(w + 1);
            }
        lm.StartBigram(0);
    }
    return 0;
}
