/*
 * Turns places into property list entries and back, working straight on the files with nothing
 * cached between calls. A set or add ends in setPoiInfoByFileName, which branches on the file
 * name: the history is loaded, searched for the same destination and either re-dated or extended,
 * while another name gets a fresh one-entry file. Reads go through PoiInfoFromEntry, which refuses
 * an entry it can't represent. KeysNewestFirst gives the history its order, and reading the
 * history also trims it, so getNormalPoiInfos may write.
 */
#include "app/search/QPoiHistoryManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>

#include "app/common/QNaviStatisticsManager.h"
#include "platform/clock/ProcessClock.h"
#include "platform/device/Device.h"
#include "platform/plist/Plist.h"
#include "vi/vos/vsi/VLog.h"

using tamor_platform::PlistValue;

const char* const kHomePoiFileName = "KHomePoiFileName.plist";
const char* const kOfficePoiFileName = "KOfficePoiFileName.plist";
const char* const kNormalPoiFileName = "KNormalPoiFileName.plist";
const char* const kPlaceNotStoredMessage = "设置失败：存储空间已满或无法写入";

namespace {

constexpr int kEventSetHome = 1375;
constexpr int kEventSetOffice = 1376;

// The key of a new entry: the date to the second with its zone offset.
// Nothing parses it; entries are ordered by their "date" value.
std::string DateKey(int64_t seconds) {
    // gmtime_r gives UTC, which is what makes the literal +0000 in the format true: 1700000000
    // becomes "2023-11-14 22:13:20 +0000". That text has 25 characters, so the buffer has room for
    // it and the terminator.
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return text;
}

// A whole 1e-5 degree value written as a real, read back truncated toward
// zero; false for a value no 32-bit int holds (a damaged file).
bool ReadCoordinate(const PlistValue::Dictionary& entry, const char* key, int* out) {
    auto it = entry.find(key);
    // A missing or non-numeric field counts as 0 and as success, so an entry that lacks it can
    // still be read.
    if (it == entry.end() || !it->second.isNumber()) {
        *out = 0;
        return true;
    }
    // Truncating comes first, so the limits are tested on the value that will be cast: -12.9 gives
    // -12, and 2147483647.5 still fits. The finite test is needed because a NaN would pass both
    // comparisons, and casting a NaN or a value such as 1e300 to int is undefined.
    double v = std::trunc(it->second.realValue());
    if (!std::isfinite(v) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return false;
    *out = static_cast<int>(v);
    return true;
}

std::string ReadText(const PlistValue::Dictionary& entry, const char* key) {
    auto it = entry.find(key);
    return it != entry.end() && it->second.isString() ? it->second.stringValue() : std::string();
}

int64_t ReadInteger(const PlistValue::Dictionary& entry, const char* key) {
    auto it = entry.find(key);
    return it != entry.end() && it->second.isNumber() ? it->second.integerValue() : 0;
}

// The value an entry describes; null for an entry that is not a dictionary
// or holds a coordinate out of range.
std::shared_ptr<QMSearchPoiInfo> PoiInfoFromEntry(const PlistValue& value) {
    if (!value.isDictionary()) return nullptr;
    const PlistValue::Dictionary& entry = value.dictionaryValue();
    auto info = std::make_shared<QMSearchPoiInfo>();
    int guideLa = 0, guideLo = 0, viewLa = 0, viewLo = 0;
    // The first coordinate out of range ends the chain and rejects the whole entry, so no
    // half-read place is returned.
    if (!ReadCoordinate(entry, "guidePoint_la", &guideLa) || !ReadCoordinate(entry, "guidePoint_l0", &guideLo) ||
        !ReadCoordinate(entry, "viewPoint_la", &viewLa) || !ReadCoordinate(entry, "viewPoint_l0", &viewLo))
        return nullptr;
    // Read as 64 bits and then narrowed, because the id is unsigned: 4000000001 doesn't fit a
    // signed 32-bit int.
    info->unID = static_cast<uint32_t>(ReadInteger(entry, "unID"));
    info->nDistrictID = static_cast<int>(ReadInteger(entry, "nDistrictID"));
    // QMSearchPoint takes longitude first, while the keys above are read latitude first. Fields
    // without a key in the file, such as sourceType, keep their defaults.
    info->guidePoint = std::make_shared<QMSearchPoint>(guideLo, guideLa);
    info->viewPoint = std::make_shared<QMSearchPoint>(viewLo, viewLa);
    info->strName = ReadText(entry, "strName");
    info->strAliasName = ReadText(entry, "strAliasName");
    info->strDiscription = ReadText(entry, "strDiscription");
    return info;
}

// An entry's "date"; none for an entry without one.
bool EntryDate(const PlistValue& value, double* date) {
    if (!value.isDictionary()) return false;
    auto it = value.dictionaryValue().find("date");
    // On false, *date is left as it was; KeysNewestFirst relies on that for its fallback value.
    if (it == value.dictionaryValue().end() || it->second.type() != PlistValue::Type::Date) return false;
    *date = it->second.dateValue();
    return true;
}

// The history's keys, newest entry first; entries without a date last.
// Entries of one second (the file keeps whole seconds) come in the order
// they were added: a later key of that second is longer ("KEY #10" after
// "KEY #9") or, as long, greater.
std::vector<std::string> KeysNewestFirst(const PlistValue::Dictionary& file) {
    std::vector<std::pair<std::string, double>> keyed;
    for (const auto& [key, value] : file) {
        // Lies below every finite date, so an entry that EntryDate refuses keeps it and sorts
        // last.
        double date = -std::numeric_limits<double>::infinity();
        EntryDate(value, &date);
        keyed.emplace_back(key, date);
    }
    // Comparing length before text puts the suffixes in numeric order; as plain text "#9" would
    // beat "#10". The bare key is the shortest, so it comes last among the keys built on one
    // second. Dictionary keys are unique, so no two elements tie, and std::sort gives one fixed
    // order although it isn't stable.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        if (a.first.size() != b.first.size()) return a.first.size() > b.first.size();
        return a.first > b.first;
    });
    std::vector<std::string> keys;
    for (const auto& k : keyed) keys.push_back(k.first);
    return keys;
}

