/*
 * Answers the engine's questions about device, screen, network and application from the platform
 * layer at the time of the call; nothing is cached here. The screen queries each fetch the display
 * record afresh and derive their numbers from its size, scale, density and kind.
 */
#include "vi/vos/vsi/VSysInfo.h"

#include <string>

#include "platform/device/Device.h"
#include "platform/net/Reachability.h"
#include "vi/vos/vbase/VCMMap.h"

namespace _tamor_vi {

namespace {

using tamor_platform::Device;
using tamor_platform::DeviceKind;

// Folder names may be non-ASCII: straight from UTF-8, no GBK step.
void FromUtf8(CVString& out, const std::string& s) {
    CVCMMap::Utf8ToString(out, reinterpret_cast<const unsigned char*>(s.c_str()), static_cast<int>(s.size()));
}

// A scale of zero or below counts as 1, so a display that reports none keeps its plain width and
// height instead of collapsing to 0.
double Scale(const tamor_platform::DisplayInfo& d) { return d.scale > 0 ? d.scale : 1.0; }

}  // namespace

int CVSysInfo::GetPlatformType(int* type) {
    *type = 0;
    return 1;
}

int CVSysInfo::GetOSVersion(CVString& version) {
    version = Device::OSVersion().c_str();
    return 1;
}

int CVSysInfo::GetAppPath(CVString& path) {
    FromUtf8(path, Device::EngineAppDirectory());
    return 1;
}

int CVSysInfo::GetDocumentPath(CVString& path) {
    FromUtf8(path, Device::DocumentsDirectory());
    return 1;
}

int CVSysInfo::GetAppVersion(CVString& version) {
    version = Device::AppVersion().c_str();
    return 1;
}

int CVSysInfo::GetAppCodeVersion(int* code) {
    *code = 1;
    return 1;
}

int CVSysInfo::GetNetworkType(int* type) {
    *type = static_cast<int>(tamor_platform::Reachability::Current());
    return 1;
}

int CVSysInfo::GetScreenPixelSize(int* width, int* height) {
    tamor_platform::DisplayInfo d = Device::Display();
    *width = static_cast<int>(d.width * Scale(d));
    *height = static_cast<int>(d.height * Scale(d));
    return 1;
}

int CVSysInfo::GetScreenDPI(int* dpi) {
    tamor_platform::DisplayInfo d = Device::Display();
    // A reported density is returned as it is, without the scale. Otherwise a base chosen by kind
    // is multiplied by the scale: a phone at scale 2 gives 163 * 2 = 326.
    if (d.dpi > 0) {
        *dpi = d.dpi;
        return 1;
    }
    double base = 160;
    switch (d.kind) {
        case DeviceKind::Tablet:
            base = 132;
            break;
        case DeviceKind::Phone:
        case DeviceKind::None:
            base = 163;
            break;
        case DeviceKind::Other:
            base = 160;
            break;
    }
    *dpi = static_cast<int>(base * Scale(d));
    return 1;
}

int CVSysInfo::GetScreenResolution(int* width, int* height) {
    tamor_platform::DisplayInfo d = Device::Display();
    // Only a scale of exactly 2 doubles the size. At scale 3 a 414 x 736 display stays 414 x 736
    // here, while GetScreenPixelSize gives 1242 x 2208.
    int factor = d.scale == 2.0 ? 2 : 1;
    *width = static_cast<int>(d.width) * factor;
    *height = static_cast<int>(d.height) * factor;
    return 1;
}

int CVSysInfo::GetDeviceId(CVString& id) {
    std::string uuid = Device::NewUUID();
    std::string hex;
    for (char c : uuid)
        if (c != '-') hex += c;
    id = hex.c_str();
    return 1;
}

int CVSysInfo::GetDeviceModel(CVString& model) {
    FromUtf8(model, Device::Model());
    return 1;
}

}  // namespace _tamor_vi
