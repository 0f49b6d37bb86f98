/*
 * Builds images from PNG files of the application package and works out which offline archives
 * named in a plist lie in the Documents folder. The stretchable loadImage goes through the plain
 * one and then picks cap insets by system version. The two archive queries both go through
 * importResFileNamesIn and differ in the density flag they pass. No state is kept between calls,
 * so each one reads the disk again.
 */
#include "app/offline/OfflineResUtil.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/common/DeviceInfo.h"
#include "platform/device/Device.h"
#include "platform/plist/Plist.h"
#include "vi/vos/vbase/VPath.h"

using tamor_platform::EdgeInsets;
using tamor_platform::Image;
using tamor_platform::ImageRef;
using tamor_platform::Point;
using tamor_platform::Size;

namespace {

// The size check comes first because the subtraction is unsigned and would wrap for a string
// shorter than the tail.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

ImageRef OfflineResUtil::loadImage(const std::string& name) {
    if (name.empty()) return nullptr;
    std::string base = name;
    // Once the name ends in ".png", inner occurrences go too: "a.png.png" becomes "a", and
    // "a.png.b.png" becomes "a.b". A bare ".png" is left empty and is refused below.
    if (endsWith(base, ".png")) {
        for (auto at = base.find(".png"); at != std::string::npos; at = base.find(".png", at)) base.erase(at, 4);
    }
    // Names come from the pages themselves; still, none leaves the folder.
    if (base.empty() || base.find("..") != std::string::npos) return nullptr;
    // No separator is added here, so the package directory has to end with a slash.
    ImageRef img = Image::FromFile(tamor_platform::Device::AppPackageDirectory() + base + ".png", 1);
    return img ? img->Renamed(base) : nullptr;
}

// Nothing is clamped: bottom and right turn negative when the point plus the size reaches past the
// image.
EdgeInsets OfflineResUtil::stretchInsets(Size imageSize, Point point, Size size) {
    EdgeInsets caps;
    caps.top = point.x;
    caps.left = point.y;
    caps.bottom = imageSize.height - point.x - size.height;
    caps.right = imageSize.width - point.y - size.width;
    return caps;
}

ImageRef OfflineResUtil::loadImage(const std::string& name, Point point, Size size) {
    if (name.empty()) return nullptr;
    ImageRef img = loadImage(name);
    // strtof reads the leading number, so "4.3.1" gives 4.3; text that doesn't start with a number
    // gives 0 and takes this branch.
    if (std::strtof(tamor_platform::Device::OSVersion().c_str(), nullptr) < 5) {
        // The older systems' stretchable image: left and top caps only, the
        // single line after them stretched.
        if (!img) return nullptr;
        const Size s = img->size();
        EdgeInsets caps;
        caps.left = static_cast<int>(point.x);
        caps.top = static_cast<int>(point.y);
        // Subtracting 1 leaves a single column to stretch: width 20 with left 5 gives right 14,
        // and 5 + 14 covers 19 columns. The size argument plays no part here.
        caps.right = s.width - caps.left - 1;
        caps.bottom = s.height - caps.top - 1;
        return img->Resizable(caps);
    }
    const EdgeInsets caps = stretchInsets(img ? img->size() : Size{}, point, size);
    return img ? img->Resizable(caps) : nullptr;
}

std::vector<std::string> OfflineResUtil::importResFileNamesIn(const std::string& packageDir,
                                                              const std::string& documents, int screenType,
                                                              bool otherDensity) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    tamor_platform::PlistValue list;
    const std::string dir = _tamor_vi::VEnsureTrailingSlash(packageDir);
    if (!tamor_platform::LoadPlist(dir + "provinceZipFileNames.plist", &list) || !list.isArray()) return found;
    const bool low = screenType == 1;
    // The flag flips the choice: screen type 1 reads index 1, or 0 with otherDensity; other types
    // read index 0, or 1 with otherDensity.
    const std::size_t index = low != otherDensity ? 1 : 0;
    if (list.arrayValue().size() <= index || !list.arrayValue()[index].isArray()) return found;
    std::vector<std::string> names;
    for (const tamor_platform::PlistValue& v : list.arrayValue()[index].arrayValue())
        if (v.isString()) names.push_back(v.stringValue());
    std::error_code ec;
    fs::directory_iterator it(documents, ec);
    if (ec) return found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return {};
        std::error_code e;
        const std::string name = it->path().filename().string();
        // A failed directory query goes into its own error code and counts as "not a directory",
        // so it can't disturb the state of the iteration.
        if (name.empty() || name[0] == '.' || it->is_directory(e)) continue;
        // The match is exact, case included. Walking the folder rather than the list means a name
        // listed twice is still reported once.
        if (std::find(names.begin(), names.end(), name) != names.end()) found.push_back(name);
    }
    // Directory iteration has no specified order; sorting makes the result repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

std::string OfflineResUtil::archiveListFolder() {
    // A package made for the engine alone may not carry the list: the
    // shipped resources have it.
    const std::string package = tamor_platform::Device::AppPackageDirectory();
    std::error_code ec;
    // A query that fails counts as a missing list and leads to the resources folder.
    if (std::filesystem::exists(package + "provinceZipFileNames.plist", ec)) return package;
    return tamor_platform::Device::ResourcesDirectory();
}

std::vector<std::string> OfflineResUtil::getImportResFileNames() {
    return importResFileNamesIn(archiveListFolder(), tamor_platform::Device::DocumentsDirectory(),
                                qnavi::UIDevice::currentScreenType(), false);
}

bool OfflineResUtil::getUnImportResFile() {
    return !importResFileNamesIn(archiveListFolder(), tamor_platform::Device::DocumentsDirectory(),
                                 qnavi::UIDevice::currentScreenType(), true)
                .empty();
}
