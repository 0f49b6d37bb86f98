/*
 * Checks how CVStyleSet turns style files and a resource pack into tables that are looked up by
 * file index, level, style id and kind. The first two tests lay out StyFile values in memory
 * through StyleFileBytes and hand the bytes to LoadStyleFileBytes, so no folder is needed. The
 * later tests write the default set into a temporary folder; the full load there goes pack first,
 * then the tables inside the pack, then the style files. Damaged input is covered by cut files,
 * flipped bits and a missing file.
 */
#include "framework/style/StyleSet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testsupport/TempDir.h"
#include "tools/datagen/StyleWriter.h"
#include "vi/vos/VOS.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVString;
using namespace tamor_datagen;

// Each UTF-16 unit is narrowed to one char. That keeps ASCII names such as "MapRes/a.gif" intact
// but mangles wider characters, so it suits file names and failure messages only.
std::string Text(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetAt(i));
    return out;
}

// A file with one mode, a light background and levels 1 and 2; each case
// adds what it is about.
StyFile SmallFile() {
    StyFile f;
    StyMode m;
    m.background = StyColour(10, 20, 30, 255);
    m.levels.assign(2, StyLevel());
    // Both levels start without groups, so a case that adds none tests empty level tables.
    // levels[0] is level 1 and levels[1] is level 2.
    f.modes.push_back(m);
    return f;
}

// The loader answers 1 for success, which becomes a bool here. The bytes live only for this call,
// so the set must have taken what it needs before Load returns: the checks run after b is gone.
bool Load(CVStyleSet& set, const StyFile& f, int index = 0, int mode = 0, float factor = 1.0f) {
    const StyleBytes b = StyleFileBytes(f);
    return set.LoadStyleFileBytes(index, b.data(), static_cast<unsigned>(b.size()), mode, factor) == 1;
}

class StyleSetTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test goes on without VOSInit.
    void SetUp() override { ASSERT_EQ(_tamor_vi::VOSInit(), 1); }
};

