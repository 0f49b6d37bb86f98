/*
 * Encodes small images in memory with libpng, feeds the bytes to the decoders and compares pixels,
 * alpha and sizes with values worked out by hand. A PngSpec describes an image and WritePng turns
 * it into file bytes; the save tests go the other way, writing a file and decoding it again. The
 * size argument of the decoders carries the input length in and the output length out, so it has
 * to be set afresh before another decode. Pixel buffers are released with VFREE, bitmaps with
 * GDI_DeleteBitmap.
 */
#include "vi/vos/vsi/VOSPng.h"

#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "testsupport/TempDir.h"
#include "vi/com/gdi/VBitmap.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMem.h"

namespace {

using namespace _tamor_vi;
using Bytes = std::vector<unsigned char>;

// PNG fixtures written with libpng itself.
struct PngSpec {
    int width = 1, height = 1, colorType = PNG_COLOR_TYPE_RGB, depth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    Bytes trnsAlpha;            // palette transparency
    bool trnsColor = false;     // grey/RGB transparency
    png_color_16 trans{};
    // png_write_image reads height row pointers and a full packed row behind each, so this needs
    // height entries of sufficient length. Three 1-bit pixels take one byte, two 16-bit grey
    // pixels take four.
    std::vector<Bytes> rows;    // packed rows as they go into the file
};

// libpng hands over the file in many pieces; the io pointer is the output vector given to
// png_set_write_fn, and each piece is appended to it.
void AppendToVector(png_structp png, png_bytep data, png_size_t n) {
    auto* v = static_cast<Bytes*>(png_get_io_ptr(png));
    v->insert(v->end(), data, data + n);
}

// Returns an empty vector if libpng reports an error. ADD_FAILURE records that but does not stop
// the calling test.
Bytes WritePng(const PngSpec& s) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, so the write structs are destroyed here
    // as well as at the normal end.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "fixture could not be written";
        return Bytes();
    }
    png_set_write_fn(png, &out, AppendToVector, nullptr);
    // Fixtures may hold indexes beyond their palette on purpose.
    png_set_check_for_invalid_index(png, 0);
    // The header is set before the palette because libpng checks the palette length against the
    // colour type and bit depth given here.
    png_set_IHDR(png, info, s.width, s.height, s.depth, s.colorType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
    if (!s.trnsAlpha.empty())
        png_set_tRNS(png, info, s.trnsAlpha.data(), static_cast<int>(s.trnsAlpha.size()), nullptr);
    if (s.trnsColor) png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(&s.trans));
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    // These are pointers into s.rows, not copies. The casts just satisfy the libpng signature; the
    // rows are not modified.
    for (const auto& r : s.rows) rows.push_back(const_cast<png_bytep>(r.data()));
    // For an interlaced image libpng makes all the Adam7 passes over the same rows itself, so
    // plain and interlaced fixtures share one pixel layout.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Reads one 32-bit pixel, rows being stride bytes apart with the top row first. On a little-endian
// machine the value reads 0xAARRGGBB. Copying with memcpy avoids any alignment demand on bits.
uint32_t Px(const GDI_BITMAP* b, int x, int y) {
    uint32_t p;
    std::memcpy(&p, b->bits + static_cast<size_t>(y) * b->stride + static_cast<size_t>(x) * 4, 4);
    return p;
}

// 10 × 10, 8-bit palette of 16 colours, index = (x + y) % 16.
PngSpec PaletteSpec(bool interlaced) {
    PngSpec s;
    s.width = s.height = 10;
    s.colorType = PNG_COLOR_TYPE_PALETTE;
    s.interlaced = interlaced;
    // Every entry is a different colour, so a wrong index shows up in the pixels: entry 7 is (112,
    // 248, 7).
    for (int i = 0; i < 16; ++i)
        s.palette.push_back(png_color{static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i),
                                      static_cast<png_byte>(i)});
    // Neighbouring pixels always differ, so a pixel that lands one place off is noticed. The
    // largest sum, 18 at (9, 9), wraps to index 2.
    for (int y = 0; y < 10; ++y) {
        Bytes r;
        for (int x = 0; x < 10; ++x) r.push_back(static_cast<unsigned char>((x + y) % 16));
        s.rows.push_back(r);
    }
    return s;
}

