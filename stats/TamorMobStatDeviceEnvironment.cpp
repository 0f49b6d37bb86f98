/*
 * Forwards the log store's two interfaces to the process-wide sources behind them. Defaults calls
 * go to the one shared TamorUserDefaults object, header values to TamorUDID and
 * TamorMobStatDeviceInfo. Neither class adds state of its own, so separate instances work on the
 * same stored data.
 */
#include "stats/TamorMobStatDeviceEnvironment.h"

#include "stats/TamorMobStatDeviceInfo.h"
#include "stats/TamorUDID.h"
#include "stats/TamorUserDefaults.h"

using tamor_platform::PlistValue;

PlistValue TamorMobStatStandardDefaults::objectForKey(const std::string& key) {
    return TamorUserDefaults::standardUserDefaults().objectForKey(key);
}

void TamorMobStatStandardDefaults::setObject(const std::string& key, const PlistValue& value) {
    TamorUserDefaults::standardUserDefaults().setObject(key, value);
}

void TamorMobStatStandardDefaults::synchronize() { TamorUserDefaults::standardUserDefaults().synchronize(); }

std::optional<std::string> TamorMobStatDeviceEnvironment::cuid() { return TamorUDID::value(); }

// An absent carrier code becomes "", since this return type has no way to say "none".
std::string TamorMobStatDeviceEnvironment::nop() { return TamorMobStatDeviceInfo::getNOP().value_or(""); }

std::optional<std::string> TamorMobStatDeviceEnvironment::macAddress() { return TamorUDID::macAddress(); }

std::optional<std::string> TamorMobStatDeviceEnvironment::bundleVersion() {
    return TamorMobStatDeviceInfo::getBundleVersion();
}

std::string TamorMobStatDeviceEnvironment::internetConnection() {
    return TamorMobStatDeviceInfo::getInternetConnection();
}

// Pixels, not points: 320 points at scale 2 give 640.
double TamorMobStatDeviceEnvironment::screenWidth() { return TamorMobStatDeviceInfo::getScreenResolution().width; }

double TamorMobStatDeviceEnvironment::screenHeight() { return TamorMobStatDeviceInfo::getScreenResolution().height; }
