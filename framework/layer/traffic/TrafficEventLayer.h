#pragma once
// CTrafficEventLayer: the traffic events of the visible cities as icons that
// always face the viewer (instance name "tamor_map_vtrafficeventlayer_0",
// class id "tamor_map_vtrafficeventlayer_control"). On the update thread it
// asks the map data engine for the view's event labels (data kind 16,
// sub-kind 256) and makes one icon element per event whose style id has an
// icon in the style file in force; on the GL thread it draws them, building
// each icon's texture at its first draw. A tap near an icon answers the
// event's id, title and point, and, while the event store still holds it,
// its validity and description.
#include <atomic>

#include "framework/layer/DataControl.h"
#include "framework/layer/GeoElement.h"
#include "framework/layer/LayerComponent.h"
#include "framework/layer/traffic/IVTrafficeventlayerInterface.h"
#include "framework/mapdata/QVDBEntiy.h"

namespace _tamor_framework {

class CTrafficEventLayer;

// The object type of a traffic event in hit answers and elements.
constexpr int kTrafficEventHitType = 21;
// The data engine's sub-kind of the traffic events.
constexpr int kTrafficEventSubKind = 256;

// One of the layer's data sets: the icon elements. An element: uid the
// event's id, text its title, nst its style id, in its state (1 shown),
// type 21, name1 its texture key, one part of one point (x, y, 0) in map
// units.
class CTrafficEventData : public CBaseLayerData {
public:
    explicit CTrafficEventData(CTrafficEventLayer* owner);
    ~CTrafficEventData() override;

    // Returns each element's texture reference and empties the elements.
    void Clear() override;
    // An element per event label of the set whose icon can be had (see the
    // .cpp); the number added.
    int AddEntitySet(CQVDBEntiySet* set, int styleFileIndex);

    tagDataset3D m_dataset;
};

class CTrafficEventLayer : public CLayerComponent<CTrafficEventLayer, IVTrafficeventlayerInterface> {
public:
    CTrafficEventLayer();
    ~CTrafficEventLayer() override;

    // ---- layer slots
    int Draw(CMapStatus& status, int pass) override;
    int UpdateData(CMapStatus& status) override;
    void SetFocus(unsigned long id, int value, _tamor_vi::CVBundle& bundle) override;
    // The nearest icon within the distance (the later one of equal
    // distances): "dataset" of one bundle with "ty" 21, "dis", "ud", "tx",
    // "geo", and "iest", "ieend", "iedetail" while the event store holds
    // the event.
    int GetNearlyObjID(_tamor_vi::CVBundle& out, _tamor_vi::CVPoint& mapPoint, unsigned long radius) override;
    void ClearData() override;
    // Modes 1, 2, 3 take style files 1, 5, 8; another mode keeps the file.
    void SetStyleMode(EMAPSTYLEMODE mode) override;

    // ---- for tests and diagnostics
    int GetStyleFileIndex() const { return m_styleFileIndex; }
    int IsCleared() const { return m_cleared.load(); }
    CTrafficEventData* GetEventData(int slot) { return static_cast<CTrafficEventData*>(m_dataControl.GetData(slot)); }
    // Icons drawn by the last Draw.
    int GetIconsDrawn() const { return m_iconsDrawn.load(); }

    // ---- fields, in order (after the base's)
    CTrafficEventData m_data0;  // drawn and ready; the third is spare
    CTrafficEventData m_data1;
    CTrafficEventData m_data2;
    int m_styleFileIndex;

private:
    std::atomic<int> m_cleared;
    std::atomic<int> m_iconsDrawn;
};

// The registry's factory of "tamor_map_vtrafficeventlayer_0".
int CreateTrafficEventLayerInstance(const _tamor_vi::CVString& classId, void** out);

}  // namespace _tamor_framework
