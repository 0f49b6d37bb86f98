/*
 * Builds a network of phrases and sentences over phone models. Phrases become slot trees that
 * share their first and last models, slot links join the ends of one slot to the heads of the
 * next, and net trees string those links into grams. SetHMMSet has to come first, and slots must
 * exist before the link files or grams that name them. BuildNet leads through ParseAll, which
 * gathers portions and slots and then expands gram lines, asking find and DoLink for missing
 * links. Nodes hold raw pointers to texts and to one another, kept alive by the pool, the slots
 * and the slot-file buffers until Free.
 */
#include "asr/NET.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <utility>

#include "asr/LM.h"
#include "asr/ModelCheck.h"
#include "asr/ReportError.h"
#include "asr/Scramble.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VLog.h"

namespace easr {

namespace {

// The attribute lets the compiler check the arguments against fmt, which is parameter 2 with its
// values from parameter 3 on.
void Report(int severity, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Report(int severity, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    // The size counts the closing zero, so a longer report is cut to 511 bytes and still ends
    // properly.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    ReportError(severity, buf);
}

// A file that breaks the structure: reported, recorded as the thread's last
// failure (code -1, the slot readers' failure; the file readers below record
// their own code and the file's path over it), and the caller refuses it
// whole.
bool Broken(const char* what) {
    // The reason goes through "%s" and is not itself the format, because some reasons carry a
    // percent sign of their own, as one in ParsePortion does.
    Report(SERIOUS, "NET: refused, %s", what);
    V_FAIL(-1, "%s", what);
    return false;
}

// The thread's last failure for a file a reader refused: the path and the
// reason Broken recorded since `serial`.
int Refused(int code, const char* path, unsigned long serial) {
    // A serial equal to the caller's means nothing was recorded since, so the message there
    // belongs to an older failure and the word "refused" is used. The text is copied into a string
    // before V_FAIL writes the thread's record again.
    const _tamor_vi::VFailure& last = _tamor_vi::VLastFailure();
    const std::string why = last.serial != serial && last.message[0] ? last.message : "refused";
    return V_FAIL(code, "%s: %s", path, why.c_str());
}

// Two empty handles compare equal too, so context-free nodes are shared in the tree like the
// others.
bool SameHandle(const HmmHandle& a, const HmmHandle& b) { return a.record == b.record && a.packed == b.packed; }

// A packed code keeps its phones in the three upper bytes: 0x05120300 gives left 5, middle 18 and
// right 3. The low byte carries nothing here, and ReadSlotBytes demands that it be zero.
int Left(uint32_t code) { return static_cast<int>(code >> 24); }
int Middle(uint32_t code) { return static_cast<int>((code >> 16) & 0xff); }
int Right(uint32_t code) { return static_cast<int>((code >> 8) & 0xff); }

// Well-formed UTF-8 without control characters other than tab and line ends.
bool IsGrammarText(const std::string& t) {
    // The index moves by whole characters, one byte for ASCII and n for a longer sequence, so a
    // continuation byte met at this point is a stray one.
    for (std::size_t i = 0; i < t.size();) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) return false;
            ++i;
            continue;
        }
        // The lead byte decides the length. 0xc0, 0xc1 and stray continuation bytes give 0; 0xf5
        // and above first come out as 3 and are refused by the c > 0xef test below. The test of i
        // + n keeps the inner loop within the text.
        const std::size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c <= 0xdf ? 2 : 0;
        if (n == 0 || (n == 3 && c > 0xef) || i + n > t.size()) return false;
        // The mask strips the length bits, and each further byte adds six bits: for C3 A9, 0xc3 &
        // 0x1f is 3, and (3 << 6) | 0x29 is 0xe9.
        uint32_t cp = c & (n == 2 ? 0x1f : n == 3 ? 0x0f : 0x07);
        for (std::size_t k = 1; k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(t[i + k]);
            if ((d & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        // Overlong forms, surrogates and values past the last code point.
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += n;
    }
    return true;
}

std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}
std::string TrimBoth(const std::string& s) {
    std::size_t a = 0;
    while (a < s.size() && (s[a] == ' ' || s[a] == '\t')) ++a;
    return TrimRight(s.substr(a));
}

// Runs of separators yield no empty pieces: "a,, b" split at " ," gives "a" and "b". ParseGramLine
// relies on that when it looks at the first byte of a token without testing its length.
std::vector<std::string> Split(const std::string& s, const char* seps) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (std::strchr(seps, c)) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

}  // namespace

// Text waits in statLine_ until a line end arrives, so ParseGramLine can print a gram name by name
// and have it come out as one line. A single call adds 1023 bytes at the utmost; with neither
// output set, nothing is formatted or kept.
void NET::Print(const char* fmt, ...) {
    if (!statOut && !statToLog) return;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // Lines are put together first and written whole, so that another
    // thread's log line never lands inside one.
    statLine_ += text;
    // One call may carry several line ends, as those with a blank line do. What follows the last
    // one stays for the next call.
    for (std::size_t nl; (nl = statLine_.find('\n')) != std::string::npos;) {
        const std::string line = statLine_.substr(0, nl + 1);
        statLine_.erase(0, nl + 1);
        if (statToLog)
            _tamor_vi::CVLog::Log(_tamor_vi::CVLog::kDebug, "%s", line.c_str());
        else
            std::fwrite(line.data(), 1, line.size(), statOut);
    }
}

void NET::PrintSlotLine(const Slot& s) {
    Print("slot %s: nPhrase: %d; nWord: %d;nPhTri: %d; nHead: %d; nTail: %d; nNode: %d\n", s.name.c_str(), s.m_nPhrase,
          s.m_nWord, s.m_nPhTri, s.m_nHead, s.m_nTail, s.m_nNode);
}

// ---- Slot ----

std::vector<LexiNode*> Slot::TailNodes() const {
    // The tail root's link is one node of a ring, joined through sibl, of the nodes that end the
    // slot's phrases. The walk goes round once from there, and its order becomes the tail indexes
    // in MarkTail.
    std::vector<LexiNode*> out;
    const LexiNode* root = TailRoot();
    if (!root || !root->link) return out;
    LexiNode* n = root->link;
    // The bound on the count stops the walk on a chain that does not return to its first node.
    // Callers compare the number found with m_nTail, so such a chain shows up as a wrong count.
    do {
        out.push_back(n);
        n = n->sibl;
    } while (n && n != root->link && out.size() <= static_cast<std::size_t>(m_nNode));
    return out;
}

// The flags come from substrings, so one name can set several: "$CITY_LM_OPT" sets both lm and
// opt. They have to be set again whenever the name changes.
void Slot::SetFlags() {
    core = name.find("_CORE") != std::string::npos;
    gbg = name.find("_GBG") != std::string::npos;
    lm = name.find("_LM") != std::string::npos;
    loop = name.find("_LOOP") != std::string::npos;
    opt = name.find("_OPT") != std::string::npos;
}

// Collects the children of the root in sibling order. A head's place in this list is the position
// that slot links store in downNodePos, so the order must not change once links exist. More or
// fewer heads than m_nHead is a failure.
bool Slot::MarkHead() {
    heads.clear();
    for (LexiNode* h = m_pHead ? m_pHead->child : nullptr; h; h = h->sibl) {
        if (static_cast<int>(heads.size()) >= m_nHead) return false;
        heads.push_back(h);
    }
    return static_cast<int>(heads.size()) == m_nHead;
}

// Moves a phrase one node further from the head, so that a second word can share the node that
// carried it. AddOnePron calls it when a new word runs through another word's phrase node; on
// false nothing was changed and the new word branches off there instead.
bool Slot::SinkPhraseNode(LexiNode* node) {
    LexiNode* c = node->child;
    // The next node can take the phrase if a single word passes through it: it has one parent, no
    // phrase, and no other node listed as leading to it. A node whose child is the tail root must
    // stay in the tail ring, so it is turned down too.
    if (!c || c->nParent != 1 || c->phrase || c->link || c->child == TailRoot() || !c->child) return false;
    // c leaves the list of nodes leading to its child: it now carries a
    // phrase and must not be shared from the word end any more.
    LexiNode* d = c->child;
    // A node alone in the ring leaves the list empty. Otherwise the ring, linked one way, is
    // walked to the node before c, and d's entry point moves on if it was c.
    if (c->sibl == c) {
        d->link = nullptr;
    } else {
        LexiNode* q = c->sibl;
        while (q->sibl != c) q = q->sibl;
        q->sibl = c->sibl;
        if (d->link == c) d->link = c->sibl;
    }
    // The node now belongs to a chain of forward children, which AddOnePron walks until a null
    // sibling. The old ring pointer would lead that walk into other words.
    c->sibl = nullptr;
    c->phrase = node->phrase;
    node->phrase = nullptr;
    return true;
}

// ---- NET: set-up, lookup, free ----

int NET::SetHMMSet(HMMMap* hmmSet, PRONDICT* pronDict, USER* user) {
    if (!hmmSet || !pronDict) {
        ReportError(SERIOUS, "NET::SetHMMSet: hmmSet!=NULL && pronDict!=NULL");
        return -1;
    }
    // These are plain pointers that Free clears without deleting, so the caller's objects must
    // outlive their use here. A null user is accepted: ParsePronPhrase then asks the dictionary
    // alone.
    hmm_ = hmmSet;
    dict_ = pronDict;
    user_ = user;
    return 0;
}

// Names in slots_ stay unique because the places that append to it look the name up first. The
// returned pointer survives later additions, since the vector holds owning pointers and not the
// slots themselves.
Slot* NET::FindSlot(const std::string& name) const {
    for (const auto& s : slots_)
        if (s->name == name) return s.get();
    return nullptr;
}

// The two kinds of portion live in separate lists, and the name includes its leading sign. The
// result points into a vector, so it holds good until the next portion is added to that list.
const Portion* NET::FindPortion(const std::string& name, bool at) const {
    for (const Portion& p : at ? at_ : percent_)
        if (p.name == name) return &p;
    return nullptr;
}

// With no tree built, nNetTree is 0 and no id passes, not even 0.
int NET::SetCurrNetTreeID(int id) {
    if (id < 0 || id >= nNetTree) {
        Report(SERIOUS, "NET::SetCurrNetTreeID: tree id %d outside 0..%d", id, nNetTree - 1);
        return -1;
    }
    m_currNetTreeID = id;
    return 0;
}

// Looks up the link between two slots and, if asked, makes it on the spot. A null end stands for
// the start or the end of a sentence. Links are held by owning pointers, so the addresses kept in
// net trees stay good as links_ grows.
SlotLink* NET::find(Slot* up, Slot* down, bool create) {
    for (const auto& l : links_)
        if (l->up == up && l->down == down) return l.get();
    if (!create) return nullptr;
    std::unique_ptr<SlotLink> made = DoLink(up, down);
    if (!made) return nullptr;
    links_.push_back(std::move(made));
    return links_.back().get();
}

// Takes down the trees, slots, links and texts together, because they point into one another. The
// model set and the dictionary are forgotten too, so SetHMMSet is needed again before the next
// read or build.
void NET::Free() {
    percent_.clear();
    at_.clear();
    links_.clear();
    slots_.clear();
    pool_.clear();
    // Marked as full, because there is no block left to write into: the next PoolAdd then opens a
    // new one.
    poolUsed_ = kNetPoolBlock;
    poolBytes_ = 0;
    slotNodes_.clear();
    tailInfos_.clear();
    slotFiles_.clear();
    std::fill(std::begin(netTree), std::end(netTree), nullptr);
    nNetTree = 0;
    m_currNetTreeID = 0;
    nSlotFile = nLinkFile = 0;
    realGrams = outputGrams = 0;
    hmm_ = nullptr;
    dict_ = nullptr;
    user_ = nullptr;
}

// Copies a text with its closing zero into the pool and returns an address that stays put until
// Free or a refused grammar's clean-up. Null means that the text is longer than a block or that
// the total limit is reached; the total counts texts, not the unused ends of blocks.
const char* NET::PoolAdd(const std::string& text) {
    const std::size_t n = text.size() + 1;
    if (n > kNetPoolBlock || poolBytes_ + n > kNetMaxPoolBytes) return nullptr;
    poolBytes_ += n;
    // A text is not split over two blocks. If it does not fit, the rest of the current block is
    // left unused and the text starts a new one.
    if (poolUsed_ + n > kNetPoolBlock) {
        pool_.emplace_back(new char[kNetPoolBlock]);
        poolUsed_ = 0;
    }
    char* p = pool_.back().get() + poolUsed_;
    std::memcpy(p, text.c_str(), n);
    poolUsed_ += n;
    return p;
}

// ---- pronunciations into the tree ----

int NET::ParsePronPhrase(const char* phrase, int maxPron, std::vector<PronElems>* out) {
    // Turns a phrase into one list of models per pronunciation, at the same time as it works out
    // the phone contexts. The return value is the number of lists, and 0 covers a phrase without a
    // pronunciation as well as one whose models cannot be had.
    out->clear();
    if (!hmm_ || !dict_) return 0;
    const MONOPHONE& mono = dict_->m_mono;
    if (std::strcmp(phrase, "sil") == 0) {
        const HmmHandle sil = hmm_->GetModel(0, mono.silIdx, 0, 0, nullptr);
        if (sil.IsNull()) return 0;
        // Silence gets an empty handle on either side, so that it has the three elements
        // AddOnePron needs: a head, a node for the phrase and a tail.
        out->push_back({HmmHandle{}, sil, HmmHandle{}});
        return 1;
    }
    LIST list{};
    int n = dict_->GetPhrasePron(phrase, &list, maxPron);
    // The user's words are asked when the dictionary knows nothing of the phrase, so a dictionary
    // entry takes precedence.
    if (n == 0 && user_) n = user_->GetWdPron(phrase, mono, &list);
    if (n == 0) {
        LIST::FreeAll(&list, 0);
        Report(SERIOUS, "NET::ParsePronPhrase: can't find the pron for %s", phrase);
        return 0;
    }
    if (n >= maxPron) Report(WARNING, "NET::ParsePronPhrase: %s have too many pron", phrase);
    int used = 0;
    bool ok = true;
    // Entries skipped for being shorter than two phones count in used as well. One phone or model
    // that cannot be used ends the loop and empties the whole result below, rather than leaving
    // the phrase with part of its pronunciations.
    for (LISTNODE* node = list.head; node && used < maxPron && ok; node = node->next, ++used) {
        const PRON* p = static_cast<const PRON*>(node->data);
        if (p->n < 2) continue;
        PronElems e;
        for (int i = 0; i < p->n && ok; ++i) {
            // The outer sides take the wild card, as the neighbouring word is not known yet.
            // Phones a b c become (wild, a, b), (a, b, c) and (b, c, wild); DoLink later fills in
            // the open sides.
            const int left = i == 0 ? mono.wildIdx : p->phone[i - 1];
            const int right = i == p->n - 1 ? mono.wildIdx : p->phone[i + 1];
            const int middle = p->phone[i];
            if (middle <= 0 || middle >= mono.count || middle == mono.wildIdx || left <= 0 || right <= 0) {
                ok = false;
                break;
            }
            const HmmHandle h = hmm_->GetModel(left, middle, right, p->sylEnd[i] ? 1 : 0, nullptr);
            if (h.IsNull()) ok = false;
            e.push_back(h);
        }
        if (!ok) break;
        // A word of two phones gets an empty element in the middle. The phrase then has a node of
        // its own between the head and the tail, both of which may be shared with other words.
        if (e.size() == 2) e.insert(e.begin() + 1, HmmHandle{});
        out->push_back(std::move(e));
    }
    LIST::FreeAll(&list, 0);
    if (!ok) out->clear();
    return static_cast<int>(out->size());
}

// Adds one pronunciation to the slot's tree. The forward pass shares the beginning and makes one
// unshared node for the phrase; the backward pass shares the ending, and the two halves are then
// joined. For elements e0 e1 e2 e3 in an empty slot, e0 becomes a head, e1 carries the phrase, and
// e3 and then e2 are made from the end.
bool NET::AddOnePron(Slot* s, const char* phrase, const PronElems& e) {
    const MONOPHONE& mono = dict_->m_mono;
    const int n = static_cast<int>(e.size());
    if (n < 3) {
        if (n == 1 && std::strcmp(phrase, "sil") != 0) return Broken("strcmp(pron->m_phrase,STR_SIL)==0");
        return true;
    }
    // The two roots carry no model. The head root's sibl leads to the tail root, which is how
    // TailRoot finds it, and both count in m_nNode.
    if (!s->m_pHead) {
        s->m_pHead = &s->own.emplace_back();
        s->m_pHead->sibl = &s->own.emplace_back();
        s->m_nNode = 2;
    }
    LexiNode* root = s->m_pHead;
    LexiNode* tailRoot = root->sibl;
    // Nodes are kept by raw pointer throughout the tree, so own has to be a container that does
    // not move its elements when it grows.
    auto make = [&](const HmmHandle& h) {
        LexiNode* x = &s->own.emplace_back();
        x->hmm = h;
        ++s->m_nNode;
        return x;
    };
    // Forward: share the prefix.
    LexiNode* cur = root;
    LexiNode* phraseNode = nullptr;
    int p = 0;
    // The last element is left to the backward pass, so this loop stops one short of it.
    for (int j = 0; j < n - 1; ++j) {
        LexiNode* last = nullptr;
        LexiNode* match = nullptr;
        for (LexiNode* c = cur->child; c; c = c->sibl) {
            last = c;
            if (SameHandle(c->hmm, e[static_cast<std::size_t>(j)])) {
                match = c;
                break;
            }
        }
        // A matching node is shared unless it would be the last one before the tail, where the
        // phrase needs a node of its own. A match that carries another word's phrase can be shared
        // once that phrase has been sunk; if it cannot be, a twin node is made beside it.
        if (match && j != n - 2 && (!match->phrase || s->SinkPhraseNode(match))) {
            cur = match;
            continue;
        }
        // The new node goes in behind the last one looked at, which is the end of the chain, or
        // the match itself when the match could not be shared.
        LexiNode* x = make(e[static_cast<std::size_t>(j)]);
        if (last) {
            x->sibl = last->sibl;
            last->sibl = x;
        } else {
            cur->child = x;
        }
        ++x->nParent;
        // A new head must be context-free, open on its left or silence, since DoLink replaces the
        // open side by the last phone of the slot before.
        if (j == 0) {
            const HmmHandle& h = x->hmm;
            const bool ok = h.IsNull() ||
                            (h.IsPacked() && (Left(h.packed) == mono.wildIdx || Middle(h.packed) == mono.silIdx)) ||
                            (h.record && h.record->middle == mono.silIdx);
            if (!ok) return Broken("left==pPronDict->m_mono.wildIdx || middle==pPronDict->m_mono.silIdx");
            ++s->m_nHead;
            cur = x;
            continue;
        }
        // The first new node past the head takes the phrase, and the forward pass ends there. From
        // this point on no other word runs through the same path until SinkPhraseNode moves the
        // phrase along.
        x->phrase = phrase;
        phraseNode = x;
        p = j;
        break;
    }
    if (!phraseNode) return Broken("a phrase without its own node");
    // Backward: share the word end.
    cur = tailRoot;
    // Works from the last element towards the phrase node. At each step cur->link is the ring of
    // nodes that lead to cur, so an equal model found there means that the same ending is already
    // in the tree.
    for (int k = n - 1; k > p; --k) {
        const HmmHandle& h = e[static_cast<std::size_t>(k)];
        LexiNode* found = nullptr;
        if (LexiNode* first = cur->link) {
            LexiNode* q = first;
            do {
                if (SameHandle(q->hmm, h)) {
                    found = q;
                    break;
                }
                q = q->sibl;
            } while (q != first);
        }
        // A new node points on to cur and joins the ring of cur's predecessors. A ring of one
        // closes on itself, which the do-while above and TailNodes depend on.
        if (!found) {
            found = make(h);
            found->child = cur;
            ++cur->nParent;
            if (!cur->link) {
                cur->link = found;
                found->sibl = found;
            } else {
                LexiNode* q = cur->link;
                while (q->sibl != cur->link) q = q->sibl;
                q->sibl = found;
                found->sibl = cur->link;
            }
            // The last element mirrors the head: context-free, open on its right or silence. Only
            // nodes made at this step count as tails, so m_nTail is the size of the tail root's
            // ring.
            if (k == n - 1) {
                const bool ok =
                    h.IsNull() ||
                    (h.IsPacked() && (Right(h.packed) == mono.wildIdx || Middle(h.packed) == mono.silIdx)) ||
                    (h.record && h.record->middle == mono.silIdx);
                if (!ok) return Broken("right==pPronDict->m_mono.wildIdx || middle==pPronDict->m_mono.silIdx");
                ++s->m_nTail;
            }
        }
        cur = found;
    }
    if (!cur || cur == tailRoot) return Broken("currInsertNode!=NULL && currInsertNode!=lstNode");
    // The phrase node is not put into cur's ring. If it were, another word could find it from the
    // end and share a node that stands for this phrase.
    phraseNode->child = cur;
    ++cur->nParent;
    ++s->m_nPhrase;
    s->m_nPhTri += n;
    // Counts one word for three bytes of text, the length of many East Asian characters in UTF-8:
    // a phrase of 6 bytes adds 2. Language-model slots are left out of the count.
    if (!s->lm) s->m_nWord += static_cast<int>(std::strlen(phrase) / 3);
    return true;
}

bool NET::AddPron(Slot* s, const char* phrase, const std::vector<PronElems>& prons) {
    for (const PronElems& e : prons)
        if (!AddOnePron(s, phrase, e)) return false;
    return true;
}

// Finishes a slot once its last phrase is in. Afterwards the tail nodes point to their own leaves
// and no longer to the tail root, which SinkPhraseNode tests for, so no phrase may be added later.
bool NET::MarkTail(Slot* s) {
    if (!s->MarkHead()) return Broken("i==m_nHead");
    s->SetFlags();
    const std::vector<LexiNode*> tails = s->TailNodes();
    // The tail leaves are counted in the slot's nodes before the line so
    // that a slot read back from its file prints the same counts.
    s->m_nNode += static_cast<int>(tails.size());
    PrintSlotLine(*s);
    int linkPos = 0;
    // The leaf's index picks the LINK of the same number in a slot link that starts from this
    // slot, so the numbering follows the order TailNodes gives.
    for (LexiNode* t : tails) {
        LexiNode* leaf = &s->own.emplace_back();
        leaf->tailIndex = linkPos++;
        t->child = leaf;
    }
    // A difference means that the ring and the count kept by AddOnePron have come apart, and
    // DoLink would size its rows wrongly.
    if (linkPos != s->m_nTail) return Broken("linkPos==m_nTail");
    return true;
}

// Makes a slot from plain phrases without a grammar. It returns null if the name is too long or
// taken, if a phrase is refused, or if no phrase gave a node; the slot enters slots_ at the very
// end, so a failure leaves none behind.
Slot* NET::AddTextSlot(const std::string& name, const std::vector<std::string>& phrases) {
    if (!hmm_ || !dict_ || name.size() > kNetMaxName || FindSlot(name)) return nullptr;
    auto s = std::make_unique<Slot>();
    s->name = name;
    s->SetFlags();
    int added = 0;
    for (const std::string& ph : phrases)
        if (!AddPhrase(s.get(), ph, false, &added)) return nullptr;
    if (!s->m_pHead || !MarkTail(s.get())) return nullptr;
    slots_.push_back(std::move(s));
    return slots_.back().get();
}

// The text is put in the pool, turned into pronunciations and added to the tree. The count in
// *added grows by pronunciations, not by phrases; parts holds the alternatives a joined phrase was
// made of and serves the error message.
bool NET::AddPhrase(Slot* s, const std::string& text, bool fromPortion, int* added,
                    const std::vector<const char*>* parts) {
    // The copy comes first because the tree nodes keep this pointer as their phrase, and the
    // caller's string may be a temporary one.
    const char* ph = PoolAdd(text);
    if (!ph) return Broken("a phrase longer than a pool block, or the pool full");
    if (!s->firstPhrase) s->firstPhrase = ph;
    s->lastPhrase = ph;
    s->textLen += static_cast<int>(text.size());
    // The number printed is the count before this phrase: phrases with 2, 1 and 1 pronunciations
    // are printed as 0, 2 and 3.
    if (fromPortion) Print("%d, %s\n", *added, ph);
    std::vector<PronElems> prons;
    const int n = ParsePronPhrase(ph, kNetMaxPron, &prons);
    // A word with no pronunciation of two phones or more could never be
    // heard: its commands would quietly come out as others, or as nothing.
    // A phrase joined from portions names the part that cannot be said, so
    // that the grammar's author finds the word they wrote.
    if (n == 0 && !text.empty()) {
        std::string word = text;
        std::vector<PronElems> alone;
        // Each non-empty part is tried alone, and the first that has no pronunciation is named. If
        // they can all be said one by one, the message names the joined phrase.
        if (parts)
            for (const char* part : *parts)
                if (*part && ParsePronPhrase(part, kNetMaxPron, &alone) == 0) {
                    word = part;
                    break;
                }
        return Broken(("the word " + word + " cannot be said (no pronunciation of it)").c_str());
    }
    *added += n;
    return AddPron(s, ph, prons);
}

// ---- slot links ----

std::unique_ptr<SlotLink> NET::DoLink(Slot* up, Slot* down) {
    // Works out the models at the border between two slots, where the open sides of tails and
    // heads become known. It first lists a row for each pair of tail and head, then groups the
    // rows into LINK tables. At least one of up and down must be given; a null one stands for
    // silence at the edge of the sentence.
    if (!hmm_ || !dict_ || (!up && !down)) return nullptr;
    const MONOPHONE& mono = dict_->m_mono;
    struct Row {
        HmmHandle up, down;
        int16_t pos;
    };
    auto incomplete = [](const char* why) {
        Report(SERIOUS, "NET::DoLink: %s", why);
        return std::unique_ptr<SlotLink>();
    };
    // A handle with just a packed code is not enough here: a link needs a finished model, so a
    // missing record gives up the whole link.
    auto real = [](const HmmHandle& h) { return h.record != nullptr; };
    // (L, M) of a tail and (M2, R2) of a head; false for a context-free one.
    auto tailCode = [&](const LexiNode* t, int* l, int* m, bool* ok) {
        *ok = true;
        // An empty handle has no context to complete, so the row's side for it stays empty. That
        // is no error, which is why *ok is set before this return.
        if (t->hmm.IsNull()) return false;
        const uint32_t c = t->hmm.packed;
        if (!t->hmm.IsPacked() || Right(c) != mono.wildIdx || Middle(c) == mono.silIdx) *ok = false;
        *l = Left(c);
        *m = Middle(c);
        return true;
    };
    auto headCode = [&](const LexiNode* h, int* m, int* r, bool* ok) {
        *ok = true;
        if (h->hmm.IsNull()) return false;
        const uint32_t c = h->hmm.packed;
        if (!h->hmm.IsPacked() || Left(c) != mono.wildIdx || Middle(c) == mono.silIdx) *ok = false;
        *m = Middle(c);
        *r = Right(c);
        return true;
    };
    // One row list for each tail index of the up slot, or a single one when the link starts a
    // sentence.
    const int nLinks = up ? up->m_nTail : 1;
    std::vector<std::vector<Row>> rows(static_cast<std::size_t>(std::max(nLinks, 0)));
    if (up) {
        for (LexiNode* t : up->TailNodes()) {
            const LexiNode* leaf = t->child;
            // The index is tested before it is used to pick a row list below. It was set by
            // MarkTail or checked against the tail count by ReadSlotBytes.
            if (!leaf || !leaf->IsTailLeaf() || leaf->child || leaf->tailIndex >= up->m_nTail)
                return incomplete("the tail leaf is not a leaf below m_nTail");
            int l = 0, m = 0;
            bool ok = true;
            const bool tailCtx = tailCode(t, &l, &m, &ok);
            if (!ok) return incomplete("right==mono->wildIdx && middle!=mono->silIdx");
            auto& r = rows[static_cast<std::size_t>(leaf->tailIndex)];
            if (!down) {
                // At the end of a sentence the tail is completed with silence on its right. The
                // position -1 says that no head follows, and ReadSlotLinkBytes expects the same
                // value.
                HmmHandle u;
                if (tailCtx && !real(u = hmm_->GetModel(l, m, mono.silIdx, 1, nullptr)))
                    return incomplete("a model cannot be made");
                r.push_back({u, HmmHandle{}, -1});
                continue;
            }
            for (std::size_t hp = 0; hp < down->heads.size(); ++hp) {
                int m2 = 0, r2 = 0;
                const bool headCtx = headCode(down->heads[hp], &m2, &r2, &ok);
                if (!ok) return incomplete("left2==mono->wildIdx && middle2!=mono->silIdx");
                HmmHandle u, d;
                // Both sides know each other's phone. A tail of left 5 and middle 18 before a head
                // of middle 7 and right 9 gives (5, 18, 7) and (18, 7, 9). The fourth argument is
                // the syllable-end flag, set for the tail's model and clear for the head's.
                if (tailCtx && headCtx) {
                    u = hmm_->GetModel(l, m, m2, 1, nullptr);
                    d = hmm_->GetModel(m, m2, r2, 0, nullptr);
                    if (!real(u) || !real(d)) return incomplete("a model cannot be made");
                } else if (headCtx) {
                    if (!real(d = hmm_->GetModel(mono.silIdx, m2, r2, 0, nullptr)))
                        return incomplete("a model cannot be made");
                } else if (tailCtx) {
                    if (!real(u = hmm_->GetModel(l, m, mono.silIdx, 1, nullptr)))
                        return incomplete("a model cannot be made");
                }
                // The row remembers the head's place in down->heads. Several heads may end up with
                // the same pair of models, and the grouping below keeps their places apart.
                r.push_back({u, d, static_cast<int16_t>(hp)});
            }
        }
    } else {
        // At the start of a sentence the heads are completed with silence on their left, and their
        // rows go into the single list.
        for (std::size_t hp = 0; hp < down->heads.size(); ++hp) {
            int m2 = 0, r2 = 0;
            bool ok = true;
            HmmHandle d;
            const bool headCtx = headCode(down->heads[hp], &m2, &r2, &ok);
            if (!ok) return incomplete("left2==mono->wildIdx && middle2!=mono->silIdx");
            if (headCtx && !real(d = hmm_->GetModel(mono.silIdx, m2, r2, 0, nullptr)))
                return incomplete("a model cannot be made");
            rows[0].push_back({HmmHandle{}, d, static_cast<int16_t>(hp)});
        }
    }
    auto link = std::make_unique<SlotLink>();
    link->up = up;
    link->down = down;
    link->links.resize(rows.size());
    // Folds the rows into three levels: up models, the down models after each, and the head
    // positions after those, with start as the first index in the next level. Rows (A,X,0) (B,Z,1)
    // (A,Y,2) (A,X,3) give up A at 0 and B at 2, down X at 0, Y at 2 and Z at 3, and positions 0 3
    // 2 1.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        LINK& L = link->links[i];
        std::vector<HmmHandle> ups;
        for (const Row& r : rows[i])
            if (std::none_of(ups.begin(), ups.end(), [&](const HmmHandle& h) { return SameHandle(h, r.up); }))
                ups.push_back(r.up);
        std::size_t nDown = 0;
        for (const HmmHandle& u : ups) {
            LinkElem ue;
            ue.hmm = u;
            ue.start = static_cast<int32_t>(L.downData.size());
            L.upData.push_back(ue);
            std::vector<HmmHandle> downs;
            for (const Row& r : rows[i])
                if (SameHandle(r.up, u) &&
                    std::none_of(downs.begin(), downs.end(), [&](const HmmHandle& h) { return SameHandle(h, r.down); }))
                    downs.push_back(r.down);
            for (const HmmHandle& d : downs) {
                LinkElem de;
                de.hmm = d;
                de.start = static_cast<int32_t>(L.downNodePos.size());
                // For a language-model slot the down element takes the smallest look-ahead among
                // the heads it stands for, starting from 255.
                uint16_t la = 255;
                for (const Row& r : rows[i])
                    if (SameHandle(r.up, u) && SameHandle(r.down, d)) {
                        L.downNodePos.push_back(r.pos);
                        if (down && down->lm && r.pos >= 0)
                            la = std::min(la, down->heads[static_cast<std::size_t>(r.pos)]->info.lookAhead);
                    }
                if (down && down->lm) de.info.lookAhead = la;
                L.downData.push_back(de);
                ++nDown;
            }
        }
        if (L.upData.size() != ups.size() || L.downData.size() != nDown || L.downNodePos.size() != rows[i].size())
            return incomplete("nUp==upNum && nDown==downNum && nNode==n");
    }
    return link;
}

