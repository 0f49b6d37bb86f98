#pragma once
// Typed getters of dictionaries with defaults, and the string and data
// operations every page uses: trimming, unescaping, gzip, and strings from
// the engine's UTF-16 buffers. Text is UTF-8 throughout.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/plist/PlistValue.h"

namespace qnavi {

using tamor_platform::PlistValue;
using Dictionary = PlistValue::Dictionary;
using Array = PlistValue::Array;

// ---- one value (null: the key is missing) ----
// Each gives the default for a missing value or the null object.

// The value if it is a dictionary (an array), else the default.
Dictionary dictionaryValue(const PlistValue* v, const Dictionary& def);
Array arrayValue(const PlistValue* v, const Array& def);
// Numbers converted (reals truncated toward zero, saturating); strings by
// their leading numeric text (0 when there is none); else the default.
int32_t intValue(const PlistValue* v, int32_t def);
int64_t longLongValue(const PlistValue* v, int64_t def);
double doubleValue(const PlistValue* v, double def);
float floatValue(const PlistValue* v, float def);
// Numbers: non-zero is true. Strings: true when, after white space, an
// optional sign and zeros, they begin with Y, y, T, t or a digit 1-9 (so
// "1" is true and "0" false). Kinds without a truth value give the default.
bool boolValue(const PlistValue* v, bool def);
// Operation 2: a string as stored; 0: trimmed; 1: trimmed and unescaped
// (decodeUnicode), the default when that fails. Numbers as their decimal
// text (booleans "1" and "0"). Anything else gives the default.
std::string stringValue(const PlistValue* v, const std::string& def, int operation);

// ---- dictionaries ----
// Each gives the default when the key is empty or missing, or holds the
// null object.
Dictionary dictionaryValueForKey(const Dictionary& d, const std::string& key, const Dictionary& def);
Array arrayValueForKey(const Dictionary& d, const std::string& key, const Array& def);
int32_t intValueForKey(const Dictionary& d, const std::string& key, int32_t def);
int64_t longLongValueForKey(const Dictionary& d, const std::string& key, int64_t def);
double doubleValueForKey(const Dictionary& d, const std::string& key, double def);
float floatValueForKey(const Dictionary& d, const std::string& key, float def);
bool boolValueForKey(const Dictionary& d, const std::string& key, bool def);
std::string stringValueForKey(const Dictionary& d, const std::string& key, const std::string& def, int operation);

// ---- strings and data ----

// Without leading and trailing white space and line ends (Unicode's).
std::string trim(const std::string& s);
// Unescapes the text as a quoted property-list string would: \uXXXX and
// \UXXXX (surrogate pairs joined), \\, \", \n, \t, \r and octal \ooo;
// afterwards every literal backslash-r-backslash-n becomes a line feed. A
// bad escape (an unknown letter, short hex digits, a lone surrogate, a
// final backslash) gives nullopt.
std::optional<std::string> decodeUnicode(const std::string& s);
// The gzip member of the bytes of s (deflate level 9); nullopt for empty
// text or a failure.
std::optional<std::string> compressGZip(const std::string& s);
// The content of gzip or zlib data as UTF-8 text; nullopt for empty,
// damaged or truncated data, or content that is no UTF-8.
std::optional<std::string> decompressGZip(const std::string& data);
// A zero-terminated UTF-16 buffer as the engine hands its strings out;
// "" for null. Unpaired surrogates become U+FFFD.
std::string convertToNSString(const uint16_t* s);

}  // namespace qnavi
