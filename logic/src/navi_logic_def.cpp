/*
 * Maps the three NL_Ret_ codes to fixed English text; the strings are literals, so callers must
 * not free them.
 */
#include "logic/src/navi_logic_def.h"

namespace navi {

const char* NL_ResultText(int result) {
    switch (result) {
        case NL_Ret_Success:
            return "success";
        case NL_Ret_Fail:
            return "failure";
        case NL_Ret_InvalidParam:
            return "missing handle or argument";
        default:
            return "unknown result";
    }
}

}  // namespace navi
