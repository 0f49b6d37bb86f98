#include "app/common/DeviceIdentifier.h"

#include "app/common/QNaviTool.h"
#include "platform/device/Device.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VFileReplacer.h"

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
        // A FIFO or a device in its place is refused, never waited on.
        std::string id;
        if (_tamor_vi::VReadWholeFile(path, &id)) {
            while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
            if (Plausible(id)) return id;
        }
    }
    const std::string id = tamor_platform::Device::NewUUID();
    if (!QNaviTool::createDirectory(folder)) return id;
    // Written aside and renamed over, so a reader never sees half of it.
    _tamor_vi::CVFileReplacer::WriteWhole(path, id.data(), id.size());
    return id;
}
