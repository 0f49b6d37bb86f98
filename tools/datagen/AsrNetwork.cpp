/*
 * Turns grammar texts, slot trees and slot links into the byte layouts of the recogniser's network
 * files. For a city, WriteAsrCitySlots loads the models and AsrSlotFilesOf builds the place slot
 * in a net, ties its nodes to language model words and hands slots and links to the two byte
 * writers. Each writer gathers its sections apart, puts a preamble and their offsets before them
 * and stamps the check last. Nodes and models are numbered from 1, so that 0 can mean none. The
 * main grammar and AsrGramSamples have to change together, as samples name grams by position.
 */
#include "tools/datagen/AsrNetwork.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "asr/HMMMap.h"
#include "asr/MemPool.h"
#include "asr/ModelCheck.h"
#include "asr/PRONDICT.h"
#include "asr/Scramble.h"
#include "asr/USER.h"
#include "tools/datagen/AsrAcousticModel.h"
#include "tools/datagen/AsrLexicon.h"
#include "vi/com/util/ByteLayout.h"

namespace tamor_datagen {

// The main grammar text spells this same name in its grams without defining it there; the two have
// to stay equal for the city's slot to fill that place.
const char* const kAsrPlaceSlot = "$PLACE_CORE_LM_LOOP";

namespace {

using _tamor_vi::CVByteWriter;
using easr::LexiNode;

// The text is padded with zeros to kNetPreamble bytes, so what follows starts at a fixed position.
// The text must not be longer than that.
void NetworkPreamble(CVByteWriter* w, const char* text) {
    std::vector<uint8_t> p(easr::kNetPreamble, 0);
    std::memcpy(p.data(), text, std::strlen(text));
    w->Bytes(p.data(), p.size());
}

// The closing zero is scrambled too, so a reader has to descramble a byte before testing it for
// the end of the text. An empty string still adds one byte.
void AppendScrambled(std::vector<uint8_t>* out, const std::string& s) {
    for (unsigned char c : s) out->push_back(easr::ScrambleByte(c));
    out->push_back(easr::ScrambleByte(0));
}

// The model records of the nodes and elements, numbered from 1.
struct ModelTable {
    std::map<const easr::HmmRecord*, uint32_t> index;
    std::vector<const easr::HmmRecord*> order;
    // Gives a record's number, adding it on first sight, or 0 for a handle without a record. The
    // size is taken after the push, so the first record gets 1.
    uint32_t Of(const easr::HmmHandle& h) {
        if (!h.record) return 0;
        auto it = index.find(h.record);
        if (it != index.end()) return it->second;
        order.push_back(h.record);
        return index[h.record] = static_cast<uint32_t>(order.size());
    }
    std::vector<uint8_t> Bytes() const {
        CVByteWriter w;
        // These zeros hold the place of number 0, which Of gives for no model.
        w.Zeros(12);
        for (const easr::HmmRecord* r : order) {
            for (int16_t s : r->state) w.S16(s);
            w.U8(r->left);
            w.U8(r->middle);
            w.U8(r->right);
            w.U8(r->last == 3 ? 3 : 0);
        }
        return w.Take();
    }
};

// The header's start and end words of consecutive sections.
void Sections(CVByteWriter* w, const std::vector<std::size_t>& sizes) {
    std::size_t at = 0;
    for (std::size_t s : sizes) {
        w->S32(static_cast<int32_t>(at));
        at += s;
        w->S32(static_cast<int32_t>(at));
    }
}

}  // namespace

// Alternatives are parted by "|" and closed by ";", and a line such as "#0#" closes a net tree.
// The order of the grams within a tree matters: putting one in the middle shifts the positions
// that AsrGramSamples uses for those after it.
const std::string& AsrMainGrammarText() {
    static const std::string t =
        "%QING_OPT =\n"
        "请|\n"
        "我要;\n"
        "%NAVI =\n"
        "导航;\n"
        "$SIL = sil;\n"
        "$NAVI = %QING_OPT %NAVI;\n"
        "$DAO_OPT = 到|\n"
        "去;\n"
        "$SEARCH = 搜索|\n"
        "找;\n"
        "$HOME = 回家;\n"
        "$OFFICE = 去公司|\n"
        "到公司;\n"
        "$NEAR = 附近|\n"
        "周边;\n"
        "$DE_OPT = 的;\n"
        "$CANCEL = 取消;\n"
        "$FILLER_GBG = 了;\n"
        "# grams: the place names come from the city's slot file\n"
        "# net tree 0: a whole command\n"
        "( $SIL $NAVI $SIL )\n"
        "( $SIL $NAVI $DAO_OPT $PLACE_CORE_LM_LOOP $SIL )\n"
        "( $SIL $SEARCH $SIL )\n"
        "( $SIL $SEARCH $PLACE_CORE_LM_LOOP $SIL )\n"
        "( $SIL $HOME $SIL )\n"
        "( $SIL $OFFICE $SIL )\n"
        "( $SIL $NEAR $SIL )\n"
        "( $SIL $NEAR $DE_OPT $PLACE_CORE_LM_LOOP $SIL )\n"
        "( $SIL $PLACE_CORE_LM_LOOP $NEAR $SIL )\n"
        "( $SIL $CANCEL $SIL )\n"
        "#0#\n"
        "# net tree 1: the target of a pending command, or a cancel\n"
        "( $SIL $PLACE_CORE_LM_LOOP $SIL )\n"
        "( $SIL $NEAR $DE_OPT $PLACE_CORE_LM_LOOP $SIL )\n"
        "( $SIL $CANCEL $SIL )\n"
        "#1#\n"
        "# net tree 2: a place, a filler, or a cancel\n"
        "@ANSWER =\n"
        "$PLACE_CORE_LM_LOOP|\n"
        "$DAO_OPT $PLACE_CORE_LM_LOOP;\n"
        "( $SIL @ANSWER $SIL )\n"
        "( $SIL $FILLER_GBG $SIL )\n"
        "( $SIL $CANCEL $SIL )\n"
        "#2#\n";
    return t;
}

// The garbage grammar: any run of the dictionary's syllables, or a filler,
// between silences. One character per syllable it can be read as, so that
// every syllable is there once.
const std::string& AsrGarbageGrammarText() {
    static const std::string t = [] {
        std::set<std::string> seen;
        std::vector<std::string> chars;
        for (const AsrEntry& e : AsrDictionary()) {
            // Only single characters beyond ASCII go on, so letters, digits and whole words stay
            // out and syllables[0] is the character's syllable.
            if (static_cast<unsigned char>(e.word[0]) < 0x80 || Utf8Chars(e.word).size() != 1) continue;
            bool fresh = false;
            // The insert stands before the || so that it runs for each reading, even once one was
            // new. A character is kept when at least one of its readings adds a syllable; among
            // characters with the same single syllable the first in the dictionary wins.
            for (const AsrReading& r : e.readings) fresh = seen.insert(r.syllables[0]).second || fresh;
            if (fresh) chars.push_back(e.word);
        }
        std::string g = "$SIL = sil;\n$FILLER_GBG = 了|\n的;\n$SYLLABLE_GBG_LOOP = ";
        // The last character closes the list with ";", the others go on with "|".
        for (std::size_t i = 0; i < chars.size(); ++i) g += chars[i] + (i + 1 < chars.size() ? "|\n" : ";\n");
        g += "#\n( $SIL $SYLLABLE_GBG_LOOP $SIL )\n( $SIL $FILLER_GBG $SIL )\n#0#\n";
        return g;
    }();
    return t;
}

// The preamble stays readable and only the text is scrambled. Unlike AppendScrambled no closing
// zero is added, so the text runs to the end of the bytes. The check is stamped once these are
// complete.
std::vector<uint8_t> AsrGrammarBytes(const std::string& text) {
    CVByteWriter w;
    NetworkPreamble(&w, "tamor-navi grammar");
    std::vector<uint8_t> b = w.Take();
    for (unsigned char c : text) b.push_back(easr::ScrambleByte(c));
    easr::StampModelCheck(&b);
    return b;
}

// The first two numbers are the net tree and the gram's position in it, both from 0: {0, 4} is the
// fifth gram of tree 0, the one with $HOME. "<place>" stands where the gram has the place slot.
const std::vector<AsrGramSample>& AsrGramSamples() {
    static const std::vector<AsrGramSample> s = {
        {0, 1, {"导航", "到", "<place>"}},
        {0, 0, {"导航"}},
        {0, 2, {"搜索"}},
        {0, 3, {"搜索", "<place>"}},
        {0, 4, {"回家"}},
        {0, 5, {"去公司"}},
        {0, 6, {"附近"}},
        {0, 7, {"附近", "的", "<place>"}},
        {0, 8, {"<place>", "附近"}},
        {0, 9, {"取消"}},
        {1, 0, {"<place>"}},
        {1, 1, {"周边", "<place>"}},
        {1, 2, {"取消"}},
        {2, 0, {"到", "<place>"}},
        {2, 1, {"了"}},
        {2, 2, {"取消"}},
    };
    return s;
}

// Replaces each phrase in the slot by its word number in the language model and fills in the
// look-ahead values. When a word is missing it returns false with the nodes before it already
// changed, so the slot is not fit for writing then.
bool AsrMarkLmSlot(easr::Slot* slot, easr::LM& lm, std::string* error) {
    // 255 marks a node without a look-ahead value. Real values are held to 254 below, so the two
    // cannot be mixed up.
    for (LexiNode& n : slot->own) n.info.lookAhead = 255;
    for (LexiNode& n : slot->own) {
        if (!n.phrase) continue;
        int word = 0;
        // Word numbers start at 1, so 0 can mean not found, and the loop ends at the first match.
        for (int w = 1; w <= lm.m_nWd && !word; ++w)
            if (const char* t = lm.WordText(w); t && std::strcmp(t, n.phrase) == 0) word = w;
        if (!word) {
            if (error) *error = std::string("the language model has no word ") + n.phrase;
            return false;
        }
        n.lmWord = word;
        // AsrSlotFileBytes writes a phrase before it considers lmWord, so the phrase has to go for
        // the number to reach the file.
        n.phrase = nullptr;
        // StartBigram is asked with the number less one. A value of 300 would be kept as 254.
        n.info.lookAhead = std::min<uint16_t>(254, lm.StartBigram(word - 1));
    }
    // A node before its word's own node looks ahead to the cheapest word below.
    std::function<uint16_t(LexiNode*)> ahead = [&](LexiNode* n) -> uint16_t {
        if (n->lmWord) return n->info.lookAhead;
        uint16_t best = 254;
        for (LexiNode* c = n->child; c; c = c->sibl) best = std::min(best, ahead(c));
        return n->info.lookAhead = best;
    };
    for (LexiNode* h : slot->heads) ahead(h);
    return true;
}

// Numbers the nodes of all slots in one sequence, then writes one fixed-size record per node with
// numbers in place of pointers. Returns no bytes when a tree and its slot disagree on the node
// count.
std::vector<uint8_t> AsrSlotFileBytes(const std::vector<const easr::Slot*>& slots, std::string* error) {
    // Nodes numbered from 1, slot after slot, each tree from its root.
    std::map<const LexiNode*, int32_t> index;
    // The null entry takes number 0, so order.size() is the next free number and the first slot
    // starts at 1.
    std::vector<const LexiNode*> order{nullptr};
    std::vector<int32_t> first;
    for (const easr::Slot* s : slots) {
        first.push_back(static_cast<int32_t>(order.size()));
        std::deque<const LexiNode*> todo{s->m_pHead};
        while (!todo.empty()) {
            const LexiNode* n = todo.front();
            todo.pop_front();
            // Null pointers are queued freely and dropped here. A node reached by several paths,
            // such as a shared link target, keeps its first number.
            if (!n || index.count(n)) continue;
            index[n] = static_cast<int32_t>(order.size());
            order.push_back(n);
            todo.push_back(n->child);
            todo.push_back(n->sibl);
            todo.push_back(n->link);
        }
        // With a first number of 1 and 8 entries in order, the slot must claim 7 nodes. A node
        // already numbered for an earlier slot is not counted again and makes this fail.
        if (static_cast<int>(order.size()) - first.back() != s->m_nNode) {
            if (error) *error = s->name + ": the tree does not hold the slot's node count";
            return {};
        }
    }
    const int32_t count = static_cast<int32_t>(order.size());
    ModelTable models;
    std::vector<uint8_t> phrase{easr::ScrambleByte(0)};  // offset 0 is never a text
    CVByteWriter nodes;
    // A node record is 24 bytes, so with an empty record 0 node i starts at 24 * i.
    nodes.Zeros(24);
    for (int32_t i = 1; i < count; ++i) {
        const LexiNode* n = order[static_cast<std::size_t>(i)];
        nodes.S32(n->child ? index[n->child] : 0);
        nodes.S32(n->sibl ? index[n->sibl] : 0);
        // One word serves three uses: a tail leaf gives its tail index, a packed handle its own
        // value, and other nodes a number from the model table.
        if (n->IsTailLeaf())
            nodes.S32(n->tailIndex);
        else if (n->hmm.IsPacked())
            nodes.U32(n->hmm.packed);
        else
            nodes.U32(models.Of(n->hmm));
        if (n->phrase) {
            // Phrase offsets are raised by count, which is above every node number, to keep them
            // apart from links: with 10 nodes count is 11, and a phrase at offset 1 is written as
            // 12. The offset must be taken before the text is appended.
            nodes.S32(count + static_cast<int32_t>(phrase.size()));
            AppendScrambled(&phrase, n->phrase);
        } else if (n->lmWord) {
            nodes.S32(n->lmWord);
        } else {
            nodes.S32(n->link ? index[n->link] : 0);
        }
        nodes.U32(0);
        nodes.U16(n->info.lookAhead);
        nodes.S16(0);
    }
    std::vector<uint8_t> names;
    CVByteWriter table;
    // Five words per slot. The name offset is read before the name is added, so it points at the
    // name's first byte.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const easr::Slot* s = slots[i];
        table.S32(first[i]);
        table.S32(static_cast<int32_t>(names.size()));
        table.S32(s->m_nHead);
        table.S32(s->m_nTail);
        table.S32(s->m_nNode);
        AppendScrambled(&names, s->name);
    }
    const std::vector<uint8_t> hmm = models.Bytes();
    CVByteWriter w;
    NetworkPreamble(&w, "tamor-navi slots");
    w.S32(static_cast<int32_t>(slots.size()));
    w.S32(0);
    w.S32(0);
    // The slot table lies between this header and the nodes but is not among the sections, so the
    // offsets start after it. The sections must be written below in the order listed here.
    Sections(&w, {nodes.Pos(), phrase.size(), hmm.size(), names.size()});
    w.Bytes(table.Data().data(), table.Pos());
    w.Bytes(nodes.Data().data(), nodes.Pos());
    w.Bytes(phrase.data(), phrase.size());
    w.Bytes(hmm.data(), hmm.size());
    w.Bytes(names.data(), names.size());
    std::vector<uint8_t> b = w.Take();
    easr::StampModelCheck(&b);
    return b;
}

