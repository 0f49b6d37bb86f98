/*
 * Finds installed fonts through fontconfig, measures text with FreeType and draws it into a buffer
 * of four-byte pixels. Measuring and drawing share the same path: UTF-16 is decoded, split at
 * newlines and shaped into glyphs with advances, so their widths agree; only drawing wraps lines
 * to a box. Faces are cached and shared, and their current size is part of that shared state, so
 * each use sets the size again. The entry points that touch fonts take one lock, and the helpers
 * below them expect it to be held.
 */
#include "platform/text/Text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace tamor_platform {

namespace {

// The CJK font the system falls back to (fonts-wqy-microhei).
constexpr const char* kSystemFamily = "WenQuanYi Micro Hei";

std::mutex g_lock;  // guards FreeType, the face cache and the measurer

// FreeType library and the faces opened so far, closed at exit.
struct FaceCache {
    FT_Library library = nullptr;
    // Remembers a failed start of FreeType, so that it is not tried again on every call.
    bool failed = false;
    // Keyed by file and face index, since one file can hold several faces. A null value marks a
    // file that did not load.
    std::map<std::pair<std::string, int>, FT_Face> faces;

    ~FaceCache() {
        // Faces are closed before the library they belong to. For a null entry FT_Done_Face merely
        // returns an error.
        for (auto& f : faces) FT_Done_Face(f.second);
        if (library) FT_Done_FreeType(library);
    }

    // The cache keeps ownership of the face. It comes back with whatever size its last user set,
    // or as null when the library or the file cannot be opened.
    FT_Face Get(const std::string& file, int index) {
        if (!library && !failed && FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            failed = true;
        }
        if (!library) return nullptr;
        auto key = std::make_pair(file, index);
        auto it = faces.find(key);
        if (it != faces.end()) return it->second;
        FT_Face face = nullptr;
        if (FT_New_Face(library, file.c_str(), index, &face) != 0) face = nullptr;
        faces[key] = face;  // a file that fails to load is not retried
        return face;
    }
};

FaceCache& Faces() {
    static FaceCache cache;
    return cache;
}

// fontconfig's configuration, loaded on first use and released at exit
// (without FcFini its configuration shows up as leaked).
struct FontconfigSession {
    bool ok;
    FontconfigSession() : ok(FcInit() == FcTrue) {}
    ~FontconfigSession() {
        if (ok) FcFini();
    }
};

bool Fontconfig() {
    static FontconfigSession session;
    return session.ok;
}

// The strings belong to the pattern, so they are copied into the Font before the caller destroys
// it. A pattern without a file gives no font; a missing index counts as 0.
std::optional<Font> FromPattern(FcPattern* p, float size) {
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    int index = 0;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !file) return std::nullopt;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    Font f;
    f.file = reinterpret_cast<const char*>(file);
    if (FcPatternGetString(p, FC_FAMILY, 0, &family) == FcResultMatch && family)
        f.family = reinterpret_cast<const char*>(family);
    f.faceIndex = index;
    f.size = size;
    return f;
}

// The first installed face whose `object` property equals `value`, taking the
// lowest file name so that the choice does not depend on the cache order.
std::optional<Font> ListExact(const char* object, const std::string& value, float size) {
    if (value.empty() || !Fontconfig()) return std::nullopt;
    FcPattern* pat = FcPatternCreate();
    if (!pat) return std::nullopt;
    FcPatternAddString(pat, object, reinterpret_cast<const FcChar8*>(value.c_str()));
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_STYLE, nullptr);
    // FcFontList returns only faces that have the property, with no substitute, so a font that is
    // not installed gives an empty set.
    FcFontSet* fs = os ? FcFontList(nullptr, pat, os) : nullptr;
    std::optional<Font> best;
    if (fs) {
        for (int i = 0; i < fs->nfont; ++i) {
            std::optional<Font> f = FromPattern(fs->fonts[i], size);
            if (!f) continue;
            // Orders by file name and then by face index, so face 0 of a file wins over its face
            // 1.
            if (!best || std::make_pair(f->file, f->faceIndex) < std::make_pair(best->file, best->faceIndex)) {
                // Keep the family name that was asked for when the face has several.
                if (std::string(object) == FC_FAMILY) f->family = value;
                best = f;
            }
        }
        FcFontSetDestroy(fs);
    }
    if (os) FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return best;
}

std::optional<Font> MatchCJK(float size) {
    if (!Fontconfig()) return std::nullopt;
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=zh-cn"));
    if (!pat) return std::nullopt;
    // FcFontMatch expects both substitutions to have been applied to the pattern. It picks the
    // closest font rather than an exact one, so the family found may have any name.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    std::optional<Font> f;
    if (match) {
        f = FromPattern(match, size);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return f;
}

// UTF-16 to code points; an unpaired surrogate becomes U+FFFD.
std::u32string Decode(const std::u16string& s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // second unit is then skipped. A high surrogate at the very end of the text has no
            // partner and falls to the branch below.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        out.push_back(c);
    }
    return out;
}

