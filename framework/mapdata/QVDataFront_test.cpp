// The satellite and street-view fronts before their data exists:
// the set-up each checks, and the answers of a front without tiles and of
// empty stores.
#include <gtest/gtest.h>

#include <functional>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/dom/QVDDQuery.h"
#include "framework/mapdata/street/QVSDQuery.h"
#include "framework/mapdata/street/QVSGQuery.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

// The arguments of one Init case. The three required roots start out filled and the sizes valid,
// but catalogue and buffer have no default, so a case must set both before InitAll reads them.
struct Args {
    CVString cfg{"/c/"}, vmp{"/v/"}, tmp{"/t/"}, past, navi;
    CQVDCCatalog* catalogue;
    CQVDBBuffer* buffer;
    int cacheLimit = 1;
    int sizeLimit = 0;
};

// Each front's Init over the same arguments.
int InitAll(const Args& a, int* answers) {
    // New fronts on every call keep one case from seeing what an earlier Init left behind.
    CQVDDQuery dd;
    CQVSDQuery sd;
    CQVSGQuery sg;
    // answers needs room for three ints. The slots follow a fixed order, satellite, street-view
    // descriptions, street-view roads, and their index is what a failure message prints.
    answers[0] = dd.Init(a.cfg, a.vmp, a.tmp, a.past, a.catalogue, a.buffer, 0, a.cacheLimit, 2, 2000, a.sizeLimit);
    answers[1] = sd.Init(a.cfg, a.vmp, a.tmp, a.past, a.catalogue, a.buffer, 0, a.cacheLimit, 2, 2000, a.sizeLimit);
    answers[2] = sg.Init(a.cfg, a.vmp, a.tmp, a.past, a.catalogue, a.buffer, 0, a.cacheLimit, 2, 2000, a.sizeLimit, 2);
    return answers[0] + answers[1] + answers[2];
}

// Changes one argument at a time in a set-up that the first row shows to be accepted, so an answer
// of 0 points to that one argument.
TEST(DataFronts, InitChecksRootsCatalogueBufferAndSizes) {
    // Declared before any front, here and in the next test, so that both are destroyed after the
    // fronts that were given their addresses.
    CQVDCCatalog catalogue;
    CQVDBBuffer buffer;
    // what is changed from a valid set-up, expected answer of every front
    const struct {
        const char* what;
        std::function<void(Args&)> change;
        int expected;
    } cases[] = {
        {"nothing (past and navigation roots empty)", [](Args&) {}, 1},
        {"configuration root empty", [](Args& a) { a.cfg.Empty(); }, 0},
        {"vector-map root empty", [](Args& a) { a.vmp.Empty(); }, 0},
        {"temporary root empty", [](Args& a) { a.tmp.Empty(); }, 0},
        {"no catalogue", [](Args& a) { a.catalogue = nullptr; }, 0},
        {"no buffer", [](Args& a) { a.buffer = nullptr; }, 0},
        {"negative cache size", [](Args& a) { a.cacheLimit = -1; }, 0},
        {"negative store limit", [](Args& a) { a.sizeLimit = -5; }, 0},
    };
    for (const auto& c : cases) {
        // A new Args for each row keeps one row's change out of the next.
        Args a;
        a.catalogue = &catalogue;
        a.buffer = &buffer;
        // The change has to come after the two pointers are set, or the rows that null them would
        // be undone.
        c.change(a);
        int answers[3];
        InitAll(a, answers);
        // The answers are compared one by one rather than through InitAll's sum, which could not
        // tell which front differed.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(answers[i], c.expected) << c.what << ", front " << i;
    }
}