// ---- slot files ----

int NET::ReadSlot(const char* path) {
    std::vector<uint8_t> bytes;
    if (!ReadFileReported(path, "NET::ReadSlot: Can't open ", &bytes)) return V_FAIL(-1, "%s: cannot be opened", path);
    if (!ModelCheckHolds(bytes, path)) return -1;
    // Taken after the check of the file's bytes, so that Refused can tell a reason recorded by the
    // reader below from one left by earlier work on this thread.
    const unsigned long serial = _tamor_vi::VLastFailure().serial;
    const int r = ReadSlotBytes(bytes.data(), bytes.size());
    return r < 0 ? Refused(r, path, serial) : r;
}

namespace {

struct HmmTable {
    std::vector<HmmHandle> entry;  // [0] none
};

// Entries 1..n-1 with a middle phone become models; false when one cannot.
bool ReadHmmTable(const uint8_t* p, std::size_t bytes, HMMMap* hmm, const MONOPHONE& mono, HmmTable* out) {
    if (bytes % 12 != 0) return Broken("an HMM table of partial records");
    const std::size_t n = bytes / 12;
    out->entry.assign(n, HmmHandle{});
    for (std::size_t i = 1; i < n; ++i) {
        const uint8_t* r = p + 12 * i;
        int16_t key[4];
        // The numbers are stored low byte first, so the bytes 34 12 read as 0x1234 whatever the
        // machine's own order is.
        for (int k = 0; k < 4; ++k) key[k] = static_cast<int16_t>(r[2 * k] | r[2 * k + 1] << 8);
        const int left = r[8], middle = r[9], right = r[10], type = r[11];
        if (middle == 0) continue;
        if (middle == mono.wildIdx) return Broken("an HMM table entry for the wild-card phone");
        if (left >= mono.count || middle >= mono.count || right >= mono.count)
            return Broken("a phone of the HMM table past the phone set");
        // Type 3 becomes the same flag that ParsePronPhrase sets for a phone at the end of a
        // syllable; other types clear it.
        const HmmHandle h = hmm->GetModel(left, middle, right, type == 3 ? 1 : 0, key);
        if (!h.record) return Broken("an HMM table entry that is not a model");
        out->entry[i] = h;
    }
    return true;
}

// A section [st, ed) of the data after the header; false when it does not fit.
bool Section(int32_t st, int32_t ed, std::size_t at, std::size_t size, std::size_t* len) {
    if (ed < st) return false;
    *len = static_cast<std::size_t>(static_cast<int64_t>(ed) - st);
    return *len <= size - at;
}

}  // namespace

