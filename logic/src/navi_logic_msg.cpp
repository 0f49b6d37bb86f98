#include "logic/src/navi_logic_msg.h"

namespace navi {

int NL_PostMessage(void* context, _tamor_vi::_MsgParam_t* message) {
    if (!context || !message) return -1;
    // The bus refuses ids of 16 and below; that is its answer, not ours.
    _tamor_vi::CVMsg::PostMessage(message->msgId, message->param1, message->param2);
    return 0;
}

}  // namespace navi
