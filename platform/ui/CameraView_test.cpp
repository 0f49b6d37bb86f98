// The camera view: frames of a Video4Linux device turned into pictures, a
// device that cannot be opened, and a session without a camera drawing
// black.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/CameraView.h"
#include "platform/ui/V4L2Camera.h"

namespace tamor_platform {
namespace {

TEST(CameraView, RgbRowsBecomeAnOpaquePictureOrNone) {
    // Two rows of two pixels, three bytes each, then two bytes of padding.
    const std::vector<uint8_t> padded = {10, 20, 30, 40, 50, 60, 0, 0, 70, 80, 90, 100, 110, 120};
    ImageRef img = V4L2CameraSource::FrameFromRgb24(padded.data(), padded.size(), 2, 2, 8);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelWidth(), 2);
    EXPECT_EQ(img->pixelHeight(), 2);
    EXPECT_EQ(img->pixels(),
              (std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255}));
    // Columns: bytes given, width, height, row stride; all too few or wrong.
    const struct {
        size_t size;
        int w, h;
        size_t stride;
    } bad[] = {{13, 2, 2, 8}, {14, 2, 2, 5}, {14, 0, 2, 8}, {14, 2, -1, 8}};
    for (const auto& b : bad)
        EXPECT_FALSE(V4L2CameraSource::FrameFromRgb24(padded.data(), b.size, b.w, b.h, b.stride)) << b.size;
}

TEST(CameraView, AMissingDeviceSaysWhyAndTheSessionShowsBlack) {
    V4L2CameraSource missing("/nonexistent/video9");
    EXPECT_FALSE(missing.Open());
    EXPECT_NE(missing.error().find("/nonexistent/video9"), std::string::npos) << missing.error();
    EXPECT_FALSE(missing.TakeFrame());
    missing.Close();

    setenv("TAMOR_CAMERA", "/nonexistent/video9", 1);
    auto session = std::make_shared<CaptureSession>();
    EXPECT_TRUE(session->AddInput(CaptureSession::DefaultSource()));
    unsetenv("TAMOR_CAMERA");
    EXPECT_FALSE(CaptureSession::DefaultSource());
    session->StartRunning();
    EXPECT_TRUE(session->isRunning());
    auto preview = std::make_shared<CameraPreviewView>(session, Rect(0, 0, 40, 30));
    const auto shot = preview->Capture();
    ASSERT_TRUE(shot);
    for (size_t i = 0; i < shot->pixels().size(); i += 4) {
        ASSERT_EQ(shot->pixels()[i] + shot->pixels()[i + 1] + shot->pixels()[i + 2], 0) << i;
        ASSERT_EQ(shot->pixels()[i + 3], 255) << i;
    }
    session->StopRunning();
    EXPECT_FALSE(session->isRunning());
}

}  // namespace
}  // namespace tamor_platform
