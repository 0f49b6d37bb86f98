#pragma once
// One row of the More page: the name of its icon image and its text.
#include <string>

struct QMoreItem {
    std::string icon;
    std::string string;

    QMoreItem() = default;
    QMoreItem(std::string iconName, std::string text) : icon(std::move(iconName)), string(std::move(text)) {}
    static QMoreItem initWithIcon(const std::string& iconName, const std::string& text) { return {iconName, text}; }
};