TEST(VOSPngDecode, PaletteWithTransparencyGivesFourChannels) {
    PngSpec s;
    s.width = 2;
    s.colorType = PNG_COLOR_TYPE_PALETTE;
    s.palette = {{10, 20, 30}, {40, 50, 60}};
    s.trnsAlpha = {0};  // entry 0 transparent, entry 1 opaque
    s.rows = {{0, 1}};
    Bytes png = WritePng(s);
    int size = static_cast<int>(png.size()), w = 0, h = 0, bpp = 0;
    unsigned char* px = VOSPngDecode(png.data(), &size, &w, &h, &bpp);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(bpp, 32);
    EXPECT_EQ(size, 8);
    // Bytes run R, G, B, A. Entry 0 takes alpha 0 from tRNS; entry 1 lies past the end of that
    // one-byte table and so counts as opaque, 255.
    const unsigned char want[8] = {10, 20, 30, 0, 40, 50, 60, 255};
    EXPECT_EQ(std::memcmp(px, want, 8), 0);
    VFREE(px);
}

TEST(VOSPngDecode, SixteenBitGreyGivesHighBytesAsRGB) {
    PngSpec s;
    s.width = 2;
    s.colorType = PNG_COLOR_TYPE_GRAY;
    s.depth = 16;
    s.rows = {{0x12, 0x34, 0xAB, 0xCD}};
    Bytes png = WritePng(s);
    int size = static_cast<int>(png.size()), w = 0, h = 0, bpp = 0;
    unsigned char* px = VOSPngDecode(png.data(), &size, &w, &h, &bpp);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(bpp, 24);
    EXPECT_EQ(size, 6);
    // PNG stores 16-bit samples high byte first, so 0x1234 becomes 0x12, repeated for R, G and B.
    // Two pixels of three bytes make the size of 6.
    const unsigned char want[6] = {0x12, 0x12, 0x12, 0xAB, 0xAB, 0xAB};
    EXPECT_EQ(std::memcmp(px, want, 6), 0);
    VFREE(px);
}

TEST(VOSPngDecode, InterlacedImageMatchesThePlainOne) {
    Bytes plain = WritePng(PaletteSpec(false));
    Bytes adam7 = WritePng(PaletteSpec(true));
    // If both files were equal, the interlace flag would have had no effect and the comparison
    // below would prove nothing.
    ASSERT_NE(plain, adam7);
    int s1 = static_cast<int>(plain.size()), s2 = static_cast<int>(adam7.size()), w, h, bpp;
    unsigned char* a = VOSPngDecode(plain.data(), &s1, &w, &h, &bpp);
    unsigned char* b = VOSPngDecode(adam7.data(), &s2, &w, &h, &bpp);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(s1, 300);
    ASSERT_EQ(s2, 300);
    EXPECT_EQ(std::memcmp(a, b, 300), 0);
    // Byte 102 is the red value of the pixel at x = 4, y = 3. Its index is 7, so red is 7 * 16 =
    // 112. This catches both decodes being wrong in the same way.
    EXPECT_EQ(b[3 * (3 * 10 + 4)], ((3 + 4) % 16) * 16);
    VFREE(a);
    VFREE(b);
}

TEST(VOSPngDecode, HolderFillsAndFreesTwice) {
    Bytes png = WritePng(PaletteSpec(false));
    VOSPngImage img{nullptr, 0};
    int size = static_cast<int>(png.size()), w, h, bpp;
    ASSERT_EQ(VOSPngDecodeImage(&img, png.data(), &size, &w, &h, &bpp), &img);
    ASSERT_NE(img.buffer, nullptr);
    EXPECT_EQ(img.size, 300);
    int got = 0;
    EXPECT_EQ(VOSPngGetImageData(&img, &got), img.buffer);
    EXPECT_EQ(got, 300);
    VOSPngFreeImage(&img);
    EXPECT_EQ(img.buffer, nullptr);
    EXPECT_EQ(img.size, 0);
    // The first free left the buffer null and the size 0, and a second one on such an empty holder
    // has to be harmless.
    VOSPngFreeImage(&img);
    // A failed decode leaves the holder empty.
    size = 5;
    // Five bytes end inside the 8-byte PNG signature.
    VOSPngDecodeImage(&img, png.data(), &size, &w, &h, &bpp);
    EXPECT_EQ(img.buffer, nullptr);
    EXPECT_EQ(img.size, 0);
}