// A glyph index has meaning only within its own face, and glyphs of one line can come from two
// faces, so the face is kept with it. The code point stays for the space and line-break tests.
struct Glyph {
    FT_Face face = nullptr;
    FT_UInt index = 0;
    char32_t cp = 0;
    float advance = 0;
};

bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }
// Scripts written without spaces: a line may break before or after any of
// their characters.
bool IsBreakAnywhere(char32_t c) { return c >= 0x2E80 && !(c >= 0xFB00 && c <= 0xFE0F) && c != 0xFEFF; }

bool SetSize(FT_Face face, float size) {
    // Written as a negation so that NaN is refused along with zero and negative sizes. A null face
    // also ends here, which is how callers notice a font that could not be opened.
    if (!face || !(size > 0) || size > 4096) return false;
    // FreeType takes sizes in 1/64 point, and at 72 dpi a point is a pixel: 12.5 becomes 800.
    return FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72) == 0;
}

// Shapes one line's worth of code points: glyphs from the font, or from the
// system font where the font has none.
bool Shape(const std::u32string& text, const Font& font, std::vector<Glyph>* out) {
    FaceCache& cache = Faces();
    FT_Face primary = cache.Get(font.file, font.faceIndex);
    if (!SetSize(primary, font.size)) return false;
    FT_Face fallback = nullptr;
    // The fallback is looked up at the first character the font lacks and at most once per call,
    // found or not.
    bool fallbackTried = false;
    out->clear();
    for (char32_t c : text) {
        Glyph g;
        g.cp = c;
        // Dropped entirely, so "\r\n" breaks a line just as "\n" does.
        if (c == '\r') continue;
        // A tab gets the glyph and width of a space, while cp still says tab.
        char32_t lookup = (c == '\t') ? U' ' : c;
        g.face = primary;
        g.index = FT_Get_Char_Index(primary, lookup);
        // Index 0 is the font's missing-glyph entry; it stays if the fallback lacks the character
        // too.
        if (g.index == 0) {
            if (!fallbackTried) {
                fallbackTried = true;
                std::optional<Font> sys = ListExact(FC_FAMILY, kSystemFamily, font.size);
                if (!sys) sys = MatchCJK(font.size);
                if (sys) fallback = cache.Get(sys->file, sys->faceIndex);
                // When the fallback is the same cached face as the font, its size is already set
                // and it has nothing more to offer.
                if (fallback && fallback != primary && !SetSize(fallback, font.size)) fallback = nullptr;
            }
            if (fallback && fallback != primary) {
                FT_UInt fi = FT_Get_Char_Index(fallback, lookup);
                if (fi != 0) {
                    g.face = fallback;
                    g.index = fi;
                }
            }
        }
        // Advances are in 1/64 pixel, so 640 is 10 pixels. DrawText also loads without hinting,
        // which keeps its glyphs in step with these widths. A glyph that fails to load keeps
        // advance 0.
        if (FT_Load_Glyph(g.face, g.index, FT_LOAD_NO_HINTING) == 0)
            g.advance = static_cast<float>(g.face->glyph->advance.x) / 64.0f;
        out->push_back(g);
    }
    return true;
}

// The caller holds g_lock. A font that cannot be opened has height 0.
float LineHeightLocked(const Font& font) {
    FT_Face face = Faces().Get(font.file, font.faceIndex);
    if (!SetSize(face, font.size)) return 0;
    return static_cast<float>(face->size->metrics.height) / 64.0f;
}

std::vector<std::u32string> SplitLines(const std::u32string& text) {
    // Begins with one line, so empty text still counts as a line and "a\n" as two.
    std::vector<std::u32string> lines(1);
    for (char32_t c : text) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(c);
    }
    return lines;
}

float Width(const std::vector<Glyph>& g, size_t from, size_t to) {
    float w = 0;
    for (size_t i = from; i < to; ++i) w += g[i].advance;
    return w;
}

class FreeTypeTextMeasurer : public TextMeasurer {
public:
    // The width is that of the widest line, trailing spaces included, and the height counts empty
    // lines too. If the font cannot be opened the whole result is a default TextSize.
    TextSize Measure(const std::u16string& text, const Font& font) override {
        std::lock_guard<std::mutex> lock(g_lock);
        TextSize size;
        std::vector<std::u32string> lines = SplitLines(Decode(text));
        std::vector<Glyph> glyphs;
        for (const auto& line : lines) {
            if (!Shape(line, font, &glyphs)) return TextSize();
            size.width = std::max(size.width, Width(glyphs, 0, glyphs.size()));
        }
        size.height = LineHeightLocked(font) * static_cast<float>(lines.size());
        return size;
    }
};

