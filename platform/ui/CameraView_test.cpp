// The camera view: frames of a Video4Linux device turned into pictures, a
// device that cannot be opened, a session without a camera drawing black,
// and the frame turned to stand upright for each orientation.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/CameraView.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/V4L2Camera.h"
#include "platform/ui/Window.h"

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

// A camera giving one frame of four coloured quarters, as a phone held
// sideways (bottom edge right) sees them: red top left, green top right,
// blue bottom left, white bottom right.
using Quarter = std::array<uint8_t, 4>;
constexpr Quarter kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};

class QuartersCamera : public CameraSource {
public:
    static constexpr int kW = 40, kH = 20;
    bool Open() override { return true; }
    void Close() override {}
    ImageRef TakeFrame() override {
        if (sent_) return nullptr;
        sent_ = true;
        std::vector<uint8_t> px(kW * kH * 4);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool right = x >= kW / 2, bottom = y >= kH / 2;
                const Quarter q = bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
                std::copy(q.begin(), q.end(), &px[(y * kW + x) * 4]);
            }
        return Image::FromPixels(kW, kH, 1, std::move(px));
    }

private:
    bool sent_ = false;
};

TEST(CameraView, TheFrameIsTurnedUprightForEachOrientation) {
    auto session = std::make_shared<CaptureSession>();
    ASSERT_TRUE(session->AddInput(std::make_shared<QuartersCamera>()));
    session->StartRunning();
    RunLoop::Main().RunFor(100);
    ASSERT_TRUE(session->latestFrame());
    // columns: orientation, the first pixel row's left and right halves.
    // Held upright the phone has turned a quarter clockwise from sideways:
    // the frame's left column (blue below red) is the top row.
    const struct {
        int orientation;
        Quarter left, right;
    } cases[] = {{kPortrait, kBlue, kRed},
                 {kPortraitUpsideDown, kGreen, kWhite},
                 {kLandscapeRight, kRed, kGreen},
                 {kLandscapeLeft, kWhite, kBlue}};
    for (const auto& c : cases) {
        const bool upright = c.orientation <= kPortraitUpsideDown;
        // The view has the turned frame's shape, so all of it shows.
        auto preview =
            std::make_shared<CameraPreviewView>(session, upright ? Rect(0, 0, QuartersCamera::kH, QuartersCamera::kW)
                                                                 : Rect(0, 0, QuartersCamera::kW, QuartersCamera::kH));
        preview->SetVideoOrientation(c.orientation);
        const ImageRef shot = preview->Capture();
        ASSERT_TRUE(shot);
        const int w = shot->pixelWidth();
        auto at = [&](int x) {
            const uint8_t* p = &shot->pixels()[static_cast<size_t>(x) * 4];
            return Quarter{p[0], p[1], p[2], p[3]};
        };
        EXPECT_EQ(at(w / 4), c.left) << c.orientation;
        EXPECT_EQ(at(w * 3 / 4), c.right) << c.orientation;
        // Face up or down (and anything else) keeps the last orientation.
        preview->SetVideoOrientation(5);
        EXPECT_EQ(preview->videoOrientation(), c.orientation);
    }
    session->StopRunning();
}

}  // namespace
}  // namespace tamor_platform
