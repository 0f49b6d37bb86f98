/*
 * Checks RoutePicture from both sides: what a picture builds, and how a bad one is refused. The
 * first test draws a town, builds the same network by direct RegionBuilder calls, writes both with
 * RouteDataDir and compares the resulting files byte for byte, so the order of nodes and links
 * counts as well as their values. The second runs a table of faulty pictures, expecting the exact
 * message and an untouched builder for each.
 */
#include "testsupport/route/RoutePicture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "testsupport/TempDir.h"

namespace tamor_test {
namespace {

// Every file below a folder by its relative name, with its bytes.
std::map<std::string, std::string> FilesBelow(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        // Keyed by the path relative to the folder, so that two data sets in different folders
        // compare equal when their contents do.
        files[std::filesystem::relative(e.path(), dir).string()] = tamor_test::ReadFileText(e.path().string());
    }
    return files;
}

// A one-way street drawn each way, a diagonal, a corner, and attribute
// lines: the default speed, and one that turns a two-way link round.
const char* kTown = R"(
A-----B----<----C
|      \        |
|       \       |
D--->----E------F--
                  |
                  G

* speed=30
A-B class=city-main name=长街 speed=40
E-B name=斜街   # drawn from B
)";

TEST(RoutePictureTest, WritesTheRouteDataOfTheSameNetworkBuiltByHand) {
    RegionBuilder drawn;
    RoutePicture pic;
    ASSERT_TRUE(pic.Draw(kTown, &drawn, {100, 100, 400, 400})) << pic.Error();

    RegionBuilder hand;
    // The origin (400, 400) belongs to column A and row G. B is 6 characters east of A, so x = 400
    // + 6 * 100 = 1000; the top row is 5 lines above G, so y = 400 + 5 * 100 = 900.
    const int a = hand.Node(400, 900), b = hand.Node(1000, 900), c = hand.Node(2000, 900);
    const int d = hand.Node(400, 600), e = hand.Node(1300, 600), f = hand.Node(2000, 600);
    const int g = hand.Node(2200, 400);
    // The links of attribute lines first, then the rest in reading order.
    hand.Link(a, b, RoadClass::CityMain, false, "长街");
    hand.Model().links.back().speedLimit = 40;
    hand.Link(e, b, RoadClass::CityMinor, false, "斜街");
    hand.Link(a, d);
    hand.Link(c, b, RoadClass::CityMinor, true);
    hand.Link(c, f);
    hand.Link(d, e, RoadClass::CityMinor, true);
    hand.Link(e, f);
    hand.Link(f, g, RoadClass::CityMinor, false, "", {{2200, 600}});
    // Starts at 1 because link 0, A-B, has a speed of its own; the others take the 30 of the `*`
    // line.
    for (std::size_t i = 1; i < hand.Model().links.size(); ++i) hand.Model().links[i].speedLimit = 30;

    RouteDataDir fromPicture, byHand;
    ASSERT_TRUE(fromPicture.Write(drawn.Model()));
    ASSERT_TRUE(byHand.Write(hand.Model()));
    const auto files = FilesBelow(byHand.Path());
    // Two empty folders would compare equal, so the comparison below needs at least one file.
    ASSERT_FALSE(files.empty());
    EXPECT_TRUE(FilesBelow(fromPicture.Path()) == files) << "the route data differs";

    // The names lead to the builder's indexes.
    EXPECT_EQ(pic.Node('E'), e);
    EXPECT_EQ(pic.Node('X'), -1);
    // B-C is link 3: A-B and E-B come first by their attribute lines, then A-D. The pair is given
    // here against the arrow, and G-F below against the drawn direction, to cover lookup in either
    // order.
    EXPECT_EQ(pic.Link('B', 'C'), 3);
    EXPECT_EQ(pic.Link('G', 'F'), 7);
    EXPECT_EQ(pic.Link('A', 'F'), -1);
}

TEST(RoutePictureTest, RefusesWhatItCannotReadWithWhereItIs) {
    // picture | error
    const struct {
        // Each picture opens with a newline, so its first drawn line is row 2.
        const char* picture;
        const char* error;
    } cases[] = {
        {"\nA--x--B\n", "row 2, column 4: an unknown character 'x'"},
        {"\nA--a--B\n", "row 2, column 4: an unknown character 'a'"},
        {"\nA--\t--B\n", "row 2, column 4: an unknown character byte 0x09"},
        {"\nA--长--B\n", "row 2, column 4: an unknown character byte 0xE9"},
        {"\nA---   \n", "row 2, column 4: a line that ends in nothing"},
        {"\nA--\n  |\n  |\n", "row 4, column 3: a line that ends in nothing"},
        {"\nA--\n  |\\\n  B C\n", "row 2, column 3: a line that forks"},
        {"\nA->-<-B\n", "row 2, column 5: arrows pointing against each other"},
        {"\nA--B  A\n", "row 2, column 7: node A drawn twice"},
        {"\nA  --  B\n", "row 2, column 4: a line between no nodes"},
        {"\nA--+\n|  |\n+--+\n", "row 2, column 2: a link from A to itself"},
        {"\nA---B\n|   |\n+---+\n", "row 3, column 1: a second link between A and B"},
        {"\n\n \n", "row 1, column 1: no picture"},
        {"\nA--B\n\nA-C\n", "row 4, column 1: not a link of the picture: \"A-C\""},
        {"\nA--B  C\n\nA-C\n", "row 4, column 1: no link between A and C"},
        {"\nA--B\n\nB-A lanes=2\n", "row 4, column 5: an unknown word \"lanes=2\""},
        {"\nA--B\n\nB-A class=lane\n", "row 4, column 5: an unknown road class \"lane\""},
        {"\nA--B\n\nB-A speed=fast\n", "row 4, column 5: not a speed in km/h: \"fast\""},
        {"\nA--B\n\nB-A\nA-B\n", "row 5, column 1: a second attribute line for A-B"},
        {"\nA--B\n\n* speed=30\n* speed=40\n", "row 5, column 1: a second `*` line"},
    };
    for (const auto& c : cases) {
        RegionBuilder b;
        RoutePicture pic;
        EXPECT_FALSE(pic.Draw(c.picture, &b)) << c.picture;
        EXPECT_EQ(pic.Error(), c.error) << c.picture;
        // A refusal must come before anything is added, even where the fault is in an attribute
        // line after a good picture.
        EXPECT_TRUE(b.Model().nodes.empty() && b.Model().links.empty()) << "the builder was changed: " << c.picture;
    }
}

}  // namespace
}  // namespace tamor_test