// The history entry a place refreshes: same name, description and guide
// point.
bool SameDestination(const PlistValue& value, const QMSearchPoiInfo& info) {
    if (!value.isDictionary() || !info.guidePoint) return false;
    const PlistValue::Dictionary& e = value.dictionaryValue();
    auto text = [&e](const char* key, const std::string& want) {
        auto it = e.find(key);
        return it != e.end() && it->second.isString() && it->second.stringValue() == want;
    };
    // Exact comparison works because a double holds each 32-bit int exactly: 11641000 and 11641001
    // are different destinations. A stored -12.9 doesn't match -12, though it is read back as
    // that, and a missing field doesn't match even a wanted 0.
    auto number = [&e](const char* key, int want) {
        auto it = e.find(key);
        return it != e.end() && it->second.isNumber() && it->second.realValue() == static_cast<double>(want);
    };
    return text("strName", info.strName) && text("strDiscription", info.strDiscription) &&
           number("guidePoint_la", info.guidePoint->latitude) && number("guidePoint_l0", info.guidePoint->longitude);
}

// A key no entry of the file has: the date's, else with " #2", " #3" …
std::string FreeKey(const PlistValue::Dictionary& file, const std::string& base) {
    if (!file.count(base)) return base;
    for (int n = 2;; ++n) {
        std::string key = base + " #" + std::to_string(n);
        if (!file.count(key)) return key;
    }
}

void LogHistoryWrite(bool ok, std::size_t count, const std::string& name) {
    _tamor_vi::CVLog::Log(_tamor_vi::CVLog::kDebug,
                          "write to history list, is successful = %d, fileDic count = %d, poiInfo.strName = %s\n",
                          ok ? 1 : 0, static_cast<int>(count), name.c_str());
}

PlistValue EntryFromPoiInfo(const QMSearchPoiInfo& info, double now) {
    // An absent point is stored as a default QMSearchPoint, so the four coordinate keys are
    // written in either case.
    const QMSearchPoint guide = info.guidePoint ? *info.guidePoint : QMSearchPoint();
    const QMSearchPoint view = info.viewPoint ? *info.viewPoint : QMSearchPoint();
    PlistValue::Dictionary entry;
    entry["unID"] = PlistValue::Integer(info.unID);
    entry["guidePoint_la"] = PlistValue::Real(guide.latitude);
    entry["guidePoint_l0"] = PlistValue::Real(guide.longitude);
    entry["viewPoint_la"] = PlistValue::Real(view.latitude);
    entry["viewPoint_l0"] = PlistValue::Real(view.longitude);
    entry["nDistrictID"] = PlistValue::Integer(info.nDistrictID);
    entry["strName"] = PlistValue(info.strName);
    entry["strAliasName"] = PlistValue(info.strAliasName);
    entry["strDiscription"] = PlistValue(info.strDiscription);
    entry["date"] = PlistValue::Date(now);
    return PlistValue(std::move(entry));
}

}  // namespace

