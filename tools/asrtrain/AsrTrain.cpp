/*
 * Speaks a generated list of phrases, trains the acoustic model on the renderings and writes it
 * beside the dictionary it was trained with; the second half loads a city's models and recognises
 * recordings to measure the result. Training runs from phrases to pronunciations, noisy
 * renderings, trainer frames and then tables written to disk, all random choices coming from one
 * seeded generator. Recognition goes through the static wzEASRIOSVA facade, so its state is shared
 * by the functions here: LoadCityModels must succeed first, and detection after a reset must come
 * before decoding.
 */
#include "tools/asrtrain/AsrTrain.h"
#include "asr/AsrFiles.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>

#include "asr/HMMMap.h"
#include "asr/MemPool.h"
#include "asr/PRONDICT.h"
#include "asr/USER.h"
#include "asr/wzEASRIOSVA.h"
#include "tools/datagen/AsrAcousticModel.h"
#include "tools/datagen/AsrLexicon.h"
#include "tools/datagen/AsrNetwork.h"
#include "tools/datagen/Rng.h"
#include "vi/vos/vsi/VError.h"

namespace tamor_asrtrain {

namespace {

// No separator goes between the words, so the same joining serves the text to be spoken and the
// blank-free comparison in IsCommand.
std::string Joined(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) s += w;
    return s;
}

// At most this many pronunciations of a phrase compete in the alignment.
constexpr int kCandidates = 4;
// Renderings of a phrase with a syllable of one phone, in takes: twice
// mends those places nearly as well as three times, which cost the other
// places a little.
constexpr int kOnePhoneTakes = 2;

using easr::wzEASRIOSVA;

}  // namespace

// Builds the phrases in a fixed order, which decides both the take counts of duplicates and the
// order of random draws in TrainAsrModel. With takes = 8 a command without a place gets 24
// renderings, a place or a command holding it 8 (16 with a one-phone syllable), and a lone
// character 4 (8 when it is such a syllable itself).
std::vector<TrainingPhrase> TrainingPhrases(const std::vector<std::string>& allPlaces, const CorpusOptions& o) {
    std::vector<std::string> places = allPlaces;
    // The cut comes before the fallback, so the list is never empty below and each grammar sample
    // with a place gives at least one phrase.
    if (o.places > 0 && static_cast<int>(places.size()) > o.places) places.resize(static_cast<std::size_t>(o.places));
    if (places.empty()) places.push_back("北京");
    std::vector<TrainingPhrase> out;
    std::set<std::string> seen;
    auto add = [&](const std::string& text, int takes) {
        // The first add of a text fixes its takes and later ones are ignored, so the adds with the
        // larger counts come first. The floor of 1 keeps a phrase in the corpus even when takes is
        // 0.
        if (seen.insert(text).second) out.push_back({text, std::max(1, takes)});
    };
    // A syllable of one phone (yu, yi, wu) is one vowel held: its phone's
    // states are learnt mostly from the glides of other syllables (yue,
    // yuan, ju), and a place that holds one was lost to places sharing its
    // other characters. Such places and characters are said more often.
    auto placeTakes = [&](const std::string& text) {
        return tamor_datagen::HoldsOnePhoneSyllable(text) ? kOnePhoneTakes * o.takes : o.takes;
    };
    for (const tamor_datagen::AsrGramSample& g : tamor_datagen::AsrGramSamples()) {
        const bool hasPlace = std::find(g.words.begin(), g.words.end(), "<place>") != g.words.end();
        if (!hasPlace) {
            // Short commands are said more often: they have no place to vary.
            add(Joined(g.words), 3 * o.takes);
            continue;
        }
        // The sample's words are copied for each place, so the marker is still there for the next
        // one.
        for (const std::string& p : places) {
            std::vector<std::string> w = g.words;
            std::replace(w.begin(), w.end(), std::string("<place>"), p);
            add(Joined(w), placeTakes(p));
        }
    }
    // The other ways the grammar's command words can be said.
    for (const char* t : {"请导航", "我要导航", "找", "到公司", "周边", "去", "的"}) add(t, o.takes);
    for (const std::string& p : places) add(p, placeTakes(p));
    // Entries starting with an ASCII byte are passed over. The halving rounds up, so takes = 1
    // still gives one rendering, and an entry already added above as a place or command keeps its
    // count.
    if (o.characters)
        for (const tamor_datagen::AsrEntry& e : tamor_datagen::AsrDictionary())
            if (static_cast<unsigned char>(e.word[0]) >= 0x80) add(e.word, (placeTakes(e.word) + 1) / 2);
    return out;
}

