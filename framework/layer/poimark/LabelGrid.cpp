#include "framework/layer/poimark/LabelGrid.h"

#include <new>

namespace _tamor_framework {

using _tamor_vi::_VPoint;
using _tamor_vi::CVRect;

CLabelGrid::~CLabelGrid() { Free(); }

void CLabelGrid::Free() {
    delete[] m_cells;
    m_cells = nullptr;
    m_width = 0;
    m_height = 0;
}

int CLabelGrid::Prepare(CMapStatus&) { return 0; }
int CLabelGrid::TestAndMarkBox(const _VPoint*, int, const CMapStatus&) { return 0; }
int CLabelGrid::TestAndMarkBox(const float*, int, const CMapStatus&) { return 0; }
int CLabelGrid::PlacePointLabel(int, int, int*, const tagTextureRecord*, const tagTextureRecord*, const CMapStatus&) {
    return 0;
}
int CLabelGrid::PlacePointLabel(float, float, int*, const tagTextureRecord*, const tagTextureRecord*,
                                const CMapStatus&) {
    return 0;
}
int CLabelGrid::PlaceShield(tagArcMarkDrawParam*, const tagTextureRecord*, const _VPoint*, int, const CMapStatus&) {
    return 0;
}
int CLabelGrid::PlaceLineText(tagArcMarkDrawParam*, const tagTextureRecord*, const _VPoint*, int, const CMapStatus&) {
    return 0;
}
int CLabelGrid::FitTextOnPath(tagArcMarkDrawParam*, float, const _VPoint*, int, const CMapStatus&) { return 0; }
int CLabelGrid::LayoutGlyphs(tagArcMarkDrawParam*, const _tamor_vi::_VDPoint3*, int, int, float) { return 0; }
int CLabelGrid::TestAndMarkGlyphs(tagArcMarkDrawParam*, const CMapStatus&) { return 0; }
int CLabelGrid::IsTaken(int, int) const { return 0; }

}  // namespace _tamor_framework
