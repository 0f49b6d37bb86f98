/*
 * Turns a failure kind into a fixed English phrase. The switch has no default, so that a compiler
 * can warn about a kind added without words.
 */
#include "platform/location/Location.h"

namespace tamor_platform {

const char* LocationFailureText(LocationFailureKind kind) {
    switch (kind) {
        case LocationFailureKind::kOpen:
            return "cannot read the source";
        case LocationFailureKind::kConnect:
            return "cannot reach the daemon";
        case LocationFailureKind::kConnection:
            return "the connection was lost";
        case LocationFailureKind::kEnded:
            return "no more fixes";
    }
    return "unknown failure";
}

}  // namespace tamor_platform
