/*
 * Runs the label layer in a headless GL context and checks its label sets, texture references,
 * fade values and pixels. Build tests fill a Unit, hand its entity set to the engine and call
 * Build, whose frame turns the updated set into the drawn one. Draw and hit tests skip that path
 * and put records straight into the drawn set, taking texture references as they go. Camera and
 * map status are shared fixture state written by SetLevel, so the level has to be set before
 * records are put or frames drawn. Pass 1 of a frame draws point labels and pass 2 road labels,
 * and a drawn label gains 0.2 alpha up to 1.
 */
#include "framework/layer/poimark/PoiMarkLayer.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/mapcontrol/MapControl.h"
#include "framework/mapdata/QVDBGeoObj.h"
#include "testsupport/gl/HeadlessGL.h"
#include "testsupport/map/GridDrawFixture.h"
#include "testsupport/map/RecordingLayer.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/com/util/uid/fcrypt.h"
#include "vi/vos/vsi/VMem.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

constexpr int kPoiW = 256, kPoiH = 256;

// Icon styles 10 (a 16 x 16 icon "poi.png", text size 12), 20 (text only,
// size 12), 30 (a 24 x 16 shield "shield.png" with text size 10); images
// load with white pixels.
class LabelStyle : public tamor_test::TableStyle {
public:
    // One id can hold an icon record and a text record side by side, because lookups name the
    // kind: 10 and 30 have both, 20 has text alone.
    LabelStyle() {
        Icon(10, "poi.png", 16, 16);
        Text(10, 12);
        Text(20, 12);
        Icon(30, "shield.png", 24, 16);
        Text(30, 10);
    }
    // The table owns the record through the unique_ptr, so the returned pointer is for changing
    // fields and must not be deleted.
    tagStyleIcon* Icon(int id, const char* name, int w, int h) {
        auto* r = new tagStyleIcon;
        r->name = CVString(name);
        Put(id, std::unique_ptr<tagStyleRecord>(r));
        imageSizes[name] = {w, h};
        return r;
    }
    tagStyleText* Text(int id, int size) {
        auto* r = new tagStyleText;
        r->size = static_cast<uint8_t>(size);
        r->colour1 = static_cast<int>(0xFF000000u);
        Put(id, std::unique_ptr<tagStyleRecord>(r));
        return r;
    }
    // The byte count reads the texture size, so the base load has to come first; a 16 x 16 texture
    // takes 16 * 16 * 4 = 1024 bytes. A record that already has pixels keeps them, so loading
    // twice does not allocate twice.
    int LoadImageRes(tagStyleIcon* r) override {
        if (!TableStyle::LoadImageRes(r)) return 0;
        if (!r->image.pixels) {
            const int bytes = r->image.texWidth * r->image.texHeight * 4;
            r->image.pixels = static_cast<unsigned char*>(VMALLOC(bytes));
            if (!r->image.pixels) return 0;
            std::memset(r->image.pixels, 0xFF, static_cast<size_t>(bytes));
            r->image.bitsPerPixel = 32;
        }
        return 1;
    }
};

// A data engine that answers the label query with a set of the test's.
class LabelEngine : public tamor_test::CRecordingDataEngine {
public:
    // The quadrangle is ignored, so the answer does not depend on where the camera looks. The set
    // still belongs to the test, and the Unit behind it must live until the build is over.
    CQVDBEntiySet* QueryEventEntitySet(int kind, int level, const _tamor_vi::tagQuadrangle*, int subKind) override {
        ++queries;
        lastKind = kind, lastLevel = level, lastSubKind = subKind;
        return answer;
    }
    CQVDBEntiySet* answer = nullptr;
    // Starting at -1 makes a check of the level or sub kind fail if no query arrived.
    int queries = 0, lastKind = -1, lastLevel = -1, lastSubKind = -1;
};

// Each byte becomes one 16-bit unit, by way of unsigned char so that bytes above 127 are not
// sign-extended. A text as long as the field or longer is cut there and leaves no zero at the end.
void SetText(unsigned short* field, const char* text) {
    std::memset(field, 0, kLableTextBytes);
    for (int i = 0; text[i] && i < kLableTextUnits; ++i) field[i] = static_cast<unsigned char>(text[i]);
}

using tamor_test::Ascii;

