#pragma once
// CLocationLayer: the vehicle's own position (type 0) or plain marked points
// (type 1). Each position is an icon, turned to its heading when it has one
// and blinking between a normal and a focus image, over a translucent
// accuracy circle. The application's data callback answers the positions
// on the update thread whenever the layer's update flags ask for them.
//
// Registry names "tamor_map_vlocationlayer_0" /
// "tamor_map_vlocationlayer_control".
#include <cstdint>

#include "framework/layer/BaseLayer.h"
#include "framework/layer/GeoElement.h"
#include "framework/layer/LayerComponent.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VPoint.h"
#include "vi/vos/vbase/VRect.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

constexpr const char* kLocationLayerName = "tamor_map_vlocationlayer_0";
constexpr const char* kLocationLayerClassId = "tamor_map_vlocationlayer_control";

enum : int {
    kLocationHitType = 18,  // "ty" of a hit
    kLocationCircleSegments = 50,
    kLocationBlinkMs = 500,     // the own position's blink period
    kLocationFillStyle = 69,    // line style of the circle's fill
    kLocationBorderStyle = 71,  // line style of its border
    kLocationMinHalfBox = 15,   // pixels: the smallest visibility half box
};

// The icon drawn by the last Draw for a position.
enum : int {
    kLocationIconNone = -1,
    kLocationNormal = 0,
    kLocationFocus = 1,
    kLocationNormalArrow = 2,
    kLocationFocusArrow = 3
};

// One drawn position.
struct tagLocationDrawParam {
    int x = 0;  // map units
    int y = 0;
    int z = 0;
    float direction = -1.0f;  // heading in degrees; -1 = none
    float radius = 0;         // accuracy in map units; 0 = no circle
    _tamor_vi::CVString name;
    // The four icons (kLocationNormal ... kLocationFocusArrow): the texture
    // name (a placeholder until the point style resolves to an image) and
    // the point-style number.
    _tamor_vi::CVString iconName[4];
    int iconStyle[4] = {0, 0, 0, 0};
    // Whether the data holds a texture reference under the icon's name
    // (placeholders hold none).
    bool iconHeld[4] = {false, false, false, false};
    int blinkPeriod = 0;      // ms; 0 = no blinking
    uint32_t blinkStart = 0;  // tick of the current blink cycle's start
    // A line-style id until built, then that style's packed colour
    // (red | green << 8 | blue << 16 | alpha << 24).
    int fillColour = kLocationFillStyle;
    int borderColour = kLocationBorderStyle;
    // The circle in map units relative to the position: triangles, and the
    // closed outline.
    _tamor_vi::CVArray<_tamor_vi::_VPointF3, _tamor_vi::_VPointF3> fillVertices;
    _tamor_vi::CVArray<_tamor_vi::_VPointF3, _tamor_vi::_VPointF3> borderVertices;
};

class CLocationLayer;

class CLocationData : public CBaseLayerData {
public:
    explicit CLocationData(CLocationLayer* owner);
    ~CLocationData() override;
    // Gives back the textures of the icons, then empties the positions.
    void Clear() override;

    CLocationLayer* m_pOwner;
    _tamor_vi::CVArray<tagLocationDrawParam, tagLocationDrawParam&> m_positions;
};

// The location layer as the map control sees it.
class IVLocationlayerInterface : public CBaseLayer {};

class CLocationLayer : public CLayerComponent<CLocationLayer, IVLocationlayerInterface> {
public:
    CLocationLayer();
    ~CLocationLayer() override;

    // ---- layer slots
    // Circle, then icon, of each drawn position.
    int Draw(CMapStatus& status, int pass) override;
    // 1 when the callback's positions changed and one of them is visible.
    int UpdateData(CMapStatus& status) override;
    void SetFocus(unsigned long, int, _tamor_vi::CVBundle&) override {}
    // "dataset" [{"dis", "ty" 18, "tx" name, "geo" point text}] for the
    // first position within radius map units of the point.
    int GetNearlyObjID(_tamor_vi::CVBundle& out, _tamor_vi::CVPoint& mapPoint, unsigned long radius) override;
    void ClearData() override;
    void SetDataCallBackFunc(VLayerDataCallBack callback) override;

    // The data of slot 0 (drawn), 1 (ready) or 2 (the spare).
    CLocationData* GetData(int slot);
    // The positions read from a callback bundle (no icons resolved yet);
    // answers the bundle's "type".
    static int ReadPositions(const _tamor_vi::CVBundle& bundle,
                             _tamor_vi::CVArray<tagLocationDrawParam, tagLocationDrawParam&>& out);
    // The window box a position occupies for the visibility test; false
    // when it does not project.
    bool VisibleBox(const tagLocationDrawParam& p, const CMapStatus& status, _tamor_vi::CVRect* box);
    // What the last Draw drew: circles, and per position the icon chosen
    // (kLocationIconNone when nothing was drawn for it).
    int GetCirclesDrawn() const { return m_circlesDrawn; }
    const _tamor_vi::CVArray<int, int>& GetIconsDrawn() const { return m_iconsDrawn; }

private:
    // Copies the positions into data, resolves their icons and builds
    // their circles.
    void Build(CLocationData& data, const _tamor_vi::CVArray<tagLocationDrawParam, tagLocationDrawParam&>& positions);
    bool Changed(int type, const _tamor_vi::CVArray<tagLocationDrawParam, tagLocationDrawParam&>& positions);
    void DrawCircle(const tagLocationDrawParam& p, const CMapStatus& status);
    int DrawIcon(tagLocationDrawParam& p, const CMapStatus& status);

    VLayerDataCallBack m_callBack;
    CGeoElement3D m_element;  // kept with the layer, not used
    CLocationData m_data0;
    CLocationData m_data1;
    CLocationData m_data2;
    _tamor_vi::CVArray<tagLocationDrawParam, tagLocationDrawParam&> m_lastPositions;
    unsigned long m_callBackWord;
    int m_circlesDrawn;
    _tamor_vi::CVArray<int, int> m_iconsDrawn;
};

// The registry's factory of "tamor_map_vlocationlayer_0".
int CreateLocationLayerInstance(const _tamor_vi::CVString& classId, void** out);

}  // namespace _tamor_framework