// Writes the joins between slots, with the models they use, in the same style as the slot file.
// The table gives each link the start of its name and of its data; the data ends where the next
// link's begins.
std::vector<uint8_t> AsrSlotLinkFileBytes(const std::vector<const easr::SlotLink*>& links, std::string* error) {
    ModelTable models;
    CVByteWriter data, table;
    std::vector<uint8_t> names;
    for (const easr::SlotLink* l : links) {
        // One missing side is allowed and is named "NULL", as in "NULL $PLACE_CORE_LM_LOOP" for
        // the way into the slot. With both missing there is nothing to join.
        if (!l->up && !l->down) {
            if (error) *error = "a link from no slot to no slot";
            return {};
        }
        table.S32(static_cast<int32_t>(names.size()));
        table.S32(static_cast<int32_t>(data.Pos()));
        AppendScrambled(&names, (l->up ? l->up->name : "NULL") + " " + (l->down ? l->down->name : "NULL"));
        for (const easr::LINK& L : l->links) {
            data.S32(L.nUpData());
            data.S32(L.nDownData());
            data.S32(L.nDownNode());
            // Up elements come before down elements, both in the same 16-byte form, and the node
            // positions follow as 16-bit values.
            for (const auto* v : {&L.upData, &L.downData})
                for (const easr::LinkElem& e : *v) {
                    data.U32(0);
                    data.U16(e.info.lookAhead);
                    data.S16(0);
                    data.U32(models.Of(e.hmm));
                    data.S32(e.start);
                }
            for (int16_t p : L.downNodePos) data.S16(p);
        }
    }
    const std::vector<uint8_t> hmm = models.Bytes();
    CVByteWriter w;
    NetworkPreamble(&w, "tamor-navi slot links");
    w.S32(static_cast<int32_t>(links.size()));
    w.S32(0);
    w.S32(0);
    Sections(&w, {data.Pos(), hmm.size(), names.size()});
    w.Bytes(table.Data().data(), table.Pos());
    w.Bytes(data.Data().data(), data.Pos());
    w.Bytes(hmm.data(), hmm.size());
    w.Bytes(names.data(), names.size());
    std::vector<uint8_t> b = w.Take();
    easr::StampModelCheck(&b);
    return b;
}

