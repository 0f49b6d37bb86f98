/*
 * Answers each question about the device by asking the system at that moment: the interface list,
 * uname, sysconf, statvfs, and the platform's Device and Reachability. The only state is the
 * chosen interface name, guarded by a mutex. A failed system call shows up as "", "0" or 0, never
 * as an error, so callers cannot tell it from a real empty value.
 */
#include "stats/TamorMobStatDeviceInfo.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/device/Device.h"
#include "platform/net/Reachability.h"

namespace {

std::mutex g_deviceInfoMutex;
std::string g_interface;

// Returns a copy taken under the lock, so getMacAddress can walk the interfaces without holding
// it. "" means that neither the setter nor the environment variable named one.
std::string ChosenInterface() {
    std::lock_guard<std::mutex> lock(g_deviceInfoMutex);
    if (!g_interface.empty()) return g_interface;
    const char* env = std::getenv("TAMOR_MAC_INTERFACE");
    return env ? env : "";
}

}  // namespace

void TamorMobStatDeviceInfo::setMacInterface(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_deviceInfoMutex);
    g_interface = name;
}

std::string TamorMobStatDeviceInfo::macAddressText(const unsigned char* bytes, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        // Two digits and the terminator fit, as an unsigned byte never needs more: bytes 10 and
        // 255 give "0A:FF".
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        if (i) out += ':';
        out += hex;
    }
    return out;
}

std::string TamorMobStatDeviceInfo::getMacAddress() {
    const std::string wanted = ChosenInterface();
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return "";
    std::string mac;
    for (struct ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface may have no address at all, so the pointer is tested before its family is
        // read. AF_PACKET entries are the ones that carry the link-level address.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || !a->ifa_name) continue;
        const auto* ll = reinterpret_cast<const struct sockaddr_ll*>(a->ifa_addr);
        if (ll->sll_hatype != ARPHRD_ETHER || ll->sll_halen == 0 || ll->sll_halen > sizeof ll->sll_addr) continue;
        if (wanted.empty()) {
            if (a->ifa_flags & IFF_LOOPBACK) continue;
            mac = macAddressText(ll->sll_addr, ll->sll_halen);
            break;
        }
        // The last entry of the named interface wins.
        if (wanted == a->ifa_name) mac = macAddressText(ll->sll_addr, ll->sll_halen);
    }
    ::freeifaddrs(list);
    return mac;
}

std::optional<std::string> TamorMobStatDeviceInfo::getNOP() { return std::nullopt; }

TamorScreenSize TamorMobStatDeviceInfo::getScreenResolution() {
    const tamor_platform::DisplayInfo d = tamor_platform::Device::Display();
    TamorScreenSize s{d.width, d.height};
    // Without a positive scale the size stays in points.
    if (d.scale > 0) {
        s.width *= d.scale;
        s.height *= d.scale;
    }
    return s;
}

std::string TamorMobStatDeviceInfo::getBundleIdentifier() { return "tamor-navi"; }

std::string TamorMobStatDeviceInfo::getBundleVersion() { return tamor_platform::Device::AppVersion(); }

std::string TamorMobStatDeviceInfo::getInternetConnection() {
    return tamor_platform::Reachability::Current() == tamor_platform::NetworkKind::WiFi ? "wifi" : "";
}

std::string TamorMobStatDeviceInfo::platform() {
    struct utsname u {};
    if (::uname(&u) != 0) return "";
    return u.machine;
}

std::string TamorMobStatDeviceInfo::memory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGESIZE);
    // sysconf reports failure as -1, which the unsigned casts below would turn into a huge number.
    if (pages <= 0 || size <= 0) return "0";
    return std::to_string(static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(size));
}

std::string TamorMobStatDeviceInfo::modelName(const std::string& machine) {
    static const char* const kNames[][2] = {
        {"iPhone1,1", "iPhone 1G"},   {"iPhone1,2", "iPhone 3G"},   {"iPhone2,1", "iPhone 3GS"},
        {"iPhone3,1", "iPhone 4"},    {"iPod1,1", "iPod Touch 1G"}, {"iPod2,1", "iPod Touch 2G"},
        {"iPod3,1", "iPod Touch 3G"}, {"iPod4,1", "iPod Touch 4G"}, {"iPad1,1", "iPad"},
        {"iPad2,1", "iPad 2 (WiFi)"}, {"iPad2,2", "iPad 2 (GSM)"},  {"iPad2,3", "iPad 2 (CDMA)"},
        {"i386", "Simulator"},
    };
    for (const auto& n : kNames)
        if (machine == n[0]) return n[1];
    return machine;
}

// A machine name such as "x86_64" is not in the table and so comes back as it is.
std::string TamorMobStatDeviceInfo::modelType() { return modelName(platform()); }

int TamorMobStatDeviceInfo::totalDiskSpace() {
    struct statvfs st {};
    if (::statvfs(tamor_platform::Device::DocumentsDirectory().c_str(), &st) != 0) return 0;
    // f_blocks counts units of f_frsize, not of f_bsize.
    const double bytes = static_cast<double>(st.f_frsize) * static_cast<double>(st.f_blocks);
    // 500,000,000,000 bytes are about 465.7 GiB and give 466; a volume under half a GiB gives 0.
    return static_cast<int>(std::lround(bytes / 1073741824.0));
}
