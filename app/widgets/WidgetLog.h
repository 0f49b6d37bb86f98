#pragma once
// The widgets' debug lines: to the log at the debug level, or to a sink a
// test sets.
#include <functional>
#include <string>

namespace qnavi {

using WidgetLogSink = std::function<void(const std::string& line)>;
// Null restores the log.
void SetWidgetLogSink(WidgetLogSink sink);
void WidgetLog(const std::string& line);

}  // namespace qnavi