int NET::ReadSlotBytes(const uint8_t* bytes, std::size_t size) {
    auto refuse = [](const char* why) {
        Broken(why);
        return -1;
    };
    // Reads the whole file into buffers of its own and checks it there; slots_ and slotFiles_ are
    // touched after the last refusal. The sections follow one another without gaps: slot table,
    // nodes, phrase texts, HMM table, names. The result is the number of slots in the file,
    // including those left out as repeated, or -1.
    if (!hmm_ || !dict_ || !hmm_->Loaded()) return refuse("no model set for the slots");
    const MONOPHONE& mono = dict_->m_mono;
    _tamor_vi::CVByteReader r(bytes, size);
    r.Skip(kNetPreamble);
    // Word 0 is the slot count, and words 3 to 10 are the start and end of the four sections
    // behind the slot table. Words 1 and 2 are read over without use.
    int32_t h[11];
    for (int32_t& v : h) v = r.S32();
    if (!r.Ok()) return refuse("a slot file shorter than its header");
    const int32_t nSlot = h[0];
    std::size_t at = r.Pos(), nodeLen = 0, phraseLen = 0, hmmLen = 0, nameLen = 0;
    // The count is compared with a quotient, so the product of 20 and the count is formed after it
    // is known to lie within the file.
    if (nSlot < 0 || static_cast<std::size_t>(nSlot) > (size - at) / 20) return refuse("a slot count past the file");
    const std::size_t tableAt = at;
    at += 20 * static_cast<std::size_t>(nSlot);
    if (!Section(h[3], h[4], at, size, &nodeLen) || nodeLen % 24 != 0) return refuse("the node section");
    const std::size_t nodeAt = at;
    at += nodeLen;
    if (!Section(h[5], h[6], at, size, &phraseLen)) return refuse("the phrase section");
    const std::size_t phraseAt = at;
    at += phraseLen;
    if (!Section(h[7], h[8], at, size, &hmmLen)) return refuse("the HMM table");
    const std::size_t hmmAt = at;
    at += hmmLen;
    if (!Section(h[9], h[10], at, size, &nameLen)) return refuse("the name section");
    const std::size_t nameAt = at;
    at += nameLen;
    // The lengths must add up to the exact size of the file, so a header whose sections are too
    // short is refused as well.
    if (at != size) return refuse("bytes after the name section");
    if (nSlotFile >= kNetMaxSlotFile) return refuse("more than 10 slot files");

    auto buf = std::make_unique<SlotFileBuf>();
    buf->phrase.assign(bytes + phraseAt, bytes + phraseAt + phraseLen);
    Descramble(reinterpret_cast<uint8_t*>(buf->phrase.data()), phraseLen);
    std::vector<char> names(bytes + nameAt, bytes + nameAt + nameLen);
    Descramble(reinterpret_cast<uint8_t*>(names.data()), nameLen);
    HmmTable table;
    if (!ReadHmmTable(bytes + hmmAt, hmmLen, hmm_, mono, &table)) return -1;

    const int32_t count = static_cast<int32_t>(nodeLen / 24);
    struct Raw {
        int32_t child, sibl, mount, phrase;
        uint16_t la;
    };
    std::vector<Raw> raw(static_cast<std::size_t>(count));
    // A node takes 24 bytes: four 32-bit fields, 4 bytes passed over, the 16-bit look-ahead and 2
    // more bytes that are not read.
    for (int32_t i = 0; i < count; ++i) {
        _tamor_vi::CVByteReader n(bytes + nodeAt + 24 * static_cast<std::size_t>(i), 24);
        Raw& x = raw[static_cast<std::size_t>(i)];
        x.child = n.S32();
        x.sibl = n.S32();
        x.mount = n.S32();
        x.phrase = n.S32();
        n.Skip(4);
        x.la = n.U16();
    }
    struct Rec {
        int32_t first, nameOff, nHead, nTail, nNode;
    };
    std::vector<Rec> recs(static_cast<std::size_t>(nSlot));
    _tamor_vi::CVByteReader t(bytes + tableAt, 20 * static_cast<std::size_t>(nSlot));
    // Values in a braced list are evaluated from left to right, so the five reads fill the fields
    // in file order. A call with the same reads as arguments would not promise that.
    for (Rec& rec : recs) rec = {t.S32(), t.S32(), t.S32(), t.S32(), t.S32()};
    // Each slot owns the nodes from its first up to the next slot's first.
    std::vector<int32_t> slotOf(static_cast<std::size_t>(count), -1);
    // The first node numbers have to rise from slot to slot, as one slot's end is the next one's
    // start. Two nodes is the least a slot can have, for its head root and its tail root. The name
    // must end within its section, since it is read as a C string later.
    for (int32_t s = 0; s < nSlot; ++s) {
        const Rec& rec = recs[static_cast<std::size_t>(s)];
        const int32_t end = s + 1 < nSlot ? recs[static_cast<std::size_t>(s) + 1].first : count;
        if (rec.first < 1 || end > count || end - rec.first != rec.nNode || rec.nNode < 2) return refuse("num==nNode2");
        if (rec.nHead < 0 || rec.nTail < 0 || rec.nHead > rec.nNode || rec.nTail > rec.nNode)
            return refuse("head or tail count out of range");
        if (rec.nameOff < 0 || static_cast<std::size_t>(rec.nameOff) >= nameLen ||
            !std::memchr(names.data() + rec.nameOff, 0, nameLen - static_cast<std::size_t>(rec.nameOff)))
            return refuse("a slot name outside the name section");
        for (int32_t k = rec.first; k < end; ++k) slotOf[static_cast<std::size_t>(k)] = s;
    }
    // Sized once, before pointers into it are taken; a later resize would leave the child, sibling
    // and link pointers of the nodes dangling.
    buf->nodes.resize(static_cast<std::size_t>(count));
    auto node = [&](int32_t i) { return &buf->nodes[static_cast<std::size_t>(i)]; };
    // Node 0 is passed over, since 0 in a field means "none".
    for (int32_t i = 1; i < count; ++i) {
        const Raw& x = raw[static_cast<std::size_t>(i)];
        LexiNode* n = node(i);
        const int32_t s = slotOf[static_cast<std::size_t>(i)];
        if (s < 0) return refuse("a node outside every slot");
        auto inSlot = [&](int32_t k) { return k > 0 && k < count && slotOf[static_cast<std::size_t>(k)] == s; };
        n->info.lookAhead = x.la;
        // A node with neither child, sibling nor phrase is a tail leaf, and its mount field holds
        // the tail index instead of a model. The index must lie below nTail because DoLink and the
        // check of the tails use it as a subscript.
        if (x.child == 0 && x.phrase == 0 && x.sibl == 0) {
            if (x.mount < 0 || x.mount >= recs[static_cast<std::size_t>(s)].nTail)
                return refuse("a tail leaf's index out of range");
            n->tailIndex = x.mount;
            continue;
        }
        if (x.child != 0) {
            if (!inSlot(x.child)) return refuse("a child outside its slot");
            n->child = node(x.child);
        }
        if (x.sibl != 0) {
            if (!inSlot(x.sibl)) return refuse("a sibling outside its slot");
            n->sibl = node(x.sibl);
        }
        // The field has three meanings. With a look-ahead other than 255 it is a language-model
        // word number. Otherwise a value above the node count is a text offset, and a smaller one
        // is the node a link points to: with 100 nodes, 130 is the text at offset 30 and 40 is
        // node 40.
        if (x.phrase != 0) {
            if (x.la != 255) {
                if (x.phrase < 0) return refuse("a language-model word number below 1");
                n->lmWord = x.phrase;
            } else if (x.phrase > count) {
                const int64_t off = static_cast<int64_t>(x.phrase) - count;
                if (static_cast<uint64_t>(off) >= phraseLen ||
                    !std::memchr(buf->phrase.data() + off, 0, phraseLen - static_cast<std::size_t>(off)))
                    return refuse("a phrase text outside the phrase section");
                n->phrase = buf->phrase.data() + off;
            } else {
                if (!inSlot(x.phrase)) return refuse("a phrase node outside its slot");
                n->link = node(x.phrase);
            }
        }
        // With a zero top byte the field is an HMM-table index, otherwise a packed code: 7 means
        // entry 7, while 0x05120300 means phones 5, 18 and 3 and passes if 5 or 3 is the wild
        // card. Zero leaves the node context-free.
        if (x.mount != 0) {
            const uint32_t m = static_cast<uint32_t>(x.mount);
            if ((m >> 24) == 0) {
                if (m >= table.entry.size() || !table.entry[m].record)
                    return refuse("a node's HMM-table index out of range");
                n->hmm = table.entry[m];
            } else {
                const int left = Left(m), middle = Middle(m), right = Right(m);
                if (!(middle > 0 && right > 0 && (m & 0xff) == 0 && (right == mono.wildIdx || left == mono.wildIdx)) ||
                    left >= mono.count || middle >= mono.count || right >= mono.count)
                    return refuse(
                        "middle>0 && right>0 && low==0 && (right==m_pPronDict->m_mono.wildIdx || "
                        "left==m_pPronDict->m_mono.wildIdx)");
                n->hmm.packed = m;
            }
        }
    }
    // Walks stay finite: child links never come back, and every sibling
    // chain ends or closes on its first node.
    for (int32_t s = 0; s < nSlot; ++s) {
        const Rec& rec = recs[static_cast<std::size_t>(s)];
        std::vector<uint8_t> state(static_cast<std::size_t>(rec.nNode), 0);
        // States are 0 for not visited, 1 for on the current path and 2 for known to end. Meeting
        // a 1 means the path has come back to itself. A visited node is not walked again, so the
        // work grows with the number of nodes and not with the length of the chains.
        for (int32_t i = rec.first; i < rec.first + rec.nNode; ++i) {
            // A child chain from i either reaches a node already known to end
            // or comes back to one on the current path.
            std::vector<int32_t> path;
            int32_t k = i;
            while (k && state[static_cast<std::size_t>(k - rec.first)] == 0) {
                state[static_cast<std::size_t>(k - rec.first)] = 1;
                path.push_back(k);
                LexiNode* c = node(k)->child;
                k = c ? static_cast<int32_t>(c - node(0)) : 0;
            }
            if (k && state[static_cast<std::size_t>(k - rec.first)] == 1) return refuse("a cycle of child links");
            for (int32_t p : path) state[static_cast<std::size_t>(p - rec.first)] = 2;
        }
        // Sibling chains, each node settled once: 2 ends, 3 on a closed ring.
        std::vector<uint8_t> chain(static_cast<std::size_t>(rec.nNode), 0);
        // Uses the same idea for siblings, with 1 for a node on the walk in progress. The lambda's
        // name hides the file offset of the same name within this loop.
        auto at = [&](const LexiNode* q) -> uint8_t& { return chain[static_cast<std::size_t>(q - node(rec.first))]; };
        for (int32_t i = rec.first; i < rec.first + rec.nNode; ++i) {
            if (chain[static_cast<std::size_t>(i - rec.first)]) continue;
            std::vector<const LexiNode*> walked;
            const LexiNode* q = node(i);
            while (q && !at(q)) {
                at(q) = 1;
                walked.push_back(q);
                q = q->sibl;
            }
            uint8_t settled = 2;
            // The ring 5, 6, 7, 5 walked from 5 comes back to its start and is settled as 3. A
            // node 4 whose sibling is 6 is refused: started first, it comes back to 6 and not to
            // 4; started later, it runs into a node already marked 3.
            if (q && at(q) == 1 && q == node(i))
                settled = 3;
            else if (q && at(q) != 2)
                return refuse("a sibling chain that neither ends nor closes");
            for (const LexiNode* w : walked) at(w) = settled;
        }
    }
    std::vector<std::unique_ptr<Slot>> added;
    for (int32_t s = 0; s < nSlot; ++s) {
        const Rec& rec = recs[static_cast<std::size_t>(s)];
        const std::string name = names.data() + rec.nameOff;
        if (name.empty() || name.size() > kNetMaxName) return refuse("a slot name empty or over 63 bytes");
        auto slot = std::make_unique<Slot>();
        slot->name = name;
        slot->m_pHead = node(rec.first);
        // The file does not hold the number of phrases, so -1 marks it as unknown, and the printed
        // line shows it.
        slot->m_nPhrase = -1;
        slot->m_nHead = rec.nHead;
        slot->m_nTail = rec.nTail;
        slot->m_nNode = rec.nNode;
        if (!slot->MarkHead()) return refuse("i==m_nHead");
        // Heads and tails are context-free or codes open on their outer
        // side, as the links across slots need them.
        auto open = [&](const LexiNode* n, bool head) {
            // A code is wanted here, not a finished model: DoLink reads the phones from the packed
            // code and replaces the open one.
            if (n->hmm.IsNull()) return true;
            const uint32_t c = n->hmm.packed;
            return n->hmm.IsPacked() && (head ? Left(c) : Right(c)) == mono.wildIdx && Middle(c) != mono.silIdx;
        };
        for (const LexiNode* hd : slot->heads)
            if (!open(hd, true)) return refuse("left2==mono->wildIdx && middle2!=mono->silIdx");
        // The tail list closes after exactly m_nTail nodes, each over its own leaf.
        if (rec.nTail > 0) {
            const LexiNode* tr = slot->TailRoot();
            if (!tr || !tr->link) return refuse("a slot with tails but no tail root");
            const std::vector<LexiNode*> tails = slot->TailNodes();
            // Two tails with the same index would fill one row of a slot link twice and leave
            // another empty, so each index may be taken once.
            std::vector<bool> seen(static_cast<std::size_t>(rec.nTail), false);
            if (static_cast<int>(tails.size()) != rec.nTail || tails.back()->sibl != tr->link)
                return refuse("the tail list does not hold m_nTail nodes");
            for (const LexiNode* tn : tails) {
                if (!open(tn, false)) return refuse("right==mono->wildIdx && middle!=mono->silIdx");
                const LexiNode* leaf = tn->child;
                if (!leaf || !leaf->IsTailLeaf() || seen[static_cast<std::size_t>(leaf->tailIndex)])
                    return refuse("a tail node without its own tail leaf");
                seen[static_cast<std::size_t>(leaf->tailIndex)] = true;
            }
        }
        slot->SetFlags();
        added.push_back(std::move(slot));
    }
    int kept = 0;
    // Names are compared with slots_ as it grows, so of two slots with one name in the same file
    // the first is kept, just as a slot loaded earlier wins over this file.
    for (auto& slot : added) {
        const bool twice = FindSlot(slot->name) != nullptr;
        if (twice) {
            Report(WARNING, "NET::ReadSlot: already exists slot %s, so ommit this", slot->name.c_str());
            continue;
        }
        PrintSlotLine(*slot);
        slots_.push_back(std::move(slot));
        ++kept;
    }
    if (kept > 0) {
        // The buffer owns the nodes and phrase texts that the kept slots point to, so it has to
        // stay as long as they do. If none was kept it goes away here, and the file does not count
        // towards the limit.
        slotFiles_.push_back(std::move(buf));
        ++nSlotFile;
    } else {
        ReportError(WARNING, "NET::ReadSlot: attention, no slot is loaded");
    }
    return nSlot;
}

