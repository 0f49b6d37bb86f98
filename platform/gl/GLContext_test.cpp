/*
 * Drives the headless context with real GL calls and checks the pixels that come back. The tests
 * create their own contexts, and drawing goes to whichever one is current: the latest created,
 * until another is made current.
 */
#include "platform/gl/GLContext.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

namespace {

using tamor_platform::GLContext;

TEST(GLContext, HeadlessContextIsOpenGLES11AndReadsBackBottomRowFirst) {
    std::string error;
    auto ctx = GLContext::CreateHeadless(8, 4, &error);
    ASSERT_NE(ctx, nullptr) << error;
    EXPECT_NE(GLContext::VersionString().find("OpenGL ES-CM 1."), std::string::npos) << GLContext::VersionString();
    EXPECT_FALSE(GLContext::RendererString().empty());

    // Lower half red, upper half green: the read-back starts at the bottom row.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 8, 2);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 2, 8, 2);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    std::vector<uint8_t> px = ctx->ReadPixels();
    ASSERT_EQ(px.size(), 8u * 4u * 4u);
    const uint8_t* bottom = &px[0];
    // The last of the four rows: 3 rows of 8 pixels at 4 bytes each put it at byte 96.
    const uint8_t* top = &px[3 * 8 * 4];
    EXPECT_EQ(bottom[0], 255);
    EXPECT_EQ(bottom[1], 0);
    EXPECT_EQ(top[0], 0);
    EXPECT_EQ(top[1], 255);
    EXPECT_EQ(top[3], 255);
}

TEST(GLContext, TwoContextsShareTheDisplayAndOutliveEachOther) {
    auto a = GLContext::CreateHeadless(4, 4);
    auto b = GLContext::CreateHeadless(2, 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    b.reset();
    // Creating b made it current in place of a, so a must be made current again before GL calls
    // reach its framebuffer.
    ASSERT_TRUE(a->MakeCurrent());
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint8_t> px = a->ReadPixels();
    ASSERT_EQ(px.size(), 64u);
    EXPECT_EQ(px[2], 255);
}

TEST(GLContext, RefusesAnEmptyFramebuffer) {
    std::string error;
    EXPECT_EQ(GLContext::CreateHeadless(0, 10, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
