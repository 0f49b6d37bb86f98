#include "vi/vos/vsi/VOSJpeg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "vi/vos/vsi/VMem.h"

namespace {

using namespace _tamor_vi;
using Bytes = std::vector<unsigned char>;

enum class Kind { Grey, Colour, RgbColourSpace, ExifFirst };

// JPEG fixtures written with libjpeg: 10 × 10 (grey or colour) with a
// horizontal ramp, so that the decoded values are known roughly.
Bytes WriteJpeg(Kind kind, int w = 10, int h = 10) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest(&c, &mem, &memSize);
    c.image_width = w;
    c.image_height = h;
    c.input_components = kind == Kind::Grey ? 1 : 3;
    c.in_color_space = kind == Kind::Grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    // RGB coding is announced by an Adobe marker (transform 0); libjpeg
    // takes any complete JFIF header for YCbCr, so the JFIF tag in front is
    // added below as a short APP0 segment.
    if (kind == Kind::RgbColourSpace) jpeg_set_colorspace(&c, JCS_RGB);
    if (kind == Kind::ExifFirst) c.write_JFIF_header = FALSE;
    jpeg_start_compress(&c, TRUE);
    if (kind == Kind::ExifFirst) {
        const unsigned char exif[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
        const unsigned char jfif[] = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
        jpeg_write_marker(&c, JPEG_APP0, jfif, sizeof jfif);
    }
    std::vector<unsigned char> row(static_cast<size_t>(w) * c.input_components);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < c.input_components; ++k)
                row[static_cast<size_t>(x) * c.input_components + k] = static_cast<unsigned char>(
                    k == 0 ? x * 25 : (k == 1 ? 200 : 40));
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(mem, mem + memSize);
    std::free(mem);
    if (kind == Kind::RgbColourSpace) {
        const unsigned char app0[] = {0xFF, 0xE0, 0x00, 0x07, 'J', 'F', 'I', 'F', 0};
        out.insert(out.begin() + 2, app0, app0 + sizeof app0);
    }
    return out;
}

TEST(VOSJpegDecode, GreyJfifBecomesRGB) {
    Bytes jpg = WriteJpeg(Kind::Grey);
    int size = static_cast<int>(jpg.size()), w = 0, h = 0, bpp = 0;
    unsigned char* px = VOSJpegDecode(jpg.data(), &size, &w, &h, &bpp);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(size, 300);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(bpp, 24);
    // Grey expands to equal channels; the ramp survives within JPEG's loss.
    const unsigned char* p = px + (5 * 10 + 8) * 3;
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    EXPECT_NEAR(p[0], 200, 6);
    VFREE(px);
}

TEST(VOSJpegDecode, YCbCrColourDecodesToRGB) {
    Bytes jpg = WriteJpeg(Kind::Colour, 16, 8);
    int size = static_cast<int>(jpg.size()), w = 0, h = 0, bpp = 0;
    unsigned char* px = VOSJpegDecode(jpg.data(), &size, &w, &h, &bpp);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(size, 16 * 8 * 3);
    EXPECT_EQ(bpp, 24);
    const unsigned char* p = px + (4 * 16 + 2) * 3;
    EXPECT_NEAR(p[0], 50, 12);
    EXPECT_NEAR(p[1], 200, 12);
    EXPECT_NEAR(p[2], 40, 12);
    VFREE(px);
}

TEST(VOSJpegDecode, RefusesRgbColourSpaceExifFirstAndForeignData) {
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"JFIF-tagged stream coded in RGB", WriteJpeg(Kind::RgbColourSpace)},
        {"Exif before JFIF", WriteJpeg(Kind::ExifFirst)},
        {"not a JPEG", Bytes(64, 'x')},
        {"too short", Bytes{0xFF, 0xD8, 0xFF}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        int size = static_cast<int>(c.data.size()), w, h, bpp;
        unsigned char* px = VOSJpegDecode(c.data.data(), &size, &w, &h, &bpp);
        EXPECT_EQ(px, nullptr);
        VFREE(px);
    }
    int size = 10, w, h, bpp;
    EXPECT_EQ(VOSJpegDecode(nullptr, &size, &w, &h, &bpp), nullptr);
}

TEST(VOSJpegDecode, TruncatedDataFails) {
    Bytes jpg = WriteJpeg(Kind::Colour, 32, 32);
    // Cut in the headers, in the scan, and just before the end marker.
    for (size_t n : {size_t{12}, jpg.size() / 3, jpg.size() * 2 / 3, jpg.size() - 40}) {
        SCOPED_TRACE(n);
        std::unique_ptr<unsigned char[]> cut(new unsigned char[n]);
        std::memcpy(cut.get(), jpg.data(), n);
        int size = static_cast<int>(n), w, h, bpp;
        unsigned char* px = VOSJpegDecode(cut.get(), &size, &w, &h, &bpp);
        EXPECT_EQ(px, nullptr);
        VFREE(px);
    }
    // Broken scan data inside a complete stream: garbage, but no crash.
    Bytes broken = jpg;
    for (size_t i = broken.size() / 2; i < broken.size() / 2 + 64; ++i) broken[i] = 0xFF;
    int size = static_cast<int>(broken.size()), w, h, bpp;
    VFREE(VOSJpegDecode(broken.data(), &size, &w, &h, &bpp));
}

}  // namespace
