// The token-passing decoder: the token pass, the top paths of a position and
// the pruning bins on hand-made paths, and whole utterances decoded over
// small grammars with a scripted acoustic model (every frame shows one phone,
// every state scores by whether it is that phone's).
#include "asr/HMMDec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "asr/LM.h"
#include "asr/OBVSEQ.h"
#include "asr/ReportError.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/AsrAcousticModel.h"
#include "tools/datagen/AsrLexicon.h"
#include "tools/datagen/AsrNetwork.h"
#include "tools/datagen/AsrScriptedModel.h"

namespace easr {
namespace {

using tamor_datagen::AsrPhoneIndex;

// Frame symbols and state classes: a phone's class is its index - 1; the
// pause after a syllable (learnt by the extra state) takes the wildcard's.
int ClassOf(const char* phone) { return AsrPhoneIndex(phone) - 1; }
const int kPause = ClassOf("*");
const int kSil = ClassOf("sil");

// Nodes still handed out by a pool.
int Out(int kind) {
    const int cap = MemPool::Capacity(kind);
    return MemPool::Blocks(kind) * cap - (cap - MemPool::CurrPos(kind)) - MemPool::Available(kind);
}

class DecoderTest : public testing::Test {
protected:
    static void SetUpTestSuite() { map_ = new std::vector<uint8_t>(tamor_datagen::AsrStateMapBytes()); }
    static void TearDownTestSuite() { delete map_; }
    void SetUp() override {
        reports = std::tmpfile();
        stats = std::tmpfile();
        SetReportStream(reports);
        ASSERT_TRUE(MemPool::AddStandardPools());
        std::string why;
        ASSERT_TRUE(tamor_datagen::LoadAsrModelSet(&models, 7, &why)) << why;
        net.statOut = stats;
        ASSERT_EQ(net.SetHMMSet(&hmm, &models.dict, &models.user), 0);
        Script(-1000);
    }
    void TearDown() override {
        dec.Free();
        net.Free();
        obv.Free();
        SetReportStream(nullptr);
        std::fclose(reports);
        std::fclose(stats);
        MemPool::FreeAll();
    }

    // The scoring model: a state scores 0 at a frame of its own class and
    // `mismatch` at any other.
    void Script(int16_t mismatch) {
        tamor_datagen::AsrScript s;
        const int n = static_cast<int>(tamor_datagen::AsrPhones().size());
        for (int m = 1; m <= n; ++m)
            for (int l = 1; l <= n; ++l)
                for (int r = 1; r <= n; ++r)
                    for (int st = 0; st < 3; ++st) {
                        const int state = hmm.GetState(l, m, r, st);
                        if (state >= 0) s.stateClass[static_cast<std::size_t>(state)] = static_cast<uint8_t>(m - 1);
                    }
        for (int st = 0; st < 3; ++st) s.stateClass[static_cast<std::size_t>(hmm.silState[st])] = kSil;
        s.stateClass[static_cast<std::size_t>(hmm.extraState)] = static_cast<uint8_t>(kPause);
        for (int q = 0; q < FVQ_CBSIZE; ++q)
            for (int p = 0; p < GVQ_CBSIZE; ++p) s.score[q][p] = q == p ? 0 : mismatch;
        const std::vector<uint8_t> bytes = tamor_datagen::AsrScriptedModelBytes(s);
        ASSERT_TRUE(scorer.ReadBytes(bytes.data(), bytes.size(), map_->data(), map_->size(), &models.dict.m_mono));
        obv.model = scorer.Tables();
        ASSERT_TRUE(obv.Reset());
    }

    void Build(const std::string& grammar) {
        const std::vector<uint8_t> b = tamor_datagen::AsrGrammarBytes(grammar);
        ASSERT_EQ(net.BuildNetBytes(b.data(), b.size()), 1) << LastReport();
    }

