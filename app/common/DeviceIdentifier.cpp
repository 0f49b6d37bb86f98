#include "app/common/DeviceIdentifier.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/common/QNaviTool.h"
#include "platform/device/Device.h"
#include "vi/vos/vbase/VPath.h"

namespace {

// What NewUUID writes: hex digits and dashes; anything else in the file
// (an edit, a cut-off write) makes a new identifier.
bool Plausible(const std::string& id) {
    if (id.size() < 16 || id.size() > 64) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-')) return false;
    return true;
}

}  // namespace

std::string uniqueGlobalDeviceIdentifier(const std::string& library) {
    std::string folder = library.empty() ? tamor_platform::Device::LibraryDirectory() : library;
    folder = _tamor_vi::VJoinPath(folder, "QNaviCaches");
    const std::string path = folder + "/DeviceIdentifier";
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        std::string id = ss.str();
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
        if (in && Plausible(id)) return id;
    }
    const std::string id = tamor_platform::Device::NewUUID();
    if (!QNaviTool::createDirectory(folder)) return id;
    // Written aside and renamed over, so a reader never sees half of it.
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return id;
    const bool written = std::fwrite(id.data(), 1, id.size(), f) == id.size();
    if (std::fclose(f) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) std::remove(temp.c_str());
    return id;
}
