#pragma once
// The pictures of the voice screens: from the style bundle, else the
// application package's.
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

tamor_platform::ImageRef asrImage(const std::string& name);
// The same, stretched about its centre.
tamor_platform::ImageRef asrStretchedImage(const std::string& name);
// The voice pages' background: the tiled "common_bg" over its grey.
void asrPageBackground(tamor_platform::View& view);
