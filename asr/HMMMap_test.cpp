// The acoustic model on the synthetic model and state map: tree walks,
// shared records, the model cache, quantisation and the state-score cache,
// and damaged files.
#include "asr/HMMMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "asr/OBVSEQ.h"
#include "asr/ReportError.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/AsrAcousticModel.h"
#include "tools/datagen/AsrLexicon.h"

namespace easr {
namespace {

// One entry is pushed ahead of the phone list, so the first phone has index 1 and count is one
// more than the number of phones. The three special indices are looked up by name, which needs the
// names filled in first.
MONOPHONE Phones() {
    MONOPHONE m;
    m.names.push_back("");
    for (const std::string& n : tamor_datagen::AsrPhones()) m.names.push_back(n);
    m.count = static_cast<uint8_t>(m.names.size());
    m.silIdx = static_cast<uint8_t>(m.GetMonophoneIdx("sil"));
    m.teeIdx = static_cast<uint8_t>(m.GetMonophoneIdx("sp"));
    m.wildIdx = static_cast<uint8_t>(m.GetMonophoneIdx("*"));
    return m;
}

int P(const char* name) { return tamor_datagen::AsrPhoneIndex(name); }

// Each test gets its own fixture with a model already loaded into hmm. Tests that load again reuse
// that object, so they also see what a refused load leaves behind. mono is declared before hmm and
// therefore outlives it.
class HMMMapTest : public testing::Test {
protected:
    void SetUp() override {
        // Set before the first read, so that reports from loads meant to fail go to a temporary
        // file; the tests read the text through LastReport().
        sink = std::tmpfile();
        SetReportStream(sink);
        model = tamor_datagen::AsrAcousticModelBytes(7);
        map = tamor_datagen::AsrStateMapBytes();
        ASSERT_TRUE(hmm.ReadBytes(model.data(), model.size(), map.data(), map.size(), &mono)) << LastReport();
    }
    void TearDown() override {
        // Detached before the close, so that no report can go to a closed stream.
        SetReportStream(nullptr);
        std::fclose(sink);
    }
    bool Load(const std::vector<uint8_t>& m, const std::vector<uint8_t>& s) {
        return hmm.ReadBytes(m.data(), m.size(), s.data(), s.size(), &mono);
    }
    std::FILE* sink = nullptr;
    MONOPHONE mono = Phones();
    std::vector<uint8_t> model, map;
    HMMMap hmm;
};

TEST_F(HMMMapTest, SilenceMiddleGivesTheSilenceStates) {
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(hmm.GetState(P("a"), P("sil"), P("b"), s), hmm.silState[s]);
        EXPECT_EQ(hmm.GetState(0, P("sil"), 0, s), hmm.silState[s]);
    }
    EXPECT_EQ(hmm.GetState(0, P("*"), 0, 0), -1);  // wild-card middle
    EXPECT_EQ(hmm.GetState(0, P("a"), 0, 3), -1);  // state position
    EXPECT_EQ(hmm.GetState(0, 40, 0, 0), -1);      // phone out of range
}

TEST_F(HMMMapTest, WalksLeftAndRightQuestions) {
    // Phones with index ≡ 1 (mod 3) ask "left vowel?" then "right vowel?".
    int mid = 0;
    // There is no break, so mid ends as the highest matching index; it stays 0 if nothing matches.
    for (int p = 4; p < mono.count; ++p)
        if (p % 3 == 1) mid = p;
    ASSERT_NE(mid, 0);
    // Three leaves can be reached: left a is a vowel; left b is not but right o is; neither left b
    // nor right d is.
    const int yes = hmm.GetState(P("a"), mid, P("b"), 0);
    const int noYes = hmm.GetState(P("b"), mid, P("o"), 0);
    const int noNo = hmm.GetState(P("b"), mid, P("d"), 0);
    EXPECT_NE(yes, noYes);
    EXPECT_NE(noYes, noNo);
    EXPECT_NE(yes, noNo);
    EXPECT_EQ(hmm.GetState(P("e"), mid, P("o"), 0), yes);  // the right phone is not asked
    EXPECT_EQ(hmm.GetState(P("d"), mid, P("i"), 0), noYes);
}

TEST_F(HMMMapTest, EqualStatesShareOneRecord) {
    // Phones with index ≡ 0 (mod 3) have one leaf per state: every context
    // gives the same states.
    const int mid = 6;
    ASSERT_EQ(mid % 3, 0);
    const HmmRecord* a = hmm.AddHMM(P("a"), mid, P("b"), 0, nullptr);
    const HmmRecord* b = hmm.AddHMM(P("d"), mid, P("o"), 0, nullptr);
    ASSERT_NE(a, nullptr);
    // The same pointer, not just equal contents: the second call finds the existing record and the
    // count stays at 1.
    EXPECT_EQ(a, b);
    EXPECT_EQ(hmm.RecordCount(), 1);
    // Flag 1 appends extraState as a fourth state, so this record cannot be shared with the
    // three-state one. Flag 2 yields no record here.
    const HmmRecord* withExtra = hmm.AddHMM(P("a"), mid, P("b"), 1, nullptr);
    ASSERT_NE(withExtra, a);
    EXPECT_EQ(withExtra->last, 3);
    EXPECT_EQ(withExtra->state[3], hmm.extraState);
    EXPECT_EQ(hmm.AddHMM(P("a"), mid, P("b"), 2, nullptr), nullptr);
    const int16_t key[4] = {10, 11, 12, 0};
    const HmmRecord* keyed = hmm.AddHMM(P("a"), mid, P("b"), 0, key);
    ASSERT_NE(keyed, nullptr);
    EXPECT_EQ(keyed->state[1], 11);
}

TEST_F(HMMMapTest, ModelCache) {
    const int wild = P("*");
    // A wild card on either side gives a handle that carries the packed phone numbers instead of a
    // record; the low byte of the packed value is 0.
    const HmmHandle w = hmm.GetModel(wild, P("a"), P("b"), 0, nullptr);
    ASSERT_TRUE(w.IsPacked());
    EXPECT_EQ(w.packed & 0xFF, 0u);
    EXPECT_EQ(w.packed, PackTriphone(wild, P("a"), P("b")));
    EXPECT_EQ(hmm.GetModel(P("b"), P("a"), wild, 0, nullptr).packed, PackTriphone(P("b"), P("a"), wild));

    // The flag is not part of the key: the first handle stays.
    const HmmHandle first = hmm.GetModel(P("b"), P("a"), P("d"), 0, nullptr);
    ASSERT_NE(first.record, nullptr);
    EXPECT_EQ(first.record->last, 2);
    // Asked with flag 1 after flag 0, the cache still returns the three-state record, though
    // AddHMM with flag 1 would append a fourth state. The first request decides.
    EXPECT_EQ(hmm.GetModel(P("b"), P("a"), P("d"), 1, nullptr).record, first.record);

    const HmmHandle sil = hmm.GetModel(0, P("sil"), 0, 0, nullptr);
    ASSERT_NE(sil.record, nullptr);
    EXPECT_EQ(hmm.GetModel(0, P("sil"), 0, 0, nullptr).record, sil.record);
    // Flag 2 gives a packed handle even though a record for this silence is cached by now.
    EXPECT_EQ(hmm.GetModel(0, P("sil"), 0, 2, nullptr).packed, PackTriphone(0, P("sil"), 0));
    EXPECT_TRUE(hmm.GetModel(P("a"), P("sil"), 0, 0, nullptr).IsNull());  // silence with context
    EXPECT_TRUE(hmm.GetModel(0, P("a"), P("b"), 0, nullptr).IsNull());    // no first-level entry
}

TEST(NearestLevel, HalfwayTakesTheLowerIndex) {
    const int16_t levels[] = {-100, 0, 100, 32767};
    struct Case {
        Word16 x;
        int want;
    } cases[] = {{-50, 0}, {50, 1}, {51, 2}, {-32768, 0}, {32767, 3}, {16433, 2}, {16434, 3}};
    // Between 100 and 32767 the midpoint is 16433.5: 16433 is 16333 from the lower level and 16334
    // from the upper, so index 2 wins; at 16434 the distances swap and index 3 wins. -50 and 50
    // are exact ties.
    for (const Case& c : cases) EXPECT_EQ(NearestLevel(levels, 4, c.x), c.want) << c.x;
}

TEST_F(HMMMapTest, StateScoresComputedOncePerFrame) {
    std::vector<int16_t> samples;
    int a = 0, b = 0;
    tamor_datagen::RenderAsrUtterance({P("a"), P("b"), P("o")}, 3, 100, 100, &samples, &a, &b);
    OBVSEQ obv;
    ASSERT_TRUE(obv.Reset());
    int frames = 0;
    ASSERT_TRUE(obv.ExtractFeature(samples.data(), static_cast<int>(samples.size()), &frames, true));
    EXPECT_FALSE(obv.PrepareFrames(0, 2));  // no model yet
    obv.model = hmm.Tables();
    ASSERT_TRUE(obv.PrepareFrames(0, frames));
    EXPECT_FALSE(obv.PrepareFrames(0, frames + 1));

    // Against the plain sum over the tables.
    const HmmTables& t = *hmm.Tables();
    const int state = 123, frame = frames / 2;
    // The score of a state is that of its best component, a maximum over 64 and not a sum of them.
    int want = -32768;
    for (int m = 0; m < 64; ++m) {
        // Components are stored state by state: for state 123 and m = 0 the constant is at 123 *
        // 64 = 7872, and for d = 1 the prototype index is at 7872 * 24 + 1 = 188929.
        int sum = t.constant[static_cast<std::size_t>(state * 64 + m)];
        for (int d = 0; d < 24; ++d) {
            const int q = NearestLevel(&t.level[static_cast<std::size_t>(d * 32)], 32, obv.Projected(frame)[d]);
            // gauss holds a row of 32 values for each pair of dimension and level, and the
            // prototype index selects within the row. With d = 1 and q = 5 the row starts at (32 +
            // 5) * 32 = 1184.
            sum += t.gauss[static_cast<std::size_t>((d * 32 + q) * 32 +
                                                    t.proto[static_cast<std::size_t>((state * 64 + m) * 24 + d)])];
        }
        want = std::max(want, sum);
    }
    EXPECT_EQ(obv.GetObvProb(state, frame), want);
    EXPECT_EQ(obv.GetObvProb(state, frame), want);
    EXPECT_EQ(obv.scoreComputations, 1);
    obv.GetObvProb(state, frame + 1);
    EXPECT_EQ(obv.scoreComputations, 2);
    // A state one past the last gets this fixed low score and adds nothing to the count. The final
    // 3 relies on that: 2 so far, plus one after the reset, which does not clear the counter.
    EXPECT_EQ(obv.GetObvProb(HMM_TOTALSTATENUM, frame), -100000000);
    obv.Reset();  // empties the cache
    ASSERT_TRUE(obv.ExtractFeature(samples.data(), static_cast<int>(samples.size()), &frames, true));
    ASSERT_TRUE(obv.PrepareFrames(0, frames));
    EXPECT_EQ(obv.GetObvProb(state, frame), want);
    EXPECT_EQ(obv.scoreComputations, 3);
}

TEST_F(HMMMapTest, WrongHeadValuesRefused) {
    struct Case {
        std::size_t at;
        int value;
        const char* message;
    } cases[] = {
        {256, 23, "vecSize"},   {260, 4, "stateNum"},         {264, 32, "mixNum"},
        {268, 63, "silMixNum"}, {272, 3000, "totalStateNum"}, {280, 16, "fvqSize"},
        {284, 64, "gvqSize"},   {288, 12, "streamNum"},       {292, 2, "streamLen"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> m = model;
        std::memcpy(&m[c.at], &c.value, 4);
        EXPECT_FALSE(Load(m, map)) << c.message;
        EXPECT_NE(LastReport().find(c.message), std::string::npos) << LastReport();
        // A refused read also drops the model that was loaded before it.
        EXPECT_FALSE(hmm.Loaded());
    }
    std::vector<uint8_t> m = model;
    m[276] = 0;
    EXPECT_FALSE(Load(m, map));
    EXPECT_EQ(LastReport(), "SERIOUS\tHMMMap::Read: the mmf file is wrong format");
    m = model;
    // Prototype indices select among 32 values, so 32 is the first one too large.
    m.back() = 32;  // a prototype index
    EXPECT_FALSE(Load(m, map));
    m = model;
    m.pop_back();
    EXPECT_FALSE(Load(m, map));
    EXPECT_TRUE(Load(model, map));
}

TEST_F(HMMMapTest, DamagedStateMapRefused) {
    int32_t q = 0, l = 0;
    std::memcpy(&q, &map[256], 4);
    std::memcpy(&l, &map[260], 4);
    ASSERT_EQ(q, 4);
    // The map's areas follow one another: with q = 4 the contexts start at 312 + 16 = 328 and the
    // phone lists at 332. After the l list bytes come three 4-byte roots per phone, then the
    // nodes.
    const std::size_t contexts = 312 + 4 * q, lists = contexts + q, roots = lists + static_cast<std::size_t>(l);
    const std::size_t nodes = roots + 4 * 3 * mono.count;
    // memcpy, because l need not be a multiple of 4 and the fields behind the lists can be
    // unaligned.
    auto set16 = [](std::vector<uint8_t>* b, std::size_t at, int16_t v) { std::memcpy(&(*b)[at], &v, 2); };
    auto set32 = [](std::vector<uint8_t>* b, std::size_t at, int32_t v) { std::memcpy(&(*b)[at], &v, 4); };
    int32_t y = 0;
    std::memcpy(&y, &map[308], 4);
    ASSERT_EQ(static_cast<std::size_t>(y), map.size());
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>*)> damage;
    };
    // Phone 4's first tree is "left vowel?" with a no-reference to its next node.
    int32_t root4 = 0;
    // Three roots per phone put the first one of phone 4 at entry 4 * 3 = 12. Its value is a node
    // number, and a node takes 6 bytes.
    std::memcpy(&root4, &map[roots + 4 * 12], 4);
    const std::size_t node4 = nodes + 6 * static_cast<std::size_t>(root4);
    // One case below writes into the node after this one, so that node has to begin inside the
    // map.
    ASSERT_LT(node4 + 6, map.size()) << root4 << " " << nodes;
    const std::vector<Case> cases = {
        {"truncated", [](std::vector<uint8_t>* b) { b->pop_back(); }},
        {"too short", [](std::vector<uint8_t>* b) { b->resize(300); }},
        {"Q too large", [&](std::vector<uint8_t>* b) { set32(b, 256, 5); }},
        {"L negative", [&](std::vector<uint8_t>* b) { set32(b, 260, -1); }},
        {"odd node area", [&](std::vector<uint8_t>* b) { set32(b, 308, y + 3); }},
        {"context 3", [&](std::vector<uint8_t>* b) { (*b)[contexts + 1] = 3; }},
        {"list start past L", [&](std::vector<uint8_t>* b) { set32(b, 312 + 4, 40); }},
        {"phone past P", [&](std::vector<uint8_t>* b) { (*b)[lists] = 200; }},
        {"root past the nodes", [&](std::vector<uint8_t>* b) { set32(b, roots + 4, 100000); }},
        {"reference outside its tree", [&](std::vector<uint8_t>* b) { set16(b, node4 + 2, -5); }},
        {"reference back to itself", [&](std::vector<uint8_t>* b) { set16(b, node4 + 6 + 2, -1); }},
        {"state id 3055", [&](std::vector<uint8_t>* b) { set16(b, node4 + 4, 3055); }},
        {"silence state out of range", [&](std::vector<uint8_t>* b) { set16(b, 268, -2); }},
        {"extra state out of range", [&](std::vector<uint8_t>* b) { set16(b, 264, 4000); }},
    };
    // The model stays valid throughout, so a refusal comes from the one change made to a fresh
    // copy of the map.
    for (const Case& c : cases) {
        std::vector<uint8_t> m = map;
        c.damage(&m);
        EXPECT_FALSE(Load(model, m)) << c.what;
    }
    EXPECT_TRUE(Load(model, map));
}

TEST(HMMMapFiles, ReadsWrittenFilesAndReportsMissingOnes) {
    tamor_test::TempDir dir;
    std::string why;
    ASSERT_TRUE(tamor_datagen::WriteAsrAcousticModel(dir.file("f_3.asr"), dir.file("f_4.asr"), 7, &why)) << why;
    std::FILE* sink = std::tmpfile();
    SetReportStream(sink);
    const MONOPHONE mono = Phones();
    HMMMap hmm;
    EXPECT_TRUE(hmm.Read(dir.file("f_3.asr").c_str(), dir.file("f_4.asr").c_str(), &mono));
    // The missing file is given to a reader that already holds a good model, and that model is
    // dropped: Loaded() is false afterwards.
    EXPECT_FALSE(hmm.Read(dir.file("none.asr").c_str(), dir.file("f_4.asr").c_str(), &mono));
    EXPECT_EQ(LastReport(), "SERIOUS\tHMMMap::Read: can't open the file " + dir.file("none.asr"));
    EXPECT_FALSE(hmm.Loaded());
    SetReportStream(nullptr);
    std::fclose(sink);
}

}  // namespace
}  // namespace easr
