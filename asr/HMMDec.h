#pragma once
// The token-passing decoder: a frame-synchronous Viterbi search over the
// grammar network. Every active network position is a PATH holding one token
// per model state; paths are expanded into the positions that follow, scored
// with the states' output scores and the language model's look-ahead, and
// pruned with a histogram beam. At the end of an utterance the paths that
// reached the end of a gram become an n-best list of sentences.
//
// Scores are integers in the acoustic model's log-likelihood units, larger
// is better; kNoScore stands for none.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "asr/HMMMap.h"
#include "asr/MemPool.h"
#include "asr/NET.h"

namespace easr {

class LM;
class OBVSEQ;

enum : int32_t {
    kNoScore = -100000000,
    // Expansion limits per frame: paths without children (inner, outer),
    // paths with children (inner, outer); the second frame of each pair uses
    // the tighter ones.
    kExpLimitInner = 30,
    kExpLimitOuter = 20,
    kExpLimitChildInner = 60,
    kExpLimitChildOuter = 40,
    kExpLimitInner2 = 15,
    kExpLimitOuter2 = 10,
    kExpLimitChild2 = 2,
    kExpBeamBest = 8000,
    kExpBeamExit = 10000,
    kEntryPenaltyWordEnd = -600,
    kEntryPenalty = -100,
    kInitLAScore = -500,
    kMaxActivePath = 2000,
    kPruneBeam = 15000,
    kPruneBins = 20,
    kTopPaths = 5,
    kTopPathSpread = 6000,
    kFastLAMargin = 500,
    MINLMLASCORE = -10000000,  // a look-ahead on entry must be above MINLMLASCORE/10 + 10000
};
constexpr double kLMScale = -80.0;

// Token flags: the high nibble while the token belongs to the current frame,
// the low nibble when it was entered from the parent path's exit token.
enum : uint8_t { kTokCurrent = 0x10, kTokEntered = 0x01 };

struct Token {
    Token* prev;
    int16_t m_nChild;  // tokens whose prev is this one; -100 marks a freed token
    uint16_t m_frame;
    uint8_t flags;
    int32_t score;
};

// m_tag bytes.
enum : uint8_t {
    kMarkNone = 0,
    kMarkDead = 4,   // no longer active, kept for its children
    kMarkOuter = 5,  // to be expanded across a slot link
    kMarkInner = 6,  // to be expanded inside the slot
    kNoBin = 255,
    kNoTopPos = 255,
};

struct PATH {
    PATH* m_pParent;
    SlotNode* slotNode;
    DULNODE* childRun;  // the first active-list node of this path's children
    int32_t best;
    int32_t m_inUse;  // 1 while handed out; 0 marks a freed record in its pool
    Token* m_pToken[4];
    const HmmRecord* m_pModel;
    const LexiNode* m_phrase;  // the node carrying the phrase (text or word number), or none
    LexiNode* lexi;            // network key: lexi node, link and pos
    LINK* link;
    DULNODE* binNode;  // its node in a pruning bin's list
    SlotNode* m_childSlotNode;
    DULNODE* listNode;  // its node in the active list (null once dead)
    int32_t m_lmLAScore;
    int16_t pos;
    int16_t expPathNum;
    uint16_t w1, w2;  // language-model history, 0 = none
    uint32_t m_tag;   // byte 0 bin, 1 top-path position, 2 active flag, 3 mark