// A line counts only if it has a tab with something before it; the rest of the line is ignored. A
// file that cannot be opened fails the first getline and gives an empty list.
std::vector<std::string> UserWordsOf(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    std::string line;
    std::set<std::string> seen;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) continue;
        const std::string w = line.substr(0, tab);
        if (seen.insert(w).second) out.push_back(w);
    }
    return out;
}

bool TrainAsrModel(const std::string& navi0, const CorpusOptions& corpus, const TrainerOptions& options,
                   const Progress& progress, TrainerReport* report, std::string* error) {
    // Serves the exits up to the end of the speaking loop, while the pools may be held. The exits
    // after the pools are released return false directly.
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        easr::MemPool::FreeAll();
        return false;
    };
    // Each rendering draws an index into this list, which an empty one could not supply.
    if (corpus.voices.empty()) return fail("no voice to speak with");
    if (!easr::MemPool::AddStandardPools()) return fail("no memory for the recogniser's pools");
    easr::PRONDICT dict;
    easr::USER user;
    const std::string dictPath = navi0 + "/f_5.asr", userPath = navi0 + "/f_6.txt";
    if (dict.Read(dictPath.c_str()) != 1) return fail(dictPath + ": the dictionary cannot be read");
    user.Read(userPath.c_str());
    // When this comes back empty, TrainingPhrases puts its single stand-by place into the
    // commands.
    const std::vector<std::string> places = UserWordsOf(userPath);
    // The state map decides which tied state a phone in a context is.
    easr::HMMMap trees;
    {
        // ReadBytes takes a model together with the map, so one is generated in memory; the
        // trainer needs only the map's choice of states.
        const std::vector<uint8_t> shell = tamor_datagen::AsrAcousticModelBytes(corpus.seed),
                                   map = tamor_datagen::AsrStateMapBytes();
        if (!trees.ReadBytes(shell.data(), shell.size(), map.data(), map.size(), &dict.m_mono))
            return fail(dictPath + ": its phone set does not fit the state map");
    }
    AcousticTrainer trainer(&trees, &dict.m_mono);
    const std::vector<TrainingPhrase> phrases = TrainingPhrases(places, corpus);
    int total = 0;
    for (const TrainingPhrase& p : phrases) total += p.takes;
    // Every draw below moves this generator on, so adding, removing or reordering one changes all
    // later renderings for the same seed.
    tamor_datagen::Rng rng(corpus.seed);
    int done = 0, unsaid = 0;
    easr::LIST list{};
    for (const TrainingPhrase& p : phrases) {
        // The phrase's pronunciations as the network builder finds them:
        // the dictionary first, then the user words.
        std::vector<Pronunciation> prons;
        int n = dict.GetPhrasePron(p.text.c_str(), &list, 10);
        if (n == 0) n = user.GetWdPron(p.text.c_str(), dict.m_mono, &list);
        // Only the first kCandidates nodes of the list are taken, however many were found.
        for (easr::LISTNODE* node = list.head; node && static_cast<int>(prons.size()) < kCandidates;
             node = node->next) {
            const auto* pr = static_cast<const easr::PRON*>(node->data);
            // Phones and syllable ends are copied into vectors, because the list is freed just
            // below and reused for the next phrase.
            prons.push_back({std::vector<uint8_t>(pr->phone, pr->phone + pr->n),
                             std::vector<uint8_t>(pr->sylEnd, pr->sylEnd + pr->n)});
        }
        easr::LIST::FreeAll(&list, 0);
        if (prons.empty()) {
            // A place the dictionary cannot say inside a command (a brand
            // among the user words, said only whole): nothing to align to.
            unsaid += p.takes;
            // The skipped takes still count as done, or the progress would lag behind total, which
            // includes them.
            done += p.takes;
            continue;
        }
        for (int k = 0; k < p.takes; ++k, ++done) {
            SpeakingStyle style;
            style.voice = corpus.voices[static_cast<std::size_t>(rng.Below(static_cast<int>(corpus.voices.size())))];
            style.rate = rng.Range(120, 220);
            style.pitch = rng.Range(20, 80);
            Mixing mix;
            mix.leadMs = rng.Range(200, 700);
            mix.tailMs = rng.Range(200, 700);
            mix.gain = 0.3 + 0.9 * rng.Unit();
            mix.seed = rng.Next();
            // A hit leaves the noise settings at their defaults and makes no further draws.
            // Otherwise the ratio is spread linearly: with limits 3 and 25 a Unit of 0.5 gives 14
            // dB.
            if (!rng.Chance(corpus.quietPercent)) {
                mix.noise = rng.Chance(50) ? Noise::White : Noise::Pink;
                mix.snrDb = corpus.minSnr + (corpus.maxSnr - corpus.minSnr) * rng.Unit();
            }
            std::vector<int16_t> speech;
            std::string why;
            // A failure to speak ends the whole training, since it points at the voice or the
            // synthesiser, whereas a rendering the trainer refuses below is only counted.
            if (!SpeakAt8k(p.text, style, &speech, &why)) return fail(style.voice + ": " + why);
            int st = 0, ed = 0;
            const std::vector<int16_t> x = MixSpeech(speech, mix, &st, &ed);
            if (!trainer.Add(x, st, ed, prons, &why)) ++unsaid;
            // done is still the index of this rendering: with 120 in total and none skipped, the
            // calls report 1, 51, 101 and 120.
            if (progress && (done % 50 == 0 || done + 1 == total)) progress("speaking", done + 1, total);
        }
    }
    // The frames kept by Add are in the trainer's own vectors, so the pools are given back before
    // the long passes start.
    dict.Free();
    user.Free();
    easr::MemPool::FreeAll();
    if (progress) progress("training", 0, 1);
    TrainerReport r;
    if (!trainer.Train(options, &r, error)) return false;
    // Covers both the takes of phrases without a pronunciation and the renderings Add refused,
    // replacing whatever Train put there.
    r.skipped = unsaid;
    if (progress) progress("training", 1, 1);
    const std::vector<uint8_t> model = tamor_datagen::AsrModelBytesOf(trainer.Tables());
    // Checked before the first write, so tables that do not fit leave the folder's files as they
    // were.
    if (model.empty()) {
        if (error) *error = "the trained tables do not fit the model file";
        return false;
    }
    // The model trained again belongs with the files it was trained from.
    if (!tamor_datagen::WriteAsrFile(navi0 + "/f_3.asr", model, error) ||
        !tamor_datagen::WriteAsrFile(navi0 + "/f_4.asr", tamor_datagen::AsrStateMapBytes(), error) ||
        !tamor_datagen::CopyAsrModelId(navi0 + "/f_5.asr", {navi0 + "/f_3.asr", navi0 + "/f_4.asr"}, error))
        return false;
    // Filled in only after all the files are written; on failure the caller's report is untouched.
    if (report) *report = r;
    return true;
}

