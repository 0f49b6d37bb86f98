#pragma once
// The data manager's log lines through the base library's log: traces at
// the debug level (dropped unless a build keeps them), failures at the
// error level as two lines, "file:line " and then the message.
#include "vi/vos/vsi/VLog.h"

#define NE_DM_TRACE(...) ::_tamor_vi::CVLog::Log(::_tamor_vi::CVLog::kDebug, __VA_ARGS__)
#define NE_DM_LOG_FAIL(message)                                                                         \
    do {                                                                                                \
        ::_tamor_vi::CVLog::Log(::_tamor_vi::CVLog::kError, "%s:%d ", __FILE__, __LINE__);              \
        ::_tamor_vi::CVLog::Log(::_tamor_vi::CVLog::kError, "%s\n", static_cast<const char*>(message)); \
    } while (0)
