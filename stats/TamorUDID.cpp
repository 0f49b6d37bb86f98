/*
 * Hands out two identifying values that stay the same between calls by keeping them in the
 * keychain. Both go through one helper, which looks for a stored item, unarchives it, and takes
 * and stores a fresh value when nothing usable is found.
 */
#include "stats/TamorUDID.h"

#include <cstdio>

#include "platform/device/Device.h"
#include "platform/plist/Plist.h"
#include "stats/TamorKeychain.h"
#include "stats/TamorMobStatDeviceInfo.h"

const char* const TamorUDID::kIdentifierService = "tamoropenudid";
const char* const TamorUDID::kMacAddressService = "tamorsdkmacaddress";

namespace {

// The service name serves as the account too. The fresh function is called only when no usable
// value is stored, so a kept MAC address outlives changes of the interface.
template <typename Fresh>
std::string StoredValue(const std::string& service, Fresh fresh) {
    const char* accessible = TamorKeychain::kAccessibleAfterFirstUnlock;
    std::string data;
    std::string value;
    if (TamorKeychain::copyMatching(service, service, accessible, &data)) {
        if (!TamorUDID::unarchive(data, &value)) {
            value.clear();
            if (service == TamorUDID::kIdentifierService)
                std::fprintf(stderr, "Unarchive of tamoropenudid failed: %s\n", "the item holds no archived string");
        }
    }
    // Empty text counts as missing, whether it comes from a failed lookup, a failed unarchive or
    // an archived empty string.
    if (!value.empty()) return value;
    value = fresh();
    // As on the phone, the results are not checked: a failed store takes a
    // fresh value again on the next call.
    TamorKeychain::deleteItem(service, service, accessible);
    TamorKeychain::addItem(service, service, accessible, TamorUDID::archive(value));
    return value;
}

}  // namespace

std::string TamorUDID::archive(const std::string& value) {
    return tamor_platform::PlistToXml(tamor_platform::PlistValue(value));
}

bool TamorUDID::unarchive(const std::string& data, std::string* value) {
    tamor_platform::PlistValue v;
    // On failure *value is left untouched, which is why the caller clears its own copy.
    if (!tamor_platform::ParsePlist(data.data(), data.size(), &v) || !v.isString()) return false;
    *value = v.stringValue();
    return true;
}

std::string TamorUDID::value() {
    return StoredValue(kIdentifierService, [] { return tamor_platform::Device::NewUUID(); });
}

std::string TamorUDID::macAddress() {
    return StoredValue(kMacAddressService, [] { return TamorMobStatDeviceInfo::getMacAddress(); });
}
