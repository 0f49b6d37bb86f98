/*
 * Sends each line to the sink if one is set, otherwise to the debug log.
 */
#include "app/widgets/WidgetLog.h"

#include "vi/vos/vsi/VLog.h"

namespace qnavi {
namespace {
// Built on first use, so static initialisation order does not matter.
WidgetLogSink& Sink() {
    static WidgetLogSink sink;
    return sink;
}
}  // namespace

void SetWidgetLogSink(WidgetLogSink sink) { Sink() = std::move(sink); }

void WidgetLog(const std::string& line) {
    if (Sink()) return Sink()(line);
    _tamor_vi::CVLog::Log(_tamor_vi::CVLog::kDebug, "%s\n", line.c_str());
}

}  // namespace qnavi
