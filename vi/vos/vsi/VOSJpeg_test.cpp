/*
 * Checks VOSJpegDecode against JPEG streams built in memory with libjpeg, plus one stored
 * progressive stream. WriteJpeg makes a small picture with a known ramp, and the tests decode it
 * as it is, cut it short, overwrite part of its scan or patch the size in its frame header.
 * Decodes that must succeed are checked for their size, and the first two also for one sampled
 * pixel; refusals are checked for a null result. The length argument is both input and output, so
 * it is set anew before each call. In sanitizer builds an allocation hook feeds one shared peak
 * counter, which the test of the patched header reads.
 */
#include "vi/vos/vsi/VOSJpeg.h"

#include <gtest/gtest.h>

#include <atomic>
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

// Selects how WriteJpeg departs from a plain baseline JFIF file. RgbColourSpace and ExifFirst are
// streams the decoder must refuse; the other three must decode.
enum class Kind { Grey, Colour, RgbColourSpace, ExifFirst, Progressive };

// JPEG fixtures written with libjpeg: 10 × 10 (grey or colour) with a
// horizontal ramp, so that the decoded values are known roughly.
Bytes WriteJpeg(Kind kind, int w = 10, int h = 10) {
    // Under libjpeg's standard error manager a fatal error ends the process, so no call below has
    // a failure path.
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // A null buffer with size 0 makes jpeg_mem_dest allocate and grow its own with malloc, hence
    // std::free and not VFREE below.
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest(&c, &mem, &memSize);
    c.image_width = w;
    c.image_height = h;
    c.input_components = kind == Kind::Grey ? 1 : 3;
    c.in_color_space = kind == Kind::Grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so this comes after it is set, and before the
    // quality, colour space, header and progression settings, which it would otherwise overwrite.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    // RGB coding is announced by an Adobe marker (transform 0); libjpeg
    // takes any complete JFIF header for YCbCr, so the JFIF tag in front is
    // added below as a short APP0 segment.
    if (kind == Kind::RgbColourSpace) jpeg_set_colorspace(&c, JCS_RGB);
    // Keeps libjpeg from writing its own JFIF segment at the very start, where it would precede
    // the Exif one.
    if (kind == Kind::ExifFirst) c.write_JFIF_header = FALSE;
    if (kind == Kind::Progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // Extra markers can be written only after jpeg_start_compress and before the first scanline.
    if (kind == Kind::ExifFirst) {
        const unsigned char exif[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
        // A complete JFIF body of 14 bytes, so the stream differs from an accepted one in the
        // order of its segments.
        const unsigned char jfif[] = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
        jpeg_write_marker(&c, JPEG_APP0, jfif, sizeof jfif);
    }
    std::vector<unsigned char> row(static_cast<size_t>(w) * c.input_components);
    while (c.next_scanline < c.image_height) {
        // The first component is the ramp: column 2 holds 50 and column 8 holds 200. From column
        // 11 on the product passes 255 and the cast wraps it, 275 becoming 19.
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < c.input_components; ++k)
                row[static_cast<size_t>(x) * c.input_components + k] = static_cast<unsigned char>(
                    k == 0 ? x * 25 : (k == 1 ? 200 : 40));
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Finishing is what stores the final pointer and length in mem and memSize, so they are read
    // only afterwards. The buffer is not part of the compressor's own pools and outlives its
    // destruction.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(mem, mem + memSize);
    std::free(mem);
    if (kind == Kind::RgbColourSpace) {
        // The length field counts itself and the five bytes of the tag: 2 + 5 = 7. The segment
        // goes in at offset 2, straight after the two-byte start marker.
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
    // One component in the file still gives three bytes per pixel: 10 × 10 × 3.
    EXPECT_EQ(size, 300);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(bpp, 24);
    // Grey expands to equal channels; the ramp survives within JPEG's loss.
    const unsigned char* p = px + (5 * 10 + 8) * 3;
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    // The sample is column 8 of row 5, written as 8 × 25 = 200.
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
    // Column 2 was written as 50, 200, 40. The tolerance is wider than for grey because libjpeg's
    // default chroma subsampling and the colour conversion add to the loss.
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
        // w, h and bpp stay unset and are never read: a refusal promises nothing but the null
        // result.
        int size = static_cast<int>(c.data.size()), w, h, bpp;
        unsigned char* px = VOSJpegDecode(c.data.data(), &size, &w, &h, &bpp);
        EXPECT_EQ(px, nullptr);
        VFREE(px);
    }
    int size = 10, w, h, bpp;
    EXPECT_EQ(VOSJpegDecode(nullptr, &size, &w, &h, &bpp), nullptr);
}

// A progressive picture of 461 bytes whose frame header claims 61200 x 56592
// pixels and whose scans reach every block through end-of-band runs (found
// by the fuzz target): it took 11 GB and 100 s before libjpeg's working
// memory was bounded, and is refused now.
const unsigned char kHugeProgressive[] = {
    0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
    0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x08, 0x06, 0x06, 0x07, 0x06, 0x05, 0x08, 0x07, 0x07, 0x07, 0x09, 0x09, 0x08,
    0x0A, 0x0C, 0x14, 0x0D, 0x0C, 0x0B, 0x0B, 0x0C, 0x19, 0x12, 0x13, 0x0F, 0x14, 0x1D, 0x1A, 0x1F, 0x1E, 0x1D, 0x1A,
    0x1C, 0x1C, 0x20, 0x24, 0x2E, 0x27, 0x20, 0x22, 0x2C, 0x23, 0x1C, 0x1C, 0x28, 0x37, 0x29, 0x2C, 0x30, 0x31, 0x34,
    0x34, 0x34, 0x1F, 0x27, 0x39, 0x3D, 0x38, 0x32, 0x3C, 0x2E, 0x33, 0x34, 0x32, 0xFF, 0xDB, 0x00, 0x43, 0x01, 0x09,
    0x09, 0x09, 0x0C, 0x0B, 0x0C, 0x18, 0x0D, 0x0D, 0x18, 0x32, 0x21, 0x1C, 0x21, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32,
    0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32,
    0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0xF6, 0x32, 0x32, 0x32,
    0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0xFF, 0xC2, 0x00, 0x11, 0x08, 0xDD, 0x10, 0xEF, 0x10, 0x03, 0x01, 0x22,
    0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xC4, 0x00, 0x15, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0xFF, 0xC4, 0x00, 0x15, 0x01, 0x01, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xDA, 0x00, 0x0C,
    0x03, 0x01, 0x00, 0x02, 0x10, 0x03, 0x10, 0x00, 0x00, 0x01, 0x04, 0x95, 0x3F, 0xFF, 0xC4, 0x00, 0x19, 0x10, 0x00,
    0x03, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x04, 0x11,
    0x05, 0x23, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x05, 0x02, 0x57, 0x97, 0x2D, 0xC3, 0x24, 0x70, 0xC9,
    0x1C, 0x09, 0xAF, 0xFF, 0xC4, 0x00, 0x15, 0x11, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x03, 0x01, 0x01, 0x3F, 0x01, 0x8F, 0xFF,
    0xC4, 0x00, 0x15, 0x11, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x41, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x02, 0x01, 0x01, 0x3F, 0x01, 0xAF, 0xFF, 0xC4, 0x00, 0x1E, 0x10,
    0x00, 0x01, 0x03, 0x04, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x03,
    0x91, 0x04, 0x11, 0x41, 0xF1, 0x01, 0x12, 0x51, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x06, 0x3F, 0x02, 0x7E,
    0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E,
    0x51, 0x61, 0x71, 0xA1, 0xF0, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9A, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0x01, 0x02, 0x7F, 0xD8, 0x02, 0x34,
    0x93, 0xC7, 0x30, 0xFF, 0xD9,
};

// A progressive decode keeps the coefficients of the whole picture between scans, so the memory it
// needs follows the size claimed in the header, not the length of the data.
TEST(VOSJpegDecode, PictureNeedingGigabytesOfWorkingMemoryIsRefused) {
    int size = static_cast<int>(sizeof kHugeProgressive), w = 0, h = 0, bpp = 0;
    unsigned char* px = VOSJpegDecode(kHugeProgressive, &size, &w, &h, &bpp);
    EXPECT_EQ(px, nullptr);
    VFREE(px);
    // A small progressive picture still decodes.
    Bytes small = WriteJpeg(Kind::Progressive, 16, 16);
    size = static_cast<int>(small.size());
    px = VOSJpegDecode(small.data(), &size, &w, &h, &bpp);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(size, 16 * 16 * 3);
    VFREE(px);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator tells of every allocation: the largest one taken
// while a picture decodes.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
// Atomic because the hook runs on whichever thread allocates.
std::atomic<size_t> largestAllocation{0};
// Raises the peak without a lock. A failed exchange reloads seen, so the loop ends once the stored
// peak is at least n: with n = 300, if another thread stores 400 first, 400 stays.
void NoteAllocation(const volatile void*, size_t n) {
    size_t seen = largestAllocation.load();
    while (n > seen && !largestAllocation.compare_exchange_weak(seen, n)) {
    }
}
// Frees do not matter, as the largest single request is tracked and not the live total.
void NoteFree(const volatile void*) {}
#endif

// A small baseline picture whose frame header claims 24832 x 28162 pixels
// (what the fuzzer found): 2 GB of RGB were asked for before the data ran
// out. Refused before its buffer is taken.
TEST(VOSJpegDecode, PictureOfGigabytesIsRefusedBeforeItsBufferIsTaken) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Static, so that running the test again in the same process does not install a second pair of
    // hooks.
    static const int installed = __sanitizer_install_malloc_and_free_hooks(&NoteAllocation, &NoteFree);
    ASSERT_NE(installed, 0);
    largestAllocation = 0;
#else
    GTEST_SKIP() << "allocations are seen through the sanitizers' allocator";
#endif
    Bytes jpg = WriteJpeg(Kind::Grey, 16, 16);
    // Finds the baseline frame header. The search starts past the start marker, so 0 can stand for
    // not found, and the bound keeps sof + 8 inside the data.
    size_t sof = 0;
    for (size_t i = 2; i + 9 < jpg.size() && !sof; ++i)
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) sof = i;
    ASSERT_NE(sof, 0u);
    const unsigned h = 28162, w = 24832;
    // After the marker come two bytes of length and one of precision, then height and width, high
    // byte first. The claimed picture needs 24832 × 28162 × 3 = 2097956352 bytes, which still fits
    // an int, so an overflow check alone would let it through.
    jpg[sof + 5] = static_cast<unsigned char>(h >> 8);
    jpg[sof + 6] = static_cast<unsigned char>(h & 0xFF);
    jpg[sof + 7] = static_cast<unsigned char>(w >> 8);
    jpg[sof + 8] = static_cast<unsigned char>(w & 0xFF);
    int size = static_cast<int>(jpg.size()), ww = 0, hh = 0, bpp = 0;
    unsigned char* px = VOSJpegDecode(jpg.data(), &size, &ww, &hh, &bpp);
    EXPECT_EQ(px, nullptr);
    VFREE(px);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The fixture's own allocations are counted too but are tiny; a request for the full RGB
    // buffer would be over six times this limit.
    EXPECT_LT(largestAllocation.load(), size_t{300} << 20);
#endif
}

TEST(VOSJpegDecode, TruncatedDataFails) {
    Bytes jpg = WriteJpeg(Kind::Colour, 32, 32);
    // Cut in the headers, in the scan, and just before the end marker.
    for (size_t n : {size_t{12}, jpg.size() / 3, jpg.size() * 2 / 3, jpg.size() - 40}) {
        SCOPED_TRACE(n);
        // A heap copy of exactly n bytes, so that a sanitizer build catches a read even one byte
        // past the cut.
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
    // Either outcome is accepted, so the result is not checked, only released.
    VFREE(VOSJpegDecode(broken.data(), &size, &w, &h, &bpp));
}

}  // namespace
