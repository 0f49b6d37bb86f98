// The grammar network on the synthetic dictionary and model: slots from
// grammar text (shared prefixes and word ends, portions, optional slots),
// grams in net trees, slot links against the models they must hold, slot
// and slot-link files written and read back, and refused input.
#include "asr/NET.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "asr/LM.h"
#include "asr/ModelCheck.h"
#include "asr/ReportError.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/AsrAcousticModel.h"
#include "tools/datagen/AsrLexicon.h"
#include "tools/datagen/AsrNetwork.h"
#include "vi/vos/vsi/VError.h"

namespace easr {
namespace {

std::string ReadAll(std::FILE* f) {
    std::fflush(f);
    std::string s;
    std::rewind(f);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

// The gram ids ending in a net tree, depth first.
void Ends(const SlotNode* n, std::vector<int>* out) {
    for (; n; n = n->sibl) {
        if (n->tail) out->push_back(n->tail->m_gramID);
        Ends(n->child, out);
    }
}

bool SameModel(const HmmHandle& a, const HmmHandle& b) { return a.record == b.record && a.packed == b.packed; }

class NetTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        model_ = new std::vector<uint8_t>(tamor_datagen::AsrAcousticModelBytes(7));
        map_ = new std::vector<uint8_t>(tamor_datagen::AsrStateMapBytes());
    }
    static void TearDownTestSuite() {
        delete model_;
        delete map_;
    }
    void SetUp() override {
        reports = std::tmpfile();
        stats = std::tmpfile();
        SetReportStream(reports);
        ASSERT_TRUE(MemPool::AddStandardPools());
        std::string why;
        ASSERT_TRUE(tamor_datagen::WriteAsrDictionary(dir.file("f_5.asr"), tamor_datagen::AsrDictionary(), &why));
        ASSERT_EQ(dict.Read(dir.file("f_5.asr").c_str()), 1) << LastReport();
        user.ReadText("肯德基\tk e N sp d e sp j i sp\n");
        ASSERT_TRUE(hmm.ReadBytes(model_->data(), model_->size(), map_->data(), map_->size(), &dict.m_mono));
        Bind(net);
    }
    void TearDown() override {
        net.Free();
        SetReportStream(nullptr);
        std::fclose(reports);
        std::fclose(stats);
        MemPool::FreeAll();
    }
    void Bind(NET& n) {
        n.statOut = stats;
        ASSERT_EQ(n.SetHMMSet(&hmm, &dict, &user), 0);
    }
    int Build(const std::string& text, NET* n = nullptr) {
        const std::vector<uint8_t> b = tamor_datagen::AsrGrammarBytes(text);
        return (n ? n : &net)->BuildNetBytes(b.data(), b.size());
    }
    std::string Reports() { return ReadAll(reports); }
    std::string Stats() { return ReadAll(stats); }
    std::vector<int> TreeEnds(int tree) {
        std::vector<int> out;
        if (net.netTree[tree]) Ends(net.netTree[tree]->child, &out);
        return out;
    }