// ---- slot-link files ----

int NET::ReadSlotLink(const char* path) {
    std::vector<uint8_t> bytes;
    if (!ReadFileReported(path, "NET::ReadSlotLink: Can't open ", &bytes))
        return V_FAIL(-1, "%s: cannot be opened", path);
    if (!ModelCheckHolds(bytes, path)) return -1;
    const unsigned long serial = _tamor_vi::VLastFailure().serial;
    const int r = ReadSlotLinkBytes(bytes.data(), bytes.size());
    return r < 0 ? Refused(r, path, serial) : r;
}

int NET::ReadSlotLinkBytes(const uint8_t* bytes, std::size_t size) {
    auto refuse = [](const char* why) {
        Broken(why);
        return -1;
    };
    // Reads ready-made links between slots that are already loaded. As in ReadSlotBytes, links_ is
    // changed after the whole file has passed. The order is the link table, the link data, the HMM
    // table and the names; the result is the number of links in the file, or -1.
    if (!hmm_ || !dict_ || !hmm_->Loaded()) return refuse("no model set for the slot links");
    _tamor_vi::CVByteReader r(bytes, size);
    r.Skip(kNetPreamble);
    int32_t h[9];
    for (int32_t& v : h) v = r.S32();
    if (!r.Ok()) return refuse("a slot-link file shorter than its header");
    const int32_t nLink = h[0];
    std::size_t at = r.Pos(), dataLen = 0, hmmLen = 0, nameLen = 0;
    if (nLink < 0 || static_cast<std::size_t>(nLink) > (size - at) / 8) return refuse("a link count past the file");
    const std::size_t tableAt = at;
    at += 8 * static_cast<std::size_t>(nLink);
    if (!Section(h[3], h[4], at, size, &dataLen)) return refuse("the link data");
    const std::size_t dataAt = at;
    at += dataLen;
    if (!Section(h[5], h[6], at, size, &hmmLen)) return refuse("the HMM table");
    const std::size_t hmmAt = at;
    at += hmmLen;
    if (!Section(h[7], h[8], at, size, &nameLen)) return refuse("the name section");
    const std::size_t nameAt = at;
    at += nameLen;
    if (at != size) return refuse("bytes after the name section");
    if (nLinkFile >= kNetMaxLinkFile) return refuse("more than 10 slot-link files");
    std::vector<char> names(bytes + nameAt, bytes + nameAt + nameLen);
    Descramble(reinterpret_cast<uint8_t*>(names.data()), nameLen);
    HmmTable table;
    if (!ReadHmmTable(bytes + hmmAt, hmmLen, hmm_, dict_->m_mono, &table)) return -1;
    const uint8_t* data = bytes + dataAt;

    std::vector<std::unique_ptr<SlotLink>> added;
    std::vector<std::string> fullNames;
    _tamor_vi::CVByteReader t(bytes + tableAt, 8 * static_cast<std::size_t>(nLink));
    for (int32_t i = 0; i < nLink; ++i) {
        const int32_t nameOff = t.S32(), dataOff = t.S32();
        if (nameOff < 0 || static_cast<std::size_t>(nameOff) >= nameLen ||
            !std::memchr(names.data() + nameOff, 0, nameLen - static_cast<std::size_t>(nameOff)))
            return refuse("a link name outside the name section");
        const std::string full = names.data() + nameOff;
        // The name of a link is its two slot names with a space between, up slot first.
        const std::vector<std::string> two = Split(full, " ");
        if (two.size() != 2 || two[0].size() > kNetMaxName || two[1].size() > kNetMaxName)
            return refuse("a link name that is not two slot names");
        Slot* ends[2] = {nullptr, nullptr};
        for (int k = 0; k < 2; ++k) {
            // The word NULL stands for no slot, so "NULL $A" is a link that starts a sentence with
            // $A. Any other name must be a slot already loaded, which is why slot files are read
            // before link files.
            if (two[static_cast<std::size_t>(k)] == "NULL") continue;
            ends[k] = FindSlot(two[static_cast<std::size_t>(k)]);
            if (!ends[k]) return refuse("node!=NULL");
        }
        if (!ends[0] && !ends[1]) return refuse("a link from no slot to no slot");
        // A repeated link is not read again: the first one wins.
        const bool repeated = find(ends[0], ends[1], false) ||
                              std::any_of(added.begin(), added.end(), [&](const std::unique_ptr<SlotLink>& l) {
                                  return l && l->up == ends[0] && l->down == ends[1];
                              });
        if (repeated) {
            // The empty entry keeps added and fullNames in step, so the second loop can name the
            // repeated link. The warning waits until then, and a refused file gives none.
            added.push_back(nullptr);
            fullNames.push_back(full);
            continue;
        }
        auto link = std::make_unique<SlotLink>();
        link->up = ends[0];
        link->down = ends[1];
        link->fromFile = 1;
        if (dataOff < 0 || static_cast<std::size_t>(dataOff) > dataLen) return refuse("a link's data outside the data");
        _tamor_vi::CVByteReader d(data + dataOff, dataLen - static_cast<std::size_t>(dataOff));
        // The number of LINK tables is not in the file but follows from the up slot's tails, so
        // the file has to fit the very slots loaded here.
        const int nLinks = link->up ? link->up->m_nTail : 1;
        link->links.resize(static_cast<std::size_t>(nLinks));
        for (LINK& L : link->links) {
            const int32_t nUp = d.S32(), nDown = d.S32(), nNode = d.S32();
            // The counts are held against the bytes left before the vectors are sized. With 100
            // bytes left, 1 up and 2 down elements take 48, and 52 remain for up to 26 positions
            // of 2 bytes.
            if (!d.Ok() || nUp < 0 || nDown < 0 || nNode < 0 ||
                static_cast<uint64_t>(nUp) + static_cast<uint64_t>(nDown) > d.Remaining() / 16 ||
                static_cast<uint64_t>(nNode) * 2 > d.Remaining() - 16 * (static_cast<uint64_t>(nUp) + nDown))
                return refuse("a LINK past the link data");
            // An element takes 16 bytes: 4 passed over, the look-ahead, 2 passed over, the model's
            // table index and the start. Index 0 leaves the model empty.
            auto elems = [&](std::vector<LinkElem>* v, int32_t n, int32_t limit) {
                v->resize(static_cast<std::size_t>(n));
                for (LinkElem& e : *v) {
                    d.Skip(4);
                    e.info.lookAhead = d.U16();
                    d.Skip(2);
                    const uint32_t hm = d.U32();
                    e.start = d.S32();
                    if (hm != 0) {
                        if (hm >= table.entry.size() || !table.entry[hm].record) return false;
                        e.hmm = table.entry[hm];
                    }
                    // The start is a subscript into the next level: below nDown for up elements,
                    // below nNode for down elements. An element with nothing to point to therefore
                    // fails.
                    if (e.start < 0 || e.start >= limit) return false;
                }
                return true;
            };
            if (!elems(&L.upData, nUp, nDown) || !elems(&L.downData, nDown, nNode))
                return refuse("a link element's model or start out of range");
            L.downNodePos.resize(static_cast<std::size_t>(nNode));
            for (int16_t& p : L.downNodePos) {
                p = d.S16();
                // Positions are subscripts into the down slot's heads; a link that ends a sentence
                // has -1 in their place, as DoLink writes it.
                const bool ok = link->down ? (p >= 0 && p < link->down->m_nHead) : p == -1;
                if (!ok) return refuse("a head position outside the down slot's heads");
            }
        }
        added.push_back(std::move(link));
        fullNames.push_back(full);
    }
    int kept = 0;
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (!added[i]) {
            Report(WARNING, "NET::ReadSlotLink: already exists slotLink [%s], so ommit this", fullNames[i].c_str());
            continue;
        }
        links_.push_back(std::move(added[i]));
        ++kept;
    }
    if (kept > 0)
        ++nLinkFile;
    else
        ReportError(WARNING, "NET::ReadSlotLink: attention, no slotLink is loaded");
    return nLink;
}

