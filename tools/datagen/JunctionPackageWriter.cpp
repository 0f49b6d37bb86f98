/*
 * Draws simple junction pictures and packs them into one indexed, zlib-compressed file per
 * package. WriteJunctionPictures goes through the boards, draws each distinct name once as a PNG
 * and hands the list to WriteJunctionPackage, which checks the package name, has
 * BuildJunctionPackage lay out the bytes in memory and then writes them. The drawing functions
 * share a small pixel canvas and take the ramp's position from one helper, so that arrow and
 * background follow the same geometry. Failures travel up as an empty byte vector or as false with
 * a message.
 */
#include "tools/datagen/JunctionPackageWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/datagen/DataFile.h"
#include "tools/datagen/ImageWriter.h"

namespace tamor_datagen {

namespace {

// Overwrites four bytes in place, lowest byte first; they must already exist in b. The shift works
// on the unsigned value, so negative numbers keep their two's complement pattern.
void PutI32(std::vector<unsigned char>& b, size_t at, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(u >> (8 * i));
}

void AppendI32(std::vector<unsigned char>& b, int32_t v) {
    b.resize(b.size() + 4);
    PutI32(b, b.size() - 4, v);
}

// The name becomes both a folder and a file name, so dots and slashes are refused: it cannot climb
// out of the target folder or add a level to the path.
bool ValidPackage(const std::string& s) {
    if (s.empty() || s.size() > 31) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
    });
}

// Tightly packed pixel rows, top row first. The buffer starts as zero bytes, so a four-channel
// canvas is transparent until something is drawn. A colour passed in must have as many bytes as
// the canvas has channels.
struct Canvas {
    int w, h, channels;
    std::vector<unsigned char> px;
    Canvas(int width, int height, int ch) : w(width), h(height), channels(ch), px(size_t(width) * height * ch, 0) {}
    void Fill(const unsigned char* c) {
        for (size_t i = 0; i < px.size(); i += static_cast<size_t>(channels))
            std::memcpy(&px[i], c, static_cast<size_t>(channels));
    }
    // A segment of half-width r (pixels, y down).
    void Line(double x0, double y0, double x1, double y1, double r, const unsigned char* c) {
        // The box around the segment, widened by r and clipped to the canvas, bounds the loops, so
        // a segment may run past the edges.
        const int minX = std::max(0, static_cast<int>(std::min(x0, x1) - r)),
                  maxX = std::min(w - 1, static_cast<int>(std::max(x0, x1) + r));
        const int minY = std::max(0, static_cast<int>(std::min(y0, y1) - r)),
                  maxY = std::min(h - 1, static_cast<int>(std::max(y0, y1) + r));
        const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
        for (int y = minY; y <= maxY; ++y)
            for (int x = minX; x <= maxX; ++x) {
                // t is the pixel's projection onto the segment, 0 at the start and 1 at the end.
                // Clamping it measures the distance to the nearer end point beyond the ends, which
                // gives round caps; a segment of length zero becomes a disc.
                double t = len2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / len2 : 0;
                t = std::max(0.0, std::min(1.0, t));
                const double ex = x0 + t * dx - x, ey = y0 + t * dy - y;
                if (ex * ex + ey * ey <= r * r)
                    std::memcpy(&px[(size_t(y) * w + x) * channels], c, static_cast<size_t>(channels));
            }
    }
};

