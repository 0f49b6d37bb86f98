#pragma once
// The application shell's debug lines: to standard error, or to a sink a
// test sets.
#include <functional>
#include <string>

using AppLogSink = std::function<void(const std::string& line)>;
// Null restores standard error.
void SetAppLogSink(AppLogSink sink);
void AppLog(const std::string& line);
