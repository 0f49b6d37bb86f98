/*
 * Checks the update decision, the text box estimate and the reference-counted caches of
 * CBaseLayer, using CountLayer since the base class is abstract. The first tests need no GL: they
 * drive CheckUpdate with a clock moved by hand and read sizes and counts straight from the
 * records. The LayerGLTest cases go through acquire, build, release and sweep, and ask GL itself
 * whether a name still exists. That tells a deleted object from one the cache has merely stopped
 * handing out.
 */
#include "framework/layer/BaseLayer.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devkit/map/StandInLayer.h"
#include "platform/clock/ProcessClock.h"
#include "testsupport/gl/HeadlessGL.h"
#include "vi/vos/vsi/VMem.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVString;
using tamor_devkit::CountLayer;
using tamor_platform::ManualClockScope;
using tamor_platform::ProcessClock;

// ---------------------------------------------------------------- CheckUpdate

// One call of CheckUpdate: ms to advance first, whether the map moved
// before it, what the layer owes before the call (-1: as it is), and the
// answer.
struct Call {
    // Intervals are compared with a strict greater-than, so the tables advance exactly to the
    // limit first and then 1 ms past it.
    uint32_t advance;
    bool moved;
    int pendingBefore;
    int want;
};

// The calls of one case run in order on one layer, so each answer depends on the tick, status and
// pending value left by those before it.
struct UpdateCase {
    const char* name;
    unsigned flags;
    unsigned long interval;
    std::vector<Call> calls;
};

// The second case traced: moves at 0 and 300 ms both give 2 and restart the tick. At 600 only 300
// ms have passed, which gives 0; at 801 it is 501 ms, more than 500, which gives 4.
TEST(CheckUpdateTest, Table) {
    // After each call the layer settles what it refreshed (pending back to
    // 0), as a layer's UpdateData does, unless the next call says otherwise.
    const std::vector<UpdateCase> cases = {
        {"flags 6: at once on a move, then after it settled",
         6,
         500,
         {{0, true, -1, 2}, {0, false, 0, 0}, {500, false, 0, 0}, {1, false, 0, 4}, {1000, false, 0, 0}}},
        {"flags 6: moving on keeps refreshing and delays the settle",
         6,
         500,
         {{0, true, -1, 2}, {300, true, 0, 2}, {300, false, 0, 0}, {201, false, 0, 4}}},
        {"flag 4: only once settled",
         4,
         500,
         {{0, true, -1, 0},
          {200, true, -1, 0},
          {500, false, -1, 0},
          {1, false, -1, 4},
          {0, false, -1, 4},
          {0, false, 0, 0}}},
        {"flag 8: once per interval, moving or not",
         8,
         180000,
         {{0, false, -1, 8},
          {0, false, 0, 0},
          {90000, true, 0, 0},
          {90000, false, 0, 0},
          {1, false, 0, 8},
          {180001, true, 0, 8}}},
        {"flags 10: a move at once, the period besides",
         10,
         180000,
         {{0, true, -1, 2}, {0, false, 0, 8}, {0, false, 0, 0}}},
        {"forced without 4 or 8: 1 on every call until reset",
         2,
         500,
         {{0, false, 1, 1}, {0, true, -1, 1}, {5000, false, -1, 1}, {0, false, 0, 0}}},
        {"forced with 4: 1, and the settle counts from it",
         4,
         500,
         {{0, false, 1, 1}, {0, false, 0, 0}, {501, false, 0, 4}}},
        {"nothing asked", 0, 500, {{0, true, -1, 0}, {100000, false, -1, 0}}},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The start value matters: the tick of a new layer is 0, and 1,000,000 - 0 exceeds
        // 180,000, so flag 8 answers on its first call. With flags 10 the move does not set the
        // tick, so 8 follows directly after 2.
        ManualClockScope clock(1'000'000);
        CountLayer layer;
        layer.SetDataUpdataType(c.flags, c.interval);
        CMapStatus status;
        status._Level = 10;
        int i = 0;
        for (const Call& call : c.calls) {
            ProcessClock::Advance(call.advance);
            if (call.moved) status._CenterPt.x += 100;
            // With -1 the previous answer stays owed, which is how the flag 4 case gets 4 twice
            // without the clock moving.
            if (call.pendingBefore >= 0) layer.SetPendingUpdate(call.pendingBefore);
            EXPECT_EQ(layer.CheckUpdate(status), call.want) << "call " << i;
            ++i;
        }
    }
}

