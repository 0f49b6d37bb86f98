/*
 * Draws popup bubbles as RGBA bitmaps and hands them to the map's popup layer, and prints the
 * popup taps that arrive on the message bus. Each popup is drawn in two looks, both bitmaps are
 * registered with the engine, and their handles travel in a bundle with the position, size and
 * text. The layer is refreshed once, after the last popup.
 */
#include "cli/PopupCompassOverlay.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cli/Text.h"
#include "framework/layer/compass/CompassLayer.h"
#include "framework/layer/popup/PopupLayer.h"
#include "platform/text/Text.h"
#include "vi/vos/vsi/VMem.h"

namespace tamor_cli {

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

// Copies unit by unit, so surrogate pairs pass through unchanged.
std::u16string U16(const std::string& utf8) {
    const CVString s = FromUtf8(utf8);
    std::u16string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char16_t>(s[i]);
    return out;
}

}  // namespace

std::vector<unsigned char> DrawPopupBubble(const std::string& text, bool pressed) {
    const int w = kPopupBubbleWidth, h = kPopupBubbleHeight;
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4, 0);
    std::optional<tamor_platform::Font> font = tamor_platform::MapFont(20);
    if (!font) return {};
    tamor_platform::TextCanvas canvas(pixels.data(), w, h, w * 4);
    // A dark rim round a light body, the body darker while pressed.
    canvas.SetFillColor(0.25f, 0.3f, 0.4f, 1);
    canvas.FillRect(0, 0, static_cast<float>(w), static_cast<float>(h));
    if (pressed)
        canvas.SetFillColor(0.75f, 0.8f, 0.9f, 1);
    else
        canvas.SetFillColor(1, 1, 1, 1);
    // The body is inset by 3 pixels on each side, which leaves the first fill visible as the rim.
    canvas.FillRect(3, 3, static_cast<float>(w - 6), static_cast<float>(h - 6));
    canvas.SetFillColor(0.1f, 0.1f, 0.1f, 1);
    const float line = tamor_platform::LineHeight(*font);
    // Centres the line vertically: a line height of 24 in the 48 pixel bubble gives top 12. A line
    // as tall as the bubble or taller starts at 0.
    const float top = line < h ? (static_cast<float>(h) - line) / 2 : 0;
    if (!canvas.DrawText(U16(text), *font, 6, top, static_cast<float>(w - 12), static_cast<float>(h) - top)) return {};
    return pixels;
}

bool AddPopupOverlays(_tamor_framework::IVMapbaseInterface& control, CBaseLayer* layer,
                      const std::vector<PopupOverlay>& popups, std::string* why) {
    for (const PopupOverlay& p : popups) {
        int64_t handles[2] = {0, 0};
        // Look 0 is the normal bubble and look 1 the pressed one; the handles are passed on in
        // this order.
        for (int look = 0; look < 2; ++look) {
            const std::vector<unsigned char> bubble = DrawPopupBubble(p.text, look == 1);
            if (bubble.empty()) {
                *why = "no font for the popup text";
                return false;
            }
            // The registry takes a buffer of the engine's allocator.
            unsigned char* copy = static_cast<unsigned char*>(VMALLOC(bubble.size()));
            if (!copy) {
                *why = "out of memory";
                return false;
            }
            // The vector dies at the end of this pass, so the registry gets its own copy of the
            // pixels.
            std::memcpy(copy, bubble.data(), bubble.size());
            handles[look] = RegisterPopupBitmap(copy, kPopupBubbleWidth, kPopupBubbleHeight);
        }
        CVBundle b;
        SetPopupBitmapHandles(b, handles, 2);
        b.SetInt(CVString("x"), p.x);
        b.SetInt(CVString("y"), p.y);
        b.SetInt(CVString("w"), kPopupBubbleWidth);
        b.SetInt(CVString("h"), kPopupBubbleHeight);
        b.SetInt(CVString("iconwidth"), 0);
        b.SetInt(CVString("yoffset"), kPopupBubbleLift);
        b.SetString(CVString("name"), FromUtf8(p.text));
        b.SetInt(CVString("ipaotype"), 0);
        // The bundle carries the layer's address as a double, which is exact for integers up to
        // 2^53.
        b.SetDouble(CVString("layeraddr"), static_cast<double>(reinterpret_cast<uintptr_t>(layer)));
        b.SetInt(CVString("type"), 0);
        control.AddPopupData(b);
    }
    control.UpdateLayer(layer);
    return true;
}

PopupMessagePrinter::PopupMessagePrinter() {
    _tamor_vi::CVMsg::AttachMsgObserver(kPopupTapMessage, this);
    _tamor_vi::CVMsg::AttachMsgObserver(kFlsPopupTapMessage, this);
}

// Detaches both messages at once, so the bus keeps no pointer to a destroyed observer.
PopupMessagePrinter::~PopupMessagePrinter() { _tamor_vi::CVMsg::DetachAllMsgObserver(this); }

int PopupMessagePrinter::Update(unsigned int id, unsigned int p1, int p2) {
    std::printf("message %u %u %d\n", id, p1, p2);
    return 0;
}

}  // namespace tamor_cli