// The calls signal success differently: Initial, ReadLM and BuildNet return 0, while ReadSlot and
// ReadSlotLink fail only below 0.
bool LoadCityModels(const std::string& docs, int provinceId, int cityId, std::string* why) {
    const easr::AsrFileSet f = easr::AsrFileSet::For(docs, provinceId, cityId);
    auto fail = [&](const std::string& w) {
        *why = w;
        wzEASRIOSVA::Free();
        return false;
    };
    // What the recogniser recorded as the reason since `serial` (a word
    // that cannot be said, say), in brackets.
    auto recorded = [](unsigned long serial) {
        // The serial tells a failure recorded since the caller's snapshot from an older one still
        // held as the last; without a new one the result is empty.
        const _tamor_vi::VFailure& last = _tamor_vi::VLastFailure();
        return last.serial != serial && last.message[0] ? std::string(" (") + last.message + ")" : std::string();
    };
    unsigned long serial = _tamor_vi::VLastFailure().serial;
    if (wzEASRIOSVA::Initial(f.dictionary.c_str(), f.userWords.c_str(), f.acousticModel.c_str(), f.stateMap.c_str()) !=
        0) {
        // The reason recorded names the file refused: it alone is said.
        const _tamor_vi::VFailure& last = _tamor_vi::VLastFailure();
        if (last.serial != serial && last.message[0])
            return fail(std::string(last.message) + " (the shared models cannot be loaded)");
        return fail(f.shared +
                    "/f_5.asr, f_6.txt, f_3.asr, f_4.asr: the dictionary, user words, acoustic model or state "
                    "map cannot be loaded");
    }
    if (wzEASRIOSVA::ReadSlot(f.slots.c_str()) < 0) return fail(f.slots + ": the slots are refused");
    if (wzEASRIOSVA::ReadSlotLink(f.slotLinks.c_str()) < 0) return fail(f.slotLinks + ": the slot links are refused");
    if (wzEASRIOSVA::ReadLM(f.languageModel.c_str()) != 0)
        return fail(f.languageModel + ": the language model cannot be read");
    // Taken afresh so that something recorded while the slots or language model were read is not
    // given as the reason for the network.
    serial = _tamor_vi::VLastFailure().serial;
    if (wzEASRIOSVA::BuildNet(f.mainGrammar.c_str(), f.garbageGrammar.c_str()) != 0)
        return fail(f.mainGrammar + ", f_2.asr: no network is built" + recorded(serial));
    return true;
}

