#pragma once
// The widgets' debug lines: to standard error, or to a sink a test sets.
#include <functional>
#include <string>

namespace qnavi {

using WidgetLogSink = std::function<void(const std::string& line)>;
// Null restores standard error.
void SetWidgetLogSink(WidgetLogSink sink);
void WidgetLog(const std::string& line);

}  // namespace qnavi
