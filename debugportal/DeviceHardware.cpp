/*
 * Turns the kernel's per-thread tick counters into a CPU percentage. CPUUsage lists the process's
 * threads, has ThreadTicks parse each stat text and CpuPercent compare the result with the
 * previous reading. That reading lives in static variables shared by all callers, so a call
 * measures the time since the last successful one, whoever made it.
 */
#include "debugportal/DeviceHardware.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace lvw {

bool ThreadTicks(const std::string& statText, uint64_t* ticks) {
    // The name in parentheses may hold spaces and parentheses itself.
    const size_t close = statText.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream in(statText.substr(close + 1));
    std::string field;
    // Fields from the third (state) on; utime and stime are the 14th and 15th.
    unsigned long long utime = 0, stime = 0;
    // The state follows the last parenthesis, so counting starts at 3; a text that ends before
    // field 15 is refused and leaves *ticks untouched.
    for (int i = 3; i <= 15; ++i) {
        if (!(in >> field)) return false;
        if (i == 14 || i == 15) {
            char* end = nullptr;
            const unsigned long long v = std::strtoull(field.c_str(), &end, 10);
            // strtoull accepts a minus sign and wraps the value, so a negative number is refused
            // by hand.
            if (*end != '\0' || field[0] == '-') return false;
            (i == 14 ? utime : stime) = v;
        }
    }
    *ticks = static_cast<uint64_t>(utime) + stime;
    return true;
}

float CpuPercent(const std::map<int, uint64_t>& before, const std::map<int, uint64_t>& now, uint64_t elapsedMs,
                 long ticksPerSecond) {
    if (elapsedMs == 0 || ticksPerSecond <= 0) return 0;
    uint64_t spent = 0;
    for (const auto& [tid, ticks] : now) {
        auto it = before.find(tid);
        const uint64_t was = it == before.end() ? 0 : it->second;
        // A counter below the old one, as when an id now belongs to another thread, adds nothing;
        // the unsigned subtraction would wrap.
        if (ticks > was) spent += ticks - was;
    }
    // For example, 25 ticks at 100 a second over 500 ms: 25 * 1000 * 100 / 100 / 500 = 50 percent.
    return static_cast<float>(spent * 1000.0 * 100.0 / static_cast<double>(ticksPerSecond) / elapsedMs);
}

float CPUUsage() {
    static std::mutex mutex;
    static std::map<int, uint64_t> last;
    static std::chrono::steady_clock::time_point lastAt;
    static bool haveLast = false;

    std::map<int, uint64_t> now;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long tid = std::strtol(e->d_name, &end, 10);
        // Passes over "." and "..", which are not numbers.
        if (*end != '\0' || tid <= 0) continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
        std::ostringstream text;
        text << in.rdbuf();
        uint64_t ticks = 0;
        // A thread that ended while we listed is simply left out.
        if (in && ThreadTicks(text.str(), &ticks)) now[static_cast<int>(tid)] = ticks;
    }
    closedir(dir);
    // Returning here keeps the previous reading as the base for the next call.
    if (now.empty()) return -1;

    const auto at = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex);
    float percent = 0;
    if (haveLast) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - lastAt).count();
        percent = CpuPercent(last, now, static_cast<uint64_t>(ms), sysconf(_SC_CLK_TCK));
    }
    last = std::move(now);
    lastAt = at;
    haveLast = true;
    return percent;
}

}  // namespace lvw
