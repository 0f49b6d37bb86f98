#pragma once
// The junction pictures of the guidance page: a background and an arrow,
// each named "PACKAGE&PICTURE", read from the picture packages in the
// offline data folder and decoded into images. One reader for the process;
// main thread.
#include <memory>
#include <mutex>
#include <vector>

#include "engine/navi_grid_map/src/navi_grid_map_data.h"
#include "platform/ui/Image.h"

class QNaviGridMapDataProvider {
public:
    // Made on first use; releaseInstance drops it (the next use makes a new
    // one, reading the folder again).
    static QNaviGridMapDataProvider* getInstance();
    static void releaseInstance();

    // The background and the arrow, in that order; empty unless both are
    // read and both decode. Without the offline data folder always empty.
    std::vector<tamor_platform::ImageRef> getEnlargeImages(const char* bgName, const char* iconName);

    // The reader (null without a folder).
    CNaviGridMapData* naviGridMapDataSource() const { return _naviGridMapDataSource.get(); }

private:
    QNaviGridMapDataProvider();
    static std::mutex& classLock();
    static std::unique_ptr<QNaviGridMapDataProvider>& instance();

    std::unique_ptr<CNaviGridMapData> _naviGridMapDataSource;
};