// ---- grammar files ----

struct NET::Grammar {
    // Lines as BuildNetBytes leaves them: trimmed on the right and not empty, so the first and
    // last byte can be read without a test.
    std::vector<std::string> lines;
    // The next line to read. The functions that parse the grammar share it, so a definition of
    // several lines is used up by whoever reads it.
    std::size_t at = 0;
};

// Reads a portion's alternatives, one to a line, starting with the line after the one that holds
// the name. A bar at the end of an alternative says that more follow, a semicolon ends the list:
// the lines "turn|" and "go;" give "turn" and "go".
bool NET::ReadOnePort(Grammar& g, bool at, const std::string& name) {
    std::vector<Portion>& list = at ? at_ : percent_;
    if (name.size() > kNetMaxName) return Broken("a portion name over 63 bytes");
    if (FindPortion(name, at)) {
        Report(WARNING, "NET::ReadOnePort: already exists portion %s, so ommit this", name.c_str());
        return true;
    }
    Portion p;
    p.name = name;
    // An optional portion of the percent kind starts with an empty alternative, so ParsePortion
    // also makes the phrases that go without it. For at-sign portions the option is left to the
    // slot names, which ParseGramLine expands.
    if (!at && name.find("_OPT") != std::string::npos) {
        const char* empty = PoolAdd("");
        if (!empty) return Broken("the pool full");
        p.alts.push_back(empty);
    }
    for (;;) {
        if (g.at >= g.lines.size()) return Broken("pEd!=NULL");
        const std::string& line = g.lines[g.at++];
        // The last bar on the line counts, so earlier bars stay part of the text; a semicolon is
        // looked for if there is no bar. What stands behind the separator is dropped, and a line
        // with neither breaks the grammar.
        std::size_t sep = line.rfind('|');
        const bool more = sep != std::string::npos;
        if (!more) sep = line.rfind(';');
        if (sep == std::string::npos) return Broken("pEd!=NULL");
        const std::string text = TrimBoth(line.substr(0, sep));
        // An alternative with '#' in it is left out, yet its separator still decides whether the
        // list goes on.
        if (text.find('#') == std::string::npos) {
            if (at && static_cast<int>(p.alts.size()) >= kNetMaxAtAlt) return Broken("more than 50 alternatives");
            const char* s = PoolAdd(text);
            if (!s) return Broken("an alternative longer than a pool block, or the pool full");
            p.alts.push_back(s);
        }
        if (!more) break;
    }
    list.push_back(std::move(p));
    return true;
}

