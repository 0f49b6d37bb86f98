/*
 * Tests loading, padding, drawing and releasing of background and arrow pairs on a headless GL
 * context. The context is shared by the whole suite, while each test gets its own folder, a
 * package "j" of small PNGs and a new map object reading from it. Loaded pictures are checked
 * through the map's getters, drawn ones by reading the frame back, and caching by the reader's
 * count of opened files.
 */
#include "engine/navi_grid_map/src/navi_grid_map.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl/GLContext.h"
#include "tools/datagen/ImageWriter.h"
#include "tools/datagen/JunctionPackageWriter.h"

namespace {

// Neither side is a power of two, so the textures become 128 x 64 and have padding on the right
// and below.
constexpr int kW = 100, kH = 60;

// A kW x kH picture of one colour whose last column is blue.
std::vector<unsigned char> Picture(int channels, const unsigned char* colour) {
    std::vector<unsigned char> px(size_t(kW) * kH * channels);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            unsigned char* p = &px[(size_t(y) * kW + x) * channels];
            std::memcpy(p, colour, static_cast<size_t>(channels));
            // Overwrites only the colour, so a four-channel picture keeps its alpha. The blue
            // column marks the picture's right edge, where a wrong texture coordinate would show.
            if (x == kW - 1) p[0] = 0, p[1] = 0, p[2] = 255;
        }
    return px;
}

// An arrow picture: a red square in the middle, transparent elsewhere.
std::vector<unsigned char> Arrow() {
    std::vector<unsigned char> px(size_t(kW) * kH * 4, 0);
    for (int y = 20; y < 40; ++y)
        for (int x = 40; x < 60; ++x) {
            unsigned char* p = &px[(size_t(y) * kW + x) * 4];
            // Only red and alpha need setting, since the buffer starts at zero. The square covers
            // columns 40 to 59 and rows 20 to 39, so (50, 30) lies inside it.
            p[0] = 255, p[3] = 255;
        }
    return px;
}

class GridMapTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        // The raw pointer takes over ownership from the smart pointer and is deleted in
        // TearDownTestSuite. If creation fails it stays null, and the first assertion in SetUp
        // then stops each test.
        context_ = tamor_platform::GLContext::CreateHeadless(kW, kH, &error).release();
        ASSERT_NE(nullptr, context_) << error;
    }
    static void TearDownTestSuite() {
        delete context_;
        context_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(nullptr, context_);
        ASSERT_TRUE(context_->MakeCurrent());
        char tmpl[] = "/tmp/ngmXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
        const unsigned char green[4] = {0, 200, 0, 255};
        std::string error;
        ASSERT_TRUE(tamor_datagen::WriteJunctionPackage(
            dir, "j",
            {{"rgba", tamor_datagen::EncodeRgbaPng(kW, kH, Picture(4, green)), false},
             {"rgb", tamor_datagen::EncodeRgbPng(kW, kH, Picture(3, green)), false},
             {"arrow", tamor_datagen::EncodeRgbaPng(kW, kH, Arrow()), false},
             {"arrow2", tamor_datagen::EncodeRgbaPng(kW, kH, Arrow()), false},
             {"square", tamor_datagen::EncodeRgbPng(64, 32, std::vector<unsigned char>(64 * 32 * 3, 9)), false},
             {"broken", std::vector<unsigned char>(100, 7), false}},
            &error))
            << error;
        // The cast reaches the getters of the concrete class, which the tests need to look at
        // pictures, textures and the reader.
        map = static_cast<CNaviGridMap*>(CNaviGridMapIF::Create((dir + "/").c_str()));
        ASSERT_NE(nullptr, map);
        glViewport(0, 0, kW, kH);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit is one pixel, so a pair drawn at (0, 0) with size kW x kH fills the frame
        // exactly.
        glOrthof(0, kW, 0, kH, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override {
        // Null when an assertion ended SetUp before the map was created; Release below is called
        // either way.
        if (map) {
            map->ReleasePair1();
            map->ReleasePair2();
        }
        CNaviGridMapIF::Release(map);
        std::filesystem::remove_all(dir);
    }

    // RGB at (x, y) of the frame, y counted from the top.
    static std::vector<int> At(const std::vector<uint8_t>& px, int x, int y) {
        // The frame's rows are stored from the bottom up, so y is turned round: (5, 5) is read
        // from row 54, at byte (54 * 100 + 5) * 4 = 21620.
        const size_t i = (size_t(kH - 1 - y) * kW + x) * 4;
        return {px[i], px[i + 1], px[i + 2]};
    }

    static tamor_platform::GLContext* context_;
    std::string dir;
    CNaviGridMap* map = nullptr;
};
tamor_platform::GLContext* GridMapTest::context_ = nullptr;

// The 100 x 60 picture must grow to 128 x 64 while width and height keep the real size. The 64 x
// 32 picture needs no padding and, being RGB, keeps 24 bits per pixel.
TEST_F(GridMapTest, PicturesArePaddedToPowerOfTwoTextures) {
    ASSERT_EQ(1, map->LoadPair1("j&rgba", "j&arrow"));
    const _NGM_Picture_t& p = map->GetBackground(1);
    EXPECT_EQ(kW, p.width);
    EXPECT_EQ(kH, p.height);
    EXPECT_EQ(128, p.texWidth);
    EXPECT_EQ(64, p.texHeight);
    EXPECT_EQ(32, p.bpp);
    // Rows of 512 bytes: 400 of picture, then zeros; rows below the
    // picture all zero.
    const unsigned char* row5 = p.pixels + 5 * 512;
    // Byte 1 is the green of the first pixel. The next check reads byte 99 * 4 + 2 = 398, the blue
    // of the last column, just before the padding starts at 400.
    EXPECT_EQ(200, row5[1]);
    EXPECT_EQ(255, row5[99 * 4 + 2]) << "last picture column";
    for (int b = 400; b < 512; ++b) ASSERT_EQ(0, row5[b]) << b;
    for (int b = 60 * 512; b < 64 * 512; ++b) ASSERT_EQ(0, p.pixels[b]) << b;
    EXPECT_NE(0u, map->GetBackgroundTexture(1));
    EXPECT_NE(0u, map->GetArrowTexture(1));

    map->ReleasePair1();
    ASSERT_EQ(1, map->LoadPair1("j&square", "j&arrow")) << "a power-of-two picture stays as it is";
    EXPECT_EQ(64, map->GetBackground(1).texWidth);
    EXPECT_EQ(32, map->GetBackground(1).texHeight);
    EXPECT_EQ(24, map->GetBackground(1).bpp);
}

TEST_F(GridMapTest, TheDrawnPairShowsTheArrowOverTheBackgroundAndNoPadding) {
    // Grey occurs in none of the pictures, so a spot the draw missed cannot pass for background or
    // arrow.
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(0, map->DrawPair1(0, 0, kW, kH)) << "nothing loaded";
    ASSERT_EQ(1, map->LoadPair1("j&rgb", "j&arrow"));
    ASSERT_EQ(1, map->DrawPair1(0, 0, kW, kH));
    const std::vector<uint8_t> px = context_->ReadPixels();
    ASSERT_EQ(size_t(kW) * kH * 4, px.size());
    EXPECT_EQ((std::vector<int>{255, 0, 0}), At(px, 50, 30)) << "arrow";
    EXPECT_EQ((std::vector<int>{0, 200, 0}), At(px, 5, 5)) << "background";
    // The texture coordinates end at 100/128 and 60/64: the picture's last
    // column lands on the frame's right edge and no padding shows.
    EXPECT_EQ((std::vector<int>{0, 0, 255}), At(px, kW - 1, 30));
    // The bottom and top rows lie outside the arrow's square; padding below the picture or a gap
    // at either edge would break the green here.
    EXPECT_EQ((std::vector<int>{0, 200, 0}), At(px, 50, kH - 1));
    EXPECT_EQ((std::vector<int>{0, 200, 0}), At(px, 50, 0));
}

TEST_F(GridMapTest, LoadingTheSamePairReadsNothingAndANewArrowReloadsBoth) {
    ASSERT_EQ(1, map->LoadPair1("j&rgb", "j&arrow"));
    const int opens = map->GetReader()->GetOpenCount();
    // One open for the background and one for the arrow.
    EXPECT_EQ(2, opens);
    const unsigned int back = map->GetBackgroundTexture(1);
    ASSERT_EQ(1, map->LoadPair1("j&rgb", "j&arrow"));
    EXPECT_EQ(opens, map->GetReader()->GetOpenCount()) << "nothing read";
    EXPECT_EQ(back, map->GetBackgroundTexture(1));
    // Drops the pair's pictures but not what the reader has cached, so the next load costs a
    // single open, for "arrow2".
    map->ReleasePair1();
    ASSERT_EQ(1, map->LoadPair1("j&rgb", "j&arrow2"));
    EXPECT_EQ(opens + 1, map->GetReader()->GetOpenCount()) << "the background from the cache, the arrow read";
    EXPECT_STREQ("j&arrow2", map->GetArrow(1).name);
    EXPECT_NE(nullptr, map->GetBackground(1).pixels);
    EXPECT_NE(nullptr, map->GetArrow(1).pixels);
}

TEST_F(GridMapTest, APairThatFailsIsReleasedWhole) {
    // The background alone would load; the missing arrow must take it down too, so that no half
    // pair is left to draw.
    EXPECT_EQ(0, map->LoadPair2("j&rgb", "j&missing"));
    // The 100 bytes are stored and read back correctly, so this failure comes from decoding and
    // not from the package.
    EXPECT_EQ(0, map->LoadPair2("j&broken", "j&arrow")) << "not a PNG";
    EXPECT_EQ(nullptr, map->GetBackground(2).pixels);
    EXPECT_EQ(0u, map->GetBackgroundTexture(2));
    EXPECT_EQ(0, map->DrawPair2(0, 0, kW, kH));
    EXPECT_EQ(1, map->Reserved());
    CNaviGridMapIF::Release(nullptr);
}

}  // namespace