// One map unit: point labels and road labels added by the test.
struct Unit {
    Unit() {
        CQVDBID id;
        id.kind = QV_KIND_VMAP;
        // Reaches 100000 units each way from the origin, enough for the labels these tests add. It
        // must not be empty, since the layer treats an empty bound as no data.
        id.bound = _tamor_vi::CVRect(-100000, 100000, 100000, -100000);
        entity.SetID(id);
        points.kind = QV_GEO_MPOINT_LABLE;
        roads.kind = QV_GEO_MARC_LABLE;
    }
    // A point label; direction is the object's display code.
    Unit& Point(int x, int y, int style, const char* name, int direction = 5, int idLow = 0, int idHigh = 0) {
        CQVDBGeoMPointLable o;
        o.x = x, o.y = y, o.style = style;
        // The two halves of the object's id; both stay 0 unless a test passes them.
        o.attr1 = idLow, o.attr2 = idHigh;
        o.displayCode = static_cast<uint8_t>(direction);
        SetText(o.text, name);
        points.AddGeoObj(QV_GEO_MPOINT_LABLE, style, &o);
        return *this;
    }
    // A road label along map points (x, y pairs).
    Unit& Road(int style, const char* name, const std::vector<int>& xy) {
        CQVDBGeoMArcLable o;
        SetText(o.text, name);
        const int n = static_cast<int>(xy.size() / 2);
        // A point takes three 32-bit values, x, y and a third that stays 0, hence 12 bytes: two
        // points make 24. An odd value at the end of xy is dropped by the division above.
        o.points = static_cast<int32_t*>(VMALLOC(n * 12));
        for (int i = 0; i < n; ++i) {
            o.points[3 * i] = xy[2 * i];
            o.points[3 * i + 1] = xy[2 * i + 1];
            o.points[3 * i + 2] = 0;
        }
        o.pointCount = static_cast<uint16_t>(n);
        o.byteSize = 12 * n;
        roads.AddGeoObj(QV_GEO_MARC_LABLE, style, &o);
        return *this;
    }
    // The entity set of this unit (layers copied in now).
    CQVDBEntiySet* Set() {
        // The entity is emptied and given its id again, so calling this twice does not add the
        // layers twice. Labels added after a call appear only once Set is called again.
        entity.Release();
        CQVDBID id;
        id.kind = QV_KIND_VMAP;
        id.bound = _tamor_vi::CVRect(-100000, 100000, 100000, -100000);
        entity.SetID(id);
        // A kind without labels adds no layer, so a unit can hold points alone or roads alone.
        if (points.GetData().GetSize()) entity.AddGeoLayer(points);
        if (roads.GetData().GetSize()) entity.AddGeoLayer(roads);
        set.Release();
        set.Attach(&entity);
        return &set;
    }
    CQVDBGeoLayer points;
    CQVDBGeoLayer roads;
    CQVDBEntiy entity;
    CQVDBEntiySet set;
};

// The GL context is made once for the suite, while each test gets its own layer, style table and
// engine.
class PoiMarkLayerTest : public tamor_test::HeadlessGLTest {
protected:
    static void SetUpTestSuite() { SetUpContext(kPoiW, kPoiH); }

    void SetUp() override {
        HeadlessGLTest::SetUp();
        _tamor_vi::QGLInit(nullptr);
        _tamor_vi::QGLSetViewport(kPoiW, kPoiH);
        SetLevel(18);
        void* out = nullptr;
        ASSERT_EQ(CreatePoiMarkLayerInstance(CVString(kPoiLayerClassId), &out), VCOM_OK);
        // The factory hands back a CBaseLayer address as void*, so the cast goes through that type
        // first; the layer has more than one base, and a direct cast could give a wrong address.
        layer = static_cast<CPoiMarkLayer*>(static_cast<CBaseLayer*>(out));
        // The layer is pointed at members of the fixture, which therefore have to outlive it.
        layer->m_pStyle = &style;
        layer->m_pDataEngine = &engine;
        // With this at 0 the hit test answers 0 whatever lies near the point.
        layer->m_bClickable = 1;
    }
    // The layer goes here, while style and engine still exist, because members are destroyed after
    // TearDown. It is null when the factory call in SetUp failed.
    void TearDown() override {
        if (layer) layer->Release();
        layer = nullptr;
    }

    // The camera and the status of a frame at this level, centre (0, 0).
    void SetLevel(float level) {
        status._Level = level;
        status._CenterPt = {0, 0, 0};
        status._WinRound = _tamor_vi::CVRect(0, 0, kPoiW, kPoiH);
        // The scale is 1 at level 18 and halves with each level below: level 16 gives 1 / 2^2 =
        // 0.25.
        _tamor_vi::QGLSetCameraMatrix(0, 0, kPoiW, kPoiH, 0, 0, 1.0f / std::pow(2.0f, 18.0f - level), 0);
    }
    // One update that builds (the control forces it), then one frame that
    // takes it over.
    int Build() {
        // The result is the update's, not the frame's. As the frame is pass 1, a new point label
        // stands at alpha 0.2 after a build and a new road label still at 0.
        layer->SetPendingUpdate(UPDATE_TYPE_FORCED);
        const int r = layer->UpdateData(status);
        Frame(1);
        return r;
    }
    // The matrix is saved around the draw, so a transform left by the layer cannot leak into the
    // next frame.
    int Frame(int pass) {
        glPushMatrix();
        const int r = layer->Draw(status, pass);
        glPopMatrix();
        return r;
    }
    // Fetched anew at each use, because the frame after an update can put another set in this
    // slot.
    CPOIData* Drawn() { return layer->GetSet(CDataControl::kDrawn); }
    // Texts come in the map's own order, so a direct comparison with a list suits a single label.
    std::vector<std::string> PointTexts() {
        std::vector<std::string> out;
        void* pos = Drawn()->m_points.GetStartPosition();
        while (pos) {
            CVString key;
            void* v = nullptr;
            Drawn()->m_points.GetNextAssoc(pos, key, v);
            out.push_back(Ascii(static_cast<tagPoiMarkDrawParam*>(v)->text));
        }
        return out;
    }
    // Answers 0 for an unknown key too, so 0 means that no label holds the texture.
    int Refs(const CVString& key) {
        tagTextureRecord* r = layer->GetTexture(key);
        return r ? r->refCount : 0;
    }