TEST(VOSPngDecodeBitmap, OneBitPaletteReadsFromTheTopBitOfEachRow) {
    PngSpec s;
    s.width = 3;
    s.height = 2;
    s.colorType = PNG_COLOR_TYPE_PALETTE;
    s.depth = 1;
    s.palette = {{0, 0, 0}, {255, 128, 1}};
    // Row 0: 1 0 1, row 1: 0 1 1; the padding bits are set to show they are ignored.
    s.rows = {{0xBF}, {0x7F}};
    Bytes png = WritePng(s);
    int size = static_cast<int>(png.size());
    GDI_BITMAP* b = VOSPngDecodeBitmap(png.data(), &size);
    ASSERT_NE(b, nullptr);
    // On success size becomes the byte count of the pixel plane: 3 pixels of 4 bytes, times 2
    // rows, is 24.
    EXPECT_EQ(size, 3 * 4 * 2);
    EXPECT_EQ(b->alpha, nullptr);
    // Palette entry 1, (255, 128, 1), packs to 0xFF, 0xFF, 0x80, 0x01 from the top byte down:
    // opaque alpha, then red, green and blue.
    const uint32_t c0 = 0xFF000000u, c1 = 0xFFFF8001u;
    // From the top bit down, 0xBF starts 1 0 1 and 0x7F starts 0 1 1, which gives the colours
    // expected here.
    EXPECT_EQ(Px(b, 0, 0), c1);
    EXPECT_EQ(Px(b, 1, 0), c0);
    EXPECT_EQ(Px(b, 2, 0), c1);
    EXPECT_EQ(Px(b, 0, 1), c0);
    EXPECT_EQ(Px(b, 1, 1), c1);
    EXPECT_EQ(Px(b, 2, 1), c1);
    GDI_DeleteBitmap(b);
}

// The 32-bit pixels keep 0xFF in their top byte even where the image has transparency; the real
// alpha goes to a separate plane with one byte per pixel.
TEST(VOSPngDecodeBitmap, ColourTypesBecomeOpaquePixelsAndAnAlphaPlane) {
    struct Case {
        const char* name;
        PngSpec spec;
        uint32_t pixel[2];
        int alpha[2];  // -1: no alpha plane
    };
    std::vector<Case> cases;
    {
        PngSpec s;
        s.width = 2, s.colorType = PNG_COLOR_TYPE_RGB_ALPHA, s.rows = {{1, 2, 3, 4, 5, 6, 7, 200}};
        cases.push_back({"rgba", s, {0xFF010203u, 0xFF050607u}, {4, 200}});
    }
    {
        PngSpec s;
        s.width = 2, s.colorType = PNG_COLOR_TYPE_RGB, s.rows = {{1, 2, 3, 250, 251, 252}};
        cases.push_back({"rgb", s, {0xFF010203u, 0xFFFAFBFCu}, {-1, -1}});
    }
    {
        PngSpec s;
        // The samples are 0x80FF and 0x0100, which reduce to their high bytes 0x80 and 0x01.
        s.width = 2, s.colorType = PNG_COLOR_TYPE_GRAY, s.depth = 16, s.rows = {{0x80, 0xFF, 0x01, 0x00}};
        cases.push_back({"grey16", s, {0xFF808080u, 0xFF010101u}, {-1, -1}});
    }
    {
        PngSpec s;
        // The first pixel is fully transparent yet keeps its grey 0x40: colour is not cleared or
        // multiplied by alpha.
        s.width = 2, s.colorType = PNG_COLOR_TYPE_GRAY_ALPHA, s.rows = {{0x40, 0, 0x50, 255}};
        cases.push_back({"grey+alpha keeps its alpha", s, {0xFF404040u, 0xFF505050u}, {0, 255}});
    }
    {
        // Low-bit grey levels use the full 8-bit range: 3 of 2 bits is white.
        PngSpec s;
        // 0xD0 is 11 01 00 00 in bits, so the levels are 3 and 1. Scaled by 255 / 3 = 85 they
        // become 255 and 85, which is 0x55.
        s.width = 2, s.colorType = PNG_COLOR_TYPE_GRAY, s.depth = 2, s.rows = {{0xD0}};
        cases.push_back({"grey2", s, {0xFFFFFFFFu, 0xFF555555u}, {-1, -1}});
    }
    {
        PngSpec s;
        s.width = 2, s.colorType = PNG_COLOR_TYPE_PALETTE, s.depth = 4;
        s.palette = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
        s.trnsAlpha = {9};
        // Two 4-bit indexes, 0 and 2. Index 0 has alpha 9 from tRNS; index 2 has no entry there
        // and becomes 255.
        s.rows = {{0x02}};
        cases.push_back({"palette+tRNS", s, {0xFF010101u, 0xFF030303u}, {9, 255}});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes png = WritePng(c.spec);
        int size = static_cast<int>(png.size());
        GDI_BITMAP* b = VOSPngDecodeBitmap(png.data(), &size);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(Px(b, 0, 0), c.pixel[0]);
        EXPECT_EQ(Px(b, 1, 0), c.pixel[1]);
        // The plane exists for the whole bitmap or not at all, so the first value decides for both
        // pixels.
        if (c.alpha[0] < 0) {
            EXPECT_EQ(b->alpha, nullptr);
        } else {
            ASSERT_NE(b->alpha, nullptr);
            EXPECT_EQ(b->alpha[0], c.alpha[0]);
            EXPECT_EQ(b->alpha[1], c.alpha[1]);
        }
        GDI_DeleteBitmap(b);
    }
}

