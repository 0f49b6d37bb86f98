#pragma once
// The thread's last failure as commands print it: the message recorded
// where the failure was found (path and reason), or a plain fallback when
// none was recorded.
#include <string>

#include "vi/vos/vsi/VError.h"

namespace tamor_cli {

inline std::string FailureText(const char* fallback = "reason unknown") {
    const _tamor_vi::VFailure& f = _tamor_vi::VLastFailure();
    return f.message[0] ? std::string(f.message) : std::string(fallback);
}

}  // namespace tamor_cli
