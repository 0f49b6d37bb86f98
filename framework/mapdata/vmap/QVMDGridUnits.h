#pragma once
// The unit cells of a grid inside a rectangle: the vector map's world grid
// and a city package's grid are both four levels of cells (block sets,
// blocks, parcels, units), each numbered row by row from the bottom-left.
#include <cstdint>

#include "framework/mapdata/QVDBID.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VRect.h"

namespace _tamor_framework {

enum { kMaxGridUnits = 500 };

// Fills `out` (emptied first) with copies of `tmpl` carrying the four cell
// numbers and the bound of each unit cell of `extent` that `rect` covers,
// bottom row first, at most 500. `counts` holds the cells across and up of
// each level in turn. Rectangles have top above bottom. 1 when an id was
// produced; 0 for empty or disjoint rectangles and for counts that leave a
// cell without width or height.
int EnumerateGridUnits(const _tamor_vi::CVRect& rect, const _tamor_vi::CVRect& extent, const int counts[8],
                       const CQVDBID& tmpl, _tamor_vi::CVArray<CQVDBID, const CQVDBID&>& out);

}  // namespace _tamor_framework