TEST(VOSPngDecodeBitmap, CVBitmapCreatesFromPngOnce) {
    Bytes png = WritePng(PaletteSpec(false));
    CVBitmap bm;
    // Ten bytes hold the signature and part of the first chunk's length. The failure must leave
    // the object empty, or the full load below would be refused.
    EXPECT_EQ(bm.CreateFromPng(png.data(), 10), 0);  // truncated
    EXPECT_EQ(bm.bitmap, nullptr);
    ASSERT_EQ(bm.CreateFromPng(png.data(), static_cast<int>(png.size())), 1);
    EXPECT_EQ(bm.GetSize(), CVSize(10, 10));
    EXPECT_EQ(bm.CreateFromPng(png.data(), static_cast<int>(png.size())), 0);  // one exists
}

TEST(VOSPngDecodeBitmap, InterlacedOnlyAtEightBitsPerPixel) {
    Bytes plain = WritePng(PaletteSpec(false));
    Bytes adam7 = WritePng(PaletteSpec(true));
    int s1 = static_cast<int>(plain.size()), s2 = static_cast<int>(adam7.size());
    GDI_BITMAP* a = VOSPngDecodeBitmap(plain.data(), &s1);
    GDI_BITMAP* b = VOSPngDecodeBitmap(adam7.data(), &s2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // 400 bytes are 10 rows of 10 four-byte pixels.
    EXPECT_EQ(std::memcmp(a->bits, b->bits, 400), 0);
    // The sum 18 wraps to index 2, so the colour is (32, 253, 2) and the pixel 0xFF20FD02.
    EXPECT_EQ(Px(b, 9, 9), 0xFF000000u | (((18 % 16) * 16) << 16) | ((255 - 18 % 16) << 8) | (18 % 16));
    GDI_DeleteBitmap(a);
    GDI_DeleteBitmap(b);

    // A 24-bit interlaced image is refused by the bitmap decoder, with size set to 0, although its
    // data is valid.
    PngSpec rgb;
    rgb.width = rgb.height = 2;
    rgb.interlaced = true;
    rgb.rows = {Bytes(6, 1), Bytes(6, 2)};
    Bytes png = WritePng(rgb);
    int size = static_cast<int>(png.size());
    EXPECT_EQ(VOSPngDecodeBitmap(png.data(), &size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(VOSPng, PaletteIndexBeyondThePaletteFailsBothDecoders) {
    PngSpec s;
    s.width = 2;
    s.colorType = PNG_COLOR_TYPE_PALETTE;
    s.palette = {{1, 2, 3}, {4, 5, 6}};
    s.rows = {{1, 7}};
    Bytes png = WritePng(s);
    // Makes sure that the null results below come from decoding a real file, not from an empty
    // fixture.
    ASSERT_FALSE(png.empty());
    int size = static_cast<int>(png.size()), w, h, bpp;
    EXPECT_EQ(VOSPngDecode(png.data(), &size, &w, &h, &bpp), nullptr);
    size = static_cast<int>(png.size());
    EXPECT_EQ(VOSPngDecodeBitmap(png.data(), &size), nullptr);
}

TEST(VOSPng, TruncatedOrForeignDataFailsWithoutReadingPastIt) {
    Bytes png = WritePng(PaletteSpec(false));
    // Every shorter prefix, copied to a block of exactly that size so that
    // ASan sees any read beyond it.
    for (size_t n = 0; n < png.size(); ++n) {
        // The longest prefix is one byte short of the file, so even a cut in the final IEND chunk
        // must be reported as a failure.
        SCOPED_TRACE(n);
        std::unique_ptr<unsigned char[]> cut(new unsigned char[n + 1]);
        std::memcpy(cut.get(), png.data(), n);
        int size = static_cast<int>(n), w, h, bpp;
        unsigned char* px = VOSPngDecode(cut.get(), &size, &w, &h, &bpp);
        EXPECT_EQ(px, nullptr);
        // EXPECT lets the loop go on after a mismatch, so an image returned by mistake is still
        // released.
        VFREE(px);
        size = static_cast<int>(n);
        GDI_BITMAP* b = VOSPngDecodeBitmap(cut.get(), &size);
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(size, 0);
        GDI_DeleteBitmap(b);
    }
    const unsigned char junk[] = "not a png at all, just text";
    int size = sizeof junk, w, h, bpp;
    EXPECT_EQ(VOSPngDecode(junk, &size, &w, &h, &bpp), nullptr);
    EXPECT_EQ(VOSPngDecode(nullptr, &size, &w, &h, &bpp), nullptr);
    size = sizeof junk;
    EXPECT_EQ(VOSPngDecodeBitmap(junk, &size), nullptr);
    EXPECT_EQ(VOSPngDecodeBitmap(nullptr, &size), nullptr);
}

Bytes ReadFile(const std::string& path) { return tamor_test::ReadFileBytes(path); }

TEST(VOSPngSave, GdiAndGlByteOrdersBecomeRGB) {
    tamor_test::TempDir dir;
    // GDI order: 0xFF0000FF is blue, 0xFF00FF00 green.
    const uint32_t gdi[2] = {0xFF0000FFu, 0xFF00FF00u};
    ASSERT_EQ(VOSPngSaveRGB(gdi, 2, 1, 32, CVString(dir.file("gdi.png").c_str())), 1);
    Bytes png = ReadFile(dir.file("gdi.png"));
    int size = static_cast<int>(png.size()), w, h, bpp;
    unsigned char* px = VOSPngDecode(png.data(), &size, &w, &h, &bpp);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(bpp, 24);
    // In memory the first pixel is the bytes FF 00 00 FF, blue first; the file must hold red first
    // and drops the fourth byte, hence 24 bits per pixel.
    const unsigned char want[6] = {0, 0, 255, 0, 255, 0};
    EXPECT_EQ(std::memcmp(px, want, 6), 0);
    VFREE(px);

    // GL read-back: bottom row first, bytes R G B A. The bottom row is red.
    const unsigned char gl[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    ASSERT_EQ(VOSPngSaveRGBBottomUp(gl, 1, 2, 32, CVString(dir.file("gl.png").c_str())), 1);
    png = ReadFile(dir.file("gl.png"));
    // The previous decode left its output length, 6, in size.
    size = static_cast<int>(png.size());
    px = VOSPngDecode(png.data(), &size, &w, &h, &bpp);
    ASSERT_NE(px, nullptr);
    // The first row in memory is red, but it is the bottom one, so the file starts with blue.
    const unsigned char wantGl[6] = {0, 0, 255, 255, 0, 0};
    EXPECT_EQ(std::memcmp(px, wantGl, 6), 0);
    VFREE(px);

    // Only the target is left in the folder.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2);
}

// Each call has one bad argument: null pixels, 24 bits per pixel, zero width, or a folder that
// does not exist. None may leave a file behind.
TEST(VOSPngSave, RefusesWhatItCannotWrite) {
    tamor_test::TempDir dir;
    const uint32_t px[4] = {};
    EXPECT_EQ(VOSPngSaveRGB(nullptr, 2, 2, 32, CVString(dir.file("a.png").c_str())), 0);
    EXPECT_EQ(VOSPngSaveRGB(px, 2, 2, 24, CVString(dir.file("a.png").c_str())), 0);
    EXPECT_EQ(VOSPngSaveRGB(px, 0, 2, 32, CVString(dir.file("a.png").c_str())), 0);
    EXPECT_EQ(VOSPngSaveRGB(px, 2, 2, 32, CVString(dir.file("missing/a.png").c_str())), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(VOSPngSave, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    tamor_test::TempDir dir;
    const std::string target = dir.file("shot.png");
    { std::ofstream(target, std::ios::binary) << "previous screenshot"; }
    // Noise does not compress: the file grows past the size limit mid-write.
    std::vector<uint32_t> noise(128 * 128);
    // The fixed seed makes the same noise on each run; unsigned arithmetic wraps without overflow
    // trouble.
    uint32_t v = 12345;
    for (auto& p : noise) p = (v = v * 1103515245u + 12345u);
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which would end the test process by default. With
    // the signal ignored, the write returns an error that the saver can handle.
    struct sigaction ign {}, prev {};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ign, &prev);
    struct rlimit small = old;
    // Lowering the soft limit alone allows it to be raised again without privileges. The 128 * 128
    // * 3 = 49152 bytes of RGB noise go well past 4096.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int r = VOSPngSaveRGB(noise.data(), 128, 128, 32, CVString(target.c_str()));
    // The limit covers the whole process, so it is lifted before anything else writes a file, and
    // before SIGXFSZ gets its old handling back.
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &prev, nullptr);
    EXPECT_EQ(r, 0);
    Bytes kept = ReadFile(target);
    // The old text survives only if the saver does not truncate the target before the new image is
    // complete.
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous screenshot");
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

}  // namespace
