/*
 * Turns PNG and JPEG data into shared images and writes pixels back out as PNG. Named looks in a
 * cache, then goes through FromFile to FromBytes, which picks a decoder by the leading bytes;
 * FromPixels is the last step for decoded pictures and colour fills alike and checks the buffer
 * against the size. Pixels are premultiplied on the way in and made straight again in WritePng.
 * The folder and the cache are shared by the whole process.
 */
#include "platform/ui/Image.h"

#include <jpeglib.h>
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/file/FileReplacer.h"

namespace tamor_platform {

namespace {

std::string g_folder;
// Held for each lookup, insertion and clearing of g_cache, but not while Named reads and decodes.
// Two threads may therefore load the same name at once; the later one replaces the entry, and both
// images stay valid.
std::mutex g_cacheLock;
std::map<std::string, ImageRef> g_cache;

void Premultiply(std::vector<uint8_t>& px) {
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        const unsigned a = px[i + 3];
        // Adding 127 rounds to the nearest value: 200 at alpha 128 becomes 25727 / 255 = 100. At
        // alpha 255 the channel is unchanged.
        for (int k = 0; k < 3; ++k) px[i + k] = static_cast<uint8_t>((px[i + k] * a + 127) / 255);
    }
}

// Pictures up to 8192 pixels a side and 4096 x 4096 in all: a few bytes of
// deflated or entropy-coded zeros must not make the decoder take gigabytes.
bool SizeInRange(unsigned long width, unsigned long height) {
    // The sides are tested before the product, which therefore cannot overflow even a 32-bit long.
    // 8192 x 2048 just passes, 8192 x 2049 does not.
    return width > 0 && height > 0 && width <= 8192 && height <= 8192 && width * height <= 4096ul * 4096ul;
}

bool ReadPng(const uint8_t* bytes, size_t size, int* w, int* h, std::vector<uint8_t>* out, std::string* error) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes, size)) {
        *error = img.message;
        return false;
    }
    // Has libpng convert grey, palette and 16-bit pictures to 8-bit RGBA. It must be set before
    // PNG_IMAGE_SIZE, which computes the buffer size from it.
    img.format = PNG_FORMAT_RGBA;
    if (!SizeInRange(img.width, img.height)) {
        // Leaving between begin and finish would otherwise leak libpng's read state.
        png_image_free(&img);
        *error = "image size out of range";
        return false;
    }
    out->assign(PNG_IMAGE_SIZE(img), 0);
    if (!png_image_finish_read(&img, nullptr, out->data(), 0, nullptr)) {
        *error = img.message;
        png_image_free(&img);
        return false;
    }
    *w = static_cast<int>(img.width);
    *h = static_cast<int>(img.height);
    Premultiply(*out);
    return true;
}

// mgr has to stay the first member: JpegFail casts libjpeg's pointer to it back to the whole
// struct.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void JpegFail(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    // libjpeg does not expect error_exit to return, and its default handler ends the process. The
    // jump lands in ReadJpeg's setjmp branch.
    longjmp(e->jump, 1);
}

