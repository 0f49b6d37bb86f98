// `tamor-navi devinfo`: what the application learns about the device it runs
// on, as one JSON object: model codes, screen type, the package's channel,
// system version, date, free memory and disk, and the process's own memory
// and CPU load.
#include <cjson/cJSON.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/common/DeviceInfo.h"
#include "cli/Command.h"
#include "platform/device/Device.h"

namespace tamor_cli {

namespace {

using tamor_platform::Device;
using tamor_platform::DisplayInfo;

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "WxH@S": points and scale, as the screen record has them.
bool ParseScreen(const std::string& s, DisplayInfo* d) {
    int w = 0, h = 0;
    double scale = 0;
    char extra = 0;
    if (std::sscanf(s.c_str(), "%dx%d@%lf%c", &w, &h, &scale, &extra) != 3) return false;
    if (w < 100 || h < 100 || w > 4096 || h > 4096 || !(scale >= 1 && scale <= 4)) return false;
    d->width = w;
    d->height = h;
    d->scale = scale;
    return true;
}

// Resident memory of this process in megabytes (/proc/self/statm); 0 when
// it cannot be read.
int AppMemoryMegabytes() {
    std::ifstream in("/proc/self/statm");
    long long size = 0, resident = 0;
    if (!(in >> size >> resident)) return 0;
    return static_cast<int>((resident * sysconf(_SC_PAGESIZE)) >> 20);
}

// CPU load of this process in percent: its CPU time (/proc/self/stat) over
// the time since it started (/proc/uptime); -1 when either can't be read.
double CpuLoadPercent() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    // The command name in parentheses may hold blanks: fields follow its ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0, start = 0;
    for (int i = 3; rest >> field; ++i) {
        if (i == 14) utime = std::strtod(field.c_str(), nullptr);
        if (i == 15) stime = std::strtod(field.c_str(), nullptr);
        if (i == 22) {
            start = std::strtod(field.c_str(), nullptr);
            break;
        }
    }
    std::ifstream up("/proc/uptime");
    double uptime = 0;
    if (!(up >> uptime)) return -1;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double elapsed = uptime - start / ticks;
    if (ticks <= 0 || elapsed <= 0) return 0;
    return (utime + stime) / ticks / elapsed * 100;
}

OptionSpec DevinfoSpec() {
    OptionSpec s("devinfo", "print what the application knows about the device, as JSON");
    s.Value("package", "DIR", "the application package (its \"channel\" file)")
        .Value("library", "DIR", "the application's Library folder")
        .Value("screen", "WxH@S", "screen in points and its scale (default 320x480@2)")
        .Notes(
            "Disk figures are those of the file system of the Documents folder ($TAMOR_DOCUMENTS);\n"
            "memory figures are in megabytes, disk figures in bytes.\n");
    return s;
}

int RunDevinfo(const Args& a) {
    const OptionSpec spec = DevinfoSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    if (!a.Has("package") || a.Get("package").empty()) return UsageError(spec, "--package DIR is required");
    const std::string package = a.Get("package");
    if (!IsFolder(package)) {
        std::fprintf(stderr, "tamor-navi devinfo: %s: no such folder\n", package.c_str());
        return 1;
    }
    if (a.Has("library")) {
        if (a.Get("library").empty()) return UsageError(spec, "--library: the folder name is empty");
        setenv("TAMOR_LIBRARY", a.Get("library").c_str(), 1);
    }
    setenv("TAMOR_APP_PACKAGE", package.c_str(), 1);
    if (a.Has("screen")) {
        DisplayInfo display = Device::Display();
        if (!ParseScreen(a.Get("screen"), &display))
            return UsageError(spec, "--screen: expected WxH@S such as 320x568@2, got \"" + a.Get("screen") + "\"");
        Device::SetDisplay(display);
    }

    using qnavi::DeviceInfo;
    namespace UIDevice = qnavi::UIDevice;
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "model", DeviceInfo::detectModel());
    cJSON_AddBoolToObject(o, "emulator", DeviceInfo::isEmulator());
    cJSON_AddStringToObject(o, "deviceName", DeviceInfo::returnDeviceName(DeviceInfo::isRetinaScreen()).c_str());
    cJSON_AddNumberToObject(o, "screenType", UIDevice::currentScreenType());
    cJSON_AddStringToObject(o, "channel", DeviceInfo::getChannelIDIn(package).c_str());
    cJSON_AddStringToObject(o, "systemVersion", DeviceInfo::getSystemVersion().c_str());
    cJSON_AddNumberToObject(o, "date", DeviceInfo::getSystemTime());
    cJSON_AddNumberToObject(o, "freeMemory", UIDevice::availableMemory());
    cJSON_AddNumberToObject(o, "freeDisk", static_cast<double>(UIDevice::availableDiskSpace()));
    cJSON_AddNumberToObject(o, "totalDisk", UIDevice::totalDiskSpace());
    cJSON_AddNumberToObject(o, "appMemory", AppMemoryMegabytes());
    cJSON_AddNumberToObject(o, "cpu", CpuLoadPercent());
    char* text = cJSON_PrintUnformatted(o);
    std::printf("%s\n", text ? text : "{}");
    cJSON_free(text);
    cJSON_Delete(o);
    return FinishOutput(0, "devinfo");
}

}  // namespace

static TamorCommand devinfoCmd("devinfo", DevinfoSpec, RunDevinfo);

}  // namespace tamor_cli