    static std::vector<uint8_t>* model_;
    static std::vector<uint8_t>* map_;
    tamor_test::TempDir dir;
    std::FILE* reports = nullptr;
    std::FILE* stats = nullptr;
    PRONDICT dict;
    USER user;
    HMMMap hmm;
    NET net;
};
std::vector<uint8_t>* NetTest::model_ = nullptr;
std::vector<uint8_t>* NetTest::map_ = nullptr;

TEST_F(NetTest, TreeSharesPrefixesAndWordEnds) {
    // 北京 and 北海 share their first syllable, 东京 and 北京 their last;
    // 肯德基 comes from the user words.
    Slot* s = net.AddTextSlot("$P", {"北京", "北海", "东京", "肯德基"});
    ASSERT_NE(s, nullptr) << Reports();
    EXPECT_EQ(s->m_nPhrase, 4);
    EXPECT_EQ(s->m_nWord, 2 + 2 + 2 + 3);
    // One head per distinct first triphone code: b(ei), d(ong), k(en).
    EXPECT_EQ(s->m_nHead, 3);
    ASSERT_EQ(s->heads.size(), 3u);
    std::set<uint32_t> headCodes;
    for (const LexiNode* h : s->heads) {
        ASSERT_TRUE(h->hmm.IsPacked());
        EXPECT_EQ(h->hmm.packed >> 24, dict.m_mono.wildIdx);
        headCodes.insert(h->hmm.packed);
    }
    EXPECT_EQ(headCodes.size(), 3u);
    // One tail per distinct last code: NG of 京 (after i), i of 海, i of 基.
    const std::vector<LexiNode*> tails = s->TailNodes();
    ASSERT_EQ(static_cast<int>(tails.size()), s->m_nTail);
    std::set<uint32_t> tailCodes;
    for (std::size_t i = 0; i < tails.size(); ++i) {
        ASSERT_TRUE(tails[i]->hmm.IsPacked());
        EXPECT_EQ((tails[i]->hmm.packed >> 8) & 0xff, dict.m_mono.wildIdx);
        tailCodes.insert(tails[i]->hmm.packed);
        ASSERT_NE(tails[i]->child, nullptr);
        EXPECT_EQ(tails[i]->child->tailIndex, static_cast<int>(i));
    }
    EXPECT_EQ(tailCodes.size(), tails.size());
    // Every phrase is reached once from the heads, on a path that ends in a
    // tail leaf, and after its phrase node every node has one child.
    std::multiset<std::string> seen;
    std::function<void(const LexiNode*, const char*)> walk = [&](const LexiNode* n, const char* phrase) {
        for (; n; n = phrase ? nullptr : n->sibl) {
            const char* p = phrase ? phrase : n->phrase;
            if (n->IsTailLeaf()) {
                seen.insert(p ? p : "?");
                continue;
            }
            walk(n->child, p);
        }
    };
    walk(s->heads.empty() ? nullptr : s->heads[0], nullptr);
    EXPECT_EQ(seen, (std::multiset<std::string>{"北京", "北海", "东京", "肯德基"}));
    EXPECT_NE(Stats().find("slot $P: nPhrase: 4; nWord: 9;"), std::string::npos);
}

// 北京路 continues 北京: 北京's phrase sinks node by node until its own
// word end, where 北京路 branches off with a node of its own.
TEST_F(NetTest, APhraseSinksWhenALongerOneSharesItsPrefix) {
    Slot* s = net.AddTextSlot("$P", {"北京", "北京路"});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->m_nHead, 1);
    int depth = 0;
    const LexiNode* n = s->heads[0];
    while (n && !n->phrase) {
        n = n->child;
        ++depth;
    }
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->phrase, "北京");
    EXPECT_EQ(depth, 4);  // b e i j [i]: the last phone before the tail NG
    ASSERT_NE(n->sibl, nullptr);
    EXPECT_STREQ(n->sibl->phrase, "北京路");
    EXPECT_TRUE(SameModel(n->hmm, n->sibl->hmm));
    EXPECT_EQ(s->m_nTail, 2);
}

TEST_F(NetTest, SilenceAndTwoPhonePronunciationsArePadded) {
    Slot* sil = net.AddTextSlot("$SIL", {"sil"});
    ASSERT_NE(sil, nullptr);
    // empty head, the silence model carrying the phrase, empty tail
    ASSERT_EQ(sil->heads.size(), 1u);
    const LexiNode* h = sil->heads[0];
    EXPECT_TRUE(h->hmm.IsNull());
    ASSERT_NE(h->child, nullptr);
    ASSERT_NE(h->child->hmm.record, nullptr);
    EXPECT_EQ(h->child->hmm.record->middle, dict.m_mono.silIdx);
    EXPECT_STREQ(h->child->phrase, "sil");
    EXPECT_TRUE(h->child->child->hmm.IsNull());
    EXPECT_EQ(sil->m_nPhTri, 3);
    // 了 is two phones: head, an empty middle with the phrase, tail.
    Slot* le = net.AddTextSlot("$LE", {"了"});
    ASSERT_NE(le, nullptr);
    const LexiNode* mid = le->heads[0]->child;
    EXPECT_TRUE(mid->hmm.IsNull());
    EXPECT_STREQ(mid->phrase, "了");
    EXPECT_TRUE(mid->child->hmm.IsPacked());
}

TEST_F(NetTest, AGrammarWithAWordNoPronunciationSaysIsRefused) {
    // grammar, the word named
    const struct {
        const char* grammar;
        const char* word;
    } cases[] = {
        // a slot of its own, unused by the grams
        {"$A = 甲乙;\n$B = 导航|\n甲乙;\n#\n( $B )\n#0#\n", "甲乙"},
        // one alternative among sayable ones
        {"$B = 导航|\n爪;\n#\n( $B )\n#0#\n", "爪"},
        // inside a portion sequence
        {"%P =\n导航|\n爪;\n$B = %P;\n#\n( $B )\n#0#\n", "爪"},
        // an optional portion before a sayable one: the part named, not the
        // phrase joined with its neighbour
        {"%P_OPT =\n爪;\n%Q =\n导航;\n$B = %P_OPT %Q;\n#\n( $B )\n#0#\n", "爪"},
    };
    for (const auto& c : cases) {
        NET other;
        Bind(other);
        // Only what this grammar reported: the cases before named their words too.
        const std::size_t before = Reports().size();
        EXPECT_EQ(Build(c.grammar, &other), 0) << c.grammar;
        const std::string r = Reports().substr(before);
        EXPECT_NE(r.find(std::string("SERIOUS\tNET: refused, the word ") + c.word + " cannot be said"),
                  std::string::npos)
            << r;
        EXPECT_NE(std::string(_tamor_vi::VLastFailure().message).find(c.word), std::string::npos) << c.grammar;
        EXPECT_TRUE(other.Slots().empty()) << c.grammar;
        other.Free();
    }
}