// A 5 x 7 dot font for the signs: each row's five dots, high bit left.
const unsigned char* Glyph(char ch) {
    static const unsigned char kDigits[10][7] = {
        {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
        {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
        {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
        {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
        {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}};
    static const unsigned char kE[7] = {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F};
    static const unsigned char kX[7] = {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11};
    static const unsigned char kI[7] = {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E};
    static const unsigned char kT[7] = {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04};
    if (ch >= '0' && ch <= '9') return kDigits[ch - '0'];
    switch (ch) {
        case 'E':
            return kE;
        case 'X':
            return kX;
        case 'I':
            return kI;
        case 'T':
            return kT;
        default:
            return nullptr;  // a space, or a character the signs never carry
    }
}

// A green direction sign in the sky's top-left corner with the text in
// white, dots of `dot` pixels; the sign grows with the text.
void DrawSign(Canvas& c, const std::string& text, int dot) {
    const unsigned char green[3] = {20, 120, 60};
    const unsigned char white[3] = {250, 250, 250};
    // A character cell is five dots wide plus one dot of gap; signW drops the gap after the last
    // character. On a 400 x 300 picture with dot 3, "EXIT 12" gives 2 * 6 + 7 * 18 - 3 = 135
    // pixels by 12 + 21 = 33, placed at (20, 12).
    const int pad = 2 * dot, advance = 6 * dot;
    const int x0 = c.w / 20, y0 = c.h / 25;
    const int signW = std::min(c.w - x0, pad * 2 + advance * static_cast<int>(text.size()) - dot);
    const int signH = std::min(c.h - y0, pad * 2 + 7 * dot);
    for (int y = y0; y < y0 + signH; ++y)
        for (int x = x0; x < x0 + signW; ++x) std::memcpy(&c.px[(size_t(y) * c.w + x) * c.channels], green, 3);
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char* g = Glyph(text[i]);
        // A character without a glyph still takes up its cell, because gx comes from the index i.
        if (!g) continue;
        const int gx = x0 + pad + advance * static_cast<int>(i), gy = y0 + pad;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                if (!(g[row] & (0x10 >> col))) continue;
                // The sign's size is clipped to the canvas but the text is not, so each dot is
                // bounded here as well.
                for (int y = gy + row * dot; y < gy + (row + 1) * dot && y < c.h; ++y)
                    for (int x = gx + col * dot; x < gx + (col + 1) * dot && x < c.w; ++x)
                        std::memcpy(&c.px[(size_t(y) * c.w + x) * c.channels], white, 3);
            }
    }
}

// Where the ramp leaves the carriageway and where it ends, by variant.
void RampOf(int width, int height, int variant, double* x0, double* y0, double* x1, double* y1) {
    *x0 = width * 0.45;
    *y0 = height * (0.55 + 0.01 * (variant % 10));
    *x1 = width * 0.9;
    *y1 = height * 0.1;
}

}  // namespace

std::vector<unsigned char> BuildJunctionPackage(std::vector<JunctionPicture> pictures) {
    // The index must be in strcmp order. Sorting also puts equal names side by side, so the loop
    // below finds duplicates by looking at the previous name. The vector is a copy, so the
    // caller's order stays as it was.
    std::sort(pictures.begin(), pictures.end(), [](const JunctionPicture& a, const JunctionPicture& b) {
        return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    for (size_t i = 0; i < pictures.size(); ++i) {
        const std::string& n = pictures[i].name;
        if (n.empty() || n.size() > 63 || n.find('\0') != std::string::npos) return {};
        if (i && n == pictures[i - 1].name) return {};
    }
    // The first entry's data offset marks the end of the head.
    if (pictures.empty() || pictures.front().missing) return {};
    const int32_t count = static_cast<int32_t>(pictures.size());
    // Header fields at 0 and 32 are written as zero.
    std::vector<unsigned char> out(44 + 8 * size_t(count), 0);
    PutI32(out, 40, count);
    std::vector<int32_t> nameAt(pictures.size()), dataAt(pictures.size());
    // Names follow the index, each as a length byte and its text without a closing zero. With
    // "EXIT" and "EXIT 12" the index ends at 44 + 2 * 8 = 60, the names start at 60 and 65, and
    // the first data block starts at 73.
    for (size_t i = 0; i < pictures.size(); ++i) {
        nameAt[i] = static_cast<int32_t>(out.size());
        out.push_back(static_cast<unsigned char>(pictures[i].name.size()));
        out.insert(out.end(), pictures[i].name.begin(), pictures[i].name.end());
    }
    for (size_t i = 0; i < pictures.size(); ++i) {
        const std::vector<unsigned char>& png = pictures[i].png;
        // z is the room in packed on the way in and the compressed length on the way out.
        uLongf z = compressBound(static_cast<uLong>(png.size()));
        std::vector<unsigned char> packed(z);
        if (compress2(packed.data(), &z, png.data(), static_cast<uLong>(png.size()), Z_BEST_COMPRESSION) != Z_OK)
            return {};
        // A data block is the plain size, the compressed size and the stream. A missing picture's
        // block is appended too; the 0 stands in its index entry.
        dataAt[i] = pictures[i].missing ? 0 : static_cast<int32_t>(out.size());
        AppendI32(out, static_cast<int32_t>(png.size()));
        AppendI32(out, static_cast<int32_t>(z));
        out.insert(out.end(), packed.begin(), packed.begin() + static_cast<long>(z));
    }
    // The index is filled in last, since the offsets are known once names and data are placed.
    for (size_t i = 0; i < pictures.size(); ++i) {
        PutI32(out, 44 + 8 * i, nameAt[i]);
        PutI32(out, 48 + 8 * i, dataAt[i]);
    }
    return out;
}

bool WriteJunctionPackage(const std::string& dir, const std::string& package,
                          const std::vector<JunctionPicture>& pictures, std::string* error) {
    if (!ValidPackage(package)) {
        *error = "junction package name \"" + package + "\" is not one plain path component";
        return false;
    }
    const std::vector<unsigned char> bytes = BuildJunctionPackage(pictures);
    if (bytes.empty()) {
        *error = "junction package " + package + ": picture names must be 1 to 63 bytes and distinct";
        return false;
    }
    const std::string path = dir + "/" + package + "/" + package + ".gd";
    // With an error code, a failure comes back through *error instead of as an exception. A folder
    // that already exists is no failure.
    std::error_code ec;
    std::filesystem::create_directories(dir + "/" + package, ec);
    if (ec) {
        *error = "cannot create folder " + dir + "/" + package + ": " + ec.message();
        return false;
    }
    return WriteDataFile(path, bytes, error);
}

// Paints from back to front, later shapes covering earlier ones: grass, sky, carriageway, ramp,
// centre line, sign. The remainders keep the colour bytes in range for a variant of 0 or more: red
// runs from 60 to 109 and green from 120 to 165.
std::vector<unsigned char> JunctionBackgroundPng(int width, int height, int variant, const std::string& sign) {
    Canvas c(width, height, 3);
    const unsigned char sky[3] = {static_cast<unsigned char>(60 + 7 * (variant % 8)), 110, 160};
    const unsigned char grass[3] = {70, static_cast<unsigned char>(120 + 5 * (variant % 10)), 60};
    const unsigned char road[3] = {90, 90, 96};
    const unsigned char mark[3] = {240, 240, 240};
    c.Fill(grass);
    for (int y = 0; y < height / 4; ++y)
        for (int x = 0; x < width; ++x) std::memcpy(&c.px[(size_t(y) * width + x) * 3], sky, 3);
    // The carriageway straight on, the ramp diverging to the right.
    const double w = width * 0.08;
    c.Line(width * 0.4, height, width * 0.45, height * 0.25, w, road);
    double x0, y0, x1, y1;
    RampOf(width, height, variant, &x0, &y0, &x1, &y1);
    c.Line(x0, y0, x1, y1, w * 0.7, road);
    c.Line(width * 0.4, height, width * 0.45, height * 0.25, 1.5, mark);
    // The dot grows with the width, 400 / 130 = 3, and stays at least 1 on narrow pictures.
    if (!sign.empty()) DrawSign(c, sign, std::max(1, width / 130));
    return EncodeRgbPng(width, height, c.px);
}

std::vector<unsigned char> JunctionArrowPng(int width, int height) {
    Canvas c(width, height, 4);
    const unsigned char arrow[4] = {40, 200, 255, 255};
    double x0, y0, x1, y1;
    // The arrow uses variant 0. The ramp's far end is the same for every variant; its start lies
    // up to 0.09 of the height lower on a background.
    RampOf(width, height, 0, &x0, &y0, &x1, &y1);
    const double r = width * 0.025;
    c.Line(width * 0.4, height * 0.95, x0, y0, r, arrow);
    c.Line(x0, y0, x1, y1, r, arrow);
    // The head: two strokes back from the tip.
    const double ang = std::atan2(y1 - y0, x1 - x0);
    // Each stroke turns 0.6 radians away from the shaft's direction. Both parts are scaled by the
    // width, so the strokes are equally long whatever the picture's proportions.
    for (double side : {-0.6, 0.6})
        c.Line(x1, y1, x1 - std::cos(ang + side) * width * 0.08, y1 - std::sin(ang + side) * width * 0.08, r, arrow);
    return EncodeRgbaPng(width, height, c.px);
}

bool WriteJunctionPictures(const std::string& dir, const JunctionBoards& boards, std::vector<std::string>* written,
                           std::string* error) {
    const int w = 400, h = 300;
    for (const auto& [package, pairs] : boards) {
        std::vector<JunctionPicture> pictures;
        std::set<std::string> names;
        for (const auto& [back, arrow] : pairs) {
            // Several boards may share a background or an arrow, and BuildJunctionPackage refuses
            // equal names, so the first use of a name adds its picture.
            if (names.insert(back).second) {
                // The variant is computed from the name, so a name gives the same picture on each
                // run. "12" gives 49 * 31 + 50 = 1569: sky red 67 and a ramp starting at 0.64 of
                // the height. The mask keeps the value non-negative as an int.
                unsigned variant = 0;
                for (char ch : back) variant = variant * 31u + static_cast<unsigned char>(ch);
                pictures.push_back(
                    {back, JunctionBackgroundPng(w, h, static_cast<int>(variant & 0xffffu), back), false});
            }
            if (names.insert(arrow).second) pictures.push_back({arrow, JunctionArrowPng(w, h), false});
        }
        // The first failure ends the run; packages written before it stay on disk and in *written.
        if (!WriteJunctionPackage(dir, package, pictures, error)) return false;
        if (written) written->push_back(package + "/" + package + ".gd");
    }
    return true;
}

}  // namespace tamor_datagen
