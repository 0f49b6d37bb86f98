#pragma once
// Figures of the running device the portal shows: the CPU use of this
// process's threads.
#include <cstdint>
#include <map>
#include <string>

namespace lvw {

// The CPU use of the process's threads (every entry of /proc/self/task) in
// percent of one core over the wall time since the previous reading (above
// 100 when several cores are busy); 0 at the first reading, -1 when the
// threads cannot be read.
float CPUUsage();

// user + system clock ticks of one thread from its "stat" text; false when
// malformed.
bool ThreadTicks(const std::string& statText, uint64_t* ticks);
// Percent of one core: the ticks spent since the previous reading by the
// threads of now (a thread not seen before counts from 0) over elapsedMs.
float CpuPercent(const std::map<int, uint64_t>& before, const std::map<int, uint64_t>& now, uint64_t elapsedMs,
                 long ticksPerSecond);

}  // namespace lvw
