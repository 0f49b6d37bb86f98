/*
 * Makes and frees the engine's statistics module behind an opaque handle, and converts points
 * between the two coordinate systems. Creating allocates a control and lets its Init make the
 * module; releasing the handle frees the module first and then the control. The conversions keep
 * no state and hand a nonzero result of the converter back to the caller.
 */
#include "logic/src/navi_logic_statistics.h"

#include <cmath>
#include <cstring>

#include "engine/guidance/util/CoordTransform.h"
#include "vi/vos/vsi/VMem.h"

namespace navi {

using navi_engine_statistics::CNaviEngineStatisticsIF;

int CNLStatisticsControl::Init(const _NL_SubSys_InitParam_t* param) {
    if (m_module || !param) return NL_Ret_Fail;
    navi_engine_statistics::_NE_Statistics_InitParam_t record;
    std::memset(&record, 0, sizeof record);
    // The address stays empty: the configuration names the log service.
    std::memcpy(record.szDataPath, param->szDataPath, sizeof record.szDataPath);
    // Ends the path at unit 199 at the latest, whatever the caller's array held there.
    record.szDataPath[199] = 0;
    m_module = CNaviEngineStatisticsIF::Create(&record);
    return m_module ? NL_Ret_Success : NL_Ret_Fail;
}

void CNLStatisticsControl::Uninit() {
    if (!m_module) return;
    CNaviEngineStatisticsIF::Release(m_module);
    m_module = nullptr;
}

int NL_Statistics_Create(const _NL_SubSys_InitParam_t* param, void** handle) {
    if (!handle) return NL_Ret_InvalidParam;
    CNLStatisticsControl* control = VNew(CNLStatisticsControl, 1);
    if (!control) return NL_Ret_Fail;
    if (control->Init(param) != NL_Ret_Success) {
        // A failed Init frees the control here, and *handle keeps the value the caller gave it.
        VDelete(control);
        return NL_Ret_Fail;
    }
    *handle = control;
    return NL_Ret_Success;
}

int NL_Statistics_Release(void* handle) {
    if (!handle) return NL_Ret_Fail;
    CNLStatisticsControl* control = static_cast<CNLStatisticsControl*>(handle);
    control->Uninit();
    VDelete(control);
    return NL_Ret_Success;
}

int NL_Util_MCToLL(const int mc[2], double ll[2]) {
    if (!mc || !ll) return -1;
    return NE_CoordTransform("wz09mc", "gcj02ll", mc[0], mc[1], &ll[0], &ll[1]);
}

int NL_Util_LLToMC(const double ll[2], int mc[2]) {
    if (!ll || !mc) return -1;
    double x = 0, y = 0;
    const int r = NE_CoordTransform("gcj02ll", "wz09mc", ll[0], ll[1], &x, &y);
    if (r != 0) return r;
    // Written as a negated less-than so that NaN, which fails every comparison, is refused too.
    // The casts below are undefined for values an int cannot hold, and mc is still untouched here.
    if (!(std::fabs(x) < 2147483647.0) || !(std::fabs(y) < 2147483647.0)) return -1;
    // A cast cuts toward zero: 2.9 gives 2, -2.9 gives -2.
    mc[0] = static_cast<int>(x);
    mc[1] = static_cast<int>(y);
    return r;
}

int NL_Util_LLToMC100(double point[2]) {
    if (!point) return -1;
    double x = 0, y = 0;
    const int r = NE_CoordTransform("gcj02ll", "wz09mc", point[0], point[1], &x, &y);
    if (r != 0) return r;
    point[0] = x * 100;
    point[1] = y * 100;
    return r;
}

}  // namespace navi
