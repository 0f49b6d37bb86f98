#pragma once
// What the search readers' tests share: a file over bytes in memory (the
// section readers take an open CVFile), and the engine log caught in a
// temporary file for the lines a test expects.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VLog.h"

namespace tamor_test {

// Engine text from and to UTF-8 (paths, names read back).
inline _tamor_vi::CVString Utf8String(const std::string& utf8) {
    _tamor_vi::CVString s;
    _tamor_vi::CVCMMap::Utf8ToString(s, reinterpret_cast<const unsigned char*>(utf8.data()),
                                     static_cast<int>(utf8.size()));
    return s;
}
inline std::string StringUtf8(const _tamor_vi::CVString& s) {
    const int n = _tamor_vi::CVCMMap::StringToUtf8(s, nullptr, 0);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) _tamor_vi::CVCMMap::StringToUtf8(s, reinterpret_cast<unsigned char*>(&out[0]), n + 1);
    return out;
}

// An open read-only CVFile over a copy of bytes.
class MemFile {
public:
    explicit MemFile(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {
        if (!bytes_.empty()) file_.handle = fmemopen(bytes_.data(), bytes_.size(), "rb");
    }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    _tamor_vi::CVFile* file() { return &file_; }
    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
    _tamor_vi::CVFile file_;  // declared last: closed before the bytes go
};

// The log lines written while it lives.
class LogCapture {
public:
    LogCapture() : f_(std::tmpfile()) { _tamor_vi::VSetLogStream(f_); }
    ~LogCapture() {
        _tamor_vi::VSetLogStream(nullptr);
        if (f_) std::fclose(f_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string Text() const {
        std::string out;
        if (!f_) return out;
        std::fflush(f_);
        std::rewind(f_);
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f_)) > 0) out.append(buf, n);
        return out;
    }
    // How many lines hold text.
    int Count(const std::string& text) const {
        const std::string all = Text();
        int n = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
        return n;
    }

private:
    std::FILE* f_;
};

}  // namespace tamor_test
