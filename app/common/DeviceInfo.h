#pragma once
// What device the application runs on: model codes from the hardware name,
// the package's channel, the system version, the screen and date helpers
// (DeviceInfo); a screen-size code for layouts (UIDevice screenType); free
// memory and disk space (UIDevice Helper).
#include <cstdint>
#include <string>

#include "platform/device/Device.h"

namespace qnavi {

// Device kind codes of detectModel and detectDevice.
enum DeviceModelCode {
    kDeviceOther = 0,
    kDeviceSimulator = 1,
    kDeviceIPod1 = 2,
    kDeviceIPod2 = 3,
    kDeviceIPod3 = 4,
    kDeviceIPod4 = 5,
    kDeviceIPhone = 6,
    kDeviceIPhone3G = 7,
    kDeviceIPhone21 = 8,
    kDeviceIPhone31 = 9,
    kDeviceIPad = 10,
};

struct ScreenSize {
    double width = 0;
    double height = 0;
};

class DeviceInfo {
public:
    // The hardware name (uname's machine field on Linux).
    static std::string platform();
    static int detectModel();
    static int detectModelFor(const std::string& hardwareName);
    static unsigned detectDevice();
    // By the platform's model name first, then by the machine name.
    static unsigned detectDeviceFor(const std::string& modelName, const std::string& machine);
    static bool isIPodTouch();
    static bool isOS4();
    static bool isEmulator();
    static std::string returnDeviceName(bool retina);
    static std::string deviceNameFor(unsigned device, bool retina);
    static bool isRetinaScreen();
    // The system version as a float, "%f".
    static std::string getSystemVersion();
    // The main screen in pixels; zero without a scale.
    static ScreenSize getScreenSize();
    // The text of "channel" in the application package without any CR or
    // LF; "faild" when the file is missing or empty, or cannot be read: then
    // why (when given) says the path and the reason. A FIFO or a device
    // there is refused at once, never waited on.
    static std::string getChannelID();
    static std::string getChannelIDIn(const std::string& packageDir, std::string* why = nullptr);
    // Today's local date as yyyymmdd.
    static int getSystemTime();
    // Milliseconds since 1970, "%f".
    static std::string getSystemTimeStamp();
};

namespace UIDevice {

// 1 phone of at most 480 pixels height (or a device that is neither phone
// nor pad), 2 up to 1135 pixels, 3 from 1136; 4 pad without a scale, 5 pad
// with one.
int currentScreenType();
int screenTypeFor(const tamor_platform::DisplayInfo& display);

// Free memory in megabytes ("MemFree" of /proc/meminfo); 2,147,483,647
// when it cannot be read.
double availableMemory();
double availableMemoryFrom(const std::string& meminfoPath);
// Free bytes of the file system holding the Documents folder; -1 when the
// query fails.
int64_t availableDiskSpace();
int64_t availableDiskSpaceAt(const std::string& path);
// Total bytes of the file system holding the Documents folder; 0 when the
// query fails.
double totalDiskSpace();
double totalDiskSpaceAt(const std::string& path);

}  // namespace UIDevice

}  // namespace qnavi
