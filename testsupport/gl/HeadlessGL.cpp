/*
 * Keeps one GL context per test suite: SetUpContext makes it, SetUp makes it current and clears it
 * before each test, and the pixel readers copy its surface back. A failed creation leaves its text
 * in error_, which SetUp reports.
 */
#include "testsupport/gl/HeadlessGL.h"

#include <GLES/gl.h>

namespace tamor_test {

std::unique_ptr<tamor_platform::GLContext> HeadlessGLTest::context_;
std::string HeadlessGLTest::error_;

void HeadlessGLTest::SetUpContext(int width, int height) {
    context_.reset();
    error_.clear();
    context_ = tamor_platform::GLContext::CreateHeadless(width, height, &error_);
}

void HeadlessGLTest::TearDownTestSuite() { context_.reset(); }

void HeadlessGLTest::SetUp() {
    ASSERT_NE(context_, nullptr) << "no headless GL context: " << error_;
    ASSERT_TRUE(context_->MakeCurrent());
    glViewport(0, 0, context_->width(), context_->height());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

std::vector<uint8_t> HeadlessGLTest::ReadPixels() { return context_ ? context_->ReadPixels() : std::vector<uint8_t>(); }

std::vector<int> HeadlessGLTest::PixelAt(int x, int y) {
    const std::vector<uint8_t> px = ReadPixels();
    // Four bytes per pixel: in a 64-wide surface, (3, 2) starts at byte (2 * 64 + 3) * 4 = 524.
    const size_t at = (static_cast<size_t>(y) * Width() + x) * 4;
    if (x < 0 || y < 0 || x >= Width() || y >= Height() || at + 3 >= px.size()) return {};
    return {px[at], px[at + 1], px[at + 2], px[at + 3]};
}

}  // namespace tamor_test