// Works on its own dictionary, model and network objects instead of the facade, so LoadCityModels
// is not needed first. Both lists are in order of first appearance, and reachable is a subset of
// all.
bool PlaceCharactersReachable(const std::string& docs, int provinceId, int cityId, std::vector<std::string>* all,
                              std::vector<std::string>* reachable, std::string* why) {
    const easr::AsrFileSet f = easr::AsrFileSet::For(docs, provinceId, cityId);
    all->clear();
    reachable->clear();
    if (!easr::MemPool::AddStandardPools()) return *why = "no memory for the recogniser's pools", false;
    easr::PRONDICT dict;
    easr::USER user;
    easr::HMMMap hmm;
    easr::LM lm;
    easr::NET net;
    net.statOut = nullptr;
    if (dict.Read(f.dictionary.c_str()) != 1) return *why = f.dictionary + ": the dictionary cannot be read", false;
    user.Read(f.userWords.c_str());
    if (!hmm.Read(f.acousticModel.c_str(), f.stateMap.c_str(), &dict.m_mono))
        return *why = f.acousticModel + ": the model cannot be read", false;
    if (lm.Read(f.languageModel.c_str()) != 1) return *why = f.languageModel + ": cannot be read", false;
    net.SetHMMSet(&hmm, &dict, &user);
    if (net.ReadSlot(f.slots.c_str()) < 0) return *why = f.slots + ": the slots are refused", false;
    const easr::Slot* slot = net.FindSlot(tamor_datagen::kAsrPlaceSlot);
    if (!slot) return *why = f.slots + ": no place-name slot", false;
    const std::set<std::string> words = tamor_datagen::AsrSlotWords(*slot, &lm);
    // Shared characters are listed once: 人民路 and 光明路 give 人, 民, 路, 光, 明.
    std::set<std::string> seen;
    for (const std::string& place : UserWordsOf(f.userWords))
        for (const std::string& ch : tamor_datagen::Utf8Chars(place))
            if (seen.insert(ch).second) {
                all->push_back(ch);
                if (words.count(ch)) reachable->push_back(ch);
            }
    return true;
}

