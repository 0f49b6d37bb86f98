#pragma once
// Junction-picture packages (".gd") and the pictures of the generated
// region's direction boards. See junction_picture_layout.md beside this
// file for the layout and the choices it leaves open.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tamor_datagen {

struct JunctionPicture {
    std::string name;                // at most 63 bytes
    std::vector<unsigned char> png;  // the picture file, stored zlib-compressed
    bool missing = false;            // listed with data offset 0
};

// The package bytes: the index sorted by strcmp of the names. Empty when
// there is no picture, a name is empty or longer than 63 bytes, two names
// are equal, or the first name in order is missing (its data offset ends
// the head).
std::vector<unsigned char> BuildJunctionPackage(std::vector<JunctionPicture> pictures);
// Writes PACKAGE/PACKAGE.gd below dir (the folder created); false with a
// message. The package name must be one path component of letters,
// digits, "_" and "-" (at most 31 bytes).
bool WriteJunctionPackage(const std::string& dir, const std::string& package,
                          const std::vector<JunctionPicture>& pictures, std::string* error);

// A board's background: a sketch of the carriageway and the exit ramp
// leaving it, width x height RGB; `variant` shifts the ramp and the tint.
// A `sign` text ("EXIT 12") is written on a green sign at the top left
// (digits, E, X, I and T; other characters are left blank).
std::vector<unsigned char> JunctionBackgroundPng(int width, int height, int variant, const std::string& sign = "");
// The arrow over the ramp, width x height RGBA, transparent elsewhere.
std::vector<unsigned char> JunctionArrowPng(int width, int height);

// The boards' pictures: for each package (the boards' prefix text) the
// pairs of background name ("EXIT 12") and arrow name ("EXIT") its boards
// use.
using JunctionBoards = std::map<std::string, std::set<std::pair<std::string, std::string>>>;
// One package per prefix below dir with 400 x 300 pictures; false with a
// message.
bool WriteJunctionPictures(const std::string& dir, const JunctionBoards& boards, std::vector<std::string>* written,
                           std::string* error);

}  // namespace tamor_datagen
