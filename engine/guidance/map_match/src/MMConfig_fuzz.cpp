// libFuzzer target: the map-match configuration file "MMConfig.cfg" (the
// text a download is checked with as well). A text that loads is then used
// as the matcher uses it: its values checked, every threshold list walked.
#include <cstddef>
#include <cstdint>

#include "engine/guidance/map_match/src/MMConfig.h"
#include "vi/vos/VOS.h"

using namespace navi;

// The code-page tables and the rest of the base library, as the program
// starts them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(CMMConfig::kMaxFileBytes)) return 0;
    CMMConfig cfg;
    if (cfg.LoadText(reinterpret_cast<const char*>(data), static_cast<int>(size)) != 1) return 0;
    cfg.CheckValues(nullptr);
    char version[CMMConfig::kVersionSize];
    cfg.GetVersion(version, sizeof version);
    double sum = 0;
    void* pos = cfg.yawThresholds.GetStartPosition();
    while (pos) {
        int level = 0;
        YawThresholdList list;
        cfg.yawThresholds.GetNextAssoc(pos, level, list);
        const YawThresholdList* same = cfg.GetYawThresholds(level);
        for (int i = 0; same && i < same->GetSize(); ++i)
            for (int k = 0; k < (*same)[i].thresholdsList.GetSize(); ++k) sum += (*same)[i].thresholdsList[k];
    }
    for (int i = 0; i < cfg.matchWeightFactors.GetSize(); ++i) sum += cfg.matchWeightFactors[i].speed;
    for (int i = 0; i < cfg.posWeightFactors.GetSize(); ++i) sum += cfg.posWeightFactors[i].factor;
    (void)sum;
    return 0;
}
