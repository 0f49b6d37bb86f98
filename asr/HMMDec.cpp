/*
 * Searches for the best-scoring word sequences by passing tokens, frame by frame, through hidden
 * Markov models strung along paths that grow through a net of slots and lexicon trees. The first
 * frame creates the start paths; on later frames Select marks the paths worth extending, the
 * expansion step adds their children, TokenPass moves the tokens, and top lists, bins and Pruning
 * cut the weak ones. On the final call only paths at the end of a gram keep a token, and
 * GetSentence follows the token chain back to text, times and scores. The steps share
 * m_activePathList, in which children stand ahead of their parent, so a parent's exit token is
 * still last frame's when a child takes it. A failed check or an exhausted pool sets broken_,
 * which stops decoding until Clean, and Clean is also due between utterances.
 */
#include "asr/HMMDec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "asr/LM.h"
#include "asr/OBVSEQ.h"
#include "asr/ReportError.h"

namespace easr {

namespace {

// These index both cand_ and limit_. A path that already has children competes in the first two
// lists, one without in the last two, so that each group has its own quota.
enum { kListChildInner = 0, kListChildOuter = 1, kListInner = 2, kListOuter = 3 };

PATH* PathOf(const DULNODE* n) { return static_cast<PATH*>(n->data); }

// The list's head is itself a node inside DULLIST, so an insertion at the front or into an empty
// list passes &list->head as after. There is no tail pointer to update, but count must stay exact:
// FrameStep, StartPaths and Pruning decide by it.
void InsertAfter(DULLIST* list, DULNODE* after, DULNODE* node) {
    node->previous = after;
    node->next = after->next;
    if (after->next) after->next->previous = node;
    after->next = node;
    ++list->count;
}

// For nodes that are in the list: the first one has the list head as its previous, so that link
// needs no null test. The node's memory is not given back here.
void Unlink(DULLIST* list, DULNODE* node) {
    node->previous->next = node->next;
    if (node->next) node->next->previous = node->previous;
    node->next = node->previous = nullptr;
    --list->count;
}

DULNODE* NewNode(void* data) {
    // The number must be the same for New and Delete of one object: 6 for tokens, 7 for paths, 9
    // for list nodes, 11 for word records and 12 for top-path arrays.
    auto* n = static_cast<DULNODE*>(MemPool::New(9));
    if (!n) return nullptr;
    n->data = data;
    n->next = n->previous = nullptr;
    return n;
}

// Copies at most cap - 1 bytes of text behind out's len bytes, cut on a
// UTF-8 character boundary.
void AppendBounded(char* out, std::size_t cap, const char* text) {
    // out must already hold a terminated string shorter than cap; otherwise cap - 1 - len below
    // would wrap around.
    std::size_t len = std::strlen(out);
    std::size_t n = std::strlen(text);
    if (len + n >= cap) {
        // With cap 8, three bytes in out and a text of two three-byte characters, 3 + 6 does not
        // fit and n becomes 4. Byte 4 lies inside the second character, so n steps back to 3 and
        // only the first character is copied.
        n = cap - 1 - len;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(out + len, text, n);
    out[len + n] = '\0';
}

// The tail leaf a path's lexi node leads to: its child, or the child of a
// context-free tail below it; null when neither.
const LexiNode* TailLeafOf(const LexiNode* lexi) {
    if (!lexi) return nullptr;
    const LexiNode* ch = lexi->child;
    if (!ch) return nullptr;
    if (ch->IsTailLeaf()) return ch;
    if (ch->hmm.IsNull() && ch->child && ch->child->IsTailLeaf()) return ch->child;
    return nullptr;
}

}  // namespace

// ---- PATH ----

int PATH::GetActiveTokenNum() const {
    int n = 0;
    for (int i = 0; i <= ExitState(); ++i) n += m_pToken[i] != nullptr;
    return n;
}

Token* PATH::GetFirstActiveToken() const {
    for (int i = 0; i <= ExitState(); ++i)
        if (m_pToken[i]) return m_pToken[i];
    return nullptr;
}

// Looks at the ancestors too: a path without tokens still counts as active while one above it
// holds some, because a token can then still reach it. DeletePath uses this to decide whether a
// path may leave the list.
bool PATH::IsActive() const {
    for (const PATH* p = this; p; p = p->m_pParent)
        if (p->ActiveFlag() && p->GetActiveTokenNum() > 0) return true;
    return false;
}

// What a new path differs in; the rest comes from the start values.
// The children of one parent being expanded: the listed ones in their run,
// the next one a candidate is compared with, and the node after which a new
// one goes.
struct HMMDec::Run {
    PATH* parent = nullptr;
    std::vector<DULNODE*> existing;
    std::size_t next = 0;
    DULNODE* after = nullptr;
    DULNODE* any = nullptr;  // a node of the run, to find its front again
};

// The pair lexi and link tells the kinds of path apart. A link alone is a down-side path, the
// first phone of a word chosen by its neighbour; both together are an up-side path, the last phone
// chosen by what follows; lexi alone is a word-internal or context-free phone. Select, TopInfo and
// GetSentence rely on this.
struct HMMDec::Cand {
    LexiNode* lexi = nullptr;
    LINK* link = nullptr;
    int pos = -1;
    const LexiNode* phrase = nullptr;
    SlotNode* slotNode = nullptr;
    const HmmRecord* model = nullptr;
    SlotNode* childSlot = nullptr;
    uint16_t w1 = 0, w2 = 0;
};

// ---- set-up and results ----

bool HMMDec::NamesAKnownPlace(const Sentence& s) const {
    // Only records with a language-model word count; a sentence without one passes. The names are
    // joined without a separator, because the result is compared as a whole with the entries of
    // the place slot. Where the net has no such slot, the IsSentence test alone decides.
    std::vector<int> words;
    std::string name;
    for (const WordInfo* w : s.words)
        if (w->lmWord > 0) {
            words.push_back(w->lmWord);
            const char* t = lm_ ? lm_->WordText(w->lmWord) : nullptr;
            name += t ? t : "";
        }
    if (words.empty()) return true;
    if (!lm_ || !lm_->IsSentence(words)) return false;
    // Trigrams of several places can still chain into a name that is none:
    // where the city's files list its places, only they pass.
    const Slot* places = net_ ? net_->FindSlot(kPlaceNamesSlot) : nullptr;
    return !places || AnySlotWord(*places, nullptr, [&](const char* place) { return name == place; });
}

// Neither pointer is owned. Existing paths point into the net, and the remembered language-model
// score belongs to the old model; both go in Clean, so call that before binding something else.
void HMMDec::Bind(NET* net, LM* lm) {
    net_ = net;
    lm_ = lm;
}

bool HMMDec::Check(bool ok, const char* what) {
    if (!ok) {
        // Only the first failure is reported, since later ones tend to follow from it. broken_
        // stays set until Clean, and Decode takes no further frames meanwhile.
        if (!broken_) ReportErrorS(SERIOUS, "HMMDec: broken invariant: ", what);
        broken_ = true;
    }
    return ok;
}

int HMMDec::Obv(int state, int frame) { return obv_ ? obv_->GetObvProb(state, frame) : kNoScore; }

Sentence** HMMDec::Decode(OBVSEQ* obv, int first, int count, int* outCount, int final) {
    if (outCount) *outCount = 0;
    // A call with count 0 is allowed: with final equal to 1 it just closes the utterance and
    // delivers the results of the frames already taken.
    if (!net_ || !obv || count < 0 || first < 0) return nullptr;
    obv_ = obv;
    bool ok = !broken_;
    if (ok && count > 0 && !obv->PrepareFrames(first, count)) ok = false;
    // The pairs are counted from the start of this call, not by absolute frame number. After a
    // call with an odd count, the next call's first frame again gets the full limits.
    for (int i = 0; ok && i < count; ++i) {
        // The second frame of each pair expands fewer paths.
        SetSecondFrameLimits(i % 2 == 1);
        ok = FrameStep(first + i);
    }
    SetSecondFrameLimits(false);
    // Calls that are not final only advance the search; the paths stay in the decoder for the next
    // call.
    if (final != 1) return nullptr;
    ClearResults();
    if (!broken_ && ok) {
        // ReserveNetEndPath strips the paths down to finished ones, so the search cannot go on
        // from here; Clean has to run before the next utterance. The sentences handed out belong
        // to the decoder and last until the next final Decode or Clean.
        if (!ReserveNetEndPath() || !OutSentence()) ClearResults();
    }
    if (outCount) *outCount = ResultCount();
    return Results();
}

void HMMDec::SetSecondFrameLimits(bool second) {
    limit_[kListChildInner] = second ? kExpLimitChild2 : kExpLimitChildInner;
    limit_[kListChildOuter] = second ? kExpLimitChild2 : kExpLimitChildOuter;
    limit_[kListInner] = second ? kExpLimitInner2 : kExpLimitInner;
    limit_[kListOuter] = second ? kExpLimitOuter2 : kExpLimitOuter;
}

void HMMDec::FreeWords(Sentence* s) {
    for (WordInfo* w : s->words) {
        w->m_inUse = 0;
        MemPool::Delete(w, 11);
    }
    s->words.clear();
}

void HMMDec::ClearResults() {
    for (Sentence* s : result_) {
        FreeWords(s);
        delete s;
    }
    result_.clear();
}

void HMMDec::Clean() {
    ClearResults();
    // Every path: the listed ones and the ancestors kept for their children.
    std::vector<PATH*> all;
    // Ancestors that were taken off the list are reachable only through m_pParent. The walk up
    // stops at the first one already seen, because everything above it was collected then.
    std::unordered_set<PATH*> seen;
    for (DULNODE* n = m_activePathList.head.next; n; n = n->next)
        for (PATH* p = PathOf(n); p && seen.insert(p).second; p = p->m_pParent) all.push_back(p);
    for (PATH* p : all) {
        // This has to come before the list nodes are freed: the top-path arrays hold those nodes,
        // and LeaveTop reads paths through them. The arrays hang on the net's own records, so the
        // net must still exist here.
        LeaveTop(p);
        LeaveBin(p);
        for (Token*& t : p->m_pToken)
            if (t) {
                // The slot is emptied first, so the path does not point at a token that may just
                // have gone back to the pool.
                Token* old = t;
                t = nullptr;
                ReleaseToken(old);
            }
    }
    for (DULNODE* n = m_activePathList.head.next; n;) {
        DULNODE* next = n->next;
        MemPool::Delete(n, 9);
        n = next;
    }
    m_activePathList = DULLIST{};
    for (PATH* p : all) {
        p->m_inUse = 0;
        MemPool::Delete(p, 7);
    }
    for (Bin& b : bins_) {
        DULLIST::FreeAll(&b.list, 0);
        b.last = nullptr;
        b.count = 0;
        b.threshold = 0;
    }
    for (auto& c : cand_) c.clear();
    best_ = kNoScore;
    binIndex_ = -1;
    broken_ = false;
    lmValid_ = false;
}

void HMMDec::Free() {
    // Clean needs the net to take the paths out of its top-path arrays, so the pointers are
    // dropped only afterwards.
    Clean();
    net_ = nullptr;
    lm_ = nullptr;
    obv_ = nullptr;
}

// ---- tokens ----

void HMMDec::ReleaseToken(Token* t) {
    // A token lives while it is current in some path or while later tokens name it as prev.
    // Releasing the end of a chain A, B, C with one child each frees C, then B and A in turn,
    // unless one of them is still current or has another child; there the walk stops. That is how
    // dead histories vanish while shared ones stay.
    if (!t) return;
    t->flags = static_cast<uint8_t>(t->flags & ~kTokCurrent);
    while (t && t->m_nChild == 0 && !(t->flags & kTokCurrent)) {
        Token* prev = t->prev;
        MemPool::Delete(t, 6);
        if (prev) --prev->m_nChild;
        t = prev;
    }
}

void HMMDec::ReleaseTokens(PATH* p, bool keepExit) {
    const int exit = p->ExitState();
    for (int i = 0; i <= exit; ++i) {
        // With keepExit the token in the last state survives; ReserveNetEndPath needs just that
        // one.
        if (keepExit && i == exit) continue;
        Token* t = p->m_pToken[i];
        p->m_pToken[i] = nullptr;
        ReleaseToken(t);
    }
}

bool HMMDec::TokenPass(PATH* p, int frame) {
    // Builds a complete new token set beside the old one and swaps it in at the end. Each state
    // takes the better of its own old token and that of the state before; state 0 may also be
    // entered from the parent's exit token. On failure the path keeps its old tokens.
    const HmmRecord* m = p->m_pModel;
    const int exit = m->last;
    Token* old[4] = {p->m_pToken[0], p->m_pToken[1], p->m_pToken[2], p->m_pToken[3]};
    Token* nw[4] = {nullptr, nullptr, nullptr, nullptr};
    auto make = [&](Token* prev, int32_t score, uint8_t flags) -> Token* {
        auto* t = static_cast<Token*>(MemPool::New(6));
        if (!t) return nullptr;
        t->prev = prev;
        t->m_nChild = 0;
        t->m_frame = static_cast<uint16_t>(frame);
        t->flags = flags;
        t->score = score;
        if (prev) ++prev->m_nChild;
        return t;
    };
    bool ok = true, pool = true;
    for (int i = 0; ok && i <= exit; ++i) {
        Token* src = old[i];
        // On equal scores the token from the state before wins.
        if (i > 0 && old[i - 1] && (!src || old[i - 1]->score >= src->score)) src = old[i - 1];
        if (!src) continue;
        // The child count must have room for one more, because make is about to raise it.
        ok = Check(src->m_nChild < 32767 && src->m_nChild >= 0, "m_nChild<32767 && m_nChild>=0");
        if (ok) nw[i] = make(src, src->score + Obv(m->state[i], frame), kTokCurrent);
        if (ok && !nw[i]) ok = pool = false;
    }
    // The parent's token must be from the frame before, so the parent may not have been passed yet
    // in this frame. ExpandAndPass arranges that. The comparison is made in 16 bits like the
    // stored stamp, so it also holds where the frame number wraps at 65536.
    Token* pe = p->m_pParent ? p->m_pParent->GetExitToken() : nullptr;
    if (ok && pe) {
        ok = Check(pe->m_frame == static_cast<uint16_t>(frame - 1), "preExitStateToken->m_frame==frame-1") &&
             Check(p->m_lmLAScore > MINLMLASCORE / 10 + 10000, "m_lmLAScore>MINLMLASCORE/10+10000") &&
             Check(pe->m_nChild < 32767 && pe->m_nChild >= 0, "m_nChild<32767 && m_nChild>=0");
    }
    if (ok && pe) {
        // The path's m_lmLAScore is charged once, on entry; the tokens that stay inside the path
        // carry it along in their score.
        const int32_t cand = pe->score + Obv(m->state[0], frame) + p->m_lmLAScore;
        bool entered = false;
        if (!nw[0]) {
            nw[0] = make(pe, cand, kTokCurrent | kTokEntered);
            if (!nw[0]) ok = pool = false;
            entered = ok;
        } else if (cand > nw[0]->score) {
            // The new token changes its predecessor, so the count moves from one to the other. The
            // former predecessor is an old token of this path that is still current; it is
            // released with the others at the end if nothing else needs it.
            --nw[0]->prev->m_nChild;
            nw[0]->prev = pe;
            ++pe->m_nChild;
            nw[0]->flags |= kTokEntered;
            nw[0]->score = cand;
            entered = true;
        }
        // The penalty comes after the comparison: it must not decide it.
        if (entered) {
            // A parent with both a link and a lexi node is the last phone of a word, so this entry
            // starts a new word and takes the word-end penalty.
            const PATH* parent = p->m_pParent;
            nw[0]->score += parent->link && parent->lexi ? kEntryPenaltyWordEnd : kEntryPenalty;
        }
    }
    if (!ok) {
        // Releasing the new tokens also takes back the child counts they had raised on the old
        // tokens and on the parent's exit token.
        for (Token* t : nw)
            if (t) ReleaseToken(t);
        if (!pool) ReportError(SERIOUS, "HMMDec::TokenPass: no token from the pool");
        broken_ = true;
        return false;
    }
    // The path has now had its turn for this frame, and the expansion mark goes. Pruning checks
    // that no listed path still carries one.
    p->SetMark(kMarkNone);
    p->best = kNoScore;
    for (int i = 0; i <= exit; ++i) {
        p->m_pToken[i] = nw[i];
        if (nw[i] && nw[i]->score > p->best) p->best = nw[i]->score;
    }
    // Only now may the old tokens go. Those chosen as predecessors have a child by this time and
    // stay as history; the others are freed.
    for (int i = 0; i <= exit; ++i) ReleaseToken(old[i]);
    return true;
}

// ---- paths and lists ----

PATH* HMMDec::NewPath(PATH* parent) {
    PATH* p = AllocPath(parent);
    if (!p) return nullptr;
    InsertAfter(&m_activePathList, &m_activePathList.head, p->listNode);
    if (parent) {
        if (!parent->childRun) parent->childRun = p->listNode;
        ++parent->expPathNum;
    }
    return p;
}

PATH* HMMDec::AllocPath(PATH* parent) {
    auto* p = static_cast<PATH*>(MemPool::New(7));
    if (!p) return nullptr;
    std::memset(p, 0, sizeof *p);
    p->m_inUse = 1;
    p->m_pParent = parent;
    p->best = kNoScore;
    p->m_lmLAScore = kInitLAScore;
    p->pos = -1;
    // Zero is a valid bin and a valid top position, so the cleared memory alone would claim
    // membership in both. The first byte is set to no bin and the second to no top position.
    p->m_tag = kNoBin | (kNoTopPos << 8) | (1u << 16);
    DULNODE* n = NewNode(p);
    if (!n) {
        p->m_inUse = 0;
        MemPool::Delete(p, 7);
        return nullptr;
    }
    p->listNode = n;
    return p;
}

Slot* HMMDec::SlotOf(const SlotNode* s) const { return s && s->link ? s->link->down : nullptr; }

bool HMMDec::SlotIsLM(const SlotNode* s) const {
    const Slot* slot = SlotOf(s);
    return slot && slot->lm;
}

// Takes a path's node out of the active list, keeping its parent's run on
// the children that remain listed.
static void LeaveList(DULLIST* list, PATH* p) {
    // The children of one parent stand next to each other in the list, and childRun names the
    // first of them. If that one leaves, the next node takes over, provided it has the same
    // parent; otherwise the run is empty.
    DULNODE* n = p->listNode;
    if (!n) return;
    PATH* parent = p->m_pParent;
    if (parent && parent->childRun == n) {
        DULNODE* next = n->next;
        parent->childRun = next && PathOf(next)->m_pParent == parent ? next : nullptr;
    }
    Unlink(list, n);
    MemPool::Delete(n, 9);
    p->listNode = nullptr;
}

void HMMDec::FreePath(PATH* p) {
    while (p) {
        // The parent is read before the path goes back to the pool. The loop then climbs as long
        // as the parent was marked dead and has just lost its last child, so a whole chain of kept
        // ancestors goes at once.
        PATH* parent = p->m_pParent;
        LeaveList(&m_activePathList, p);
        ReleaseTokens(p, false);
        LeaveBin(p);
        LeaveTop(p);
        p->m_inUse = 0;
        MemPool::Delete(p, 7);
        if (!parent) break;
        if (!Check(parent->expPathNum > 0, "expanded path count above 0")) break;
        --parent->expPathNum;
        // A parent kept only for its children goes with its last child.
        p = parent->Mark() == kMarkDead && parent->expPathNum == 0 ? parent : nullptr;
    }
}

void HMMDec::DeletePath(PATH* p, bool cleanup) {
    // With cleanup set, a path that still holds a token is left alone.
    if (cleanup && p->GetActiveTokenNum() > 0) return;
    ReleaseTokens(p, false);
    LeaveBin(p);
    LeaveTop(p);
    // A path with children cannot be freed, since they reach their history through m_pParent. It
    // leaves the list only when no ancestor is active; otherwise it stays listed without tokens
    // and can be entered again. Once off the list and marked dead, it is freed by FreePath with
    // its last child.
    if (p->expPathNum > 0) {
        if (p->listNode && !p->IsActive()) {
            LeaveList(&m_activePathList, p);
            p->SetMark(kMarkDead);
        }
        return;
    }
    FreePath(p);
}

// ---- frame step ----

bool HMMDec::FrameStep(int frame) {
    frame_ = frame;
    // An empty list means the start of an utterance, but also a search in which pruning left
    // nothing; then it begins anew at this frame.
    if (m_activePathList.count == 0) return StartPaths(frame);
    return ExpandAndPass(frame);
}

bool HMMDec::StartPaths(int frame) {
    // Each slot below the root is entered through the first link of its start link, which has no
    // slot above it. There is no parent here, so Place finds nothing to reuse and makes a path for
    // each candidate.
    SlotNode* root = net_->CurrentRoot();
    if (!root || !root->child) return false;
    best_ = kNoScore;
    Run run;
    run.after = &m_activePathList.head;
    for (SlotNode* s = root->child; s; s = s->sibl) {
        if (!Check(s->link && s->link->GetUpSlot() == nullptr && !s->link->links.empty(),
                   "slotLink->GetUpSlot()==NULL"))
            return false;
        LINK* link = &s->link->links[0];
        const bool lm = SlotIsLM(s);
        for (int d = 0; d < link->nDownData(); ++d)
            if (!ExpandDown(nullptr, s, link, d, false, lm ? OuterPath_CalLMLAScore(link, d) : kInitLAScore, 0, 0,
                            frame, &run))
                return false;
    }
    if (m_activePathList.count == 0) return false;
    for (DULNODE* n = m_activePathList.head.next; n; n = n->next) {
        PATH* p = PathOf(n);
        auto* t = static_cast<Token*>(MemPool::New(6));
        if (!t) {
            ReportError(SERIOUS, "HMMDec: no token from the pool");
            broken_ = true;
            return false;
        }
        // The first token has no predecessor and no entered flag. In GetSentence the walk back
        // therefore runs off the end of the chain here, which is where the outermost path ends
        // too.
        t->prev = nullptr;
        t->m_nChild = 0;
        t->m_frame = static_cast<uint16_t>(frame);
        t->flags = kTokCurrent;
        t->score = Obv(p->m_pModel->state[0], frame);
        p->m_pToken[0] = t;
        p->best = t->score;
        best_ = std::max(best_, t->score);
    }
    return true;
}

bool HMMDec::FastLADrops(const PATH* p, const HmmRecord* m, int frame) {
    // Compares how well this frame fits the phone being left and the phone to be entered. Far
    // behind, the new path is not created; a child that is already listed is not removed by this.
    return Obv(p->m_pModel->state[p->ExitState()], frame) - Obv(m->state[0], frame) > kFastLAMargin;
}

int32_t HMMDec::OuterPath_CalLMLAScore(const LINK* link, int d) const {
    return static_cast<int32_t>(kLMScale * link->downData[static_cast<std::size_t>(d)].info.lookAhead);
}

// A phrase of language-model words ends where the path leaves their slot:
// the end word's score after the last two words. Without it a name cut
// short would cost less than the whole name, and the decoder would take
// the first characters of a place for a place.
int32_t HMMDec::EndLMScore(uint16_t w2, uint16_t word) const {
    // Words are stored one higher than the language model's own index, with 0 for none, hence the
    // - 1 in the calls. A word 0 comes from a slot without a language model and costs nothing.
    if (!lm_ || word == 0) return 0;
    const uint16_t cost =
        w2 == 0 ? lm_->StartTrigram(word - 1, lm_->sentEnd) : lm_->Trigram(w2 - 1, word - 1, lm_->sentEnd);
    return static_cast<int32_t>(kLMScale * cost);
}

int HMMDec::LMValue(const PATH* p) const {
    // Callers pass the parent of a word-internal path. If that has a link it is a down-side path,
    // so pos counts in downData; up-side paths have no word-internal children.
    if (p->link) return p->link->downData[static_cast<std::size_t>(p->pos)].info.lookAhead;
    return p->lexi ? p->lexi->info.lookAhead : 0;
}

bool HMMDec::CalLMLAScore(PATH* x) {
    // Runs once per word, at the path where the tree has narrowed to a single phrase while the
    // parent still had none. From here the real n-gram cost replaces the estimate used so far.
    if (!Check(x->m_phrase && x->m_pParent && !x->m_pParent->HasPhrase(),
               "m_phrase!=NULL && m_pParent->GetPhrase()==NULL") ||
        !Check(lm_ != nullptr && x->m_phrase->lmWord > 0, "a language-model word"))
        return false;
    const int w = x->m_phrase->lmWord;
    // Without a last word the one before it has no bearing, so it is set to 0 and such lookups
    // share one remembered entry.
    const uint16_t k1 = x->w2 == 0 ? 0 : x->w1, k2 = x->w2;
    // Keeps the result of the last lookup only, as neighbouring paths tend to ask for the same
    // word after the same history.
    if (!lmValid_ || lmW1_ != k1 || lmW2_ != k2 || lmW_ != w) {
        uint16_t cost;
        if (k2 == 0)
            cost = lm_->StartBigram(w - 1);
        else if (k1 == 0)
            cost = lm_->StartTrigram(k2 - 1, w - 1);
        else
            cost = lm_->Trigram(k1 - 1, k2 - 1, w - 1);
        lmScore_ = kLMScale * cost;
        lmW1_ = k1;
        lmW2_ = k2;
        lmW_ = static_cast<uint16_t>(w);
        lmValid_ = true;
    }
    int count = 0;
    // Counts the nodes below x->lexi down to the tail leaf, which equals the number of paths the
    // word still needs, x included. If x->lexi has one child and that child holds the leaf, count
    // is 2.
    for (const LexiNode* n = x->lexi ? x->lexi->child : nullptr; n; n = n->child) ++count;
    if (!Check(count > 0, "count>0")) return false;
    // What the parent's estimate has already charged is subtracted and the rest is spread evenly:
    // a difference of 900 over two paths gives 450 each. The later paths of the word copy the
    // share in InnerPath_CalLMLAScore.
    x->m_lmLAScore = static_cast<int32_t>(static_cast<int32_t>(lmScore_ - kLMScale * LMValue(x->m_pParent)) / count);
    return true;
}

bool HMMDec::InnerPath_CalLMLAScore(PATH* x, PATH* p) {
    if (x->HasPhrase()) {
        if (p->HasPhrase()) {
            x->m_lmLAScore = p->m_lmLAScore;
            return true;
        }
        return CalLMLAScore(x);
    }
    if (!Check(x->lexi != nullptr, "a lexi node")) return false;
    // Each step charges only the change of the estimate, so the sum along a path stays equal to
    // the latest one. With look-aheads 10 and 14 and a final cost of 20, the charges are 10, 4 and
    // 6, each times kLMScale.
    x->m_lmLAScore = static_cast<int32_t>(kLMScale * (x->lexi->info.lookAhead - LMValue(p)));
    return true;
}

PATH* HMMDec::Place(Run* run, const Cand& c, bool* made) {
    *made = false;
    PATH* parent = run->parent;
    if (parent) {
        // Candidates come in the order of the run; one left out this time
        // does not shift the others.
        for (std::size_t j = run->next; j < run->existing.size(); ++j) {
            // A listed child is the same candidate if lexi node, link, position, phrase, slot
            // nodes and model all agree. The words w1 and w2 are not compared: they follow from
            // the parent, so siblings share them.
            PATH* q = PathOf(run->existing[j]);
            if (q->lexi == c.lexi && q->link == c.link && q->pos == c.pos && q->m_phrase == c.phrase &&
                q->slotNode == c.slotNode && q->m_pModel == c.model && q->m_childSlotNode == c.childSlot) {
                // The search goes on behind the match, and the next new path is inserted after it.
                // The run thus keeps the order in which candidates are produced, and the next
                // frame can match it in one sweep.
                run->next = j + 1;
                run->after = run->existing[j];
                return q;
            }
        }
    }
    // PATH and TokenPass have room for four states, so last may be 3 at most; at least 1 keeps the
    // entry state apart from the exit state.
    if (!Check(c.model && c.model->last >= 1 && c.model->last <= 3, "a model of two to four states")) return nullptr;
    PATH* p = AllocPath(parent);
    if (!p) {
        ReportError(SERIOUS, "HMMDec: no path from the pool");
        broken_ = true;
        return nullptr;
    }
    p->lexi = c.lexi;
    p->link = c.link;
    p->pos = static_cast<int16_t>(c.pos);
    p->m_phrase = c.phrase;
    p->slotNode = c.slotNode;
    p->m_pModel = c.model;
    p->m_childSlotNode = c.childSlot;
    p->w1 = c.w1;
    p->w2 = c.w2;
    // The caller still has to set m_lmLAScore, and does so only when made is true; a reused child
    // keeps the value it has.
    InsertAfter(&m_activePathList, run->after, p->listNode);
    run->after = p->listNode;
    if (!run->any) run->any = p->listNode;
    if (parent) ++parent->expPathNum;
    *made = true;
    return p;
}

bool HMMDec::ExpandDown(PATH* p, SlotNode* s, LINK* link, int d, bool fastLA, int32_t la, uint16_t w1, uint16_t w2,
                        int frame, Run* run) {
    const LinkElem& e = link->downData[static_cast<std::size_t>(d)];
    Cand c;
    c.slotNode = s;
    c.w1 = w1;
    c.w2 = w2;
    if (e.hmm.record) {
        // lexi stays null here, which is what marks a down-side path for Select and ExpInnerPath.
        c.link = link;
        c.pos = d;
        c.model = e.hmm.record;
    } else {
        // A context-free head: the word goes on at the head's child.
        const Slot* slot = SlotOf(s);
        if (!Check(slot && e.hmm.IsNull() && e.start >= 0 && e.start < link->nDownNode(), "a context-free head"))
            return false;
        // start counts in downNodePos, which in turn gives the index of a head in the slot. Both
        // steps are range-checked before use.
        const int h = link->downNodePos[static_cast<std::size_t>(e.start)];
        if (!Check(h >= 0 && static_cast<std::size_t>(h) < slot->heads.size(), "a head position")) return false;
        LexiNode* m = slot->heads[static_cast<std::size_t>(h)]->child;
        if (!Check(m && m->HasPhrase() && !m->GetSibl(), "phrase!=NULL && modelNode->GetSibl()==NULL") ||
            !Check(m->hmm.record != nullptr, "hmm!=NULL"))
            return false;
        c.lexi = m;
        c.phrase = m;
        c.model = m->hmm.record;
    }
    // The test comes before Place, so a dropped candidate costs no path.
    if (fastLA && p && FastLADrops(p, c.model, frame)) return true;
    bool made = false;
    PATH* x = Place(run, c, &made);
    if (!x) return false;
    if (made) x->m_lmLAScore = la;
    return true;
}

bool HMMDec::ExpInnerFrom(PATH* p, LexiNode* n, int frame, Run* run) {
    const bool lm = SlotIsLM(p->slotNode);
    // Once the phrase is known the tree no longer branches, so just the first child is followed;
    // before that every sibling is a candidate.
    for (LexiNode* m = n->child; m; m = p->HasPhrase() ? nullptr : m->sibl) {
        Cand c;
        c.phrase = p->m_phrase ? p->m_phrase : (m->HasPhrase() ? m : nullptr);
        c.slotNode = p->slotNode;
        c.w1 = p->w1;
        c.w2 = p->w2;
        LexiNode* tail = nullptr;
        // The node above a tail leaf is the word's last phone. Its model depends on the word that
        // follows, so the link elements below supply it instead of the node. The second form has a
        // node without a model in between.
        if (m->child && m->child->IsTailLeaf()) {
            tail = m;
        } else if (m->hmm.IsNull() && m->HasPhrase() && m->child && m->child->child && m->child->child->IsTailLeaf()) {
            tail = m->child;
        }
        if (!tail) {
            if (!Check(m->hmm.record != nullptr, "a word-internal model")) return false;
            c.lexi = m;
            c.model = m->hmm.record;
            bool made = false;
            PATH* x = Place(run, c, &made);
            if (!x) return false;
            if (made && lm && !InnerPath_CalLMLAScore(x, p)) return false;
            continue;
        }
        c.lexi = tail;
        // tailIndex picks the same entry in the links of whichever slot link is used below.
        const int pos = tail->child->tailIndex;
        SlotNode* sn = p->slotNode;
        Slot* slot = SlotOf(sn);
        bool haveLA = false;
        int32_t la = kInitLAScore;
        auto place = [&](const Cand& cand) -> bool {
            bool made = false;
            PATH* x = Place(run, cand, &made);
            if (!x) return false;
            if (made && lm) {
                // One look-ahead for all up-side candidates of the tail.
                if (!haveLA) {
                    // Computed at the first path that is really made, since earlier candidates may
                    // have been matched to listed children. The value depends on the lexi node and
                    // the parent alone, so the others can copy it.
                    if (!InnerPath_CalLMLAScore(x, p)) return false;
                    la = x->m_lmLAScore;
                    haveLA = true;
                } else {
                    x->m_lmLAScore = la;
                }
            }
            return true;
        };
        if (!sn->child) {
            // The gram ends: the tail's end link (and a loop below).
            SlotLink* end = sn->tail ? sn->tail->endLink : nullptr;
            if (!Check(end && pos < static_cast<int>(end->links.size()), "an end link")) return false;
            LINK* l = &end->links[static_cast<std::size_t>(pos)];
            if (!Check(l->nUpData() == 1 && l->nDownData() == 1 && l->downData[0].hmm.IsNull() && l->nDownNode() == 1 &&
                           l->downNodePos[0] == -1 && l->upData[0].hmm.record,
                       "an end link of one up and one empty down element"))
                return false;
            // childSlot stays null, so ExpOuterPath finds no following slot and this path is not
            // extended; it is a place where the sentence can end.
            c.link = l;
            c.pos = 0;
            c.model = l->upData[0].hmm.record;
            if (!place(c)) return false;
        }
        // A looping slot may follow itself at the end of a gram too.
        std::vector<std::pair<SlotNode*, SlotLink*>> nexts;
        for (SlotNode* s = sn->child; s; s = s->sibl) nexts.emplace_back(s, s->link);
        if (slot && slot->loop) nexts.emplace_back(sn, net_->find(slot, slot, true));
        for (const auto& nx : nexts) {
            if (!Check(nx.second && pos < static_cast<int>(nx.second->links.size()), "a slot link at the tail"))
                return false;
            LINK* l = &nx.second->links[static_cast<std::size_t>(pos)];
            for (int u = 0; u < l->nUpData(); ++u) {
                const HmmRecord* model = l->upData[static_cast<std::size_t>(u)].hmm.record;
                if (!Check(model != nullptr, "bLink->upData[n].hmm!=NULL")) return false;
                if (FastLADrops(p, model, frame)) continue;
                Cand up = c;
                up.link = l;
                up.pos = u;
                up.model = model;
                // The slot that follows is part of the path's identity: the same up element may
                // serve several slots, and ExpOuterPath goes on into this one.
                up.childSlot = nx.first;
                if (!place(up)) return false;
            }
        }
    }
    return true;
}

void HMMDec::InitRun(Run* run, PATH* p) {
    run->parent = p;
    // Must run before any candidate is placed, because it takes down the children as they stand
    // now. It relies on the run being unbroken in the list.
    for (DULNODE* n = p->childRun; n && PathOf(n)->m_pParent == p; n = n->next) run->existing.push_back(n);
    // A first run goes to the front of the active list.
    run->after = run->existing.empty() ? &m_activePathList.head : run->existing[0]->previous;
    run->any = run->existing.empty() ? nullptr : run->existing[0];
}

void HMMDec::FixRun(PATH* p, const Run& run) {
    // New children may have gone in ahead of the old first one, so the front is searched backwards
    // from any known member of the run. With no member at all, childRun stays as it is.
    DULNODE* n = run.any;
    if (!n) return;
    while (n->previous != &m_activePathList.head && PathOf(n->previous)->m_pParent == p) n = n->previous;
    p->childRun = n;
}

bool HMMDec::ExpInnerPath(PATH* p, int frame) {
    Run run;
    InitRun(&run, p);
    bool ok = true;
    if (!p->lexi) {
        LINK* l = p->link;
        if (!Check(l && p->pos >= 0 && p->pos < l->nDownData() &&
                       p->GetHMM() == l->downData[static_cast<std::size_t>(p->pos)].hmm.record,
                   "path->GetHMM()==link->downData[netKey->pos].hmm"))
            return false;
        const Slot* slot = SlotOf(p->slotNode);
        if (!Check(slot != nullptr, "a down slot")) return false;
        // The heads of element pos run from its own start up to the start of the next element, or
        // to the end for the last one. With starts 0 and 3 and five nodes, element 0 owns 0 to 2
        // and element 1 owns 3 and 4.
        const int st = l->downData[static_cast<std::size_t>(p->pos)].start;
        const int ed =
            p->pos + 1 < l->nDownData() ? l->downData[static_cast<std::size_t>(p->pos) + 1].start : l->nDownNode();
        for (int k = st; ok && k < ed; ++k) {
            const int h = k >= 0 && k < l->nDownNode() ? l->downNodePos[static_cast<std::size_t>(k)] : -1;
            if (!Check(h >= 0 && static_cast<std::size_t>(h) < slot->heads.size(), "a head position")) return false;
            ok = ExpInnerFrom(p, slot->heads[static_cast<std::size_t>(h)], frame, &run);
        }
    } else {
        ok = ExpInnerFrom(p, p->lexi, frame, &run);
    }
    FixRun(p, run);
    return ok;
}

bool HMMDec::ExpOuterPath(PATH* p, int frame) {
    Run run;
    InitRun(&run, p);
    bool ok = true;
    const bool lmHere = SlotIsLM(p->slotNode);
    // Becomes the newest history word of the children. After a slot without a language model it is
    // 0, so the next language-model word is scored as the first of a phrase.
    const uint16_t word = lmHere && p->m_phrase ? static_cast<uint16_t>(p->m_phrase->lmWord) : 0;
    if (p->link) {
        // An up-side path: the next word's first phones.
        SlotNode* s = p->m_childSlotNode;
        LINK* l = p->link;
        if (s) {
            const bool lmNext = SlotIsLM(s);
            // The up element's range covers the down elements that may follow it, delimited in the
            // same way as the heads in ExpInnerPath.
            const int st = l->upData[static_cast<std::size_t>(p->pos)].start;
            const int ed =
                p->pos + 1 < l->nUpData() ? l->upData[static_cast<std::size_t>(p->pos) + 1].start : l->nDownData();
            for (int d = st; ok && d < ed; ++d) {
                if (!Check(d >= 0 && d < l->nDownData(), "a down element")) return false;
                // Entering a language-model slot charges the look-ahead of the new word; leaving
                // one for a plain slot charges the end of the phrase instead.
                const int32_t la = lmNext   ? OuterPath_CalLMLAScore(l, d)
                                   : lmHere ? EndLMScore(p->w2, word)
                                            : kInitLAScore;
                ok = ExpandDown(p, s, l, d, false, la, p->w2, word, frame, &run);
            }
        }
    } else {
        // A word that ended at a context-free tail.
        const LexiNode* leaf = TailLeafOf(p->lexi);
        if (!Check(leaf != nullptr, "a tail leaf")) return false;
        const int pos = leaf->tailIndex;
        SlotNode* sn = p->slotNode;
        Slot* slot = SlotOf(sn);
        std::vector<std::pair<SlotNode*, SlotLink*>> nexts;
        for (SlotNode* s = sn->child; s; s = s->sibl) nexts.emplace_back(s, s->link);
        if (slot && slot->loop) nexts.emplace_back(sn, net_->find(slot, slot, true));
        for (const auto& nx : nexts) {
            if (!Check(nx.second && pos < static_cast<int>(nx.second->links.size()), "a slot link at the tail"))
                return false;
            LINK* l = &nx.second->links[static_cast<std::size_t>(pos)];
            if (!Check(l->nUpData() == 1 && l->upData[0].hmm.IsNull(),
                       "bLink->upData[0].hmm==NULL && bLink->nUpData==1"))
                return false;
            const bool lmNext = SlotIsLM(nx.first);
            // Nonzero only when a language-model slot is left for a plain one, so it never adds to
            // the look-ahead in the other branch.
            const int32_t end = lmHere && !lmNext ? EndLMScore(p->w2, word) : 0;
            for (int d = 0; ok && d < l->nDownData(); ++d)
                ok = ExpandDown(p, nx.first, l, d, true, lmNext ? OuterPath_CalLMLAScore(l, d) : kInitLAScore + end, 0,
                                0, frame, &run);
        }
    }
    FixRun(p, run);
    return ok;
}

bool HMMDec::ExpandAndPass(int frame) {
    // Selection and bin thresholds both work with best_ from the frame before, so they must come
    // ahead of its reset. This frame's best is known only after the last path has been passed.
    Select();
    SetBinThresholds(best_);
    best_ = kNoScore;
    for (DULNODE* n = m_activePathList.head.next; n;) {
        // Taken beforehand, since p may be freed below. The bins and top lists hold paths already
        // passed in this frame, so their pruning does not reach the next one in line.
        DULNODE* next = n->next;
        PATH* p = PathOf(n);
        const uint8_t mark = p->Mark();
        if (mark == kMarkInner || mark == kMarkOuter) {
            if (!(mark == kMarkInner ? ExpInnerPath(p, frame) : ExpOuterPath(p, frame))) return false;
            std::vector<PATH*> children;
            // Covers old and new children alike. They are copied first because passing one may
            // delete it or an earlier sibling and change the run.
            for (DULNODE* c = p->childRun; c && PathOf(c)->m_pParent == p; c = c->next) children.push_back(PathOf(c));
            for (PATH* c : children)
                if (!PassAndPrune(c, frame)) return false;
        }
        // A child of an expanded parent was passed with the parent's children.
        if (!(p->m_pParent && p->m_pParent->Mark() >= kMarkOuter))
            if (!PassAndPrune(p, frame)) return false;
        n = next;
    }
    UpdatePrunThresInfo();
    return Pruning();
}

bool HMMDec::PassAndPrune(PATH* p, int frame) {
    if (!TokenPass(p, frame)) return false;
    best_ = std::max(best_, p->best);
    bool deleted = false;
    // Both steps may free p; after a deletion it must not be touched again, so StepPruning is
    // skipped then and its own result is not followed by any use of p.
    if (SlotIsLM(p->slotNode)) deleted = InsertSort_3(p);
    if (broken_) return false;
    if (!deleted) StepPruning(p);
    return !broken_;
}

bool HMMDec::Select() {
    for (auto& c : cand_) c.clear();
    std::vector<PATH*> all;
    all.reserve(static_cast<std::size_t>(m_activePathList.count));
    for (DULNODE* n = m_activePathList.head.next; n; n = n->next) all.push_back(PathOf(n));
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        PATH* p = *it;
        // Only a path with a token in its last state can hand one on to children.
        if (!p->GetExitToken()) continue;
        bool inner;
        if (!p->lexi) {
            inner = true;
        } else if (TailLeafOf(p->lexi)) {
            inner = false;
        } else {
            const LexiNode* ch = p->lexi->child;
            // Nothing usable lies below this node, so there is nothing to expand.
            if (!ch || (ch->hmm.IsNull() && !(ch->child && ch->child->child))) continue;
            inner = true;
        }
        p->SetMark(inner ? kMarkInner : kMarkOuter);
        const bool children = p->expPathNum > 0;
        InsertSort(p, children ? (inner ? kListChildInner : kListChildOuter) : (inner ? kListInner : kListOuter));
    }
    return true;
}

bool HMMDec::InsertSort(PATH* p, int list) {
    const Token* exit = p->GetExitToken();
    // Two beams apply, both against last frame's best: one to the path's best token and one to the
    // token that would leave it.
    if (!exit || best_ - p->best > kExpBeamBest || best_ - exit->score > kExpBeamExit) {
        p->SetMark(kMarkNone);
        return false;
    }
    auto& v = cand_[list];
    const std::size_t limit = static_cast<std::size_t>(limit_[list]);
    if (v.size() >= limit) {
        // The list is sorted with the best exit score first, so its last member is the one to
        // beat; an equal score does not displace it. Whoever loses has the mark removed and is not
        // expanded in this frame.
        if (limit == 0 || exit->score <= v.back()->GetExitToken()->score) {
            p->SetMark(kMarkNone);
            return false;
        }
        v.back()->SetMark(kMarkNone);
        v.pop_back();
    }
    auto at = std::find_if(v.begin(), v.end(), [&](const PATH* q) { return q->GetExitToken()->score < exit->score; });
    v.insert(at, p);
    return true;
}

// ---- top paths, bins, pruning ----

DecodeInfo* HMMDec::TopInfo(PATH* p) {
    // The record belongs to a place in the net, not to the path, so paths with different word
    // histories at the same place compete in one top list. The place is the lexi node, or the up
    // or down element of the link.
    if (!p->link) return p->lexi ? &p->lexi->info : nullptr;
    auto& elems = p->lexi ? p->link->upData : p->link->downData;
    return &elems[static_cast<std::size_t>(p->pos)].info;
}

void HMMDec::LeaveTop(PATH* p) {
    const int at = p->TopPos();
    if (at == kNoTopPos) return;
    p->SetTopPos(kNoTopPos);
    DecodeInfo* info = TopInfo(p);
    if (!info || !info->topPath) return;
    ARR_DULNODE* arr = info->topPath;
    // The members behind p move up and learn their new position. The slot of p is overwritten
    // unread, so it does not matter that FreePath has already given back its list node.
    for (int i = at; i + 1 < info->nTop; ++i) {
        arr->slot[i] = arr->slot[i + 1];
        PathOf(arr->slot[i])->SetTopPos(static_cast<uint8_t>(i));
    }
    --info->nTop;
    arr->slot[info->nTop] = nullptr;
    if (info->nTop == 0) {
        // The array exists only while it has members; InsertSort_3 fetches a new one when needed.
        MemPool::Delete(arr, 12);
        info->topPath = nullptr;
    }
}

bool HMMDec::InsertSort_3(PATH* p) {
    // Puts p into the sorted top list of its place, which holds at most kTopPaths members. True
    // means that p was deleted and may no longer exist; false also covers a failure, which the
    // caller sees by broken_.
    DecodeInfo* info = TopInfo(p);
    if (!Check(info != nullptr && p->listNode != nullptr, "a top-path position")) return false;
    if (!info->topPath) {
        auto* arr = static_cast<ARR_DULNODE*>(MemPool::New(12));
        if (!arr) {
            ReportError(SERIOUS, "HMMDec: no top-path array from the pool");
            broken_ = true;
            return false;
        }
        std::memset(arr, 0, sizeof *arr);
        info->topPath = arr;
        info->nTop = 0;
    }
    ARR_DULNODE* arr = info->topPath;
    if (info->nTop == kTopPaths) {
        PATH* last = PathOf(arr->slot[kTopPaths - 1]);
        // With a full list p must beat the last member; on equal scores the earlier path stays.
        if (p->best <= last->best) {
            DeletePath(p, false);
            return true;
        }
        DeletePath(last, false);
        // The array stays: four members are left.
        arr = info->topPath;
    }
    int at = 0;
    while (at < info->nTop && PathOf(arr->slot[at])->best >= p->best) ++at;
    for (int i = info->nTop; i > at; --i) {
        arr->slot[i] = arr->slot[i - 1];
        PathOf(arr->slot[i])->SetTopPos(static_cast<uint8_t>(i));
    }
    arr->slot[at] = p->listNode;
    p->SetTopPos(static_cast<uint8_t>(at));
    ++info->nTop;
    // Members too far below the first go, from the end.
    const int32_t first = PathOf(arr->slot[0])->best;
    bool deleted = false;
    while (info->topPath && info->nTop > 1) {
        // Because of the sorting it is enough to test the last member until one is near enough to
        // the first. The first itself always stays.
        PATH* last = PathOf(info->topPath->slot[info->nTop - 1]);
        if (first - last->best <= kTopPathSpread) break;
        deleted = deleted || last == p;
        DeletePath(last, false);
    }
    return deleted;
}

void HMMDec::LeaveBin(PATH* p) {
    // Callable at any time: a path in no bin returns at once, and bin 0 keeps a count but no list
    // nodes.
    const int bin = p->Bin();
    if (bin == kNoBin) return;
    p->SetBin(kNoBin);
    if (bin < kPruneBins) --bins_[bin].count;
    if (p->binNode && bin >= 1) {
        // The members of bin i are listed under bins_[i - 1], as StepPruning files them.
        Bin& listing = bins_[bin - 1];
        if (listing.last == p->binNode)
            listing.last = p->binNode->previous == &listing.list.head ? nullptr : p->binNode->previous;
        Unlink(&listing.list, p->binNode);
        MemPool::Delete(p->binNode, 9);
    }
    p->binNode = nullptr;
}

void HMMDec::SetBinThresholds(int32_t best) {
    for (int i = 0; i < kPruneBins; ++i) {
        Bin& b = bins_[i];
        for (DULNODE* n = b.list.head.next; n; n = n->next) {
            PATH* p = PathOf(n);
            // The node is about to be freed with the list; a pointer left in the path would make a
            // later LeaveBin unlink freed memory.
            p->binNode = nullptr;
            p->SetBin(kNoBin);
        }
        DULLIST::FreeAll(&b.list, 0);
        b.last = nullptr;
        b.count = 0;
        // The steps are 1000 wide and start 6000 below the given best: 6000 for bin 0, 7000 for
        // bin 1 and so on.
        b.threshold = best - 5000 - 1000 * (i + 1);
    }
}

bool HMMDec::StepPruning(PATH* p) {
    // Looks for the first bin whose threshold the path reaches and adds up the paths in better
    // bins on the way. A path 6500 below last frame's best misses bin 0 at 6000, lands in bin 1 at
    // 7000 and is listed under bins_[0].
    const int32_t b = p->best;
    int sum = 0;
    for (int i = 0; i < kPruneBins; ++i) {
        if (b >= bins_[i].threshold) {
            ++bins_[i].count;
            p->SetBin(static_cast<uint8_t>(i));
            if (i >= 1) {
                DULNODE* n = NewNode(p);
                if (!n) {
                    ReportError(SERIOUS, "HMMDec: no list node from the pool");
                    broken_ = true;
                    return false;
                }
                Bin& listing = bins_[i - 1];
                InsertAfter(&listing.list, listing.last ? listing.last : &listing.list.head, n);
                listing.last = n;
                p->binNode = n;
            }
            return false;
        }
        sum += bins_[i].count;
        if (sum >= kMaxActivePath) {
            // Enough better paths: this one goes, and so do the paths that
            // landed in the bin after the one scanned last.
            DeletePath(p, false);
            // This list holds the members of bin i + 1. DeletePath calls LeaveBin, which unlinks
            // the front node, so the loop comes to an end.
            DULLIST& list = bins_[i].list;
            while (list.head.next) DeletePath(PathOf(list.head.next), false);
            Check(list.count == 0, "list->IsEmpty()");
            return true;
        }
    }
    DeletePath(p, false);
    return true;
}

void HMMDec::UpdatePrunThresInfo() {
    // First finds the score at which the counted paths reach kMaxActivePath, or the last threshold
    // if they do not. Then the thresholds are rewritten as even steps below this frame's best, the
    // last one a full kPruneBeam down, and binIndex_ takes the first step at or below that score.
    // With steps of 2000 and a cut 7000 below the best, it would be index 3, at 8000.
    int sum = 0;
    int32_t cut = bins_[kPruneBins - 1].threshold;
    for (int i = 0; i < kPruneBins; ++i) {
        sum += bins_[i].count;
        if (sum >= kMaxActivePath) {
            cut = bins_[i].threshold;
            break;
        }
    }
    for (int j = 0; j < kPruneBins; ++j) {
        bins_[j].threshold = best_ - kPruneBeam * (j + 1) / kPruneBins;
        binIndex_ = j;
        if (bins_[j].threshold <= cut) break;
    }
}

bool HMMDec::Pruning() {
    if (binIndex_ < 0) return true;
    bool first = true;
    int kept = 0;
    while (first || (kept > 2 * kMaxActivePath / 3 && m_activePathList.count >= 2 * kMaxActivePath && binIndex_ >= 2)) {
        // Two steps back is a higher threshold, so each further round cuts harder than the one
        // before.
        if (!first) binIndex_ -= 2;
        const int32_t t = bins_[binIndex_].threshold;
        std::vector<PATH*> all;
        all.reserve(static_cast<std::size_t>(m_activePathList.count));
        for (DULNODE* n = m_activePathList.head.next; n; n = n->next) all.push_back(PathOf(n));
        kept = 0;
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            PATH* p = *it;
            if (!Check(p->Mark() == kMarkNone, "path->m_tag==0")) return false;
            // Takes every listed path out of its bin and top list, so both start empty in the next
            // frame.
            LeaveBin(p);
            LeaveTop(p);
            for (int i = 0; i <= p->ExitState(); ++i) {
                Token* tok = p->m_pToken[i];
                if (tok && tok->score < t) {
                    p->m_pToken[i] = nullptr;
                    ReleaseToken(tok);
                }
            }
            kept += p->GetActiveTokenNum() > 0;
        }
        // Children stand ahead of their parents in the list, so a parent whose children go in this
        // sweep is itself free of them when its turn comes.
        for (PATH* p : all)
            if (p->GetActiveTokenNum() == 0) DeletePath(p, true);
        if (broken_) return false;
        if (first && kept <= kMaxActivePath) break;
        first = false;
    }
    return true;
}

