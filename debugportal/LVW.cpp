/*
 * Forwards the portal's static entry points to one shared server and to the log controller.
 */
#include "debugportal/LVW.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "debugportal/loadLogController.h"

namespace lvw {

LVWWebServer& LVW::sharedWebServer() {
    static LVWWebServer server;  // created once, thread-safe
    return server;
}

bool LVW::startServer() { return sharedWebServer().start(); }

void LVW::stopServer() { sharedWebServer().stop(); }

void LVW::logWithFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatText(format, args);
    va_end(args);
    // Handed over as finished text, not as a format, so a percent sign in it stays as it is.
    loadLogController::LVWLogWithObject(text);
}

}  // namespace lvw
