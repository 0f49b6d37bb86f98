/*
 * Answers questions about the device by reading the platform layer, the file system and the clock
 * anew on each call; nothing is cached. Several queries come in pairs: a function taking its input
 * as arguments does the work, and a short one feeds it the real device's values, so the rules can
 * be tried with made-up input. Failures come back as special values rather than exceptions, and
 * these differ from one query to the next, so callers must check for the right one.
 */
#include "app/common/DeviceInfo.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "platform/file/RegularFile.h"

namespace qnavi {

namespace {

using tamor_platform::Device;
using tamor_platform::DeviceKind;
using tamor_platform::DisplayInfo;

struct NameCode {
    const char* name;
    int code;
};

// Hardware names and their codes.
const NameCode kModels[] = {
    {"iPhone1,1", kDeviceIPhone},   {"iPhone1,2", kDeviceIPhone3G}, {"iPhone2,1", kDeviceIPhone21},
    {"iPhone3,1", kDeviceIPhone31}, {"iPod1,1", kDeviceIPod1},      {"iPod2,1", kDeviceIPod2},
    {"iPod3,1", kDeviceIPod3},      {"iPod4,1", kDeviceIPod4},      {"iPad1,1", kDeviceIPad},
    {"i386", kDeviceSimulator},     {"x86_64", kDeviceSimulator},
};

// Model names the platform reports, then machine names, for detectDevice.
const NameCode kDeviceModels[] = {
    {"iPhone Simulator", kDeviceSimulator}, {"iPad", kDeviceIPad},  {"iPod Touch", kDeviceIPod1},
    {"iPod touch", kDeviceIPod1},           {"iPod", kDeviceIPod1},
};
const NameCode kDeviceMachines[] = {
    {"iPhone1,1", kDeviceIPhone},
    {"iPhone1,2", kDeviceIPhone3G},
    {"iPhone2,1", kDeviceIPhone21},
    {"iPhone3,1", kDeviceIPhone31},
};

const double kMemoryUnknown = 2147483647.0;

}  // namespace

std::string DeviceInfo::platform() { return Device::Model(); }

int DeviceInfo::detectModelFor(const std::string& hardwareName) {
    for (const NameCode& m : kModels)
        if (hardwareName == m.name) return m.code;
    // Names are compared whole, so a model missing from the table ends up here.
    return kDeviceOther;
}

int DeviceInfo::detectModel() { return detectModelFor(platform()); }

unsigned DeviceInfo::detectDeviceFor(const std::string& modelName, const std::string& machine) {
    for (const NameCode& m : kDeviceModels)
        if (modelName == m.name) return static_cast<unsigned>(m.code);
    // Reached when the model name is unknown; a known model name wins over the machine name.
    for (const NameCode& m : kDeviceMachines)
        if (machine == m.name) return static_cast<unsigned>(m.code);
    return kDeviceOther;
}

// Linux reports no separate model name: the machine name stands for both.
unsigned DeviceInfo::detectDevice() { return detectDeviceFor(platform(), platform()); }

bool DeviceInfo::isIPodTouch() {
    const unsigned d = detectDevice();
    return d == kDeviceIPod1 || d == kDeviceIPad;
}

bool DeviceInfo::isOS4() {
    const std::string p = platform();
    // The comma ends the major number: "iPhone4,1" matches, "iPhone41,1" does not.
    return p.find("iPod4,") != std::string::npos || p.find("iPhone4,") != std::string::npos;
}

bool DeviceInfo::isEmulator() { return detectModel() == kDeviceSimulator; }

std::string DeviceInfo::deviceNameFor(unsigned device, bool retina) {
    switch (device) {
        case kDeviceSimulator:
            return retina ? "iPhone 4G" : "iPhone Simulator";
        case kDeviceIPod1:
            return "iPod Touch";
        case kDeviceIPhone:
            return "iPhone";
        case kDeviceIPhone3G:
            return "iPhone 3G";
        default:
            return "Unknown";
    }
}

std::string DeviceInfo::returnDeviceName(bool retina) { return deviceNameFor(detectDevice(), retina); }

bool DeviceInfo::isRetinaScreen() {
    const DisplayInfo d = Device::Display();
    return d.scale > 0 && d.scale == 2;
}

std::string DeviceInfo::getSystemVersion() {
    char buf[64];
    // strtof stops at the second dot, so "6.1.3" becomes "6.100000"; text that does not start with
    // a number gives "0.000000".
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(std::strtof(Device::OSVersion().c_str(), nullptr)));
    return buf;
}

