#pragma once
// The popups of `render-map`, put on the logic layer's popup layer as
// ready-made bubble bitmaps through AddPopupData. The taps popups report on
// the message bus (512, 514) are printed.
#include <memory>
#include <string>
#include <vector>

#include "framework/layer/BaseLayer.h"
#include "framework/mapcontrol/IVMapbaseInterface.h"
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

// Passes each popup to the popup layer, in order (the layer keeps one popup
// of its kind: the last), and refreshes it. false with why when a bubble
// cannot be made.
bool AddPopupOverlays(_tamor_framework::IVMapbaseInterface& control, _tamor_framework::CBaseLayer* layer,
                      const std::vector<PopupOverlay>& popups, std::string* why);

// Prints "message ID P1 P2" for every 512 and 514 the main thread receives.
class PopupMessagePrinter : public _tamor_vi::CVMsgObserver {
public:
    PopupMessagePrinter();
    ~PopupMessagePrinter() override;
    int Update(unsigned int id, unsigned int p1, int p2) override;
};

}  // namespace tamor_cli
