// The panorama description record: what a description object fills, what
// hostile objects leave, and the street vectors built from the neighbours.
#include "framework/mapdata/street/QVSDescription.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vi/vos/vbase/VCMMap.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

// Keeps the low seven bits of each unit, so the result is exact for ASCII text only, which is what
// the tests below compare.
std::string DescText(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetBuffer()[i] & 0x7F);
    return out;
}

CVString Wide(const std::string& utf8) {
    CVString s;
    _tamor_vi::CVCMMap::Utf8ToString(s, reinterpret_cast<const unsigned char*>(utf8.data()),
                                     static_cast<int>(utf8.size()));
    return s;
}

// Parses JSON text (UTF-8) into a record; -1 when the text is no object.
int ParseJson(const std::string& json, CQVSDescription& d) {
    // The -1 comes from here and not from Parse, so a test can tell text that is no JSON object
    // from a description that Parse refuses with 0.
    CVBundle b;
    if (!b.InitWithString(Wide(json))) return -1;
    return d.Parse(b);
}

TEST(PanoramaDescription, FieldsOfADescriptionObject) {
    CQVSDescription d;
    ASSERT_EQ(ParseJson(R"({"ID":"p-17","Type":"street","Version":"3","X":1234567,"Y":-199,"Z":50,
        "NorthDir":12.5,"MoveDir":-3,"rname":"Ring Road","error":0,
        "Topo":[{"TopoID":"p-18","TopoType":"road","rname":"Ring Road","X":1240000,"Y":500,"Z":0,"TopoDir":90},
                {"TopoID":"p-16","X":1230000}]})",
                        d),
              1);
    EXPECT_EQ(DescText(d.ID), "p-17");
    EXPECT_EQ(DescText(d.Type), "street");
    EXPECT_EQ(DescText(d.Version), "3");
    // Raw coordinates are divided by 100 and lose their fraction: 1234567 gives 12345, -199 gives
    // -1 and 50 gives 0. The neighbours' coordinates go the same way, 1240000 to 12400.
    EXPECT_EQ(d.X, 12345);
    EXPECT_EQ(d.Y, -1) << "truncated toward zero";
    EXPECT_EQ(d.Z, 0);
    EXPECT_FLOAT_EQ(d.NorthDir, 12.5f);
    EXPECT_FLOAT_EQ(d.MoveDir, -3.0f);
    EXPECT_EQ(DescText(d.rname), "Ring Road");
    ASSERT_EQ(d.Topo.GetSize(), 2);
    EXPECT_EQ(DescText(d.Topo[0].TopoID), "p-18");
    EXPECT_EQ(DescText(d.Topo[0].TopoType), "road");
    EXPECT_EQ(d.Topo[0].X, 12400);
    EXPECT_EQ(d.Topo[0].Y, 5);
    EXPECT_FLOAT_EQ(d.Topo[0].TopoDir, 90.0f);
    EXPECT_EQ(DescText(d.Topo[1].TopoID), "p-16");
    // A coordinate that is absent reads as 0, while an absent direction reads as -1, which keeps
    // it apart from a real direction of 0.
    EXPECT_EQ(d.Topo[1].Y, 0);
    EXPECT_FLOAT_EQ(d.Topo[1].TopoDir, -1.0f) << "no TopoDir";

    // A second parse starts from an empty record.
    ASSERT_EQ(ParseJson(R"({"ID":"x"})", d), 1);
    // The record still held two neighbours and a position from the first parse, so these zeros
    // show that Parse clears what the new text does not mention.
    EXPECT_EQ(d.Topo.GetSize(), 0);
    EXPECT_EQ(d.X, 0);
    EXPECT_EQ(d.NorthDir, 0.0f);
}

