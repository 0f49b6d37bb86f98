// The acoustic model reader on arbitrary state maps and model heads: both
// files come with downloaded data. Input starting with 'M' overwrites the
// head of a valid model (read with a valid map); any other input is the
// state map (read with a valid model). What loads must answer look-ups.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "asr/HMMMap.h"
#include "asr/ModelCheck.h"
#include "asr/ReportError.h"
#include "tools/datagen/AsrAcousticModel.h"
#include "tools/datagen/AsrLexicon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> model = [] {
        easr::SetReportStream(std::fopen("/dev/null", "w"));
        return tamor_datagen::AsrAcousticModelBytes(1);
    }();
    static const std::vector<uint8_t> map = tamor_datagen::AsrStateMapBytes();
    static const easr::MONOPHONE mono = [] {
        easr::MONOPHONE m;
        m.names.push_back("");
        for (const auto& n : tamor_datagen::AsrPhones()) m.names.push_back(n);
        m.count = static_cast<uint8_t>(m.names.size());
        m.silIdx = static_cast<uint8_t>(m.GetMonophoneIdx("sil"));
        m.teeIdx = static_cast<uint8_t>(m.GetMonophoneIdx("sp"));
        m.wildIdx = static_cast<uint8_t>(m.GetMonophoneIdx("*"));
        return m;
    }();
    // The check of a model file's bytes, as the readers make it first.
    easr::CheckModelBytes(data, size);
    static easr::HMMMap hmm;
    bool ok;
    if (size > 0 && data[0] == 'M') {
        std::vector<uint8_t> m = model;
        std::memcpy(m.data(), data + 1, std::min(size - 1, std::size_t{easr::kHmmGaussAt}));
        ok = hmm.ReadBytes(m.data(), m.size(), map.data(), map.size(), &mono);
    } else {
        ok = hmm.ReadBytes(model.data(), model.size(), data, size, &mono);
    }
    if (ok) {
        for (int m = 0; m < mono.count; ++m)
            for (int l = 0; l < mono.count; l += 5)
                for (int s = 0; s < 3; ++s)
                    if (m != mono.wildIdx) hmm.GetState(l, m, (l + m) % mono.count, s);
    }
    return 0;
}
