/*
 * Cuts a rectangle down to an extent and walks the unit cells under it from the bottom-left,
 * turning each cell's position into four cell numbers. The cell sizes are derived first, depth by
 * depth, and then serve both to align the start and to number the cells.
 */
#include "framework/mapdata/vmap/QVMDGridUnits.h"

namespace _tamor_framework {

int EnumerateGridUnits(const _tamor_vi::CVRect& rect, const _tamor_vi::CVRect& extent, const int counts[8],
                       const CQVDBID& tmpl, _tamor_vi::CVArray<CQVDBID, const CQVDBID&>& out) {
    out.SetSize(0, kMaxGridUnits);
    if (!counts || rect.left >= rect.right || rect.bottom >= rect.top || extent.left >= extent.right ||
        extent.bottom >= extent.top)
        return 0;
    if (rect.left > extent.right || rect.right < extent.left || rect.bottom > extent.top || rect.top < extent.bottom)
        return 0;
    long long w[4], h[4];
    long long width = static_cast<long long>(extent.right) - extent.left;
    long long height = static_cast<long long>(extent.top) - extent.bottom;
    for (int i = 0; i < 4; ++i) {
        const int across = counts[2 * i], up = counts[2 * i + 1];
        if (across <= 0 || up <= 0) return 0;
        width /= across;
        height /= up;
        if (width <= 0 || height <= 0) return 0;
        w[i] = width;
        h[i] = height;
    }
    long long y0 = rect.bottom > extent.bottom ? rect.bottom : extent.bottom;
    // Moves the start down to a cell edge: with a cell height of 256 and the extent at 0, y 300
    // becomes 300 - 44 = 256.
    y0 -= (y0 - extent.bottom) % h[3];
    long long x0 = rect.left > extent.left ? rect.left : extent.left;
    x0 -= (x0 - extent.left) % w[3];
    const long long ye = rect.top < extent.top ? rect.top : extent.top;
    const long long xe = rect.right < extent.right ? rect.right : extent.right;
    for (long long y = y0; y < ye; y += h[3]) {
        for (long long x = x0; x < xe; x += w[3]) {
            const long long dx = x - extent.left, dy = y - extent.bottom;
            CQVDBID id = tmpl;
            // What remains at one depth is divided by the cell size of the next. With counts of 2
            // and an extent of 4096 from 0, x 256 and y 0 give 0, 0, 0, 1.
            id.unitIndex[0] = static_cast<int32_t>((dy / h[0]) * counts[0] + dx / w[0]);
            id.unitIndex[1] = static_cast<int32_t>(((dy % h[0]) / h[1]) * counts[2] + (dx % w[0]) / w[1]);
            id.unitIndex[2] = static_cast<int32_t>(((dy % h[1]) / h[2]) * counts[4] + (dx % w[1]) / w[2]);
            id.unitIndex[3] = static_cast<int32_t>(((dy % h[2]) / h[3]) * counts[6] + (dx % w[2]) / w[3]);
            id.bound.left = static_cast<int>(x);
            id.bound.bottom = static_cast<int>(y);
            id.bound.right = static_cast<int>(x + w[3]);
            id.bound.top = static_cast<int>(y + h[3]);
            out.Add(id);
            if (out.GetSize() >= kMaxGridUnits) return 1;
        }
    }
    // A rectangle that only touches the extent's right or top edge passes the checks above, yields
    // no cell and gets 0 here.
    return out.GetSize() > 0 ? 1 : 0;
}

}  // namespace _tamor_framework
