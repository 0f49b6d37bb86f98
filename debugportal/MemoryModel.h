#pragma once
// Memory figures of the machine in MB: free, active, inactive and wired
// (unevictable) from /proc/meminfo, the physical memory from sysinfo. One
// shared model, refreshed by currentMemory on the main thread.
#include <cstdint>
#include <string>

namespace lvw {

class MemoryModel {
public:
    // The shared model after a refresh from /proc/meminfo. When it cannot be
    // read, "Failed to fetch vm statistics" goes to standard error and the
    // figures keep their last values.
    static MemoryModel& currentMemory();

    // Reads the figures from a meminfo text ("MemFree:  123 kB" lines);
    // false when one of the four is missing or malformed (nothing changes).
    bool ReadMeminfo(const std::string& text);

    float freeMemory() const { return free_; }
    float activeMemory() const { return active_; }
    float inactiveMemory() const { return inactive_; }
    float wireMemory() const { return wired_; }
    void setFreeMemory(float v) { free_ = v; }
    void setActiveMemory(float v) { active_ = v; }
    void setInactiveMemory(float v) { inactive_ = v; }
    void setWireMemory(float v) { wired_ = v; }

    // active + inactive + wired; used + free.
    float usedMemory() const { return active_ + inactive_ + wired_; }
    float totalMemory() const { return usedMemory() + free_; }
    // The machine's physical memory in whole MB; 0 when unknown.
    static float realMemory();
    // "free:%.1f,used:%.1f,total:%.1f".
    std::string description() const;

private:
    float free_ = 0, active_ = 0, inactive_ = 0, wired_ = 0;
};

}  // namespace lvw
