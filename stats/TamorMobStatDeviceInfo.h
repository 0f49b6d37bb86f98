#pragma once
// Device and application values for the statistics upload header, read from
// the system each time they are asked for; nothing is kept.
#include <optional>
#include <string>

struct TamorScreenSize {
    double width = 0;
    double height = 0;
};

class TamorMobStatDeviceInfo {
public:
    // The link-level address of the chosen Ethernet interface as upper-case
    // hex pairs joined by ":" ("" when there is none or the list cannot be
    // read). The interface: setMacInterface's name, else $TAMOR_MAC_INTERFACE,
    // else the first non-loopback Ethernet interface.
    static std::string getMacAddress();
    // "" returns to the default choice.
    static void setMacInterface(const std::string& name);
    // "%02X" of each byte joined by ":".
    static std::string macAddressText(const unsigned char* bytes, int count);
    // Country and network code of the SIM's carrier: there is no SIM here.
    static std::optional<std::string> getNOP();
    // The display record's bounds in points times its scale (when it has one).
    static TamorScreenSize getScreenResolution();
    static std::string getBundleIdentifier();
    static std::string getBundleVersion();
    // "wifi" when the network is reachable over Wi-Fi, "" otherwise.
    static std::string getInternetConnection();
    // The machine name from uname.
    static std::string platform();
    // The physical memory in bytes, as decimal text.
    static std::string memory();
    // The model name of platform(), see modelName.
    static std::string modelType();
    // The model name of a phone's machine identifier ("iPhone3,1" is
    // "iPhone 4"); an identifier the table does not hold comes back
    // unchanged.
    static std::string modelName(const std::string& machine);
    // Size of the volume holding the Documents folder in whole GiB (rounded);
    // 0 when it cannot be read.
    static int totalDiskSpace();
};
