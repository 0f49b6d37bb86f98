#pragma once
// The keychain of generic-password items, stood in by one private file
// ("Keychain.plist", mode 0600) in the statistics data folder: a property
// list of items, each with its service, account, accessibility and data.
// Every call reads the file and, for changes, writes it whole through a
// temporary file, so two processes never see half a store. An unreadable
// store counts as empty.
#include <string>

class TamorKeychain {
public:
    // "after first unlock": the accessibility the library's items carry.
    static const char* const kAccessibleAfterFirstUnlock;

    // The data of the item with this service, account and accessibility;
    // false when there is none.
    static bool copyMatching(const std::string& service, const std::string& account, const std::string& accessible,
                             std::string* data);
    // Removes every item with these attributes; false when the store could
    // not be written.
    static bool deleteItem(const std::string& service, const std::string& account, const std::string& accessible);
    // Adds an item; false when one with the same attributes exists already
    // or the store could not be written.
    static bool addItem(const std::string& service, const std::string& account, const std::string& accessible,
                        const std::string& data);
    static std::string path();
};