    // A hand-made point label in the drawn set (built for this level), with
    // its references.
    tagPoiMarkDrawParam* PutPoint(int x, int y, int style, const char* name, int direction = 0) {
        // The set and its point labels carry the rounded level, 15.6 giving 16, which the draw
        // compares with the current one.
        Drawn()->m_level = PoiRoundLevel(status._Level);
        tagPoiMarkDrawParam* r = CPOIData::NewPoint();
        r->x = x, r->y = y, r->styleId = style, r->level = PoiRoundLevel(status._Level), r->direction = direction;
        r->text = CVString(name);
        // The parameter hides the member of the same name, hence this->.
        if (tagStyleRecord* icon = this->style.GetStyle(style, 0, kStyleKindIcon, 0)) {
            auto* is = static_cast<tagStyleIcon*>(icon);
            // A key is stored only when the reference was obtained, so a key in a record stands
            // for one reference held by it.
            if (layer->AcquireTexture(is->name, is, nullptr)) r->iconKey = is->name;
        }
        if (tagStyleRecord* text = this->style.GetStyle(style, 0, kStyleKindText, 0)) {
            const CVString key = PoiTextKey(style, r->level, 0, r->text);
            if (layer->AcquireTexture(key, text, &r->text)) r->textKey = key;
        }
        // The key is made from position and text, so labels put by one test must differ in one of
        // them.
        EXPECT_EQ(Drawn()->AddPoint(PoiLabelKey(x, y, 0, r->text), r), 1);
        return r;
    }
    tagArcMarkDrawParam* PutShield(int x, int y, const char* name) {
        Drawn()->m_level = PoiRoundLevel(status._Level);
        tagArcMarkDrawParam* r = CPOIData::NewArc();
        // A road label keeps the exact level, unlike a point label; the set and the text key use
        // the rounded one. No glyph anchors are added, as the icon marks this as a shield.
        r->anchorX = x, r->anchorY = y, r->styleId = 30, r->level = status._Level, r->textSize = 10;
        r->text = CVString(name);
        auto* is = static_cast<tagStyleIcon*>(style.GetStyle(30, 0, kStyleKindIcon, 0));
        if (layer->AcquireTexture(is->name, is, nullptr)) r->iconKey = is->name;
        const CVString key = PoiTextKey(30, PoiRoundLevel(status._Level), 0, r->text);
        if (layer->AcquireTexture(key, style.GetStyle(30, 0, kStyleKindText, 0), &r->text)) r->textKey = key;
        // Road labels are filed under their text key, which has no position in it: the same name,
        // style and rounded level give the same key wherever the road runs.
        EXPECT_EQ(Drawn()->AddArc(key, r), 1);
        return r;
    }
    // The road name "ABC" (style 20, size 12) from (x, y) eastwards, a
    // character every 12 units, its text texture taken, in the drawn set at
    // level 18.
    tagArcMarkDrawParam* PutName(int x, int y) {
        tagArcMarkDrawParam* r = CPOIData::NewArc();
        r->styleId = 20, r->level = 18, r->textSize = 12, r->text = CVString("ABC");
        r->anchorX = x, r->anchorY = y;
        // Glyph anchors are offsets from the label's anchor. With x = -30 the characters sit at
        // -18, -6 and 6.
        for (int i = 0; i < 3; ++i) {
            _tamor_vi::_VPointF3 p{12.0f * (i + 1), 0, 0};
            float angle = 0;
            r->glyphAnchors.Add(p);
            r->glyphAngles.Add(angle);
        }
        r->textKey = PoiTextKey(20, 18, 0, r->text);
        EXPECT_NE(layer->AcquireTexture(r->textKey, style.GetStyle(20, 0, kStyleKindText, 0), &r->text), nullptr);
        Drawn()->AddArc(r->textKey, r);
        // Fixed at 18 to match the text key above, so the status must be at that level when the
        // name is drawn.
        Drawn()->m_level = 18;
        return r;
    }

    LabelStyle style;
    LabelEngine engine;
    CPoiMarkLayer* layer = nullptr;
    CMapStatus status;
};

// ---------------------------------------------------------------- component

TEST(PoiMarkLayerComponent, FactoryAnswersItsClassIdAndCountsReferences) {
    void* out = nullptr;
    ASSERT_EQ(CreatePoiMarkLayerInstance(CVString(kPoiLayerClassId), &out), VCOM_OK);
    CBaseLayer* layer = static_cast<CBaseLayer*>(out);
    EXPECT_TRUE(layer->IsShow());
    EXPECT_NE(dynamic_cast<IVSatelliteSwitch*>(layer), nullptr);
    // A new layer starts with one reference, so AddRef gives 2 and the second Release gives 0 and
    // ends the layer.
    EXPECT_EQ(layer->AddRef(), 2);
    EXPECT_EQ(layer->Release(), 1);
    EXPECT_EQ(layer->Release(), 0);

    // A non-null value goes in first, so finding null afterwards shows that the factory cleared it
    // on refusal.
    out = &out;
    EXPECT_EQ(CreatePoiMarkLayerInstance(CVString(kBaseLayerClassId), &out), VCOM_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CreatePoiMarkLayerInstance(CVString(kPoiLayerClassId), nullptr), VCOM_NOTIMPL);
}

