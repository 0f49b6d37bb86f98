#pragma once
// The images the page bases, the map pages, the common widgets and the
// launch and home screens load from the application package, drawn simply:
// the bar's background and shadow, the return button, the POI panel's
// navigate button, the progress overlay's cancel button and network frames,
// the floating list's pieces, the launch pictures, the home screen's bar
// (one per style bundle), mark, badge, settings button, grid cells and
// entry icons (PNG) and the guide's pictures (JPEG) with its close button;
// app_data_layout.md lists them with their sizes.
#include <string>
#include <vector>

namespace tamor_datagen {

struct PageImage {
    std::string file;  // "navigation_bar_bg@2x.png"; a style bundle's with its folder
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;  // rows top to bottom
};

// Each image at twice its size in points, as for a retina screen.
std::vector<PageImage> DrawPageImages();
// The route result page's images (RouteDetailImages.cpp), in the same set.
std::vector<PageImage> RouteDetailPageImages();
// The voice pages' images (VoicePageImages.cpp), in the same set.
std::vector<PageImage> VoicePageImages();
// The disclaimer, More, About and feedback pages' images
// (InfoPageImages.cpp), in the same set.
std::vector<PageImage> InfoPageImages();
// The terms of service the About page shows ("ServiceTamor.html"), UTF-8.
const char* ServiceTermsHtml();
// The guidance page's images in both style bundles (GuidanceImages.cpp).
std::vector<PageImage> GuidancePageImages();
// The settings pages' and the city picker's images (SettingPageImages.cpp).
std::vector<PageImage> SettingPageImages();
// The head-up display's, the camera page's and the "more" menu's images
// (GuidanceOverlayImages.cpp).
std::vector<PageImage> GuidanceOverlayImages();
// The guidance page's junction picture, notice tips and route summary
// pictures in both style bundles (GuidanceTipsImages.cpp).
std::vector<PageImage> GuidanceTipsImages();
// The quick navigation page's images (IWillGoImages.cpp), in the same set.
std::vector<PageImage> IWillGoPageImages();
// The map pick page's pin and the home and office page's images
// (HomeOfficePageImages.cpp), in the same set.
std::vector<PageImage> HomeOfficePageImages();
// Writes them into the folder (made when missing); false with why.
bool WritePageImages(const std::string& dir, std::string* why);

}  // namespace tamor_datagen
