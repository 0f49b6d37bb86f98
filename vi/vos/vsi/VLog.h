#pragma once
// The base library's log: levels 0 (V) to 4 (E); verbose and debug lines
// are dropped, the rest go to the log stream (below) exactly as formatted, with no
// prefix, tag or line end added. The format is always the caller's constant.
#include <cstdio>

#include "vi/vos/vbase/VString.h"

namespace _tamor_vi {

class CVLog {
public:
    enum { kVerbose = 0, kDebug = 1, kInfo = 2, kWarning = 3, kError = 4 };

    static void Log(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A UTF-16 format, converted to GBK bytes; the arguments are those of a
    // byte-string format.
    static void LogW(unsigned level, const CVString& format, ...);
};

// Where the base library's and the engine's logs are written: standard
// output unless a program sets another stream (the command line keeps its
// standard output for results and sends the logs to standard error).
void VSetLogStream(std::FILE* stream);
std::FILE* VLogStream();

}  // namespace _tamor_vi
