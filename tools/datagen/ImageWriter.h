#pragma once
// Images of the generated data: RGBA and RGB pixels as PNG (libpng) and RGB pixels
// as a JFIF picture (libjpeg), both in memory.
#include <vector>

namespace tamor_datagen {

// Rows top to bottom, 4 bytes a pixel; empty on failure.
std::vector<unsigned char> EncodeRgbaPng(int width, int height, const std::vector<unsigned char>& rgba);
// Rows top to bottom, 3 bytes a pixel; empty on failure.
std::vector<unsigned char> EncodeRgbPng(int width, int height, const std::vector<unsigned char>& rgb);
// Rows top to bottom, 3 bytes a pixel; empty on failure.
std::vector<unsigned char> EncodeRgbJpeg(int width, int height, const std::vector<unsigned char>& rgb, int quality);

}  // namespace tamor_datagen
