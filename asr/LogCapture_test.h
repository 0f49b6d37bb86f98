#pragma once
// What the base library's log receives while a test runs, at every level
// from debug on.
#include <cstdio>
#include <string>

#include "vi/vos/vsi/VLog.h"

namespace easr {

class LogCapture {
public:
    LogCapture() : file_(std::tmpfile()), level_(_tamor_vi::VLogLevel()) {
        _tamor_vi::VSetLogStream(file_);
        _tamor_vi::VSetLogLevel(_tamor_vi::CVLog::kDebug);
    }
    ~LogCapture() {
        _tamor_vi::VSetLogStream(nullptr);
        _tamor_vi::VSetLogLevel(level_);
        if (file_) std::fclose(file_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // Everything written so far.
    std::string Text() const {
        std::string out;
        if (!file_) return out;
        std::fflush(file_);
        std::rewind(file_);
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) out.append(buf, n);
        return out;
    }

private:
    std::FILE* file_;
    unsigned level_;
};

}  // namespace easr