TEST(CheckUpdateTest, HiddenOrWaitingLeavesTheLastStatus) {
    ManualClockScope clock(1'000'000);
    CountLayer layer;
    layer.SetDataUpdataType(6, 500);
    CMapStatus moved;
    moved._CenterPt.x = 1234;

    layer.Show(0);
    layer.SetPendingUpdate(4);
    // A hidden layer hands back what it owes, here 4, without looking at the move; the last centre
    // therefore stays at its initial 0.
    EXPECT_EQ(layer.CheckUpdate(moved), 4);
    EXPECT_EQ(layer.m_lastStatus._CenterPt.x, 0);

    layer.Show(1);
    // The bound test runs only with nothing pending, so the 4 set above has to go first.
    layer.SetPendingUpdate(0);
    ASSERT_EQ(layer.UpdateData(moved), 1);  // refreshed: data waits for a frame
    // The move to 1234, passed over while hidden, is now found against the stored 0.
    EXPECT_EQ(layer.lastCheck, 2);
    moved._CenterPt.x = 99;
    EXPECT_EQ(layer.CheckUpdate(moved), 16);
    // The move to 99 was not recorded during the wait. That leaves 1234 to compare with, so the
    // check after the draw can still answer 2.
    EXPECT_EQ(layer.m_lastStatus._CenterPt.x, 1234);
    // Drawn: the move counts again.
    EXPECT_EQ(layer.Draw(moved, 0), 0);
    EXPECT_EQ(layer.CheckUpdate(moved), 2);
}

// ---------------------------------------------------------------- text size

TEST(TextureEstimateTest, TextBoxFromSizeAndSeparators) {
    // text, font size, width, height
    struct Row {
        const char* text;
        unsigned size;
        int width, height;
    };
    const Row rows[] = {
        // text | size | width | height
        {"ab\\cd", 20, 50, 50},     // the part after the last separator is not measured
        {"abcde", 20, 100, 20},     // one line
        {"a\\bcd\\e", 10, 45, 35},  // between separators their distance (4)
        {"\\abc", 16, 8, 40},       // a leading separator: index 0
        {"", 20, 0, 20},
    };
    for (const Row& r : rows) {
        // Starting at -1 shows a result that was never written, even where 0 is expected.
        int w = -1, h = -1;
        CBaseLayer::EstimateTextSize(CVString(r.text), r.size, &w, &h);
        EXPECT_EQ(w, r.width) << r.text;
        EXPECT_EQ(h, r.height) << r.text;
    }
}

// Works without a context because acquiring only records sizes and counts; the GL calls are in the
// build and upload steps.
TEST(TextureCacheTest, AcquireWithoutGlRecordsSizesAndCounts) {
    CountLayer layer;
    tagStyleText text;
    text.size = 20;
    // The key stands for the text when none is given.
    tagTextureRecord* r = layer.AcquireTexture(CVString("ab\\cd"), &text, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->width, 50);
    EXPECT_EQ(r->height, 50);
    EXPECT_EQ(r->refCount, 1);
    const CVString shown("abcde");
    tagTextureRecord* t = layer.AcquireTexture(CVString("label-7"), &text, &shown);
    ASSERT_NE(t, nullptr);
    // Five characters of size 20. Measuring the key instead would give 7 * 20 = 140, so this
    // proves that the given text is used.
    EXPECT_EQ(t->width, 100);
    // Without an item only a referenced record gains a reference.
    EXPECT_EQ(layer.AcquireTexture(CVString("nothing"), nullptr, nullptr), nullptr);
    EXPECT_EQ(layer.AcquireTexture(CVString("ab\\cd"), nullptr, nullptr), r);
    EXPECT_EQ(r->refCount, 2);
    // An empty key is turned away before the item is looked at.
    EXPECT_EQ(layer.AcquireTexture(CVString(), &text, nullptr), nullptr);
    // Other kinds take no reference.
    tagStyleLine line;
    EXPECT_EQ(layer.AcquireTexture(CVString("line"), &line, nullptr), nullptr);
    // Icons need the style engine.
    tagStyleIcon icon;
    // m_pStyle is still null in this test, so the icon is refused before any record is added.
    EXPECT_EQ(layer.AcquireTexture(CVString("icon"), &icon, nullptr), nullptr);

    tagImageRes image;
    image.width = 30;
    image.height = 20;
    image.texWidth = 32;
    image.texHeight = 32;
    // The image has no pixels, which is enough here since only its four sizes are copied.
    tagTextureRecord* img = layer.AddImageRes(CVString("img"), &image);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->texWidth, 32);
    EXPECT_EQ(layer.AddImageRes(CVString("img"), &image)->refCount, 2);
    // A missing image gives null even though the key is held at this point.
    EXPECT_EQ(layer.AddImageRes(CVString("img"), nullptr), nullptr);
    EXPECT_EQ(layer.AddImageRes(CVString(), &image), nullptr);
}

// ---------------------------------------------------------------- with GL

