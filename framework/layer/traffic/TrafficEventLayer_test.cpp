// The traffic-event layer against a scripted data engine that answers the
// view's event labels and the event store's command 402, drawn in a
// headless GL context at level 18 (one map unit a pixel) around map point
// (64, 64).
#include "framework/layer/traffic/TrafficEventLayer.h"

#include <gtest/gtest.h>

#include <GLES/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/layer/traffic/TrafficLayer.h"
#include "framework/mapcontrol/MapControl.h"
#include "framework/mapdata/QVDBGeoObj.h"
#include "framework/mapdata/its/QVIDQuery.h"
#include "testsupport/gl/HeadlessGL.h"
#include "testsupport/map/GridDrawFixture.h"
#include "testsupport/map/ScriptedDataEngine.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VMem.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;
using tamor_test::Ascii;

// The window spans 128 units around centre 64, so at level 18 a map point and its pixel have the
// same numbers.
constexpr int kEventW = 128, kEventH = 128;
// Event styles: 1 and 2 have icons (12 x 12, opaque magenta), 3 has none.
constexpr int kIconStyle = 1, kOtherIconStyle = 2, kNoIconStyle = 3;
const std::vector<int> kMagentaPx = {255, 0, 255, 255};

// Icons by style id; their images load as opaque magenta; the style files
// asked for are recorded.
class EventStyle : public tamor_test::TableStyle {
public:
    EventStyle() {
        for (int id : {kIconStyle, kOtherIconStyle}) {
            auto icon = std::make_unique<tagStyleIcon>();
            icon->name = CVString(("TrafficRes/event_" + std::to_string(id) + ".png").c_str());
            imageSizes[Ascii(icon->name)] = {12, 12};
            Put(id, std::move(icon));
        }
    }
    // The file index is noted before the lookup, so a request for a style without a record counts
    // too.
    tagStyleRecord* GetStyle(int id, unsigned level, int kind, unsigned file) override {
        files.insert(static_cast<int>(file));
        return TableStyle::GetStyle(id, level, kind, file);
    }
    // Runs after the base has accepted the image and swaps its pixels for a full 16 x 16 RGBA
    // block of 1024 bytes. The 12 x 12 icon occupies part of that texture, and since every texel
    // is magenta, the part sampled does not matter.
    int LoadImageRes(tagStyleIcon* r) override {
        if (!TableStyle::LoadImageRes(r)) return 0;
        tagImageRes& image = r->image;
        image.texWidth = image.texHeight = 16;
        const int bytes = 16 * 16 * 4;
        // The old buffer has to go before the pointer is overwritten, or it would leak.
        VFREE(image.pixels);
        image.pixels = static_cast<unsigned char*>(VMALLOC(bytes));
        for (int i = 0; i < bytes; i += 4) {
            image.pixels[i] = 255, image.pixels[i + 1] = 0, image.pixels[i + 2] = 255, image.pixels[i + 3] = 255;
        }
        image.bitsPerPixel = 32;
        return 1;
    }
    std::set<int> files;
};

// A string member as ASCII, "" when missing.
std::string Str(const CVBundle& b, const char* key) {
    const CVString* s = b.GetString(CVString(key));
    return s ? Ascii(*s) : "";
}

// Title, description, times and key all derive from n, so a test can tell which event an answer
// came from. Event 7 gives "event 7", "detail 7", start 1700000007 and end 1700007207.
CQVDBGeoMEventLable Event(int n, int x, int y, int style = kIconStyle) {
    CQVDBGeoMEventLable e;
    e.x = x, e.y = y, e.style = style;
    e.title = CVString(("event " + std::to_string(n)).c_str());
    e.description = CVString(("detail " + std::to_string(n)).c_str());
    e.startTime = 1700000000 + n;
    e.endTime = 1700007200 + n;
    // The number is padded with zeros to 27 digits, which makes a key of 31 characters with its
    // prefix.
    std::snprintf(e.key, sizeof e.key, "131_%027d", n);
    return e;
}

