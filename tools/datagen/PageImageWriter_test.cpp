// The page images: several writers add to one set, and each file is
// written by exactly one of them (a second writer of a name would
// silently replace the first one's picture).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/datagen/PageImageWriter.h"

namespace {

TEST(PageImageWriterTest, EachImageFileHasOneWriterAndItsSize) {
    std::map<std::string, int> seen;
    for (const tamor_datagen::PageImage& img : tamor_datagen::DrawPageImages()) {
        ++seen[img.file];
        EXPECT_EQ(img.rgba.size(), static_cast<size_t>(img.width) * img.height * 4) << img.file;
    }
    for (const auto& [file, count] : seen) EXPECT_EQ(count, 1) << file;
    // The map pick page's pin is among them.
    EXPECT_EQ(seen.count("location_map_selection@2x.png"), 1u);
}

// The white keys are stretched from caps of 10 points (the favourites'
// rename button) and 5 (the bottom bars' buttons): the line each stretches
// must be the key's face, not its outline or rounded corner, or the button
// is drawn as a broken frame.
TEST(PageImageWriterTest, WhiteKeysStretchFromTheirFace) {
    std::map<std::string, const tamor_datagen::PageImage*> byFile;
    const auto images = tamor_datagen::DrawPageImages();
    for (const auto& img : images) byFile[img.file] = &img;
    for (const char* file : {"white_button.png", "white_button_highlighted.png"}) {
        ASSERT_EQ(byFile.count(file), 1u) << file;
        const tamor_datagen::PageImage& img = *byFile[file];
        auto px = [&](int x, int y) {
            const unsigned char* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
            return std::vector<int>{p[0], p[1], p[2], p[3]};
        };
        const auto face = px(img.width / 2, img.height / 2);
        for (int cap : {5, 10}) {
            SCOPED_TRACE(testing::Message() << file << ", cap " << cap);
            ASSERT_GT(img.width, 2 * cap);
            ASSERT_GT(img.height, 2 * cap);
            EXPECT_EQ(px(cap, cap), face) << "the stretched middle";
            EXPECT_EQ(px(cap, img.height / 2), face) << "the stretched column";
            EXPECT_EQ(px(img.width / 2, cap), face) << "the stretched row";
        }
    }
}

// Connected runs of dark ink (4-neighbours) below row `from`: a bar is
// one, written text many (every stroke of a character that stands alone).
int DarkComponents(const tamor_datagen::PageImage& img, int from) {
    const int w = img.width, h = img.height;
    auto dark = [&](int x, int y) {
        const unsigned char* p = &img.rgba[(static_cast<size_t>(y) * w + x) * 4];
        return p[3] > 128 && p[0] + p[1] + p[2] < 3 * 110;
    };
    std::vector<char> seen(static_cast<size_t>(w) * h, 0);
    int n = 0;
    for (int y0 = from; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            if (seen[static_cast<size_t>(y0) * w + x0] || !dark(x0, y0)) continue;
            ++n;
            std::vector<std::pair<int, int>> stack{{x0, y0}};
            seen[static_cast<size_t>(y0) * w + x0] = 1;
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                const int nx[4] = {x + 1, x - 1, x, x}, ny[4] = {y, y, y + 1, y - 1};
                for (int k = 0; k < 4; ++k) {
                    if (nx[k] < 0 || ny[k] < from || nx[k] >= w || ny[k] >= h) continue;
                    char& s = seen[static_cast<size_t>(ny[k]) * w + nx[k]];
                    if (!s && dark(nx[k], ny[k])) {
                        s = 1;
                        stack.push_back({nx[k], ny[k]});
                    }
                }
            }
        }
    return n;
}

// The voice page's usage hints say something: their card below the
// microphone holds written lines (dozens of strokes), not bars.
TEST(PageImageWriterTest, VoiceGuideHoldsText) {
    int found = 0;
    for (const tamor_datagen::PageImage& img : tamor_datagen::VoicePageImages())
        if (img.file == "asr_guide@2x.png" || img.file == "asr_guide_lanscape@2x.png") {
            ++found;
            EXPECT_GT(DarkComponents(img, 205), 40) << img.file;
        }
    EXPECT_EQ(found, 2);
}

}  // namespace
