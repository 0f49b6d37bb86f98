#pragma once
// A road network drawn as a picture, for route tests: the picture becomes
// nodes and links of a RegionBuilder, the same calls a test would write by
// hand.
//
//   RegionBuilder b;
//   RoutePicture pic;
//   ASSERT_TRUE(pic.Draw(R"(
//       A---B--<--C
//           |     |
//           D-----E
//
//   A-B class=city-main name=长街
//   B-D speed=30
//   )", &b)) << pic.Error();
//   b.Link...                        // more by hand: turns, signals
//   RouteDataDir dir;
//   dir.Write(b.Model());
//   ... b.PosOf(pic.Node('C')) ...
//
// The picture:
// - Nodes are the capital letters A-Z and the digits 0-9, each once. Every
//   character is a cell of the grid; a cell is RoutePictureScale::column
//   units east and ::row units north (1e-5 degree, 100 each by default,
//   about 100 m) from its neighbours. The westmost node column and the
//   southmost node row are at (x0, y0) of the builder's At().
// - Links are lines of `-` (east-west), `|` (north-south), `/` and `\`
//   (diagonals) from a node to another, with `+` where a line turns a
//   corner. A line runs straight on while it can; where it cannot, it
//   turns by 45 or 90 degrees to the one neighbouring cell that continues
//   it (or to a node), and the cell where it turns is a shape point of the
//   link:
//
//       A--        A---+     A---
//          \           |        |
//           B          B        B
// - `>` `<` on an east-west stretch and `^` `v` on a north-south one make
//   the link one-way, in the direction they point.
// - Spaces are empty. The picture ends at its first blank line after the
//   first drawn one (blank lines before it are skipped).
//
// The nodes are made in reading order: top row first, left to right. The
// links named by attribute lines (below) are made first, in the order of
// those lines; the rest follow in reading order: from each node the links
// not made yet, starting east and going clockwise. A link runs from the
// node it was found from unless its attribute line turns it round; a
// one-way link in its arrows' direction. (The order of the records in the
// route data follows, and a search visits them in that order.)
//
// Attribute lines follow the picture, one a link: `X-Y` names the link
// between nodes X and Y (and makes a two-way link run from X to Y), then
// any of `class=` a road class by its data-generator name (expressway,
// ramp, national, provincial, county, city-main, city-minor, roundabout;
// city-minor by default), `name=` the road's name (UTF-8, no spaces), and
// `speed=` its speed limit in km/h (the class's by default). A line
// beginning `*` instead of a link sets what every link takes where its own
// line does not. A `#` begins a comment to the end of its line.
//
// Anything else is refused with the row and column where it is (rows and
// columns, in bytes, of the text, from 1): an unknown character, a line
// that ends in nothing or forks, arrows that disagree, a node drawn twice,
// a link from a node to itself, two links between one pair of nodes, and
// an attribute line naming no link or holding an unknown word.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "testsupport/route/RouteDataFixture.h"

namespace tamor_test {

struct RoutePictureScale {
    int32_t column = 100;  // units east per character
    int32_t row = 100;     // units north per line
    int32_t x0 = 0;        // where the westmost node column lies
    int32_t y0 = 0;        // where the southmost node row lies
};

class RoutePicture {
public:
    // Adds the picture's nodes and links to the builder; false with Error()
    // set (and the builder untouched) when the picture is refused.
    bool Draw(const std::string& text, RegionBuilder* builder, const RoutePictureScale& scale = {});

    // "row R, column C: what" of the refusal.
    const std::string& Error() const { return error_; }

    // The builder's index of the node drawn as `name`; -1 for none.
    int Node(char name) const;
    // The builder's index of the link between the two nodes (either order);
    // -1 for none.
    int Link(char a, char b) const;

private:
    std::map<char, int> nodes_;
    std::map<std::pair<char, char>, int> links_;
    std::string error_;
};

}  // namespace tamor_test