std::set<std::string> AsrSlotWords(const easr::Slot& slot, const easr::LM* lm) {
    std::set<std::string> out;
    // The callback answers false each time so that the search goes on past the first word; the set
    // then drops repeats.
    easr::AnySlotWord(slot, lm, [&](const char* t) {
        out.insert(t);
        return false;
    });
    return out;
}

// Builds the slot and its links in the net and writes both files into memory. Without a language
// model the nodes keep their phrases. The outputs can be filled even when the result is false, so
// only the result tells whether to use them.
bool AsrSlotFilesOf(easr::NET& net, const std::string& name, const std::vector<std::string>& phrases, easr::LM* lm,
                    std::vector<uint8_t>* slotFile, std::vector<uint8_t>* linkFile, std::string* error,
                    const std::vector<std::string>& placeNames) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    easr::Slot* slot = net.AddTextSlot(name, phrases);
    if (!slot) return fail(name + ": the phrases cannot be pronounced");
    if (lm && !AsrMarkLmSlot(slot, *lm, error)) return false;
    std::vector<const easr::Slot*> slots = {slot};
    // The place names form a second slot in the slot file. It is not marked with language model
    // words and gets no links.
    if (!placeNames.empty()) {
        const easr::Slot* names = net.AddTextSlot(easr::kPlaceNamesSlot, placeNames);
        if (!names) return fail(std::string(easr::kPlaceNamesSlot) + ": the place names cannot be pronounced");
        slots.push_back(names);
    }
    std::vector<const easr::SlotLink*> links;
    using Ends = std::pair<easr::Slot*, easr::Slot*>;
    // The three links lead into the slot, out of it, and from its end back to its start, so that
    // one place can follow another.
    for (const Ends& ends : {Ends{nullptr, slot}, Ends{slot, nullptr}, Ends{slot, slot}}) {
        const easr::SlotLink* l = net.find(ends.first, ends.second, true);
        if (!l) return fail(name + ": a link cannot be made");
        links.push_back(l);
    }
    *slotFile = AsrSlotFileBytes(slots, error);
    *linkFile = AsrSlotLinkFileBytes(links, error);
    // Both writers have run by now; an empty result from either one means failure.
    return !slotFile->empty() && !linkFile->empty();
}