TEST(PoiMarkLayerComponent, StyleModeAndSatelliteChooseTheStyleFile) {
    CPoiMarkLayer layer;
    // mode, satellite shown, style file
    const struct {
        int mode;
        int satellite;
        int file;
    } cases[] = {{1, 0, 0}, {2, 0, 4}, {3, 0, 7}, {1, 1, 2}, {2, 1, 6}, {3, 1, 9}, {99, 1, 9}};
    // The satellite state is set before the mode because the file depends on both: mode 2 gives 4
    // without satellite and 6 with it. Mode 99, outside 1 to 3, expects file 9 with satellite
    // shown.
    for (const auto& c : cases) {
        layer.ShowSatelliteMap(c.satellite, 1);
        layer.SetStyleMode(static_cast<EMAPSTYLEMODE>(c.mode));
        EXPECT_EQ(layer.GetStyleFileIndex(), c.file) << c.mode << " " << c.satellite;
    }
    // The satellite switch applies the mode again.
    layer.SetStyleMode(MAP_STYLE_MODE_NAVI_DAY);
    // SetStyleMode is not called again from here on, so the step from file 4 to file 6 comes from
    // the switch alone.
    EXPECT_EQ(layer.ShowSatelliteMap(0, 0), 1);
    EXPECT_EQ(layer.GetStyleFileIndex(), 4);
    EXPECT_EQ(layer.ShowSatelliteMap(1, 1), 1);
    EXPECT_EQ(layer.GetStyleFileIndex(), 6);
    // The flag is not a plain on or off: satellite with labels reads 2.
    EXPECT_EQ(layer.GetSatelliteFlag(), 2);
}

TEST(PoiMarkLayerComponent, DestroyingLayersThatBuiltFreesEachGridOnce) {
    // Each layer owns its grid; sets come and go without touching it.
    for (int i = 0; i < 3; ++i) {
        void* out = nullptr;
        ASSERT_EQ(CreatePoiMarkLayerInstance(CVString(kPoiLayerClassId), &out), VCOM_OK);
        CPoiMarkLayer* layer = static_cast<CPoiMarkLayer*>(static_cast<CBaseLayer*>(out));
        CMapStatus s;
        // Widths 64, 65 and 66 size each layer's grid for a different window.
        s._WinRound = _tamor_vi::CVRect(0, 0, 64 + i, 48);
        EXPECT_EQ(layer->GetGrid().Prepare(s), 1);
        // Emptying the sets before the last Release would expose a set that also frees the grid,
        // as the layer's own destruction would then free it a second time.
        layer->GetSet(0)->Clear();
        layer->ClearData();
        EXPECT_EQ(layer->Release(), 0);
    }
}

// ---------------------------------------------------------------- build

TEST_F(PoiMarkLayerTest, AnEmptyOrBoundlessViewKeepsTheLabelsDrawnSoFar) {
    Unit unit;
    unit.Point(0, 0, 10, "Alpha");
    // Set copies the layers as they are now, so it has to follow the last label added.
    engine.answer = unit.Set();
    EXPECT_EQ(Build(), 1);
    EXPECT_EQ(engine.lastKind, QV_KIND_VMAP);
    EXPECT_EQ(engine.lastLevel, 18);
    EXPECT_EQ(engine.lastSubKind, 0);
    ASSERT_EQ(PointTexts(), std::vector<std::string>{"Alpha"});

    CQVDBEntiySet boundless;  // no unit attached: an empty bound
    // A null set and a set without a bound are treated alike: the update still answers 1 and the
    // earlier label stays. The cast gives both list entries one type.
    for (CQVDBEntiySet* answer : {static_cast<CQVDBEntiySet*>(nullptr), &boundless}) {
        engine.answer = answer;
        EXPECT_EQ(Build(), 1);
        EXPECT_EQ(PointTexts(), std::vector<std::string>{"Alpha"});
    }
}

TEST_F(PoiMarkLayerTest, ObjectsOfOneKeyMakeOneLabel) {
    Unit unit;
    // The two "Same" objects agree in position and text and become one label.
    unit.Point(-40, 40, 10, "Same").Point(-40, 40, 10, "Same").Point(60, -60, 10, "Other");
    // These roads run 60 units apart but share name, style and level, so their keys match and one
    // label results.
    unit.Road(20, "Ring Road", {-120, -20, 120, -20}).Road(20, "Ring Road", {-120, -80, 120, -80});
    engine.answer = unit.Set();
    Build();
    EXPECT_EQ(Drawn()->PointCount(), 2);
    EXPECT_EQ(Drawn()->ArcCount(), 1);
    EXPECT_EQ(Drawn()->m_level, 18);
    // One reference per label on each key.
    EXPECT_EQ(Refs(CVString("poi.png")), 2);
    // The second "Same" object must not leave an extra reference behind.
    EXPECT_EQ(Refs(PoiTextKey(10, 18, 0, CVString("Same"))), 1);
}

