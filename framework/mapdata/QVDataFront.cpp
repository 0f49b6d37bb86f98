/*
 * Checks the arguments that the fronts' Init calls have in common, stopping at the first bad one;
 * sizes of zero and an empty size list pass.
 */
#include "framework/mapdata/QVDataFront.h"

namespace _tamor_framework {

int QVFrontArgsValid(const _tamor_vi::CVString& cfg, const _tamor_vi::CVString& vmp, const _tamor_vi::CVString& tmp,
                     const CQVDCCatalog* catalogue, const CQVDBBuffer* buffer, std::initializer_list<int> sizes) {
    if (cfg.IsEmpty() || vmp.IsEmpty() || tmp.IsEmpty() || !catalogue || !buffer) return 0;
    for (int s : sizes)
        if (s < 0) return 0;
    return 1;
}

}  // namespace _tamor_framework