// Null stands for the FreeType measurer. The pointer is not owned: whoever sets a measurer keeps
// it alive while it is in use.
TextMeasurer* g_measurer = nullptr;

}  // namespace

// Tries the name as a family and then as a PostScript name, without ever substituting another
// font.
std::optional<Font> Font::Named(const std::string& name, float size) {
    std::lock_guard<std::mutex> lock(g_lock);
    std::optional<Font> f = ListExact(FC_FAMILY, name, size);
    if (!f) f = ListExact(FC_POSTSCRIPT_NAME, name, size);
    return f;
}

std::optional<Font> Font::System(float size) {
    std::lock_guard<std::mutex> lock(g_lock);
    std::optional<Font> f = ListExact(FC_FAMILY, kSystemFamily, size);
    if (!f) f = MatchCJK(size);
    return f;
}

std::optional<Font> Font::NamedOrSystem(const std::string& name, float size) {
    // No lock is taken here, because Named and System each take it and the mutex is not recursive.
    std::optional<Font> f = Named(name, size);
    return f ? f : System(size);
}

std::string MapFontName() {
    const char* set = std::getenv("TAMOR_MAP_FONT");
    // A variable that is set but empty counts as not set.
    return set && *set ? set : kDefaultMapFont;
}

std::optional<Font> MapFont(float size) { return Font::NamedOrSystem(MapFontName(), size); }

TextMeasurer& FreeTypeMeasurer() {
    static FreeTypeTextMeasurer m;
    return m;
}

TextMeasurer& CurrentTextMeasurer() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_measurer ? *g_measurer : FreeTypeMeasurer();
}

TextMeasurer* SetTextMeasurer(TextMeasurer* measurer) {
    std::lock_guard<std::mutex> lock(g_lock);
    // Never null, so the caller can pass the result back later to restore the previous measurer.
    TextMeasurer* old = g_measurer ? g_measurer : &FreeTypeMeasurer();
    g_measurer = (measurer == &FreeTypeMeasurer()) ? nullptr : measurer;
    return old;
}

float LineHeight(const Font& font) {
    std::lock_guard<std::mutex> lock(g_lock);
    return LineHeightLocked(font);
}

TextCanvas::TextCanvas(uint8_t* pixels, int width, int height, int stride)
    : pixels_(pixels), width_(width), height_(height), stride_(stride) {
    // An unusable buffer becomes a canvas of size zero, on which clipping discards every pixel.
    // The stride is in bytes and must hold at least four for each pixel of a row.
    if (!pixels_ || width_ <= 0 || height_ <= 0 || stride_ < width_ * 4) width_ = height_ = 0;
}

void TextCanvas::SetFillColor(float r, float g, float b, float a) {
    auto clamp = [](float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); };
    color_[0] = clamp(r);
    color_[1] = clamp(g);
    color_[2] = clamp(b);
    color_[3] = clamp(a);
}

// Drawing reaches the buffer only through here, so this clipping is what keeps text and rectangles
// inside it.
void TextCanvas::Blend(int px, int py, unsigned coverage) {
    if (px < 0 || py < 0 || px >= width_ || py >= height_ || coverage == 0) return;
    uint8_t* d = pixels_ + static_cast<size_t>(py) * static_cast<size_t>(stride_) + static_cast<size_t>(px) * 4;
    float cov = static_cast<float>(coverage) / 255.0f;
    float sa = color_[3] * cov;
    // Premultiplied source over: dst = src × a × cov + dst × (1 − a × cov).
    for (int i = 0; i < 3; ++i) {
        // The fill colour is stored without its alpha multiplied in, so that happens here. White
        // at alpha 0.5 and full coverage over an empty pixel gives 127.5, rounded to 128, in all
        // four bytes.
        float v = color_[i] * sa * 255.0f + static_cast<float>(d[i]) * (1.0f - sa);
        d[i] = static_cast<uint8_t>(std::lround(std::min(255.0f, std::max(0.0f, v))));
    }
    float va = sa * 255.0f + static_cast<float>(d[3]) * (1.0f - sa);
    d[3] = static_cast<uint8_t>(std::lround(std::min(255.0f, std::max(0.0f, va))));
}

void TextCanvas::FillRect(float x, float y, float w, float h) {
    // Rounds the edges, not the width, so neighbouring rectangles meet exactly: one from 0.4 to
    // 1.6 fills pixels 0 and 1, and the next, starting at 1.6, begins at pixel 2.
    int x0 = std::max(0, static_cast<int>(std::lround(x)));
    int y0 = std::max(0, static_cast<int>(std::lround(y)));
    int x1 = std::min(width_, static_cast<int>(std::lround(x + w)));
    int y1 = std::min(height_, static_cast<int>(std::lround(y + h)));
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px) Blend(px, py, 255);
}

