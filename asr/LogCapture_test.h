#pragma once
// What the base library's log receives while a test runs, at every level
// from debug on, write by write: an unbuffered stream whose every write is
// kept as it came, so that a test can see lines written in pieces.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "vi/vos/vsi/VLog.h"

namespace easr {

class LogCapture {
public:
    LogCapture() : level_(_tamor_vi::VLogLevel()) {
        cookie_io_functions_t io{};
        io.write = [](void* self, const char* data, std::size_t n) -> ssize_t {
            auto* c = static_cast<LogCapture*>(self);
            std::lock_guard<std::mutex> g(c->mutex_);
            c->writes_.emplace_back(data, n);
            return static_cast<ssize_t>(n);
        };
        file_ = fopencookie(this, "w", io);
        if (file_) std::setvbuf(file_, nullptr, _IONBF, 0);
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
        for (const std::string& w : Writes()) out += w;
        return out;
    }
    // Each write as it came.
    std::vector<std::string> Writes() const {
        std::lock_guard<std::mutex> g(mutex_);
        return writes_;
    }

private:
    std::FILE* file_ = nullptr;
    unsigned level_;
    mutable std::mutex mutex_;
    std::vector<std::string> writes_;
};

}  // namespace easr