    // Frames of one symbol.
    void Show(int symbol, int frames) {
        const std::vector<int16_t> row = tamor_datagen::AsrScriptFrame(symbol);
        for (int i = 0; i < frames; ++i) ASSERT_TRUE(obv.AddProjectedFrames(row.data(), 1));
    }
    // Words as the renderer says them: four frames a phone, a pause after
    // each syllable; "sil" is eight frames of silence.
    void Say(const std::vector<std::string>& words) {
        for (const std::string& w : words) {
            if (w == "sil") {
                Show(kSil, 8);
                continue;
            }
            std::vector<tamor_datagen::AsrReading> readings;
            ASSERT_TRUE(tamor_datagen::TextReadings(w, &readings)) << w;
            for (const auto& r : readings)
                for (const std::string& syl : r.syllables) {
                    for (int ph : tamor_datagen::SyllablePhones(syl)) Show(ph - 1, 4);
                    Show(kPause, 2);
                }
        }
    }

    // Decodes the words as one utterance in one call; the result texts.
    std::vector<std::string> Recognise(const std::vector<std::string>& words, int tree = 0) {
        dec.Clean();
        dec.Bind(&net, lmLoaded ? &lm : nullptr);
        EXPECT_EQ(net.SetCurrNetTreeID(tree), 0);
        EXPECT_TRUE(obv.Reset());
        Say(words);
        int count = -1;
        Sentence** r = dec.Decode(&obv, 0, obv.maxFrame, &count, 1);
        std::vector<std::string> texts;
        for (int i = 0; i < count; ++i) texts.push_back(r[i]->text);
        return texts;
    }

    // The language model of the sentences and the place slot over its
    // words, with the slot of the city's place names when given, in a
    // network of one gram: a place between silences.
    void LoadPlaces(const std::vector<std::vector<std::string>>& sentences,
                    const std::vector<std::string>& names = {}) {
        std::string why;
        ASSERT_TRUE(tamor_datagen::WriteAsrLanguageModel(dir.file("c.c_a"), sentences, &why)) << why;
        ASSERT_EQ(lm.Read(dir.file("c.c_a").c_str()), 1);
        lmLoaded = true;
        std::set<std::string> words;
        for (const auto& s : sentences) words.insert(s.begin(), s.end());
        std::vector<uint8_t> slotFile, linkFile;
        {
            NET src;
            src.statOut = stats;
            ASSERT_EQ(src.SetHMMSet(&hmm, &models.dict, &models.user), 0);
            ASSERT_TRUE(tamor_datagen::AsrSlotFilesOf(src, "$PLACE_CORE_LM_LOOP", {words.begin(), words.end()}, &lm,
                                                      &slotFile, &linkFile, &why, names))
                << why;
        }
        ASSERT_EQ(net.ReadSlotBytes(slotFile.data(), slotFile.size()), names.empty() ? 1 : 2) << LastReport();
        ASSERT_GE(net.ReadSlotLinkBytes(linkFile.data(), linkFile.size()), 1) << LastReport();
        Build("$SIL = sil;\n#\n( $SIL $PLACE_CORE_LM_LOOP $SIL )\n#0#\n");
    }

