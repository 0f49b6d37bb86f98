#pragma once
// Property-list files as the phone keeps its settings: an XML plist whose
// root is a dictionary, read with libplist into key → text. (The binary
// form is refused: libplist's reader of it is not safe on damaged files.)
#include <map>
#include <string>

namespace tamor_platform {

// Reads the dictionary at the root of the plist file at path. Strings are
// taken as they are; integers, reals and booleans as their text ("12",
// "0.5", "true"); arrays, dictionaries, data and dates are left out. False
// with the reason in *error (when given) for a missing or unreadable file,
// a file that is no XML plist, or a root that is no dictionary; *out is then
// empty.
bool LoadPlistStrings(const std::string& path, std::map<std::string, std::string>* out, std::string* error = nullptr);

// The same from the bytes of a plist in memory.
bool ParsePlistStrings(const char* data, std::size_t size, std::map<std::string, std::string>* out,
                       std::string* error = nullptr);

}  // namespace tamor_platform
