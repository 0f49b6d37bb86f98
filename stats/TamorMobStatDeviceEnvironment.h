#pragma once
// What the log store needs from the running system: the standard user
// defaults (the JSON file of the data folder) as its defaults, and the
// device values and stored identifiers for its upload header.
#include "stats/TamorMobStatLogManager.h"

class TamorMobStatStandardDefaults : public TamorMobStatDefaults {
public:
    tamor_platform::PlistValue objectForKey(const std::string& key) override;
    void setObject(const std::string& key, const tamor_platform::PlistValue& value) override;
    void synchronize() override;
};

class TamorMobStatDeviceEnvironment : public TamorMobStatEnvironment {
public:
    // The stored device identifier.
    std::optional<std::string> cuid() override;
    // The carrier's codes, "" without a SIM.
    std::string nop() override;
    // The stored MAC address.
    std::optional<std::string> macAddress() override;
    std::optional<std::string> bundleVersion() override;
    std::string internetConnection() override;
    double screenWidth() override;
    double screenHeight() override;
};