TEST_F(PoiMarkLayerTest, DirectionNoneHidesALabelWithIconAndTextOnly) {
    // style (10 icon and text, 20 text only), direction byte, shown
    const struct {
        int style;
        int direction;
        bool shown;
    } cases[] = {{10, 255, false}, {20, 255, true}, {10, 1, true}, {10, 6, false}};
    // For style 10, which has both icon and text, 255 and 6 hide the label while 1 shows it. Text
    // alone has no side to choose, so style 20 appears even with 255.
    for (const auto& c : cases) {
        Unit unit;
        unit.Point(0, 0, c.style, "Label", c.direction);
        engine.answer = unit.Set();
        Build();
        EXPECT_EQ(Drawn()->PointCount(), c.shown ? 1 : 0) << c.style << " " << c.direction;
        // The rows share position and text and so one key. Without this a label of one row could
        // be carried into the next build.
        layer->ClearData();
    }
    // An icon-only label: the object has no text style.
    style.Icon(40, "solo.png", 12, 12);
    Unit unit;
    unit.Point(0, 0, 40, "Label", 255);
    engine.answer = unit.Set();
    Build();
    ASSERT_EQ(Drawn()->PointCount(), 1);
    // An empty text key shows that no text texture was taken for this label.
    EXPECT_TRUE(Drawn()->FindPoint(PoiLabelKey(0, 0, 0, CVString("Label")))->textKey.IsEmpty());
}

TEST(PoiMarkLabelSide, ReadFromTheDisplayCodeOrTheDisplayWord) {
    // record version, display code, display value, side
    const struct {
        int version, code, value, side;
    } cases[] = {
        {1000, 3, 0, 3}, {1000, 255, 0, 255}, {2000, 0, 1, 1}, {2000, 0, 5, 5}, {2000, 255, 4, 255},
    };
    // Version 1000 reads the side from the display code. Version 2000 reads the display value, 5
    // giving 5, unless the code is 255, which wins: code 255 with value 4 gives 255.
    for (const auto& c : cases) {
        CQVDBGeoMPointLable o;
        o.recordVersion = static_cast<uint16_t>(c.version);
        o.displayCode = static_cast<uint8_t>(c.code);
        o.displayValue = static_cast<uint16_t>(c.value);
        EXPECT_EQ(PoiObjectDirection(o), c.side) << c.version << " " << c.code << " " << c.value;
    }
}

TEST_F(PoiMarkLayerTest, ALabelKeptFromThePreviousBuildKeepsItsSideFadeAndTextures) {
    Unit unit;
    unit.Point(0, 0, 10, "Keep", 5);
    engine.answer = unit.Set();
    Build();
    const CVString key = PoiLabelKey(0, 0, 0, CVString("Keep"));
    tagPoiMarkDrawParam* first = Drawn()->FindPoint(key);
    ASSERT_NE(first, nullptr);
    // The build's frame left alpha at 0.2; these two frames bring it to 0.6.
    Frame(1);
    Frame(1);
    // Copied out now, since the comparison below needs the values from before the next build.
    const float alpha = first->alpha;
    const int direction = first->direction;
    EXPECT_GT(alpha, 0.5f);

    Build();
    tagPoiMarkDrawParam* again = Drawn()->FindPoint(key);
    ASSERT_NE(again, nullptr);
    // The label is copied into another set rather than moved. Its alpha then goes from 0.6 to 0.8,
    // where a label placed anew would stand at 0.2.
    EXPECT_NE(again, first);
    EXPECT_EQ(again->direction, direction);
    EXPECT_FLOAT_EQ(again->alpha, std::min(1.0f, alpha + 0.2f));  // one frame since
    // Both sets hold a reference until the older one is refilled.
    EXPECT_EQ(Refs(again->iconKey), 2);
}

TEST_F(PoiMarkLayerTest, RoadLabelsAreKeptAtTheSameLevelAndPlacedAnewAtAnother) {
    Unit unit;
    unit.Road(20, "Long Street", {-120, -20, 120, -20}).Road(30, "G7", {-120, 60, 120, 60});
    engine.answer = unit.Set();
    Build();
    ASSERT_EQ(Drawn()->ArcCount(), 2);
    const CVString lineKey = PoiTextKey(20, 18, 0, CVString("Long Street"));
    const CVString shieldKey = PoiTextKey(30, 18, 0, CVString("G7"));
    tagArcMarkDrawParam* line = Drawn()->FindArc(lineKey);
    tagArcMarkDrawParam* shield = Drawn()->FindArc(shieldKey);
    ASSERT_NE(line, nullptr);
    ASSERT_NE(shield, nullptr);
    EXPECT_TRUE(line->iconKey.IsEmpty());
    // One anchor for each character of "Long Street", the space included: 4 + 1 + 6 = 11.
    EXPECT_EQ(line->glyphAnchors.GetSize(), 11);
    EXPECT_EQ(Ascii(shield->iconKey), "shield.png");
    EXPECT_EQ(shield->glyphAnchors.GetSize(), 0);
    Frame(2);
    Frame(2);  // faded in to 0.4 (the build's own frame drew pass 1 only)

    // Same level: full copies, fade state included.
    Build();
    tagArcMarkDrawParam* keptLine = Drawn()->FindArc(lineKey);
    tagArcMarkDrawParam* keptShield = Drawn()->FindArc(shieldKey);
    ASSERT_NE(keptLine, nullptr);
    ASSERT_NE(keptShield, nullptr);
    EXPECT_NE(keptLine, line);
    // Still 0.4, because the frame inside Build is pass 1 and does not advance road labels.
    EXPECT_FLOAT_EQ(keptLine->alpha, 0.4f);
    EXPECT_FLOAT_EQ(keptShield->alpha, 0.4f);
    // The older set is not refilled before the next build, so shield can still be read here.
    EXPECT_EQ(keptShield->anchorX, shield->anchorX);
    EXPECT_EQ(keptLine->glyphAnchors.GetSize(), 11);
    EXPECT_EQ(Refs(lineKey), 2);

    // Another level that rounds alike: same keys, placed again and faded in.
    SetLevel(18.2f);
    Build();
    // The key made for level 18 still finds the label, as 18.2 rounds to 18. The exact levels
    // differ, though, and that is what stops the old placement and alpha from being carried over.
    tagArcMarkDrawParam* again = Drawn()->FindArc(lineKey);
    ASSERT_NE(again, nullptr);
    EXPECT_FLOAT_EQ(again->level, 18.2f);
    EXPECT_FLOAT_EQ(again->alpha, 0.0f);
    ASSERT_NE(Drawn()->FindArc(shieldKey), nullptr);
    EXPECT_FLOAT_EQ(Drawn()->FindArc(shieldKey)->alpha, 0.0f);
}

