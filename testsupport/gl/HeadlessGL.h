#pragma once
// A headless GL context for tests: one OpenGL ES 1.1 context over
// platform/gl's GLContext (EGL pbuffer, Mesa llvmpipe), current on the test
// thread. HeadlessGLTest gives a test suite one context of 64 x 64 pixels,
// made current and cleared to opaque black before each test; a suite that
// needs another size sets it with SetUpContext in its own SetUpTestSuite.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl/GLContext.h"

namespace tamor_test {

class HeadlessGLTest : public testing::Test {
protected:
    static void SetUpTestSuite() { SetUpContext(64, 64); }
    static void TearDownTestSuite();
    // Replaces the suite's context with one of width x height.
    static void SetUpContext(int width, int height);

    // Fails the test when the context could not be made; makes it current,
    // sets the viewport to the whole surface and clears it.
    void SetUp() override;

    static tamor_platform::GLContext* Context() { return context_.get(); }
    static int Width() { return context_ ? context_->width() : 0; }
    static int Height() { return context_ ? context_->height() : 0; }
    // RGBA bytes, rows bottom to top.
    static std::vector<uint8_t> ReadPixels();
    // The RGBA value at (x, y), y counted from the bottom row.
    static std::vector<int> PixelAt(int x, int y);

private:
    static std::unique_ptr<tamor_platform::GLContext> context_;
    static std::string error_;
};

}  // namespace tamor_test
