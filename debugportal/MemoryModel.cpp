/*
 * Turns the kernel's meminfo text into figures held by one static model. currentMemory reads the
 * file and passes its text to ReadMeminfo, which gets each figure through Field. The model is
 * updated in place without a lock, so references from earlier calls see the new figures too.
 */
#include "debugportal/MemoryModel.h"

#include <sys/sysinfo.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace lvw {

namespace {

// The kB figure of one meminfo line as whole MB, in 64-bit arithmetic so
// that no machine's memory wraps.
bool Field(const std::string& text, const char* name, float* mb) {
    // The colon keeps "Active" from matching "Active(anon):"; the newline ties the name to a line
    // start.
    const std::string key = std::string("\n") + name + ":";
    // Lets the first line match as well.
    const std::string padded = "\n" + text;
    const size_t at = padded.find(key);
    if (at == std::string::npos) return false;
    unsigned long long kb = 0;
    char unit[8] = {0};
    if (std::sscanf(padded.c_str() + at + key.size(), " %llu %7s", &kb, unit) != 2 || std::string(unit) != "kB")
        return false;
    *mb = static_cast<float>(static_cast<uint64_t>(kb) >> 10);
    return true;
}

}  // namespace

MemoryModel& MemoryModel::currentMemory() {
    static MemoryModel model;
    std::ifstream in("/proc/meminfo");
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in || !model.ReadMeminfo(text.str())) std::fprintf(stderr, "Failed to fetch vm statistics\n");
    return model;
}

bool MemoryModel::ReadMeminfo(const std::string& text) {
    // Locals hold the figures until all four have parsed, so old and new never mix.
    float f = 0, a = 0, i = 0, w = 0;
    if (!Field(text, "MemFree", &f) || !Field(text, "Active", &a) || !Field(text, "Inactive", &i) ||
        !Field(text, "Unevictable", &w))
        return false;
    free_ = f;
    active_ = a;
    inactive_ = i;
    wired_ = w;
    return true;
}

float MemoryModel::realMemory() {
    struct sysinfo si {};
    if (sysinfo(&si) != 0) return 0;
    // totalram counts blocks of mem_unit bytes; widening it first keeps the product 64-bit.
    const uint64_t bytes = static_cast<uint64_t>(si.totalram) * si.mem_unit;
    return static_cast<float>(bytes >> 20);
}

std::string MemoryModel::description() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "free:%.1f,used:%.1f,total:%.1f", freeMemory(), usedMemory(), totalMemory());
    return buf;
}

}  // namespace lvw