// Each row changes the small file through build, loads it under its own file index, mode and
// factor, and inspects the set through check. A new case needs a new row but no change to the loop
// at the end.
TEST_F(StyleSetTest, HandBuiltFilesReadAsLaidOut) {
    // case | the file | what the tables hold afterwards
    struct Case {
        const char* what;
        std::function<void(StyFile&)> build;
        int fileIndex;
        int mode;
        float factor;
        std::function<void(const CVStyleSet&)> check;
    };
    const Case cases[] = {
        // what | build | file index | mode | factor | check
        {"a mode at or above M reads mode 0",
         [](StyFile& f) {
             // With two modes the valid numbers are 0 and 1, so mode 2 is past the end. Red tells
             // the modes apart: 10 / 255 means mode 0 was read, 200 / 255 would mean the added
             // one.
             StyMode other = f.modes[0];
             other.background = StyColour(200, 0, 0, 255);
             f.modes.push_back(other);
         },
         0, 2, 1.0f, [](const CVStyleSet& s) { EXPECT_FLOAT_EQ(s.GetBackColor(0).red, 10 / 255.0f); }},
        {"mode 1 of two",
         [](StyFile& f) {
             StyMode other = f.modes[0];
             other.background = StyColour(200, 0, 0, 255);
             f.modes.push_back(other);
         },
         0, 1, 1.0f, [](const CVStyleSet& s) { EXPECT_FLOAT_EQ(s.GetBackColor(0).red, 200 / 255.0f); }},
        {"G = 0: an empty level table", [](StyFile&) {}, 0, 0, 1.0f,
         [](const CVStyleSet& s) {
             // Both levels count although neither has a group: an empty level is still a level.
             EXPECT_EQ(s.GetLevelCount(0), 2);
             EXPECT_EQ(s.GetStyleIdCount(0, 1), 0);
         }},
        {"groups (2, 0, 1)",
         [](StyFile& f) {
             // Five areas with ids 1 to 5 give the groups something to name. The groups take 1, 1
             // and 3 of them, so a reader that loses its place between groups shows up as a wrong
             // size or a wrong last id.
             for (uint16_t id = 1; id <= 5; ++id) {
                 StyArea a;
                 a.id = id;
                 a.fill = id;
                 f.areas.push_back(a);
             }
             f.modes[0].levels[0] = {{100, {1}}, {101, {2}}, {102, {3, 4, 5}}};
         },
         0, 0, 1.0f,
         [](const CVStyleSet& s) {
             EXPECT_EQ(s.GetStyleIdCount(0, 1), 3);
             ASSERT_NE(s.GetRecordIds(0, 1, 102), nullptr);
             EXPECT_EQ(s.GetRecordIds(0, 1, 102)->GetSize(), 3);
             EXPECT_EQ((*s.GetRecordIds(0, 1, 102))[2], 5);
             EXPECT_EQ(s.GetRecordIds(0, 1, 101)->GetSize(), 1);
         }},
        {"K = 8 reads kinds 0 to 5",
         [](StyFile& f) {
             StyText t;
             t.id = 7;
             f.texts.push_back(t);
             // Two extra kinds on top of the six known ones make K = 8. The text record still has
             // to be found, so the reader must pass over kinds it does not know instead of
             // refusing the file.
             f.extraKinds = {{3, 9}, {2, 4}};
         },
         0, 0, 1.0f,
         [](const CVStyleSet& s) {
             EXPECT_EQ(s.GetRecordCount(0, kStyleKindText), 1);
             EXPECT_EQ(s.GetRecord(0, 0xF000), nullptr);
         }},
        {"widths 1/3 kept, 4/2 with factor 1.5 become 6/3; text sizes scale",
         [](StyFile& f) {
             // Factor 1.5 leaves thin at 1 and 3 but turns wide's 4 and 2 into 6 and 3. A width2
             // of 3 stays while a width2 of 2 grows, so the choice cannot rest on width2 being
             // small. The text size goes from 12 to 18.
             StyLine thin, wide;
             thin.id = 1, thin.width = 1, thin.width2 = 3;
             wide.id = 2, wide.width = 4, wide.width2 = 2;
             f.lines = {thin, wide};
             StyText t;
             t.id = 3, t.size = 12;
             f.texts.push_back(t);
         },
         0, 0, 1.5f,
         [](const CVStyleSet& s) {
             const tagStyleLine* thin = static_cast<const tagStyleLine*>(s.GetRecord(0, 1));
             const tagStyleLine* wide = static_cast<const tagStyleLine*>(s.GetRecord(0, 2));
             ASSERT_TRUE(thin && wide);
             EXPECT_EQ(thin->width, 1);
             EXPECT_EQ(thin->width2, 3);
             EXPECT_EQ(wide->width, 6);
             EXPECT_EQ(wide->width2, 3);
             EXPECT_EQ(static_cast<const tagStyleText*>(s.GetRecord(0, 3))->size, 18);
         }},
        {"an empty icon name gets no folder, suffix or stretch",
         [](StyFile& f) {
             StyIcon i;
             // With a name, this flag and a left stretch of 4 would give stretch 1 and stretchLeft
             // 4, as the next case shows. The empty name has to win over both.
             i.id = 1, i.flags = 1;
             i.stretch[0] = 4;
             f.icons.push_back(i);
         },
         0, 0, 1.0f,
         [](const CVStyleSet& s) {
             const tagStyleIcon* i = static_cast<const tagStyleIcon*>(s.GetRecord(0, 1));
             ASSERT_TRUE(i);
             EXPECT_TRUE(i->name.IsEmpty());
             EXPECT_EQ(i->image.stretch, 0);
             EXPECT_EQ(i->image.stretchLeft, 0);
         }},
        {"\"a\" format 1 in navdaytrafficstyle.sty: kind 0 and kind 5 folders",
         [](StyFile& f) {
             StyIcon i;
             i.id = 1, i.name = "a", i.format = 1, i.flags = 1;
             // The stretch values are told apart by position: index 0 comes back as stretchLeft
             // and index 3 as stretchBottom. Two different numbers catch a swapped order.
             i.stretch[0] = 4, i.stretch[3] = 9;
             StyTexture t;
             t.id = 2, t.name = "a", t.format = 1, t.overlay = StyColour(1, 2, 3, 4);
             f.icons.push_back(i);
             f.textures.push_back(t);
         },
         5, 0, 1.0f,
         [](const CVStyleSet& s) {
             // The texture record is read back as a tagStyleIcon too; kind tells the two apart.
             // The same name "a" lands in a folder that depends on the kind, while format 1 gives
             // the suffix .gif for both.
             const tagStyleIcon* i = static_cast<const tagStyleIcon*>(s.GetRecord(5, 1));
             const tagStyleIcon* t = static_cast<const tagStyleIcon*>(s.GetRecord(5, 2));
             ASSERT_TRUE(i && t);
             EXPECT_EQ(Text(i->name), "NavDayTrafficRes/a.gif");
             EXPECT_EQ(i->image.stretch, 1);
             EXPECT_EQ(i->image.stretchLeft, 4);
             EXPECT_EQ(i->image.stretchBottom, 9);
             EXPECT_EQ(t->kind, kStyleKindTexture);
             EXPECT_EQ(Text(t->name), "MapRes/a.gif");
             EXPECT_EQ(static_cast<unsigned>(t->image.overlayColour), StyColour(1, 2, 3, 4));
         }},
        {"a record longer than its layout; a later id replaces an earlier",
         [](StyFile& f) {
             StyArea a, b;
             a.id = 4, a.fill = 1;
             b.id = 4, b.fill = 2;
             f.areas = {a, b};
             // The area records now take more bytes than their fields need. The reader has to
             // advance by the size the file states: stepping by its own layout would look for b in
             // the tail of a, and fill 2 would not come back.
             f.recordSize[2] = 16;
         },
         0, 0, 1.0f,
         [](const CVStyleSet& s) {
             EXPECT_EQ(s.GetRecordCount(0, kStyleKindArea), 1);
             EXPECT_EQ(static_cast<const tagStyleArea*>(s.GetRecord(0, 4))->fillColour, 2);
         }},
    };
    // A new set per row keeps the records of one case out of the next. SCOPED_TRACE names the row
    // in a failure message. A failed load ends the whole test, so the rows after it do not run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StyFile f = SmallFile();
        c.build(f);
        CVStyleSet set;
        ASSERT_TRUE(Load(set, f, c.fileIndex, c.mode, c.factor));
        c.check(set);
    }
}

