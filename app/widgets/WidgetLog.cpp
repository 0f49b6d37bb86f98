#include "app/widgets/WidgetLog.h"

#include <cstdio>

namespace qnavi {
namespace {
WidgetLogSink& Sink() {
    static WidgetLogSink sink;
    return sink;
}
}  // namespace

void SetWidgetLogSink(WidgetLogSink sink) { Sink() = std::move(sink); }

void WidgetLog(const std::string& line) {
    if (Sink()) return Sink()(line);
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace qnavi