// ---- end of the utterance ----

bool HMMDec::IsEnd(const PATH* p) {
    // The end of a sentence is the last phone of a word in a slot node with no further slot below
    // it.
    if (!p->lexi || !p->slotNode || p->slotNode->child) return false;
    if (!Check(p->slotNode->tail != nullptr, "slotNode->GetPhrase()!=NULL")) return false;
    return TailLeafOf(p->lexi) != nullptr;
}

bool HMMDec::ReserveNetEndPath() {
    std::vector<PATH*> all;
    for (DULNODE* n = m_activePathList.head.next; n; n = n->next) all.push_back(PathOf(n));
    for (PATH* p : all) {
        // At the end of the utterance a token counts only if it has reached the last state of its
        // model.
        ReleaseTokens(p, true);
        if (!IsEnd(p)) {
            if (broken_) return false;
            Token* t = p->GetExitToken();
            p->m_pToken[p->ExitState()] = nullptr;
            ReleaseToken(t);
        } else if (p->GetExitToken() && !Check(p->HasPhrase(), "an end path with a phrase")) {
            return false;
        }
    }
    for (PATH* p : all)
        if (p->GetActiveTokenNum() == 0) DeletePath(p, true);
    return !broken_;
}

bool HMMDec::OutSentence() {
    std::vector<Sentence*> list;
    bool ok = true;
    for (DULNODE* n = m_activePathList.head.next; ok && n; n = n->next) {
        PATH* p = PathOf(n);
        // A path kept only for its children ends no sentence.
        if (p->GetActiveTokenNum() == 0) continue;
        // ReserveNetEndPath has left at most the exit token in each path, so anything else here
        // means the bookkeeping is off.
        if (!Check(p->GetActiveTokenNum() == 1, "path->GetActiveTokenNum()==1") ||
            !Check(p->GetFirstActiveToken() == p->GetExitToken(),
                   "path->GetFirstActiveToken()==path->GetExitToken()") ||
            !Check(IsEnd(p), "IsEnd(path)")) {
            ok = false;
            break;
        }
        Sentence* s = GetSentence(p);
        if (!s) {
            ok = false;
            break;
        }
        list.push_back(s);
    }
    // One sentence per text: the better one; on equal scores the later.
    std::vector<Sentence*> kept;
    for (Sentence* s : list) {
        // The whole text is compared, gram number and core words included, so equal words from
        // different grams remain separate results.
        auto same = std::find_if(kept.begin(), kept.end(),
                                 [&](const Sentence* k) { return std::strcmp(k->text, s->text) == 0; });
        if (same == kept.end()) {
            kept.push_back(s);
        } else if (s->score >= (*same)->score) {
            FreeWords(*same);
            delete *same;
            kept.erase(same);
            kept.push_back(s);
        } else {
            FreeWords(s);
            delete s;
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Sentence* a, const Sentence* b) { return a->score > b->score; });
    // Stored even after a failure, so that Decode can free the sentences through ClearResults.
    result_ = std::move(kept);
    return ok;
}