// Joins one alternative of each portion named in the text, in every combination, and adds the
// results as phrases. The names may be separated by blanks, tabs or commas, and each must be
// defined before the slot that uses it.
bool NET::ParsePortion(Slot* s, const std::string& text, int* added) {
    const std::vector<std::string> names = Split(text, " \t,");
    if (static_cast<int>(names.size()) > kNetMaxPortSeq) return Broken("more than 20 portions in a sequence");
    for (const std::string& n : names)
        if (n.find('%') == std::string::npos) return Broken("strstr(strArr[nPort],\"%\")!=NULL");
    std::vector<const Portion*> ports;
    for (const std::string& n : names) {
        const Portion* p = FindPortion(n, false);
        if (!p) {
            // A sequence of an undefined portion is a damaged grammar.
            Report(SERIOUS, "NET::ParsePortion: can't find the port %s in %s", n.c_str(), text.c_str());
            return Broken("a slot names a portion that is not defined");
        }
        // A portion whose alternatives were all left out yields no phrase, and so neither does a
        // sequence that holds it.
        if (p->alts.empty()) return true;
        ports.push_back(p);
    }
    if (ports.empty()) return true;
    std::size_t total = 1;
    for (const Portion* p : ports) {
        // Tested after each factor, so the product is refused while it is still small and cannot
        // overflow.
        total *= p->alts.size();
        if (total > kNetMaxCombination) return Broken("a portion sequence of too many combinations");
    }
    std::vector<std::size_t> pick(ports.size(), 0);
    // Counts through the picks like an odometer, the last portion fastest. With 2 and 3
    // alternatives the picks run 0 0, 0 1, 0 2, 1 0 and so on; after the sixth the carry passes
    // the first place, i is 0 and the loop ends.
    for (;;) {
        std::string phrase;
        std::vector<const char*> parts;
        for (std::size_t i = 0; i < ports.size(); ++i) {
            phrase += ports[i]->alts[pick[i]];
            parts.push_back(ports[i]->alts[pick[i]]);
        }
        // The alternatives are joined without a space between them. A combination of nothing but
        // empty alternatives is no phrase and is passed over.
        if (!phrase.empty() && !AddPhrase(s, phrase, true, added, &parts)) return false;
        std::size_t i = ports.size();
        while (i > 0 && ++pick[i - 1] == ports[i - 1]->alts.size()) pick[--i] = 0;
        if (i == 0) break;
    }
    return true;
}