// The view's events as one entity of one kind-10 layer, and the event
// store that command 402 reads.
class EventEngine : public tamor_test::ScriptedDataEngine {
public:
    struct Asked {
        int kind, level, subKind;
    };
    // Fills two independent sources: the entity that updates read and the store that command 402
    // reads. A test can later empty the store alone and leave the elements already built
    // untouched.
    void SetEvents(const std::vector<CQVDBGeoMEventLable>& events) {
        store = events;
        entity = std::make_unique<CQVDBEntiy>();
        CQVDBID id;
        id.kind = QV_KIND_TRAFFIC;
        // Reaches 100000 units each way, far beyond the largest coordinate the tests use (1200).
        id.bound = _tamor_vi::CVRect(-100000, 100000, 100000, -100000);
        entity->SetID(id);
        CQVDBGeoLayer layer;
        layer.kind = QV_GEO_MEVENT_LABLE;
        for (const CQVDBGeoMEventLable& e : events) layer.AddGeoObj(QV_GEO_MEVENT_LABLE, 0, &e);
        entity->AddGeoLayer(layer);
    }
    // Ignores the view's quadrangle, so events far outside the window are returned as well; the
    // tests that tap around (1000, 1000) depend on that. Each query is recorded even when there is
    // nothing to answer.
    CQVDBEntiySet* QueryEventEntitySet(int kind, int level, const _tamor_vi::tagQuadrangle*, int subKind) override {
        asked.push_back({kind, level, subKind});
        if (!entity) return nullptr;
        // The answer set is reused, so it is emptied first; otherwise it would still list the
        // entity of an earlier call, which SetEvents may have destroyed since.
        answer.entities.RemoveAll();
        answer.SetLevel(static_cast<uint16_t>(level));
        answer.Attach(entity.get());
        return &answer;
    }
    // The input is an event key and the output a label to fill. Answers 1 when the key is found, 0
    // when it is not (output untouched), and -1 for any other command.
    int Command(unsigned int code, void* input, void* output) override {
        if (code != QVID_CMD_EVENT_LABEL) return -1;
        for (const CQVDBGeoMEventLable& e : store)
            if (std::strncmp(e.key, static_cast<const char*>(input), sizeof e.key) == 0) {
                *static_cast<CQVDBGeoMEventLable*>(output) = e;
                return 1;
            }
        return 0;
    }
    std::vector<Asked> asked;
    std::vector<CQVDBGeoMEventLable> store;
    std::unique_ptr<CQVDBEntiy> entity;
    CQVDBEntiySet answer;
};

class TrafficEventLayerTest : public tamor_test::HeadlessGLTest {
protected:
    static void SetUpTestSuite() { SetUpContext(kEventW, kEventH); }

    void SetUp() override {
        HeadlessGLTest::SetUp();
        // A fatal assertion in the base's SetUp only returns from that function, so the failure
        // has to be checked here before the context is used.
        if (HasFatalFailure()) return;
        _tamor_vi::QGLInit(Context());
        _tamor_vi::QGLSetViewport(kEventW, kEventH);
        void* out = nullptr;
        ASSERT_EQ(CreateTrafficEventLayerInstance(CVString(kTrafficEventLayerClassId), &out), VCOM_OK);
        // The pointer is read back as a CBaseLayer first and only then cast down: with several
        // bases, a direct cast from void could give a wrong address.
        layer = static_cast<CTrafficEventLayer*>(static_cast<CBaseLayer*>(out));
        layer->m_pStyle = &style;
        layer->m_pDataEngine = &engine;
        layer->m_bClickable = 1;
        status._Level = 18;
        status._CenterPt.x = 64, status._CenterPt.y = 64;
        status._WinRound = _tamor_vi::CVRect(0, 0, kEventW, kEventH);
        status._MapRound = _tamor_vi::tagQuadrangle{{0, 0}, {0, 128}, {128, 128}, {128, 0}};
        _tamor_vi::QGLSetCameraMatrix(0, 0, kEventW, kEventH, 0, 0, 1.0f, 0);
    }
    // Clearing comes before the texture release, because textures still referenced by elements are
    // not unused. The layer holds pointers to the fixture's style and engine, so it is released
    // while they still exist. It is null when SetUp stopped early.
    void TearDown() override {
        if (layer) {
            layer->ClearData();
            layer->ReleaseUnusedTextures();
            layer->Release();
        }
        layer = nullptr;
        // The callback reaches the fixture through a static pointer, so it must not outlive this
        // test.
        _tamor_vi::QGLSetDrawCallback(nullptr);
    }

