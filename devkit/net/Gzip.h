#pragma once
// Builds gzip members for the loopback server and tests, field by field, so
// that a test can choose the optional header fields (extra, name, comment,
// header CRC) and can damage a member on purpose. Uses zlib's raw deflate for the payload.
#include <cstdint>
#include <string>

namespace tamor_devkit {

struct GzipOptions {
    std::string extra;  // FEXTRA payload; sent only when hasExtra
    bool hasExtra = false;
    std::string name;        // FNAME, sent when not empty
    std::string comment;     // FCOMMENT, sent when not empty
    bool headerCrc = false;  // FHCRC
    uint32_t mtime = 0;
    int level = 6;  // deflate level 0-9
};

// One complete gzip member holding data; empty when zlib refuses (a level
// outside 0-9, no memory).
std::string GzipMember(const std::string& data, const GzipOptions& options = {});

// Raw deflate (no header) of data, for tests that build odd members by hand;
// empty when zlib refuses (the deflate of empty data is not empty).
std::string RawDeflate(const std::string& data, int level = 6);

}  // namespace tamor_devkit
