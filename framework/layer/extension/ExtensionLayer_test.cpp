#include "framework/layer/extension/ExtensionLayer.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/layer/extension/overlay_test.h"
#include "framework/mapcontrol/MapControl.h"
#include "testsupport/gl/HeadlessGL.h"
#include "vi/com/gdi/qgl/QGLView.h"

namespace {

using namespace overlay_test;

constexpr int kExtensionW = 256, kExtensionH = 256;
// Styles of the tests: point 46 a 32 x 40 icon, 47 a 16 x 16 one; line 102
// solid green, 121 an arrow strip (point 66, 16 x 32) for normal and focus.
constexpr int kSolid = 102, kTextured = 121, kUnknown = 99;

class ExtensionLayerTest : public tamor_test::HeadlessGLTest {
protected:
    static void SetUpTestSuite() { SetUpContext(kExtensionW, kExtensionH); }

    void SetUp() override {
        HeadlessGLTest::SetUp();
        _tamor_vi::QGLInit(nullptr);
        _tamor_vi::QGLSetViewport(kExtensionW, kExtensionH);
        SetLevel(18);
        style.Point(46, "pin.png", 32, 40);
        style.Point(47, "pin_focus.png", 16, 16);
        style.Point(66, "strip.png", 16, 32);
        style.Line(kSolid, 0xFF00FF00u, 4);
        style.Line(kTextured, 0xFFFFFFFFu, 4, 66);
        void* out = nullptr;
        ASSERT_EQ(CreateExtensionLayerInstance(CVString(kExtensionLayerClassId), &out), VCOM_OK);
        layer = static_cast<CExtensionLayer*>(static_cast<CBaseLayer*>(out));
        layer->m_pStyle = &style;
        layer->m_bClickable = 1;
        layer->SetDataCallBackFunc(&AnswerCallback);
        CurrentAnswer() = Answer();
    }
    void TearDown() override {
        if (layer) layer->Release();
        layer = nullptr;
    }

    void SetLevel(float level, float rotation = 0) {
        status._Level = level;
        status._Rotation = rotation;
        status._CenterPt = {0, 0, 0};
        status._WinRound = _tamor_vi::CVRect(0, 0, kExtensionW, kExtensionH);
        _tamor_vi::QGLSetCameraMatrix(0, 0, kExtensionW, kExtensionH, 0, rotation, 1.0f / std::pow(2.0f, 18.0f - level),
                                      0);
    }
    // One forced update with this answer, then a frame that takes it over.
    int Build(const CVBundle& bundle, int result = 1) {
        CurrentAnswer().bundle = bundle;
        CurrentAnswer().result = result;
        layer->SetPendingUpdate(UPDATE_TYPE_FORCED);
        const int r = layer->UpdateData(status);
        Frame(0);
        return r;
    }
    int Frame(int pass) {
        glPushMatrix();
        const int r = layer->Draw(status, pass);
        glPopMatrix();
        return r;
    }
    CExtensionData* Drawn() { return layer->GetData(CDataControl::kDrawn); }

