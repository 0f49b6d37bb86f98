#pragma once
// The device identifier and the MAC address as first taken, kept in the
// keychain stand-in so that every later upload sends the same values. An
// item that is missing, empty or does not unarchive is replaced by a fresh
// value (a new UUID, respectively the current MAC address).
#include <string>

class TamorUDID {
public:
    static std::string value();
    static std::string macAddress();

    // The keychain services (and accounts) of the two items.
    static const char* const kIdentifierService;
    static const char* const kMacAddressService;

    // The archived form of a value (an XML property list of one string), and
    // its reading back: false for data that holds no string.
    static std::string archive(const std::string& value);
    static bool unarchive(const std::string& data, std::string* value);
};
