/*
 * Turns raw pixel rows in memory into the bytes of a PNG or JPEG picture. The two PNG entry points
 * share one encoder and differ in the channel count they pass. Both encoders first check that the
 * sides are positive and the buffer holds exactly width x height x channels bytes, because the
 * libraries read the pixels by that arithmetic.
 */
#include "tools/datagen/ImageWriter.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <cstdio>
#include <cstdlib>

namespace tamor_datagen {

namespace {

std::vector<unsigned char> EncodePng(int width, int height, int channels, const std::vector<unsigned char>& rgba) {
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * channels) return {};
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(width);
    img.height = static_cast<png_uint_32>(height);
    img.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // Compressed once, into room for the largest stream the image can give
    // (asking for the size first compresses it twice).
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(img);
    std::vector<unsigned char> out(size);
    // A row stride of 0 means rows packed without padding. size goes in as the room in out and
    // comes back as the bytes used.
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

}  // namespace

std::vector<unsigned char> EncodeRgbaPng(int width, int height, const std::vector<unsigned char>& rgba) {
    return EncodePng(width, height, 4, rgba);
}

std::vector<unsigned char> EncodeRgbPng(int width, int height, const std::vector<unsigned char>& rgb) {
    return EncodePng(width, height, 3, rgb);
}

std::vector<unsigned char> EncodeRgbJpeg(int width, int height, const std::vector<unsigned char>& rgb, int quality) {
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<std::size_t>(width) * height * 3) return {};
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // Starting from null, libjpeg allocates the buffer itself and leaves it to the caller to
    // free().
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest(&c, &mem, &memSize);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space and also set a quality, so this call belongs between
    // the two.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(&rgb[static_cast<std::size_t>(c.next_scanline) * width * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // mem and memSize are final once jpeg_finish_compress has flushed the stream.
    std::vector<unsigned char> out(mem, mem + memSize);
    std::free(mem);
    return out;
}

}  // namespace tamor_datagen