std::string QPoiHistoryManager::pathOf(const std::string& fileName) {
    // No separator is added, so DocumentsDirectory() has to end in one.
    return tamor_platform::Device::DocumentsDirectory() + fileName;
}

std::shared_ptr<QMSearchPoiInfo> QPoiHistoryManager::getHomeOrOfficePoiInfoByFilename(const std::string& fileName) {
    PlistValue file;
    if (!tamor_platform::LoadPlist(pathOf(fileName), &file) || !file.isDictionary()) return nullptr;
    const PlistValue::Dictionary& entries = file.dictionaryValue();
    // Without an entry, begin() must not be dereferenced below.
    if (entries.empty()) return nullptr;
    // The writes keep one entry; the first one stands for the file.
    return PoiInfoFromEntry(entries.begin()->second);
}

bool QPoiHistoryManager::setPoiInfoByFileName(const std::string& fileName,
                                              const std::shared_ptr<QMSearchPoiInfo>& poiInfo) {
    if (!poiInfo) return false;
    const std::string path = pathOf(fileName);
    const int64_t now = tamor_platform::ProcessClock::WallSeconds();
    PlistValue::Dictionary entries;
    // This compares the text, as fileName is a std::string. Any name but the history's takes this
    // branch, so a further file name passed in would hold one entry as well.
    if (fileName != kNormalPoiFileName) {
        // The new entry replaces whatever the file held; the file is
        // replaced whole, so a failed write leaves the old one.
        entries[DateKey(now)] = EntryFromPoiInfo(*poiInfo, static_cast<double>(now));
        return tamor_platform::WritePlistXml(path, PlistValue(std::move(entries)));
    }

    PlistValue file;
    // A file that can't be loaded or isn't a dictionary leaves entries empty, so the write below
    // replaces it with the new entry alone.
    if (tamor_platform::LoadPlist(path, &file) && file.isDictionary()) entries = file.dictionaryValue();
    const double stamp = static_cast<double>(now);
    // A match keeps its old key and only gets a new date, so from then on the two may differ. The
    // loop has to end at the first match, because the write moves entries away under it.
    for (auto& [key, value] : entries) {
        if (!SameDestination(value, *poiInfo)) continue;
        // The same destination again: it only moves to the front.
        PlistValue::Dictionary entry = value.dictionaryValue();
        // Changing a copy of the stored entry keeps its alias, unID and view point, even where
        // poiInfo has others.
        entry["date"] = PlistValue::Date(stamp);
        value = PlistValue(std::move(entry));
        // Counted before the move below, after which the dictionary's size can't be relied on.
        const std::size_t count = entries.size();
        const bool ok = tamor_platform::WritePlistXml(path, PlistValue(std::move(entries)));
        LogHistoryWrite(ok, count, poiInfo->strName);
        return ok;
    }
    // FreeKey runs as the argument of the subscript, so it sees the dictionary before the new key
    // is in it. A second new place at 1700000000 lands under "2023-11-14 22:13:20 +0000 #2" and
    // doesn't overwrite the first.
    entries[FreeKey(entries, DateKey(now))] = EntryFromPoiInfo(*poiInfo, stamp);
    const std::size_t count = entries.size();
    const bool ok = tamor_platform::WritePlistXml(path, PlistValue(std::move(entries)));
    LogHistoryWrite(ok, count, poiInfo->strName);
    return ok;
}

std::vector<std::string> QPoiHistoryManager::sortHistoryReturnKeys(const PlistValue::Dictionary& file) {
    return KeysNewestFirst(file);
}

std::vector<PlistValue> QPoiHistoryManager::sortHistory(const PlistValue::Dictionary& file) {
    std::vector<PlistValue> out;
    for (const std::string& key : KeysNewestFirst(file)) out.push_back(file.at(key));
    return out;
}