TEST_F(NetTest, PortionSequencesWithOptionalPortions) {
    ASSERT_EQ(Build("%P_OPT =\n请;\n%Q_OPT =\n导航|\n回家;\n$S = %P_OPT %Q_OPT;\n#\n( $S )\n#0#\n"), 1) << Reports();
    const Slot* s = net.FindSlot("$S");
    ASSERT_NE(s, nullptr);
    // "" (nothing), 导航, 回家, 请, 请导航, 请回家: the empty one adds nothing
    EXPECT_EQ(s->m_nPhrase, 5);
    const std::string out = Stats();
    for (const char* line : {"0, 导航\n", "1, 回家\n", "2, 请\n", "3, 请导航\n", "4, 请回家\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_STREQ(s->firstPhrase, "导航");
    EXPECT_STREQ(s->lastPhrase, "请回家");
}

TEST_F(NetTest, OptionalSlotsOfAGramLine) {
    ASSERT_EQ(Build("$A = 导航;\n$B_OPT = 到;\n$C_OPT = 回家;\n#\n( $A $B_OPT $C_OPT )\n#0#\n"), 1);
    const std::string out = Stats();
    const std::string grams = "$A $B_OPT $C_OPT \n$A $C_OPT \n$A $B_OPT \n$A \n";
    EXPECT_NE(out.find(grams), std::string::npos) << out;
    EXPECT_EQ(TreeEnds(0), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_NE(out.find("netTree 0, add real gram: 4\nnetTree 0, output gram  : 1\n"), std::string::npos);
    EXPECT_EQ(net.realGrams, 4);
    EXPECT_EQ(net.outputGrams, 1);
}

TEST_F(NetTest, GramsShareLeadingSlotsButEndInTheirOwnNodes) {
    ASSERT_EQ(Build("$A = 导航;\n$B = 回家;\n#\n( $A $B )\n( $A $B )\n( $A )\n#0#\n( $B )\n#1#\n"), 1);
    ASSERT_EQ(net.nNetTree, 2);
    const SlotNode* a = net.netTree[0]->child;
    ASSERT_NE(a, nullptr);
    // one $A node with children for both two-slot grams; $A alone is its own end node
    ASSERT_NE(a->sibl, nullptr);
    EXPECT_EQ(a->sibl->sibl, nullptr);
    ASSERT_NE(a->child, nullptr);
    ASSERT_NE(a->child->sibl, nullptr);
    EXPECT_EQ(a->child->tail->m_gramID, 0);
    EXPECT_EQ(a->child->sibl->tail->m_gramID, 1);
    EXPECT_EQ(a->sibl->tail->m_gramID, 2);
    EXPECT_EQ(a->link->up, nullptr);
    EXPECT_EQ(a->child->link, a->child->sibl->link);
    EXPECT_EQ(a->child->tail->endLink->down, nullptr);
    EXPECT_EQ(TreeEnds(1), std::vector<int>{0});
    // tree ids: inside 0..nNetTree-1 only
    EXPECT_EQ(net.SetCurrNetTreeID(1), 0);
    EXPECT_EQ(net.CurrentRoot(), net.netTree[1]);
    EXPECT_EQ(net.SetCurrNetTreeID(2), -1);
    EXPECT_EQ(net.SetCurrNetTreeID(-1), -1);
    EXPECT_EQ(net.m_currNetTreeID, 1);
}

TEST_F(NetTest, DuplicatesWarnAndTheFirstWins) {
    ASSERT_EQ(Build("%P =\n请;\n%P =\n回家;\n$A = 导航;\n$A = 回家;\n$S = %P;\n#\n( $A $S )\n#0#\n"), 1);
    const std::string r = Reports();
    EXPECT_NE(r.find("WARNING\tNET::ReadOnePort: already exists portion %P, so ommit this"), std::string::npos) << r;
    EXPECT_NE(r.find("WARNING\tNET::BuildOneSlot: already exists slot $A, so ommit this"), std::string::npos) << r;
    EXPECT_STREQ(net.FindSlot("$A")->firstPhrase, "导航");
    EXPECT_STREQ(net.FindSlot("$S")->firstPhrase, "请");
    EXPECT_EQ(net.Slots().size(), 2u);
}

// For every tail of the up slot and head of the down slot, the link holds
// exactly one row: the up model (L, M, M2) with a fourth state, the down
// model (M, M2, R2), the head's position.
TEST_F(NetTest, LinkRowsHoldTheCrossWordModels) {
    Slot* up = net.AddTextSlot("$UP", {"北京", "上海", "了"});
    Slot* down = net.AddTextSlot("$DOWN", {"导航", "回家", "公司"});
    Slot* sil = net.AddTextSlot("$SIL", {"sil"});
    ASSERT_TRUE(up && down && sil);
    const SlotLink* l = net.find(up, down, true);
    ASSERT_NE(l, nullptr) << Reports();
    EXPECT_EQ(net.find(up, down, false), l);
    ASSERT_EQ(static_cast<int>(l->links.size()), up->m_nTail);
    for (const LexiNode* t : up->TailNodes()) {
        const LINK& L = l->links[static_cast<std::size_t>(t->child->tailIndex)];
        const int left = static_cast<int>(t->hmm.packed >> 24), mid = static_cast<int>((t->hmm.packed >> 16) & 0xff);
        std::vector<int> reached;
        for (int u = 0; u < L.nUpData(); ++u) {
            const int dEnd = u + 1 < L.nUpData() ? L.upData[static_cast<std::size_t>(u) + 1].start : L.nDownData();
            for (int d = L.upData[static_cast<std::size_t>(u)].start; d < dEnd; ++d) {
                const int pEnd =
                    d + 1 < L.nDownData() ? L.downData[static_cast<std::size_t>(d) + 1].start : L.nDownNode();
                for (int p = L.downData[static_cast<std::size_t>(d)].start; p < pEnd; ++p) {
                    const int pos = L.downNodePos[static_cast<std::size_t>(p)];
                    reached.push_back(pos);
                    const uint32_t hc = down->heads[static_cast<std::size_t>(pos)]->hmm.packed;
                    const HmmRecord* um = L.upData[static_cast<std::size_t>(u)].hmm.record;
                    const HmmRecord* dm = L.downData[static_cast<std::size_t>(d)].hmm.record;
                    ASSERT_TRUE(um && dm);
                    // Records are shared by their states, so the states tell.
                    const int m2 = static_cast<int>((hc >> 16) & 0xff), r2 = static_cast<int>((hc >> 8) & 0xff);
                    for (int st = 0; st < 3; ++st) {
                        EXPECT_EQ(um->state[st], hmm.GetState(left, mid, m2, st));
                        EXPECT_EQ(dm->state[st], hmm.GetState(mid, m2, r2, st));
                    }
                    EXPECT_EQ(um->last, 3);
                    EXPECT_EQ(um->state[3], hmm.extraState);
                    EXPECT_EQ(dm->last, 2);
                }
            }
        }
        std::sort(reached.begin(), reached.end());
        EXPECT_EQ(reached, (std::vector<int>{0, 1, 2}));
    }
    // Silence on either side: no model on its side; at the end of a gram one
    // row per tail towards silence, head position -1.
    const SlotLink* toSil = net.find(up, sil, true);
    ASSERT_NE(toSil, nullptr);
    for (const LINK& L : toSil->links) {
        ASSERT_EQ(L.nUpData(), 1);
        ASSERT_EQ(L.nDownData(), 1);
        const uint32_t tc = up->TailNodes()[&L - &toSil->links[0]]->hmm.packed;
        for (int st = 0; st < 3; ++st)
            EXPECT_EQ(
                L.upData[0].hmm.record->state[st],
                hmm.GetState(static_cast<int>(tc >> 24), static_cast<int>((tc >> 16) & 0xff), dict.m_mono.silIdx, st));
        EXPECT_TRUE(L.downData[0].hmm.IsNull());
        EXPECT_EQ(L.downNodePos, std::vector<int16_t>{0});
    }
    const SlotLink* fromSil = net.find(sil, down, true);
    ASSERT_NE(fromSil, nullptr);
    ASSERT_EQ(fromSil->links.size(), 1u);
    EXPECT_EQ(fromSil->links[0].nUpData(), 1);
    EXPECT_TRUE(fromSil->links[0].upData[0].hmm.IsNull());
    EXPECT_EQ(fromSil->links[0].nDownData(), 3);
    for (const LinkElem& e : fromSil->links[0].downData) EXPECT_NE(e.hmm.record, nullptr);
    const SlotLink* end = net.find(up, nullptr, true);
    ASSERT_NE(end, nullptr);
    for (const LINK& L : end->links) EXPECT_EQ(L.downNodePos, std::vector<int16_t>{-1});
    const SlotLink* both = net.find(sil, sil, true);
    ASSERT_NE(both, nullptr);
    EXPECT_TRUE(both->links[0].upData[0].hmm.IsNull());
    EXPECT_TRUE(both->links[0].downData[0].hmm.IsNull());
}

class NetFileTest : public NetTest {
protected:
    // A language-model slot over the characters of two place names, written
    // with its start, end and self links.
    void SetUp() override {
        NetTest::SetUp();
        std::string why;
        ASSERT_TRUE(tamor_datagen::WriteAsrLanguageModel(dir.file("c.c_a"), {{"北", "京"}, {"长", "安", "路"}}, &why));
        ASSERT_EQ(lm.Read(dir.file("c.c_a").c_str()), 1);
        NET src;
        Bind(src);
        std::vector<std::string> words;
        for (int w = 1; w <= lm.m_nWd; ++w)
            if (lm.WordText(w)[0] != '<') words.push_back(lm.WordText(w));
        Slot* p = src.AddTextSlot("$PLACE_CORE_LM_LOOP", words);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(tamor_datagen::AsrMarkLmSlot(p, lm, &why)) << why;
        Slot* q = src.AddTextSlot("$Q", {"导航", "回家"});
        ASSERT_NE(q, nullptr);
        std::vector<const SlotLink*> links = {src.find(nullptr, p, true), src.find(p, nullptr, true),
                                              src.find(p, p, true), src.find(q, p, true)};
        for (const SlotLink* l : links) ASSERT_NE(l, nullptr);
        built = {p->m_nHead, p->m_nTail, p->m_nNode};
        // The file's node numbers of a tail and of the first phrase node,
        // numbered as the writer does: breadth first from the root.
        std::map<const LexiNode*, int> number;
        std::deque<const LexiNode*> todo{p->m_pHead};
        while (!todo.empty()) {
            const LexiNode* n = todo.front();
            todo.pop_front();
            if (!n || number.count(n)) continue;
            const int k = static_cast<int>(number.size()) + 1;
            number[n] = k;
            todo.insert(todo.end(), {n->child, n->sibl, n->link});
        }
        tailNode = number[p->TailNodes()[0]];
        phraseNode = number[p->heads[0]->child];
        slotBytes = tamor_datagen::AsrSlotFileBytes({p}, &why);
        bothBytes = tamor_datagen::AsrSlotFileBytes({p, q}, &why);
        linkBytes = tamor_datagen::AsrSlotLinkFileBytes({links[0], links[1], links[2]}, &why);
        ASSERT_FALSE(slotBytes.empty() || bothBytes.empty() || linkBytes.empty()) << why;
        src.Free();
        std::fclose(stats);
        stats = std::tmpfile();
        net.statOut = stats;
    }
    int ReadSlot(const std::vector<uint8_t>& b) { return net.ReadSlotBytes(b.data(), b.size()); }
    int ReadLinks(const std::vector<uint8_t>& b) { return net.ReadSlotLinkBytes(b.data(), b.size()); }
    LM lm;
    std::vector<int> built;
    int tailNode = 0, phraseNode = 0;
    std::vector<uint8_t> slotBytes, bothBytes, linkBytes;
};

TEST_F(NetFileTest, SlotAndLinkFilesReadBackWhatWasBuilt) {
    ASSERT_EQ(ReadSlot(slotBytes), 1) << Reports();
    Slot* p = net.FindSlot("$PLACE_CORE_LM_LOOP");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((std::vector<int>{p->m_nHead, p->m_nTail, p->m_nNode}), built);
    EXPECT_TRUE(p->core && p->lm && p->loop && !p->opt && !p->gbg);
    char line[200];
    std::snprintf(line, sizeof line,
                  "slot $PLACE_CORE_LM_LOOP: nPhrase: -1; nWord: 0;nPhTri: 0; nHead: %d; nTail: %d; nNode: %d\n",
                  built[0], built[1], built[2]);
    EXPECT_EQ(Stats(), line);
    // The same shape: written again, the tree gives the same bytes.
    std::string why;
    EXPECT_EQ(tamor_datagen::AsrSlotFileBytes({p}, &why), slotBytes);
    // Language-model words and look-aheads survive.
    int words = 0;
    for (const LexiNode* h : p->heads) EXPECT_LT(h->info.lookAhead, 255);
    std::function<void(const LexiNode*)> count = [&](const LexiNode* n) {
        for (; n; n = n->sibl) {
            if (n->lmWord) {
                ++words;
                EXPECT_STREQ(n->phrase, nullptr);
                EXPECT_NE(lm.WordText(n->lmWord), nullptr);
                continue;
            }
            count(n->child);
        }
    };
    for (const LexiNode* h : p->heads) count(h->child);
    EXPECT_GE(words, lm.m_nWd - 2);

    ASSERT_EQ(ReadLinks(linkBytes), 3) << Reports();
    const SlotLink* start = net.find(nullptr, p, false);
    const SlotLink* end = net.find(p, nullptr, false);
    const SlotLink* self = net.find(p, p, false);
    ASSERT_TRUE(start && end && self);
    EXPECT_EQ(start->fromFile, 1);
    EXPECT_EQ(static_cast<int>(end->links.size()), p->m_nTail);
    EXPECT_EQ(tamor_datagen::AsrSlotLinkFileBytes({start, end, self}, &why), linkBytes);
    // A start link into a language-model slot looks ahead to the cheapest of
    // the heads each element leads to.
    const LINK& L = start->links[0];
    for (int d = 0; d < L.nDownData(); ++d) {
        const int end = d + 1 < L.nDownData() ? L.downData[static_cast<std::size_t>(d) + 1].start : L.nDownNode();
        uint16_t best = 255;
        for (int k = L.downData[static_cast<std::size_t>(d)].start; k < end; ++k)
            best = std::min(
                best, p->heads[static_cast<std::size_t>(L.downNodePos[static_cast<std::size_t>(k)])]->info.lookAhead);
        EXPECT_EQ(L.downData[static_cast<std::size_t>(d)].info.lookAhead, best);
        EXPECT_LT(best, 255);
    }
}

TEST_F(NetFileTest, RepeatedFilesAddOnlyWhatIsNew) {
    ASSERT_EQ(ReadSlot(slotBytes), 1);
    ASSERT_EQ(ReadSlot(bothBytes), 2);
    EXPECT_EQ(net.Slots().size(), 2u);
    EXPECT_NE(net.FindSlot("$Q"), nullptr);
    EXPECT_NE(Reports().find("WARNING\tNET::ReadSlot: already exists slot $PLACE_CORE_LM_LOOP, so ommit this"),
              std::string::npos);
    ASSERT_EQ(ReadSlot(slotBytes), 1);
    EXPECT_NE(Reports().find("WARNING\tNET::ReadSlot: attention, no slot is loaded"), std::string::npos);
    EXPECT_EQ(net.nSlotFile, 2);
    ASSERT_EQ(ReadLinks(linkBytes), 3);
    ASSERT_EQ(ReadLinks(linkBytes), 3);
    const std::string r = Reports();
    EXPECT_NE(r.find("WARNING\tNET::ReadSlotLink: already exists slotLink [NULL $PLACE_CORE_LM_LOOP], so ommit this"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("WARNING\tNET::ReadSlotLink: attention, no slotLink is loaded"), std::string::npos);
    EXPECT_EQ(net.SlotLinks().size(), 3u);
    // A grammar over the file's slot uses the links read from the file.
    const std::size_t before = net.SlotLinks().size();
    ASSERT_EQ(Build("$SIL = sil;\n#\n( $PLACE_CORE_LM_LOOP )\n( $SIL $PLACE_CORE_LM_LOOP $SIL )\n#0#\n"), 1);
    EXPECT_EQ(net.netTree[0]->child->link, net.find(nullptr, net.FindSlot("$PLACE_CORE_LM_LOOP"), false));
    EXPECT_EQ(net.SlotLinks().size(), before + 4);  // start→$SIL, $SIL→P, P→$SIL, $SIL→end
}

TEST_F(NetFileTest, MissingFilesAndSlots) {
    EXPECT_EQ(net.ReadSlot(dir.file("none.c_b").c_str()), -1);
    EXPECT_NE(Reports().find("SERIOUS\tNET::ReadSlot: Can't open "), std::string::npos);
    EXPECT_EQ(net.ReadSlotLink(dir.file("none.c_c").c_str()), -1);
    EXPECT_NE(Reports().find("SERIOUS\tNET::ReadSlotLink: Can't open "), std::string::npos);
    EXPECT_EQ(net.BuildNet(dir.file("none.asr").c_str()), 0);
    EXPECT_NE(Reports().find("SERIOUS\tNET::BuildNet: Can't open "), std::string::npos);
    EXPECT_EQ(std::string(_tamor_vi::VLastFailure().message), dir.file("none.asr") + ": cannot be opened");
    // links before their slots: refused
    EXPECT_EQ(ReadLinks(linkBytes), -1);
    EXPECT_TRUE(net.SlotLinks().empty());
}

// Every limit: one past it is refused and leaves the network as it was; at
// the limit it is read.
TEST_F(NetTest, LimitsOfTheGrammar) {
    // A line of n bytes whose word can be said: blanks before its end.
    auto line = [](std::size_t n) { return "$L = 导航" + std::string(n - 12, ' ') + ";\n"; };
    auto name = [](std::size_t n) { return "$" + std::string(n - 1, 'N'); };
    auto tokens = [](int n) {
        std::string s = "(";
        for (int i = 0; i < n; ++i) s += " $A";
        return s + " )\n";
    };
    auto atAlts = [](int n) {
        std::string s = "@X =\n";
        for (int i = 0; i < n; ++i) s += std::string("$A") + (i + 1 < n ? "|\n" : ";\n");
        return s + "( @X )\n";
    };
    auto portions = [](int n) {
        std::string s = "%P =\n导航;\n$S =";
        for (int i = 0; i < n; ++i) s += " %P";
        return s + ";\n";
    };
    auto trees = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "( $A )\n#" + std::to_string(i) + "#\n";
        return s;
    };
    const std::string head = "$A = 导航;\n";
    // grammar, read (1) or refused (0)
    const struct {
        std::string text;
        int ok;
    } cases[] = {
        {head + line(255) + "#\n( $A )\n", 1},
        {head + line(256) + "#\n( $A )\n", 0},
        {head + name(63) + " = 回家;\n#\n( " + name(63) + " )\n", 1},
        {head + name(64) + " = 回家;\n#\n( $A )\n", 0},
        {head + "%" + std::string(62, 'p') + " =\n请;\n#\n( $A )\n", 1},
        {head + "%" + std::string(63, 'p') + " =\n请;\n#\n( $A )\n", 0},
        {head + "#\n" + tokens(30), 1},
        {head + "#\n" + tokens(31), 0},
        {head + "#\n" + atAlts(50), 1},
        {head + "#\n" + atAlts(51), 0},
        {head + portions(20) + "#\n( $A )\n", 1},
        {head + portions(21) + "#\n( $A )\n", 0},
        {head + "#\n" + trees(10), 1},
        {head + "#\n" + trees(11), 0},
        // the quoted assertions
        {head + "$B = 导航\n#\n( $A )\n", 0},
        {head + "%P =\n请\n#\n( $A )\n", 0},
        {head + "$S = %P;\n#\n( $A )\n", 0},  // an unknown portion: a damaged grammar
        {head + "$S = %P P;\n#\n( $A )\n", 0},
        {head + "#\n( $A @NONE )\n", 0},
        {head + "#\n( $A B )\n", 0},
        {head + "#\n( $A \n", 0},
        {head + "#\n$A )\n", 0},
        // expansions that would run for hours
        {head + "#\n( " +
             [] {
                 std::string s;
                 for (int i = 0; i < 20; ++i) s += "$A_OPT ";
                 return s;
             }() +
             ")\n",
         0},
    };
    for (const auto& c : cases) {
        NET fresh;
        Bind(fresh);
        Slot* keep = fresh.AddTextSlot("$KEEP", {"回家"});
        ASSERT_NE(keep, nullptr);
        const int r = Build(c.text, &fresh);
        EXPECT_EQ(r, c.ok) << c.text.substr(0, 300);
        if (!c.ok) {
            EXPECT_EQ(fresh.Slots().size(), 1u) << c.text.substr(0, 80);
            EXPECT_EQ(fresh.nNetTree, 0);
            EXPECT_TRUE(fresh.SlotLinks().empty());
        }
        fresh.Free();
    }
}

// Damaged slot and slot-link files: refused whole, nothing added, no
// over-read (the suite runs under ASan).
TEST_F(NetFileTest, DamagedFilesAreRefused) {
    auto put32 = [](std::vector<uint8_t> b, std::size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        return b;
    };
    const std::size_t h = kNetPreamble, table = h + 44, nodes = table + 20;
    // The first tree nodes: 1 root, 2 first head, then the tail root (the
    // root's sibling) in breadth-first order.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } slotCases[] = {
        {"cut in the header", std::vector<uint8_t>(slotBytes.begin(), slotBytes.begin() + 280)},
        {"cut in the names", std::vector<uint8_t>(slotBytes.begin(), slotBytes.end() - 3)},
        {"a byte more",
         [&] {
             auto b = slotBytes;
             b.push_back(0);
             return b;
         }()},
        {"slot count past the file", put32(slotBytes, h, 1 << 28)},
        {"negative slot count", put32(slotBytes, h, -1)},
        {"node section of partial nodes", put32(slotBytes, h + 16, 25)},
        {"first node 0", put32(slotBytes, table, 0)},
        {"name offset past the names", put32(slotBytes, table + 4, 1 << 20)},
        {"head count one more", put32(slotBytes, table + 8, built[0] + 1)},
        {"tail count one less", put32(slotBytes, table + 12, built[1] - 1)},
        {"node count one less", put32(slotBytes, table + 16, built[2] - 1)},
        {"child past the nodes", put32(slotBytes, nodes + 24, 100000)},
        {"child to itself", put32(slotBytes, nodes + 24 + 24, 2)},
        {"a head that is its own sibling", put32(slotBytes, nodes + 24 + 24 + 4, 2)},
        {"mount past the HMM table", put32(slotBytes, nodes + 24 + 24 + 8, 100000)},
        {"mount: code without wild card", put32(slotBytes, nodes + 24 + 24 + 8, 0x05060700)},
        {"mount: code with a low byte", put32(slotBytes, nodes + 24 + 24 + 8, 0x03060701)},
        {"a head open on its right side only", put32(slotBytes, nodes + 24 + 24 + 8, 0x05060300)},
        {"a sibling chain running into the tail ring",
         put32(slotBytes, nodes + 24 * static_cast<std::size_t>(phraseNode) + 4, tailNode)},
        {"phrase text past the section", put32(slotBytes, nodes + 24 + 12, 1 << 29)},
    };
    for (const auto& c : slotCases) {
        EXPECT_EQ(ReadSlot(c.bytes), -1) << c.what;
        EXPECT_TRUE(net.Slots().empty()) << c.what;
    }
    const std::string r = Reports();
    for (const char* why : {"a cycle of child links", "a sibling chain that neither ends nor closes",
                            "left2==mono->wildIdx && middle2!=mono->silIdx"})
        EXPECT_NE(r.find(std::string("SERIOUS\tNET: refused, ") + why), std::string::npos) << why;
    // Read from a file, the failure names the file and the reason (the
    // file without the check of its bytes, which would tell the damage
    // first).
    {
        std::vector<uint8_t> bad = put32(slotBytes, h, -1);
        std::fill(bad.begin() + kModelCheckAt, bad.begin() + kModelPreamble, 0);
        std::ofstream(dir.file("bad.c_b"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bad.data()), static_cast<std::streamsize>(bad.size()));
        EXPECT_EQ(net.ReadSlot(dir.file("bad.c_b").c_str()), -1);
        const _tamor_vi::VFailure& f = _tamor_vi::VLastFailure();
        EXPECT_EQ(f.code, -1);
        EXPECT_EQ(std::string(f.message), dir.file("bad.c_b") + ": a slot count past the file");
    }
    // Every cut of the file is refused.
    for (std::size_t n = 0; n < slotBytes.size(); n += 7)
        EXPECT_EQ(ReadSlot(std::vector<uint8_t>(slotBytes.begin(), slotBytes.begin() + static_cast<long>(n))), -1) << n;
    // Flipped bytes anywhere: read or refused, never a crash.
    for (std::size_t i = h; i < slotBytes.size(); i += 5) {
        NET fresh;
        Bind(fresh);
        auto b = slotBytes;
        b[i] ^= static_cast<uint8_t>(0x5a + i);
        fresh.ReadSlotBytes(b.data(), b.size());
        fresh.Free();
    }
    ASSERT_EQ(ReadSlot(slotBytes), 1);
    const std::size_t lt = h + 36, data = lt + 24;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } linkCases[] = {
        {"cut in the header", std::vector<uint8_t>(linkBytes.begin(), linkBytes.begin() + 270)},
        {"cut in the names", std::vector<uint8_t>(linkBytes.begin(), linkBytes.end() - 1)},
        {"link count past the file", put32(linkBytes, h, 1 << 28)},
        {"name offset past the names", put32(linkBytes, lt, 1 << 20)},
        {"data offset past the data", put32(linkBytes, lt + 4, 1 << 20)},
        {"up count past the data", put32(linkBytes, data, 1 << 20)},
        {"negative down count", put32(linkBytes, data + 4, -1)},
        {"element start past the down data", put32(linkBytes, data + 12 + 12, 1000)},
        {"element model past the HMM table", put32(linkBytes, data + 12 + 16 + 8, 1000)},
    };
    for (const auto& c : linkCases) {
        EXPECT_EQ(ReadLinks(c.bytes), -1) << c.what;
        EXPECT_TRUE(net.SlotLinks().empty()) << c.what;
    }
    // A link naming a slot that is not loaded, or one word only.
    NET other;
    Bind(other);
    EXPECT_EQ(other.ReadSlotLinkBytes(linkBytes.data(), linkBytes.size()), -1);
    other.Free();
    for (std::size_t n = 0; n < linkBytes.size(); n += 11)
        EXPECT_EQ(ReadLinks(std::vector<uint8_t>(linkBytes.begin(), linkBytes.begin() + static_cast<long>(n))), -1)
            << n;
    for (std::size_t i = h; i < linkBytes.size(); i += 3) {
        auto b = linkBytes;
        b[i] ^= static_cast<uint8_t>(0xa5 ^ i);
        NET fresh;
        Bind(fresh);
        fresh.ReadSlotBytes(slotBytes.data(), slotBytes.size());
        fresh.ReadSlotLinkBytes(b.data(), b.size());
        fresh.Free();
    }
    // Grammar text with flipped bytes: built or refused, never a crash, and
    // a refused one leaves the network as it was.
    const std::vector<uint8_t> g = tamor_datagen::AsrGrammarBytes(tamor_datagen::AsrMainGrammarText());
    for (std::size_t i = h; i < g.size(); i += 3) {
        auto b = g;
        b[i] ^= static_cast<uint8_t>(0x33 + i);
        NET fresh;
        Bind(fresh);
        ASSERT_EQ(fresh.ReadSlotBytes(slotBytes.data(), slotBytes.size()), 1);
        if (!fresh.BuildNetBytes(b.data(), b.size())) {
            EXPECT_EQ(fresh.Slots().size(), 1u);
            EXPECT_EQ(fresh.nNetTree, 0);
        }
        fresh.Free();
    }
}

TEST_F(NetFileTest, TheMainGrammarOverACitySlot) {
    ASSERT_EQ(ReadSlot(slotBytes), 1);
    ASSERT_EQ(ReadLinks(linkBytes), 3);
    ASSERT_EQ(Build(tamor_datagen::AsrMainGrammarText()), 1) << Reports();
    EXPECT_EQ(net.nNetTree, 3);
    // the gram ids the voice manager maps to orders
    std::set<int> t0, t1, t2;
    for (int g : TreeEnds(0)) t0.insert(g);
    for (int g : TreeEnds(1)) t1.insert(g);
    for (int g : TreeEnds(2)) t2.insert(g);
    EXPECT_EQ(t0, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(t1, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(t2, (std::set<int>{0, 1, 2}));
    // every gram starts with a start link
    for (int t = 0; t < 3; ++t)
        for (const SlotNode* n = net.netTree[t]->child; n; n = n->sibl) EXPECT_EQ(n->link->up, nullptr);
    const std::string out = Stats();
    EXPECT_NE(out.find("\ntotal netTree num  : 3\ntotal add real gram: 21\ntotal output gram  : 16\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(Reports().find("SERIOUS"), std::string::npos) << Reports();
}

}  // namespace
}  // namespace easr
