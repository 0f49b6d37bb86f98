#pragma once
// Pictures of the offline-data pages, read from the application's resources
// each time (no cache), plain or stretchable.
#include <string>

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
};
