/*
 * Saves 32-bit pixels as RGB PNG files and decodes PNG data held in memory, both through libpng.
 * The two save functions share SavePng, which sends libpng's output through a CVFileReplacer and
 * commits it last. Both decoders start from CreateReader, which makes libpng read from a
 * MemReader; one yields a plain RGB or RGBA buffer, the other a GDI bitmap with a separate alpha
 * plane. Errors raised by libpng and by the png_error calls here jump to the setjmp block of the
 * running function, which releases its buffers and returns failure. That block must therefore be
 * in place before any reading or writing starts.
 */
#include "vi/vos/vsi/VOSPng.h"

#include <png.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include <string>

#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VFileReplacer.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_vi {

namespace {

// libpng's default handlers print; failures here are reported by result only.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Being empty, it lets libpng carry on after a warning; only errors stop the work.
void PngWarning(png_structp, png_const_charp) {}

// A cursor over borrowed bytes: pos never exceeds size, and both the reader and the data must
// outlive the png struct that points to them.
struct MemReader {
    const unsigned char* data;
    size_t size;
    size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<MemReader*>(png_get_io_ptr(png));
    // Comparing with what is left cannot wrap, whereas pos + length could. With size 100 and pos
    // 90, a request for 20 exceeds the 10 left and fails; png_error does not return, so nothing is
    // copied.
    if (length > r->size - r->pos) png_error(png, "Read past the end of the data");
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
}

void WriteToFile(png_structp png, png_bytep data, png_size_t length) {
    auto* file = static_cast<CVFileReplacer*>(png_get_io_ptr(png));
    if (file->Write(data, length)) return;
    // The commit of a failed write says the path and the system's reason
    // and drops the temporary file.
    file->Commit();
    // Returning normally would tell libpng that the bytes were written. The jump lands in
    // SavePng's cleanup, which does not commit a second time.
    png_error(png, "Write Error");
}

// Flushed once by the replacer's commit.
void FlushFile(png_structp) {}

// Converts in two passes: the first, without a buffer, gives the length to reserve, and the second
// fills it and trims the string to the count it reports. Empty input and a failed conversion both
// give an empty string.
std::string Utf8Of(const CVString& s) {
    int n = s.IsEmpty() ? 0 : CVCMMap::StringToUtf8(s, nullptr, 0);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    n = CVCMMap::StringToUtf8(s, reinterpret_cast<unsigned char*>(&out[0]), n);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// bottomUp selects two things at once: the order in which source rows are read and the order of
// the colour bytes. The limit on width also keeps the int index x * 3 + 2 from overflowing.
// Returns 0 on failure, otherwise the result of the commit.
int SavePng(const void* pixels, int width, int height, int bpp, const CVString& path, bool bottomUp) {
    // Pixels are read four bytes at a time: any other depth would read past
    // the end of every row.
    if (!pixels || width <= 0 || height <= 0 || bpp != 32 || width > INT_MAX / 4) return 0;
    CVFileReplacer file;
    if (!file.Begin(Utf8Of(path))) return 0;
    // Each step runs only if the one before it succeeded, so the single test of info below covers
    // all three.
    png_bytep row = static_cast<png_bytep>(VMALLOC(static_cast<size_t>(width) * 3));
    png_structp png = row ? png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning) : nullptr;
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        if (png) png_destroy_write_struct(&png, nullptr);
        VFREE(row);
        return 0;
    }
    // Any libpng error from here on comes back to this point. row, png and info are set before it
    // and not changed until the jump can no longer happen, so they need no volatile. Leaving
    // without a commit keeps the target file as it was.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        VFREE(row);
        return 0;
    }
    // The flush callback is passed although it does nothing: given null, libpng would fall back on
    // its own, which treats the io pointer as a FILE*.
    png_set_write_fn(png, &file, WriteToFile, FlushFile);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Source rows are packed without padding: a width of 10 gives 40 bytes.
    const size_t stride = static_cast<size_t>(bpp) * static_cast<size_t>(width) / 8;
    const auto* src = static_cast<const unsigned char*>(pixels);
    for (int y = 0; y < height; ++y) {
        // PNG rows are written from the top, so a bottom-up source of height 4 supplies row 3
        // first and row 0 last.
        const unsigned char* s = src + stride * static_cast<size_t>(bottomUp ? height - 1 - y : y);
        for (int x = 0; x < width; ++x, s += 4) {
            // A GL read-back already has red first. GDI pixels have blue first and are swapped:
            // bytes 10, 20, 30, 255 become 30, 20, 10. The fourth byte is skipped in both cases.
            if (bottomUp) {
                row[x * 3] = s[0];
                row[x * 3 + 1] = s[1];
                row[x * 3 + 2] = s[2];
            } else {
                row[x * 3] = s[2];
                row[x * 3 + 1] = s[1];
                row[x * 3 + 2] = s[0];
            }
        }
        // libpng takes its own copy of the row, so one buffer serves for the whole image.
        png_write_row(png, row);
    }
    // Writes the closing chunk through the callback, so it has to come before the commit and while
    // the jump target still has row to free.
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    VFREE(row);
    // A close that fails may have lost buffered bytes: the file is not kept.
    return file.Commit();
}

