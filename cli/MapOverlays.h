#pragma once
// The overlays `render-map` draws over the map, on the logic layer's own
// layers: the markers and lines on its "pkg" layer and the route nodes on
// its "navinode" layer, answered through the callback table the map starts
// with (the bundle each option built), the compass at the place given to
// its compass layer, the popups handed to its popup layer. An overlay
// option declares itself in Declare and reads its values in Parse; the
// map starts with Callbacks(), Attach shows and refreshes the layers, and
// AfterView runs once the view is drawn.
#include <string>
#include <vector>

#include "cli/Options.h"
#include "cli/PopupCompassOverlay.h"
#include "framework/layer/BaseLayer.h"
#include "logic/src/navi_logic_map_if.h"
#include "vi/vos/vbase/VBundle.h"

class QMapHost;

namespace tamor_cli {

class MapOverlays {
public:
    MapOverlays() = default;
    ~MapOverlays();
    MapOverlays(const MapOverlays&) = delete;
    MapOverlays& operator=(const MapOverlays&) = delete;

    static void Declare(OptionSpec& spec);
    // Reads the overlay options: empty when they are good, else what is
    // wrong (a usage error).
    std::string Parse(const Args& a);
    bool Empty() const { return m_layers.empty() && m_popups.empty(); }

    // The callback table the logic layer's map starts with: the "pkg" and
    // "navinode" layers answer the overlays' bundles (this object must
    // outlive the map or be detached first).
    navi::_NL_Map_Callbacks_t Callbacks() const;
    // Shows and refreshes the overlays' layers of the host's started map;
    // false with why.
    bool Attach(QMapHost& host, std::string* why);
    // Whether every overlay layer has drawn its data.
    bool Drawn() const;
    // After the view is drawn: the focus asked for. Prints what it did.
    void AfterView(QMapHost& host);
    // Prints one line per overlay layer: "overlay TYPE ELEMENTS".
    void Print() const;
    // The layers answer "no data" from now on (the layers go with the map).
    void Detach();

private:
    static int PkgData(void* context, _tamor_vi::CVBundle* out);
    static int RouteData(void* context, int layerType, _tamor_vi::CVBundle* out);
    // The bundle of an overlay layer type; null when none was asked for.
    const _tamor_vi::CVBundle* DataOf(const char* type) const;

    struct Layer {
        std::string type;
        _tamor_vi::CVBundle data;
        int elements = 0;
        _tamor_framework::CBaseLayer* layer = nullptr;
    };

    std::vector<Layer> m_layers;
    std::vector<PopupOverlay> m_popups;  // handed to one popup layer
    _tamor_framework::CBaseLayer* m_popupLayer = nullptr;
    long long m_focus = -1;  // --focus on the "pkg" layer
    int m_compassX = 0, m_compassY = 0;
    void* m_map = nullptr;  // the map attached to
};

}  // namespace tamor_cli