TEST(PanoramaDescription, ErrorsAndHostileObjects) {
    // case, JSON, parse result, error, ID, X, NorthDir, neighbours
    const struct {
        const char* what;
        const char* json;
        int result;
        int error;
        const char* id;
        int x;
        float north;
        int topo;
    } cases[] = {
        {"a failed description", R"({"error":404,"ID":"p","X":500})", 0, 404, "", 0, 0, 0},
        {"error 0", R"({"error":0,"ID":"x"})", 1, 0, "x", 0, 0, 0},
        {"error of another type", R"({"error":"404","ID":"x"})", 1, 0, "x", 0, 0, 0},
        {"ID as a number", R"({"ID":17,"X":100})", 1, 0, "", 1, 0, 0},
        {"X as a string", R"({"ID":"a","X":"1234567"})", 1, 0, "a", 0, 0, 0},
        {"a huge X", R"({"ID":"a","X":1e300})", 1, 0, "a", 2147483647 / 100, 0, 0},
        {"a huge negative X", R"({"ID":"a","X":-1e300})", 1, 0, "a", (-2147483647 - 1) / 100, 0, 0},
        {"a huge NorthDir", R"({"ID":"a","NorthDir":1e300})", 1, 0, "a", 0, 0, 0},
        {"Topo as an object", R"({"ID":"a","Topo":{"TopoID":"b"}})", 1, 0, "a", 0, 0, 0},
        {"Topo of numbers", R"({"ID":"a","Topo":[1,2]})", 1, 0, "a", 0, 0, 0},
        {"Topo element of wrong types", R"({"ID":"a","Topo":[{"TopoID":5,"X":"1","TopoDir":"e"}]})", 1, 0, "a", 0, 0,
         1},
    };
    // A number beyond the int range is clamped before the division, so 1e300 ends as 2147483647 /
    // 100 = 21474836. A NorthDir too large for a float is not clamped but reads as 0. A member of
    // the wrong type counts as absent and does not fail the parse.
    for (const auto& c : cases) {
        CQVSDescription d;
        EXPECT_EQ(ParseJson(c.json, d), c.result) << c.what;
        EXPECT_EQ(d.error, c.error) << c.what;
        EXPECT_EQ(DescText(d.ID), c.id) << c.what;
        EXPECT_EQ(d.X, c.x) << c.what;
        EXPECT_EQ(d.NorthDir, c.north) << c.what;
        EXPECT_EQ(d.Topo.GetSize(), c.topo) << c.what;
        // Only the case with one badly typed neighbour gets in here: the object still counts as a
        // neighbour, but its members keep their defaults.
        for (int i = 0; i < d.Topo.GetSize(); ++i) {
            EXPECT_TRUE(d.Topo[i].TopoID.IsEmpty()) << c.what;
            EXPECT_EQ(d.Topo[i].X, 0) << c.what;
            EXPECT_EQ(d.Topo[i].TopoDir, -1.0f) << c.what;
        }
    }
    // Cut JSON is no object at all.
    CQVSDescription d;
    EXPECT_EQ(ParseJson(R"({"ID":"a","Topo":[{"TopoID":"b")", d), -1);
}

