#pragma once
// The popups of `render-map`, put on the map as the logic layer would: a
// popup layer that gets ready-made bubble bitmaps through AddPopupData. The
// taps popups report on the message bus (512, 514) are printed.
#include <memory>
#include <string>
#include <vector>

#include "framework/mapcontrol/MapControl.h"
#include "vi/vos/vsi/VMsg.h"

namespace tamor_cli {

struct PopupOverlay {
    int x = 0, y = 0;  // anchor in map units
    std::string text;  // UTF-8
};

// The bubble's size and its lift above the anchor.
constexpr int kPopupBubbleWidth = 160;
constexpr int kPopupBubbleHeight = 48;
constexpr int kPopupBubbleLift = 10;

// The bubble of a popup text: premultiplied RGBA rows, top first, 160 x 48;
// pressed is the darker look. Empty when no font can be had.
std::vector<unsigned char> DrawPopupBubble(const std::string& text, bool pressed);

// Adds a clickable popup layer and passes each popup to it, in order (the
// layer keeps one popup of its kind: the last). The layer, or null with why
// when the layer or a bubble cannot be made.
_tamor_framework::CBaseLayer* AddPopupOverlays(_tamor_framework::CVMapControl& control,
                                               const std::vector<PopupOverlay>& popups, std::string* why);

// Prints "message ID P1 P2" for every 512 and 514 the main thread receives.
class PopupMessagePrinter : public _tamor_vi::CVMsgObserver {
public:
    PopupMessagePrinter();
    ~PopupMessagePrinter() override;
    int Update(unsigned int id, unsigned int p1, int p2) override;
};

}  // namespace tamor_cli
