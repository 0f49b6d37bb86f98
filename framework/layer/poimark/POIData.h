#pragma once
// CPOIData: one label set of the POI mark layer, built on the map control's
// worker thread from the label objects of the view and drawn by the GL
// thread. Point labels (an icon with its name beside it) claim screen space
// before road labels (a shield with a number, or a name written along the
// road); a label of the previous set that is still there keeps its place,
// side, textures and fade.
//
// Labels are kept by key so that the same label is recognised from one
// build to the next; every record owns one texture reference on each of its
// non-empty keys.
#include <cstdint>
#include <vector>

#include "framework/layer/DataControl.h"
#include "framework/layer/poimark/PoiMarkDrawParam.h"
#include "framework/mapcontrol/MapStatus.h"
#include "framework/mapdata/QVDBEntiy.h"
#include "vi/vos/vbase/VMapStringToPtr.h"
#include "vi/vos/vbase/VRect.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

class CPoiMarkLayer;
class CLabelGrid;
class CQVDBGeoMPointLable;
struct tagStyleIcon;

// Point label key: "%d_%d_" of the position, "%d" of the style file, the
// name.
_tamor_vi::CVString PoiLabelKey(int x, int y, int styleFile, const _tamor_vi::CVString& name);
// Road label key and text key of both label kinds: "%d_%d_%d" of style id,
// rounded level and style file, the text.
_tamor_vi::CVString PoiTextKey(int styleId, int level, int styleFile, const _tamor_vi::CVString& text);
// Halves away from zero, as levels are rounded everywhere in the layer.
int PoiRoundLevel(float level);
// The side byte of a point-label object (255: none).
int PoiObjectDirection(const CQVDBGeoMPointLable& object);

// What a build placed, for listings: the kind, the anchor in screen pixels
// and the box it claimed on the grid (whole pixels, margins not included).
struct tagPlacedLabel {
    enum Kind { kPoint = 0, kShield = 1, kLine = 2 };
    int kind = kPoint;
    int anchorX = 0;
    int anchorY = 0;
    _tamor_vi::CVRect box;
    _tamor_vi::CVString text;
};

class CPOIData : public CBaseLayerData {
public:
    explicit CPOIData(CPoiMarkLayer* owner);
    // Clear.
    ~CPOIData() override;
    CPOIData(const CPOIData&) = delete;
    CPOIData& operator=(const CPOIData&) = delete;

    // Releases the texture references of every label, frees the records,
    // empties both maps; level 0.
    void Clear() override;

    // Places the labels of the entity set on the owner's grid: point labels
    // of every entity first, then road labels. previous (may be null) is the
    // set drawn until now; status is the build's own copy (its window is
    // lowered under tilt).
    void BuildLabels(CPOIData* previous, CQVDBEntiySet* entities, CMapStatus& status, int styleFile);
    void BuildPointLabels(CPOIData* previous, CQVDBEntiy* entity, const CMapStatus& status, int styleFile);
    // 0 when a screen point buffer could not be had (the entity's build
    // ended there).
    int BuildArcLabels(CPOIData* previous, CQVDBEntiy* entity, const CMapStatus& status, int styleFile);

    tagPoiMarkDrawParam* FindPoint(const _tamor_vi::CVString& key) const;
    tagArcMarkDrawParam* FindArc(const _tamor_vi::CVString& key) const;
    int PointCount() const { return m_points.GetCount(); }
    int ArcCount() const { return m_arcs.GetCount(); }
    // Stores a record under key (the set owns it from then on; the texture
    // references on its keys must have been taken). Replaces nothing: 0 when
    // the key is there.
    int AddPoint(const _tamor_vi::CVString& key, tagPoiMarkDrawParam* record);
    int AddArc(const _tamor_vi::CVString& key, tagArcMarkDrawParam* record);
    // Fresh records from the engine allocator, for AddPoint and AddArc.
    static tagPoiMarkDrawParam* NewPoint();
    static tagArcMarkDrawParam* NewArc();

    // The labels placed by the last build, in placing order.
    const std::vector<tagPlacedLabel>& Placed() const { return m_placed; }

    CPoiMarkLayer* m_pOwner;
    int32_t m_level;                       // rounded level of the build; 0 when cleared
    _tamor_vi::CVMapStringToPtr m_arcs;    // key -> tagArcMarkDrawParam*
    _tamor_vi::CVMapStringToPtr m_points;  // key -> tagPoiMarkDrawParam*

private:
    // One texture reference on an entry that is still referenced; creates
    // nothing. 1 when taken (0 for an empty key).
    int TakeRef(const _tamor_vi::CVString& key);
    void DropPoint(tagPoiMarkDrawParam* record);
    void DropArc(tagArcMarkDrawParam* record);
    void NotePlaced(int kind, int x, int y, const _tamor_vi::CVString& text);
    CLabelGrid& Grid();

    std::vector<tagPlacedLabel> m_placed;
};

}  // namespace _tamor_framework