ScreenSize DeviceInfo::getScreenSize() {
    const DisplayInfo d = Device::Display();
    if (d.scale <= 0) return {};
    // Points times scale: 320 by 480 at scale 2 gives 640 by 960.
    return {d.width * d.scale, d.height * d.scale};
}

std::string DeviceInfo::getChannelIDIn(const std::string& packageDir, std::string* why) {
    std::string dir = packageDir;
    // Drops one trailing slash so that the joined path has a single separator.
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    const std::string path = dir + "/channel";
    struct stat st {};
    // A missing file is an ordinary case and leaves why untouched. Other stat errors go on to the
    // open below, which supplies the reason.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return "faild";  // a package without one
    std::string failure;
    std::FILE* in = tamor_platform::OpenRegularFileForReading(path, &failure);
    if (!in) {
        if (why) *why = failure;
        return "faild";
    }
    std::string text;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) text.append(buf, n);
    const bool failed = std::ferror(in) != 0;
    // Saved before fclose, which may overwrite errno.
    const int e = errno;
    std::fclose(in);
    if (failed) {
        if (why) *why = path + ": " + std::strerror(e);
        return "faild";
    }
    // Tested before line breaks are removed, so a file holding nothing but line breaks returns an
    // empty string, not "faild".
    if (text.empty()) return "faild";
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

std::string DeviceInfo::getChannelID() { return getChannelIDIn(Device::AppPackageDirectory()); }

int DeviceInfo::getSystemTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0: 100, 2 and 5 give 20000000 + 300 + 5 = 20000305.
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

std::string DeviceInfo::getSystemTimeStamp() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    char buf[64];
    // Dividing by 1000.0 keeps fractions of a millisecond: 2 s and 500250 us give "2500.250000".
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(tv.tv_sec) * 1000.0 + tv.tv_usec / 1000.0);
    return buf;
}

namespace UIDevice {

int screenTypeFor(const DisplayInfo& display) {
    if (display.kind == DeviceKind::Tablet) return display.scale > 0 ? 5 : 4;
    if (display.kind == DeviceKind::Other) return 1;
    double height = display.height;
    // The limits below are in pixels: 568 points at scale 2 make 1136 and give 3, while 480 make
    // 960 and give 2. Without a scale the height is used as it is.
    if (display.scale > 0) height *= display.scale;
    if (height <= 480) return 1;
    if (height >= 1136) return 3;
    return 2;
}

int currentScreenType() { return screenTypeFor(Device::Display()); }

double availableMemoryFrom(const std::string& meminfoPath) {
    std::ifstream in(meminfoPath);
    std::string line;
    while (std::getline(in, line)) {
        long long kb = 0;
        // The blank in the format matches any run of spaces, and lines with another label convert
        // nothing. 2048 kB gives 2.0.
        if (std::sscanf(line.c_str(), "MemFree: %lld kB", &kb) == 1) return static_cast<double>(kb) / 1024.0;
    }
    // Also reached when the file cannot be opened, because the first getline then fails.
    return kMemoryUnknown;
}

double availableMemory() { return availableMemoryFrom("/proc/meminfo"); }

int64_t availableDiskSpaceAt(const std::string& path) {
    struct statvfs st;
    if (statvfs(path.c_str(), &st) != 0) return -1;
    // Both factors are widened before multiplying, so the product is computed in 64 bits. f_bfree
    // includes blocks the file system reserves for privileged users.
    return static_cast<int64_t>(st.f_bfree) * static_cast<int64_t>(st.f_frsize);
}

int64_t availableDiskSpace() { return availableDiskSpaceAt(Device::DocumentsDirectory()); }

double totalDiskSpaceAt(const std::string& path) {
    struct statvfs st;
    // Failure gives 0 here but -1 for the free space above.
    if (statvfs(path.c_str(), &st) != 0) return 0;
    return static_cast<double>(st.f_blocks) * static_cast<double>(st.f_frsize);
}

double totalDiskSpace() { return totalDiskSpaceAt(Device::DocumentsDirectory()); }

}  // namespace UIDevice

}  // namespace qnavi
