/*
 * Maps component result codes to string literals, which stay valid for the whole run and must not
 * be freed.
 */
#include "framework/component/IVInterface.h"

namespace _tamor_framework {

const char* VComResultText(int code) {
    switch (code) {
        case VCOM_OK:
            return "done";
        case VCOM_FAIL:
            return "failed: no such instance name, a name taken, or the component could not be built";
        case VCOM_NOTIMPL:
            return "not implemented: the component does not answer to this class id";
        // Any other int, 1 say, lands here, so callers never get null.
        default:
            return "unknown result code";
    }
}

}  // namespace _tamor_framework
