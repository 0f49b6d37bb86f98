#include "vi/com/gdi/qgl/QGLTextrue.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gl/GLContext.h"

namespace {

using namespace _tamor_vi;

class QGLTextureTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        context_ = tamor_platform::GLContext::CreateHeadless(64, 64, &error).release();
        ASSERT_NE(context_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete context_;
        context_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(context_, nullptr);
        ASSERT_TRUE(context_->MakeCurrent());
        glViewport(0, 0, 64, 64);
        glClearColor(0, 0, 0, 1);
    }

    // Draws the texture on a centred square of side `size` (of the 2 units of
    // the view) and reads the colour at the centre.
    static std::vector<int> CentreAfterFan(unsigned int tex, float size, float alpha) {
        glClear(GL_COLOR_BUFFER_BIT);
        const float h = size / 2;
        const float v[] = {-h, -h, 0, h, -h, 0, h, h, 0, -h, h, 0};
        const float t[] = {0, 0, 1, 0, 1, 1, 0, 1};
        QGLDrawTextureFan(tex, v, t, 4, alpha);
        const std::vector<uint8_t> px = context_->ReadPixels();
        const size_t c = (32 * 64 + 32) * 4;
        return {px[c], px[c + 1], px[c + 2]};
    }

    static tamor_platform::GLContext* context_;
};
tamor_platform::GLContext* QGLTextureTest::context_ = nullptr;

// A 64 x 128 block holds seven levels, 64 x 64 down to 1 x 1, stacked; each
// level here has its own colour, so drawing smaller shows the deeper levels.
TEST_F(QGLTextureTest, MipChainFromAStackedBlock) {
    const int w = 64, h = 128;
    const int colours[7][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 255}};
    std::vector<unsigned char> block(w * h * 4, 0);
    int row = 0;
    for (int level = 0; level < 7; ++level) {
        for (int r = 0; r < (h >> (level + 1)); ++r, ++row) {
            for (int x = 0; x < (w >> level); ++x) {
                for (int c = 0; c < 3; ++c) block[(row * w + x) * 4 + c] = static_cast<unsigned char>(colours[level][c]);
                block[(row * w + x) * 4 + 3] = 255;
            }
        }
    }
    EXPECT_EQ(row, 127);  // the chain fills all but one row
    unsigned int tex = 7;
    ASSERT_NE(QGLCreateMipmapTexture(&tex, w, h, 32, block.data()), 0u);
    ASSERT_NE(tex, 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // 64, 16, 8 and 4 pixels on screen: levels 0, 2, 3 and 4.
    EXPECT_EQ(CentreAfterFan(tex, 2.0f, 1.0f), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(CentreAfterFan(tex, 0.5f, 1.0f), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(CentreAfterFan(tex, 0.25f, 1.0f), (std::vector<int>{255, 255, 0}));
    EXPECT_EQ(CentreAfterFan(tex, 0.125f, 1.0f), (std::vector<int>{0, 255, 255}));
    QGLDeleteTexture(&tex);
    EXPECT_EQ(tex, 0u);
    QGLDeleteTexture(&tex);  // nothing to delete
}

TEST_F(QGLTextureTest, PlainTexturesAndTheFan) {
    // Tightly packed 24-bit rows of an odd width, each texel its own colour:
    // rows read with a stride of 12 bytes instead of 9 would shift them.
    std::vector<unsigned char> rgb(3 * 3 * 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            rgb[(y * 3 + x) * 3] = static_cast<unsigned char>(10 + 80 * x);
            rgb[(y * 3 + x) * 3 + 1] = static_cast<unsigned char>(10 + 80 * y);
            rgb[(y * 3 + x) * 3 + 2] = 200;
        }
    }
    unsigned int tex = 0;
    ASSERT_NE(QGLCreateTexture(&tex, 3, 3, 24, rgb.data()), 0u);
    const std::vector<int> centre = CentreAfterFan(tex, 2.0f, 1.0f);  // texel (1, 1), filtered
    EXPECT_NEAR(centre[0], 90, 4);
    EXPECT_NEAR(centre[1], 90, 4);
    EXPECT_NEAR(centre[2], 200, 1);
    // Half alpha over black, then the colour and blending are back to plain
    // and depth testing stays off.
    const std::vector<int> half = CentreAfterFan(tex, 2.0f, 0.5f);
    EXPECT_NEAR(half[2], 100, 1);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[3], 1.0f);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    QGLDeleteTexture(&tex);

    // Other depths give a name without an image; no pixels give nothing.
    unsigned int bare = 0;
    EXPECT_NE(QGLCreateTexture(&bare, 4, 4, 8, rgb.data()), 0u);
    EXPECT_NE(bare, 0u);
    QGLDeleteTexture(&bare);
    unsigned int none = 9;
    EXPECT_EQ(QGLCreateTexture(&none, 4, 4, 32, nullptr), 0u);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(QGLCreateTexture(nullptr, 4, 4, 32, rgb.data()), 0u);

    const std::vector<unsigned char> rgba(4 * 4 * 4, 255);
    unsigned int ex = 0;
    ASSERT_NE(QGLCreateTextureEx(&ex, GL_RGBA, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data()), 0u);
    EXPECT_EQ(CentreAfterFan(ex, 2.0f, 1.0f), (std::vector<int>{255, 255, 255}));
    QGLDeleteTexture(&ex);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The fan draws nothing without a name, pointers or vertices.
    glClear(GL_COLOR_BUFFER_BIT);
    QGLDrawTextureFan(0, nullptr, nullptr, 4, 1.0f);
    EXPECT_EQ(context_->ReadPixels()[(32 * 64 + 32) * 4], 0);
}

}  // namespace
