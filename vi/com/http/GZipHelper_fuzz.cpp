// libFuzzer target: gzip bodies of HTTP answers. Whatever zlib's own gzip
// decoder takes as a run of whole members must be taken alike and give the
// same bytes; anything else must fail cleanly. Also zlib's one-call
// uncompress into a bounded buffer, and the inflater the data readers use,
// which must agree with it on every stream (one inflater for all inputs, as
// a reader keeps one for all its units).
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vi/com/http/GZipHelper.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VMem.h"

using namespace _tamor_vi;

namespace {

// zlib's gzip mode, member after member until the input is used up; false
// when any member is not whole and sound.
bool ZlibGunzip(const uint8_t* data, size_t size, std::string* out) {
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    bool ok = size > 0;
    unsigned char buf[4096];
    while (ok && zs.avail_in > 0) {
        int rc;
        do {
            zs.next_out = buf;
            zs.avail_out = sizeof buf;
            rc = inflate(&zs, Z_NO_FLUSH);
            out->append(reinterpret_cast<char*>(buf), sizeof buf - zs.avail_out);
            if (out->size() > (64u << 20)) rc = Z_MEM_ERROR;
        } while (rc == Z_OK && (zs.avail_in > 0 || zs.avail_out == 0));
        if (rc != Z_STREAM_END)
            ok = false;
        else if (zs.avail_in > 0 && inflateReset(&zs) != Z_OK)
            ok = false;
    }
    inflateEnd(&zs);
    return ok;
}

}  // namespace

// The code-page tables and the rest of the base library, as the program
// starts them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    void* out = nullptr;
    unsigned outLength = 0;
    int ours = GZipHelper::Ungzip(data, static_cast<int>(size), &out, &outLength);
    if (ours) {
        // The decoded bytes are followed by a zero byte.
        if (static_cast<const unsigned char*>(out)[outLength] != 0) std::abort();
    }
    const bool magic = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
    std::string reference;
    if (magic && ZlibGunzip(data, size, &reference)) {
        if (!ours || outLength != reference.size() || std::memcmp(out, reference.data(), outLength) != 0) std::abort();
    }
    if (!magic && ours && (outLength != size || std::memcmp(out, data, size) != 0)) std::abort();
    if (ours) VFREE(out);

    unsigned char dest[8192];
    unsigned long destLength = sizeof dest;
    const int plain = GZipHelper::Uncompress(dest, &destLength, data, size);
    static ZlibInflater inflater;
    unsigned char again[sizeof dest + 1];
    if (plain) {
        if (!inflater.InflateExact(again, destLength, data, size) || std::memcmp(again, dest, destLength) != 0)
            std::abort();
        if (inflater.InflateExact(again, destLength + 1, data, size)) std::abort();
    } else if (inflater.InflateExact(again, sizeof dest, data, size)) {
        std::abort();
    }
    return 0;
}
