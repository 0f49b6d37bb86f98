#pragma once
// Property-list files as the phone keeps its settings and stores: XML
// (read and written with libplist) and the binary form (read by a reader of
// our own: libplist's stops the program on some damaged files). Files are
// written whole to a temporary file beside the target and renamed over it,
// so a failed write leaves the old file as it was.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/plist/PlistValue.h"

namespace tamor_platform {

// A property list, XML or binary, from bytes in memory. False with the
// reason in *error (when given) for anything that is no complete property
// list; *out is then null.
bool ParsePlist(const char* data, std::size_t size, PlistValue* out, std::string* error = nullptr);
// The same from the file at path.
bool LoadPlist(const std::string& path, PlistValue* out, std::string* error = nullptr);

// Keeps a damaged property-list file for a look later: path is renamed to
// path + ".damaged", replacing an earlier damaged copy. *note (when given)
// says where it went and whether an earlier copy was replaced. False with
// the reason in *note when the file cannot be moved.
bool KeepDamagedPlist(const std::string& path, std::string* note = nullptr);

// The XML text of value. Opaque objects are left out, wherever they are.
std::string PlistToXml(const PlistValue& value);
// Writes PlistToXml(value) to path through a temporary file in the same
// folder, renamed over path when complete. False with the reason otherwise;
// the old file then stays.
bool WritePlistXml(const std::string& path, const PlistValue& value, std::string* error = nullptr);

// Appends the UTF-8 bytes of the code point cp (at most 0x10FFFF).
void AppendUtf8(std::string* out, uint32_t cp);

// Reads the dictionary at the root of the plist file at path. Strings are
// taken as they are; integers, reals and booleans as their text ("12",
// "0.5", "true"); arrays, dictionaries, data and dates are left out. False
// with the reason in *error (when given) for a missing or unreadable file,
// a file that is no plist, or a root that is no dictionary; *out is then
// empty.
bool LoadPlistStrings(const std::string& path, std::map<std::string, std::string>* out, std::string* error = nullptr);

// The same from the bytes of a plist in memory.
bool ParsePlistStrings(const char* data, std::size_t size, std::map<std::string, std::string>* out,
                       std::string* error = nullptr);

}  // namespace tamor_platform
