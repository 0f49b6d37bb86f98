#include "tools/datagen/JunctionPackageWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vi/vos/vsi/VOSPng.h"

namespace {

struct Rgb {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    const unsigned char* At(int x, int y) const { return &px[(size_t(y) * w + x) * 3]; }
};

Rgb Decode(const std::vector<unsigned char>& png) {
    Rgb r;
    _tamor_vi::VOSPngImage image{};
    int size = static_cast<int>(png.size()), bpp = 0;
    _tamor_vi::VOSPngDecodeImage(&image, png.data(), &size, &r.w, &r.h, &bpp);
    EXPECT_EQ(bpp, 24);
    if (image.buffer && bpp == 24) r.px.assign(image.buffer, image.buffer + size_t(r.w) * r.h * 3);
    _tamor_vi::VOSPngFreeImage(&image);
    return r;
}

bool White(const unsigned char* p) { return p[0] > 240 && p[1] > 240 && p[2] > 240; }
bool SignGreen(const unsigned char* p) { return p[0] == 20 && p[1] == 120 && p[2] == 60; }

// The white dots of each character cell of the sign, as a string of 0/1
// per cell (read from the picture by the cell grid the sign is drawn on).
std::vector<std::string> Cells(const Rgb& r, int chars, int dot) {
    std::vector<std::string> cells;
    const int x0 = r.w / 20 + 2 * dot, y0 = r.h / 25 + 2 * dot;
    for (int i = 0; i < chars; ++i) {
        std::string bits;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                bits += White(r.At(x0 + 6 * dot * i + col * dot + dot / 2, y0 + row * dot + dot / 2)) ? '1' : '0';
        cells.push_back(bits);
    }
    return cells;
}

// The exit's number is on its picture: a green sign at the top left whose
// white dots spell the name, so two exits differ only in their number's
// cells; without a sign text the corner is plain sky.
TEST(JunctionPictures, TheExitNumberIsOnTheSign) {
    const int dot = 400 / 130;
    const Rgb a = Decode(tamor_datagen::JunctionBackgroundPng(400, 300, 7, "EXIT 12"));
    const Rgb b = Decode(tamor_datagen::JunctionBackgroundPng(400, 300, 7, "EXIT 13"));
    const Rgb plain = Decode(tamor_datagen::JunctionBackgroundPng(400, 300, 7));
    ASSERT_EQ(a.w, 400);
    ASSERT_EQ(b.w, 400);
    ASSERT_EQ(plain.w, 400);
    EXPECT_TRUE(SignGreen(a.At(400 / 20 + 1, 300 / 25 + 1)));
    EXPECT_FALSE(SignGreen(plain.At(400 / 20 + 1, 300 / 25 + 1)));
    const std::vector<std::string> ca = Cells(a, 7, dot), cb = Cells(b, 7, dot);
    for (int i = 0; i < 7; ++i) {
        const bool space = i == 4;
        EXPECT_EQ(ca[i].find('1') == std::string::npos, space) << "cell " << i << " " << ca[i];
        EXPECT_EQ(ca[i] == cb[i], i != 6) << "cell " << i;
    }
    // The same letters draw the same dots: the "1" of "12" and of "13".
    EXPECT_EQ(ca[5], cb[5]);
}

}  // namespace
