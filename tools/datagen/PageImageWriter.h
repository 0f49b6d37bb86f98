#pragma once
// The images the page bases and the map pages load from the application
// package, drawn as simple PNGs: the bar's background and shadow, the
// return button and the POI panel's navigate button (app_data_layout.md
// lists them with their sizes).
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
