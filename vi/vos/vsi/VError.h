#pragma once
// The base library's error sink and the thread's last failure.
//
// VReportError: base-library code reports its failures here with a message
// and a module tag ("vi/vos/vsi/VMsg", ...); the sink keeps nothing and
// prints nothing. Reporting never fails and never blocks.
//
// V_FAIL(code, fmt, ...): where a failure is found, records the code, the
// source file's base name and line and a message in the calling thread's
// last failure, and evaluates to the code, so that `return V_FAIL(...)`
// leaves the return codes as they are. The format must be a string
// literal; outside text goes in through "%s". Commands print the message
// when an operation fails, so it says the path and the reason.
namespace _tamor_vi {

class CVString;

void VReportError(const CVString& message, const char* module);

struct VFailure {
    int code = 0;
    const char* file = "";  // base name of the source file, static storage
    int line = 0;
    char message[512] = {};
    unsigned long serial = 0;  // counts the thread's failures: tells a fresh one from an older one
};

// The calling thread's last recorded failure (code 0 and an empty message
// when none was recorded since the last clear).
const VFailure& VLastFailure();
void VClearLastFailure();
// Records and returns code; use through V_FAIL.
int VSetLastFailure(int code, const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 4, 5)));

}  // namespace _tamor_vi

// The "" before fmt makes anything but a string literal a compile error.
#define V_FAIL(code, fmt, ...) ::_tamor_vi::VSetLastFailure((code), __FILE__, __LINE__, "" fmt, ##__VA_ARGS__)