// Reads on until one slot is finished, taking in the portions on the way. True with *built false
// means that the slot part is over; false means the grammar is refused.
bool NET::BuildOneSlot(Grammar& g, bool* built) {
    *built = false;
    while (g.at < g.lines.size()) {
        const std::string& line = g.lines[g.at++];
        // A '#' between definitions ends the slot part. The line is used up here, so ParseAll goes
        // on with the one after it.
        if (line.find('#') != std::string::npos) return true;
        const std::size_t eq = line.find('=');
        // Lines without '=' are passed over, which is also how the further alternatives of a
        // repeated definition go by.
        if (eq == std::string::npos) continue;
        const std::size_t pct = line.find('%');
        // A percent sign in front of the '=' makes the line a portion's definition. Behind it the
        // sign belongs to a slot whose first alternative is a portion sequence.
        if (pct != std::string::npos && pct < eq) {
            if (!ReadOnePort(g, false, TrimRight(line.substr(pct, eq - pct)))) return false;
            continue;
        }
        const std::size_t dol = line.find('$');
        if (dol == std::string::npos || dol > eq) continue;
        const std::string name = TrimRight(line.substr(dol, eq - dol));
        if (name.size() > kNetMaxName) return Broken("a slot name over 63 bytes");
        if (FindSlot(name)) {
            Report(WARNING, "NET::BuildOneSlot: already exists slot %s, so ommit this", name.c_str());
            continue;
        }
        auto s = std::make_unique<Slot>();
        s->name = name;
        s->SetFlags();
        // Unlike a portion, a slot has its first alternative on the line of its name, behind the
        // '='. Further ones follow one to a line, with the same bar and semicolon.
        std::string rest = line.substr(eq + 1);
        int added = 0;
        for (;;) {
            std::size_t sep = rest.rfind('|');
            const bool more = sep != std::string::npos;
            if (!more) sep = rest.rfind(';');
            if (sep == std::string::npos) return Broken("pEd!=NULL");
            const std::string alt = TrimBoth(rest.substr(0, sep));
            // A leading percent sign tells a sequence of portions from a phrase written out.
            if (!alt.empty() && alt[0] == '%') {
                if (!ParsePortion(s.get(), alt, &added)) return false;
            } else if (!AddPhrase(s.get(), alt, false, &added)) {
                return false;
            }
            if (!more) break;
            if (g.at >= g.lines.size()) return Broken("pEd!=NULL");
            rest = g.lines[g.at++];
        }
        if (!s->m_pHead) continue;  // only empty alternatives: the next definition instead
        if (!MarkTail(s.get())) return false;
        slots_.push_back(std::move(s));
        *built = true;
        return true;
    }
    return true;
}

// Adds one sequence of slots to a net tree, sharing its beginning with grams already there. An
// empty sequence, as when each optional slot was left out, adds nothing.
bool NET::AddGram(int tree, int gramId, const std::vector<std::string>& names) {
    if (names.empty()) return true;
    std::vector<Slot*> slots;
    for (const std::string& n : names) {
        Slot* s = FindSlot(n);
        if (!s) {
            // Every slot of a gram must be there (defined, and with some
            // pronunciation): a grammar that quietly lost a gram would hear
            // its commands as others.
            Report(SERIOUS, "NET::AddGram: can't find the slot %s", n.c_str());
            return Broken("a gram names a slot that is not there");
        }
        slots.push_back(s);
    }
    std::vector<SlotLink*> links;
    // A sequence of n slots needs n + 1 links: from the sentence start into the first slot,
    // between neighbours, and out of the last. For $A $B they are NULL to $A, $A to $B and $B to
    // NULL.
    for (std::size_t j = 0; j <= slots.size(); ++j) {
        SlotLink* l = find(j ? slots[j - 1] : nullptr, j < slots.size() ? slots[j] : nullptr, true);
        if (!l) {
            Report(SERIOUS, "NET::AddGram: can't link the slot %s", names[std::min(j, slots.size() - 1)].c_str());
            return true;
        }
        links.push_back(l);
    }
    if (!netTree[tree]) netTree[tree] = &slotNodes_.emplace_back();
    SlotNode* cur = netTree[tree];
    for (std::size_t j = 0; j < slots.size(); ++j) {
        const bool lastSlot = j + 1 == slots.size();
        SlotNode* last = nullptr;
        SlotNode* next = nullptr;
        // A node is shared if it stands for the same link and already has a child. The last slot
        // gets a fresh node for its own tail info. So after $A $B, the gram $A $B $C shares the
        // node of $A but makes a second one for $B.
        for (SlotNode* c = cur->child; c; c = c->sibl) {
            last = c;
            if (!lastSlot && c->link == links[j] && c->child) {
                next = c;
                break;
            }
        }
        if (!next) {
            next = &slotNodes_.emplace_back();
            next->link = links[j];
            if (last) {
                next->sibl = last->sibl;
                last->sibl = next;
            } else {
                cur->child = next;
            }
        }
        cur = next;
    }
    // The nodes carry the first n links, and the closing link to the end of the sentence is kept
    // here with the gram's number.
    TailInfo* ti = &tailInfos_.emplace_back();
    ti->m_gramID = static_cast<int16_t>(gramId);
    ti->endLink = links.back();
    cur->tail = ti;
    return true;
}

// Expands one gram line into slot sequences, first over the alternatives of its at-sign portions
// and then over the optional slots. The sequences made from a line share its gramId.
bool NET::ParseGramLine(Grammar&, const std::string& body, int tree, int gramId) {
    const std::vector<std::string> tokens = Split(body, " \t\r\n");
    if (static_cast<int>(tokens.size()) > kNetMaxGramToken) return Broken("more than 30 tokens in a gram line");
    std::vector<std::vector<std::string>> alts;
    std::size_t total = 1;
    for (const std::string& t : tokens) {
        // A slot token is a list of one alternative, so slots and portions go through the same
        // counting below.
        if (t[0] == '$') {
            alts.push_back({t});
        } else if (t[0] == '@') {
            const Portion* p = FindPortion(t, true);
            if (!p) return Broken("port!=NULL");
            if (p->alts.empty()) return true;
            alts.emplace_back(p->alts.begin(), p->alts.end());
        } else {
            return Broken("*pSt=='@'");
        }
        total *= alts.back().size();
        if (total > kNetMaxCombination) return Broken("a gram line of too many combinations");
    }
    if (alts.empty()) return true;
    std::vector<std::size_t> pick(alts.size(), 0);
    for (;;) {
        std::string joined;
        // The picked alternatives are joined and split again, because one alternative of a portion
        // may name several slots or none.
        for (std::size_t i = 0; i < alts.size(); ++i) joined += (i ? " " : "") + alts[i][pick[i]];
        const std::vector<std::string> names = Split(joined, " \t");
        if (static_cast<int>(names.size()) > kNetMaxGramToken) return Broken("more than 30 slots in a gram");
        std::vector<std::size_t> optAt;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i].find("_OPT") != std::string::npos) optAt.push_back(i);
        const std::size_t k = optAt.size();
        // The number of optional slots is limited before the shift, which keeps 1 << k and the
        // product within range. The limit takes in both the alternatives and the choices of
        // optional slots.
        if (k > 16 || total * (std::size_t{1} << k) > kNetMaxCombination)
            return Broken("a gram line of too many combinations");
        // Each bit stands for one optional slot, and the run starts with all of them present. For
        // $A $B_OPT $C, mask 1 gives $A $B_OPT $C and mask 0 gives $A $C.
        for (long mask = (1L << k) - 1; mask >= 0; --mask) {
            std::vector<std::string> gram;
            std::size_t bit = 0;
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (bit < k && optAt[bit] == i) {
                    if (mask & (1L << bit)) gram.push_back(names[i]);
                    ++bit;
                } else {
                    gram.push_back(names[i]);
                }
            }
            for (const std::string& n : gram) Print("%s ", n.c_str());
            Print("\n");
            // Counted over the whole grammar, since many lines that each pass their own limit
            // could still add up to too much.
            if (++gramsMade_ > kNetMaxGrams) return Broken("a grammar of too many grams");
            if (!AddGram(tree, gramId, gram)) return false;
        }
        // Adds 2 to the power k for this combination: two combinations with one optional slot each
        // make 4. A choice that leaves no slot is counted too, though AddGram adds nothing for it.
        realGrams += static_cast<int>(std::size_t{1} << k);
        std::size_t i = alts.size();
        while (i > 0 && ++pick[i - 1] == alts[i - 1].size()) pick[--i] = 0;
        if (i == 0) break;
    }
    return true;
}