    LexiNode* GetNetKeyNode() const { return lexi; }
    const HmmRecord* GetHMM() const { return m_pModel; }
    int GetExpPathNum() const { return expPathNum; }
    DULNODE* GetChildPathSt() const { return childRun; }
    int ExitState() const { return m_pModel->last; }
    Token* GetExitToken() const { return m_pToken[m_pModel->last]; }
    int GetActiveTokenNum() const;
    Token* GetFirstActiveToken() const;
    bool HasPhrase() const { return m_phrase != nullptr; }
    uint8_t Bin() const { return static_cast<uint8_t>(m_tag); }
    uint8_t TopPos() const { return static_cast<uint8_t>(m_tag >> 8); }
    uint8_t ActiveFlag() const { return static_cast<uint8_t>(m_tag >> 16); }
    uint8_t Mark() const { return static_cast<uint8_t>(m_tag >> 24); }
    void SetBin(uint8_t v) { m_tag = (m_tag & ~0xFFu) | v; }
    void SetTopPos(uint8_t v) { m_tag = (m_tag & ~0xFF00u) | (static_cast<uint32_t>(v) << 8); }
    void SetMark(uint8_t v) { m_tag = (m_tag & ~0xFF000000u) | (static_cast<uint32_t>(v) << 24); }
    // Its active flag is set and it holds a token, or its parent is active.
    bool IsActive() const;
};

struct WordInfo {
    int32_t score;    // per word once the sentence is made (cumulative while tracing)
    int32_t lmScore;  // kNoScore when none
    int16_t stFrame, edFrame;
    char text[64];
    uint8_t midPhone;
    uint8_t core;
    uint16_t lmWord;  // the language model's word (1-based) of a word ending in an "_LM" slot, else 0
    uint8_t pad[32];
    uint8_t m_inUse;  // 1 while handed out; 0 marks a freed record in its pool
};

// The records live in the memory pools, whose invalid marks must sit on a
// field that a record in use never holds at that value.
static_assert(sizeof(Token) <= sizeof(PoolRecord6) && offsetof(Token, m_nChild) == offsetof(PoolRecord6, mark),
              "token record");
static_assert(sizeof(PATH) <= sizeof(PoolRecord7) && offsetof(PATH, m_inUse) == offsetof(PoolRecord7, mark),
              "path record");
static_assert(sizeof(WordInfo) <= sizeof(PoolRecord11) && offsetof(WordInfo, m_inUse) == offsetof(PoolRecord11, mark),
              "word record");

struct Sentence {
    std::vector<WordInfo*> words;  // in time order
    int32_t score = kNoScore;
    int32_t avgLMScore = kNoScore;
    char text[1024] = {};
};

class HMMDec {
public:
    HMMDec() = default;
    ~HMMDec() { Free(); }
    HMMDec(const HMMDec&) = delete;
    HMMDec& operator=(const HMMDec&) = delete;

    // Stores the network and the language model (null for the garbage
    // network).
    void Bind(NET* net, LM* lm);
    // Whether the words a sentence says in the "_LM" slots, in order, are
    // one of the model's sentences and, where the network holds the slot of
    // the city's place names, one of those (a place); true when it says none.
    bool NamesAKnownPlace(const Sentence& s) const;
    // Runs frames first .. first + count − 1 (the observations must hold
    // their features), the first frame of each pair with the normal
    // expansion limits and the second with the tighter ones. With final 1 it
    // finishes the utterance and returns the sentences, best first, with
    // their number in *outCount (null and 0 when there is none); otherwise
    // it returns null and 0. A frame step fails when no path can be started
    // or a pool gives no node; a broken invariant is reported SERIOUS. After
    // a pool failure or a broken invariant the utterance ends without result.
    Sentence** Decode(OBVSEQ* obv, int first, int count, int* outCount, int final);
    // Frees the results, empties the bins and deletes every token and path
    // (they go back to the memory pools, which must still be there).
    void Clean();
    // Clean, then forgets the network and the language model.
    void Free();

    Sentence** Results() { return result_.empty() ? nullptr : result_.data(); }
    int ResultCount() const { return static_cast<int>(result_.size()); }
    // A broken invariant ended this utterance (reported SERIOUS); no result
    // until the next Clean.
    bool Broken() const { return broken_; }
    NET* Net() const { return net_; }
    LM* Lm() const { return lm_; }

    // What the tests look at.
    int ActivePathCount() const { return m_activePathList.count; }
    int32_t Best() const { return best_; }
    int BinIndex() const { return binIndex_; }
    int32_t Threshold(int i) const { return bins_[i].threshold; }
    int BinCount(int i) const { return bins_[i].count; }
    template <typename F>
    void ForEachPath(F f) const {
        for (DULNODE* n = m_activePathList.head.next; n; n = n->next) f(static_cast<PATH*>(n->data));
    }

