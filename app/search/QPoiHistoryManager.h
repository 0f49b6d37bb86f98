#pragma once
// The user's home and office addresses and the history of recent
// destinations, each in a property list of its own in the Documents folder
// ("KHomePoiFileName.plist", "KOfficePoiFileName.plist",
// "KNormalPoiFileName.plist"), written atomically. No state besides the
// files: every call reads the file, changes it and writes it back. Main
// thread.
//
// An entry is a dictionary under a key made from the date it was added:
// "unID" (integer), "guidePoint_la", "guidePoint_l0", "viewPoint_la",
// "viewPoint_l0" (reals holding whole 1e-5 degree values; the keys end in
// the digit zero), "nDistrictID" (integer), "strName", "strAliasName",
// "strDiscription" (strings) and "date". Nothing parses the keys: the
// history is ordered by "date". Two entries added within one second get
// the keys "KEY", "KEY #2", "KEY #3" …, so that neither is lost.
//
// Home and office hold one entry each. The history holds any number on
// disk; reading it keeps the ten newest and writes the file back with
// those only.
#include <memory>
#include <string>
#include <vector>

#include "app/search/QFavoriteModel.h"
#include "app/search/QMSearchPoiInfo.h"
#include "platform/plist/PlistValue.h"

// File names in the Documents folder.
extern const char* const kHomePoiFileName;    // "KHomePoiFileName.plist"
extern const char* const kOfficePoiFileName;  // "KOfficePoiFileName.plist"
extern const char* const kNormalPoiFileName;  // "KNormalPoiFileName.plist"
// What a page says when the Documents folder refused a home or office
// address (full or read-only).
extern const char* const kPlaceNotStoredMessage;

using QMSearchPoiInfoList = std::vector<std::shared_ptr<QMSearchPoiInfo>>;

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

    // The history, newest first, at most kNormalPoiLimit entries (the file
    // is trimmed to those); null when the file is missing, unreadable or
    // malformed.
    static constexpr std::size_t kNormalPoiLimit = 10;
    static std::shared_ptr<QMSearchPoiInfoList> getNormalPoiInfos();
    // Adds a destination, or refreshes the date of the entry with the same
    // name, description and guide point. Only a complete place is taken: a
    // name, a guide point, both of its coordinates non-zero. True when the
    // file was written.
    static bool addNormalPoiInfos(const std::shared_ptr<QMSearchPoiInfo>& poiInfo);
    // A place the history takes (as above).
    static bool isHistoryPlace(const std::shared_ptr<QMSearchPoiInfo>& poiInfo);
    static bool addNormalPoiInfosByFavItem(const QFavoriteItemPtr& item);
    // A favourite as a place: its position as guide and view point.
    static std::shared_ptr<QMSearchPoiInfo> constructPoiInfoFromFavItem(const QFavoriteItemPtr& item);
    static bool deleteAllNormalPoiInfos();

    // What the operations above forward to; fileName names a file in the
    // Documents folder.
    static std::shared_ptr<QMSearchPoiInfo> getHomeOrOfficePoiInfoByFilename(const std::string& fileName);
    static bool setPoiInfoByFileName(const std::string& fileName, const std::shared_ptr<QMSearchPoiInfo>& poiInfo);
    static bool deletePoiInfoByFileName(const std::string& fileName);
    // A history file's entries, newest first (entries without a date
    // last), and their keys in the same order.
    static std::vector<tamor_platform::PlistValue> sortHistory(const tamor_platform::PlistValue::Dictionary& file);
    static std::vector<std::string> sortHistoryReturnKeys(const tamor_platform::PlistValue::Dictionary& file);

    // The file's path in the Documents folder.
    static std::string pathOf(const std::string& fileName);
};