// On failure nothing is left for the caller to free. On success the caller owns both structs and
// must call setjmp before its next libpng call, since PngError jumps to whatever target is set.
png_structp CreateReader(png_infop* info, MemReader* reader) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return nullptr;
    *info = png_create_info_struct(png);
    if (!*info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    png_set_read_fn(png, reader, ReadFromMemory);
    return png;
}

}  // namespace

int VOSPngSaveRGB(const void* pixels, int width, int height, int bpp, const CVString& path) {
    return SavePng(pixels, width, height, bpp, path, false);
}

int VOSPngSaveRGBBottomUp(const void* pixels, int width, int height, int bpp, const CVString& path) {
    return SavePng(pixels, width, height, bpp, path, true);
}

// The outputs are written only after everything has succeeded, so on failure *size keeps the input
// length. width, height and bpp may be null; size may not.
unsigned char* VOSPngDecode(const unsigned char* data, int* size, int* width, int* height, int* bpp) {
    if (!data || !size || *size <= 0) return nullptr;
    MemReader reader{data, static_cast<size_t>(*size), 0};
    png_infop info = nullptr;
    png_structp png = CreateReader(&info, &reader);
    if (!png) return nullptr;
    // These change between setjmp and a possible longjmp; without volatile their values would be
    // indeterminate in the cleanup. Starting from null lets it run at any stage.
    unsigned char* volatile buffer = nullptr;
    unsigned char* volatile indexes = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        VFREE(buffer);
        VFREE(indexes);
        VFREE(rows);
        return nullptr;
    }
    png_read_info(png, info);
    // Palette images are expanded here rather than by libpng, which maps an
    // index beyond the palette to black without a word.
    const bool isPalette = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
    // The palette and transparency pointers lead into memory owned by the png structs, so they are
    // valid only until those are destroyed.
    png_colorp palette = nullptr;
    int paletteCount = 0;
    png_bytep transAlpha = nullptr;
    int transCount = 0;
    if (isPalette) {
        if (!png_get_PLTE(png, info, &palette, &paletteCount)) png_error(png, "palette image without a palette");
        png_get_tRNS(png, info, &transAlpha, &transCount, nullptr);
        // Spreads indexes of 1, 2 or 4 bits to one byte each without scaling them, which is why a
        // palette row is read as w bytes.
        png_set_packing(png);
    } else {
        // Together these bring the non-palette types to 8-bit RGB or RGBA: 16-bit samples are cut
        // to 8, low-bit grey is scaled up, a transparency chunk becomes alpha and grey is tripled.
        png_set_strip_16(png);
        png_set_packing(png);
        png_set_expand(png);
        png_set_gray_to_rgb(png);
    }
    png_set_interlace_handling(png);
    // From here on the getters describe the rows after the transformations; the colour type read
    // below already includes alpha gained from a transparency chunk.
    png_read_update_info(png, info);

    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const int channels = isPalette ? (transAlpha && transCount > 0 ? 4 : 3)
                                   : ((png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) ? 4 : 3);
    const size_t rowBytes = static_cast<size_t>(w) * static_cast<size_t>(channels);
    const size_t total = rowBytes * h;
    const size_t readBytes = isPalette ? static_cast<size_t>(w) : rowBytes;
    // Makes sure libpng will write exactly the row size allocated for, and that the total can be
    // returned in an int. A palette image 100 wide with transparency reads 100 bytes per row and
    // yields 400.
    if (png_get_rowbytes(png, info) != readBytes || total == 0 || total > INT_MAX)
        png_error(png, "unexpected layout");
    buffer = static_cast<unsigned char*>(VMALLOC(total));
    if (isPalette) indexes = static_cast<unsigned char*>(VMALLOC(static_cast<size_t>(w) * h));
    rows = static_cast<png_bytep*>(VMALLOC(sizeof(png_bytep) * h));
    if (!buffer || !rows || (isPalette && !indexes)) png_error(png, "out of memory");
    // Palette images are read into the index buffer first and expanded into the result afterwards;
    // others go straight to the result.
    unsigned char* target = isPalette ? indexes : buffer;
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = target + readBytes * y;
    png_read_image(png, rows);
    // Reads on to the end chunk, so data cut off after the last pixel row fails too.
    png_read_end(png, nullptr);
    if (isPalette) {
        const size_t n = static_cast<size_t>(w) * h;
        for (size_t i = 0; i < n; ++i) {
            const int index = indexes[i];
            if (index >= paletteCount) png_error(png, "palette index beyond the palette");
            unsigned char* o = buffer + i * channels;
            o[0] = palette[index].red;
            o[1] = palette[index].green;
            o[2] = palette[index].blue;
            // The transparency chunk may list fewer entries than the palette; the rest are opaque.
            // With 2 entries, index 5 gets 255.
            if (channels == 4) o[3] = index < transCount ? transAlpha[index] : 255;
        }
    }

    const int pixelBits = 8 * channels;
    // Only now may the structs go, as the expansion above still read the palette from them.
    png_destroy_read_struct(&png, &info, nullptr);
    VFREE(indexes);
    VFREE(rows);
    *size = static_cast<int>(total);
    if (width) *width = static_cast<int>(w);
    if (height) *height = static_cast<int>(h);
    if (bpp) *bpp = pixelBits;
    return buffer;
}

