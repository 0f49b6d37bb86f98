// The user-word reader on arbitrary text, then look-ups of what it read and
// of words it does not have.
#include <cstddef>
#include <cstdint>
#include <string>

#include "asr/MONOPHONE.h"
#include "asr/MemPool.h"
#include "asr/ReportError.h"
#include "asr/Scramble.h"
#include "asr/USER.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and kept for the later ones, so the pools and the phone set are
    // made once; reports go to /dev/null.
    static easr::MONOPHONE* mono = [] {
        easr::SetReportStream(std::fopen("/dev/null", "w"));
        easr::MemPool::AddStandardPools();
        auto* m = new easr::MONOPHONE;
        std::string names;
        for (const char* n : {"sil", "sp", "*", "a", "b", "zh", "NG"}) {
            for (const char* p = n; *p; ++p) names += static_cast<char>(easr::ScrambleByte(static_cast<uint8_t>(*p)));
            names += static_cast<char>(easr::ScrambleByte(0));
        }
        m->ReadFromDict(reinterpret_cast<const uint8_t*>(names.data()), names.size());
        return m;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    easr::USER user;
    user.ReadText(text);
    user.CheckWhole("fuzz");
    easr::LIST list{};
    const std::size_t tab = text.find('\t');
    // When the text starts with an entry, this looks up that entry's word: "ab\ta sp" asks for
    // "ab". Without a tab the empty word is asked for.
    user.GetWdPron(text.substr(0, tab == std::string::npos ? 0 : tab).c_str(), *mono, &list);
    user.GetWdPron("zz", *mono, &list);
    // Emptied before returning, so that entries do not pile up from input to input.
    easr::LIST::FreeAll(&list, 0);
    return 0;
}
