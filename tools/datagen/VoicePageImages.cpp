// The voice pages' images, drawn simply at twice their size in points: the
// record button's background, microphone and its recording and recognising
// frames, the speech bubble with its speaker and arrow, the city button,
// the download tip, the usage hints and the city list's marks.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/Text.h"
#include "tools/datagen/PagePicture.h"

namespace tamor_datagen {

namespace {

const Rgba kDark{51, 51, 51, 255}, kOrange{241, 111, 15, 255};

// The record button's face (stretched about its centre): blue, darker
// when pressed.
PageImage RecordKey(bool pressed) {
    Picture p(pressed ? "asr_record_pressed@2x.png" : "asr_record@2x.png", 40, 110);
    p.RoundRect(0, 0, 40, 110, 12, 0, pressed ? Rgba{30, 95, 190, 255} : kBlue);
    p.RoundRect(0, 0, 40, 110, 12, 2, {20, 80, 170, 255});
    return p.Take();
}

// The microphone: a capsule on a stand, white, or grey when unusable.
PageImage Microphone(bool disabled) {
    Picture p(disabled ? "Voice_Pop up_icon_speak_disabled@2x.png" : "Voice_Pop up_icon_speak@2x.png", 44, 64);
    const Rgba c = disabled ? kGrey : kWhite;
    p.RoundRect(12, 2, 32, 40, 10, 0, c);
    p.Line(6, 28, 6, 34, 2.5, c);
    p.Line(38, 28, 38, 34, 2.5, c);
    for (int k = 0; k <= 12; ++k) {
        const double a0 = M_PI * k / 12, a1 = M_PI * (k + 1) / 12;
        p.Line(22 + 16 * std::cos(a0), 34 + 16 * std::sin(a0), 22 + 16 * std::cos(a1), 34 + 16 * std::sin(a1), 2.5, c);
    }
    p.Line(22, 50, 22, 60, 2.5, c);
    p.Line(12, 61, 32, 61, 2.5, c);
    return p.Take();
}

// Frame n of 8 while recording: level bars either side of the middle,
// rising and falling with n.
PageImage RecordingFrame(int n) {
    Picture p("Voice_Pop up_icon_speak_enter" + std::to_string(n) + "@2x.png", 160, 64);
    for (int k = 0; k < 5; ++k) {
        const double level = 0.3 + 0.7 * std::fabs(std::sin((n + k * 1.7) * M_PI / 8));
        const double h = 8 + 22 * level;
        for (double x : {12.0 + 12 * k, 148.0 - 12 * k}) p.Line(x, 32 - h, x, 32 + h, 3, kWhite);
    }
    return p.Take();
}

// Frame n of 9 while recognising: a row of dots with a bright one moving.
PageImage RecognisingFrame(int n) {
    Picture p("Voice_Pop up_icon_speak_discern" + std::to_string(n) + "@2x.png", 160, 16);
    for (int k = 0; k < 9; ++k) {
        const double x = 10 + 17.5 * k;
        p.RoundRect(x, 3, x + 10, 13, 5, 0, k == n - 1 ? kWhite : Rgba{255, 255, 255, 110});
    }
    return p.Take();
}

// The speech bubble (stretched about its centre): white with a grey edge
// and a tail on the left.
PageImage ChatBubble() {
    Picture p("asr_chat_bubble@2x.png", 60, 100);
    p.RoundRect(8, 0, 60, 100, 16, 0, kWhite);
    p.RoundRect(8, 0, 60, 100, 16, 2, kEdge);
    for (int y = 40; y < 60; ++y)
        for (int x = 0; x < 10; ++x)
            if (x >= std::abs(y - 50)) p.Blend(x, y, kWhite, 1);
    return p.Take();
}

// The speaker beside the dialogue text.
PageImage Speaker() {
    Picture p("asr_speaker@2x.png", 64, 64);
    p.RoundRect(8, 24, 22, 40, 2, 0, kBlue);
    for (int y = 12; y < 52; ++y)
        for (int x = 22; x < 36; ++x)
            if (std::abs(y - 32) <= 8 + (x - 22) * 12 / 14) p.Blend(x, y, kBlue, 1);
    for (int r : {10, 18})
        for (int k = -4; k < 4; ++k) {
            const double a0 = M_PI / 10 * k, a1 = M_PI / 10 * (k + 1);
            p.Line(38 + r * std::cos(a0), 32 + r * std::sin(a0), 38 + r * std::cos(a1), 32 + r * std::sin(a1), 2,
                   kBlue);
        }
    return p.Take();
}

// The keyword button's arrow: a chevron pointing right.
PageImage RightArrow() {
    Picture p("navi_icon_right@2x.png", 24, 24);
    p.Line(8, 4, 17, 12, 2.2, kOrange);
    p.Line(17, 12, 8, 20, 2.2, kOrange);
    return p.Take();
}

// The city button on the bar (stretched): a light outlined key.
PageImage CityKey(bool pressed) {
    Picture p(pressed ? "navigation_btn_pressed@2x.png" : "navigation_btn@2x.png", 40, 68);
    p.RoundRect(1, 1, 39, 67, 8, 0, {255, 255, 255, pressed ? 100.0 : 40.0});
    p.RoundRect(1, 1, 39, 67, 8, 2, {255, 255, 255, 210});
    return p.Take();
}

// The download tip under the city button (stretched): pale yellow with a
// point up at its right.
PageImage TipBubble() {
    Picture p("asr_tip_bubble@2x.png", 80, 60);
    p.RoundRect(0, 10, 80, 60, 10, 0, {255, 250, 220, 255});
    p.RoundRect(0, 10, 80, 60, 10, 2, {230, 200, 120, 255});
    for (int y = 0; y < 12; ++y)
        for (int x = 50; x < 70; ++x)
            if (std::abs(x - 60) <= y) p.Blend(x, y, {255, 250, 220, 255}, 1);
    return p.Take();
}

// Text drawn into a picture's pixels in the system font, left aligned in
// its box.
void DrawText(PageImage* img, const std::u16string& text, float size, const Rgba& c, float x, float y, float w,
              float h) {
    const std::optional<tamor_platform::Font> font = tamor_platform::Font::System(size);
    if (!font) return;
    tamor_platform::TextCanvas canvas(img->rgba.data(), img->width, img->height, img->width * 4);
    canvas.SetFillColor(static_cast<float>(c.r / 255), static_cast<float>(c.g / 255), static_cast<float>(c.b / 255),
                        static_cast<float>(c.a / 255));
    canvas.DrawText(text, *font, x, y, w, h, tamor_platform::TextCanvas::LineAlign::Left);
}

// The usage hints: a card with the microphone, the line "您可以这样说：" and
// three example commands with what they do, below a clear band where the
// dialogue bubble shows; the landscape one wider and lower.
PageImage VoiceGuide(bool landscape) {
    const int w = landscape ? 880 : 560, h = landscape ? 360 : 520, top = 120;
    Picture p(landscape ? "asr_guide_lanscape@2x.png" : "asr_guide@2x.png", w, h);
    p.RoundRect(0, top, w, h, 16, 0, {255, 255, 255, 235});
    p.RoundRect(0, top, w, h, 16, 2, kEdge);
    p.RoundRect(w / 2.0 - 30, top + 20, w / 2.0 + 30, top + 80, 30, 0, kBlue);
    p.RoundRect(w / 2.0 - 8, top + 32, w / 2.0 + 8, top + 58, 8, 0, kWhite);
    p.Line(w / 2.0, top + 58, w / 2.0, top + 70, 3, kWhite);
    // example, what it does
    static const char16_t* const kRows[][2] = {
        {u"“导航到人民路”", u"规划到那里的路线"}, {u"“附近的加油站”", u"找身边的地点"}, {u"“回家”", u"规划回家的路线"}};
    const int rows = 3;
    // Rows one under the other; side by side in the lower landscape card.
    const float head = top + 92, first = head + 44;
    const float colW = landscape ? (w - 80.0f) / rows : w - 80.0f, rowH = landscape ? 0 : (h - first - 10) / rows;
    auto at = [&](int k, float* x, float* y) {
        *x = 40 + (landscape ? k * colW : 0);
        *y = first + k * rowH;
    };
    for (int k = 0; k < rows; ++k) {
        float x, y;
        at(k, &x, &y);
        p.RoundRect(x, y + 8, x + 24, y + 32, 12, 0, kOrange);
    }
    PageImage img = p.Take();
    DrawText(&img, u"您可以这样说：", 24, kDark, 40, head, w - 80.0f, 34);
    for (int k = 0; k < rows; ++k) {
        float x, y;
        at(k, &x, &y);
        DrawText(&img, kRows[k][0], 26, kDark, x + 44, y, colW - 44, 36);
        DrawText(&img, kRows[k][1], 20, kGrey, x + 44, y + 36, colW - 44, 30);
    }
    return img;
}

// The city list's mark: a filled check circle, or an empty ring.
PageImage Mark(bool selected) {
    Picture p(selected ? "item_icon_selected@2x.png" : "item_icon_normal@2x.png", 52, 52);
    if (selected) {
        p.RoundRect(2, 2, 50, 50, 24, 0, kBlue);
        p.Line(15, 27, 23, 35, 3, kWhite);
        p.Line(23, 35, 38, 18, 3, kWhite);
    } else {
        p.RoundRect(2, 2, 50, 50, 24, 2.5, kEdge);
    }
    return p.Take();
}

}  // namespace

std::vector<PageImage> VoicePageImages() {
    std::vector<PageImage> all;
    for (bool pressed : {false, true}) {
        all.push_back(RecordKey(pressed));
        all.push_back(CityKey(pressed));
    }
    for (bool disabled : {false, true}) all.push_back(Microphone(disabled));
    for (int n = 1; n <= 8; ++n) all.push_back(RecordingFrame(n));
    for (int n = 1; n <= 9; ++n) all.push_back(RecognisingFrame(n));
    all.push_back(ChatBubble());
    all.push_back(Speaker());
    all.push_back(RightArrow());
    all.push_back(TipBubble());
    for (bool landscape : {false, true}) all.push_back(VoiceGuide(landscape));
    for (bool selected : {false, true}) all.push_back(Mark(selected));
    return all;
}

}  // namespace tamor_datagen
