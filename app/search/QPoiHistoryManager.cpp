#include "app/search/QPoiHistoryManager.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>

#include "app/common/QNaviStatisticsManager.h"
#include "platform/clock/ProcessClock.h"
#include "platform/device/Device.h"
#include "platform/plist/Plist.h"

using tamor_platform::PlistValue;

const char* const kHomePoiFileName = "KHomePoiFileName.plist";
const char* const kOfficePoiFileName = "KOfficePoiFileName.plist";

namespace {

constexpr int kEventSetHome = 1375;
constexpr int kEventSetOffice = 1376;

// The key of a new entry: the date to the second with its zone offset.
// Nothing parses it; entries are ordered by their "date" value.
std::string DateKey(int64_t seconds) {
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
    if (it == entry.end() || !it->second.isNumber()) {
        *out = 0;
        return true;
    }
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
    if (!ReadCoordinate(entry, "guidePoint_la", &guideLa) || !ReadCoordinate(entry, "guidePoint_l0", &guideLo) ||
        !ReadCoordinate(entry, "viewPoint_la", &viewLa) || !ReadCoordinate(entry, "viewPoint_l0", &viewLo))
        return nullptr;
    info->unID = static_cast<uint32_t>(ReadInteger(entry, "unID"));
    info->nDistrictID = static_cast<int>(ReadInteger(entry, "nDistrictID"));
    info->guidePoint = std::make_shared<QMSearchPoint>(guideLo, guideLa);
    info->viewPoint = std::make_shared<QMSearchPoint>(viewLo, viewLa);
    info->strName = ReadText(entry, "strName");
    info->strAliasName = ReadText(entry, "strAliasName");
    info->strDiscription = ReadText(entry, "strDiscription");
    return info;
}

PlistValue EntryFromPoiInfo(const QMSearchPoiInfo& info, double now) {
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
    return tamor_platform::Device::DocumentsDirectory() + fileName;
}

std::shared_ptr<QMSearchPoiInfo> QPoiHistoryManager::getHomeOrOfficePoiInfoByFilename(const std::string& fileName) {
    PlistValue file;
    if (!tamor_platform::LoadPlist(pathOf(fileName), &file) || !file.isDictionary()) return nullptr;
    const PlistValue::Dictionary& entries = file.dictionaryValue();
    if (entries.empty()) return nullptr;
    // The writes keep one entry; the first one stands for the file.
    return PoiInfoFromEntry(entries.begin()->second);
}

bool QPoiHistoryManager::setPoiInfoByFileName(const std::string& fileName,
                                              const std::shared_ptr<QMSearchPoiInfo>& poiInfo) {
    if (!poiInfo) return false;
    const std::string path = pathOf(fileName);
    // The new entry replaces whatever the file held.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    const int64_t now = tamor_platform::ProcessClock::WallSeconds();
    PlistValue::Dictionary entries;
    entries[DateKey(now)] = EntryFromPoiInfo(*poiInfo, static_cast<double>(now));
    return tamor_platform::WritePlistXml(path, PlistValue(std::move(entries)));
}

bool QPoiHistoryManager::deletePoiInfoByFileName(const std::string& fileName) {
    std::error_code ec;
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
