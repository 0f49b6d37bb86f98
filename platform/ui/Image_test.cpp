// Images by name from the folder (the "@2x" file first), PNG and JPEG
// files, corrupt files, and drawing with cap insets.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>

#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/WindowHost.h"
#include "testsupport/TempDir.h"

namespace tamor_platform {
namespace {

std::vector<uint8_t> Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = 255;
    }
    return px;
}

// A JPEG of one colour, written with libjpeg as any camera would.
void WriteJpeg(const std::string& path, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    for (int x = 0; x < w; ++x) {
        row[x * 3] = r;
        row[x * 3 + 1] = g;
        row[x * 3 + 2] = b;
    }
    while (c.next_scanline < c.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

TEST(Image, NamedPrefersTheDoubleScaleFileAndReadsJpeg) {
    tamor_test::TempDir dir;
    ASSERT_TRUE(WritePng(dir.path() + "/icon.png", 10, 10, Solid(10, 10, 255, 0, 0)));
    ASSERT_TRUE(WritePng(dir.path() + "/icon@2x.png", 20, 20, Solid(20, 20, 0, 255, 0)));
    ASSERT_TRUE(WritePng(dir.path() + "/plain.png", 8, 4, Solid(8, 4, 0, 0, 255)));
    WriteJpeg(dir.path() + "/photo.jpg", 16, 8, 200, 100, 50);
    tamor_test::WriteFileText(dir.path() + "/broken.png", "\x89PNG\r\n\x1a\nnot really");
    Image::SetFolder(dir.path());

    // name, pixel size, scale, first pixel (RGB)
    const struct {
        const char* name;
        int w, h;
        double scale;
        int r, g, b;
    } cases[] = {
        {"icon", 20, 20, 2, 0, 255, 0},
        {"plain", 8, 4, 1, 0, 0, 255},
        {"photo.jpg", 16, 8, 1, 200, 100, 50},
    };
    for (const auto& c : cases) {
        ImageRef img = Image::Named(c.name);
        ASSERT_TRUE(img) << c.name;
        EXPECT_EQ(img->pixelWidth(), c.w) << c.name;
        EXPECT_EQ(img->pixelHeight(), c.h) << c.name;
        EXPECT_EQ(img->scale(), c.scale) << c.name;
        EXPECT_NEAR(img->pixels()[0], c.r, 3) << c.name;
        EXPECT_NEAR(img->pixels()[1], c.g, 3) << c.name;
        EXPECT_NEAR(img->pixels()[2], c.b, 3) << c.name;
        EXPECT_EQ(img->name(), c.name);
    }
    EXPECT_EQ(Image::Named("icon")->size(), (Size{10, 10}));
    EXPECT_FALSE(Image::Named("broken"));
    EXPECT_FALSE(Image::Named("missing"));
    EXPECT_FALSE(Image::Named("../plain"));
    std::string why;
    EXPECT_FALSE(Image::FromFile(dir.path() + "/broken.png", 1, &why));
    EXPECT_NE(why.find("broken.png"), std::string::npos);
    Image::SetFolder("");
}

TEST(Image, CapInsetsKeepTheCornersWhenStretched) {
    // A 6x6 image: a 2-pixel red frame around a 2x2 green middle.
    std::vector<uint8_t> px = Solid(6, 6, 255, 0, 0);
    for (int y = 2; y < 4; ++y)
        for (int x = 2; x < 4; ++x) {
            px[(y * 6 + x) * 4] = 0;
            px[(y * 6 + x) * 4 + 1] = 255;
        }
    ImageRef img = Image::FromPixels(6, 6, 1, px)->Resizable({2, 2, 2, 2});
    Canvas c(40, 40, 1);
    c.DrawImage(*img, Rect(0, 0, 40, 40));
    auto at = [&](int x, int y) {
        return std::make_pair(c.pixels()[(y * 40 + x) * 4], c.pixels()[(y * 40 + x) * 4 + 1]);
    };
    EXPECT_EQ(at(1, 1), std::make_pair(uint8_t(255), uint8_t(0)));   // corner stays red
    EXPECT_EQ(at(20, 1), std::make_pair(uint8_t(255), uint8_t(0)));  // top edge stretched, 2 px
    EXPECT_EQ(at(20, 3), std::make_pair(uint8_t(0), uint8_t(255)));  // middle starts at 2 px
    EXPECT_EQ(at(20, 20), std::make_pair(uint8_t(0), uint8_t(255)));
    EXPECT_EQ(at(38, 38), std::make_pair(uint8_t(255), uint8_t(0)));
}

TEST(Image, CapsThatMeetStretchTheLineBetweenThem) {
    // A 4x4 image, red left half and green right half, stretchable from its
    // centre (caps of half its size each): nothing of the 40x40 box stays
    // undrawn, and the stretched middle takes the line where the caps meet.
    std::vector<uint8_t> px = Solid(4, 4, 255, 0, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 2; x < 4; ++x) {
            px[(y * 4 + x) * 4] = 0;
            px[(y * 4 + x) * 4 + 1] = 255;
        }
    ImageRef img = Image::FromPixels(4, 4, 1, px)->Resizable({2, 2, 2, 2});
    Canvas c(40, 40, 1);
    c.DrawImage(*img, Rect(0, 0, 40, 40));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(c.pixels()[(y * 40 + x) * 4 + 3], 255) << x << "," << y;
    EXPECT_EQ(c.pixels()[(20 * 40 + 1) * 4], 255);       // left cap red
    EXPECT_EQ(c.pixels()[(20 * 40 + 38) * 4 + 1], 255);  // right cap green
    EXPECT_EQ(c.pixels()[(20 * 40 + 20) * 4 + 1], 255);  // the middle: the line at x 2
}

TEST(Image, DecodesPictureBytesInMemory) {
    // A 4x2 PNG: opaque red on the left, see-through on the right.
    tamor_test::TempDir dir;
    std::vector<uint8_t> px = Solid(4, 2, 255, 0, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x < 4; ++x) px[(y * 4 + x) * 4 + 3] = 0;
    ASSERT_TRUE(WritePng(dir.path() + "/p.png", 4, 2, px));
    const std::string png = tamor_test::ReadFileText(dir.path() + "/p.png");
    WriteJpeg(dir.path() + "/j.jpg", 6, 3, 10, 200, 30);
    const std::string jpeg = tamor_test::ReadFileText(dir.path() + "/j.jpg");

    ImageRef img = Image::FromBytes(png.data(), png.size(), 2);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelWidth(), 4);
    EXPECT_EQ(img->size(), (Size{2, 1}));
    EXPECT_EQ(img->pixels()[0], 255);
    EXPECT_EQ(img->pixels()[3], 255);
    EXPECT_EQ(img->pixels()[2 * 4 + 3], 0);  // transparency kept
    ImageRef j = Image::FromBytes(jpeg.data(), jpeg.size(), 1);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->pixelHeight(), 3);
    EXPECT_NEAR(j->pixels()[1], 200, 3);

    // what is given, the bytes
    const struct {
        const char* what;
        std::string bytes;
    } bad[] = {
        {"nothing", ""},
        {"text", "hello, world"},
        {"a PNG cut short", png.substr(0, png.size() / 2)},
        {"a PNG header only", png.substr(0, 8)},
        {"a JPEG cut short", jpeg.substr(0, 20)},
    };
    for (const auto& b : bad) {
        std::string why;
        EXPECT_FALSE(Image::FromBytes(b.bytes.data(), b.bytes.size(), 1, &why)) << b.what;
        EXPECT_FALSE(why.empty()) << b.what;
    }
    EXPECT_FALSE(Image::FromBytes(nullptr, 10, 1));

    // Headers promising more pixels than a picture may hold are refused
    // before any buffer for them is taken.
    // what is declared, width, height
    const struct {
        const char* what;
        uint32_t w, h;
    } huge[] = {{"too wide", 8193, 2}, {"too many pixels", 8192, 2049}, {"square over the area", 4097, 4097}};
    for (const auto& c : huge) {
        std::string p = png;  // IHDR: width at 16, height at 20, CRC over 12..29
        std::string j = jpeg;
        for (int k = 0; k < 4; ++k) {
            p[16 + k] = static_cast<char>(c.w >> (24 - 8 * k));
            p[20 + k] = static_cast<char>(c.h >> (24 - 8 * k));
        }
        uint32_t crc = 0xFFFFFFFFu;
        for (size_t i = 12; i < 29; ++i) {
            crc ^= static_cast<uint8_t>(p[i]);
            for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        crc ^= 0xFFFFFFFFu;
        for (int k = 0; k < 4; ++k) p[29 + k] = static_cast<char>(crc >> (24 - 8 * k));
        // The JPEG's frame header (FF C0, length, precision, height, width).
        const size_t sof = j.find("\xFF\xC0");
        ASSERT_NE(sof, std::string::npos);
        j[sof + 5] = static_cast<char>(c.h >> 8), j[sof + 6] = static_cast<char>(c.h);
        j[sof + 7] = static_cast<char>(c.w >> 8), j[sof + 8] = static_cast<char>(c.w);
        for (const std::string* bytes : {&p, &j}) {
            std::string why;
            EXPECT_FALSE(Image::FromBytes(bytes->data(), bytes->size(), 1, &why)) << c.what;
            EXPECT_EQ(why, "image size out of range") << c.what << (bytes == &p ? " PNG" : " JPEG");
        }
    }
}

TEST(Canvas, WedgesAndRingsCoverTheirShareOfTheDisc) {
    // Against the plain count of pixel centres inside the shape: radius
    // 20 points at scale 2 around (25, 25), angles clockwise from the right.
    const double cx = 50, cy = 50;
    // Columns: outer and inner radius (points), start and end angle.
    const struct {
        double outer, inner, start, end;
    } cases[] = {
        {20, 0, 0, 2 * M_PI},                 // the disc
        {20, 0, 3 * M_PI / 2, 2 * M_PI},      // the top-right quarter
        {20, 0, 3 * M_PI / 2, 3 * M_PI},      // from the top, half way round
        {20, 10, 0, M_PI / 3},                // a sixth of a ring
        {20, 0, 3 * M_PI / 2, 3 * M_PI / 2},  // no sweep
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        Canvas canvas(100, 100, 2);
        canvas.FillArc(Point{25, 25}, c.outer, c.inner, c.start, c.end, Color::Rgb(0, 0, 255));
        double drawn = 0, expected = 0, misplaced = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const double a = canvas.pixels()[(y * 100 + x) * 4 + 3] / 255.0;
                drawn += a;
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d = std::hypot(dx, dy);
                double t = std::atan2(dy, dx) - c.start;
                while (t < 0) t += 2 * M_PI;
                const bool inside = d <= c.outer * 2 && d >= c.inner * 2 && t <= c.end - c.start;
                expected += inside;
                // Well inside or well outside: no doubt about the pixel.
                if (d < c.outer * 2 - 1.5 && d > c.inner * 2 + 1.5 && std::fabs(t) > 0.1 &&
                    std::fabs(t - (c.end - c.start)) > 0.1 && std::fabs(t - 2 * M_PI) > 0.1)
                    misplaced += std::fabs(a - (inside ? 1 : 0)) > 0.01;
            }
        EXPECT_NEAR(drawn, expected, expected * 0.02 + 2);
        EXPECT_EQ(misplaced, 0);
    }
    // A stroked arc is the ring of its width around the radius.
    Canvas arc(100, 100, 2);
    arc.StrokeArc(Point{25, 25}, 15, 0, 2 * M_PI, 2, Color::White());
    EXPECT_EQ(arc.pixels()[(50 * 100 + 50 + 30) * 4 + 3], 255);
    EXPECT_EQ(arc.pixels()[(50 * 100 + 50 + 20) * 4 + 3], 0);
}

}  // namespace
// F12 in the window: each shot takes a new name in the folder, however
// many runs wrote there before, and leaves every earlier file as it was.
TEST(WindowShots, NewShotFileNeverReplacesAFile) {
    tamor_test::TempDir dir;
    // files already in the folder, the name the next shot takes
    const struct {
        std::vector<const char*> present;
        const char* expected;
    } cases[] = {
        {{}, "screenshot-1.png"},
        {{"screenshot-1.png"}, "screenshot-2.png"},
        {{"screenshot-1.png", "screenshot-3.png"}, "screenshot-2.png"},
        {{"screenshot-1.png", "screenshot-2.png", "other.png"}, "screenshot-3.png"},
    };
    int round = 0;
    for (const auto& c : cases) {
        const std::string folder = dir.path() + "/round" + std::to_string(++round);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        for (const char* name : c.present) tamor_test::WriteFileText(folder + "/" + name, name);
        std::string why;
        EXPECT_EQ(WindowHost::NewShotFile(folder, &why), folder + "/" + c.expected) << why;
        for (const char* name : c.present) EXPECT_EQ(tamor_test::ReadFileText(folder + "/" + name), name);
    }
    // A folder not there yet is made.
    std::string made;
    EXPECT_EQ(WindowHost::NewShotFile(dir.path() + "/new/shots/", &made), dir.path() + "/new/shots/screenshot-1.png")
        << made;
    std::string why;
    tamor_test::WriteFileText(dir.path() + "/file", "x");
    EXPECT_EQ(WindowHost::NewShotFile(dir.path() + "/file/sub", &why), "");
    EXPECT_NE(why.find("cannot create the folder"), std::string::npos) << why;
}

}  // namespace tamor_platform