TEST(PanoramaDescription, StreetVectorsTowardsTheNeighbours) {
    CQVSDescription d;
    // After the division the centre is (1000, 2000). The neighbours lie at (1030, 2040), (41000,
    // 2000) and (900, 1900), which makes the offsets (30, 40), (40000, 0) and (-100, -100).
    ASSERT_EQ(ParseJson(R"({"ID":"c","X":100000,"Y":200000,"Topo":[
        {"TopoID":"e","rname":"East Street","X":103000,"Y":204000,"TopoDir":37.5},
        {"TopoID":"far","rname":"Far","X":4100000,"Y":200000},
        {"TopoID":"w","rname":"A name of more than twenty-two units","X":90000,"Y":190000}]})",
                        d),
              1);
    CQVSDDataVectorEntity entity;
    ASSERT_EQ(entity.Build(d), 0);
    ASSERT_EQ(entity.elements.GetSize(), 1);
    const CQVSDDataVectorElement& e = *entity.elements[0];
    // The neighbour 40,000 units away does not fit the 16-bit polyline.
    ASSERT_EQ(e.count, 2);
    // The neighbour that does not fit leaves no gap, so the third one in the text becomes vector
    // 1.
    ASSERT_EQ(e.vectors.GetSize(), 2);

    const CQVDBStreetVector& east = *e.vectors[0];
    EXPECT_EQ(east.kind, QV_GEO_STREET_VECTOR);
    EXPECT_EQ(DescText(LableTextString(east.text)), "East Street");
    EXPECT_FLOAT_EQ(east.floatValue, 37.5f);
    EXPECT_EQ(east.value0, 10604);
    EXPECT_EQ(east.value1, 10602);
    EXPECT_EQ(east.value2, 10605);
    EXPECT_EQ(east.value3, 10606);
    EXPECT_EQ(east.polyline.value, 10501);
    ASSERT_EQ(east.polyline.GetPointCount(), 2);
    // Points are offsets from the panorama, so the first is the origin. Each point takes three
    // values, which is why the second one starts at index 3.
    const int16_t* p = east.polyline.GetPoints();
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[3], 30);
    EXPECT_EQ(p[4], 40);

    const CQVDBStreetVector& west = *e.vectors[1];
    EXPECT_EQ(LableTextLength(west.text), 22) << "cut, with room for the terminator";
    EXPECT_EQ(DescText(LableTextString(west.text)), "A name of more than tw");
    EXPECT_EQ(west.text[22], 0);
    EXPECT_FLOAT_EQ(west.floatValue, -1.0f);
    EXPECT_EQ(west.polyline.GetPoints()[3], -100);
    EXPECT_EQ(west.polyline.GetPoints()[4], -100);

    // Without neighbours, or with none that fits, nothing is built.
    CQVSDescription lone;
    // The same entity serves the next three builds, so it also shows that a build can succeed
    // after two that returned -1.
    ASSERT_EQ(ParseJson(R"({"ID":"c","X":100000})", lone), 1);
    CQVSDDataVectorEntity none;
    EXPECT_EQ(none.Build(lone), -1);
    EXPECT_EQ(none.elements.GetSize(), 0);
    CQVSDescription far;
    // The centre has no coordinates and so lies at (0, 0). The offset is -3276900 / 100 = -32769,
    // one below what 16 bits hold.
    ASSERT_EQ(ParseJson(R"({"ID":"c","Topo":[{"X":-3276900}]})", far), 1);
    EXPECT_EQ(none.Build(far), -1);
    CQVSDescription edge;
    // Both offsets sit exactly on the 16-bit limits, -32768 and 32767, and must still be accepted.
    ASSERT_EQ(ParseJson(R"({"ID":"c","Topo":[{"X":-3276800,"Y":3276700}]})", edge), 1);
    ASSERT_EQ(none.Build(edge), 0);
    EXPECT_EQ(none.elements[0]->vectors[0]->polyline.GetPoints()[3], -32768);
    EXPECT_EQ(none.elements[0]->vectors[0]->polyline.GetPoints()[4], 32767);
}

TEST(PanoramaDescription, HeadingAndName) {
    EXPECT_EQ(QVSDHeading(350.0f), 35000);
    // Degrees become hundredths and are cut toward zero: -12.345 makes -1234.5 and then -1234.
    // Values too large for an int stop at its maximum, as the next line checks.
    EXPECT_EQ(QVSDHeading(-12.345f), -1234);
    EXPECT_EQ(QVSDHeading(1e30f), 2147483647);
    char name[64];
    EXPECT_EQ(QVSDPanoramaName(CVString("01000200001309241009124335J"), name), 1);
    EXPECT_STREQ(name, "01000200001309241009124335J");
    // The longest name that fits is 63 characters, since the 64th byte is needed for the
    // terminator.
    EXPECT_EQ(QVSDPanoramaName(CVString(std::string(63, 'a').c_str()), name), 1);
    EXPECT_EQ(QVSDPanoramaName(CVString(std::string(64, 'a').c_str()), name), 0) << "no room for the terminator";
    // The call before left 63 letters in the buffer, so a zero here shows that a refused name
    // empties it and does not leave the old one standing.
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(QVSDPanoramaName(CVString(), name), 0);
}

}  // namespace