    // One update (forced, as the control asks), then one frame that takes
    // it over and draws.
    int Build(const std::vector<CQVDBGeoMEventLable>& events) {
        // The result returned is that of the update alone; the frame that follows makes the new
        // set the drawn one, which Drawn and the pixel checks look at.
        engine.SetEvents(events);
        layer->SetPendingUpdate(UPDATE_TYPE_FORCED);
        const int r = layer->UpdateData(status);
        Frame();
        return r;
    }
    void Frame() {
        // The callback is a lambda without captures, so it finds the fixture through this static.
        current = this;
        _tamor_vi::QGLSetDrawCallback([](void*) {
            // Keeps the transforms Draw applies from adding up over successive frames.
            glPushMatrix();
            current->layer->Draw(current->status, 0);
            glPopMatrix();
        });
        _tamor_vi::QGLRenderFrame(Context());
        glFinish();
    }
    // The hit answer at a map point, "" for none.
    std::string Hit(int x, int y, unsigned long max, CVBundle* item = nullptr) {
        // Packs title and distance into one string for comparison. An answer without exactly one
        // bundle gives "bad", so a malformed hit cannot pass for no hit.
        CVBundle out;
        _tamor_vi::CVPoint p(x, y);
        if (!layer->GetNearlyObjID(out, p, max)) return "";
        const _tamor_vi::CVArray<CVBundle, CVBundle&>* hits = out.GetBundleArray(CVString("dataset"));
        if (!hits || hits->GetSize() != 1) return "bad";
        // Copied out because the answer bundle ends with this call.
        if (item) *item = (*hits)[0];
        return Str((*hits)[0], "tx") + " " + std::to_string((*hits)[0].GetInt(CVString("dis")));
    }
    CTrafficEventData* Drawn() { return layer->GetEventData(CDataControl::kDrawn); }
    // The pixel showing map point (x, y).
    std::vector<int> At(int x, int y) { return PixelAt(x - 64 + kEventW / 2, y - 64 + kEventH / 2); }

    static TrafficEventLayerTest* current;
    EventStyle style;
    EventEngine engine;
    CTrafficEventLayer* layer = nullptr;
    CMapStatus status;
};

TrafficEventLayerTest* TrafficEventLayerTest::current = nullptr;