    // The steps, public for the tests that drive them on hand-made paths.
    // A new path with the start values, listed at the front of the active
    // list; null without a node.
    PATH* NewPath(PATH* parent);
    bool TokenPass(PATH* path, int frame);
    // Offers a path to the top-path array of its position; true when the
    // offered path was deleted.
    bool InsertSort_3(PATH* path);
    // Places a path with best b in a bin; true when it was deleted.
    bool StepPruning(PATH* path);
    void SetBinThresholds(int32_t best);
    void UpdatePrunThresInfo();
    bool Pruning();
    // cleanup: the mode used after pruning (nothing while it holds a token).
    void DeletePath(PATH* path, bool cleanup);
    bool IsEnd(const PATH* path);
    bool ReserveNetEndPath();
    bool OutSentence();
    Sentence* GetSentence(PATH* end);
    // The sorted candidate lists of one frame's selection.
    bool InsertSort(PATH* path, int list);
    void SetSecondFrameLimits(bool second);
    int Limit(int list) const { return limit_[list]; }
    int CandidateCount(int list) const { return static_cast<int>(cand_[list].size()); }
    PATH* Candidate(int list, int i) const { return cand_[list][static_cast<std::size_t>(i)]; }

private:
    struct Bin {
        int32_t threshold = 0;
        DULLIST list{};
        DULNODE* last = nullptr;  // the list's last node, null when empty
        int32_t count = 0;
    };
    struct Cand;
    struct Run;

    bool Check(bool ok, const char* what);
    bool FrameStep(int frame);
    bool StartPaths(int frame);
    bool ExpandAndPass(int frame);
    bool Select();
    bool ExpInnerPath(PATH* p, int frame);
    bool ExpOuterPath(PATH* p, int frame);
    bool ExpInnerFrom(PATH* p, LexiNode* n, int frame, Run* run);
    // Finds the candidate among the parent's children or makes it; null
    // without a node from the pools.
    PATH* Place(Run* run, const Cand& c, bool* made);
    // A candidate for down element d of link towards slot node s.
    bool ExpandDown(PATH* p, SlotNode* s, LINK* link, int d, bool fastLA, int32_t la, uint16_t w1, uint16_t w2,
                    int frame, Run* run);
    PATH* AllocPath(PATH* parent);
    void InitRun(Run* run, PATH* p);
    // The run's first node again after new children went in front of it.
    void FixRun(PATH* p, const Run& run);
    bool PassAndPrune(PATH* p, int frame);
    bool FastLADrops(const PATH* p, const HmmRecord* m, int frame);
    int32_t EndLMScore(uint16_t w2, uint16_t word) const;
    int32_t OuterPath_CalLMLAScore(const LINK* link, int d) const;
    bool InnerPath_CalLMLAScore(PATH* x, PATH* p);
    bool CalLMLAScore(PATH* x);
    int LMValue(const PATH* p) const;
    bool SlotIsLM(const SlotNode* s) const;
    Slot* SlotOf(const SlotNode* s) const;
    DecodeInfo* TopInfo(PATH* p);
    void LeaveTop(PATH* p);
    void LeaveBin(PATH* p);
    void ReleaseToken(Token* t);
    void ReleaseTokens(PATH* p, bool keepExit);
    void FreePath(PATH* p);
    void UnlinkChild(PATH* parent, PATH* child);
    void ClearResults();
    void FreeWords(Sentence* s);
    int Obv(int state, int frame);

    NET* net_ = nullptr;
    LM* lm_ = nullptr;
    DULLIST m_activePathList{};
    std::vector<Sentence*> result_;
    Bin bins_[kPruneBins];
    int32_t best_ = kNoScore;
    int binIndex_ = -1;
    bool broken_ = false;
    int limit_[4] = {kExpLimitChildInner, kExpLimitChildOuter, kExpLimitInner, kExpLimitOuter};
    std::vector<PATH*> cand_[4];

    // The fast look-ahead's observations and frame, and the last
    // language-model query (one decoder runs at a time).
    OBVSEQ* obv_ = nullptr;
    int frame_ = 0;
    bool lmValid_ = false;
    uint16_t lmW1_ = 0, lmW2_ = 0, lmW_ = 0;
    double lmScore_ = 0;
};

}  // namespace easr