    static std::vector<uint8_t>* map_;
    std::FILE* reports = nullptr;
    std::FILE* stats = nullptr;
    tamor_test::TempDir dir;
    tamor_datagen::AsrModelSet models;
    HMMMap& hmm = models.hmm;
    HMMMap scorer;
    NET net;
    LM lm;
    bool lmLoaded = false;
    OBVSEQ obv;
    HMMDec dec;
};
std::vector<uint8_t>* DecoderTest::map_ = nullptr;

// ---- hand-made paths ----

class HandPathTest : public DecoderTest {
protected:
    void SetUp() override {
        DecoderTest::SetUp();
        // Silence states score 0 on the two silent frames.
        model.state[0] = hmm.silState[0];
        model.state[1] = hmm.silState[1];
        model.state[2] = hmm.silState[2];
        model.last = 2;
        Show(kSil, 2);
        ASSERT_TRUE(obv.PrepareFrames(0, 2));
        dec.Bind(&net, nullptr);
        int n = 0;
        dec.Decode(&obv, 0, 0, &n, 0);
    }
    Token* Tok(int32_t score, int frame = 0) {
        auto* t = static_cast<Token*>(MemPool::New(6));
        *t = Token{nullptr, 0, static_cast<uint16_t>(frame), kTokCurrent, score};
        return t;
    }
    PATH* Path(PATH* parent, int32_t best = 0) {
        PATH* p = dec.NewPath(parent);
        p->m_pModel = &model;
        p->best = best;
        return p;
    }
    HmmRecord model;
};

TEST_F(HandPathTest, EqualCandidatesForAStateTakeThePreviousStatesToken) {
    PATH* p = Path(nullptr);
    Token* old[3] = {Tok(-100), Tok(-100), Tok(-100)};
    for (int i = 0; i < 3; ++i) p->m_pToken[i] = old[i];
    ASSERT_TRUE(dec.TokenPass(p, 1));
    EXPECT_EQ(p->m_pToken[0]->prev, old[0]);
    EXPECT_EQ(p->m_pToken[1]->prev, old[0]);
    EXPECT_EQ(p->m_pToken[2]->prev, old[1]);
    EXPECT_EQ(old[0]->m_nChild, 2);
    EXPECT_EQ(p->best, -100);
    EXPECT_EQ(p->m_pToken[2]->m_frame, 1);
}

TEST_F(HandPathTest, TheEntryPenaltyIsAddedAfterTheComparison) {
    LINK link;
    LexiNode tail;
    // parent ends a word | parent exit | own state-0 token (none: 1) | look-ahead |
    // entered from the parent | state-0 score
    struct Row {
        bool wordEnd;
        int32_t exit, own, la;
        bool entered;
        int32_t score;
    };
    const Row rows[] = {
        {true, -1000, -1200, 0, true, -1600},   // wins by 200 and pays 600 after it
        {false, -1000, -1050, 0, true, -1100},  // wins by 50 and pays 100 after it
        // Within the penalty of the own token but below it: the penalty
        // takes no part in the comparison, so the parent does not win.
        {true, -1300, -1200, 0, false, -1200},
        {false, -1000, -1200, -300, false, -1200},  // the look-ahead does take part
        {true, -1000, 1, -500, true, -2100},        // no own token: made from the parent's
    };
    for (const Row& r : rows) {
        PATH* parent = Path(nullptr);
        if (r.wordEnd) {
            parent->link = &link;
            parent->lexi = &tail;
        }
        Token* exit = Tok(r.exit);
        parent->m_pToken[2] = exit;
        PATH* p = Path(parent);
        p->m_lmLAScore = r.la;
        Token* own = r.own == 1 ? nullptr : Tok(r.own);
        p->m_pToken[0] = own;
        ASSERT_TRUE(dec.TokenPass(p, 1)) << r.exit << " " << r.own;
        Token* t = p->m_pToken[0];
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->score, r.score) << r.exit << " " << r.own;
        EXPECT_EQ(t->prev, r.entered ? exit : own);
        EXPECT_EQ((t->flags & 0x0F) != 0, r.entered);
        EXPECT_EQ(exit->m_nChild, r.entered ? 1 : 0);
    }
    EXPECT_FALSE(dec.Broken());
}

TEST_F(HandPathTest, TheTopPathArrayKeepsFiveAndDropsThoseTooFarBelowTheFirst) {
    LexiNode node;
    auto offer = [&](int32_t best) {
        PATH* p = Path(nullptr, best);
        p->lexi = &node;
        return dec.InsertSort_3(p);
    };
    auto members = [&] {
        std::vector<int32_t> b;
        for (int i = 0; node.info.topPath && i < node.info.nTop; ++i) {
            const PATH* p = static_cast<PATH*>(node.info.topPath->slot[i]->data);
            EXPECT_EQ(p->TopPos(), i);
            b.push_back(p->best);
        }
        return b;
    };
    for (int32_t b : {-300, 0, -100, -400, -200}) EXPECT_FALSE(offer(b));
    EXPECT_EQ(members(), (std::vector<int32_t>{0, -100, -200, -300, -400}));
    EXPECT_TRUE(offer(-400));  // no better than the last of a full array
    EXPECT_EQ(dec.ActivePathCount(), 5);
    EXPECT_FALSE(offer(-50));  // the last one goes
    EXPECT_EQ(members(), (std::vector<int32_t>{0, -50, -100, -200, -300}));
    EXPECT_EQ(dec.ActivePathCount(), 5);
    // A new first at 5900: -100 stays 6000 below it, -200 is 6100 below.
    EXPECT_FALSE(offer(5900));
    EXPECT_EQ(members(), (std::vector<int32_t>{5900, 0, -50, -100}));
    EXPECT_EQ(dec.ActivePathCount(), 4);
    // An offered path that lands too far below the first goes itself.
    EXPECT_TRUE(offer(-101));
    EXPECT_EQ(members(), (std::vector<int32_t>{5900, 0, -50, -100}));
    dec.Clean();
    EXPECT_EQ(node.info.topPath, nullptr);
    EXPECT_EQ(Out(12), 0);
    EXPECT_EQ(Out(7), 0);
}

TEST_F(HandPathTest, AFullCountInBetterBinsDeletesTheNewPathAndTheListOfTheBinScannedLast) {
    dec.SetBinThresholds(0);  // bin i takes best >= -6000 - 1000 i
    EXPECT_EQ(dec.Threshold(0), -6000);
    EXPECT_EQ(dec.Threshold(19), -25000);
    std::vector<PATH*> inBin2;
    for (int i = 0; i < 1500; ++i) ASSERT_FALSE(dec.StepPruning(Path(nullptr, 0)));
    for (int i = 0; i < 10; ++i) {
        inBin2.push_back(Path(nullptr, -7500));
        ASSERT_FALSE(dec.StepPruning(inBin2.back()));
    }
    for (int i = 0; i < 500; ++i) ASSERT_FALSE(dec.StepPruning(Path(nullptr, -6500)));
    EXPECT_EQ(inBin2[0]->Bin(), 2);
    EXPECT_EQ(dec.BinCount(0), 1500);
    EXPECT_EQ(dec.BinCount(1), 500);
    EXPECT_EQ(dec.BinCount(2), 10);
    EXPECT_EQ(dec.ActivePathCount(), 2010);
    // Bins 0 and 1 hold 2000: a path for bin 5 goes, and with it the paths
    // listed by bin 1 (those in bin 2).
    EXPECT_TRUE(dec.StepPruning(Path(nullptr, -11000)));
    EXPECT_EQ(dec.BinCount(0), 1500);
    EXPECT_EQ(dec.BinCount(1), 500);
    EXPECT_EQ(dec.BinCount(2), 0);
    EXPECT_EQ(dec.ActivePathCount(), 2000);
    // A path below every bin goes too.
    EXPECT_TRUE(dec.StepPruning(Path(nullptr, -25001)));
    EXPECT_EQ(dec.ActivePathCount(), 2000);
    EXPECT_FALSE(dec.Broken());
}

// ---- utterances ----

TEST_F(DecoderTest, UtterancesGiveTheGramIdCoreWordsAndWords) {
    Build(
        "$SIL = sil;\n$HOME = 回家;\n$NAVI = 导航;\n$PLACE_CORE = 北京|\n上海;\n$CHAR_LOOP = 北|\n京;\n#\n"
        "( $SIL $HOME $SIL )\n( $SIL $NAVI $SIL )\n( $SIL $PLACE_CORE $SIL )\n( $HOME )\n#0#\n"
        "( $SIL $CHAR_LOOP $SIL )\n( $SIL $NAVI $PLACE_CORE $SIL )\n#1#\n( $CHAR_LOOP )\n#2#\n");
    // tree | spoken words | best text
    struct Row {
        int tree;
        std::vector<std::string> words;
        std::string best;
    };
    const Row rows[] = {
        {0, {"sil", "回家", "sil"}, "0 sil 回家 sil "},
        {0, {"sil", "导航", "sil"}, "1 sil 导航 sil "},
        {0, {"sil", "上海", "sil"}, "2 上海 sil 上海 sil "},
        {0, {"回家"}, "3 回家 "},
        {1, {"sil", "京", "北", "京", "sil"}, "0 sil 京 北 京 sil "},
        {1, {"sil", "导航", "北京", "sil"}, "1 北京 sil 导航 北京 sil "},
        // A loop that ends the gram: its paths at the end follow each other.
        {2, {"北", "京", "京"}, "0 北 京 京 "},
    };
    for (const Row& r : rows) {
        const std::vector<std::string> got = Recognise(r.words, r.tree);
        ASSERT_FALSE(got.empty()) << r.best << LastReport();
        EXPECT_EQ(got[0], r.best);
        // Words in time order, each starting after the one before, their
        // scores adding up to the sentence's.
        const Sentence* s = dec.Results()[0];
        int32_t sum = 0;
        int next = 0;
        for (const WordInfo* w : s->words) {
            EXPECT_EQ(w->stFrame, next);
            next = w->edFrame + 1;
            sum += w->score;
        }
        EXPECT_EQ(next, obv.maxFrame);
        EXPECT_EQ(sum, s->score);
        EXPECT_EQ(s->avgLMScore, kNoScore);
        for (int i = 1; i < dec.ResultCount(); ++i) EXPECT_GE(dec.Results()[i - 1]->score, dec.Results()[i]->score);
    }
    EXPECT_FALSE(dec.Broken()) << LastReport();
}

TEST_F(DecoderTest, NoPathAtTheNetworkEndGivesNoResult) {
    Build("$SIL = sil;\n$HOME = 回家;\n#\n( $SIL $HOME $SIL )\n#0#\n");
    EXPECT_TRUE(Recognise({"sil"}).empty());
    EXPECT_FALSE(dec.Broken());
    int count = -1;
    EXPECT_EQ(dec.Decode(&obv, 0, 0, &count, 1), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(DecoderTest, EndPathsWithOneTextGiveOneResultTheBetter) {
    // Two slots of the same word under one gram id, and a word of two
    // readings (xing, hang) whose paths both reach the end.
    Script(-300);
    Build(
        "$SIL = sil;\n$A = 回家;\n$B = 回家;\n$XING = 行;\n#\n@HOME =\n$A|\n$B;\n( $SIL @HOME $SIL )\n#0#\n"
        "( $SIL $XING $SIL )\n#1#\n");
    int tree = 0;
    for (const auto& words : {std::vector<std::string>{"sil", "回家", "sil"}, {"sil", "行", "sil"}}) {
        dec.Clean();
        dec.Bind(&net, nullptr);
        ASSERT_EQ(net.SetCurrNetTreeID(tree++), 0);
        ASSERT_TRUE(obv.Reset());
        Say(words);
        int count = -1;
        EXPECT_EQ(dec.Decode(&obv, 0, obv.maxFrame, &count, 0), nullptr);
        EXPECT_EQ(count, 0);
        // The paths at the end, before the final step.
        int ends = 0;
        int32_t best = kNoScore;
        dec.ForEachPath([&](PATH* p) {
            if (p->GetExitToken() && dec.IsEnd(p)) {
                ++ends;
                best = std::max(best, p->GetExitToken()->score);
            }
        });
        EXPECT_GE(ends, 2) << words[1];
        Sentence** r = dec.Decode(&obv, obv.maxFrame, 0, &count, 1);
        ASSERT_EQ(count, 1) << words[1];
        EXPECT_EQ(std::string(r[0]->text), "0 sil " + words[1] + " sil ");
        EXPECT_EQ(r[0]->words.size(), words[1] == "行" ? 5u : 8u);
        EXPECT_EQ(r[0]->score, best);
    }
}

TEST_F(DecoderTest, TheSecondFrameOfEachPairExpandsFewerPaths) {
    // A first slot of many words: many start paths, none with children
    // before frame 3 (their exit states fill at frame 2).
    std::string words;
    for (const auto& e : tamor_datagen::AsrDictionary())
        if (e.readings.size() == 1 && e.word.size() == 3) words += (words.empty() ? "" : "|\n") + e.word;
    Build("$ALL = " + words + ";\n#\n( $ALL )\n#0#\n");
    dec.Bind(&net, nullptr);
    Show(kSil, 4);
    int count = 0;
    auto listed = [&] {
        int n = 0;
        for (int l = 0; l < 4; ++l) n += dec.CandidateCount(l);
        return n;
    };
    // Frame 3 first of its pair: up to 30 paths without children.
    dec.Decode(&obv, 0, 3, &count, 0);
    const int starts = dec.ActivePathCount();
    ASSERT_GT(starts, 15);
    dec.Decode(&obv, 3, 1, &count, 0);
    EXPECT_EQ(listed(), std::min(starts, 30));
    EXPECT_EQ(dec.Limit(2), 30);
    // Frame 3 second of its pair: 15.
    dec.Clean();
    dec.Decode(&obv, 0, 4, &count, 0);
    EXPECT_EQ(listed(), 15);
    EXPECT_EQ(dec.Limit(2), 30);  // restored after the pair
}

TEST_F(DecoderTest, CleanGivesEveryNodeBackAndTheNextUtteranceDecodesAlike) {
    Build("$SIL = sil;\n$HOME = 回家;\n$NAVI = 导航;\n#\n( $SIL $HOME $SIL )\n( $SIL $NAVI $SIL )\n#0#\n");
    const std::vector<std::string> first = Recognise({"sil", "导航", "sil"});
    ASSERT_FALSE(first.empty());
    dec.Clean();
    for (int kind : {6, 7, 9, 11, 12}) EXPECT_EQ(Out(kind), 0) << kind;
    EXPECT_EQ(dec.ActivePathCount(), 0);
    EXPECT_EQ(dec.BinIndex(), -1);
    EXPECT_EQ(Recognise({"sil", "导航", "sil"}), first);
}

TEST_F(DecoderTest, ALongNoisyUtteranceOverAWideLoopKeepsTheBookkeepingWhole) {
    // Every single-character word in a loop, random frames under the
    // pseudo-random model: thousands of paths, pruned every frame.
    std::string words;
    for (const auto& e : tamor_datagen::AsrDictionary())
        if (e.word.size() == 3) words += (words.empty() ? "" : "|\n") + e.word;
    Build("$SIL = sil;\n$ALL_LOOP = " + words + ";\n#\n( $SIL $ALL_LOOP $SIL )\n#0#\n");
    obv.model = hmm.Tables();
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> value(-3100, 3100);
    for (int f = 0; f < 400; ++f) {
        std::vector<int16_t> row(kProjDim);
        for (auto& v : row) v = static_cast<int16_t>(value(rng));
        ASSERT_TRUE(obv.AddProjectedFrames(row.data(), 1));
    }
    dec.Bind(&net, nullptr);
    int count = -1, most = 0;
    for (int f = 0; f < 400; f += 37) {
        const int n = std::min(37, 400 - f);
        dec.Decode(&obv, f, n, &count, f + n == 400 ? 1 : 0);
        ASSERT_FALSE(dec.Broken()) << LastReport();
        most = std::max(most, dec.ActivePathCount());
        if (f + n < 400) {
            EXPECT_GT(dec.ActivePathCount(), 0);
        }
    }
    EXPECT_GT(most, kMaxActivePath);
    dec.Clean();
    for (int kind : {6, 7, 9, 11, 12}) EXPECT_EQ(Out(kind), 0) << kind;
}

TEST_F(DecoderTest, ABrokenNetworkEndsTheUtteranceWithoutResult) {
    Build("$SIL = sil;\n$HOME = 回家;\n#\n( $SIL $HOME $SIL )\n#0#\n");
    // The last slot node's gram id is not one.
    SlotNode* n = net.CurrentRoot()->child;
    while (n->child) n = n->child;
    n->tail->m_gramID = -1;
    EXPECT_TRUE(Recognise({"sil", "回家", "sil"}).empty());
    EXPECT_TRUE(dec.Broken());
    EXPECT_EQ(LastReport(), "SERIOUS\tHMMDec: broken invariant: tailInfo->m_gramID!=-1");
    // The next utterance starts afresh.
    n->tail->m_gramID = 0;
    EXPECT_EQ(Recognise({"sil", "回家", "sil"}), (std::vector<std::string>{"0 sil 回家 sil "}));
}

TEST_F(DecoderTest, AnEmptyNetTreeStartsNoPath) {
    int count = -1;
    dec.Bind(&net, nullptr);
    Show(kSil, 4);
    EXPECT_EQ(dec.Decode(&obv, 0, 4, &count, 1), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(dec.Broken());
}

TEST_F(DecoderTest, LanguageModelWordsCarryTheirScoresIntoTheSentence) {
    LoadPlaces({{"北京"}, {"上海"}, {"北京", "上海"}});
    const std::vector<std::string> got = Recognise({"sil", "北京", "上海", "sil"});
    ASSERT_FALSE(got.empty()) << LastReport();
    EXPECT_EQ(got[0], "0 北京上海 sil 北京 上海 sil ");
    const Sentence* s = dec.Results()[0];
    EXPECT_NE(s->avgLMScore, kNoScore);
    EXPECT_LE(s->avgLMScore, 0);
    int core = 0;
    for (const WordInfo* w : s->words) core += w->core;
    EXPECT_EQ(core, 2);
    // The look-ahead handed out along each word adds up to its scaled
    // language-model cost, up to the rounding of its share per node, and
    // leaving the slot costs the end of the phrase after its last two
    // words. The model's costs are 10 × −ln p, p with an absolute discount
    // of ½: 北京 starts 2 of the 3 phrases, (2 − ½) / 3; after it 上海
    // follows once in 2, (1 − ½) / 2; after 北京 上海 the end always,
    // (1 − ½) / 1.
    auto cost = [](double p) { return std::floor(-10.0 * std::log(p) + 0.5); };
    auto handedOut = [](const Sentence* s) {
        int32_t sum = 0;
        for (const WordInfo* w : s->words)
            if (w->lmScore != kNoScore) sum += w->lmScore;
        return sum;
    };
    EXPECT_NEAR(handedOut(s), kLMScale * (cost(1.5 / 3) + cost(0.5 / 2) + cost(0.5 / 1)), 12);
    EXPECT_FALSE(dec.Broken()) << LastReport();
    // A phrase cut short pays its end too: 北京 alone ends 1 of its 2
    // phrases, (1 − ½) / 2.
    const std::vector<std::string> alone = Recognise({"sil", "北京", "sil"});
    ASSERT_FALSE(alone.empty()) << LastReport();
    EXPECT_EQ(alone[0], "0 北京 sil 北京 sil ");
    EXPECT_NEAR(handedOut(dec.Results()[0]), kLMScale * (cost(1.5 / 3) + cost(0.5 / 2)), 12);
    EXPECT_FALSE(dec.Broken()) << LastReport();
}

// The place slot runs on characters, and the trigrams of two places can
// chain into a name that is neither: 光明路 and 明路店 give every trigram of
// 光明路店. Only the city's own places are places.
TEST_F(DecoderTest, OnlyTheCitysPlacesAreKnownPlaces) {
    const std::vector<std::string> places = {"光明路", "明路店", "康泰"};
    std::vector<std::vector<std::string>> sentences;
    for (const std::string& p : places) sentences.push_back(tamor_datagen::Utf8Chars(p));
    LoadPlaces(sentences, places);
    // said, heard as a place of the city
    const struct {
        const char* said;
        bool place;
    } cases[] = {{"光明路", true}, {"明路店", true}, {"康泰", true}, {"光明路店", false}};
    for (const auto& c : cases) {
        const std::vector<std::string> got = Recognise({"sil", c.said, "sil"});
        ASSERT_FALSE(got.empty()) << c.said << LastReport();
        std::string heard;
        for (const WordInfo* w : dec.Results()[0]->words)
            if (w->lmWord) heard += lm.WordText(w->lmWord);
        ASSERT_EQ(heard, c.said) << got[0];
        EXPECT_EQ(dec.NamesAKnownPlace(*dec.Results()[0]), c.place) << c.said;
    }
    EXPECT_FALSE(dec.Broken()) << LastReport();
}

}  // namespace
}  // namespace easr