TEST_F(StyleSetTest, RefusesFilesThatDoNotHoldTogether) {
    StyFile f = SmallFile();
    f.modes.clear();  // M = 0
    CVStyleSet set;
    EXPECT_FALSE(Load(set, f));

    // Every cut of a good file, and a mode offset pointing past the end.
    StyFile good = SmallFile();
    // A line record and a group in level 2 give the file contents beyond its headers, so cuts can
    // fall inside these as well.
    StyLine l;
    l.id = 1;
    good.lines.push_back(l);
    good.modes[0].levels[1] = {{5, {1}}};
    const StyleBytes b = StyleFileBytes(good);
    // n stops one short of the full size, so even a file that lacks just its last byte has to be
    // refused. A new set for each length rules out leftovers from an earlier attempt.
    for (std::size_t n = 0; n < b.size(); ++n) {
        CVStyleSet s;
        EXPECT_EQ(s.LoadStyleFileBytes(0, b.data(), static_cast<unsigned>(n), 0, 1.0f), 0) << n << " bytes";
    }
    // Single flipped bits of a whole default file: loaded or refused, never
    // read past the end.
    const StyleBytes day = StyleFileBytes(DefaultStyleFiles()[0].second);
    // Bytes 64 to 599 are changed one by one, later ones every 31st, which keeps the run short. As
    // 31 is no multiple of 8, the flipped bit changes from step to step: byte 600 gets bit 0, byte
    // 631 gets bit 7.
    for (std::size_t at = 64; at < day.size(); at += at < 600 ? 1 : 31) {
        StyleBytes flipped = day;
        flipped[at] ^= static_cast<unsigned char>(1u << (at % 8));
        CVStyleSet s;
        s.LoadStyleFileBytes(0, flipped.data(), static_cast<unsigned>(flipped.size()), 0, 1.0f);
        // The load's answer is ignored, since either outcome is allowed. The lookup then goes
        // through whatever was loaded, so a damaged reference that got past the loader would be
        // followed here.
        s.GetStyle(201, 18, kStyleKindLine, 0);
    }
    StyleBytes far = b;
    far[73] = 0xFF;
    CVStyleSet s;
    EXPECT_EQ(s.LoadStyleFileBytes(0, far.data(), static_cast<unsigned>(far.size()), 0, 1.0f), 0);
}

