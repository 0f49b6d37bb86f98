#pragma once
// The recogniser's one error reporter and its "EASR" log lines.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace easr {

enum Severity { REPAIR = 0, WARNING = 1, SERIOUS = 2, HORRIBLE = 3 };

// "REPAIR", "WARNING", "SERIOUS", "HORRIBLE"; "OK" for any other value.
const char* SeverityWord(int severity);

// Prints "<severity word>\t<message>\n" to the report stream (standard error
// unless set); a null or empty message prints nothing. The last message is
// kept for callers that show it.
void ReportError(int severity, const char* message);
// The same for a message that ends in a text (a path): prefix, then text.
void ReportErrorS(int severity, const char* prefix, const char* text);

// The whole file at path into out; when it cannot be opened, reports
// prefix + path as SERIOUS and answers false.
bool ReadFileReported(const char* path, const char* prefix, std::vector<uint8_t>* out);

void SetReportStream(std::FILE* stream);  // null: standard error
const std::string& LastReport();          // "<word>\t<message>" or ""
void ClearLastReport();

// "EASR: <text>\n" as a debug line of the base library's log while the log
// level is non-zero.
void SetLogLevel(int level);
int LogLevel();
void EasrLog(const char* text);

}  // namespace easr