bool ReadJpeg(const uint8_t* bytes, size_t size, int* w, int* h, std::vector<uint8_t>* out, std::string* error) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    // Made before setjmp: a damaged picture jumps back past everything made
    // after it without running destructors.
    std::vector<uint8_t> row;
    cinfo.err = jpeg_std_error(&err.mgr);
    // Set after jpeg_std_error, which fills in all the handlers and would overwrite it.
    err.mgr.error_exit = JpegFail;
    if (setjmp(err.jump)) {
        *error = err.message;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // The decoder reads straight from the caller's bytes, which must stay alive until decoding
    // ends.
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // Checked before the decoder sets up its buffers for the picture.
    if (!SizeInRange(cinfo.image_width, cinfo.image_height)) {
        *error = "image size out of range";
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Set after the header is read, since that step chooses the default, and before decompression
    // starts. It fixes three bytes per pixel, which the row buffer relies on.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (!SizeInRange(cinfo.output_width, cinfo.output_height)) {
        *error = "image size out of range";
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    *w = static_cast<int>(cinfo.output_width);
    *h = static_cast<int>(cinfo.output_height);
    // The fill of 255 supplies the alpha; the loop below writes only the three colours. Opaque
    // pixels need no premultiplying.
    out->assign(static_cast<size_t>(*w) * *h * 4, 255);
    row.resize(static_cast<size_t>(*w) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = row.data();
        // Taken before the read, which advances output_scanline.
        const int y = static_cast<int>(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, &r, 1);
        for (int x = 0; x < *w; ++x)
            for (int k = 0; k < 3; ++k) (*out)[(static_cast<size_t>(y) * *w + x) * 4 + k] = row[x * 3 + k];
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

void Image::SetFolder(const std::string& folder) {
    std::lock_guard<std::mutex> g(g_cacheLock);
    g_folder = folder;
    // Entries are keyed by name without the folder, so old ones would answer for the new folder.
    // Images already handed out live on through their own references.
    g_cache.clear();
}

const std::string& Image::Folder() { return g_folder; }

ImageRef Image::Named(const std::string& name) {
    if (name.empty() || name.find("..") != std::string::npos) return nullptr;  // stays inside the folder
    {
        std::lock_guard<std::mutex> g(g_cacheLock);
        auto it = g_cache.find(name);
        if (it != g_cache.end()) return it->second;
    }
    std::string base = name, ext = ".png";
    const auto dot = name.rfind('.');
    // A dot counts as an extension only in the last path part: "photo.jpg" splits into "photo" and
    // ".jpg", while "v1.2/icon" gets ".png".
    if (dot != std::string::npos && name.find('/', dot) == std::string::npos) {
        base = name.substr(0, dot);
        ext = name.substr(dot);
    }
    const std::string dir = g_folder.empty() || g_folder.back() == '/' ? g_folder : g_folder + "/";
    ImageRef img = FromFile(dir + base + "@2x" + ext, 2);
    if (!img) img = FromFile(dir + base + ext, 1);
    // Failures are not cached, so a later call tries the files again.
    if (!img) return nullptr;
    // FromFile hands out a const image, so the name goes on a copy.
    auto named = std::make_shared<Image>(*img);
    named->name_ = name;
    std::lock_guard<std::mutex> g(g_cacheLock);
    g_cache[name] = named;
    return named;
}

ImageRef Image::FromFile(const std::string& path, double scale, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (error) *error = path + ": cannot open";
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + got);
    // Zero bytes from fread means either the end or an error; ferror tells them apart and must be
    // asked before fclose.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    std::string why = failed ? "cannot read" : "";
    ImageRef img = failed ? nullptr : FromBytes(bytes.data(), bytes.size(), scale, &why);
    if (!img && error) *error = path + ": " + why;
    return img;
}

ImageRef Image::FromBytes(const void* data, size_t size, double scale, std::string* error) {
    const auto* b = static_cast<const uint8_t*>(data);
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    std::string why;
    bool ok = false;
    if (b && size >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
        ok = ReadPng(b, size, &w, &h, &px, &why);
    else if (b && size >= 3 && b[0] == 0xFF && b[1] == 0xD8)
        ok = ReadJpeg(b, size, &w, &h, &px, &why);
    else
        why = "neither PNG nor JPEG";
    if (!ok) {
        if (error) *error = why;
        return nullptr;
    }
    return FromPixels(w, h, scale, std::move(px));
}

ImageRef Image::FromPixels(int width, int height, double scale, std::vector<uint8_t> rgba) {
    // The signs are tested first, as a negative side would turn huge in the cast to size_t.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) return nullptr;
    auto img = std::make_shared<Image>();
    img->pixelWidth_ = width;
    img->pixelHeight_ = height;
    img->scale_ = scale > 0 ? scale : 1;
    img->pixels_ = std::move(rgba);
    return img;
}

ImageRef Image::Filled(Color c, Size size, double scale) {
    // Rounded to whole pixels and at least one, so an empty size still yields an image: 10.3
    // points at scale 2 give 21 pixels.
    const int w = std::max(1, static_cast<int>(size.width * scale + 0.5));
    const int h = std::max(1, static_cast<int>(size.height * scale + 0.5));
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    // Colour is not premultiplied, so alpha is multiplied in here: white at alpha 0.5 is stored as
    // 128 in all four bytes.
    const uint8_t v[4] = {static_cast<uint8_t>(c.r * c.a * 255 + 0.5f), static_cast<uint8_t>(c.g * c.a * 255 + 0.5f),
                          static_cast<uint8_t>(c.b * c.a * 255 + 0.5f), static_cast<uint8_t>(c.a * 255 + 0.5f)};
    for (size_t i = 0; i < px.size(); i += 4)
        for (int k = 0; k < 4; ++k) px[i + k] = v[k];
    return FromPixels(w, h, scale, std::move(px));
}

ImageRef Image::Renamed(const std::string& name) const {
    auto img = std::make_shared<Image>(*this);
    img->name_ = name;
    return img;
}

ImageRef Image::Resizable(const EdgeInsets& caps) const {
    auto img = std::make_shared<Image>(*this);
    img->caps_ = caps;
    return img;
}

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba, std::string* error) {
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) {
        if (error) *error = "no pixels";
        return false;
    }
    // Files hold straight alpha.
    std::vector<uint8_t> straight(rgba);
    for (size_t i = 0; i + 3 < straight.size(); i += 4) {
        const unsigned a = straight[i + 3];
        // Opaque pixels need no change, and alpha 0 would divide by zero.
        if (a == 0 || a == 255) continue;
        // Division by alpha, rounded: 100 at alpha 128 becomes 199. A colour above its alpha is
        // capped, as 200 at alpha 100 would give 510.
        for (int k = 0; k < 3; ++k)
            straight[i + k] = static_cast<uint8_t>(std::min(255u, (straight[i + k] * 255 + a / 2) / a));
    }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(width);
    img.height = static_cast<png_uint_32>(height);
    img.format = PNG_FORMAT_RGBA;
    // Beside the name first: a reader never sees half a picture, and a FIFO
    // or a device named is refused rather than waited on.
    FileReplacer file;
    if (!file.Begin(path)) {
        if (error) *error = path + ": " + file.Reason();
        return false;
    }
    if (!png_image_write_to_stdio(&img, file.Stream(), 0, straight.data(), 0, nullptr)) {
        // A write the system refused (a full disk) says the system's
        // reason rather than the encoder's "Write Error".
        const int e = errno;
        // errno may be left over from an earlier call, so it counts only when the stream itself
        // reports an error.
        const bool refused = std::ferror(file.Stream()) && e != 0;
        if (error) *error = path + ": " + (refused ? std::strerror(e) : img.message);
        return false;
    }
    // True is returned only once Commit has succeeded, not merely after encoding.
    if (!file.Commit()) {
        if (error) *error = path + ": " + file.Reason();
        return false;
    }
    return true;
}

}  // namespace tamor_platform
