// libFuzzer target: HTTP answers as they come off a socket. The first byte
// picks the piece size the answer arrives in and whether the request was a
// HEAD; the rest is the answer. The same answer fed whole and in pieces must
// be read alike, and a gzip body that is complete goes through the decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vi/com/http/GZipHelper.h"
#include "vi/com/http/VHttpResponse.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VMem.h"

using namespace _tamor_vi;

namespace {

struct Read {
    int rc = 0;
    int status = 0, complete = 0, length = 0, chunked = 0, gzip = 0, closeDelimited = 0;
    std::string body;
    std::string type;
};

Read Feed(const uint8_t* data, size_t size, size_t step, bool head, bool close) {
    VHttpResponse r;
    r.SetHeadRequest(head ? 1 : 0);
    Read out;
    for (size_t at = 0; at < size && out.rc == 0; at += step) {
        size_t n = size - at < step ? size - at : step;
        out.rc = r.Parse(data + at, static_cast<int>(n));
    }
    if (out.rc == 0 && close) r.EndOfStream();
    out.status = r.statusCode;
    out.complete = r.IsComplete();
    out.length = r.contentLength;
    out.chunked = r.chunked;
    out.gzip = r.gzip;
    out.closeDelimited = r.IsCloseDelimited();
    CVString name("Content-Type"), value;
    if (r.GetHeader(name, value))
        for (int i = 0; i < value.GetLength(); ++i) out.type.push_back(static_cast<char>(value[i] & 0x7F));
    char buf[977];
    int got;
    while ((got = r.ReadBody(buf, sizeof buf)) > 0) out.body.append(buf, static_cast<size_t>(got));
    return out;
}

}  // namespace

// The code-page tables and the rest of the base library, as the program
// starts them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t step = (data[0] & 0x3F) + 1;
    const bool head = data[0] & 0x40;
    const bool close = data[0] & 0x80;
    ++data;
    --size;
    Read whole = Feed(data, size, size ? size : 1, head, close);
    Read pieces = Feed(data, size, step, head, close);
    // An answer does not change with how the network cut it up.
    if ((whole.rc == 0) != (pieces.rc == 0)) std::abort();
    if (whole.rc == 0 &&
        (whole.status != pieces.status || whole.complete != pieces.complete || whole.length != pieces.length ||
         whole.chunked != pieces.chunked || whole.gzip != pieces.gzip || whole.body != pieces.body ||
         whole.type != pieces.type || whole.closeDelimited != pieces.closeDelimited))
        std::abort();
    if (whole.rc == 0 && whole.complete && whole.gzip && !whole.body.empty()) {
        void* out = nullptr;
        unsigned outLength = 0;
        if (GZipHelper::Ungzip(reinterpret_cast<const unsigned char*>(whole.body.data()),
                               static_cast<int>(whole.body.size()), &out, &outLength))
            VFREE(out);
    }
    return 0;
}
