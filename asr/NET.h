#pragma once
// The grammar network: slots (named phrase lists compiled into pronunciation
// trees that share prefixes and suffixes), slot links (the cross-word models
// between two slots, or a slot and the start or end of a gram), and up to
// ten net trees of grams (sequences of slots with a gram id). Built from
// compiled slot and slot-link files and from a grammar text; the decoder
// walks it. Layouts: tools/datagen/asr_layout.md.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "asr/HMMMap.h"
#include "asr/MemPool.h"
#include "asr/PRONDICT.h"
#include "asr/USER.h"

namespace easr {

class LM;

// The slot of a city's slot file that lists the city's place names whole:
// no gram uses it; what the place slot hears must be one of them.
inline constexpr const char* kPlaceNamesSlot = "$PLACE_NAMES";

enum {
    kNetMaxTree = 10,
    kNetMaxSlotFile = 10,
    kNetMaxLinkFile = 10,
    kNetMaxLine = 255,
    kNetMaxName = 63,
    kNetMaxGramToken = 30,
    kNetMaxAtAlt = 50,
    kNetMaxPortSeq = 20,
    kNetMaxPron = 100,
    kNetPoolBlock = 10240,
    kNetPreamble = 256,
    // Expansions of one "%" sequence or one gram line; beyond them a
    // grammar line would run for hours, so it is refused.
    kNetMaxCombination = 65536,
    // Grams of one grammar and bytes of the string pool: a grammar past them
    // is refused rather than filling the memory.
    kNetMaxGrams = 1 << 18,
    kNetMaxPoolBytes = 16 << 20,
};

// What the decoder keeps per node and link element.
struct DecodeInfo {
    ARR_DULNODE* topPath = nullptr;
    uint16_t lookAhead = 255;  // 255: none
    int16_t nTop = 0;
};

// One node of a slot's pronunciation tree. The mount is `hmm` (a model, a
// packed code, or none for a context-free head or tail and the roots) or,
// in a tail leaf, `tailIndex`; the root's mount, the head array, is the
// slot's `heads`. The phrase is `phrase` (text), `lmWord` (language-model
// word number in "_LM" slots) or `link` (in the tail part: the first node
// leading here; in the tail root: the first tail node).
struct LexiNode {
    LexiNode* child = nullptr;
    LexiNode* sibl = nullptr;
    HmmHandle hmm;
    int32_t tailIndex = -1;
    const char* phrase = nullptr;
    int32_t lmWord = 0;
    LexiNode* link = nullptr;
    DecodeInfo info;
    int32_t nParent = 0;  // while building: edges into the node

    LexiNode* GetChild() const { return child; }
    LexiNode* GetSibl() const { return sibl; }
    bool IsTailLeaf() const { return tailIndex >= 0; }
    bool HasPhrase() const { return phrase != nullptr || lmWord != 0; }
};

struct Slot {
    std::string name;
    LexiNode* m_pHead = nullptr;
    int m_nPhrase = 0, m_nWord = 0, m_nPhTri = 0, m_nHead = 0, m_nTail = 0, m_nNode = 0;
    bool core = false, gbg = false, lm = false, loop = false, opt = false;
    const char* firstPhrase = nullptr;
    const char* lastPhrase = nullptr;
    int textLen = 0;
    std::vector<LexiNode*> heads;  // the root's mount, by head position
    std::deque<LexiNode> own;      // the nodes of a tree built from text

    LexiNode* TailRoot() const { return m_pHead ? m_pHead->sibl : nullptr; }
    // The tail nodes in the order of their circular list (tail index order
    // for a tree built here).
    std::vector<LexiNode*> TailNodes() const;
    void SetFlags();
    // Collects the heads; false when their number is not m_nHead.
    bool MarkHead();
    // Moves a node's phrase one node down when that node belongs to the
    // phrase alone and is not a tail; false when it cannot.
    bool SinkPhraseNode(LexiNode* node);
};

// A link element: 16 bytes in the slot-link file.
struct LinkElem {
    DecodeInfo info;
    HmmHandle hmm;
    int32_t start = 0;
};

struct LINK {
    std::vector<LinkElem> upData, downData;
    std::vector<int16_t> downNodePos;
    int nUpData() const { return static_cast<int>(upData.size()); }
    int nDownData() const { return static_cast<int>(downData.size()); }
    int nDownNode() const { return static_cast<int>(downNodePos.size()); }
};

struct SlotLink {
    Slot* up = nullptr;    // null: the start of a gram
    Slot* down = nullptr;  // null: the end of a gram
    std::vector<LINK> links;
    int fromFile = 0;
    Slot* GetUpSlot() const { return up; }
    Slot* GetDownSlot() const { return down; }
};

struct TailInfo {
    int16_t m_gramID = 0;
    SlotLink* endLink = nullptr;
};

struct SlotNode {
    SlotNode* child = nullptr;
    SlotNode* sibl = nullptr;
    SlotLink* link = nullptr;
    TailInfo* tail = nullptr;
};

struct Portion {
    std::string name;
    std::vector<const char*> alts;
};

// Pronunciations as the tree takes them: one model, code or none per
// element, at least three elements.
using PronElems = std::vector<HmmHandle>;

class NET {
public:
    NET() = default;
    NET(const NET&) = delete;
    NET& operator=(const NET&) = delete;
    ~NET() { Free(); }