// Builds the models from generated bytes in memory, without files. The dictionary has to be read
// first, because the acoustic model is read against its m_mono.
bool LoadAsrModelSet(AsrModelSet* set, uint64_t seed, std::string* error) {
    const std::vector<unsigned char> dict = AsrDictionaryBytes(AsrDictionary(), error);
    if (dict.empty() || set->dict.ReadBytes(dict.data(), dict.size()) != 1) {
        // A reason already given by AsrDictionaryBytes is kept; the general one is set only when
        // there is none.
        if (error && error->empty()) *error = "the dictionary cannot be read";
        return false;
    }
    set->user.ReadText("肯德基\t" + UserPronText(AsrReading{{"ken", "de", "ji"}}) + "\n");
    const std::vector<uint8_t> model = AsrAcousticModelBytes(seed), map = AsrStateMapBytes();
    if (!set->hmm.ReadBytes(model.data(), model.size(), map.data(), map.size(), &set->dict.m_mono)) {
        if (error) *error = "the model cannot be read";
        return false;
    }
    return true;
}

// Makes a city's two slot files from the models in navi0 and the city's language model. Each model
// is read before the net is built, and both byte arrays are complete before a file is written.
bool WriteAsrCitySlots(const std::string& navi0, const std::string& lmPath, const std::vector<std::string>& places,
                       const std::string& cbPath, const std::string& ccPath, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // The pools come before the recogniser's objects are made and read.
    if (!easr::MemPool::AddStandardPools()) return fail("no memory for the recogniser's pools");
    easr::PRONDICT dict;
    easr::USER user;
    easr::HMMMap hmm;
    easr::LM lm;
    if (dict.Read((navi0 + "/f_5.asr").c_str()) != 1) return fail(navi0 + "/f_5.asr: the dictionary cannot be read");
    // The result is not looked at, so the user words do not decide whether the slots can be made.
    user.Read((navi0 + "/f_6.txt").c_str());
    if (!hmm.Read((navi0 + "/f_3.asr").c_str(), (navi0 + "/f_4.asr").c_str(), &dict.m_mono))
        return fail(navi0 + "/f_3.asr: the model cannot be read");
    if (lm.Read(lmPath.c_str()) != 1) return fail(lmPath + ": the language model cannot be read");
    easr::NET net;
    net.statOut = nullptr;
    net.SetHMMSet(&hmm, &dict, &user);
    std::vector<std::string> words;
    for (int w = 1; w <= lm.m_nWd; ++w) {
        const std::string t = lm.WordText(w) ? lm.WordText(w) : "";
        // The sentence marks are no places and stay out, as do numbers without a text. Since the
        // words come from the model itself, AsrMarkLmSlot finds each of them there again.
        if (!t.empty() && t != "<s>" && t != "</s>") words.push_back(t);
    }
    std::vector<uint8_t> cb, cc;
    if (!AsrSlotFilesOf(net, kAsrPlaceSlot, words, &lm, &cb, &cc, error, places)) return fail(lmPath + ": " + *error);
    // The link file is not tried when the slot file fails; when only the link file fails, the new
    // slot file is already in place.
    return WriteAsrFile(cbPath, cb, error) && WriteAsrFile(ccPath, cc, error);
}

}  // namespace tamor_datagen
