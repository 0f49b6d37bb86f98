#pragma once
// CPoiMarkLayer: the labels of the vector base map on the screen: place
// names and POIs (an icon with its name beside it) and road labels (a
// shield with the road number, or the name written along the road). The
// labels come from the map data itself: on the worker thread the layer asks
// the data engine for the label objects of the view, decides on the layer's
// occupancy grid which of them fit without overlapping, and stores the
// result in a label set; the drawing thread draws the last finished set.
// The control draws the layer twice a frame: pass 1 the point labels after
// the base map, pass 2 the road labels on top of the traffic events.
//
// Registry names "tamor_map_vbasepoilayer_0" / "tamor_map_vbasepoilayer_control".
#include <atomic>

#include "framework/layer/BaseLayer.h"
#include "framework/layer/LayerComponent.h"
#include "framework/layer/LayerOperations.h"
#include "framework/layer/NameMask.h"
#include "framework/layer/poimark/LabelGrid.h"
#include "framework/layer/poimark/POIData.h"

namespace _tamor_framework {

// The object type the hit test answers for a POI label.
enum : int { kPoiHitType = 17 };
// Textures built per frame at most, so that a burst of new labels does not
// stall a frame.
enum : int { kPoiTexturesPerFrame = 6 };

// The POI mark layer as the map control sees it.
class IVBasemappoilayerInterface : public CBaseLayer, public IVSatelliteSwitch {
public:
    void SetFocus(unsigned long id, int value, _tamor_vi::CVBundle& bundle) override {
        (void)id, (void)value, (void)bundle;
    }
    int ShowSatelliteMap(int show, int keepLabels) override = 0;
};

class CPoiMarkLayer : public CLayerComponent<CPoiMarkLayer, IVBasemappoilayerInterface> {
public:
    CPoiMarkLayer();
    // ClearData, then the three sets; the grid goes with the layer.
    ~CPoiMarkLayer() override;

    // ---- layer slots
    int Draw(CMapStatus& status, int pass) override;
    int UpdateData(CMapStatus& status) override;
    int GetNearlyObjID(_tamor_vi::CVBundle& out, _tamor_vi::CVPoint& mapPoint, unsigned long maxDistance) override;
    void ClearData() override;
    void SetStyleMode(EMAPSTYLEMODE mode) override;
    // show non-zero with keepLabels 0 empties and hides the layer (0);
    // otherwise the layer is shown (1). Either way the style file follows.
    int ShowSatelliteMap(int show, int keepLabels) override;

    // ---- drawing (GL thread)
    void DrawPointLabel(tagPoiMarkDrawParam* record, const CMapStatus& status);
    void DrawShield(tagArcMarkDrawParam* record, const CMapStatus& status);
    void DrawStretchedPointLabel(tagPoiMarkDrawParam* record, tagStyleIcon* iconStyle, const CMapStatus& status);
    void DrawStretchedShield(tagArcMarkDrawParam* record, tagStyleIcon* iconStyle, const CMapStatus& status);
    // Draws a road name; the quads of its characters go to names when given.
    void DrawLineText(tagArcMarkDrawParam* record, const CMapStatus& status, CNameMask::Quads* names = nullptr);

    // The style file the labels take their styles from.
    int GetStyleFileIndex() const { return m_styleFileIndex; }
    int GetSatelliteFlag() const { return m_satellite; }
    int GetTexturesBuilt() const { return m_texturesBuilt; }
    float GetLastDrawnLevel() const { return m_lastLevel; }
    // Label sets built so far (read from other threads).
    long GetBuildCount() const { return m_builds.load(); }
    // Labels still appearing after the last frame: fading in, or waiting
    // for their textures. The frames stop as the map rests, whatever the
    // labels; a host that keeps a picture draws on while this holds.
    bool LabelsAppearing() const { return m_appearing.load(); }
    CLabelGrid& GetGrid() { return m_grid; }
    // The set in slot 0 (drawn), 1 (ready) or 2 (fill).
    CPOIData* GetSet(int slot) const;

private:
    // A texture entry ready to draw: the GL texture is built from the style
    // while the frame's budget lasts. Null when the label must wait.
    tagTextureRecord* EntryForDraw(const _tamor_vi::CVString& key, int styleId, int level, int kind,
                                   const _tamor_vi::CVString* text);
    bool ShieldReady(tagArcMarkDrawParam* record, const CMapStatus& status, int* sx, int* sy, tagTextureRecord** icon,
                     tagTextureRecord** text);
    void DrawTextQuad(const tagTextureRecord* text, float left, float bottom, float width, float height, float alpha);
    void DrawNineBox(const tagTextureRecord* icon, const tagImageRes& image, const tagTextureRecord* text, float s,
                     float alpha);

    float m_lastLevel;
    int m_styleFileIndex;
    int m_satellite;
    int m_texturesBuilt;
    // The last Draw left a label fading in, or waiting for its texture past
    // the frame's budget (set on the GL thread).
    std::atomic<bool> m_appearing{false};
    void FadeIn(LabelAlpha* alpha);
    CPOIData m_set0;
    CPOIData m_set1;
    CPOIData m_set2;
    std::atomic<long> m_builds;
    // The occupancy grid of label placement; one per layer.
    CLabelGrid m_grid;
};

// The registry's factory of "tamor_map_vbasepoilayer_0".
int CreatePoiMarkLayerInstance(const _tamor_vi::CVString& classId, void** out);

}  // namespace _tamor_framework
