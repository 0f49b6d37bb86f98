/*
 * Drives CVStyle through its life: created by the component registry, loaded from a folder, asked
 * for records and images, then switched to a new set after an update. WriteSmallSet builds a
 * folder with known values, and most tests compare results with them. Updates run through
 * messages: kStyleDataEvent posted with 0 starts a merge and a reload, and the same event with 1
 * reports a loaded set. Delivery needs MainQueue to be run, so the tests must be on the main
 * thread. The last test measures how well the default shield texts can be read.
 */
#include "framework/style/Style.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/component/VComponentRegistry.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/ImageWriter.h"
#include "tools/datagen/StyleWriter.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVString;
using namespace tamor_datagen;
using tamor_platform::MainQueue;

constexpr int kBoundMs = 60000;  // safety bound, never reached when delivery works

// The bytes carry no closing zero, so "jpeg bytes" becomes an entry of exactly 10 bytes.
StyleBytes StyleB(const std::string& s) { return StyleBytes(s.begin(), s.end()); }

// A 100 x 50 RGBA picture whose pixel (x, y) is (x, y, 7, 255).
StyleBytes Picture() {
    std::vector<unsigned char> rgba(100 * 50 * 4);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) {
            // Four bytes a pixel and rows without gaps: pixel (2, 1) starts at (100 + 2) * 4 =
            // 408. x stays below 100 and y below 50, so both fit a byte and a pixel's colour tells
            // where it came from.
            unsigned char* p = &rgba[static_cast<std::size_t>(y * 100 + x) * 4];
            p[0] = static_cast<unsigned char>(x), p[1] = static_cast<unsigned char>(y), p[2] = 7, p[3] = 255;
        }
    return EncodeRgbaPng(100, 50, rgba);
}

// Nine small style files: style 9 has a line and a text at level 1, style
// 10 an icon naming "img"; and a pack with the JSON tables and the image.
void WriteSmallSet(const std::string& dir, int packVersion = 1) {
    StyFile f;
    StyMode m;
    m.background = StyColour(10, 20, 30, 40);
    m.levels.assign(2, StyLevel());
    // In level 1, style 9 has records 1 and 2 and style 10 has record 3. Level 2 exists but holds
    // no styles, which the lookup test uses.
    m.levels[0] = {{9, {1, 2}}, {10, {3}}};
    f.modes.push_back(m);
    StyLine l;
    l.id = 1, l.width = 3, l.width2 = 5, l.fill = StyColour(1, 2, 3, 255);
    StyText t;
    t.id = 2, t.size = 14;
    StyIcon i;
    // Under file index 0 this name leads to the entry "MapRes/img.png" below, as the bitmap test
    // shows by loading it.
    i.id = 3, i.name = "img";
    f.lines.push_back(l);
    f.texts.push_back(t);
    f.icons.push_back(i);
    // Indexes 3 and 10 get no file. A full load succeeds all the same, so these two must be the
    // ones the loader does not ask for.
    for (int k = 0; k < 11; ++k)
        if (k != 3 && k != 10) tamor_test::WriteFileBytes(dir + "/" + DefaultStyleFileName(k), StyleFileBytes(f));
    // Point style 2 names image 99, which imgres.cfg does not list. Line style 61 gives just r, so
    // its other values have to come from style 60 before it. The image's path has a leading slash,
    // the entry's name has none.
    const std::vector<PackEntry> entries = {
        {"point.sty", StyleB(R"([{"id":1,"srcID":5,"width":20,"height":10},{"id":2,"srcID":99}])")},
        {"line.sty", StyleB(R"([{"id":60,"r":1,"g":2,"b":3,"weight":4,"endcap":1,"opacity":0.5,"startArrow":0,)"
                            R"("endArrow":1,"dashstyle":0},{"id":61,"r":9}])")},
        {"imgres.cfg", StyleB(R"([{"id":5,"src":"/MapRes/img.png"}])")},
        {"MapRes/img.png", Picture()},
        {"SatEmptyMap.jpeg", StyleB("jpeg bytes")},
    };
    tamor_test::WriteFileBytes(dir + "/ResPack.rs", ResPackBytes(packVersion, 1, 0, entries));
}

class StyleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(_tamor_vi::VOSInit(), 1);
        ASSERT_TRUE(MainQueue::IsMainThread());
        CVComponentRegistry::Register(CVString(kStyleName), CreateStyleInstance);
        void* out = nullptr;
        ASSERT_EQ(CVComponentRegistry::CreateInstance(CVString(kStyleName), CVString(kStyleClassId), &out), VCOM_OK);
        // The registry hands out a void pointer that stands for the interface, so it is cast back
        // to IVStyleInterface before going down to CVStyle; a direct cast could give a wrong
        // address.
        style = static_cast<CVStyle*>(static_cast<IVStyleInterface*>(out));
    }
    // gtest calls this even after SetUp failed, hence the null check. A count of 0 shows that the
    // test left no reference behind.
    void TearDown() override {
        if (style) {
            EXPECT_EQ(style->Release(), 0);
        }
        // Work that is still posted runs here and not in the next test. Running it can post more,
        // so the loop goes on until a pass finds nothing.
        while (MainQueue::RunPending() > 0) {
        }
    }
    // The map control's start-up order.
    bool Load(const std::string& folder) {
        const CVString f(folder.c_str());
        // Each step has to succeed before the next: && stops at the first that fails, and
        // LoadExtStyle needs the pack that LoadResPack opened.
        return style->LoadResPack(f) && style->LoadExtStyle() && style->LoadStyle(f, 160, 0, 1.0f);
    }
    tamor_test::TempDir dir;
    CVStyle* style = nullptr;
};

TEST_F(StyleTest, FactoryAnswersOnlyItsClass) {
    void* out = nullptr;
    EXPECT_EQ(CreateStyleInstance(CVString("tamor_map_style_control"), &out), VCOM_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    // The class id is right here, so the null pointer alone is the reason for the refusal.
    EXPECT_EQ(CreateStyleInstance(CVString(kStyleClassId), nullptr), VCOM_NOTIMPL);
    // Both calls answer the new count. They cancel out, which leaves the one reference that
    // TearDown expects to release.
    EXPECT_EQ(style->AddRef(), 2);
    EXPECT_EQ(style->Release(), 1);
}

TEST_F(StyleTest, LookupsGiveNullOrZerosWhereThereIsNothing) {
    EXPECT_EQ(style->GetStyle(9, 1, 1, 0), nullptr);  // no set yet
    unsigned char* data = nullptr;
    int size = 0;
    EXPECT_EQ(style->GetSatEmptyMap(&data, &size), 0);
    WriteSmallSet(dir.path());
    ASSERT_TRUE(Load(dir.path()));
    // style id | level | kind | file index | found
    const struct {
        int id;
        unsigned level;
        int kind;
        unsigned file;
        int found;  // the kind found, -1 none
    } cases[] = {
        {9, 1, kStyleKindLine, 0, kStyleKindLine},
        {9, 1, kStyleKindText, 0, kStyleKindText},
        {9, 1, kStyleKindArea, 0, -1},
        {9, 0, kStyleKindLine, 0, -1},
        {9, 3, kStyleKindLine, 0, -1},
        {9, 1, kStyleKindLine, 11, -1},
        {9, 2, kStyleKindLine, 0, -1},
        {9, 1, kStyleKindLine, 3, -1},
        {10, 1, kStyleKindIcon, 9, kStyleKindIcon},
    };
    // The rows with -1 miss for different reasons: style 9 has no area; levels count from 1, so 0
    // and 3 lie outside the two there are; level 2 has no styles; file 11 is past the last index;
    // file 3 was not written.
    for (const auto& c : cases) {
        const tagStyleRecord* r = style->GetStyle(c.id, c.level, c.kind, c.file);
        EXPECT_EQ(r ? r->kind : -1, c.found) << c.id << " " << c.level << " " << c.kind << " " << c.file;
    }
    // WriteSmallSet puts the same content under each index it fills, so file 4 answers like file
    // 0.
    EXPECT_EQ(static_cast<const tagStyleText*>(style->GetStyle(9, 1, kStyleKindText, 4))->size, 14);
    const tagStyleColor none = style->GetBackColor(11);
    EXPECT_EQ(none.red + none.green + none.blue + none.alpha, 0.0f);
    EXPECT_FLOAT_EQ(style->GetBackColor(0).alpha, 40 / 255.0f);

    EXPECT_EQ(style->GetLineStyle(59), nullptr);
    ASSERT_NE(style->GetLineStyle(60), nullptr);
    // Packed with red in the lowest byte, then green and blue, and opacity on top. Opacity 0.5
    // gives 0.5 * 255 = 127.5, cut to 127.
    EXPECT_EQ(style->GetLineStyle(60)->colour, 1u | 2u << 8 | 3u << 16 | 127u << 24);
    EXPECT_EQ(style->GetLineStyle(61)->weight, 4);  // a missing key keeps the one before
    EXPECT_EQ(style->GetLineStyle(62), nullptr);
    EXPECT_EQ(style->GetPointImage(0), nullptr);
    ASSERT_NE(style->GetPointImage(1), nullptr);
    EXPECT_EQ(style->GetPointImage(2), nullptr);  // no image 99
    EXPECT_EQ(style->GetPointImage(3), nullptr);
    EXPECT_EQ(style->GetSurfaceStyle(60), nullptr);
    EXPECT_EQ(style->GetTextStyle(30), nullptr);

    // Both start at 9 so that a call that writes nothing is noticed. Each side rises by itself to
    // a power of two: 100 becomes 128, while 64 and 1 are powers already and stay. 0 stays 0.
    unsigned w = 9, h = 9;
    style->GetTextureSize(100, 64, &w, &h);
    EXPECT_EQ(w, 128u);
    EXPECT_EQ(h, 64u);
    style->GetTextureSize(0, 1, &w, &h);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 1u);

    // The buffer now belongs to the test, which frees it with the engine's VFREE. Its length is
    // taken from size, not from a closing zero.
    ASSERT_EQ(style->GetSatEmptyMap(&data, &size), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), static_cast<std::size_t>(size)), "jpeg bytes");
    VFREE(data);
}

