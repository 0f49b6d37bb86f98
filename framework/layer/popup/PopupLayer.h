#pragma once
// CPopupLayer: bitmap bubbles anchored to map positions, drawn upright in
// screen space above the map, each with one to three tappable areas and a
// pressed look. The map control makes one layer per popup kind and tags it
// "popup", "locpopup" or "flspopup"; the logic layer hands popups in through
// AddPopupData, which fills the process-wide list of the kind (PopupData.h),
// and each layer of that kind copies the list on its update. A first tap
// presses a popup (its pressed look for 500 ms); a second tap while it is
// pressed fires it: "popup" and "locpopup" popups post message 512 (area,
// 0), "flspopup" popups keep their name as the last tapped and post 514.
//
// Registry names "tamor_map_vpopuplayer_0" / "tamor_map_vpopuplayer_control".
#include "framework/layer/BaseLayer.h"
#include "framework/layer/LayerComponent.h"
#include "framework/layer/LayerOperations.h"
#include "framework/layer/popup/PopupData.h"

namespace _tamor_framework {

constexpr const char* kPopupLayerName = "tamor_map_vpopuplayer_0";
constexpr const char* kPopupLayerClassId = "tamor_map_vpopuplayer_control";

// The object type of a popup in the hit answer.
enum : int { kPopupHitType = 23 };
// Messages of a fired popup: 512 (area, 0) for "popup" and "locpopup", 514
// (0, 0) for "flspopup".
enum : unsigned { kPopupTapMessage = 512, kFlsPopupTapMessage = 514 };
// How long a pressed popup stays pressed.
enum : uint32_t { kPopupPressMs = 500 };
// "ipaotype" of the location popup.
enum : int { kLocPopupKind = 9 };

typedef int (*PopupListCallBack)(PopupList& out, int value);

// The popup layer as the map control sees it.
class IVPopuplayerInterface : public CBaseLayer, public IVPopupLayerOperations {};

class CPopupLayer : public CLayerComponent<CPopupLayer, IVPopuplayerInterface> {
public:
    CPopupLayer();
    // Releases the images of the popups it holds.
    ~CPopupLayer() override;

    // ---- layer slots
    int Draw(CMapStatus& status, int pass) override;
    int UpdateData(CMapStatus& status) override;
    void SetFocus(unsigned long, int, _tamor_vi::CVBundle&) override {}
    // The tap: presses or fires the first popup with an area under the point
    // (map units); "dataset" holds {"ty" 23, "dis" 0, "tx" name, "in" area,
    // "geo" anchor}.
    int GetNearlyObjID(_tamor_vi::CVBundle& out, _tamor_vi::CVPoint& mapPoint, unsigned long radius) override;
    void ClearData() override;
    // Hiding empties the lists of every kind and frees every popup bitmap.
    void Show(int show) override;
    void SetDataCallBackFunc(VLayerDataCallBack callback) override;
    // Chooses the kind list by the tag.
    void SetTag(const _tamor_vi::CVString& tag) override;

    // ---- popup operations
    // Adds or updates a popup of the bundle ("imgdata" holds bitmap
    // handles, which the layer takes over); always 1.
    int AddPopupData(_tamor_vi::CVBundle& bundle) override;
    // 1 when the screen point lies in an area of a shown popup; changes
    // nothing.
    int IsPressedOnPopup(CMapStatus& status, _tamor_vi::CVPoint& point) override;

    PopupListCallBack GetKindCallBack() const { return m_kindCallBack; }
    // The set in slot 0 (drawn) or 1 (ready).
    CPopupData* GetSet(int slot) const;
    // Popups drawn by the last Draw.
    int GetPopupsDrawn() const { return m_drawn; }

    // The areas of a popup w x h with icons iconWidth wide at each end.
    static void MakeAreas(int width, int height, int iconWidth,
                          _tamor_vi::CVArray<_tamor_vi::CVRect, const _tamor_vi::CVRect&>& out);
    // Premultiplied to straight alpha in place: each colour of a pixel with
    // alpha A > 0 becomes value * 255 / A, at most 255.
    static void Unpremultiply(unsigned char* pixels, int pixelCount);

private:
    // Names and images of the popup from its bitmap handles; false (nothing
    // filed) when a handle is unknown or of another size, or memory or ids
    // run out.
    bool MakeImages(tagPopupDrawParam& popup, const _tamor_vi::CVArray<double, double&>* handles);
    void AddPlainPopup(tagPopupDrawParam& popup, int iconWidth, const _tamor_vi::CVArray<double, double&>* handles);
    void AddFlsPopup(tagPopupDrawParam& popup, const _tamor_vi::CVBundle* fls, int shown,
                     const _tamor_vi::CVArray<double, double&>* handles);
    void ReleaseImages(CPopupData& set);
    void DrawPopup(tagPopupDrawParam& popup, const CMapStatus& status);
    // The screen point of an anchor lifted by the popup's lift.
    static bool LiftedAnchor(const tagPopupDrawParam& popup, const CMapStatus& status, int* sx, int* sy);

    VLayerDataCallBack m_dataCallBack;
    PopupListCallBack m_kindCallBack;
    CPopupData m_set0;
    CPopupData m_set1;
    CPopupData m_set2;
    int m_kindValue;
    int m_drawn;
};

// The registry's factory of "tamor_map_vpopuplayer_0".
int CreatePopupLayerInstance(const _tamor_vi::CVString& classId, void** out);

}  // namespace _tamor_framework