// Centres each line in the width w and stacks lines downwards from y. With w of 0 or less nothing
// wraps and lines are centred on x + w / 2; with h of 0 or less there is no lower limit. All
// shaping comes before the first pixel, so a false result means nothing was drawn.
bool TextCanvas::DrawText(const std::u16string& text, const Font& font, float x, float y, float w, float h) {
    std::lock_guard<std::mutex> lock(g_lock);
    FT_Face primary = Faces().Get(font.file, font.faceIndex);
    if (!SetSize(primary, font.size)) return false;
    const float lineHeight = static_cast<float>(primary->size->metrics.height) / 64.0f;
    const float ascender = static_cast<float>(primary->size->metrics.ascender) / 64.0f;
    // A line that fits the box by its measured width must not wrap on a
    // rounding difference.
    const float limit = w + 0.01f;

    // Break into lines: at '\n', then greedily at word boundaries.
    struct Line {
        std::vector<Glyph> glyphs;
        float width;
    };
    std::vector<Line> lines;
    for (const auto& para : SplitLines(Decode(text))) {
        std::vector<Glyph> g;
        if (!Shape(para, font, &g)) return false;
        size_t start = 0;
        // The body runs once even for an empty paragraph, which keeps blank lines in the layout.
        do {
            size_t i = start, lastBreak = start;
            float width = 0;
            size_t end = g.size();
            for (; i < g.size(); ++i) {
                // A break before glyph i is allowed after a space or next to a character of a
                // script without spaces.
                if (i > start && (IsSpace(g[i - 1].cp) || IsBreakAnywhere(g[i].cp) || IsBreakAnywhere(g[i - 1].cp)))
                    lastBreak = i;
                // Spaces hang past the edge; anything else that overflows ends the line.
                if (w > 0 && i > start && !IsSpace(g[i].cp) && width + g[i].advance > limit) {
                    // With w = 30 and advances of 10, "ab cd" overflows at "c" and breaks after
                    // the space. A word with no break, such as "abcd", is cut to "abc" and "d".
                    // The test needs i > start, so a line takes at least one glyph and the loop
                    // always moves on.
                    end = lastBreak > start ? lastBreak : i;
                    break;
                }
                width += g[i].advance;
            }
            // Trailing spaces stay in the line but not in its width, or they would push the
            // centred text to the left.
            size_t visibleEnd = end;
            while (visibleEnd > start && IsSpace(g[visibleEnd - 1].cp)) --visibleEnd;
            lines.push_back(
                {std::vector<Glyph>(g.begin() + static_cast<long>(start), g.begin() + static_cast<long>(end)),
                 Width(g, start, visibleEnd)});
            start = end;
        } while (start < g.size());
    }

    const FT_Int32 loadFlags = FT_LOAD_NO_HINTING | FT_LOAD_RENDER |
                               (antialias_ ? FT_LOAD_TARGET_NORMAL : (FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME));
    for (size_t li = 0; li < lines.size(); ++li) {
        float top = y + lineHeight * static_cast<float>(li);
        // Only the top of a line is tested, so the last one drawn may reach below the box.
        if (h > 0 && top >= y + h) break;
        const Line& line = lines[li];
        float pen = x + (w - line.width) / 2.0f;
        int baseline = static_cast<int>(std::lround(top + ascender));
        for (const Glyph& g : line.glyphs) {
            // Spaces are not rendered; a glyph that fails to load still takes its room.
            if (IsSpace(g.cp) || FT_Load_Glyph(g.face, g.index, loadFlags) != 0) {
                pen += g.advance;
                continue;
            }
            FT_GlyphSlot slot = g.face->glyph;
            const FT_Bitmap& bm = slot->bitmap;
            // The pen keeps its fraction and is rounded afresh for each glyph, so rounding errors
            // do not add up along the line.
            int ox = static_cast<int>(std::lround(pen)) + slot->bitmap_left;
            int oy = baseline - slot->bitmap_top;
            for (unsigned row = 0; row < bm.rows; ++row) {
                // The pitch is the signed byte distance between rows and can exceed the width; the
                // cast keeps the product signed.
                const unsigned char* src = bm.buffer + static_cast<long>(row) * bm.pitch;
                for (unsigned col = 0; col < bm.width; ++col) {
                    unsigned cov;
                    // Mono bitmaps pack eight pixels to a byte, highest bit first: column 10 is
                    // mask 0x20 of byte 1.
                    if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                        cov = (src[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0;
                    else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY)
                        cov = src[col];
                    else
                        cov = 0;
                    Blend(ox + static_cast<int>(col), oy + static_cast<int>(row), cov);
                }
            }
            pen += g.advance;
        }
    }
    return true;
}

}  // namespace tamor_platform
