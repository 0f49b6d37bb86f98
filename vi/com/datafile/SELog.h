#pragma once
// The search engine's log lines, through the base library's log (which
// writes the levels from its log level up, info by default). A failure is logged at error level as
// two lines: the source file and line, then the message.
namespace navi_engine_search {

void SELogFailure(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
void SELogAt(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace navi_engine_search

// The "" before fmt makes anything but a string literal a compile error.
#define SE_LOG_ERROR(fmt, ...) ::navi_engine_search::SELogFailure(__FILE__, __LINE__, "" fmt, ##__VA_ARGS__)
#define SE_LOG_DEBUG(fmt, ...) ::navi_engine_search::SELogAt(1, "" fmt, ##__VA_ARGS__)
