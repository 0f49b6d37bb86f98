#pragma once
// The look the offline pages share: the state colours, labels and the
// picture buttons of the rows.
#include <memory>
#include <string>

#include "platform/ui/Controls.h"

namespace offlineres {

inline tamor_platform::Color green() { return tamor_platform::Color::Rgb(43, 190, 125); }
inline tamor_platform::Color red() { return tamor_platform::Color::Rgb(236, 0, 0); }
inline tamor_platform::Color blue() { return tamor_platform::Color::Rgb(0, 120, 230); }
inline tamor_platform::Color grey() { return tamor_platform::Color::Rgb(153, 153, 153); }
inline tamor_platform::Color darkText() { return tamor_platform::Color::Rgb(51, 51, 51); }
inline tamor_platform::Color headerText() { return tamor_platform::Color::Rgb(102, 102, 102); }

std::shared_ptr<tamor_platform::Label> label(double fontSize, tamor_platform::Color color,
                                             tamor_platform::TextAlignment align = tamor_platform::TextAlignment::Left);
// A button showing the picture and, pressed, its highlighted picture
// (names as the bundle has them, ".png" or not), kept to its right edge.
std::shared_ptr<tamor_platform::Button> iconButton(const std::string& image, const std::string& highlighted);
// Line widths of the offline drawings: 2 points from system 4.0 on, else 1.
double lineWidth();

}  // namespace offlineres
