#include "logic/src/navi_logic_map_if.h"

namespace navi {

// The map sub-system is not built yet: creation fails, so that the engine
// start reports a missing map.
int NL_Map_Create(const _NL_Map_InitParam_t* param, void** handle) {
    if (!param || !handle) return -1;
    return 1;
}

int NL_Map_Uninit(void* handle) { return handle ? 0 : -1; }

int NL_Map_Release(void* handle) { return handle ? 0 : -1; }

}  // namespace navi
