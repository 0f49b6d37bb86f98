/*
 * Builds the binary tables a speech recogniser scores frames with, and the decision trees that
 * turn a phone in its context into a tied state. ModelShell lays out a zeroed file with its head;
 * the pseudo-random, given-table and trained builders fill the same sections, then Checked stamps
 * the bytes. Training renders sentences, runs them through the real front end, labels the frames
 * with AsrFrameStates and turns them into levels and prototypes. State numbers come from the trees
 * of AsrStateMapBytes, so after a change to the trees the model must be trained again. A builder
 * that fails returns no bytes.
 */
#include "tools/datagen/AsrAcousticModel.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "asr/HMMMap.h"
#include "asr/ModelCheck.h"
#include "asr/OBVSEQ.h"
#include "tools/datagen/AsrLexicon.h"
#include "tools/datagen/AsrNetwork.h"
#include "tools/datagen/DataFile.h"
#include "tools/datagen/Rng.h"

namespace tamor_datagen {

namespace {

// Writes little-endian whatever the host's byte order; the four bytes must already exist. The cast
// to unsigned first makes the shifts well defined for negative values: -1 gives FF FF FF FF.
void Put32(std::vector<uint8_t>* b, std::size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
        (*b)[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
// Keeps the low 16 bits, low byte first, so a negative value lands in two's complement: -3100
// gives E4 F3.
void Put16(std::vector<uint8_t>* b, std::size_t at, int v) {
    (*b)[at] = static_cast<uint8_t>(v & 0xFF);
    (*b)[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
// Grows the buffer before writing, because Put32 only overwrites bytes that exist.
void Append32(std::vector<uint8_t>* b, int32_t v) {
    b->resize(b->size() + 4);
    Put32(b, b->size() - 4, v);
}
void Append16(std::vector<uint8_t>* b, int v) {
    b->resize(b->size() + 2);
    Put16(b, b->size() - 2, v);
}

// Starts the buffer afresh with 256 bytes, so it has to come before anything is appended. The text
// must be shorter than 256 bytes; the rest stays zero.
void Preamble(std::vector<uint8_t>* b, const char* text) {
    b->assign(256, 0);
    std::memcpy(b->data(), text, std::strlen(text));
}

// A whole file's bytes with the check of them in their preamble.
std::vector<uint8_t> Checked(std::vector<uint8_t> b) {
    // The stamp comes last because a byte changed after it would no longer match the check.
    easr::StampModelCheck(&b);
    return b;
}

// A model file of the right size with its head; the tables zero.
std::vector<uint8_t> ModelShell() {
    // The head's numbers are fixed offsets from the preamble's end: five sizes at 256 to 275, one
    // byte at 276, four sizes from 280 to 295. The bytes at 277 to 279 stay zero.
    std::vector<uint8_t> b;
    Preamble(&b, "tamor-navi acoustic model");
    b.resize(easr::kHmmFileBytes, 0);
    const int head[] = {easr::HMM_VECSIZE, easr::HMM_MAXSTATENUM, easr::HMM_MAXMIXNUM, easr::HMM_SIL_MAXMIXNUM,
                        easr::HMM_TOTALSTATENUM};
    for (int i = 0; i < 5; ++i) Put32(&b, 256 + 4 * static_cast<std::size_t>(i), head[i]);
    b[276] = 1;
    Put32(&b, 280, easr::FVQ_CBSIZE);
    Put32(&b, 284, easr::GVQ_CBSIZE);
    Put32(&b, 288, easr::FVQ_STREAMNUM);
    Put32(&b, 292, easr::FVQ_STREAMLEN);
    return b;
}

}  // namespace

// Fills the four tables section by section from one random stream, so adding, dropping or
// reordering a draw changes everything drawn after it. The levels take no draws: index 0 is -3100
// and index 31 is -3100 + 200 * 31 = 3100.
std::vector<uint8_t> AsrAcousticModelBytes(uint64_t seed) {
    std::vector<uint8_t> b = ModelShell();
    // Levels evenly over the projected values' range, ±3100.
    for (std::size_t d = 0; d < 24; ++d)
        for (std::size_t q = 0; q < 32; ++q)
            Put16(&b, easr::kHmmLevelsAt + 2 * (d * 32 + q), -3100 + 200 * static_cast<int>(q));
    // The table runs by dimension, then level, then prototype: d = 1, q = 2, p = 3 is entry (32 +
    // 2) * 32 + 3 = 1091. The farthest pair scores -4 * 31 * 31 = -3844 before the random part,
    // which still fits 16 bits.
    Rng rng(seed);
    // A level is likeliest under the prototype of its own index.
    for (std::size_t d = 0; d < 24; ++d)
        for (int q = 0; q < 32; ++q)
            for (int p = 0; p < 32; ++p)
                Put16(
                    &b,
                    easr::kHmmGaussAt + 2 * ((d * 32 + static_cast<std::size_t>(q)) * 32 + static_cast<std::size_t>(p)),
                    -4 * (q - p) * (q - p) - rng.Below(20));
    for (std::size_t i = 0; i < easr::HMM_TOTALSTATENUM * easr::HMM_MAXMIXNUM; ++i)
        Put32(&b, easr::kHmmConstAt + 4 * i, -rng.Below(2000));
    // The prototypes are the last section, so the file's size ends the loop. Each byte is a level
    // index, which is why the draw is bounded by 32.
    for (std::size_t i = easr::kHmmProtoAt; i < easr::kHmmFileBytes; ++i) b[i] = static_cast<uint8_t>(rng.Below(32));
    return Checked(std::move(b));
}

// Copies ready-made tables into a fresh shell without changing a value, so what a caller puts in
// is what stands in the file.
std::vector<uint8_t> AsrModelBytesOf(const easr::HmmTables& t) {
    const std::size_t nMix = static_cast<std::size_t>(easr::HMM_TOTALSTATENUM) * easr::HMM_MAXMIXNUM;
    // The copies below run over the tables' own sizes, so a longer table would spill into the next
    // section or past the end of the file. A wrong size therefore ends here with no bytes.
    if (t.level.size() != static_cast<std::size_t>(easr::kProjDim) * easr::FVQ_CBSIZE ||
        t.gauss.size() != t.level.size() * easr::GVQ_CBSIZE || t.constant.size() != nMix ||
        t.proto.size() != nMix * easr::kProjDim)
        return {};
    std::vector<uint8_t> b = ModelShell();
    for (std::size_t i = 0; i < t.level.size(); ++i) Put16(&b, easr::kHmmLevelsAt + 2 * i, t.level[i]);
    for (std::size_t i = 0; i < t.gauss.size(); ++i) Put16(&b, easr::kHmmGaussAt + 2 * i, t.gauss[i]);
    for (std::size_t i = 0; i < t.constant.size(); ++i) Put32(&b, easr::kHmmConstAt + 4 * i, t.constant[i]);
    std::copy(t.proto.begin(), t.proto.end(), b.begin() + static_cast<std::ptrdiff_t>(easr::kHmmProtoAt));
    return Checked(std::move(b));
}

// Writes one small tree for each phone and third, in that order, so the root of phone ph and third
// s is entry ph * 3 + s. Phone numbers count from 1, and number 0 gets roots too so that this
// needs no shift: 32 phones make 33 * 3 = 99 roots.
std::vector<uint8_t> AsrStateMapBytes() {
    const int nPhones = static_cast<int>(AsrPhones().size()) + 1;
    const int sil = AsrPhoneIndex("sil");
    std::vector<uint8_t> vowels,
        labials{static_cast<uint8_t>(AsrPhoneIndex("b")), static_cast<uint8_t>(AsrPhoneIndex("p")),
                static_cast<uint8_t>(AsrPhoneIndex("m"))};
    for (const char* v : {"a", "o", "e", "i", "u", "v"}) vowels.push_back(static_cast<uint8_t>(AsrPhoneIndex(v)));
    std::vector<uint8_t> nasals{static_cast<uint8_t>(AsrPhoneIndex("N")), static_cast<uint8_t>(AsrPhoneIndex("NG"))};
    // Keeps each list ascending even if the phone list is put in another order; at present the
    // numbers already ascend, as in 4, 5, 6 for the labials.
    for (auto* l : {&vowels, &labials, &nasals}) std::sort(l->begin(), l->end());
    // Questions: left vowel, right vowel, left labial, right nasal.
    const std::vector<std::pair<int, const std::vector<uint8_t>*>> questions = {
        {1, &vowels}, {2, &vowels}, {1, &labials}, {2, &nasals}};
    // A q of -1 marks a leaf whose state is in no. Otherwise q is an index into questions, and
    // each branch holds a state, or -1 for the next node.
    struct Node {
        int q, no, yes;
    };
    std::vector<Node> nodes;
    std::vector<int32_t> roots;
    // Each leaf outside silence takes a new number, so the phone list sets how many states are
    // used: 32 phones take 3 to 188. They must stay below HMM_TOTALSTATENUM - 1, which is written
    // below as the extra state.
    int next = 3;  // 0..2 are the silence states
    for (int ph = 0; ph < nPhones; ++ph)
        for (int s = 0; s < 3; ++s) {
            // Taken before the nodes are added, so it is the index of this tree's first node.
            roots.push_back(static_cast<int32_t>(nodes.size()));
            // One leaf without a question: the context makes no difference. Silence gets its fixed
            // states 0 to 2 and leaves next alone.
            if (ph == sil || ph < 4 || ph % 3 == 0) {
                nodes.push_back({-1, ph == sil ? s : next++, 0});
            } else if (ph % 3 == 1) {
                // Three states over two nodes. For b (phone 4), third 0, these are 12, 13 and 14:
                // after a vowel 12, otherwise before a vowel 13, otherwise 14.
                const int a = next++, bState = next++, c = next++;
                nodes.push_back({0, -1, a});      // left vowel? else node +1
                nodes.push_back({1, c, bState});  // right vowel?
            } else {
                // Two states over one node; the middle third asks about the left labial and the
                // outer thirds about the right nasal. For p (phone 5), third 0, a right nasal
                // gives 21 and anything else 22.
                const int a = next++, bState = next++;
                nodes.push_back({s == 1 ? 2 : 3, bState, a});
            }
        }
    std::vector<uint8_t> b;
    Preamble(&b, "tamor-navi state map");
    std::vector<uint8_t> lists;
    std::vector<int32_t> starts;
    for (const auto& q : questions) {
        // Starts count from the beginning of the joined lists, not of the file: 0, 6, 9 and 6 + 3
        // = 9 again would be wrong, so the vowels that serve two questions are stored twice,
        // giving 0, 6, 12 and 15.
        starts.push_back(static_cast<int32_t>(lists.size()));
        lists.insert(lists.end(), q.second->begin(), q.second->end());
    }
    Append32(&b, static_cast<int32_t>(questions.size()));
    Append32(&b, static_cast<int32_t>(lists.size()));
    Append16(&b, easr::HMM_TOTALSTATENUM - 1);  // the extra state
    for (int s = 0; s < 3; ++s) Append16(&b, s);
    // The head so far ends at 272; the gap up to 304 is zero, and the two node offsets fill 304 to
    // 311.
    b.resize(304, 0);
    // The sections before the nodes are, for each question, a 4-byte start and a side byte, then
    // the lists and 4 bytes for each root: 312 + 20 + 17 + 396 = 745. This sum must follow the
    // order and widths of the appends below, since nothing else ties them together.
    const std::size_t nodesAt = 312 + 5 * questions.size() + lists.size() + 4 * roots.size();
    Append32(&b, static_cast<int32_t>(nodesAt));
    Append32(&b, static_cast<int32_t>(nodesAt + 6 * nodes.size()));
    for (int32_t s : starts) Append32(&b, s);
    for (const auto& q : questions) b.push_back(static_cast<uint8_t>(q.first));
    b.insert(b.end(), lists.begin(), lists.end());
    for (int32_t r : roots) Append32(&b, r);
    // Six bytes a node, which the end offset above counts on. Negative values go out as 16-bit
    // two's complement.
    for (const Node& n : nodes) {
        Append16(&b, n.q);
        Append16(&b, n.no);
        Append16(&b, n.yes);
    }
    return Checked(std::move(b));
}

// The model goes first, and the map is not tried if that fails. When only the map fails, the new
// model is already in place.
bool WriteAsrAcousticModel(const std::string& modelPath, const std::string& mapPath, uint64_t seed,
                           std::string* error) {
    return WriteDataFile(modelPath, AsrAcousticModelBytes(seed), error) &&
           WriteDataFile(mapPath, AsrStateMapBytes(), error);
}

namespace {

// The phone set of the synthetic dictionary, as the recogniser reads it.
easr::MONOPHONE SyntheticPhoneSet() {
    // The entry in slot 0 makes a name's position equal its AsrPhoneIndex, which counts from 1.
    // The count includes that slot, so loops over phones run from 1 to count - 1.
    easr::MONOPHONE m;
    m.names.push_back("");
    for (const std::string& n : AsrPhones()) m.names.push_back(n);
    m.count = static_cast<uint8_t>(m.names.size());
    m.silIdx = static_cast<uint8_t>(AsrPhoneIndex("sil"));
    m.teeIdx = static_cast<uint8_t>(AsrPhoneIndex("sp"));
    m.wildIdx = static_cast<uint8_t>(AsrPhoneIndex("*"));
    return m;
}

// Frames of quiet next to the speech that teach the silence states.
constexpr int kSilenceFrames = 40;

}  // namespace

std::vector<std::vector<std::string>> AsrTrainingSentences(const std::vector<std::string>& places) {
    // With no places given one city stands in, so a <place> mark is replaced in any case and never
    // reaches the lexicon as a word.
    const std::vector<std::string> said = places.empty() ? std::vector<std::string>{"北京"} : places;
    std::vector<std::vector<std::string>> out;
    for (const AsrGramSample& g : AsrGramSamples()) {
        const bool hasPlace = std::find(g.words.begin(), g.words.end(), "<place>") != g.words.end();
        // A sample without the mark would come out the same for each place, so it is taken once.
        // With three places, a sample with the mark gives three sentences.
        for (std::size_t i = 0; i < (hasPlace ? said.size() : 1); ++i) {
            std::vector<std::string> words = g.words;
            for (std::string& w : words)
                if (w == "<place>") w = said[i];
            out.push_back(words);
        }
    }
    for (const std::string& p : said) out.push_back({p});
    for (const AsrEntry& e : AsrDictionary()) out.push_back({e.word});
    return out;
}

// Phone k covers the samples from the end of phone k - 1, or speechStart for the first, up to but
// not including its own end. The ends must ascend and use the same sample count as speechStart and
// speechEnd.
std::vector<int> AsrFrameStates(const easr::HMMMap& trees, const std::vector<int>& phones,
                                const std::vector<int>& phoneEnds, int speechStart, int speechEnd, int frames) {
    const int sil = AsrPhoneIndex("sil"), sp = AsrPhoneIndex("sp"), wild = AsrPhoneIndex("*");
    const int st = speechStart, ed = speechEnd;
    std::vector<int> out(static_cast<std::size_t>(std::max(frames, 0)), -1);
    // Cuts the span from a to b into three: with a = 500 and b = 1100, sample 700 gives 3 * 200 /
    // 600 = 1 and sample 900 gives 2. The max keeps an empty span from dividing by zero.
    auto third = [](int c, int a, int b) { return std::min(2, 3 * (c - a) / std::max(1, b - a)); };
    for (int t = 0; t < frames; ++t) {
        // The phone of each frame is the one under the frame's centre.
        const int c = 80 * t + 100;
        int state = -1;
        if (c < st) {
            // 40 frames of 80 samples are 3200 samples. With speech from sample 4000 the span
            // starts at 800, which takes in frames 9 to 48; a shorter lead is cut off at sample 0
            // and its thirds shrink with it.
            const int a = std::max(0, st - 80 * kSilenceFrames);
            if (c >= a) state = trees.silState[third(c, a, st)];
        } else if (c >= ed) {
            const int b = ed + 80 * kSilenceFrames;
            if (c < b) state = trees.silState[third(c, ed, b)];
        } else {
            // upper_bound finds the first end above c, so a centre exactly on an end belongs to
            // the next phone.
            const std::size_t k =
                static_cast<std::size_t>(std::upper_bound(phoneEnds.begin(), phoneEnds.end(), c) - phoneEnds.begin());
            // Lists of unequal length leave such a frame at -1 rather than reading past either of
            // them.
            if (k >= phones.size() || k >= phoneEnds.size()) continue;
            const int a = k == 0 ? st : phoneEnds[k - 1], ph = phones[k];
            if (ph == sp) {
                state = trees.extraState;
            } else if (ph == sil || ph == wild) {
                state = trees.silState[third(c, a, phoneEnds[k])];
            } else {
                // Contexts as the network builds them: neighbours across
                // syllables and words, silence at the edges.
                int l = sil, r = sil;
                // Walks left past pauses to the nearest real phone. The test comes before the
                // decrement because an unsigned j cannot go below zero.
                for (std::size_t j = k; j-- > 0;)
                    if (phones[j] != sp) {
                        l = phones[j] == wild ? sil : phones[j];
                        break;
                    }
                for (std::size_t j = k + 1; j < phones.size(); ++j)
                    if (phones[j] != sp) {
                        r = phones[j] == wild ? sil : phones[j];
                        break;
                    }
                state = trees.GetState(l, ph, r, third(c, a, phoneEnds[k]));
            }
        }
        out[static_cast<std::size_t>(t)] = state;
    }
    return out;
}

// Runs in a fixed order: load the trees, render and label, set the levels from all frames, then
// quantise against those levels. The frames are kept unquantised until the end because the levels
// depend on the whole set.
std::vector<uint8_t> AsrTrainedModelBytes(const std::vector<std::vector<std::string>>& sentences, uint64_t seed,
                                          AsrTrainingReport* report, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return std::vector<uint8_t>{};
    };
    // Counted locally and copied out at the end, so a failed run leaves the caller's report as it
    // was.
    AsrTrainingReport seen;
    // The tying trees decide which tied state a phone third in a context is.
    const easr::MONOPHONE mono = SyntheticPhoneSet();
    easr::HMMMap trees;
    {
        // The reader wants a model and a map together, so the pseudo-random model serves only to
        // get the trees loaded; none of its scores are used.
        const std::vector<uint8_t> shell = AsrAcousticModelBytes(seed), map = AsrStateMapBytes();
        if (!trees.ReadBytes(shell.data(), shell.size(), map.data(), map.size(), &mono))
            return fail("the state map cannot be read");
    }
    const int nPhones = mono.count, sil = mono.silIdx, wild = mono.wildIdx;
    // Which phone third each tied state belongs to (phone × 3 + third).
    std::vector<int> owner(easr::HMM_TOTALSTATENUM, -1);
    // One owner for each state is enough because AsrStateMapBytes gives the leaves of each phone
    // third their own numbers. The loops below find them by asking for each third in every left
    // and right context.
    for (int s = 0; s < 3; ++s) owner[static_cast<std::size_t>(trees.silState[s])] = sil * 3 + s;
    for (int ph = 1; ph < nPhones; ++ph) {
        if (ph == sil || ph == wild) continue;
        for (int s = 0; s < 3; ++s)
            for (int l = 1; l < nPhones; ++l)
                for (int r = 1; r < nPhones; ++r)
                    owner[static_cast<std::size_t>(trees.GetState(l, ph, r, s))] = ph * 3 + s;
    }
    struct Frame {
        int16_t x[easr::kProjDim];
        int state;
    };
    std::vector<Frame> frames;
    easr::OBVSEQ obv;
    int n = 0;
    for (const auto& words : sentences) {
        std::vector<int> phones;
        // A sentence with a character the dictionary lacks is passed over, and n does not advance
        // for it.
        if (!AsrSpokenPhones(words, &phones)) continue;
        std::vector<int16_t> samples;
        std::vector<int> ends;
        int st = 0, ed = 0;
        // Each rendering gets its own noise seed: seed 3 gives 23757, 23758 and so on. The 500 ms
        // of quiet on each side are 4000 samples, more than the 3200 that AsrFrameStates labels as
        // silence.
        RenderAsrUtterance(phones, seed * 7919 + static_cast<uint64_t>(n++), 500, 500, &samples, &st, &ed, &ends);
        int got = 0;
        if (!obv.Reset() || !obv.ExtractFeature(samples.data(), static_cast<int>(samples.size()), &got, true))
            return fail("the front end failed on a training rendering");
        // The loop below reads the projected values back from frame 0, so the whole utterance has
        // to fit in the ring.
        if (obv.maxFrame > easr::kRing) continue;  // longer than the rings: never the case for one sentence
        ++seen.renderings;
        const std::vector<int> labels = AsrFrameStates(trees, phones, ends, st, ed, obv.maxFrame);
        for (int t = 0; t < obv.maxFrame; ++t) {
            const int state = labels[static_cast<std::size_t>(t)];
            if (state < 0) continue;
            Frame f;
            std::copy(obv.Projected(t), obv.Projected(t) + easr::kProjDim, f.x);
            f.state = state;
            frames.push_back(f);
        }
    }
    obv.Free();
    seen.frames = static_cast<long>(frames.size());
    if (frames.empty()) return fail("no training frames");
    // Levels: the quantiles of each dimension's observed values.
    std::vector<int16_t> level(static_cast<std::size_t>(easr::kProjDim) * easr::FVQ_CBSIZE);
    std::vector<int16_t> values(frames.size());
    for (int d = 0; d < easr::kProjDim; ++d) {
        for (std::size_t i = 0; i < frames.size(); ++i) values[i] = frames[i].x[d];
        std::sort(values.begin(), values.end());
        int16_t* lv = &level[static_cast<std::size_t>(d) * easr::FVQ_CBSIZE];
        for (int q = 0; q < easr::FVQ_CBSIZE; ++q) {
            // Takes the middle of each of 32 equal shares of the sorted values: out of 6400, level
            // 0 is value 100 and level 31 is value 6300. The index stays below the size however
            // few the values.
            lv[q] = values[(2 * static_cast<std::size_t>(q) + 1) * values.size() / (2 * easr::FVQ_CBSIZE)];
            // Repeated values would give equal levels; 5, 5, 5 becomes 5, 6, 7.
            if (q > 0 && lv[q] <= lv[q - 1]) lv[q] = static_cast<int16_t>(lv[q - 1] + 1);  // strictly ascending
        }
    }
    // Quantised frames by tied state and by phone third.
    std::vector<std::vector<std::array<uint8_t, easr::kProjDim>>> byState(easr::HMM_TOTALSTATENUM),
        byThird(static_cast<std::size_t>(nPhones) * 3);
    // Each frame goes under its exact state and, if that state has an owner, into the pool of its
    // phone third, from which untrained states borrow below.
    for (const Frame& f : frames) {
        std::array<uint8_t, easr::kProjDim> q{};
        for (int d = 0; d < easr::kProjDim; ++d)
            q[static_cast<std::size_t>(d)] = static_cast<uint8_t>(
                easr::NearestLevel(&level[static_cast<std::size_t>(d) * easr::FVQ_CBSIZE], easr::FVQ_CBSIZE, f.x[d]));
        byState[static_cast<std::size_t>(f.state)].push_back(q);
        if (owner[static_cast<std::size_t>(f.state)] >= 0)
            byThird[static_cast<std::size_t>(owner[static_cast<std::size_t>(f.state)])].push_back(q);
    }
    std::vector<uint8_t> b = ModelShell();
    for (std::size_t i = 0; i < level.size(); ++i) Put16(&b, easr::kHmmLevelsAt + 2 * i, level[i]);
    // The same table for every dimension, with no random part: level 3 under prototype 5 scores -8
    // * 2 = -16, and the farthest pair -248.
    for (std::size_t d = 0; d < easr::kProjDim; ++d)
        for (int q = 0; q < easr::FVQ_CBSIZE; ++q)
            for (int p = 0; p < easr::GVQ_CBSIZE; ++p)
                Put16(&b,
                      easr::kHmmGaussAt + 2 * ((d * easr::FVQ_CBSIZE + static_cast<std::size_t>(q)) * easr::GVQ_CBSIZE +
                                               static_cast<std::size_t>(p)),
                      -kAsrGaussSlope * std::abs(q - p));
    // Tries the state's own frames first, then those of its phone third in other contexts. With
    // neither, the prototypes stay zero from ModelShell and only the low constant counts.
    for (std::size_t state = 0; state < easr::HMM_TOTALSTATENUM; ++state) {
        const auto* from = &byState[state];
        if (!from->empty()) {
            ++seen.trainedStates;
        } else if (owner[state] >= 0 && !byThird[static_cast<std::size_t>(owner[state])].empty()) {
            from = &byThird[static_cast<std::size_t>(owner[state])];
            ++seen.borrowedStates;
        } else {
            from = nullptr;
        }
        for (std::size_t m = 0; m < easr::HMM_MAXMIXNUM; ++m) {
            // One component number serves both tables: its constant is 4 bytes at this index, its
            // prototype kProjDim bytes.
            const std::size_t at = state * easr::HMM_MAXMIXNUM + m;
            // A state no rendering reached scores far below any trained one.
            Put32(&b, easr::kHmmConstAt + 4 * at, from ? 0 : -20000);
            if (!from) continue;
            // Components spread evenly over the state's frames.
            const std::size_t k =
                from->size() >= easr::HMM_MAXMIXNUM ? m * from->size() / easr::HMM_MAXMIXNUM : m % from->size();
            // With 200 frames, component 1 takes frame 3 and component 63 frame 196. With only 10,
            // the frames repeat in turn and component 63 takes frame 3.
            std::copy((*from)[k].begin(), (*from)[k].end(),
                      b.begin() + static_cast<std::ptrdiff_t>(easr::kHmmProtoAt + easr::kProjDim * at));
        }
    }
    if (report) *report = seen;
    return Checked(std::move(b));
}

// Nothing is written when training fails, so earlier files stay. The map comes from the same
// function that labelled the training frames, which keeps the state numbers of the two files in
// step.
bool WriteAsrTrainedModel(const std::string& modelPath, const std::string& mapPath,
                          const std::vector<std::vector<std::string>>& sentences, uint64_t seed,
                          AsrTrainingReport* report, std::string* error) {
    const std::vector<uint8_t> model = AsrTrainedModelBytes(sentences, seed, report, error);
    return !model.empty() && WriteDataFile(modelPath, model, error) &&
           WriteDataFile(mapPath, AsrStateMapBytes(), error);
}

}  // namespace tamor_datagen
