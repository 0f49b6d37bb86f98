// libFuzzer target: the synonym and stop-word files. The questions at the
// front of the input give the word looked up; the rest is written as both
// "synterm.dat" and "stopword.dat" of a folder.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "engine/search/src/SearchFileProbe.h"
#include "engine/search/src/SearchFuzzSupport.h"
#include "vi/vos/vbase/VString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string g_dir = "/tmp/tamor-synterm-fuzz-" + std::to_string(getpid()) + "/";
    static const bool made = mkdir(g_dir.c_str(), 0700) == 0 || errno == EEXIST;
    if (!made) return 0;
    tamor_test::SearchProbeQuestions q;
    const std::size_t at = tamor_test::ParseProbeInput(data, size, &q);
    for (const char* name : {"synterm.dat", "stopword.dat"}) {
        std::FILE* f = std::fopen((g_dir + name).c_str(), "wb");
        if (!f) return 0;
        if (size > at) std::fwrite(data + at, 1, size - at, f);
        std::fclose(f);
    }
    std::vector<std::string> words;
    for (const std::string& t : q.terms) words.push_back(t.substr(0, t.find('\0')));
    words.push_back("a");
    tamor_test::ProbeLanguageFiles(_tamor_vi::CVString(g_dir.c_str()), words);
    return 0;
}
