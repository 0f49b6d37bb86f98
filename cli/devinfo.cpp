// `tamor-navi devinfo`: what the application learns about the device it runs
// on, as one JSON object: model codes, screen type, the package's channel,
// system version, date, free memory and disk, and the process's own memory
// and CPU load.
#include <cjson/cJSON.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/common/DeviceInfo.h"
#include "app/common/KFLoger.h"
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

OptionSpec DevinfoSpec() {
    OptionSpec s("devinfo", "print what the application knows about the device, as JSON");
    s.Value("package", "DIR", "the application package (its \"channel\" file)")
        .Value("library", "DIR", "the application's Library folder")
        .Value("screen", "WxH@S", "screen in points and its scale (default 320x480@2)")
        .Value("log", "N",
               "record N saved lines through the logger (echoed to stderr unless the log cannot be written), add "
               "\"logFile\"")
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
    // A channel file that is there but cannot be read (a FIFO, a device,
    // no permission) is said, not printed as a missing one.
    std::string channelWhy;
    const std::string channel = qnavi::DeviceInfo::getChannelIDIn(package, &channelWhy);
    if (!channelWhy.empty()) {
        std::fprintf(stderr, "tamor-navi devinfo: %s\n", channelWhy.c_str());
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

    long logCount = 0;
    if (a.Has("log")) {
        const std::string n = a.Get("log");
        char* end = nullptr;
        logCount = std::strtol(n.c_str(), &end, 10);
        if (n.empty() || *end != '\0' || logCount < 0 || logCount > 100000)
            return UsageError(spec, "--log: expected a count from 0 to 100000, got \"" + n + "\"");
    }

    std::string logFile;
    if (a.Has("log")) {
        // Records go out in batches of ten; what waits at exit is not
        // written, as an application killed at that moment would lose it.
        // The echo is held until the records are known to be kept: a log
        // the Library cannot take is said by its reason, not buried under
        // lines that were not saved.
        char* echoed = nullptr;
        std::size_t echoedSize = 0;
        std::FILE* echo = open_memstream(&echoed, &echoedSize);
        qnavi::KFLoger& loger = qnavi::KFLoger::GetInstance();
        loger.setEchoStream(echo ? echo : stderr);
        for (long i = 1; i <= logCount; ++i)
            loger.addLog("devinfo record " + std::to_string(i), __FILE__, __func__, __LINE__, 1, true);
        // The file it names is there (made when no batch was written yet),
        // or the Library cannot take it and nothing is reported as logged.
        logFile = loger.createLogFile();
        const std::string failure = loger.writeFailure();
        loger.setEchoStream(stderr);
        if (echo) std::fclose(echo);
        if (failure.empty() && echoed) std::fwrite(echoed, 1, echoedSize, stderr);
        std::free(echoed);
        if (!failure.empty()) {
            std::fprintf(stderr, "tamor-navi devinfo: --log: %s\n", failure.c_str());
            return 1;
        }
    }

    using qnavi::DeviceInfo;
    using qnavi::KFMonitor;
    namespace UIDevice = qnavi::UIDevice;
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "model", DeviceInfo::detectModel());
    cJSON_AddBoolToObject(o, "emulator", DeviceInfo::isEmulator());
    cJSON_AddStringToObject(o, "deviceName", DeviceInfo::returnDeviceName(DeviceInfo::isRetinaScreen()).c_str());
    cJSON_AddNumberToObject(o, "screenType", UIDevice::currentScreenType());
    cJSON_AddStringToObject(o, "channel", channel.c_str());
    cJSON_AddStringToObject(o, "systemVersion", DeviceInfo::getSystemVersion().c_str());
    cJSON_AddNumberToObject(o, "date", DeviceInfo::getSystemTime());
    cJSON_AddNumberToObject(o, "freeMemory", UIDevice::availableMemory());
    cJSON_AddNumberToObject(o, "freeDisk", static_cast<double>(UIDevice::availableDiskSpace()));
    cJSON_AddNumberToObject(o, "totalDisk", UIDevice::totalDiskSpace());
    cJSON_AddNumberToObject(o, "appMemory", KFMonitor::get_App_usageMemory());
    cJSON_AddNumberToObject(o, "cpu", KFMonitor::get_CPU_usage());
    if (a.Has("log")) cJSON_AddStringToObject(o, "logFile", logFile.c_str());
    char* text = cJSON_PrintUnformatted(o);
    std::printf("%s\n", text ? text : "{}");
    cJSON_free(text);
    cJSON_Delete(o);
    return FinishOutput(0, "devinfo");
}

}  // namespace

static TamorCommand devinfoCmd("devinfo", DevinfoSpec, RunDevinfo);

}  // namespace tamor_cli