// ---------------------------------------------------------------- draw

TEST_F(PoiMarkLayerTest, APointLabelDrawsItsIconCentredOnItsPositionAndFadesIn) {
    style.Icon(40, "solo.png", 12, 12);  // white, no text
    tagPoiMarkDrawParam* r = PutPoint(0, 0, 40, "Solo");
    // alpha after each frame, and whether the label is still appearing
    glClearColor(0, 0, 0, 1);
    const struct {
        float alpha;
        bool appearing;
    } want[] = {{0.2f, true}, {0.4f, true}, {0.6f, true}, {0.8f, true}, {1.0f, false}, {1.0f, false}};
    for (const auto& w : want) {
        // Cleared before each frame so that the pixels read below come from the last, opaque frame
        // and not from several blended ones.
        glClear(GL_COLOR_BUFFER_BIT);
        Frame(1);
        EXPECT_EQ(layer->LabelsAppearing(), w.appearing) << w.alpha;
        EXPECT_FLOAT_EQ(r->alpha, w.alpha);
    }
    int cx = 0, cy = 0;
    ASSERT_TRUE(_tamor_vi::QGLWorldToScreen(0, 0, 0, &cx, &cy));
    // Screen y counts down from the top and the pixel rows up from the bottom, hence kPoiH - 1 -
    // cy: a cy of 128 is row 127.
    EXPECT_EQ(PixelAt(cx, kPoiH - 1 - cy), (std::vector<int>{255, 255, 255, 255}));
    // The 12 pixel icon reaches 6 pixels from its centre, so an offset of 4 is inside it and an
    // offset of 9 shows the black background.
    EXPECT_EQ(PixelAt(cx + 4, kPoiH - 1 - cy - 4)[0], 255);
    EXPECT_EQ(PixelAt(cx + 9, kPoiH - 1 - cy)[0], 0);
    EXPECT_EQ(PixelAt(cx, kPoiH - 1 - cy + 9)[0], 0);
}

TEST_F(PoiMarkLayerTest, TheLevelGateHidesLabelsOfAnotherLevelWhileZoomingOut) {
    SetLevel(16);
    tagPoiMarkDrawParam* point = PutPoint(0, 0, 10, "P");
    tagArcMarkDrawParam* shield = PutShield(0, -200, "G1");

    // Zooming out 15.6 -> 15.4: the first frame still rounds to 16.
    SetLevel(15.6f);
    Frame(1);
    EXPECT_FLOAT_EQ(point->alpha, 0.2f);
    // 15.4 rounds to 15 and is below the last drawn 15.6, so both labels of level 16 are skipped
    // and their alphas stand still.
    SetLevel(15.4f);
    Frame(1);
    Frame(2);
    EXPECT_FLOAT_EQ(point->alpha, 0.2f);
    EXPECT_FLOAT_EQ(shield->alpha, 0.0f);

    // Zooming in 16.2 -> 16.6: pass 1 draws, pass 2 of the same frame not.
    SetLevel(16.2f);
    // 16.2 rounds to 16, the labels' own level, so both passes draw.
    Frame(1);
    Frame(2);
    EXPECT_FLOAT_EQ(point->alpha, 0.4f);
    EXPECT_FLOAT_EQ(shield->alpha, 0.2f);
    SetLevel(16.6f);
    // 16.6 rounds to 17, yet pass 1 draws because the level rose from 16.2. By pass 2 the last
    // drawn level is already 16.6, so the frame no longer counts as zooming in and the shield
    // keeps its alpha.
    Frame(1);
    Frame(2);
    EXPECT_FLOAT_EQ(point->alpha, 0.6f);
    EXPECT_FLOAT_EQ(shield->alpha, 0.2f);
    EXPECT_FLOAT_EQ(layer->GetLastDrawnLevel(), 16.6f);
}