TEST_F(TrafficEventLayerTest, EventsWithAnIconBecomeElementsAndAreDrawnAtTheirPoint) {
    layer->SetStyleMode(MAP_STYLE_MODE_NAVI_DAY);  // style file 5 for the elements
    // Not a whole level, so that the level check below can tell rounding (18) from truncation
    // (17).
    status._Level = 17.6f;
    // Three events go in, but the second has a style without an icon, so two elements are
    // expected.
    ASSERT_EQ(Build({Event(1, 40, 40), Event(2, 90, 90, kNoIconStyle), Event(3, 90, 40, kOtherIconStyle)}), 1);
    ASSERT_EQ(engine.asked.size(), 1u);
    EXPECT_EQ(engine.asked[0].kind, QV_KIND_TRAFFIC);
    EXPECT_EQ(engine.asked[0].level, 18);  // rounded
    EXPECT_EQ(engine.asked[0].subKind, 256);
    ASSERT_EQ(Drawn()->m_dataset.elements.GetSize(), 2);
    const CGeoElement3D& e = Drawn()->m_dataset.elements[0];
    EXPECT_EQ(Ascii(e.attr.uid), "131_000000000000000000000000001");
    EXPECT_EQ(Ascii(e.attr.text), "event 1");
    EXPECT_EQ(e.attr.nst, kIconStyle);
    EXPECT_EQ(e.attr.in, 1);
    EXPECT_EQ(e.attr.type, 21);
    EXPECT_EQ(Ascii(e.name1), "TrafficRes/event_1.png");
    // One reference, since the other element uses the second icon's texture.
    EXPECT_EQ(layer->GetTexture(e.name1)->refCount, 1);

    // Drawn at level 18: icons of 12 x 12 pixels centred on their points,
    // built from style file 1 whatever the file in force.
    status._Level = 18;
    layer->ResetTextures();  // built again at the next frame
    // Forgets the file the update asked with, leaving only what the frame asks for.
    style.files.clear();
    Frame();
    EXPECT_EQ(layer->GetIconsDrawn(), 2);
    EXPECT_EQ(style.files, std::set<int>{1});
    EXPECT_EQ(At(40, 40), kMagentaPx);
    // The icon reaches 6 pixels from its centre: (45, 35) is 5 away on both axes and inside, while
    // (48, 40) below is 8 away and outside.
    EXPECT_EQ(At(45, 35), kMagentaPx);
    EXPECT_EQ(At(90, 40), kMagentaPx);
    EXPECT_NE(At(48, 40), kMagentaPx);
    EXPECT_NE(At(90, 90), kMagentaPx);  // no icon record: not drawn ...
    EXPECT_EQ(Hit(90, 90, 5), "");      // ... and not hit
}

TEST_F(TrafficEventLayerTest, AHitAtTheMaximumDistanceCountsAndOneUnitFartherDoesNot) {
    Build({Event(1, 1000, 1000)});
    // point, maximum distance -> answer ("title distance", "" for none)
    struct Case {
        int x, y;
        unsigned long max;
        const char* answer;
    };
    const Case cases[] = {
        // x | y | max | answer
        {1030, 1040, 50, "event 1 50"}, {1030, 1040, 49, ""}, {1001, 1001, 1, "event 1 1"},  // 1.41 truncated
        {1000, 1000, 0, "event 1 0"},   {1051, 1000, 50, ""},
    };
    // From (1030, 1040) the offsets 30 and 40 give exactly 50, which a maximum of 50 accepts and
    // 49 refuses. The limit is compared with the truncated distance, so 1.41 passes a maximum of
    // 1.
    for (const Case& c : cases) EXPECT_EQ(Hit(c.x, c.y, c.max), c.answer) << c.x << "," << c.y << " " << c.max;
}

TEST_F(TrafficEventLayerTest, OfTwoIconsAtTheSameDistanceTheLaterIsReported) {
    Build({Event(1, 1000, 1000), Event(2, 1020, 1000), Event(3, 1200, 1000)});
    // The tap is 10 from both of the first two icons, so the later wins. Event 3 comes later still
    // but is 190 away. At 1005 the distances are 5 and 15, and order no longer matters.
    EXPECT_EQ(Hit(1010, 1000, 100), "event 2 10");
    EXPECT_EQ(Hit(1005, 1000, 100), "event 1 5");
}

TEST_F(TrafficEventLayerTest, AnIconOutsideTheWindowIsNotDrawnButCanBeHit) {
    // The window shows x from 0 to 128. Event 3 sits at -1, where its icon would still reach to 5,
    // yet it is not drawn: the point decides, not the icon's extent.
    Build({Event(1, 64, 64), Event(2, 64 + kEventW, 64), Event(3, 64 - kEventW / 2 - 1, 64)});
    EXPECT_EQ(layer->GetIconsDrawn(), 1);
    EXPECT_EQ(Hit(64 + kEventW, 66, 10), "event 2 2");
    EXPECT_EQ(Hit(64 - kEventW / 2 - 1, 64, 10), "event 3 0");
}