// A style engine that decodes every icon to a 2 x 2 RGBA picture, or
// refuses when told to.
class PictureStyle : public IVStyleInterface {
public:
    int refuse = 0;
    int loads = 0;
    int QueryInterface(const CVString&, void**) override { return VCOM_NOTIMPL; }
    int Release() override { return 0; }
    int AddRef() override { return 0; }
    int LoadResPack(const CVString&) override { return 1; }
    int LoadStyle(const CVString&, int, int, float) override { return 1; }
    int SwitchStyle() override { return 0; }
    void ReleaseStyle() override {}
    // The layer's cache code calls only LoadImageRes on its style engine; the other overrides
    // exist to make the class concrete and return fixed answers.
    tagStyleRecord* GetStyle(int, unsigned, int, unsigned) override { return nullptr; }
    tagStyleColor GetBackColor(int) override { return {0, 0, 0, 0}; }
    int GetSatEmptyMap(unsigned char**, int*) override { return 0; }
    void GetTextureSize(unsigned w, unsigned h, unsigned* ow, unsigned* oh) override { *ow = w, *oh = h; }
    int LoadImageRes(tagStyleIcon* record) override {
        ++loads;
        if (refuse || !record) return 0;
        tagImageRes& img = record->image;
        // Only the first load of an icon allocates, 2 * 2 pixels of 4 bytes; later loads reuse the
        // block instead of losing it.
        if (!img.pixels) {
            img.pixels = static_cast<unsigned char*>(VMALLOC(16));
            for (int i = 0; i < 16; ++i) img.pixels[i] = 200;
        }
        img.width = img.height = img.texWidth = img.texHeight = 2;
        img.bitsPerPixel = 32;
        return 1;
    }
    int LoadBitmapRes(tagStyleIcon*) override { return 0; }
    int LoadExtStyle() override { return 1; }
    void ReleaseExtStyle() override {}
    tagStyleIcon* GetPointImage(int) override { return nullptr; }
    tagLineStyle* GetLineStyle(int) override { return nullptr; }
    tagSurfaceStyle* GetSurfaceStyle(int) override { return nullptr; }
    tagTextStyle* GetTextStyle(int) override { return nullptr; }
};

class LayerGLTest : public tamor_test::HeadlessGLTest {};

TEST_F(LayerGLTest, ATextureLivesWhileReferenced) {
    CountLayer layer;
    PictureStyle style;
    layer.m_pStyle = &style;
    tagStyleIcon icon;
    const CVString key("poi.png");
    tagTextureRecord* r = layer.AcquireTexture(key, &icon, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->width, 2);
    EXPECT_EQ(r->glId, 0u);  // made on the GL thread
    // The second acquire raises the count to 2, so two releases are needed below before the sweep
    // may delete anything.
    ASSERT_EQ(layer.AcquireTexture(key, &icon, nullptr), r);
    ASSERT_EQ(layer.BuildTexture(key, &icon, nullptr), r);
    // Kept apart because the later sweep frees the record, after which r must not be read.
    const unsigned id = r->glId;
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(glIsTexture(id));

    layer.ReleaseTexture(key);
    layer.ReleaseUnusedTextures();
    // One reference is left, so the sweep must pass over both the record and its texture.
    EXPECT_EQ(layer.GetTexture(key), r);
    EXPECT_TRUE(glIsTexture(id));
    layer.ReleaseTexture(key);
    // At count 0 the record is hidden at once, while the GL texture lives on until the sweep.
    EXPECT_EQ(layer.GetTexture(key), nullptr);
    layer.ReleaseUnusedTextures();
    EXPECT_FALSE(glIsTexture(id));
    layer.ReleaseTexture(key);  // nothing left to release
    // Building does not add records: once swept, the key has to be acquired again.
    EXPECT_EQ(layer.BuildTexture(key, &icon, nullptr), nullptr);

    // A style engine that cannot load: no record, nothing built.
    style.refuse = 1;
    // A new key is used so that no earlier record could be returned in place of null.
    EXPECT_EQ(layer.AcquireTexture(CVString("other.png"), &icon, nullptr), nullptr);
}

