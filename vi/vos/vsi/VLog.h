#pragma once
// The base library's log: levels 0 (V) to 4 (E); lines below the log level
// (info unless a program sets another: verbose and debug lines are dropped)
// go nowhere, the rest go to the log stream (below) as formatted, with no
// prefix, tag or line end added; bytes that are no UTF-8 (GBK text of the
// data) are written as \xNN. The format is always the caller's constant.
#include <cstdio>

#include "vi/vos/vbase/VString.h"

namespace _tamor_vi {

class CVLog {
public:
    enum { kVerbose = 0, kDebug = 1, kInfo = 2, kWarning = 3, kError = 4 };

    static void Log(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A UTF-16 format, converted to UTF-8; the arguments are those of a
    // byte-string format.
    static void LogW(unsigned level, const CVString& format, ...);
};

// Where the base library's and the engine's logs are written: standard
// output unless a program sets another stream (the command line keeps its
// standard output for results and sends the logs to standard error).
void VSetLogStream(std::FILE* stream);
std::FILE* VLogStream();

// The lowest level written (CVLog::kInfo unless set); process-wide.
void VSetLogLevel(unsigned level);
unsigned VLogLevel();
// Whether a line of this level is written.
bool VLogShows(unsigned level);

}  // namespace _tamor_vi
