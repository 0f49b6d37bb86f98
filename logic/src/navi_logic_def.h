#pragma once
// The start-up record every sub-system of the logic layer is created from.
// All begin with the same head; the data manager's tail is the message
// sink, the statistics' and the favourites' one pointer-sized word (0).
#include <cstdint>

#include "logic/src/navi_logic_msg.h"

namespace navi {

enum { NL_DataNameCount = 34, NL_DataNameUnits = 16, NL_DataPathUnits = 256 };

// Results of most NL_ functions.
enum { NL_Ret_Success = 0, NL_Ret_Fail = 1, NL_Ret_InvalidParam = -1 };
// The result in words, for commands.
const char* NL_ResultText(int result);

struct _NL_SubSys_InitParam_t {
    int32_t nMode;
    int32_t nSecond;
    unsigned short szDataPath[NL_DataPathUnits];
    unsigned short szDataName[NL_DataNameCount][NL_DataNameUnits];
    void* pContext;  // the manager record, first argument of every callback
    NL_PostMessage_Fn pfPostMessage;
};

}  // namespace navi
