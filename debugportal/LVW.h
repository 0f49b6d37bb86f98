#pragma once
// The debug portal's facade: one shared server, started and stopped from the
// main thread, and a log any thread may write to. Nothing in the application
// starts it; `tamor-navi portal` does.
#include "debugportal/LVWWebServer.h"

namespace lvw {

class LVW {
public:
    static LVWWebServer& sharedWebServer();
    static bool startServer();
    static void stopServer();
    // Adds a user-log entry with the formatted text.
    static void logWithFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

}  // namespace lvw
