/*
 * Formats the search engine's messages and passes them to CVLog, with Write as the common end of
 * both entry points.
 */
#include "vi/com/datafile/SELog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vi/vos/vsi/VLog.h"

namespace navi_engine_search {

namespace {

void Write(unsigned level, const char* format, va_list args) {
    // Longer messages are cut to 1023 bytes; the line break is added afterwards, so the cut cannot
    // lose it.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    _tamor_vi::CVLog::Log(level, "%s\n", text);
}

}  // namespace

void SELogFailure(const char* file, int line, const char* format, ...) {
    // Keeps the part after the last slash: a/b/X.cpp is logged as X.cpp.
    const char* base = file ? std::strrchr(file, '/') : nullptr;
    _tamor_vi::CVLog::Log(_tamor_vi::CVLog::kError, "%s:%d \n", base ? base + 1 : (file ? file : ""), line);
    va_list args;
    va_start(args, format);
    Write(_tamor_vi::CVLog::kError, format, args);
    va_end(args);
}

void SELogAt(unsigned level, const char* format, ...) {
    // Lines below the log level are dropped; skip their formatting too.
    if (!_tamor_vi::VLogShows(level)) return;
    va_list args;
    va_start(args, format);
    Write(level, format, args);
    va_end(args);
}

}  // namespace navi_engine_search
