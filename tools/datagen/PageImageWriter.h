#pragma once
// The images the page bases, the map pages and the common widgets load
// from the application package, drawn simply: the bar's background and
// shadow, the return button, the POI panel's navigate button, the progress
// overlay's cancel button and network frames, the floating list's pieces
// (PNG) and the guide's pictures (JPEG); app_data_layout.md lists them
// with their sizes.
#include <string>
#include <vector>

namespace tamor_datagen {

struct PageImage {
    std::string file;  // "navigation_bar_bg@2x.png"
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;  // rows top to bottom
};

// Each image at twice its size in points, as for a retina screen.
std::vector<PageImage> DrawPageImages();
// Writes them into the folder (made when missing); false with why.
bool WritePageImages(const std::string& dir, std::string* why);

}  // namespace tamor_datagen