    OverlayStyle style;
    CExtensionLayer* layer = nullptr;
    CMapStatus status;
};

Item PointItem(int x, int y, int in, const char* text = "") {
    Item i;
    i.geo = PointGeo(x, y);
    i.in = in, i.ty = 1, i.nst = 46, i.fst = 47;
    i.tx = text;
    return i;
}

Item LineItem(int style, int in, const std::vector<std::vector<std::pair<int, int>>>& parts) {
    Item i;
    i.geo = LineGeo(parts);
    i.in = in, i.ty = 2, i.nst = style, i.fst = style;
    return i;
}

TEST_F(ExtensionLayerTest, ACallbackGivingZeroLeavesTheReadyDataClearedAndRaisesNoFlag) {
    ASSERT_EQ(Build(Dataset({PointItem(0, 0, 0, "A")})), 1);
    ASSERT_EQ(Drawn()->m_dataset3D.elements.GetSize(), 1);

    CurrentAnswer().result = 0;
    layer->SetPendingUpdate(UPDATE_TYPE_FORCED);
    EXPECT_EQ(layer->UpdateData(status), 1);
    EXPECT_EQ(CurrentAnswer().calls, 2);
    EXPECT_EQ(layer->m_dataControl.HasNewData(), 0);
    EXPECT_EQ(layer->GetData(CDataControl::kReady)->m_dataset.elements.GetSize(), 0);
    EXPECT_EQ(layer->GetData(CDataControl::kReady)->m_dataset3D.elements.GetSize(), 0);
    // The drawn data stays what it was.
    Frame(0);
    EXPECT_EQ(Drawn()->m_dataset3D.elements.GetSize(), 1);

    // A null callback does not replace the one set.
    layer->SetDataCallBackFunc(nullptr);
    CurrentAnswer().result = 1;
    layer->SetPendingUpdate(UPDATE_TYPE_FORCED);
    EXPECT_EQ(layer->UpdateData(status), 1);
    EXPECT_EQ(CurrentAnswer().calls, 3);
}

TEST_F(ExtensionLayerTest, AMissingLineStyleStopsTheBuildAndNoKeyPassesTheBuiltIndices) {
    const std::vector<std::pair<int, int>> a = {{0, 0}, {200, 0}}, b = {{0, 50}, {200, 50}}, c = {{0, 90}, {200, 80}};
    // case, styles of the three lines, keys expected, strip built
    const struct {
        const char* name;
        int s0, s1, s2;
        int keys;
        bool strip;
    } cases[] = {
        {"solid, unknown, solid", kSolid, kUnknown, kSolid, 1, false},
        {"textured, unknown, solid", kTextured, kUnknown, kSolid, 1, false},
        {"textured, solid, solid", kTextured, kSolid, kSolid, 3, true},
        {"solid, textured, solid", kSolid, kTextured, kSolid, 3, true},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        Build(Dataset({LineItem(t.s0, 0, {a}), LineItem(t.s1, 1, {b}), LineItem(t.s2, 2, {c})}));
        CExtensionData* d = Drawn();
        ASSERT_EQ(d->m_drawKeys.GetSize(), t.keys);
        std::string why;
        EXPECT_TRUE(KeysInsideBatches(*d, &why)) << why;
        int textured = 0, texturedCount = 0;
        for (int k = 0; k < d->m_drawKeys.GetSize(); ++k)
            if (!d->m_drawKeys[k].textureName.IsEmpty()) ++textured, texturedCount += d->m_drawKeys[k].count;
        // A strip of two points: 12 x 2 - 18 indices.
        EXPECT_EQ(texturedCount, t.strip ? 6 : 0);
        if (t.s0 == kTextured) {
            EXPECT_EQ(textured, 1);
        }
        // The lines after the stop have no geometry of their own.
        int indices = 0;
        for (int k = 0; k < d->m_drawKeys.GetSize(); ++k) indices += d->m_drawKeys[k].count;
        EXPECT_EQ(indices, d->m_indices.GetSize());
    }
}

TEST_F(ExtensionLayerTest, TexturedPartsJoinedEndToStartShareOneStripAndSplitItsIndices) {
    // Three textured lines: the second starts where the first ends (joined),
    // the third elsewhere (a strip of its own).
    Build(Dataset({LineItem(kTextured, 0, {{{0, 0}, {100, 40}, {200, 0}}}),
                   LineItem(kTextured, 1, {{{200, 0}, {300, 0}}}),
                   LineItem(kTextured, 2, {{{0, 100}, {100, 140}, {200, 100}}})}));
    CExtensionData* d = Drawn();
    ASSERT_EQ(d->m_drawKeys.GetSize(), 3);
    // first part 12p - 18, joined part 12p - 12, a strip of its own 12p - 18
    EXPECT_EQ(d->m_drawKeys[0].count, 12 * 3 - 18);
    EXPECT_EQ(d->m_drawKeys[1].count, 12 * 2 - 12);
    EXPECT_EQ(d->m_drawKeys[2].count, 12 * 3 - 18);
    EXPECT_EQ(d->m_drawKeys[1].first, d->m_drawKeys[0].first + d->m_drawKeys[0].count);
    std::string why;
    EXPECT_TRUE(KeysInsideBatches(*d, &why)) << why;
    EXPECT_EQ(tamor_test::Ascii(d->m_dataset3D.elements[0].attr.text), "strip.png");
    // Each line holds a reference on the strip for normal and focus.
    EXPECT_EQ(layer->GetTexture(CVString("strip.png"))->refCount, 2 * 3);
}

TEST_F(ExtensionLayerTest, AlignedIconsMoveTheirQuadAndTheHitTestMeasuresFromTheIconCentre) {
    // align, of: quad y from .. to, centre offset (a 32 x 40 icon)
    const struct {
        int align, of, bottom, top, offset;
    } cases[] = {
        {0, 0, -20, 20, 0}, {1, 0, -40, 0, 20}, {2, 0, 0, 40, -20}, {3, 10, -5, 35, -15}, {5, -7, 3, 43, -23},
    };
    for (const auto& t : cases) {
        int bottom = 0, top = 0, offset = 0;
        CExtensionLayer::AlignIcon(t.align, t.of, 32, 40, &bottom, &top, &offset);
        EXPECT_EQ(bottom, t.bottom) << t.align;
        EXPECT_EQ(top, t.top) << t.align;
        EXPECT_EQ(offset, t.offset) << t.align;
    }

    Item pin = PointItem(0, 0, 7, "pin");
    pin.align = 1;
    Build(Dataset({pin}));
    ASSERT_EQ(layer->GetDrawStats().pointsDrawn, 1);
    EXPECT_EQ(Drawn()->m_dataset3D.elements[0].attr.reserved2, 20);
    // The icon hangs below its point: opaque white below it, nothing above.
    EXPECT_EQ(PixelAt(kExtensionW / 2, kExtensionH / 2 - 20)[0], 255);
    EXPECT_EQ(PixelAt(kExtensionW / 2, kExtensionH / 2 + 10)[0], 0);

    // A tap 20 pixels below the point (one map unit a pixel at level 18).
    _tamor_vi::CVPoint tap(0, -20);
    CVBundle out;
    ASSERT_EQ(layer->GetNearlyObjID(out, tap, 5), 1);
    const auto* hits = out.GetBundleArray(CVString("dataset"));
    ASSERT_TRUE(hits && hits->GetSize() == 1);
    EXPECT_EQ((*hits)[0].GetInt(CVString("dis")), 0);
    EXPECT_EQ((*hits)[0].GetInt(CVString("in")), 7);
    EXPECT_EQ(tamor_test::Ascii(*(*hits)[0].GetString(CVString("tx"))), "pin");
    // Right on the point is 20 pixels from the icon's centre.
    _tamor_vi::CVPoint on(0, 0);
    CVBundle none;
    EXPECT_EQ(layer->GetNearlyObjID(none, on, 5), 0);
}

TEST_F(ExtensionLayerTest, HeadingIconsTurnOnlyForType8UpTo360Degrees) {
    // type, dir, map rotation: turned, angle
    const struct {
        int type, dir;
        float rotation;
        bool turned;
        float angle;
    } cases[] = {
        {8, 90, 30, true, 300},
        {8, 400, 30, false, 0},
        {8, 360, 0, true, 0},
        {1, 90, 0, false, 0},
    };
    for (const auto& t : cases) {
        Attribute a;
        a.type = t.type, a.dir = t.dir;
        float angle = 0;
        EXPECT_EQ(CExtensionLayer::HeadingTurn(a, t.rotation, &angle), t.turned) << t.dir;
        if (t.turned) {
            EXPECT_FLOAT_EQ(angle, t.angle);
        }
    }
    // Drawn: a dir of 400 is not turned.
    Item car = PointItem(0, 0, 0);
    car.ty = 8, car.dir = 400;
    SetLevel(18, 30);
    Build(Dataset({car}));
    EXPECT_EQ(layer->GetDrawStats().pointsDrawn, 1);
    EXPECT_FLOAT_EQ(layer->GetDrawStats().lastTurn, 0);
}

TEST_F(ExtensionLayerTest, SetFocusTakesTheElementOfTheIdOrElementZero) {
    Build(Dataset({PointItem(10, 0, 5, "five"), LineItem(kSolid, 6, {{{0, 0}, {100, 0}}}), PointItem(20, 0, 3, "three"),
                   LineItem(kSolid, 2, {{{0, 50}, {100, 50}}})}));
    CVBundle out;
    // The line whose in is 2 (position 3): the focus holds its ordinal
    // among the lines.
    layer->SetFocus(2, 1, out);
    EXPECT_EQ(layer->CopyFocus().attr.in, 1);
    // No element has in 1: element 0.
    layer->SetFocus(1, 1, out);
    CGeoElement3D f = layer->CopyFocus();
    EXPECT_EQ(f.attr.in, 5);
    const auto* items = out.GetBundleArray(CVString("dataset"));
    ASSERT_TRUE(items && items->GetSize() == 1);
    EXPECT_EQ(tamor_test::Ascii(*(*items)[0].GetString(CVString("tx"))), "five");
    EXPECT_EQ(tamor_test::Ascii(*(*items)[0].GetString(CVString("geo"))), tamor_test::Ascii(PointGeo(10, 0)));
    // Off, or an id past the elements: nothing focused.
    layer->SetFocus(0, 0, out);
    EXPECT_EQ(layer->CopyFocus().attr.in, -1);
    layer->SetFocus(4, 1, out);
    EXPECT_EQ(layer->CopyFocus().attr.in, -1);
    // The focused point draws in the focus pass only, with its focus icon.
    layer->SetFocus(3, 1, out);
    Frame(2);
    EXPECT_EQ(layer->GetDrawStats().pointsDrawn, 2);
    // An update empties the focus.
    layer->SetPendingUpdate(UPDATE_TYPE_FORCED);
    layer->UpdateData(status);
    EXPECT_EQ(layer->CopyFocus().attr.in, -1);
}

TEST_F(ExtensionLayerTest, EveryHitReportsTheSmallestDistance) {
    Build(Dataset({PointItem(3, 0, 0, "near"), PointItem(100, 0, 1, "far"), PointItem(0, 7, 2, "middle")}));
    _tamor_vi::CVPoint at(0, 0);
    CVBundle out;
    ASSERT_EQ(layer->GetNearlyObjID(out, at, 10), 1);
    const auto* hits = out.GetBundleArray(CVString("dataset"));
    ASSERT_TRUE(hits && hits->GetSize() == 2);
    EXPECT_EQ(tamor_test::Ascii(*(*hits)[0].GetString(CVString("tx"))), "near");
    EXPECT_EQ(tamor_test::Ascii(*(*hits)[1].GetString(CVString("tx"))), "middle");
    EXPECT_EQ((*hits)[0].GetInt(CVString("dis")), 3);
    EXPECT_EQ((*hits)[1].GetInt(CVString("dis")), 3);
    EXPECT_FALSE((*hits)[0].ContainsKey(CVString("extparam")));
    // Not clickable, or hidden: no answer.
    layer->m_bClickable = 0;
    EXPECT_EQ(layer->GetNearlyObjID(out, at, 10), 0);
}

TEST_F(ExtensionLayerTest, GeometryIsBuiltForTheRoundedLevelAndRebuiltWhenItChanges) {
    SetLevel(15.6f);
    Build(Dataset({LineItem(kSolid, 0, {{{0, 0}, {4000, 0}}})}));
    CExtensionData* d = Drawn();
    EXPECT_EQ(d->m_level, 16);
    ASSERT_GT(d->m_vertices.GetSize(), 2);
    // Half the width above the origin: weight 4 x 2^(18 - 16) / 2.
    const float y16 = std::fabs(d->m_vertices[1].y);
    EXPECT_FLOAT_EQ(y16, 8);
    SetLevel(16.4f);
    Frame(1);
    EXPECT_EQ(d->m_level, 16);
    EXPECT_FLOAT_EQ(std::fabs(d->m_vertices[1].y), y16);
    SetLevel(16.6f);
    Frame(1);
    EXPECT_EQ(d->m_level, 17);
    EXPECT_FLOAT_EQ(std::fabs(d->m_vertices[1].y), y16 / 2);
}

TEST_F(ExtensionLayerTest, ALineOfSeventyThousandVerticesDrawsInTwoBatches) {
    // A sharp zigzag that simplification keeps, every turn split into the
    // two segments' own pairs: about four vertices a point.
    std::vector<std::pair<int, int>> zigzag;
    for (int i = 0; i < 17600; ++i) zigzag.emplace_back(i * 20, (i % 2) * 200);
    Build(Dataset({LineItem(kSolid, 0, {zigzag})}));
    CExtensionData* d = Drawn();
    EXPECT_GE(d->m_vertices.GetSize(), 70000);
    ASSERT_EQ(d->m_batches.size(), 2u);
    std::string why;
    EXPECT_TRUE(KeysInsideBatches(*d, &why)) << why;
    ASSERT_EQ(d->m_drawKeys.GetSize(), 2);
    EXPECT_EQ(CExtensionData::KeyLine(d->m_drawKeys[1]), 0);
    EXPECT_EQ(CExtensionData::KeyBatch(d->m_drawKeys[1]), 1);
    Frame(1);
    EXPECT_EQ(layer->GetDrawStats().keysDrawn, 2);
    EXPECT_EQ(layer->GetDrawStats().batchesBound, 2);
}

TEST_F(ExtensionLayerTest, PartsOfOnePointAddNothingAndClearGivesEveryTextureBack) {
    Build(Dataset({LineItem(kSolid, 0, {{{5, 5}}, {{0, 0}, {100, 0}}}), PointItem(0, 0, 1),
                   LineItem(kTextured, 2, {{{0, 10}, {100, 10}}})}));
    CExtensionData* d = Drawn();
    ASSERT_EQ(d->m_drawKeys.GetSize(), 2);
    EXPECT_GT(d->m_drawKeys[0].count, 0);
    EXPECT_GT(layer->GetTexture(CVString("pin.png"))->refCount, 0);
    layer->ClearData();
    for (const char* name : {"pin.png", "pin_focus.png", "strip.png"}) {
        tagTextureRecord* r = layer->GetTexture(CVString(name));
        EXPECT_EQ(r, nullptr) << name;
    }
    EXPECT_EQ(d->m_vertices.GetSize(), 0);
}

}  // namespace