std::shared_ptr<QMSearchPoiInfoList> QPoiHistoryManager::getNormalPoiInfos() {
    const std::string path = pathOf(kNormalPoiFileName);
    PlistValue file;
    if (!tamor_platform::LoadPlist(path, &file) || !file.isDictionary()) return nullptr;
    const PlistValue::Dictionary& entries = file.dictionaryValue();
    const std::vector<std::string> keys = sortHistoryReturnKeys(entries);
    // The trimming works on a copy, because entries refers into file and is still read below. With
    // 12 keys, keys[10] and keys[11] are erased. The result of the write isn't needed here: the
    // loop below stops at the limit by itself, and the next read trims again if the file is still
    // too long.
    if (keys.size() > kNormalPoiLimit) {
        PlistValue::Dictionary kept = entries;
        for (std::size_t i = kNormalPoiLimit; i < keys.size(); ++i) kept.erase(keys[i]);
        tamor_platform::WritePlistXml(path, PlistValue(std::move(kept)));
    }
    auto list = std::make_shared<QMSearchPoiInfoList>();
    // An entry that can't be read is skipped but still takes one of the ten places, so the list
    // may be shorter than the file.
    for (std::size_t i = 0; i < keys.size() && i < kNormalPoiLimit; ++i)
        if (auto info = PoiInfoFromEntry(entries.at(keys[i]))) list->push_back(std::move(info));
    return list;
}

bool QPoiHistoryManager::isHistoryPlace(const std::shared_ptr<QMSearchPoiInfo>& poiInfo) {
    // The null tests have to precede the field accesses. ReadCoordinate turns a missing coordinate
    // into 0, so refusing 0 also turns away a place read from such an entry.
    return poiInfo && !poiInfo->strName.empty() && poiInfo->guidePoint && poiInfo->guidePoint->latitude != 0 &&
           poiInfo->guidePoint->longitude != 0;
}

bool QPoiHistoryManager::addNormalPoiInfos(const std::shared_ptr<QMSearchPoiInfo>& poiInfo) {
    return isHistoryPlace(poiInfo) && setPoiInfoByFileName(kNormalPoiFileName, poiInfo);
}

std::shared_ptr<QMSearchPoiInfo> QPoiHistoryManager::constructPoiInfoFromFavItem(const QFavoriteItemPtr& item) {
    auto info = std::make_shared<QMSearchPoiInfo>();
    // A null item gives a default place, not a null pointer, so addNormalPoiInfosByFavItem has to
    // test the item itself.
    if (!item) return info;
    info->unID = item->poiID;
    info->strName = item->poiName;
    info->strAliasName = item->otherName;
    info->strDiscription = item->address;
    const int lat = static_cast<int>(item->poiLocation.unLatitude);
    const int lon = static_cast<int>(item->poiLocation.unLongitude);
    // Two separate points: with a shared one, a later change to the guide point would move the
    // view point too.
    info->guidePoint = std::make_shared<QMSearchPoint>(lon, lat);
    info->viewPoint = std::make_shared<QMSearchPoint>(lon, lat);
    return info;
}

bool QPoiHistoryManager::addNormalPoiInfosByFavItem(const QFavoriteItemPtr& item) {
    if (!item) return false;
    return addNormalPoiInfos(constructPoiInfoFromFavItem(item));
}

bool QPoiHistoryManager::deleteAllNormalPoiInfos() { return deletePoiInfoByFileName(kNormalPoiFileName); }

bool QPoiHistoryManager::deletePoiInfoByFileName(const std::string& fileName) {
    std::error_code ec;
    // The overload with an error_code doesn't throw. Its bool result is false for a file that
    // wasn't there, which is no error, so success is judged by ec.
    std::filesystem::remove(pathOf(fileName), ec);
    return !ec;
}

std::shared_ptr<QMSearchPoiInfo> QPoiHistoryManager::getHomePoiInfo() {
    return getHomeOrOfficePoiInfoByFilename(kHomePoiFileName);
}

std::shared_ptr<QMSearchPoiInfo> QPoiHistoryManager::getOfficePoiInfo() {
    return getHomeOrOfficePoiInfoByFilename(kOfficePoiFileName);
}

bool QPoiHistoryManager::setHomePoiInfo(const std::shared_ptr<QMSearchPoiInfo>& poiInfo) {
    bool ok = setPoiInfoByFileName(kHomePoiFileName, poiInfo);
    // Logged even when ok is false, a null place included, so the event counts attempts and not
    // stored addresses.
    QNaviStatisticsManager::defaultManager()->logEventWithID(kEventSetHome);
    return ok;
}

bool QPoiHistoryManager::setOfficePoiInfo(const std::shared_ptr<QMSearchPoiInfo>& poiInfo) {
    bool ok = setPoiInfoByFileName(kOfficePoiFileName, poiInfo);
    QNaviStatisticsManager::defaultManager()->logEventWithID(kEventSetOffice);
    return ok;
}

bool QPoiHistoryManager::deleteHomePoiInfo() { return deletePoiInfoByFileName(kHomePoiFileName); }

bool QPoiHistoryManager::deleteOfficePoiInfo() { return deletePoiInfoByFileName(kOfficePoiFileName); }
