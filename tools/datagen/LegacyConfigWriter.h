#pragma once
// Writes the configuration file of the application's earlier version, which
// the system configuration takes in once and deletes: the 316-byte binary
// record (format number 1010 in header bytes 8..11, 32-bit little-endian
// numbers, GBK texts zero-ended within their 20- and 100-byte fields) or a
// GBK JSON object. For tests and trying the import by hand.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tamor_datagen {

// The binary record's fields; texts are UTF-8 here and written as GBK.
struct LegacyConfigRecord {
    uint32_t formatNumber = 1010;  // header bytes 8..11
    int32_t locationType = 2, comNum = 1, bund = 4800;
    int32_t x = 0, y = 0, level = 4, rotation = 0, overlook = 0;
    int32_t mapmode = 0, cityid = 131;
    uint32_t flaxsend = 0, flaxrecv = 0, flaxsave = 0, flaxnowifi = 0, month = 1;
    int32_t firststart = 1, appupdate = 0;
    std::string verno;  // at most 19 GBK bytes keep their zero; 20 fill the field
    int32_t comvermax = 0, comvermid = 0, comvermin = 0;
    int32_t trafficopen = 0, flsopen = 1, favopen = 1, hotkeyopen = 0, hotkeypos = 0, hotkeyclspos = 0;
    int32_t albright = 0, exitstatus = 0;
    std::string cityname;  // at most 100 GBK bytes; longer texts are cut
};

constexpr std::size_t kLegacyConfigSize = 316;

// The 316 bytes of the record. Texts longer than their field are cut to it
// (then without a zero byte), so that a reader's bound can be tested.
std::vector<unsigned char> LegacyConfigBytes(const LegacyConfigRecord& r);

// A JSON object from key and JSON value texts, in this order, as GBK bytes
// (so that a test can write a wrong type or a text member as easily as a
// number).
std::string LegacyConfigJson(const std::vector<std::pair<std::string, std::string>>& members);

// Writes bytes to path; false with why.
bool WriteLegacyConfig(const std::string& path, const std::string& bytes, std::string* why);
bool WriteLegacyConfig(const std::string& path, const std::vector<unsigned char>& bytes, std::string* why);

}  // namespace tamor_datagen