    // 0; -1 with a SERIOUS report when the model set or dictionary is null.
    int SetHMMSet(HMMMap* hmmSet, PRONDICT* pronDict, USER* user);
    // The header's slot count, or -1 (cannot open, or refused whole).
    int ReadSlot(const char* path);
    int ReadSlotBytes(const uint8_t* bytes, std::size_t size);
    // The header's link count, or -1 (cannot open, or refused whole).
    int ReadSlotLink(const char* path);
    int ReadSlotLinkBytes(const uint8_t* bytes, std::size_t size);
    // 1 when at least one gram line was read; 0 when the file cannot be
    // opened, holds no gram, or is refused (the network then stays as it was).
    int BuildNet(const char* path);
    int BuildNetBytes(const uint8_t* bytes, std::size_t size);
    // 0, or -1 for an id outside 0..nNetTree-1 (the current tree kept).
    int SetCurrNetTreeID(int id);
    // The link with exactly these ends; made (and listed) with create.
    SlotLink* find(Slot* up, Slot* down, bool create);
    void Free();

    // A slot compiled from phrases as a grammar's slot is (the path the
    // slot writers use); null when no phrase can be pronounced or a name
    // repeats. Prints the slot's statistics line.
    Slot* AddTextSlot(const std::string& name, const std::vector<std::string>& phrases);
    // At most maxPron pronunciations of the phrase as tree elements.
    int ParsePronPhrase(const char* phrase, int maxPron, std::vector<PronElems>* out);

    Slot* FindSlot(const std::string& name) const;
    SlotNode* CurrentRoot() const { return nNetTree > 0 ? netTree[m_currNetTreeID] : nullptr; }
    const std::vector<std::unique_ptr<Slot>>& Slots() const { return slots_; }
    const std::vector<std::unique_ptr<SlotLink>>& SlotLinks() const { return links_; }
    const Portion* FindPortion(const std::string& name, bool at) const;
    HMMMap* Models() const { return hmm_; }

    SlotNode* netTree[kNetMaxTree] = {};
    int nNetTree = 0;
    int m_currNetTreeID = 0;
    int nSlotFile = 0, nLinkFile = 0;
    // Where the statistics lines go, each written whole; null: nowhere.
    std::FILE* statOut = stdout;
    // Set: they go to the base library's log at debug level instead.
    bool statToLog = false;
    // Totals of the last BuildNet.
    int realGrams = 0, outputGrams = 0;

private:
    struct Grammar;
    struct SlotFileBuf {
        std::vector<LexiNode> nodes;
        std::vector<char> phrase;
    };
    void Print(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void PrintSlotLine(const Slot& s);
    std::string statLine_;  // a statistics line not yet ended
    const char* PoolAdd(const std::string& text);
    bool AddPron(Slot* slot, const char* phrase, const std::vector<PronElems>& prons);
    bool AddOnePron(Slot* slot, const char* phrase, const PronElems& e);
    bool MarkTail(Slot* slot);
    // parts: the portion alternatives the phrase was joined from, if any.
    bool AddPhrase(Slot* slot, const std::string& text, bool fromPortion, int* added,
                   const std::vector<const char*>* parts = nullptr);
    bool ParsePortion(Slot* slot, const std::string& text, int* added);
    bool ReadOnePort(Grammar& g, bool at, const std::string& name);
    bool BuildOneSlot(Grammar& g, bool* built);
    bool ParseGramLine(Grammar& g, const std::string& body, int tree, int gramId);
    bool AddGram(int tree, int gramId, const std::vector<std::string>& names);
    bool ParseAll(Grammar& g);
    std::unique_ptr<SlotLink> DoLink(Slot* up, Slot* down);

    HMMMap* hmm_ = nullptr;
    PRONDICT* dict_ = nullptr;
    USER* user_ = nullptr;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<std::unique_ptr<SlotLink>> links_;
    std::vector<Portion> percent_, at_;
    std::vector<std::unique_ptr<char[]>> pool_;
    std::size_t poolUsed_ = kNetPoolBlock;
    std::size_t poolBytes_ = 0;
    long gramsMade_ = 0;
    std::deque<SlotNode> slotNodes_;
    std::deque<TailInfo> tailInfos_;
    std::vector<std::unique_ptr<SlotFileBuf>> slotFiles_;
};

// Calls fn with the text of every word a slot's tree can end in (its
// phrases, or in a language-model slot the texts of lm's words) until fn
// returns true; whether one did.
bool AnySlotWord(const Slot& slot, const LM* lm, const std::function<bool(const char*)>& fn);

}  // namespace easr
