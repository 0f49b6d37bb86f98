#pragma once
// CCompassLayer: the map's compass, a fixed background image with a needle
// on top that turns and tilts with the map. Where compasses stand is the
// application's choice: its data callback answers a "dataset" of window
// positions. The compass is fully visible while the map is turned or
// tilted; once the map is back to north-up and flat it fades out within
// 800 ms.
//
// Registry names "tamor_map_vcompasslayer_0" / "tamor_map_vcompasslayer_control".
#include "framework/layer/BaseLayer.h"
#include "framework/layer/GeoElement.h"
#include "framework/layer/LayerComponent.h"
#include "framework/layer/compass/CompassData.h"

namespace _tamor_framework {

constexpr const char* kCompassLayerName = "tamor_map_vcompasslayer_0";
constexpr const char* kCompassLayerClassId = "tamor_map_vcompasslayer_control";

// The object type of the compass in the hit answer.
enum : int { kCompassHitType = 19 };

// The compass layer as the map control sees it.
class IVCompasslayerInterface : public CBaseLayer {};

class CCompassLayer : public CLayerComponent<CCompassLayer, IVCompasslayerInterface> {
public:
    CCompassLayer();
    ~CCompassLayer() override;

    // ---- layer slots
    // Each compass of the drawn set: its background, then its needle.
    int Draw(CMapStatus& status, int pass) override;
    int UpdateData(CMapStatus& status) override;
    void SetFocus(unsigned long, int, _tamor_vi::CVBundle&) override {}
    // "dataset" [{"dis" 0, "ty" 19, "tx" "Compass"}] when the point (map
    // units) lies in a compass image's box.
    int GetNearlyObjID(_tamor_vi::CVBundle& out, _tamor_vi::CVPoint& mapPoint, unsigned long radius) override;
    void ClearData() override;
    void SetDataCallBackFunc(VLayerDataCallBack callback) override;

    // The set in slot 0 (drawn) or 1 (ready).
    CCompassData* GetSet(int slot) const;
    // Images drawn by the last Draw.
    int GetImagesDrawn() const { return m_imagesDrawn; }

private:
    void DrawBackground(tagCompassDrawParam& record, const CMapStatus& status);
    void DrawNeedle(tagCompassDrawParam& record, const CMapStatus& status);
    // The fade of one image; flag is the fade-started flag of its kind.
    void Fade(tagCompassDrawParam& record, const CMapStatus& status, int& flag);
    void DrawImage(tagCompassDrawParam& record, const CMapStatus& status, bool turn);

    CGeoElement3D m_element;  // kept with the layer, not used
    CCompassData m_set0;
    CCompassData m_set1;
    CCompassData m_set2;
    VLayerDataCallBack m_callBack;
    unsigned long m_callBackWord;
    int m_needleFading;
    int m_backgroundFading;
    int m_imagesDrawn;
};

// The registry's factory of "tamor_map_vcompasslayer_0".
int CreateCompassLayerInstance(const _tamor_vi::CVString& classId, void** out);

}  // namespace _tamor_framework