TEST_F(StyleTest, ImagesArePaddedToPowersOfTwoOnce) {
    WriteSmallSet(dir.path());
    ASSERT_TRUE(Load(dir.path()));
    // Point style 1 names image 5, which is the 100 x 50 picture.
    tagStyleIcon* icon = style->GetPointImage(1);
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(style->LoadImageRes(icon), 1);
    // Refers to the image inside the record: LoadImageRes fills it in place, so a later call with
    // the same icon finds the pixels there.
    const tagImageRes& img = icon->image;
    EXPECT_EQ(img.width, 100);
    EXPECT_EQ(img.height, 50);
    EXPECT_EQ(img.texWidth, 128);
    EXPECT_EQ(img.texHeight, 64);
    ASSERT_EQ(img.bitsPerPixel, 32);
    for (int y = 0; y < 64; ++y) {
        // A padded row is 128 * 4 = 512 bytes. The picture fills the first 100 pixels of the first
        // 50 rows; the rest must have alpha 0, so that the padding is transparent.
        const unsigned char* row = img.pixels + y * 512;
        for (int x = 0; x < 128; ++x) {
            const unsigned char* p = row + x * 4;
            const bool inside = y < 50 && x < 100;
            ASSERT_EQ(p[0], inside ? x : 0) << x << "," << y;
            ASSERT_EQ(p[1], inside ? y : 0);
            ASSERT_EQ(p[3], inside ? 255 : 0);
        }
    }
    // The second load reads nothing: the pack may be gone.
    std::remove(dir.file("ResPack.rs").c_str());
    // With the pack removed the two loaders part ways: LoadImageRes answers 1 from the pixels it
    // kept, while LoadBitmapRes goes to the pack again and fails.
    EXPECT_EQ(style->LoadImageRes(icon), 1);
    EXPECT_EQ(style->LoadImageRes(nullptr), 0);
    EXPECT_EQ(style->LoadBitmapRes(icon), 0);  // the pack is gone
}

TEST_F(StyleTest, BitmapsKeepTheirOwnSize) {
    WriteSmallSet(dir.path());
    ASSERT_TRUE(Load(dir.path()));
    tagStyleIcon* icon = static_cast<tagStyleIcon*>(style->GetStyle(10, 1, kStyleKindIcon, 0));
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(style->LoadBitmapRes(icon), 1);
    EXPECT_EQ(icon->image.width, 100);
    // The picture's own size is filled in, but the texture fields stay unset and pixels stays
    // null. Code that reads image.pixels needs LoadImageRes instead.
    EXPECT_EQ(icon->image.texWidth, 0);
    EXPECT_EQ(icon->image.pixels, nullptr);
}

// Watches for the engine's announcement of a loaded set.
struct Watch : _tamor_vi::CVMsgObserver {
    int loaded = 0;
    int Update(unsigned id, unsigned p1, int p2) override {
        // The same event with p2 = 0 announces new data and reaches this observer too, so p2 has
        // to be tested: without it, one update would count twice.
        if (id == kMapDataMessage && p1 == kStyleDataEvent && p2 == 1) ++loaded;
        return 0;
    }
};

