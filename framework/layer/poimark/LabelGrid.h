#pragma once
// Label placement: labels are placed greedily in build order on an
// occupancy grid of the window's pixels (one byte per pixel, 1 = taken); the
// first label to claim an area keeps it. Overlap is thus decided per pixel
// rather than by comparing labels with each other.
//
// The POI mark layer owns one grid and frees it once with itself; its label
// sets place through it on the worker thread. Only one build may use a grid
// at a time (no lock).
//
// Screen coordinates are pixels, origin at the window's top left, y down.
// Every placement takes the build's copy of the map status, whose window
// Prepare has adjusted for tilt.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "framework/layer/BaseLayer.h"
#include "framework/layer/poimark/PoiMarkDrawParam.h"
#include "framework/mapcontrol/MapStatus.h"
#include "vi/vos/vbase/VPoint.h"
#include "vi/vos/vbase/VRect.h"

namespace _tamor_framework {

class CLabelGrid {
public:
    CLabelGrid() = default;
    ~CLabelGrid();
    CLabelGrid(const CLabelGrid&) = delete;
    CLabelGrid& operator=(const CLabelGrid&) = delete;

    // Once per build, before any label: a grid of (W + 1) x (H + 1) cells
    // for the status's window (kept when the size is unchanged), all free;
    // under tilt the window's top edge is lowered so that nothing is placed
    // in the far distance. 0 when the grid cannot be allocated: the build
    // then places nothing.
    int Prepare(CMapStatus& status);
    // Frees the grid.
    void Free();

    // 1 and the grid marked when the bounding box of the corners fits.
    // Whole-pixel form, and fractional form (x, y pairs; the box is rounded
    // outwards to whole pixels).
    int TestAndMarkBox(const _tamor_vi::_VPoint* corners, int count, const CMapStatus& status);
    int TestAndMarkBox(const float* corners, int count, const CMapStatus& status);

    // A point label (icon and/or text, either may be null; only the width
    // and height of the entries are used) at the screen point. direction is
    // an EPOILABELDIRECTION; it may be changed to the side that fitted. 1
    // when placed. Whole-pixel form (sizes truncated) and fractional form.
    int PlacePointLabel(int x, int y, int* direction, const tagTextureRecord* icon, const tagTextureRecord* text,
                        const CMapStatus& status);
    int PlacePointLabel(float x, float y, int* direction, const tagTextureRecord* icon, const tagTextureRecord* text,
                        const CMapStatus& status);

    // A shield along the clipped screen polyline (GDI_ClipPolyline's output:
    // (-1, -1) separates visible pieces): 1 with the shield's map position
    // in the record's anchor. Uses the record's text size.
    int PlaceShield(tagArcMarkDrawParam* record, const tagTextureRecord* icon, const _tamor_vi::_VPoint* points,
                    int count, const CMapStatus& status);
    // A road name bent along the clipped screen polyline: 1 with the
    // record's anchor, glyph anchors and glyph angles filled.
    int PlaceLineText(tagArcMarkDrawParam* record, const tagTextureRecord* text, const _tamor_vi::_VPoint* points,
                      int count, const CMapStatus& status);
    // Steps of PlaceLineText. FitTextOnPath slides a name of the given
    // extent (map units) along one piece of screen points; with glyphAt, the
    // characters' centres along the name (map units from its start, one per
    // character), they are set there instead of in equal cells.
    int FitTextOnPath(tagArcMarkDrawParam* record, float extent, const _tamor_vi::_VPoint* points, int count,
                      const CMapStatus& status, const double* glyphAt = nullptr);
    // Lays characters of cellWidth map units out along a path in map
    // units (or at glyphAt, as above); fails on a bend sharper than 15
    // degrees or a path too short.
    static int LayoutGlyphs(tagArcMarkDrawParam* record, const _tamor_vi::_VDPoint3* path, int pathCount,
                            int characters, float cellWidth, const double* glyphAt = nullptr);
    // 1 and the grid marked when the record's glyphs fit on the screen;
    // also keeps a road name of the previous build.
    int TestAndMarkGlyphs(tagArcMarkDrawParam* record, const CMapStatus& status);

    // Map units a screen pixel spans across at the screen point: the
    // level's own without tilt, more towards the horizon and less near the
    // viewer; the level's own when the point does not reach the ground.
    static double LocalUnitsPerPixel(const CMapStatus& status, int x, int y);

    // How far apart (pixels between their boxes) two road names of the
    // same text must be, so that a road crossing many units is named once a
    // stretch rather than in every unit.
    enum { kLineRepeatPixels = 250 };
    void SetLineRepeat(int pixels) { m_lineRepeat = pixels; }
    int GetLineRepeat() const { return m_lineRepeat; }

    // The box (whole pixels, margins not included, inside the window) that
    // the last successful mark claimed.
    const _tamor_vi::CVRect& LastBox() const { return m_lastBox; }

    // The grid, for tests and diagnostics: 1 when the pixel is taken; 0 also
    // outside the grid.
    int IsTaken(int x, int y) const;
    int GridWidth() const { return m_width; }
    int GridHeight() const { return m_height; }

private:
    // 1 when every cell of the rectangle is free and inside the grid.
    int IsFree(const _tamor_vi::CVRect& rect) const;
    void Mark(const _tamor_vi::CVRect& rect);
    int TestAndMarkRect(const _tamor_vi::CVRect& bound, const CMapStatus& status);
    template <typename T>
    int PlacePoint(T x, T y, int* direction, const tagTextureRecord* icon, const tagTextureRecord* text,
                   const CMapStatus& status);

    uint8_t* m_cells = nullptr;  // (m_width + 1) x (m_height + 1), row by row from the top
    int m_width = 0;
    int m_height = 0;
    _tamor_vi::CVRect m_lastBox;
    int m_lineRepeat = kLineRepeatPixels;
    // The right edge of each character of a name at a text size, as the
    // font sets it: false when it cannot be measured.
    bool MeasureName(const _tamor_vi::CVString& text, int size, std::vector<short>* edges);
    using MeasureKey = std::pair<std::vector<unsigned short>, int>;
    std::map<MeasureKey, std::vector<short>> m_measured;
    // The road names placed in this build, with their boxes.
    std::vector<std::pair<_tamor_vi::CVString, _tamor_vi::CVRect>> m_lineNames;
};

}  // namespace _tamor_framework
