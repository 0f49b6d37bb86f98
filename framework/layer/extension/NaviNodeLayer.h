#pragma once
// CNaviNodeLayer: the nodes of a route during planning and guidance: start,
// via, end and car markers, and the guide lines of its data in green with
// an arrow head at the end of the last one. Everything but drawing (data
// intake, geometry, focus, hit test, clearing) is the extension layer's;
// the markers are always centred on their points, and the car marker
// (type 8) turns with its heading.
//
// Registry names "tamor_map_vnavinodelayer_0" /
// "tamor_map_vnavinodelayer_control".
#include "framework/layer/extension/ExtensionLayer.h"

namespace _tamor_framework {

// The guide lines' colour.
constexpr float kGuideLineColour[3] = {0.30f, 0.87f, 0.47f};
// Guide lines are drawn from this level on.
constexpr float kGuideLineMinLevel = 16.0f;

class CNaviNodeLayer : public CExtensionLayer {
public:
    CNaviNodeLayer() : CExtensionLayer(kNaviNodeLayerClassId) {}
    int Draw(CMapStatus& status, int pass) override;

    // The arrow head at the end of the last line from its last four
    // vertices A, B (the pair before the end) and C, D (the end pair): the
    // two back corners and the tip, (x, y, z) each, as vertices 0, 2 and 1
    // of a fan drawn in the order 1, 0, 2.
    static void ArrowHead(const _tamor_vi::_VPointF3& A, const _tamor_vi::_VPointF3& B, const _tamor_vi::_VPointF3& C,
                          const _tamor_vi::_VPointF3& D, float out[9]);

private:
    void DrawGuideLines(CExtensionData* data, const CMapStatus& status, const CGeoElement3D& focus);
};

// The registry's factory of "tamor_map_vnavinodelayer_0".
int CreateNaviNodeLayerInstance(const _tamor_vi::CVString& classId, void** out);

}  // namespace _tamor_framework
