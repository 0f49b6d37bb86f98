/*
 * Writes a gzip member into one string from front to back: ten fixed header bytes, the optional
 * fields, the raw deflate stream, then the CRC-32 and length of the uncompressed data. The flag
 * byte announces which optional fields follow, so the flags and the appends have to change
 * together.
 */
#include "devkit/net/Gzip.h"

#include <zlib.h>

namespace tamor_devkit {

namespace {

void PutLe16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Low half first: 0x12345678 goes out as 78 56 34 12.
void PutLe32(std::string& out, uint32_t v) {
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

}  // namespace

std::string RawDeflate(const std::string& data, int level) {
    z_stream zs{};
    // The negative window size makes zlib leave out its own header and checksum, since GzipMember
    // writes the gzip ones.
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out;
    // Room for the worst case lets the single Z_FINISH call reach Z_STREAM_END.
    out.resize(deflateBound(&zs, static_cast<uLong>(data.size())) + 16);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return {};
    return out;
}

std::string GzipMember(const std::string& data, const GzipOptions& o) {
    std::string out;
    unsigned char flags = 0;
    if (o.headerCrc) flags |= 2;
    if (o.hasExtra) flags |= 4;
    if (!o.name.empty()) flags |= 8;
    if (!o.comment.empty()) flags |= 16;
    out.push_back('\x1f');
    out.push_back('\x8b');
    out.push_back(8);
    out.push_back(static_cast<char>(flags));
    PutLe32(out, o.mtime);
    out.push_back(0);  // extra flags
    out.push_back(3);  // operating system: Unix
    if (o.hasExtra) {
        PutLe16(out, static_cast<uint32_t>(o.extra.size()));
        out += o.extra;
    }
    if (!o.name.empty()) {
        out += o.name;
        out.push_back('\0');
    }
    if (!o.comment.empty()) {
        out += o.comment;
        out.push_back('\0');
    }
    if (o.headerCrc) {
        // Covers the header bytes appended so far, so it must follow the optional fields and
        // precede the payload.
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
        PutLe16(out, static_cast<uint32_t>(crc & 0xFFFF));
    }
    const std::string deflated = RawDeflate(data, o.level);
    if (deflated.empty()) return {};
    out += deflated;
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    PutLe32(out, static_cast<uint32_t>(crc));
    PutLe32(out, static_cast<uint32_t>(data.size()));
    return out;
}

}  // namespace tamor_devkit
