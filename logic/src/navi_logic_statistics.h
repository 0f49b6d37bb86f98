#pragma once
// The statistics family of the flat API (it creates and releases the
// engine's usage log; records, channel, upload and flush stay with the
// module's own interface) and the coordinate utilities between the map's
// integer Mercator points ("wz09mc") and GCJ-02 degrees ("gcj02ll").
#include "engine/userdata/statistics/navi_engine_statistics.h"
#include "logic/src/navi_logic_def.h"

namespace navi {

class CNLStatisticsControl {
public:
    CNLStatisticsControl() = default;
    // Does not release the module: NL_Statistics_Release does.
    virtual ~CNLStatisticsControl() = default;
    CNLStatisticsControl(const CNLStatisticsControl&) = delete;
    CNLStatisticsControl& operator=(const CNLStatisticsControl&) = delete;

    // 0 when the module was created; 1 when not, or when one exists.
    int Init(const _NL_SubSys_InitParam_t* param);
    void Uninit();
    navi_engine_statistics::CNaviEngineStatisticsIF* Module() { return m_module; }

private:
    navi_engine_statistics::CNaviEngineStatisticsIF* m_module = nullptr;
};

// 0 and *handle set; 1 when the control or the module cannot be made; -1
// for a null out argument.
int NL_Statistics_Create(const _NL_SubSys_InitParam_t* param, void** handle);
// 0; 1 for a null handle.
int NL_Statistics_Release(void* handle);

// The converter's result (0, or -1 with the output untouched).
int NL_Util_MCToLL(const int mc[2], double ll[2]);
// Each coordinate cut toward zero.
int NL_Util_LLToMC(const double ll[2], int mc[2]);
// In place: "gcj02ll" to "wz09mc", times 100.
int NL_Util_LLToMC100(double point[2]);

}  // namespace navi
