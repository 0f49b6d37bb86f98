#pragma once
// The application's debug lines ("[App]"): to standard error when the log level
// lets debug lines through (TAMOR_LOG_LEVEL=debug), or to a sink a test
// sets (every line).
#include <functional>
#include <string>

using AppLogSink = std::function<void(const std::string& line)>;
// Null restores standard error.
void SetAppLogSink(AppLogSink sink);
void AppLog(const std::string& line);