TEST_F(TrafficEventLayerTest, AHitReportsTheEventsDetailsOnlyWhileTheStoreHoldsIt) {
    Build({Event(7, 500, 600)});
    CVBundle item;
    ASSERT_EQ(Hit(500, 603, 10, &item), "event 7 3");
    EXPECT_EQ(item.GetInt(CVString("ty")), 21);
    EXPECT_EQ(Str(item, "ud"), "131_000000000000000000000000007");
    CVString geo;
    ASSERT_GT(_tamor_vi::CComplexPt(500, 600).ToString(geo), 0);
    // The geometry is the event's own point, not the tapped one, which is 3 units off.
    EXPECT_EQ(Str(item, "geo"), Ascii(geo));
    EXPECT_EQ(item.GetInt(CVString("iest")), 1700000007);
    EXPECT_EQ(item.GetInt(CVString("ieend")), 1700007207);
    EXPECT_EQ(Str(item, "iedetail"), "detail 7");

    engine.store.clear();  // the event left the store since the update
    CVBundle gone;
    ASSERT_EQ(Hit(500, 603, 10, &gone), "event 7 3");
    EXPECT_EQ(gone.GetInt(CVString("ty")), 21);
    EXPECT_TRUE(gone.ContainsKey(CVString("geo")));
    // The keys must be absent altogether, so an entry with a zero or empty value would fail too.
    for (const char* key : {"iest", "ieend", "iedetail"}) EXPECT_FALSE(gone.ContainsKey(CVString(key))) << key;
}

TEST_F(TrafficEventLayerTest, NothingIsHitWhenNotClickableOrHidden) {
    Build({Event(1, 10, 10)});
    layer->m_bClickable = 0;
    EXPECT_EQ(Hit(10, 10, 5), "");
    layer->m_bClickable = 1;
    layer->Show(0);
    EXPECT_EQ(Hit(10, 10, 5), "");
    layer->Show(1);
    // Nothing was rebuilt in between, so hiding the layer did not drop its elements.
    EXPECT_EQ(Hit(10, 10, 5), "event 1 0");
}

TEST_F(TrafficEventLayerTest, EachRebuildReturnsTheIconReferencesOfTheSetItReplaces) {
    const CVString key("TrafficRes/event_1.png");
    // Both events share one icon, so five builds take 10 references; the 4 left show that 6 were
    // given back.
    for (int i = 0; i < 5; ++i) Build({Event(1, 40, 40), Event(2, 50, 50)});
    // The drawn set's two and the ready set's two (the set drawn before).
    EXPECT_EQ(layer->GetTexture(key)->refCount, 4);
    layer->ClearData();
    EXPECT_EQ(layer->IsCleared(), 1);
    // With the last references returned, the texture can no longer be looked up.
    EXPECT_EQ(layer->GetTexture(key), nullptr);
    EXPECT_EQ(Drawn()->m_dataset.elements.GetSize(), 0);
}

TEST(TrafficEventLayerFactory, AnswersOnlyItsClassIdAndKeepsTheStyleFileForUnknownModes) {
    void* out = nullptr;
    EXPECT_EQ(CreateTrafficEventLayerInstance(CVString(kTrafficLayerClassId), &out), VCOM_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(CreateTrafficEventLayerInstance(CVString(kTrafficEventLayerClassId), &out), VCOM_OK);
    CTrafficEventLayer* layer = static_cast<CTrafficEventLayer*>(static_cast<CBaseLayer*>(out));
    // mode -> style file index (an unknown mode keeps the file)
    const int cases[][2] = {{2, 5}, {9, 5}, {3, 8}, {1, 1}};
    // The cases run on one layer and their order matters: mode 9 follows mode 2, so the file kept
    // is 5 and not the initial one.
    for (const auto& c : cases) {
        layer->SetStyleMode(static_cast<EMAPSTYLEMODE>(c[0]));
        EXPECT_EQ(layer->GetStyleFileIndex(), c[1]) << c[0];
    }
    // Zero means the factory handed out a single reference.
    EXPECT_EQ(layer->Release(), 0);
}

}  // namespace