TEST(DataFronts, AnswerAsWithoutTilesAndWithEmptyStores) {
    CQVDCCatalog catalogue;
    CQVDBBuffer buffer;
    const CVString cfg("/c/"), vmp("/v/"), tmp("/t/"), none;
    CQVDDQuery dd;
    CQVSDQuery sd;
    CQVSGQuery sg;
    // ASSERT ends the test here on failure, because the answers expected below are those of fronts
    // that have been set up.
    ASSERT_EQ(dd.Init(cfg, vmp, tmp, none, &catalogue, &buffer, 0, 1, 2, 2000, 0), 1);
    ASSERT_EQ(sd.Init(cfg, vmp, tmp, none, &catalogue, &buffer, 0, 170, 2, 2000, 0), 1);
    ASSERT_EQ(sg.Init(cfg, vmp, tmp, none, &catalogue, &buffer, 0, 1, 2, 2000, 0, 2), 1);

    _tamor_vi::tagQuadrangle quad{{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    CQVDBID id;
    id.kind = QV_KIND_SATELLITE;
    CQVDBIDArray missing, out;
    missing.Add(id);
    out.Add(id);  // parents' outputs are emptied
    CQVDBEntiySet set;
    // Starts out non-null, so the nullptr expected after GetEntitySet shows that the call itself
    // wrote it.
    CQVDBEntiySet* got = &set;

    EXPECT_EQ(dd.QueryIDs(12, &quad, out, 1), 0);
    // The answer is 1 although no parent was found, so a caller has to look at out to learn
    // whether there is a substitute.
    EXPECT_EQ(dd.GetCachedParentIDs(12, &quad, missing, out), 1);  // none loaded: no substitute
    EXPECT_EQ(out.GetSize(), 0);
    EXPECT_EQ(dd.GetEntitySet(&id, 1, &got), 0);
    EXPECT_EQ(got, nullptr);
    // Pointed at a real set again after the call above nulled it; the remaining entity queries are
    // checked by their answers only.
    got = &set;
    EXPECT_EQ(sd.QueryIDs(12, &quad, out, 1, nullptr), 0);
    EXPECT_EQ(sd.GetEventEntitySet(&id, 1, &got), 0);
    EXPECT_EQ(sg.QueryIDs(12, &quad, out, 1), 0);
    EXPECT_EQ(sg.GetEntitySet(&id, 1, &got), 0);

    // front, code, answer
    const struct {
        const char* front;
        // Gives the three fronts one signature. The lambdas capture by reference, so the rows act
        // on the same fronts as the queries above.
        std::function<int(unsigned)> command;
        unsigned code;
        int answer;
    } commands[] = {
        {"satellite", [&](unsigned c) { return dd.Command(c, nullptr, nullptr); }, 500, 0},
        {"satellite", [&](unsigned c) { return dd.Command(c, nullptr, nullptr); }, 501, 1},
        {"satellite", [&](unsigned c) { return dd.Command(c, nullptr, nullptr); }, 502, 0},
        {"street-view descriptions", [&](unsigned c) { return sd.Command(c, nullptr, nullptr); }, 703, 0},
        {"street-view descriptions", [&](unsigned c) { return sd.Command(c, nullptr, nullptr); }, 706, 0},
        {"street-view descriptions", [&](unsigned c) { return sd.Command(c, nullptr, nullptr); }, 711, 1},
        {"street-view descriptions", [&](unsigned c) { return sd.Command(c, nullptr, nullptr); }, 701, -1},
        {"street-view descriptions", [&](unsigned c) { return sd.Command(c, nullptr, nullptr); }, 700, 0},
        {"street-view roads", [&](unsigned c) { return sg.Command(c, nullptr, nullptr); }, 701, 0},
        {"street-view roads", [&](unsigned c) { return sg.Command(c, nullptr, nullptr); }, 702, 1},
        {"street-view roads", [&](unsigned c) { return sg.Command(c, nullptr, nullptr); }, 708, 0},
        {"street-view roads", [&](unsigned c) { return sg.Command(c, nullptr, nullptr); }, 703, 0},
    };
    // A code has its own answer in each front: 701 expects -1 from the descriptions and 0 from the
    // roads.
    for (const auto& c : commands) EXPECT_EQ(c.command(c.code), c.answer) << c.front << " " << c.code;

    // The tile string goes in with 700 and comes back with 709.
    CVString in("12_34"), back;
    // The answer to 700 depends on its argument: the table expects 0 for null, this call 1 for a
    // string. It must precede 709, which reads the string back.
    EXPECT_EQ(sd.Command(700, &in, nullptr), 1);
    EXPECT_EQ(sd.Command(709, nullptr, &back), 1);
    EXPECT_EQ(back.Compare(in), 0);
    // The window is taken; without a client the area is not asked (0, on
    // which the engine posts (61, 0) itself).
    EXPECT_EQ(sg.Command(708, &quad, nullptr), 0);
    // An answer of 0 cannot show that the window was taken, so the status count is checked as
    // well.
    EXPECT_EQ(sg.GetStatusCount(), 1);
}

}  // namespace
