// libFuzzer target: the stand-in log service's reading of an upload. The
// input's first line is the request's Content-Type, the rest its body. The
// form is split into parts that lie inside the body, and a "datafile" part
// is inflated (within its bound) and checked as a log document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "devkit/standin/StandInLogService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    const size_t nl = in.find('\n');
    const std::string contentType = nl == std::string::npos ? in : in.substr(0, nl);
    const std::string body = nl == std::string::npos ? std::string() : in.substr(nl + 1);
    std::vector<tamor_devkit::FormPart> parts;
    std::string why;
    if (!tamor_devkit::ParseMultipart(contentType, body, &parts, &why)) {
        if (why.empty()) std::abort();
        return 0;
    }
    size_t total = 0;
    for (const tamor_devkit::FormPart& p : parts) {
        if (p.name.empty()) std::abort();
        total += p.body.size();
        if (p.name == "datafile") {
            tamor_devkit::LogUpload u;
            if (tamor_devkit::CheckLogDocument(p.body, &u, &why) && u.records < 0) std::abort();
        }
    }
    if (total > body.size()) std::abort();  // parts never overlap or leave the body
    return 0;
}
