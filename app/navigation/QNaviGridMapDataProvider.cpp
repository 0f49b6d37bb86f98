/*
 * Keeps one picture reader for the process and turns two named package entries into a pair of
 * decoded images. The constructor binds the reader to the data folder; if there is none the reader
 * stays null, and every request comes back empty until releaseInstance allows a new attempt.
 */
#include "app/navigation/QNaviGridMapDataProvider.h"

#include <string>

#include "app/common/QNaviTool.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VPath.h"

using tamor_platform::Image;
using tamor_platform::ImageRef;

namespace {
// The reader's two picture kinds.
constexpr int kKindBackground = 1, kKindArrow = 2;
}  // namespace

std::mutex& QNaviGridMapDataProvider::classLock() {
    static std::mutex m;
    return m;
}

// Held by pointer so that it can be dropped and made again. Both users take classLock before they
// touch it, and a new one must do the same.
std::unique_ptr<QNaviGridMapDataProvider>& QNaviGridMapDataProvider::instance() {
    static std::unique_ptr<QNaviGridMapDataProvider> p;
    return p;
}

QNaviGridMapDataProvider* QNaviGridMapDataProvider::getInstance() {
    std::lock_guard<std::mutex> g(classLock());
    if (!instance()) instance().reset(new QNaviGridMapDataProvider());
    return instance().get();
}

void QNaviGridMapDataProvider::releaseInstance() {
    // The lock covers the slot, not calls on the object: a pointer from an earlier getInstance is
    // no longer valid after this.
    std::lock_guard<std::mutex> g(classLock());
    instance().reset();
}

QNaviGridMapDataProvider::QNaviGridMapDataProvider() {
    std::string folder = QNaviTool::naviDocumentPath();
    if (folder.empty()) return;
    folder = _tamor_vi::VEnsureTrailingSlash(folder);
    _naviGridMapDataSource = std::make_unique<CNaviGridMapData>();
    // The folder is UTF-8 (bytes that are not UTF-8 are kept as they are).
    _tamor_vi::CVString path;
    _tamor_vi::CVCMMap::Utf8ToString(path, reinterpret_cast<const unsigned char*>(folder.data()),
                                     static_cast<int>(folder.size()));
    _naviGridMapDataSource->SetResPath(path);
}

std::vector<ImageRef> QNaviGridMapDataProvider::getEnlargeImages(const char* bgName, const char* iconName) {
    if (!_naviGridMapDataSource || !bgName || !iconName) return {};
    void *bgData = nullptr, *iconData = nullptr;
    int bgSize = 0, iconSize = 0;
    const int bgOk = _naviGridMapDataSource->GetResourceData(bgName, kKindBackground, &bgData, &bgSize);
    const int iconOk = _naviGridMapDataSource->GetResourceData(iconName, kKindArrow, &iconData, &iconSize);
    std::vector<ImageRef> pair;
    if (bgOk && iconOk && bgData && iconData && bgSize > 0 && iconSize > 0) {
        ImageRef bg = Image::FromBytes(bgData, static_cast<size_t>(bgSize), 1);
        ImageRef icon = Image::FromBytes(iconData, static_cast<size_t>(iconSize), 1);
        if (bg && icon && !bg->pixels().empty() && !icon->pixels().empty()) pair = {bg, icon};
    }
    // Both buffers are released here whether or not a pair was made, so no return may be added
    // between the reads and these lines.
    CNaviGridMapData::FreeResourceData(bgData);
    CNaviGridMapData::FreeResourceData(iconData);
    return pair;
}