TEST_F(PoiMarkLayerTest, NewLabelsBuildSixTexturesAFrame) {
    std::vector<tagPoiMarkDrawParam*> labels;
    // A grid of 5 by 4 labels 50 units apart, x from -100 to 100 and y from -100 to 50. Each has
    // its own name and therefore needs its own texture.
    for (int i = 0; i < 20; ++i)
        labels.push_back(PutPoint(-100 + (i % 5) * 50, -100 + (i / 5) * 50, 20, ("T" + std::to_string(i)).c_str()));
    // textures built, labels shown after each frame; labels appear (wait
    // or fade in) after each
    const int want[][2] = {{6, 6}, {6, 12}, {6, 18}, {2, 20}, {0, 20}};
    // Twenty textures at six a frame take four frames, 6 + 6 + 6 + 2. The fifth builds none but
    // still reports labels appearing, as the late ones are fading in.
    for (const auto& w : want) {
        Frame(1);
        EXPECT_TRUE(layer->LabelsAppearing());
        int shown = 0;
        // A label waiting for its texture is not drawn and keeps alpha 0.
        for (tagPoiMarkDrawParam* l : labels) shown += l->alpha > 0;
        EXPECT_EQ(layer->GetTexturesBuilt(), w[0]);
        EXPECT_EQ(shown, w[1]);
    }
    // The last two showed in the fourth frame: opaque in the eighth, the
    // first after which nothing is appearing. A frame of the road labels
    // alone keeps what the point labels' frame found.
    Frame(1);
    Frame(1);
    // Seven frames are done, so the last two labels have been drawn four times and stand at 0.8.
    EXPECT_TRUE(layer->LabelsAppearing());
    Frame(2);
    EXPECT_TRUE(layer->LabelsAppearing());
    Frame(1);
    EXPECT_FALSE(layer->LabelsAppearing());
    for (tagPoiMarkDrawParam* l : labels) EXPECT_FLOAT_EQ(l->alpha, 1.0f);
}

TEST_F(PoiMarkLayerTest, ANameWhoseGlyphTableHasAnotherLengthIsNotDrawn) {
    tagArcMarkDrawParam* r = PutName(-30, 0);

    // The first frame builds the texture, measures the characters and draws the name.
    Frame(2);
    tagTextureRecord* entry = layer->GetTexture(r->textKey);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->glId, 0u);
    ASSERT_EQ(entry->values.GetSize(), 3);  // measured: one right edge a character
    EXPECT_FLOAT_EQ(r->alpha, 0.2f);
    EXPECT_LT(entry->values[0], entry->values[2]);

    // Two edges cannot place three characters. The next frame skips the name, leaving alpha at
    // 0.2, and empties the table.
    entry->values.SetSize(2);
    Frame(2);
    EXPECT_FLOAT_EQ(r->alpha, 0.2f);
    EXPECT_EQ(entry->values.GetSize(), 0);
}

TEST_F(PoiMarkLayerTest, ARoadNameHandsTheQuadsOfItsCharactersToTheMask) {
    tagArcMarkDrawParam* r = PutName(-30, 10);
    CNameMask mask;
    layer->m_pNameMask = &mask;
    Frame(2);
    // One quad a character, centred where it is drawn (the scene frame: y
    // up from the window's middle), as tall as the text and 2 pixels more
    // on each side.
    const CNameMask::Quads quads = mask.Copy();
    const tagTextureRecord* text = layer->GetTexture(r->textKey);
    ASSERT_NE(text, nullptr);
    // A quad is four corners of x and y, so 8 floats. Values 0, 1 and 4, 5 are opposite corners,
    // and their mean is the centre.
    ASSERT_EQ(quads.size(), 3u * 8);
    for (int i = 0; i < 3; ++i) {
        int sx = 0, sy = 0;
        ASSERT_TRUE(_tamor_vi::QGLWorldToScreen(r->anchorX + 12 * (i + 1), r->anchorY, 0, &sx, &sy));
        const float* q = &quads[static_cast<std::size_t>(i) * 8];
        // Moves the origin from the window's left edge to its middle: screen x 128 becomes 0. The
        // next check does the same for y and turns it upwards.
        EXPECT_FLOAT_EQ((q[0] + q[4]) / 2, static_cast<float>(sx - kPoiW / 2)) << i;
        EXPECT_FLOAT_EQ((q[1] + q[5]) / 2, static_cast<float>(kPoiH / 2 - sy)) << i;
        EXPECT_FLOAT_EQ(q[5] - q[1], static_cast<float>(text->height + 4)) << i;
    }
    // Hidden, the layer draws no names: nothing is masked.
    layer->Show(0);
    Frame(2);
    EXPECT_TRUE(mask.Copy().empty());
    // The mask is a local object and the layer lives on until TearDown, so the pointer is taken
    // back first.
    layer->m_pNameMask = nullptr;
}