TEST_F(StyleSetTest, DefaultSetLoadsFromAFolder) {
    tamor_test::TempDir dir;
    std::string error;
    ASSERT_TRUE(WriteDefaultStyleSet(dir.path(), &error)) << error;
    CVStyleSet set;
    // No trailing separator: one is added.
    ASSERT_EQ(set.LoadResPack(CVString(dir.path().c_str())), 1);
    // LoadExtStyle takes no folder: its tables are entries of the pack that LoadResPack has just
    // opened, so it has to come second.
    ASSERT_EQ(set.LoadExtStyle(), 1);
    ASSERT_EQ(set.LoadStyleFiles(CVString(dir.path().c_str()), 0, 1.0f), 1);
    EXPECT_EQ(set.GetHeaderValue2(), 102);  // the last file read: a night style
    // A file that StyleFileIsRead leaves out still has an index, with a level count of 0.
    for (int i = 0; i < kStyleFileCount; ++i) EXPECT_EQ(set.GetLevelCount(i), StyleFileIsRead(i) ? 20 : 0) << i;
    // Buildings only from level 18; night dimming at level 3 of file 7.
    EXPECT_EQ(set.GetStyle(111, 17, kStyleKindArea3D, 0), nullptr);
    EXPECT_NE(set.GetStyle(111, 18, kStyleKindArea3D, 0), nullptr);
    EXPECT_NE(set.GetStyle(20085, 3, kStyleKindArea, 7), nullptr);
    // Roads: thin at low levels, wider bands with casing higher up.
    const tagStyleLine* low = static_cast<const tagStyleLine*>(set.GetStyle(201, 5, kStyleKindLine, 0));
    const tagStyleLine* high = static_cast<const tagStyleLine*>(set.GetStyle(201, 18, kStyleKindLine, 0));
    ASSERT_TRUE(low && high);
    EXPECT_EQ(low->width, 1);
    EXPECT_GT(high->width, 10);
    EXPECT_EQ(high->flags & 1, 1);
    // Every image a record names is in the pack.
    for (int i = 0; i < kStyleFileCount; ++i)
        for (int level = 1; level <= set.GetLevelCount(i); ++level)
            for (int id : {201, 221, 303, 401, 501}) {
                // A style need not have both kinds at each level, so a null is passed over. For a
                // record that is found, a size above 0 shows that its full name, folder and suffix
                // included, matches an entry of the pack.
                for (int kind : {kStyleKindIcon, kStyleKindTexture}) {
                    const tagStyleIcon* r = static_cast<const tagStyleIcon*>(set.GetStyle(id, level, kind, i));
                    if (r) {
                        EXPECT_GT(set.GetPack().GetFileSize(r->name), 0) << Text(r->name);
                    }
                }
            }
    // The shield of national roads stretches.
    const tagStyleIcon* shield = static_cast<const tagStyleIcon*>(set.GetStyle(303, 12, kStyleKindIcon, 4));
    ASSERT_TRUE(shield);
    EXPECT_EQ(Text(shield->name), "NavDayMapRes/shield_g.png");
    EXPECT_EQ(shield->image.stretch, 1);
    // "imgres.cfg" names "/location.png": the entry "location.png".
    ASSERT_NE(set.GetImage(1), nullptr);
    EXPECT_EQ(Text(set.GetImage(1)->name), "location.png");
    // Line style numbers start at 60, so the count up to and including the last is last - 60 + 1,
    // that is last - 59: a last number of 80 would give 21.
    EXPECT_EQ(set.GetLineStyleCount(), kLastLineStyle - 59);
    // The overlay layers' point styles each name an image that the pack holds.
    for (int n : {20, 26, 27, 28, 29, 30, 46, 47, 48, 60, 62, 63, 64, 65, kArrowStripPointStyle}) {
        // Follows the chain from number to picture: the point style's srcID is an image number,
        // and the image's name is an entry of the pack. Each link is asserted before the next one
        // uses it.
        const tagPointStyle* p = set.GetPointStyle(n);
        ASSERT_NE(p, nullptr) << n;
        const tagStyleIcon* image = set.GetImage(p->srcID);
        ASSERT_NE(image, nullptr) << n;
        EXPECT_GT(set.GetPack().GetFileSize(image->name), 0) << n;
    }
    EXPECT_EQ(set.GetPointStyle(31)->srcID, 0);  // a number without an image
    // The accuracy circle's fill is translucent, its border opaque.
    ASSERT_TRUE(set.GetLineStyle(69) && set.GetLineStyle(71));
    // The top byte of a packed colour is its opacity: 63 of 255 is about a quarter.
    EXPECT_EQ(set.GetLineStyle(69)->colour >> 24, 63u);
    EXPECT_EQ(set.GetLineStyle(71)->colour >> 24, 255u);
    // The guide line is solid; the textured line names the arrow strip.
    ASSERT_NE(set.GetLineStyle(kGuideLineStyle), nullptr);
    EXPECT_EQ(set.GetLineStyle(kGuideLineStyle)->dashstyle, 0);
    ASSERT_NE(set.GetLineStyle(kTexturedLineStyle), nullptr);
    // dashstyle is 0 for the solid line above, while here it holds the number of a point style,
    // one of those checked in the loop before.
    EXPECT_EQ(set.GetLineStyle(kTexturedLineStyle)->dashstyle, kArrowStripPointStyle);
}

TEST_F(StyleSetTest, MissingStyleFileFailsTheLoad) {
    tamor_test::TempDir dir;
    std::string error;
    ASSERT_TRUE(WriteDefaultStyleSet(dir.path(), &error)) << error;
    // The folder is complete up to this point, so the one removed file accounts for the 0 below.
    std::remove(dir.file("navnightsatellitestyle.sty").c_str());
    CVStyleSet set;
    EXPECT_EQ(set.LoadStyleFiles(CVString(dir.path().c_str()), 0, 1.0f), 0);
}

}  // namespace
