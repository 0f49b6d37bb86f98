/*
 * Holds each thread's most recent failure in thread-local storage, so recording and reading need
 * no lock.
 */
#include "vi/vos/vsi/VError.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace _tamor_vi {

namespace {

thread_local VFailure tLast;
thread_local unsigned long tSerial = 0;

}  // namespace

void VReportError(const CVString&, const char*) {}

const VFailure& VLastFailure() { return tLast; }

void VClearLastFailure() {
    tLast = VFailure();
    // The serial survives clearing, so the next failure still gets a higher number.
    tLast.serial = tSerial;
}

int VSetLastFailure(int code, const char* file, int line, const char* fmt, ...) {
    // Built apart from tLast, so an argument may point into the previous message.
    VFailure f;
    f.code = code;
    const char* slash = file ? std::strrchr(file, '/') : nullptr;
    f.file = slash ? slash + 1 : (file ? file : "");
    f.line = line;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(f.message, sizeof f.message, fmt, ap);
    va_end(ap);
    f.serial = ++tSerial;
    tLast = f;
    return code;
}

}  // namespace _tamor_vi