TEST_F(StyleTest, UpdateMergesEachTimeAndReloadsOnce) {
    WriteSmallSet(dir.path());
    ASSERT_TRUE(Load(dir.path()));
    Watch watch;
    _tamor_vi::CVMsg::AttachMsgObserver(kMapDataMessage, &watch);
    // The update has version 2 and an entry that the base pack lacks, so the version and the entry
    // both show whether the merge took place.
    tamor_test::WriteFileBytes(dir.file("ResPack.rs_svc"), ResPackBytes(2, 1, 1, {{"extra", StyleB("x")}}));

    // A layer reads records on another thread while the set is switched.
    const tagStyleLine* held = static_cast<const tagStyleLine*>(style->GetStyle(9, 1, kStyleKindLine, 0));
    ASSERT_NE(held, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    // Reads without a lock of its own while the set is reloaded and switched, so GetStyle has to
    // cope with that by itself. The line's width is 3 in the old and the new set, so a read counts
    // whichever of them answers.
    std::thread reader([&] {
        while (!stop) {
            const tagStyleRecord* r = style->GetStyle(9, 1, kStyleKindLine, 0);
            if (r && static_cast<const tagStyleLine*>(r)->width == 3) ++reads;
        }
    });

    _tamor_vi::CVMsg::PostMessage(kMapDataMessage, kStyleDataEvent, 0);
    // Messages arrive only while the main queue runs, so the wait runs it instead of sleeping. The
    // new set is loaded after this but not current until SwitchStyle.
    ASSERT_TRUE(MainQueue::RunUntil([&] { return watch.loaded == 1; }, kBoundMs));
    // The merge has used up the update file, so reading it gives nothing.
    EXPECT_FALSE(tamor_test::ReadFileBytes(dir.file("ResPack.rs_svc")).size());
    EXPECT_EQ(style->LoadImageRes(style->GetPointImage(1)), 0);  // refused until the switch
    style->SwitchStyle();
    EXPECT_EQ(style->GetCurrentSet()->GetPack().GetVersion(), 2);
    EXPECT_EQ(style->GetCurrentSet()->GetPack().GetFileSize(CVString("extra")), 1);
    EXPECT_EQ(held->width, 3);  // the old set's record is still there
    // Images load again after the switch. The image is looked up anew, because its record now
    // comes from the new set.
    EXPECT_EQ(style->LoadImageRes(style->GetPointImage(1)), 1);
    while (reads == 0) std::this_thread::yield();
    // Set only after at least one good read, as a reader that started late would otherwise have
    // tested nothing. join must come before the end of the scope, since the thread refers to the
    // local variables stop and reads.
    stop = true;
    reader.join();

    // A second announcement merges again but starts no reload.
    tamor_test::WriteFileBytes(dir.file("ResPack.rs_svc"), ResPackBytes(3, 1, 1, {{"more", StyleB("y")}}));
    _tamor_vi::CVMsg::PostMessage(kMapDataMessage, kStyleDataEvent, 0);
    // The condition is never true, so this runs the queue for the full 300 ms and gives an
    // unwanted second event time to arrive.
    MainQueue::RunUntil([] { return false; }, 300);
    EXPECT_EQ(watch.loaded, 1);
    EXPECT_FALSE(tamor_test::ReadFileBytes(dir.file("ResPack.rs_new")).empty());
    // The merged result waits in ResPack.rs_new while the running set goes on with version 2.
    EXPECT_EQ(style->GetCurrentSet()->GetPack().GetVersion(), 2);
    // The next start opens the merged pack.
    CVStyleSet next;
    ASSERT_EQ(next.LoadResPack(CVString(dir.path().c_str())), 1);
    EXPECT_EQ(next.GetPack().GetVersion(), 3);
    // "extra" came with the first update and version 3 with the second, so the second merge built
    // on the first and not on the base pack.
    EXPECT_EQ(next.GetPack().GetFileSize(CVString("extra")), 1);
    // watch is a local variable: it has to be detached before it goes out of scope, or a later
    // message would reach a dead observer.
    _tamor_vi::CVMsg::DetachAllMsgObserver(&watch);
}

TEST_F(StyleTest, FailedReloadKeepsTheCurrentSet) {
    WriteSmallSet(dir.path());
    ASSERT_TRUE(Load(dir.path()));
    Watch watch;
    _tamor_vi::CVMsg::AttachMsgObserver(kMapDataMessage, &watch);
    // Only the file on disk goes; the set in memory stays whole. The reload therefore fails while
    // lookups can still be answered.
    std::remove(dir.file("mapstyle.sty").c_str());
    _tamor_vi::CVMsg::PostMessage(kMapDataMessage, kStyleDataEvent, 0);
    // Nothing is posted when the reload fails: look every 20 ms.
    for (int waited = 0; !style->ReloadDone() && waited < kBoundMs; waited += 20)
        MainQueue::RunUntil([] { return false; }, 20);
    ASSERT_TRUE(style->ReloadDone());
    // A message posted just before ReloadDone turned true could still be queued. Running the queue
    // first lets the check for 0 see it.
    MainQueue::RunPending();
    EXPECT_EQ(watch.loaded, 0);
    // No new set is ready, so there is nothing to switch to. Records of the current set remain
    // available, unlike its images.
    EXPECT_EQ(style->SwitchStyle(), 0);
    EXPECT_NE(style->GetStyle(9, 1, kStyleKindLine, 0), nullptr);
    EXPECT_EQ(style->LoadImageRes(style->GetPointImage(1)), 0);  // stays refused
    // The engine's own announcement goes on to the map control.
    EXPECT_EQ(style->Update(kMapDataMessage, kStyleDataEvent, 1), 0);
    EXPECT_EQ(style->Update(kMapDataMessage, 11, 0), 0);
    _tamor_vi::CVMsg::DetachAllMsgObserver(&watch);
}

// Contrast of two colours (packed as the records keep them) as legibility
// guidelines reckon it: (L1 + 0.05) / (L2 + 0.05) of their relative
// luminances, L = 0.2126 R + 0.7152 G + 0.0722 B of the linearised sRGB
// channels.
double Luminance(unsigned rgb) {
    double l = 0;
    const double weight[3] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
        // i = 0 takes the lowest byte, red, which matches both the packed colours and the order of
        // the weights. Dark channels use the straight part of the sRGB curve, the others the power
        // part.
        const double c = ((rgb >> (8 * i)) & 0xFF) / 255.0;
        l += weight[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return l;
}
double Contrast(unsigned a, unsigned b) {
    const double la = Luminance(a), lb = Luminance(b);
    // The lighter colour goes on top whichever argument it is, so the ratio is at least 1. White
    // and black give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(StyleTest, ShieldTextsStandOutFromTheirBoxesDayAndNight) {
    std::string error;
    ASSERT_TRUE(WriteDefaultStyleSet(dir.path(), &error)) << error;
    ASSERT_TRUE(Load(dir.path()));
    // The shields of national, provincial and county roads in the day,
    // navigation day and night map files, wherever a level has them.
    int shields = 0;
    for (unsigned file : {0u, 4u, 7u})
        for (int id : {303, 304, 305})
            for (unsigned level = 1; level <= 20; ++level) {
                tagStyleIcon* icon = static_cast<tagStyleIcon*>(style->GetStyle(id, level, kStyleKindIcon, file));
                const tagStyleText* text =
                    static_cast<const tagStyleText*>(style->GetStyle(id, level, kStyleKindText, file));
                // Levels without a shield icon are passed over. Where there is one, the same style
                // must have a text as well.
                if (!icon) continue;
                ASSERT_NE(text, nullptr) << id << " at " << level;
                ASSERT_EQ(style->LoadImageRes(icon), 1) << id << " at " << level;
                // The box: the picture's middle pixel (the frame is its edge).
                const tagImageRes& img = icon->image;
                ASSERT_EQ(img.bitsPerPixel, 32);
                // Rows are texWidth pixels long, not width, because of the padding. A 100 x 50
                // picture in a texture 128 wide would have its middle at (25 * 128 + 50) * 4 =
                // 13000.
                const unsigned char* p =
                    img.pixels + (static_cast<std::size_t>(img.height / 2) * img.texWidth + img.width / 2) * 4;
                ASSERT_EQ(p[3], 255);
                // Packed as Luminance expects, red lowest. The pixel was asserted opaque just
                // before, so its colour is the box's own and nothing behind it shines through.
                const unsigned box = p[0] | p[1] << 8 | p[2] << 16;
                EXPECT_GE(Contrast(static_cast<unsigned>(text->colour1), box), 4.5)
                    << "shield " << id << " at level " << level << " of file " << file;
                ++shields;
            }
    // Guards against an empty pass: if no level had a shield, the loops would skip everything and
    // the test would succeed without a comparison.
    EXPECT_GT(shields, 0);
}

}  // namespace
