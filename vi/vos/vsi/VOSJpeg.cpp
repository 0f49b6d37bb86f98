#include "vi/vos/vsi/VOSJpeg.h"

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "vi/vos/vsi/VMem.h"

namespace _tamor_vi {

namespace {

// libjpeg's working memory for one picture. A progressive picture keeps the
// coefficients of the whole image (about 2 bytes a sample) from the header
// on, so a few hundred bytes claiming 60000 x 60000 pixels took gigabytes;
// past this bound the library fails instead (it has no backing store).
// 256 MB holds the coefficients of an 80-megapixel colour photo.
constexpr long kJpegWorkMemory = 256L << 20;
// The decoded picture is bounded alike: a few hundred bytes of baseline
// header claiming 25000 x 28000 grey pixels asked for 2 GB of RGB before a
// single row was read.
constexpr size_t kJpegPictureBytes = 256u << 20;

// libjpeg's own error exit ends the process; this one returns to the
// decoder through the jump buffer.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void ErrorExit(j_common_ptr c) { longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }

// Data that ends inside the image is only a warning to libjpeg, which pads
// the rest with grey; here it fails the decode rather than return half an
// image as a success.
void EmitMessage(j_common_ptr c, int level) {
    if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
}

void OutputMessage(j_common_ptr) {}

}  // namespace

unsigned char* VOSJpegDecode(const unsigned char* data, int* size, int* width, int* height, int* bpp) {
    if (!data || !size || *size < 10) return nullptr;
    if (data[0] != 0xFF || data[1] != 0xD8 || std::memcmp(data + 6, "JFIF", 4) != 0) return nullptr;

    jpeg_decompress_struct cinfo;
    JpegError err;
    unsigned char* volatile buffer = nullptr;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = ErrorExit;
    err.mgr.emit_message = EmitMessage;
    err.mgr.output_message = OutputMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        VFREE(buffer);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kJpegWorkMemory;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(*size));
    jpeg_read_header(&cinfo, TRUE);
    switch (cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
        case JCS_YCbCr:
            cinfo.out_color_space = JCS_RGB;
            break;
        case JCS_RGB:
            jpeg_destroy_decompress(&cinfo);
            return nullptr;
        default:
            break;  // decoded as the library delivers it
    }
    jpeg_start_decompress(&cinfo);
    const size_t rowBytes = static_cast<size_t>(cinfo.output_width) * static_cast<size_t>(cinfo.output_components);
    const size_t total = rowBytes * cinfo.output_height;
    if (total == 0 || total > kJpegPictureBytes) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    buffer = static_cast<unsigned char*>(VMALLOC(total));
    if (!buffer) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    *size = static_cast<int>(total);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = buffer + static_cast<size_t>(cinfo.output_scanline) * rowBytes;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            if (width) *width = static_cast<int>(cinfo.output_width);
            if (height) *height = static_cast<int>(cinfo.output_height);
            if (bpp) *bpp = 8 * cinfo.output_components;
            jpeg_destroy_decompress(&cinfo);
            VFREE(buffer);
            return nullptr;
        }
    }
    jpeg_finish_decompress(&cinfo);
    if (width) *width = static_cast<int>(cinfo.output_width);
    if (height) *height = static_cast<int>(cinfo.output_height);
    if (bpp) *bpp = 8 * cinfo.output_components;
    jpeg_destroy_decompress(&cinfo);
    return buffer;
}

}  // namespace _tamor_vi
