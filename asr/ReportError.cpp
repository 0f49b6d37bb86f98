/*
 * Error reports and log lines take separate routes: reports go to a stdio stream and into g_last,
 * log lines to the base library's log behind g_logLevel. ReadFileReported and ReportErrorS both
 * end in ReportError, the one place that fills g_last.
 */
#include "asr/ReportError.h"

#include <cerrno>

#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VLog.h"

namespace easr {

namespace {
// Borrowed, not owned: nothing here closes it, so a caller sets another stream or null before
// closing its own.
std::FILE* g_stream = nullptr;
std::string g_last;
int g_logLevel = 0;
}  // namespace

const char* SeverityWord(int severity) {
    switch (severity) {
        case REPAIR:
            return "REPAIR";
        case WARNING:
            return "WARNING";
        case SERIOUS:
            return "SERIOUS";
        case HORRIBLE:
            return "HORRIBLE";
        default:
            return "OK";
    }
}

void ReportError(int severity, const char* message) {
    if (!message || !*message) return;
    // Each report replaces the one before; an empty message returns above and leaves the earlier
    // report standing.
    g_last = std::string(SeverityWord(severity)) + "\t" + message;
    std::fprintf(g_stream ? g_stream : stderr, "%s\t%s\n", SeverityWord(severity), message);
}

void ReportErrorS(int severity, const char* prefix, const char* text) {
    // A null part counts as empty; with both empty, ReportError drops the message.
    const std::string m = std::string(prefix ? prefix : "") + (text ? text : "");
    ReportError(severity, m.c_str());
}

void SetReportStream(std::FILE* stream) { g_stream = stream; }
const std::string& LastReport() { return g_last; }
void ClearLastReport() { g_last.clear(); }

void SetLogLevel(int level) { g_logLevel = level; }
int LogLevel() { return g_logLevel; }

void EasrLog(const char* text) {
    // Per utterance and per chunk: debug lines of the base library's log,
    // each written whole.
    if (g_logLevel != 0 && text) _tamor_vi::CVLog::Log(_tamor_vi::CVLog::kDebug, "%s: %s\n", "EASR", text);
}

bool ReadFileReported(const char* path, const char* prefix, std::vector<uint8_t>* out) {
    if (!_tamor_vi::VReadWholeFile(path ? path : "", out)) {
        // A folder in a model file's place is said as such.
        const _tamor_vi::VFailure& f = _tamor_vi::VLastFailure();
        // Other failures name the path; a null path leaves the prefix alone.
        ReportErrorS(SERIOUS, prefix, f.code == EISDIR ? f.message : path ? path : "");
        return false;
    }
    return true;
}

}  // namespace easr
