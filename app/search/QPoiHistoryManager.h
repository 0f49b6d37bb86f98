#pragma once
// The user's home and office addresses, each one entry in a property list
// of its own in the Documents folder ("KHomePoiFileName.plist",
// "KOfficePoiFileName.plist"). No state besides the files: every call reads
// the file, changes it and writes it back. Main thread.
//
// An entry is a dictionary under a key made from the date it was added:
// "unID" (integer), "guidePoint_la", "guidePoint_l0", "viewPoint_la",
// "viewPoint_l0" (reals holding whole 1e-5 degree values; the keys end in
// the digit zero), "nDistrictID" (integer), "strName", "strAliasName",
// "strDiscription" (strings) and "date".
#include <memory>
#include <string>

#include "app/search/QMSearchPoiInfo.h"

// File names in the Documents folder.
extern const char* const kHomePoiFileName;    // "KHomePoiFileName.plist"
extern const char* const kOfficePoiFileName;  // "KOfficePoiFileName.plist"

class QPoiHistoryManager {
public:
    // The stored address; null when none is stored or the file is missing,
    // unreadable or malformed.
    static std::shared_ptr<QMSearchPoiInfo> getHomePoiInfo();
    static std::shared_ptr<QMSearchPoiInfo> getOfficePoiInfo();
    // Replace the stored address (a null value changes nothing), then log
    // statistics event 1375 (home) or 1376 (office). False when nothing
    // could be written.
    static bool setHomePoiInfo(const std::shared_ptr<QMSearchPoiInfo>& poiInfo);
    static bool setOfficePoiInfo(const std::shared_ptr<QMSearchPoiInfo>& poiInfo);
    // Remove the file; true when it is gone (also when there was none).
    static bool deleteHomePoiInfo();
    static bool deleteOfficePoiInfo();

    // What the operations above forward to; fileName names a file in the
    // Documents folder.
    static std::shared_ptr<QMSearchPoiInfo> getHomeOrOfficePoiInfoByFilename(const std::string& fileName);
    static bool setPoiInfoByFileName(const std::string& fileName, const std::shared_ptr<QMSearchPoiInfo>& poiInfo);
    static bool deletePoiInfoByFileName(const std::string& fileName);

    // The file's path in the Documents folder.
    static std::string pathOf(const std::string& fileName);
};
