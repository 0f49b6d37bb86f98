#pragma once
// The phone's text drawing, stood in by fontconfig and FreeType: named fonts
// with a fallback to the system font (the CJK font), measuring, and drawing
// wrapped, centred lines into a premultiplied RGBA bitmap.
//
// Sizes are in points, and one point is one pixel of the bitmap.
// Measuring goes through a TextMeasurer so that a test can install exact
// metrics; drawing always lays text out with FreeType's own advances.
//
// FreeType is not safe to share between threads; every entry here takes one
// process-wide lock around its FreeType work.
#include <cstdint>
#include <optional>
#include <string>

namespace tamor_platform {

struct Font {
    std::string family;  // family name of the face found
    std::string file;    // font file
    int faceIndex = 0;   // face inside a collection file
    float size = 0;      // points

    // The installed font whose family or PostScript name is exactly `name`
    // (case and blanks ignored), at `size` points; nothing when none is
    // installed.
    static std::optional<Font> Named(const std::string& name, float size);
    // The system font at `size` points: the CJK font, so that Chinese text
    // always has glyphs. Nothing only when no font at all is installed.
    static std::optional<Font> System(float size);
    // Named when available, else System.
    static std::optional<Font> NamedOrSystem(const std::string& name, float size);
};

// The font the map's labels are set in: the name in the setting
// TAMOR_MAP_FONT, else the phone's map font; MapFont falls back to the
// system (CJK) font when no installed font has that name.
constexpr char kDefaultMapFont[] = "STHeitiSC-Medium";
std::string MapFontName();
std::optional<Font> MapFont(float size);

struct TextSize {
    float width = 0;
    float height = 0;
};

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // The size of `text` set in `font` without wrapping: the width of its
    // widest line and the height of all its lines ('\n' separates lines).
    virtual TextSize Measure(const std::u16string& text, const Font& font) = 0;
};

// FreeType's measurement.
TextMeasurer& FreeTypeMeasurer();
// The measurer in use: FreeType's unless SetTextMeasurer installed another.
TextMeasurer& CurrentTextMeasurer();
// Installs a measurer (not owned; null restores FreeType's) and returns the
// one that was in use.
TextMeasurer* SetTextMeasurer(TextMeasurer* measurer);

// Line height of a font: FreeType's ascender - descender + line gap.
float LineHeight(const Font& font);

// A drawing context over caller-owned pixels: 8-bit RGBA, premultiplied
// alpha, rows top to bottom, `stride` bytes per row, origin at the top left.
class TextCanvas {
public:
    TextCanvas(uint8_t* pixels, int width, int height, int stride);

    // Colour components in 0..1, not premultiplied.
    void SetFillColor(float r, float g, float b, float a);
    void SetAntialias(bool on) { antialias_ = on; }

    // Fills the rectangle with the fill colour (source over).
    void FillRect(float x, float y, float w, float h);

    // Draws `text` in the fill colour into the box (x, y, w, h): lines break
    // at '\n' and wrap at word boundaries (any character of CJK text is one)
    // to the box width, each line is placed in the box by `align` (centred
    // by default), and lines below the box are not drawn. False when the
    // font cannot be loaded.
    enum class LineAlign { Center, Left, Right };
    bool DrawText(const std::u16string& text, const Font& font, float x, float y, float w, float h,
                  LineAlign align = LineAlign::Center);

private:
    void Blend(int px, int py, unsigned coverage);

    uint8_t* pixels_;
    int width_;
    int height_;
    int stride_;
    float color_[4] = {0, 0, 0, 1};
    bool antialias_ = true;
};

}  // namespace tamor_platform
