#pragma once
// Pictures of the offline-data pages, read from the application's resources
// each time (no cache), plain or stretchable; and the offline-data archives
// the user copied into the Documents folder.
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

class OfflineResUtil {
public:
    // The PNG "name.png" of the resources ("icon" and "icon.png" are one
    // file; every ".png" of a name that ends with it is dropped); null for
    // an empty name or a missing file.
    static tamor_platform::ImageRef loadImage(const std::string& name);
    // That image, stretchable: caps top x, left y, bottom (height - x - h),
    // right (width - y - w) for point (x, y) and size (w, h).
    static tamor_platform::ImageRef loadImage(const std::string& name, tamor_platform::Point point,
                                              tamor_platform::Size size);
    // The cap insets loadImage(name, point, size) gives an image of imageSize.
    static tamor_platform::EdgeInsets stretchInsets(tamor_platform::Size imageSize, tamor_platform::Point point,
                                                    tamor_platform::Size size);

    // The archives of the package's list "provinceZipFileNames.plist" (two
    // arrays: index 1 for low-density screens, screen type 1; index 0 for
    // the others) that lie in the Documents folder, in sorted order; empty
    // when there are none, the list is missing or the folder cannot be read.
    static std::vector<std::string> getImportResFileNames();
    // Archives of the other density lie in the Documents folder.
    static bool getUnImportResFile();
    // The folder of the list: the application package's, else the
    // resources folder's.
    static std::string archiveListFolder();
    // The same for a given package folder, Documents folder and screen type;
    // otherDensity takes the other array.
    static std::vector<std::string> importResFileNamesIn(const std::string& packageDir, const std::string& documents,
                                                         int screenType, bool otherDensity);
};