TEST_F(PoiMarkLayerTest, SatelliteWithoutLabelsEmptiesAndHidesTheLayer) {
    PutPoint(0, 0, 10, "P");
    // The result says whether the layer is shown: 0 for satellite without labels, 1 once satellite
    // is off again.
    EXPECT_EQ(layer->ShowSatelliteMap(1, 0), 0);
    EXPECT_FALSE(layer->IsShow());
    // Each of the three sets is emptied, not just the drawn one, so old labels cannot return
    // through a later swap.
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(layer->GetSet(slot)->PointCount(), 0);
    // With the sets empty, a forced update is left pending to fill them again.
    EXPECT_EQ(layer->GetPendingUpdate(), UPDATE_TYPE_FORCED);
    EXPECT_EQ(Frame(1), 0);
    EXPECT_EQ(layer->ShowSatelliteMap(0, 0), 1);
    EXPECT_TRUE(layer->IsShow());
}

// ---------------------------------------------------------------- hit test

TEST_F(PoiMarkLayerTest, HitTestFindsTheNearestLabelWithAnId) {
    // The hit result carries the id in encoded form, so the cipher settings must be loaded before
    // the first hit.
    ASSERT_EQ(_tamor_vi::fcrypt_load_settings(TAMOR_SOURCE_DIR "/resources/uid_cipher.json"), 1);
    // Sits exactly at the first query point but has both id halves 0, so the search must pass over
    // it in favour of labels 50 units away.
    tagPoiMarkDrawParam* noId = PutPoint(0, 0, 10, "NoId");
    (void)noId;
    // A and B are equally far from the origin: 30^2 + 40^2 = 2500, whose root is 50.
    tagPoiMarkDrawParam* a = PutPoint(30, 40, 10, "A");
    tagPoiMarkDrawParam* b = PutPoint(-30, -40, 10, "B");
    tagPoiMarkDrawParam* edge = PutPoint(100, 0, 10, "Edge");
    a->idLow = 11, a->idHigh = 1;
    b->idLow = 22, b->idHigh = 2;
    edge->idLow = 33, edge->idHigh = 3;

    // The later of a and b in the set's order wins at their equal distance 50.
    const tagPoiMarkDrawParam* later = nullptr;
    // The tie is settled by the map's order, which the test reads back rather than assumes.
    void* pos = Drawn()->m_points.GetStartPosition();
    while (pos) {
        CVString key;
        void* v = nullptr;
        Drawn()->m_points.GetNextAssoc(pos, key, v);
        if (v == a || v == b) later = static_cast<tagPoiMarkDrawParam*>(v);
    }

    // point, max distance, hit text ("" none), distance
    const struct {
        int x, y;
        unsigned long max;
        const char* text;
        int dis;
    } cases[] = {
        {0, 0, 60, nullptr, 50},
        {0, 0, 49, "", 0},
        {200, 0, 100, "Edge", 100},
        {200, 0, 99, "", 0},
    };
    // The maximum distance is inclusive: Edge, 100 units from (200, 0), is found with 100 and
    // missed with 99. A null text stands for whichever of A and B came later.
    for (const auto& c : cases) {
        CVBundle out;
        _tamor_vi::CVPoint p(c.x, c.y);
        const std::string want = c.text ? c.text : Ascii(later->text);
        const int found = layer->GetNearlyObjID(out, p, c.max);
        EXPECT_EQ(found, want.empty() ? 0 : 1) << c.x << " " << c.max;
        if (!found) continue;
        const auto* set = out.GetBundleArray(CVString("dataset"));
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->GetSize(), 1);
        const CVBundle& hit = (*set)[0];
        EXPECT_EQ(hit.GetInt(CVString("ty")), 17);
        EXPECT_EQ(hit.GetInt(CVString("dis")), c.dis);
        EXPECT_EQ(Ascii(*hit.GetString(CVString("tx"))), want);
        EXPECT_NE(hit.GetString(CVString("geo")), nullptr);
        EXPECT_NE(hit.GetString(CVString("geo100")), nullptr);
        // The id comes back from its text.
        const tagPoiMarkDrawParam* r = want == "Edge" ? edge : later;
        const std::string ud = Ascii(*hit.GetString(CVString("ud")));
        unsigned low = 0;
        int high = 0;
        ASSERT_EQ(_tamor_vi::fcrypt_decode_uid(ud.c_str(), &low, &high), 8);
        EXPECT_EQ(static_cast<int>(low), r->idLow);
        EXPECT_EQ(high, r->idHigh);
    }

    // Far apart in map units: a 32-bit square would overflow.
    CVBundle out;
    _tamor_vi::CVPoint far(-2000000000, 0);
    ASSERT_EQ(layer->GetNearlyObjID(out, far, 0xFFFFFFFFul), 1);
    const CVBundle& farHit = (*out.GetBundleArray(CVString("dataset")))[0];
    EXPECT_EQ(Ascii(*farHit.GetString(CVString("tx"))), "B");
    // B lies at x = -30, so the x distance is 2000000000 - 30 = 1999999970. Its 40 units in y add
    // less than a millionth, which the whole number drops.
    EXPECT_EQ(farHit.GetInt(CVString("dis")), 1999999970);

    layer->m_bClickable = 0;
    _tamor_vi::CVPoint origin(0, 0);
    // A and B are well within 1000 of the origin, so the 0 comes from the layer not being
    // clickable.
    EXPECT_EQ(layer->GetNearlyObjID(out, origin, 1000), 0);
}

}  // namespace
