#pragma once
// Images of the toolkit: premultiplied RGBA pixels with a scale (pixels per
// point) and cap insets for stretching. Loaded from PNG or JPEG files (by
// name from the image folder, the "@2x" file preferred) or from bytes in
// memory, or made as a colour fill. Images are immutable and shared.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace tamor_platform {

class Image;
using ImageRef = std::shared_ptr<const Image>;

class Image {
public:
    // The folder Named() looks in (the application's resources).
    static void SetFolder(const std::string& folder);
    static const std::string& Folder();
    // "name" (".png" added when it has no extension): "name@2x.png" first,
    // then "name.png"; null when neither loads. Cached by name.
    static ImageRef Named(const std::string& name);
    // A PNG or JPEG file at the given scale; null with the reason in *error.
    static ImageRef FromFile(const std::string& path, double scale, std::string* error = nullptr);
    // PNG or JPEG bytes in memory (a picture read from a package), at the
    // given scale; null with the reason in *error.
    static ImageRef FromBytes(const void* data, size_t size, double scale, std::string* error = nullptr);
    // A colour fill of the size in points.
    static ImageRef Filled(Color color, Size size, double scale = 1);
    static ImageRef FromPixels(int width, int height, double scale, std::vector<uint8_t> rgba);
    // The same pixels under a name (what dumps report).
    ImageRef Renamed(const std::string& name) const;
    // The same pixels stretched outside the insets (points).
    ImageRef Resizable(const EdgeInsets& caps) const;

    Size size() const { return {pixelWidth_ / scale_, pixelHeight_ / scale_}; }
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    double scale() const { return scale_; }
    const EdgeInsets& capInsets() const { return caps_; }
    const std::vector<uint8_t>& pixels() const { return pixels_; }  // premultiplied, top row first
    const std::string& name() const { return name_; }

private:
    int pixelWidth_ = 0, pixelHeight_ = 0;
    double scale_ = 1;
    EdgeInsets caps_;
    std::vector<uint8_t> pixels_;
    std::string name_;
};

// Writes premultiplied RGBA (top row first) as a PNG; false with *error.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
              std::string* error = nullptr);

}  // namespace tamor_platform
