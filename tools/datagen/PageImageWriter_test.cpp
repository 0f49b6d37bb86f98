// The page images: several writers add to one set, and each file is
// written by exactly one of them (a second writer of a name would
// silently replace the first one's picture).
#include <gtest/gtest.h>

#include <map>
#include <string>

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

}  // namespace