// A recording of 2500 samples is heard as chunks of 1024, 1024 and 452, the third marked last. The
// ring holds exactly 125 whole chunks, so its bound on n would shorten a chunk only if one of the
// two constants changed.
std::vector<int16_t> HeardSamples(const std::vector<int16_t>& samples) {
    std::vector<int16_t> heard;
    for (std::size_t at = 0; at < samples.size() && heard.size() < kHeardSamples; at += kChunk) {
        const std::size_t n = std::min({kChunk, samples.size() - at, kHeardSamples - heard.size()});
        heard.insert(heard.end(), samples.begin() + static_cast<std::ptrdiff_t>(at),
                     samples.begin() + static_cast<std::ptrdiff_t>(at + n));
        // The chunk is appended before this call because HearChunk expects a count that includes
        // it, and so the chunk in which listening stops is kept too.
        if (!HearChunk(samples.data() + at, n, at + n == samples.size(), heard.size())) break;
    }
    return heard;
}

// The detector runs before any stop condition is looked at, so the final chunk reaches it as well,
// flagged as final when the recording ends or the ring is full. A negative GetVadEd means no end
// of speech yet.
bool HearChunk(const int16_t* chunk, std::size_t n, bool last, std::size_t heard) {
    const int r = wzEASRIOSVA::VADDetect(chunk, static_cast<int>(n), last || heard >= kHeardSamples);
    return r != -4 && wzEASRIOSVA::GetVadEd() < 0 && !last && heard < kHeardSamples;
}

int DecodeHeard(const std::vector<int16_t>& heard, std::vector<std::string>* results, int nBest) {
    results->clear();
    // All buffers are created at once and the outer vector never grows, so the pointers collected
    // in out stay valid through the decoding.
    std::vector<std::vector<char>> buffers(static_cast<std::size_t>(nBest), std::vector<char>(easr::kResultBytes));
    std::vector<char*> out;
    for (auto& b : buffers) out.push_back(b.data());
    // A count of -3 asks for more samples; any other value ends the loop. Empty input never enters
    // it, keeps -3 and so yields 0 results.
    int count = -3;
    for (std::size_t at = 0; count == -3 && at < heard.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, heard.size() - at);
        count = wzEASRIOSVA::Decode(heard.data() + at, static_cast<int>(n), out.data(), nBest, at + n == heard.size());
    }
    if (count < 0) return 0;  // nothing heard
    for (int i = 0; i < count; ++i) results->emplace_back(out[static_cast<std::size_t>(i)]);
    return count;
}

// The reset comes first so that the detector and decoder start afresh for each recording; the
// models must already be loaded.
std::vector<std::string> RecogniseSamples(const std::vector<int16_t>& samples, int tree, int nBest) {
    wzEASRIOSVA::Reset();
    wzEASRIOSVA::SetCurrNetTreeID(tree);
    std::vector<std::string> results;
    DecodeHeard(HeardSamples(samples), &results, nBest);
    return results;
}

// For gram 1, "1 1 人民路 sil 导航 到 人 民 路 sil " loses its head "1 1 " and its blanks, leaving
// 人民路sil导航到人民路sil, which ends in the expected sil导航到人民路sil. Comparing from the end skips the slot
// value in front, and the leading sil keeps a longer command with the same ending from matching.
bool IsCommand(const std::string& best, int gram, const std::vector<std::string>& words) {
    auto blankless = [](const std::string& s) {
        std::string o;
        for (char c : s)
            if (c != ' ') o += c;
        return o;
    };
    // The blank after the number keeps gram 1 from matching a result of gram 12.
    const std::string head = "1 " + std::to_string(gram) + " ";
    if (best.compare(0, head.size(), head) != 0) return false;
    const std::string said = "sil" + Joined(words) + "sil", got = blankless(best.substr(head.size()));
    // The size test must come first: for a shorter result the unsigned subtraction would wrap and
    // compare would throw.
    return got.size() >= said.size() && got.compare(got.size() - said.size(), said.size(), said) == 0;
}

}  // namespace tamor_asrtrain