// Reads the definitions first and the gram lines after, since AddGram refuses a slot that does not
// exist yet.
bool NET::ParseAll(Grammar& g) {
    bool built = true;
    while (built)
        if (!BuildOneSlot(g, &built)) return false;
    // The trees of an earlier grammar are dropped, while its slots, links and portions stay and
    // can be named by this one. The same goes for slots read from files.
    nNetTree = 0;
    m_currNetTreeID = 0;
    gramsMade_ = 0;
    std::fill(std::begin(netTree), std::end(netTree), nullptr);
    int tree = 0, treeReal = 0, treeLines = 0, totalReal = 0, totalLines = 0;
    // Ends the tree in progress: it gets a root even if no gram went into it, its counts join the
    // totals, and the next index becomes current.
    auto close = [&]() {
        if (tree >= kNetMaxTree) return Broken("more than 10 net trees");
        if (!netTree[tree]) netTree[tree] = &slotNodes_.emplace_back();
        Print("netTree %d, add real gram: %d\n", tree, treeReal);
        Print("netTree %d, output gram  : %d\n\n", tree, treeLines);
        totalReal += treeReal;
        totalLines += treeLines;
        nNetTree = ++tree;
        treeReal = treeLines = 0;
        return true;
    };
    bool open = false;
    while (g.at < g.lines.size()) {
        const std::string& line = g.lines[g.at++];
        // In the gram part a line starting with '#' is passed over, unless it also ends in '#',
        // which closes the tree. A line of a single '#' meets both tests and closes it too.
        if (line[0] == '#') {
            if (line.back() == '#') {
                if (!close()) return false;
                open = false;
            }
            continue;
        }
        const std::size_t eq = line.find('='), atSign = line.find('@');
        // At-sign portions may be defined between gram lines, and have to come before the line
        // that uses them.
        if (eq != std::string::npos && atSign != std::string::npos && atSign < eq) {
            if (!ReadOnePort(g, true, TrimRight(line.substr(atSign, eq - atSign)))) return false;
            continue;
        }
        const std::size_t st = line.find('(');
        const std::size_t ed = st == std::string::npos ? st : line.find(')', st);
        if (st == std::string::npos || ed == std::string::npos) return Broken("pSt!=NULL && pEd!=NULL");
        // Tested before ParseGramLine, which leads to netTree[tree] in AddGram; past the limit
        // that would lie outside the array.
        if (tree >= kNetMaxTree) return Broken("more than 10 net trees");
        open = true;
        // ParseGramLine adds to this member, so it serves as the count of one line here and
        // receives the total after the loop.
        realGrams = 0;
        if (!ParseGramLine(g, line.substr(st + 1, ed - st - 1), tree, treeLines)) return false;
        treeReal += realGrams;
        ++treeLines;
    }
    // The last tree needs no closing line. If one was there, open is false and no empty tree is
    // added after it.
    if (open && !close()) return false;
    realGrams = totalReal;
    outputGrams = totalLines;
    Print("\ntotal netTree num  : %d\n", nNetTree);
    Print("total add real gram: %d\n", totalReal);
    Print("total output gram  : %d\n", totalLines);
    Print("total find slots   : %d\n", static_cast<int>(slots_.size()));
    Print("total find slotlink: %d\n", static_cast<int>(links_.size()));
    Print("total product hmm  : %d\n\n", hmm_->RecordCount());
    return true;
}

int NET::BuildNet(const char* path) {
    std::vector<uint8_t> bytes;
    if (!ReadFileReported(path, "NET::BuildNet: Can't open ", &bytes)) return V_FAIL(0, "%s: cannot be opened", path);
    // Returns 0 both for a refused file and for a grammar without gram lines; the thread's last
    // failure tells the two apart.
    if (!ModelCheckHolds(bytes, path)) return 0;
    const unsigned long serial = _tamor_vi::VLastFailure().serial;
    const int r = BuildNetBytes(bytes.data(), bytes.size());
    // 0 without a refusal is a grammar that yields no sentence.
    return r == 0 && _tamor_vi::VLastFailure().serial != serial ? Refused(0, path, serial) : r;
}

int NET::BuildNetBytes(const uint8_t* bytes, std::size_t size) {
    // The comma drops Broken's result and makes the return value 0.
    if (!hmm_ || !dict_ || !hmm_->Loaded()) return Broken("no model set for the grammar"), 0;
    if (size < kNetPreamble) return Broken("a grammar file shorter than its preamble"), 0;
    // The text starts right behind the preamble and is descrambled in the copy, so the caller's
    // bytes stay unchanged.
    std::string text(reinterpret_cast<const char*>(bytes) + kNetPreamble, size - kNetPreamble);
    Descramble(reinterpret_cast<uint8_t*>(text.data()), text.size());
    text.resize(std::strlen(text.c_str()));  // the text ends at its first zero byte
    // A grammar is UTF-8 text in lines: any other byte is damage, which
    // would otherwise drop or change commands quietly.
    if (!IsGrammarText(text)) return Broken("a grammar that is not UTF-8 text (a damaged file?)"), 0;
    Grammar g;
    for (std::size_t a = 0; a < text.size();) {
        std::size_t e = text.find('\n', a);
        if (e == std::string::npos) e = text.size();
        std::string line = text.substr(a, e - a);
        a = e + 1;
        // The carriage return is taken off where a line feed follows it. The length is tested
        // before trailing blanks go, so they count towards the limit.
        if (!line.empty() && line.back() == '\r' && e < text.size()) line.pop_back();
        if (line.size() > kNetMaxLine) return Broken("a grammar line over 255 bytes"), 0;
        line = TrimRight(line);
        if (!line.empty()) g.lines.push_back(line);
    }
    // A refused file leaves the network as it was.
    const std::size_t nSlots = slots_.size(), nLinks = links_.size(), nPct = percent_.size(), nAt = at_.size();
    // Sizes are enough to go back to, because ParseAll appends to these containers. It clears
    // netTree before it adds grams, so the nodes of earlier trees are not altered and a copy of
    // the root pointers restores them.
    const std::size_t nBlocks = pool_.size(), used = poolUsed_, poolBytes = poolBytes_, nNodes = slotNodes_.size(),
                      nTails = tailInfos_.size();
    SlotNode* trees[kNetMaxTree];
    std::copy(std::begin(netTree), std::end(netTree), trees);
    const int oldTrees = nNetTree, oldCurr = m_currNetTreeID, oldReal = realGrams, oldOut = outputGrams;
    if (!ParseAll(g)) {
        // The links go before the slots they point to, and the pool's fill mark goes back with its
        // blocks, so the next text is written over what the refused grammar left in the last kept
        // block.
        links_.resize(nLinks);
        slots_.resize(nSlots);
        percent_.resize(nPct);
        at_.resize(nAt);
        pool_.resize(nBlocks);
        poolUsed_ = used;
        poolBytes_ = poolBytes;
        slotNodes_.resize(nNodes);
        tailInfos_.resize(nTails);
        std::copy(std::begin(trees), std::end(trees), netTree);
        nNetTree = oldTrees;
        m_currNetTreeID = oldCurr;
        realGrams = oldReal;
        outputGrams = oldOut;
        ReportError(SERIOUS, "NET::BuildNet: the grammar is refused");
        return 0;
    }
    // outputGrams counts gram lines, not trees: a grammar that has trees but not one gram line
    // gives 0.
    return outputGrams > 0 ? 1 : 0;
}

// Calls fn with the word texts of a slot until it returns true, and tells whether it did. It
// serves slots built here as well as those read from files; for language-model words lm supplies
// the text.
bool AnySlotWord(const Slot& slot, const LM* lm, const std::function<bool(const char*)>& fn) {
    // The forward part only: below a word's own node lies the shared tail.
    std::function<bool(const LexiNode*)> walk = [&](const LexiNode* n) {
        for (; n; n = n->sibl) {
            // A word's node is not followed further down. A language-model word without lm or
            // without a text is passed over, and the walk goes on with its sibling.
            if (n->phrase) {
                if (fn(n->phrase)) return true;
            } else if (n->lmWord) {
                const char* t = lm ? lm->WordText(n->lmWord) : nullptr;
                if (t && fn(t)) return true;
            } else if (walk(n->child)) {
                return true;
            }
        }
        return false;
    };
    // The walk starts below the heads: AddOnePron puts the phrase on the second node of a
    // pronunciation or later, so a head has no word of its own.
    for (const LexiNode* h : slot.heads)
        if (walk(h->child)) return true;
    return false;
}

}  // namespace easr