Sentence* HMMDec::GetSentence(PATH* end) {
    // Walks from the last path to the first and makes one word record per path, that is per phone.
    // tok is the token with which the walk leaves each path, so its score is cumulative and its
    // frame is the path's last.
    const TailInfo* tail = end->slotNode ? end->slotNode->tail : nullptr;
    if (!Check(tail && tail->m_gramID != -1, "tailInfo->m_gramID!=-1")) return nullptr;
    auto* s = new Sentence;
    std::snprintf(s->text, sizeof s->text, "%d ", tail->m_gramID);
    std::vector<const char*> cores;
    int32_t lmSum = 0;
    int lmCount = 0;
    const Token* tok = end->GetExitToken();
    for (PATH* p = end; p; p = p->m_pParent) {
        auto* w = static_cast<WordInfo*>(MemPool::New(11));
        if (!w || !Check(tok != nullptr, "a traced token")) {
            if (w) MemPool::Delete(w, 11);
            if (!w) {
                ReportError(SERIOUS, "HMMDec: no word record from the pool");
                broken_ = true;
            }
            FreeWords(s);
            delete s;
            return nullptr;
        }
        std::memset(w, 0, sizeof *w);
        w->m_inUse = 1;
        s->words.insert(s->words.begin(), w);
        w->score = tok->score;
        w->edFrame = static_cast<int16_t>(tok->m_frame);
        w->midPhone = p->m_pModel->middle;
        w->lmScore = kNoScore;
        const bool lm = SlotIsLM(p->slotNode);
        if (lm) {
            w->lmScore = p->m_lmLAScore;
            lmSum += p->m_lmLAScore;
            // The count rises at the path where a phrase first becomes known, and below once for
            // leaving a language-model slot. The sum takes in each path's share, so the average is
            // per word rather than per phone.
            if (p->HasPhrase() && !(p->m_pParent && p->m_pParent->HasPhrase())) ++lmCount;
        } else if (p->m_pParent && SlotIsLM(p->m_pParent->slotNode)) {
            w->lmScore = p->m_lmLAScore;
            lmSum += p->m_lmLAScore;
            ++lmCount;
        }
        const char* text = p->m_phrase ? p->m_phrase->phrase : nullptr;
        // The text goes on one path of the word, the up-side path at its end, so a word of several
        // phones is written once. The entry "sil" is a single unit and counts as complete by
        // itself.
        const bool complete = (p->link && p->lexi) || (text && std::strcmp(text, "sil") == 0);
        if (complete && p->m_phrase) {
            if (lm) {
                text = lm_ ? lm_->WordText(p->m_phrase->lmWord) : nullptr;
                if (text) w->lmWord = static_cast<uint16_t>(p->m_phrase->lmWord);
            }
            if (text) {
                w->text[0] = '\0';
                AppendBounded(w->text, sizeof w->text, text);
                const Slot* slot = SlotOf(p->slotNode);
                if (slot && slot->core) {
                    w->core = 1;
                    cores.insert(cores.begin(), w->text);
                }
            }
        }
        // Back to the token that entered this path, then to the parent's
        // exit token it came from.
        const Token* t = tok;
        while (t && !(t->flags & 0x0F)) t = t->prev;
        // The entering token's predecessor is the parent's exit token at that moment, which is
        // where the parent's stretch of frames ends.
        tok = t ? t->prev : nullptr;
    }
    // The text is the gram number, the core words run together, then all words with a space after
    // each. Gram 3 with words A and B, of which B is core, gives "3 B A B ".
    for (const char* c : cores) AppendBounded(s->text, sizeof s->text, c);
    if (!cores.empty()) AppendBounded(s->text, sizeof s->text, " ");
    int32_t prevScore = 0;
    int prevEnd = -1;
    for (WordInfo* w : s->words) {
        const int32_t cumulative = w->score;
        // Turns cumulative scores and end frames into values per path. Cumulative scores of -500
        // and -800 become -500 and -300; ends at frames 11 and 20 give 0 to 11 and 12 to 20. There
        // are no gaps, since a path is entered one frame after its parent's exit token.
        w->score = cumulative - prevScore;
        prevScore = cumulative;
        w->stFrame = static_cast<int16_t>(prevEnd + 1);
        prevEnd = w->edFrame;
        if (w->text[0]) {
            AppendBounded(s->text, sizeof s->text, w->text);
            AppendBounded(s->text, sizeof s->text, " ");
        }
    }
    s->score = prevScore;
    s->avgLMScore = lmCount > 0 ? lmSum / lmCount : kNoScore;
    return s;
}

}  // namespace easr