TEST_F(LayerGLTest, BuildTextureRendersTextsAndUploadsImages) {
    CountLayer layer;
    tagStyleText text;
    text.size = 24;
    text.colour1 = static_cast<int>(0xFF0000FFu);
    text.colour2 = static_cast<int>(0xFFFFFFFFu);
    text.value3 = 2;  // outline width
    const CVString key("Main Street");
    tagTextureRecord* r = layer.AcquireTexture(key, &text, nullptr);
    ASSERT_NE(r, nullptr);
    // Still the estimate: one line of 11 characters at size 24, or 264. The build then puts the
    // drawn size in its place.
    EXPECT_EQ(r->width, 24 * 11);
    ASSERT_EQ(layer.BuildTexture(key, &text, nullptr), r);
    EXPECT_TRUE(glIsTexture(r->glId));
    EXPECT_GT(r->width, 0);
    EXPECT_GE(r->texWidth, r->width);
    // Clearing the lowest set bit leaves 0 only for a power of two: 128 & 127 is 0, but 96 & 95 is
    // 64.
    EXPECT_EQ(r->texWidth & (r->texWidth - 1), 0);  // a power of two
    // With a GL texture a new acquire takes it as it is, count 1.
    r->refCount = 0;
    EXPECT_EQ(layer.AcquireTexture(key, &text, nullptr), r);
    EXPECT_EQ(r->refCount, 1);
    // Unknown keys are not built.
    EXPECT_EQ(layer.BuildTexture(CVString("missing"), &text, nullptr), nullptr);

    tagImageRes image;
    // 4 x 4 pixels of 4 bytes each, matching the 32 bits per pixel set below.
    unsigned char pixels[4 * 4 * 4] = {};
    image.width = image.height = image.texWidth = image.texHeight = 4;
    image.bitsPerPixel = 32;
    // Refused before anything is changed, so the text texture built above is still in place for
    // the next upload to replace.
    EXPECT_EQ(layer.UploadTexture(key, &image), nullptr);  // no pixels
    image.pixels = pixels;
    tagTextureRecord* u = layer.UploadTexture(key, &image);
    image.pixels = nullptr;  // the array is the test's
    ASSERT_EQ(u, r);
    // The sizes of the image have taken over from those of the text under the same key.
    EXPECT_EQ(u->width, 4);
    EXPECT_TRUE(glIsTexture(u->glId));
}

TEST_F(LayerGLTest, BuffersLiveWhileReferenced) {
    CountLayer layer;
    const CVString key("tile-3-4");
    const float vertices[6] = {0, 0, 1, 1, 2, 2};
    const auto* bytes = reinterpret_cast<const unsigned char*>(vertices);
    EXPECT_EQ(layer.AddVertexBuffer(CVString(), bytes, sizeof vertices), 0u);
    EXPECT_EQ(layer.AddVertexBuffer(key, bytes, 0), 0u);
    const unsigned id = layer.AddVertexBuffer(key, bytes, sizeof vertices);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(glIsBuffer(id));
    // The count is now 2 and the name is the same: no second buffer is made for a key in use.
    EXPECT_EQ(layer.AddVertexBuffer(key, bytes, sizeof vertices), id);
    GLint size = 0;
    glBindBuffer(GL_ARRAY_BUFFER, id);
    // Asks GL for the stored size, 6 floats or 24 bytes, which shows that the data was uploaded
    // and not just a name reserved.
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(size, static_cast<GLint>(sizeof vertices));

    layer.ReleaseVertexBuffer(key);
    layer.ReleaseUnusedTextures();
    EXPECT_EQ(layer.GetVertexBuffer(key), id);
    EXPECT_TRUE(glIsBuffer(id));
    layer.ReleaseVertexBuffer(key);
    // Reads 0 as soon as nobody holds the key; the buffer itself goes only in the sweep that
    // follows.
    EXPECT_EQ(layer.GetVertexBuffer(key), 0u);
    layer.ReleaseUnusedTextures();
    EXPECT_FALSE(glIsBuffer(id));
}

TEST_F(LayerGLTest, ResetTexturesKeepsRecordsAndCounts) {
    CountLayer layer;
    PictureStyle style;
    layer.m_pStyle = &style;
    tagStyleIcon icon;
    const CVString key("poi.png");
    tagTextureRecord* r = layer.AcquireTexture(key, &icon, nullptr);
    layer.AcquireTexture(key, &icon, nullptr);
    ASSERT_NE(layer.BuildTexture(key, &icon, nullptr), nullptr);
    // Any value will do: it is there to show that the reset empties the array.
    r->values.Add(7);
    // Four arbitrary bytes; only the name of the buffer matters in this test.
    const unsigned buffer = layer.AddVertexBuffer(CVString("b"), reinterpret_cast<const unsigned char*>("xxxx"), 4);
    ASSERT_NE(buffer, 0u);

    layer.ResetTextures();
    EXPECT_EQ(layer.GetTexture(key), r);
    // Both references outlast the reset, so their holders can still release them in the usual way.
    EXPECT_EQ(r->refCount, 2);
    EXPECT_EQ(r->glId, 0u);
    EXPECT_EQ(r->values.GetSize(), 0);
    EXPECT_EQ(r->width, 2);
    // The buffer is still held once; the 0 comes from its cleared name, not from a lost reference.
    EXPECT_EQ(layer.GetVertexBuffer(CVString("b")), 0u);
    // Built again, as after a new context.
    ASSERT_EQ(layer.BuildTexture(key, &icon, nullptr), r);
    EXPECT_NE(r->glId, 0u);
}

}  // namespace
