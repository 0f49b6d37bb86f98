// The dictionary reader with its phone set on arbitrary bytes: model files
// come with downloaded data. Whatever it takes must answer look-ups safely.
#include <cstddef>
#include <cstdint>

#include "asr/MemPool.h"
#include "asr/PRONDICT.h"
#include "asr/ReportError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool pools = [] {
        easr::SetReportStream(std::fopen("/dev/null", "w"));
        return easr::MemPool::AddStandardPools() == 1;
    }();
    if (!pools) return 0;
    easr::PRONDICT dict;
    if (dict.ReadBytes(data, size) == 1) {
        easr::LIST list{};
        for (const char* phrase : {"北京", "KTV", "和行", "110", "a b", "导航到长安路"})
            dict.GetPhrasePron(phrase, &list, 10);
        easr::LIST::FreeAll(&list, 0);
    }
    return 0;
}
