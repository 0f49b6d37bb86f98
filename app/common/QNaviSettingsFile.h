#pragma once
// A settings file of the resources, read whole and handed to its parser
// (Settings::Parse(text, out, why)): a missing file gives the defaults; a
// refused one says which file.
#include <fstream>
#include <sstream>
#include <string>

template <class Settings>
bool LoadSettingsFile(const std::string& path, Settings* out, std::string* why) {
    *out = Settings();
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    std::ostringstream text;
    text << in.rdbuf();
    if (!Settings::Parse(text.str(), out, why)) {
        *why = path + ": " + *why;
        return false;
    }
    return true;
}
