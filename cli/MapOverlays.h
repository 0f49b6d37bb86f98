#pragma once
// The overlays `render-map` draws over the map. Each is a clickable layer
// of the map control, added by its layer type and fed through a data
// callback of the command, as the logic layer feeds its layers: the
// callback answers the bundle the option built for that layer. An overlay
// option declares itself in Declare, reads its values in Parse and adds
// its layer in Attach; AfterView runs once the view is drawn.
#include <string>
#include <vector>

#include "cli/Options.h"
#include "cli/PopupCompassOverlay.h"
#include "framework/mapcontrol/MapControl.h"
#include "vi/vos/vbase/VBundle.h"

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

    // Adds the overlay layers to a started control; false with why.
    bool Attach(_tamor_framework::CVMapControl& control, std::string* why);
    // Whether every overlay layer has drawn its data.
    bool Drawn() const;
    // After the view is drawn: the focus asked for. Prints what it did.
    void AfterView(_tamor_framework::CVMapControl& control);
    // Prints one line per overlay layer: "overlay TYPE ELEMENTS".
    void Print() const;
    // Detaches the callbacks' answers (the layers go with the control).
    void Detach();

    // A layer of a type fed with a bundle through the command's callback;
    // null when the control does not make it.
    static _tamor_framework::CBaseLayer* AddCallbackLayer(_tamor_framework::CVMapControl& control, const char* type,
                                                          const _tamor_vi::CVBundle& data);

private:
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
};

}  // namespace tamor_cli