// The holder's previous buffer is overwritten, not freed, so a holder in use must be emptied with
// VOSPngFreeImage first. The holder is returned even when decoding fails; its buffer is then null
// and its size 0.
VOSPngImage* VOSPngDecodeImage(VOSPngImage* image, const unsigned char* data, int* size, int* width, int* height,
                               int* bpp) {
    if (!image) return nullptr;
    image->buffer = VOSPngDecode(data, size, width, height, bpp);
    image->size = (image->buffer && size) ? *size : 0;
    return image;
}

void VOSPngFreeImage(VOSPngImage* image) {
    if (!image) return;
    VFREE(image->buffer);
    // Cleared so that a second call cannot free the same memory again.
    image->buffer = nullptr;
    image->size = 0;
}

// Hands out the holder's own pointer, not a copy: it is valid until VOSPngFreeImage. With a null
// holder *size is left untouched.
unsigned char* VOSPngGetImageData(VOSPngImage* image, int* size) {
    if (!image) return nullptr;
    if (size) *size = image->size;
    return image->buffer;
}

// The input length is saved and *size cleared at once, so every later failure leaves 0 there.
// Apart from interlacing, libpng is asked for no transformation: samples arrive as stored and are
// unpacked by hand below.
GDI_BITMAP* VOSPngDecodeBitmap(const unsigned char* data, int* size) {
    if (!size) return nullptr;
    const int length = *size;
    *size = 0;
    if (!data || length <= 0) return nullptr;
    MemReader reader{data, static_cast<size_t>(length), 0};
    png_infop info = nullptr;
    png_structp png = CreateReader(&info, &reader);
    if (!png) return nullptr;
    // Receives the chunks that follow the image data, apart from those in info.
    png_infop endInfo = png_create_info_struct(png);
    if (!endInfo) {
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    unsigned char* volatile raw = nullptr;
    png_bytep* volatile rows = nullptr;
    uint32_t* volatile pixels = nullptr;
    unsigned char* volatile alpha = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &endInfo);
        VFREE(raw);
        VFREE(rows);
        VFREE(pixels);
        VFREE(alpha);
        return nullptr;
    }
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int colorType = png_get_color_type(png, info);
    // Bits per pixel over all channels: 8-bit grey with alpha gives 16, so an interlaced image of
    // that type is refused below.
    const int pixelDepth = depth * png_get_channels(png, info);
    // The bitmap keeps sides and stride in 16 bits.
    if (w == 0 || h == 0 || w > 0xFFFF / 4 || h > 0xFFFF) png_error(png, "image too large");
    if (depth == 16 && (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA))
        png_error(png, "48 and 64-bit pixels are not supported");
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE && pixelDepth != 8)
        png_error(png, "interlaced images only at 8 bits per pixel");
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    png_colorp palette = nullptr;
    int paletteCount = 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE && !png_get_PLTE(png, info, &palette, &paletteCount))
        png_error(png, "palette image without a palette");
    png_bytep transAlpha = nullptr;
    int transCount = 0;
    png_color_16p transColor = nullptr;
    // For palette images the chunk gives an alpha value per entry; for grey and RGB it names one
    // colour, in transColor, that is fully transparent.
    const bool hasTrns = png_get_tRNS(png, info, &transAlpha, &transCount, &transColor) != 0;
    const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) || hasTrns;

    const size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes == 0 || rowBytes * h > INT_MAX) png_error(png, "image too large");
    raw = static_cast<unsigned char*>(VMALLOC(rowBytes * h));
    rows = static_cast<png_bytep*>(VMALLOC(sizeof(png_bytep) * h));
    // With w at most 16383 and h at most 65535 this is at most 4294639620 bytes, which fits even a
    // 32-bit size_t.
    pixels = static_cast<uint32_t*>(VMALLOC(static_cast<size_t>(w) * h * 4));
    alpha = hasAlpha ? static_cast<unsigned char*>(VMALLOC(static_cast<size_t>(w) * h)) : nullptr;
    if (!raw || !rows || !pixels || (hasAlpha && !alpha)) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = raw + rowBytes * y;
    png_read_image(png, rows);
    png_read_end(png, endInfo);

    // The largest sample at the given depth, used both as a mask and to scale grey: at 4 bits it
    // is 15, and a sample of 7 becomes 7 * 255 / 15 = 119.
    const unsigned maxSample = (1u << (depth < 16 ? depth : 8)) - 1;
    for (png_uint_32 y = 0; y < h; ++y) {
        const unsigned char* r = rows[y];
        uint32_t* out = pixels + static_cast<size_t>(y) * w;
        unsigned char* a = hasAlpha ? alpha + static_cast<size_t>(y) * w : nullptr;
        for (png_uint_32 x = 0; x < w; ++x) {
            unsigned red = 0, green = 0, blue = 0, cov = 255;
            switch (colorType) {
                case PNG_COLOR_TYPE_RGB_ALPHA:  // 8-bit only, checked above
                    red = r[x * 4], green = r[x * 4 + 1], blue = r[x * 4 + 2], cov = r[x * 4 + 3];
                    break;
                case PNG_COLOR_TYPE_RGB:
                    red = r[x * 3], green = r[x * 3 + 1], blue = r[x * 3 + 2];
                    if (hasTrns && red == transColor->red && green == transColor->green && blue == transColor->blue)
                        cov = 0;
                    break;
                case PNG_COLOR_TYPE_GRAY_ALPHA:
                    // 16-bit samples are stored high byte first, so bytes 0 and 2 of the four are
                    // the high bytes of grey and alpha.
                    if (depth == 16)
                        red = r[x * 4], cov = r[x * 4 + 2];
                    else
                        red = r[x * 2], cov = r[x * 2 + 1];
                    green = blue = red;
                    break;
                case PNG_COLOR_TYPE_GRAY:
                case PNG_COLOR_TYPE_PALETTE: {
                    unsigned sample;
                    if (depth == 16) {
                        sample = (static_cast<unsigned>(r[x * 2]) << 8) | r[x * 2 + 1];
                    } else {
                        // Samples below 8 bits start at the top bits of the row's first byte.
                        const size_t bit = static_cast<size_t>(x) * depth;
                        // At 2 bits per sample, x = 5 starts at bit 10: byte 1, shifted right by 8
                        // - 2 - 2 = 4, then masked with 3.
                        sample = (r[bit / 8] >> (8 - depth - bit % 8)) & maxSample;
                    }
                    if (colorType == PNG_COLOR_TYPE_PALETTE) {
                        if (static_cast<int>(sample) >= paletteCount) png_error(png, "palette index beyond the palette");
                        red = palette[sample].red, green = palette[sample].green, blue = palette[sample].blue;
                        if (hasTrns) cov = static_cast<int>(sample) < transCount ? transAlpha[sample] : 255;
                    } else {
                        // Compared before scaling, because the chunk gives its grey level at the
                        // image's own depth; for 16-bit images both bytes count.
                        if (hasTrns && sample == transColor->gray) cov = 0;
                        // Grey levels scaled to 8 bits: the high byte of 16-bit
                        // samples, full range for low-bit samples.
                        red = depth == 16 ? sample >> 8 : sample * 255 / maxSample;
                        green = blue = red;
                    }
                    break;
                }
                default:
                    png_error(png, "unknown colour type");
            }
            // The top byte is 0xFF even for transparent pixels, and the colour is not multiplied
            // by the coverage, which goes only into the separate plane.
            out[x] = 0xFF000000u | (red << 16) | (green << 8) | blue;
            if (a) a[x] = static_cast<unsigned char>(cov);
        }
    }

    // alpha is null for an image without transparency. The working buffers are released below
    // whether or not a bitmap was made.
    GDI_BITMAP* bitmap = GDI_CreateBitmap(static_cast<int>(w), static_cast<int>(h), 32, pixels, alpha);
    png_destroy_read_struct(&png, &info, &endInfo);
    VFREE(raw);
    VFREE(rows);
    VFREE(pixels);
    VFREE(alpha);
    // *size stays 0 if the bitmap could not be created.
    if (bitmap) *size = static_cast<int>(bitmap->stride) * static_cast<int>(bitmap->height);
    return bitmap;
}

}  // namespace _tamor_vi
