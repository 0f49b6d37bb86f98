#pragma once
// Test helpers of the data manager's tests (header only, no test framework):
// paths as the engine takes them, data files with their header fields at
// the offsets the version check reads, and configuration texts.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"

namespace navi_engine_data_manager {
namespace test {

inline _tamor_vi::CVString U(const std::string& utf8) {
    _tamor_vi::CVString s;
    _tamor_vi::CVCMMap::Utf8ToString(s, reinterpret_cast<const unsigned char*>(utf8.data()),
                                     static_cast<int>(utf8.size()));
    return s;
}

// Header fields by offset: text or little-endian 32-bit integers.
struct Field {
    std::size_t offset;
    std::vector<unsigned char> bytes;  // a text with its terminating zero
};
inline Field Text(std::size_t offset, const std::string& s) {
    std::vector<unsigned char> b(s.begin(), s.end());
    b.push_back(0);
    return {offset, b};
}
inline Field Int32(std::size_t offset, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    return {offset,
            {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u >> 16),
             static_cast<unsigned char>(u >> 24)}};
}

// A file of size bytes (a pattern that is not zero) with the fields written
// over it; folders are made.
inline void WriteDataFile(const std::string& path, std::size_t size, const std::vector<Field>& fields = {}) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(0x41 + i % 23);
    for (const Field& f : fields)
        for (std::size_t i = 0; i < f.bytes.size() && f.offset + i < size; ++i) bytes[f.offset + i] = f.bytes[i];
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The header of each form: search files (format at 12, data at 28), types 3
// and 7 (data at 32), map packages (format and data integers at 56 and 60).
inline std::vector<Field> SearchHeader(const std::string& format, const std::string& data) {
    return {Text(12, format), Text(28, data)};
}
inline std::vector<Field> TableHeader(const std::string& data) { return {Text(32, data)}; }
inline std::vector<Field> MapHeader(int32_t format, int32_t data) { return {Int32(56, format), Int32(60, data)}; }

// A file object of the configuration; extra keys are appended as they are.
inline std::string FileObject(int type, const std::string& fn, uint32_t size, const std::string& dv, int status,
                              const std::string& extra = "") {
    return "{\"t\":\"" + std::to_string(type) + "\",\"fn\":\"" + fn + "\"" +
           (type == 4 ? ",\"rn\":\"r_" + fn + "\"" : "") + ",\"sn\":\"" + fn + "\",\"dv\":\"" + dv +
           "\",\"m\":\"0123456789abcdef0123456789abcdef\",\"fs\":" + std::to_string(size) +
           ",\"s\":" + std::to_string(status) + ",\"nu\":0" + extra + "}";
}

inline std::string FileList(const std::vector<std::string>& files) {
    std::string s = "[";
    for (std::size_t i = 0; i < files.size(); ++i) s += (i ? "," : "") + files[i];
    return s + "]";
}

// A province object with base, increment and update lists.
inline std::string ProvinceObject(int id, const std::string& name, const std::vector<std::string>& base,
                                  const std::vector<std::string>& increment = {},
                                  const std::vector<std::string>& update = {}, uint32_t baseSize = 0,
                                  uint32_t updateSize = 0) {
    return "{\"id\":" + std::to_string(id) + ",\"na\":\"" + name + "\",\"bc\":" + std::to_string(base.size()) +
           ",\"bs\":" + std::to_string(baseSize) + ",\"ic\":" + std::to_string(increment.size()) +
           ",\"is\":" + std::to_string(updateSize) +
           ",\"pv\":\"1\",\"pn\":7,\"u0\":\"http://127.0.0.1/\",\"ub\":\"b/\",\"u1\":\"\",\"u2\":\"\",\"u3\":\"\","
           "\"u4\":\"\",\"u5\":\"\",\"bl\":" +
           FileList(base) + ",\"il\":" + FileList(increment) + ",\"fc\":" + std::to_string(update.size()) +
           ",\"fl\":" + FileList(update) + "}";
}

inline std::string ConfigText(const std::vector<std::string>& provinces) {
    std::string s = "{\"cfv\":1,\"cv\":\"20230601\",\"cn\":" + std::to_string(provinces.size()) + ",\"cl\":[";
    for (std::size_t i = 0; i < provinces.size(); ++i) s += (i ? "," : "") + provinces[i];
    return s + "]}";
}

}  // namespace test
}  // namespace navi_engine_data_manager
