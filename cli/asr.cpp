// `tamor-navi asr gen|features|lexicon|net|recognise|command`: the recogniser's
// model files from the synthetic lexicon with sample utterances; the front
// end and the detector over a WAV file as the voice manager drives them; the
// pronunciations of phrases from the dictionary and the user words; a city's
// grammar network loaded as the voice manager loads it; a spoken command
// recognised through the facade as the voice manager drives it; a spoken
// command (one or two steps) carried through the recognition manager and
// the voice command control to its order, as the voice page runs it.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/common/QLiteStorage.h"
#include "app/voice/ASRControlManager.h"
#include "app/voice/QVoiceRegManager.h"
#include "app/voice/QVoiceRegResult.h"
#include "app/voice/VoiceRecognitionClientImp.h"
#include "asr/AsrFiles.h"
#include "asr/HMMMap.h"
#include "asr/LM.h"
#include "asr/MemPool.h"
#include "asr/NET.h"
#include "asr/OBVSEQ.h"
#include "asr/OSF.h"
#include "asr/PRONDICT.h"
#include "asr/ReportError.h"
#include "asr/USER.h"
#include "asr/wzEASRIOSVA.h"
#include "cli/Command.h"
#include "cli/Text.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioRecorder.h"
#include "platform/audio/WavFile.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/speechkit/EspeakSynth.h"
#include "platform/ui/NotificationCenter.h"
#include "tools/asrtrain/AsrTrain.h"
#include "tools/datagen/AsrAcousticModel.h"
#include "tools/datagen/AsrLexicon.h"
#include "tools/datagen/AsrNetwork.h"
#include "tools/datagen/DataFile.h"
#include "tools/datagen/GenerationStamp.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/vsi/VError.h"

namespace tamor_cli {

namespace {

namespace fs = std::filesystem;
using tamor_datagen::AsrCity;
using tamor_datagen::AsrReading;

// The ranges and names in these texts are enforced separately in ParseGen, so a limit has to be
// changed in both places.
OptionSpec AsrGenSpec() {
    OptionSpec s("asr gen",
                 "write the recogniser's dictionary, user words, city language models and sample utterances");
    s.Value("docs", "DIR", "the Documents folder (required): DIR/navi/0/, DIR/navi/<province>/, DIR/utt/")
        .Value("city", "C",
               "one voice city by name or id (广州 257, 深圳 340, 北京 131, 成都 75, 杭州 179, 南京 315, "
               "上海 289, 武汉 218, 西安 233); all nine when not given")
        .Value("seed", "N", "seed of the generated places (default 1)")
        .Value("places", "N", "place names per city, 1 to 500 (default 40)")
        .Value("acoustic", "KIND",
               "the acoustic model: espeak (trained on Mandarin spoken by espeak-ng, as asr train does; the "
               "default) or tones (trained on tone-pair renderings of the phones: quick, for tests)")
        .Value("takes", "N",
               "with --acoustic espeak: renderings of each command and place in training, 1 to 50 (default 8)")
        .Value("region", "SIZE:SEED",
               "take the place names from the application's region of that size and seed (as appdata gen "
               "makes it: its POI names first, then its road names) instead of a tiny region of the seed and "
               "the city")
        .Notes(
            "Writes navi/0/f_5.asr (dictionary and phone set), navi/0/f_6.txt (user words), navi/0/f_3.asr and "
            "navi/0/f_4.asr (the acoustic model and its state map), navi/0/f_1.asr and navi/0/f_2.asr (the "
            "main and the garbage grammar), navi/<province>/<city>.c_a (a trigram model over the city's place "
            "names), <city>.c_b and <city>.c_c (the city's place-name slot and its links), and utt/*.wav with "
            "utt/index.tsv (file, net tree, gram id, spoken words: one utterance of every gram) for the first "
            "city. With --acoustic espeak the utterances are spoken by espeak-ng in voices the training does "
            "not use, and training takes minutes; with tones they are tone-pair renderings with other noise "
            "and phone lengths than the training. Prints each file written.\n");
    return s;
}

OptionSpec FeaturesSpec() {
    OptionSpec s("asr features", "run the recogniser's front end and voice activity detection over a WAV file");
    s.Value("frames", "K", "print the first K projected feature vectors (default 3, at most 1000)")
        .Positional("FILE.wav", {"FILE.wav  16-bit PCM; other rates than 8 kHz and stereo are converted to 8 kHz mono"})
        .Notes(
            "Feeds the samples in chunks of 1024 as the voice manager does and prints the samples, the frames, "
            "the detector's state (1 waiting, 2 in speech, 3 end found, 4 no speech in time), the speech start "
            "and end as sample positions (-1 when not found) and the first K projected vectors.\n");
    return s;
}

OptionSpec LexiconSpec() {
    OptionSpec s("asr lexicon", "print the pronunciations of phrases from the recogniser's dictionary and user words");
    s.Value("docs", "DIR", "the Documents folder holding navi/0/f_5.asr and navi/0/f_6.txt (required)")
        .Positional("PHRASE...", {"PHRASE  a phrase (UTF-8)"})
        .Notes(
            "Prints for each phrase where its pronunciations come from (dictionary, user words or none) and each "
            "pronunciation as phone names with \"|\" after the last phone of a syllable. Exit 1 when a phrase "
            "has none, 2 when the dictionary cannot be read.\n");
    return s;
}

// A folder that already exists is no error. The message is printed here, so a caller has just the
// result to act on.
bool MakeDirs(const std::string& d) {
    std::error_code ec;
    fs::create_directories(d, ec);
    if (ec) {
        std::fprintf(stderr, "tamor-navi asr gen: %s: %s\n", d.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

// Takes the exact name or the id in plain decimal digits: "257" finds 广州, "0257" finds nothing.
// When no city matches, out keeps its old content.
bool FindCity(const std::string& c, AsrCity* out) {
    for (const AsrCity& city : tamor_datagen::AsrCities())
        if (c == city.name || c == std::to_string(city.cityId)) {
            *out = city;
            return true;
        }
    return false;
}

// Every reading of a text: one per character, the first reading each; a
// second with the second reading of the first character that has one.
std::vector<AsrReading> PlaceReadings(const std::string& text) {
    // Built on the first call and kept, because this function runs for every candidate name and
    // often more than once for the same one.
    static const std::vector<tamor_datagen::AsrEntry> dict = tamor_datagen::AsrDictionary();
    AsrReading first, second;
    bool alt = false;
    for (const std::string& ch : tamor_datagen::Utf8Chars(text)) {
        auto it =
            std::find_if(dict.begin(), dict.end(), [&](const tamor_datagen::AsrEntry& e) { return e.word == ch; });
        // A single character missing from the dictionary makes the whole text unsayable. The empty
        // list says so, and the functions that gather places use it as their filter.
        if (it == dict.end()) return {};
        const auto& r = it->readings;
        first.syllables.insert(first.syllables.end(), r[0].syllables.begin(), r[0].syllables.end());
        // Suppose three characters read a, then b or c, then d or e. The first result is a b d.
        // The second is a c d: the middle character switches alt on, so the last one falls back to
        // its first reading.
        const AsrReading& pick = (!alt && r.size() > 1) ? r[1] : r[0];
        alt = alt || r.size() > 1;
        second.syllables.insert(second.syllables.end(), pick.syllables.begin(), pick.syllables.end());
    }
    if (alt) return {first, second};
    // An empty text also ends here, with one reading that has no syllables, and not with an empty
    // list.
    return {first};
}

// Draws a city's names from a tiny region of its own. Seed 1 and city 257 give the region seed
// 1257; the city ids have at most three digits, so two cities or two seeds do not meet in one
// region.
std::vector<std::string> Places(uint64_t seed, int cityId, int count) {
    tamor_datagen::RegionModel m;
    std::vector<std::string> out;
    if (!tamor_datagen::GenerateRegion("tiny", seed * 1000 + static_cast<uint64_t>(cityId), &m)) return out;
    // Skips entry 0 and stops at count. The result may be shorter when the region has too few
    // sayable names, and it is empty when the region cannot be made.
    for (std::size_t i = 1; i < m.names.size() && static_cast<int>(out.size()) < count; ++i)
        if (!PlaceReadings(m.names[i]).empty()) out.push_back(m.names[i]);
    return out;
}

// The names of the application's region the recogniser can say: its POIs
// in their order (the phone stands at the first), then its roads.
bool RegionPlaces(const std::string& size, uint64_t seed, int count, std::vector<std::string>* out) {
    tamor_datagen::RegionModel m;
    if (!tamor_datagen::GenerateRegion(size, seed, &m)) return false;
    // Returns false just when the list is full, which tells the walk to stop. A name that is a
    // duplicate or cannot be said is passed over with true, so that the walk goes on to the next
    // one.
    auto take = [&](const std::string& name) {
        if (static_cast<int>(out->size()) >= count) return false;
        if (std::find(out->begin(), out->end(), name) == out->end() && !PlaceReadings(name).empty())
            out->push_back(name);
        return true;
    };
    tamor_datagen::PoiModel pois(m);
    // Once the list is full, take adds nothing more, so the districts that follow leave the result
    // unchanged.
    for (const tamor_datagen::ModelDistrict& d : m.districts)
        pois.ForEachPoi(d.number, [&](const tamor_datagen::ModelPoi& poi) { return take(poi.name); });
    // The condition does the work: take adds the name and its false ends the loop, so the body is
    // empty. Roads come into play when the POIs have not filled the list.
    for (std::size_t i = 1; i < m.names.size() && take(m.names[i]); ++i) {
    }
    return true;
}

// Phone lengths of the sample utterances vary by up to this much.
constexpr int kUtteranceJitterPercent = 15;

// Reads the size back from the disk after the writing. If it cannot be read, 0 is printed and the
// command goes on.
void Wrote(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    std::printf("%s\t%llu bytes\n", path.c_str(), ec ? 0ull : static_cast<unsigned long long>(size));
}

// Training progress on stderr, a line a stage step.
tamor_asrtrain::Progress TrainingProgress(const char* command) {
    // Keeps the pointer, not the text, so the name has to outlive the callback. The callers pass
    // string literals, which do.
    return [command](const char* stage, int done, int total) {
        std::fprintf(stderr, "tamor-navi %s: %s %d/%d\n", command, stage, done, total);
    };
}

void PrintTrainingReport(const char* command, const tamor_asrtrain::TrainerReport& r) {
    std::fprintf(stderr,
                 "tamor-navi %s: %d utterances (%d not used), %ld frames, %d tied states trained, %d from other "
                 "contexts, %d mixture components\n",
                 command, r.utterances, r.skipped, r.frames, r.trainedStates, r.borrowedStates, r.components);
    std::string passes;
    // Cuts each value to two decimals and then to seven characters: -61.237 becomes -6123, then
    // -61.23, prints as "-61.230000" and is shortened to "-61.230".
    for (double l : r.passLogLik) passes += " " + std::to_string(static_cast<int>(l * 100) / 100.0).substr(0, 7);
    std::fprintf(stderr, "tamor-navi %s: log-likelihood per frame by pass:%s\n", command, passes.c_str());
}

// The completion stamp `asr gen` keeps in the Documents folder.
constexpr char kAsrStampName[] = "asr.stamp";

// What `asr gen` is asked for, checked.
struct GenRequest {
    std::string docs;
    uint64_t seed = 1;
    // Wide because ParseInteger writes through a long long. The ranges are checked on parsing, so
    // narrowing them to int later loses nothing.
    long long places = 40, takes = 8;
    bool spoken = true;  // espeak-ng's voices, else the tone-pair renderings
    bool fromRegion = false;
    // Filled by ParseRegion and used by PlacesOf for every city when fromRegion is set.
    std::vector<std::string> regionPlaces;
    // Starts with all the voice cities, and --city replaces the list with one. The first entry has
    // a special part: its places go into the user words, the training on tones and the sample
    // utterances.
    std::vector<AsrCity> cities = tamor_datagen::AsrCities();

    // The places of a city: the region's, or drawn from the seed; then the
    // chain brands every city has.
    std::vector<std::string> PlacesOf(int cityId) const {
        // With a region every city gets the same names; without one each city has its own. The
        // brands are appended when absent, so a request for 40 places can end with 43.
        std::vector<std::string> out = fromRegion ? regionPlaces : Places(seed, cityId, static_cast<int>(places));
        for (const char* brand : {"肯德基", "麦当劳", "星巴克"})
            if (std::find(out.begin(), out.end(), brand) == out.end()) out.push_back(brand);
        return out;
    }
};

// --region SIZE:SEED: the region's place names. -1 when they are had, else
// the usage error or 1 after printing why.
int ParseRegion(const OptionSpec& spec, const std::string& r, GenRequest* g) {
    // In "city:7" the size is "city" and the seed 7. Without a colon the test stops before the
    // rest is cut out and parsed.
    const auto colon = r.find(':');
    long long regionSeed = 0;
    if (colon == std::string::npos || !ParseInteger(r.substr(colon + 1), 0, LLONG_MAX, &regionSeed))
        return UsageError(spec, "--region '" + r + "' is not SIZE:SEED (tiny, city or province, then a number)");
    // Filled by the lookup but not used afterwards; the question here is whether the size has a
    // known name, asked before the region is generated.
    tamor_datagen::RegionSize known;
    if (!tamor_datagen::LookupRegionSize(r.substr(0, colon), &known))
        return UsageError(spec, "--region: '" + r.substr(0, colon) + "' is not tiny, city or province");
    // Relies on g->places, so ParseGen has to read --places before --region.
    if (!RegionPlaces(r.substr(0, colon), static_cast<uint64_t>(regionSeed), static_cast<int>(g->places),
                      &g->regionPlaces)) {
        std::fprintf(stderr, "tamor-navi asr gen: the region %s cannot be made\n", r.c_str());
        return 1;
    }
    g->fromRegion = true;
    return -1;
}

// Returns -1 when the request is usable, else the exit code. The defaults come from GenRequest,
// and an option that is not given leaves its field alone.
int ParseGen(const OptionSpec& spec, const Args& a, GenRequest* g) {
    g->docs = a.Get("docs");
    if (g->docs.empty()) return UsageError(spec, "no Documents folder given (--docs DIR)");
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument '" + a.Positional()[0] + "'");
    if (int r = SeedOption(spec, a, &g->seed); r >= 0) return r;
    if (a.Has("places") && !ParseInteger(a.Get("places"), 1, 500, &g->places))
        return UsageError(spec, "--places '" + a.Get("places") + "' is not a whole number from 1 to 500");
    const std::string acoustic = a.Has("acoustic") ? a.Get("acoustic") : "espeak";
    if (acoustic != "espeak" && acoustic != "tones")
        return UsageError(spec, "--acoustic '" + acoustic + "' is neither espeak nor tones");
    g->spoken = acoustic == "espeak";
    if (a.Has("takes") && !ParseInteger(a.Get("takes"), 1, 50, &g->takes))
        return UsageError(spec, "--takes '" + a.Get("takes") + "' is not a whole number from 1 to 50");
    // Placed after --places because the region's names are gathered here, up to that number.
    if (a.Has("region"))
        if (const int r = ParseRegion(spec, a.Get("region"), g); r >= 0) return r;
    if (a.Has("city")) {
        AsrCity c{};
        if (!FindCity(a.Get("city"), &c))
            return UsageError(spec, "--city '" + a.Get("city") + "' is not one of the nine voice cities");
        g->cities = {c};
    }
    return -1;
}

// Gives back false so that a writing step can print its reason and return in one statement.
bool GenFailed(const std::string& why) {
    std::fprintf(stderr, "tamor-navi asr gen: %s\n", why.c_str());
    return false;
}

// The dictionary (f_5.asr) and the user words (f_6.txt): the first city's
// places as whole words (a second line where a character reads two ways).
bool WriteWords(const std::string& base, const std::vector<std::string>& firstPlaces) {
    std::string why;
    // The dictionary has to come first: training on spoken Mandarin is given just the folder and
    // works with the files in it.
    if (!tamor_datagen::WriteAsrDictionary(base + "/f_5.asr", tamor_datagen::AsrDictionary(), &why))
        return GenFailed(why);
    Wrote(base + "/f_5.asr");
    std::vector<tamor_datagen::AsrUserWord> user;
    for (const std::string& p : firstPlaces)
        for (const AsrReading& r : PlaceReadings(p)) user.push_back({p, r});
    if (!tamor_datagen::WriteAsrUserWords(base + "/f_6.txt", user, &why)) return GenFailed(why);
    Wrote(base + "/f_6.txt");
    return true;
}

// The acoustic model (f_3.asr, f_4.asr).
bool TrainAcousticModel(const GenRequest& g, const std::string& base, const std::vector<std::string>& firstPlaces) {
    std::string why;
    // Both ways end with f_3.asr and f_4.asr. The spoken one takes its words from the folder, the
    // other is handed its sentences and file names directly.
    if (g.spoken) {
        // Mandarin spoken by espeak-ng over the dictionary just written.
        tamor_asrtrain::CorpusOptions corpus;
        corpus.seed = g.seed;
        // The number of takes has an effect here alone; the tone-pair training is not told of it.
        corpus.takes = static_cast<int>(g.takes);
        tamor_asrtrain::TrainerReport trained;
        if (!tamor_asrtrain::TrainAsrModel(base, corpus, tamor_asrtrain::TrainerOptions(), TrainingProgress("asr gen"),
                                           &trained, &why))
            return GenFailed(why);
        PrintTrainingReport("asr gen", trained);
    } else {
        // The tone-pair model learns the synthetic phones from renderings of
        // the first city's commands and places through the front end.
        std::fprintf(stderr, "tamor-navi asr gen: training the acoustic model...\n");
        tamor_datagen::AsrTrainingReport trained;
        if (!tamor_datagen::WriteAsrTrainedModel(base + "/f_3.asr", base + "/f_4.asr",
                                                 tamor_datagen::AsrTrainingSentences(firstPlaces), g.seed, &trained,
                                                 &why))
            return GenFailed(why);
        std::fprintf(stderr,
                     "tamor-navi asr gen: %d renderings, %ld frames, %d tied states trained, %d from other contexts\n",
                     trained.renderings, trained.frames, trained.trainedStates, trained.borrowedStates);
    }
    Wrote(base + "/f_3.asr");
    Wrote(base + "/f_4.asr");
    return true;
}

// The grammars (f_1.asr, f_2.asr) and each city's language model and
// slots.
bool WriteGrammarsAndCities(const GenRequest& g, const std::string& base, const std::vector<std::string>& firstPlaces) {
    std::string why;
    // The pairs hold pointers to the grammar texts, so the texts themselves are not copied.
    for (const auto& [file, text] : {std::make_pair("/f_1.asr", &tamor_datagen::AsrMainGrammarText()),
                                     std::make_pair("/f_2.asr", &tamor_datagen::AsrGarbageGrammarText())}) {
        if (!tamor_datagen::WriteAsrFile(base + file, tamor_datagen::AsrGrammarBytes(*text), &why))
            return GenFailed(why);
        Wrote(base + file);
    }
    for (const AsrCity& c : g.cities) {
        // The first city uses the list made earlier, the same one the user words and the
        // utterances are made from. The other cities' lists are made here.
        const std::vector<std::string> names = c.cityId == g.cities[0].cityId ? firstPlaces : g.PlacesOf(c.cityId);
        std::vector<std::string> places = names;
        // The city's own name joins the language model and the slot, but not the user words, which
        // were written from the list without it.
        places.push_back(c.name);
        std::vector<std::vector<std::string>> sentences;
        // The model's units are characters, not words: 肯德基 becomes a sentence of three.
        for (const std::string& n : places) sentences.push_back(tamor_datagen::Utf8Chars(n));
        const std::string dir = g.docs + "/navi/" + std::to_string(c.provinceId);
        const std::string path = dir + "/" + std::to_string(c.cityId) + ".c_a";
        if (!MakeDirs(dir) || !tamor_datagen::WriteAsrLanguageModel(path, sentences, &why)) return GenFailed(why);
        Wrote(path);
        const std::string stem = dir + "/" + std::to_string(c.cityId);
        // Comes after the language model because it is given the path of the file just written,
        // along with the folder of the general files.
        if (!tamor_datagen::WriteAsrCitySlots(base, path, places, stem + ".c_b", stem + ".c_c", &why))
            return GenFailed(why);
        Wrote(stem + ".c_b");
        Wrote(stem + ".c_c");
    }
    return true;
}

// One model id in all the files written, so that a file of another model
// put among them is refused by name.
bool StampModelId(const GenRequest& g, const std::string& base) {
    // Has to name the same files the steps before have written: six general ones and three a city,
    // so 33 for nine cities. A new kind of model file must be added here to carry the common id.
    std::vector<std::string> files;
    for (const char* f : {"/f_5.asr", "/f_3.asr", "/f_4.asr", "/f_1.asr", "/f_2.asr", "/f_6.txt"})
        files.push_back(base + f);
    for (const AsrCity& c : g.cities)
        for (const char* ext : {".c_a", ".c_b", ".c_c"})
            files.push_back(g.docs + "/navi/" + std::to_string(c.provinceId) + "/" + std::to_string(c.cityId) + ext);
    std::string why;
    // The right side runs just when the stamping failed; it prints the reason and supplies the
    // false.
    return tamor_datagen::StampAsrModelId(files, &why) || GenFailed(why);
}

// One sample utterance of the words said, the n-th: spoken by a voice the
// training does not use, or rendered with other noise and phone lengths
// than the training's. false after printing why.
bool SampleUtterance(const GenRequest& g, const std::vector<std::string>& said, int n, std::vector<int16_t>* samples) {
    // This way cannot fail. The utterance's number enters the noise seed, so seed 1 and utterance
    // 7 give 107 and no two samples of a run share their noise. The positions st and ed are
    // demanded by the call and not used.
    if (!g.spoken) {
        std::vector<int> phones;
        tamor_datagen::AsrSpokenPhones(said, &phones);
        int st = 0, ed = 0;
        tamor_datagen::RenderAsrUtterance(phones, g.seed * 100 + static_cast<uint64_t>(n), 700, 900, samples, &st, &ed,
                                          nullptr, kUtteranceJitterPercent);
        return true;
    }
    const auto& voices = tamor_asrtrain::HeldOutVoices();
    tamor_asrtrain::SpeakingStyle style;
    // Goes round the voices by the utterance's number and starts over when there are more
    // utterances than voices.
    style.voice = voices[static_cast<std::size_t>(n) % voices.size()];
    std::string text;
    // Joined without spaces, as Chinese is written; the index file has the same words parted by
    // spaces.
    for (const std::string& w : said) text += w;
    std::vector<int16_t> speech;
    std::string why;
    if (!tamor_asrtrain::SpeakAt8k(text, style, &speech, &why)) return GenFailed(style.voice + ": " + why);
    tamor_asrtrain::Mixing mix;
    // Leaves 700 ms before the speech and 900 ms after it, the same figures as the rendered way
    // uses, so that the detector hears a beginning and an end.
    mix.leadMs = 700;
    mix.tailMs = 900;
    *samples = tamor_asrtrain::MixSpeech(speech, mix);
    return true;
}

// The sample utterances as utt/NN.wav and their index (net tree, gram id,
// words) as utt/index.tsv.
bool WriteUtterances(const GenRequest& g, const std::vector<std::string>& firstPlaces) {
    std::string why;
    const std::string place = firstPlaces.empty() ? "北京" : firstPlaces[0];
    const std::string place2 = firstPlaces.size() > 1 ? firstPlaces[1] : "上海";
    // The first line of the index is a heading, which a reader has to skip.
    std::string index = "file\tnet tree\tgram id\twords\n";
    int n = 0;
    for (const tamor_datagen::AsrGramSample& u : tamor_datagen::AsrGramSamples()) {
        std::vector<std::string> said = u.words;
        std::string words;
        for (std::string& w : said) {
            // The two places take turns: an even number says the first, an odd one the second. The
            // index gets the words after the replacement, so it holds what is really said.
            if (w == "<place>") w = n % 2 ? place2 : place;
            words += (words.empty() ? "" : " ") + w;
        }
        std::vector<int16_t> samples;
        if (!SampleUtterance(g, said, n, &samples)) return false;
        char name[32];
        // The number goes up here, after the place, the voice and the noise were chosen by it, so
        // that all of them belong to the same file. The first file is 00.wav.
        std::snprintf(name, sizeof name, "%02d.wav", n++);
        const std::string path = g.docs + "/utt/" + name;
        tamor_platform::WavWriter wav;
        if (!wav.Open(path, 8000, 1, &why)) return GenFailed(why);
        wav.Write(samples.data(), samples.size());
        // Closing can fail too, and is checked before the file is reported and entered in the
        // index.
        if (!wav.Close(&why)) return GenFailed(why);
        Wrote(path);
        index +=
            std::string(name) + "\t" + std::to_string(u.tree) + "\t" + std::to_string(u.gram) + "\t" + words + "\n";
    }
    const std::string idx = g.docs + "/utt/index.tsv";
    if (!tamor_datagen::WriteDataFile(idx, index, &why)) return GenFailed(why);
    Wrote(idx);
    return true;
}

// Checks the request, marks the folder unfinished, writes the files in the order their makers
// depend on, and marks the folder whole. Every return between the two marks leaves it unfinished.
int Gen(const Args& a) {
    const OptionSpec spec = AsrGenSpec();
    GenRequest g;
    if (const int rc = ParseGen(spec, a, &g); rc >= 0) return rc;
    // Marked unfinished before the first file and whole after the last: a
    // run cut over an older set leaves new files beside old ones, and the
    // readers refuse such a folder.
    const std::string stamp = g.docs + "/" + kAsrStampName;
    std::string why;
    // GenFailed prints the reason; the value after the comma is the exit code.
    if (!tamor_datagen::BeginGeneration(stamp, &why)) return GenFailed(why), 1;
    const std::string base = g.docs + "/navi/0";
    if (!MakeDirs(base) || !MakeDirs(g.docs + "/utt")) return 1;
    // Made once and passed to each step, so that the user words, the first city's slots and the
    // utterances speak of the same places.
    const std::vector<std::string> firstPlaces = g.PlacesOf(g.cities[0].cityId);
    // The order matters: training needs the words, and the common id needs all the model files in
    // place. The first step that fails keeps the rest from running.
    if (!WriteWords(base, firstPlaces) || !TrainAcousticModel(g, base, firstPlaces) ||
        !WriteGrammarsAndCities(g, base, firstPlaces) || !StampModelId(g, base) || !WriteUtterances(g, firstPlaces))
        return 1;
    std::string text = "voice data of " + std::to_string(g.cities.size()) + " cities, seed " + std::to_string(g.seed) +
                       ", " + std::to_string(g.places) + " places\n";
    if (!tamor_datagen::FinishGeneration(stamp, text, &why)) return GenFailed(why), 1;
    return FinishOutput(0, "asr gen");
}

// False, said, when the voice data of docs is a generation that was cut.
bool VoiceDataWhole(const std::string& docs, const char* command) {
    std::string why;
    // The exit code is left to the caller: asr net returns 1 on a false, the other readers 2.
    if (tamor_datagen::GenerationWhole(docs + "/" + kAsrStampName, &why)) return true;
    std::fprintf(stderr, "tamor-navi %s: %s\n", command, why.c_str());
    return false;
}

// The voice manager's chunk of samples.
constexpr int kChunk = static_cast<int>(tamor_asrtrain::kChunk);
// The exit code of a command whose recording cannot be read (1 is "nothing
// recognised" or "no valid order").
constexpr int kUnreadableInput = 3;

// A WAV file as the recogniser takes it: 8 kHz mono (other rates and stereo
// converted), read from the file chunk by chunk as it goes, so that a long
// recording is never held whole. Each chunk knows whether it is the last.
class Recording {
public:
    // False with a message.
    bool Open(const std::string& file, const char* command) {
        // Kept as a pointer for later messages, so the name has to outlive the object; the callers
        // pass literals.
        command_ = command;
        std::string why;
        if (!reader_.Open(file, 8000, &why)) return Failed(why);
        // The first chunk is read at once. The object stays one chunk ahead, which is how Next can
        // tell that a chunk is the last.
        return ReadAhead();
    }
    // The next chunk and whether it is the last; false at the end, or
    // after a read error (failed() then says so; the message is printed).
    bool Next(std::vector<int16_t>* chunk, bool* last) {
        // A recording of 2500 samples comes as 1024, 1024 and 452. On the third call the read
        // ahead brings nothing, so last is true; the fourth call returns false here. An empty
        // recording returns false at the first call without having failed.
        if (next_.empty()) return false;
        chunk->swap(next_);
        // When the read ahead fails, the chunk taken just before is not delivered either. A caller
        // therefore has to ask failed() after its loop, because the false looks like a normal end.
        if (!ReadAhead()) return false;
        *last = next_.empty();
        return true;
    }
    bool failed() const { return failed_; }

private:
    bool ReadAhead() {
        std::string why;
        if (!reader_.Read(kChunk, &next_, &why)) return Failed(why);
        return true;
    }
    bool Failed(const std::string& why) {
        std::fprintf(stderr, "tamor-navi %s: %s\n", command_, why.c_str());
        failed_ = true;
        // Emptied so that every later call of Next returns false.
        next_.clear();
        return false;
    }
    tamor_platform::WavMonoReader reader_;
    const char* command_ = "";
    // The chunk read but not yet handed out. Empty means that the recording is over or has failed.
    std::vector<int16_t> next_;
    bool failed_ = false;
};

// Runs the detector and the feature extraction side by side over the same chunks and prints their
// results when the file is through.
int Features(const Args& a) {
    const OptionSpec spec = FeaturesSpec();
    if (a.Positional().size() != 1 || a.Positional()[0].empty()) return UsageError(spec, "give one WAV file");
    long long k = 3;
    if (a.Has("frames") && !ParseInteger(a.Get("frames"), 0, 1000, &k))
        return UsageError(spec, "--frames '" + a.Get("frames") + "' is not a whole number from 0 to 1000");
    Recording rec;
    if (!rec.Open(a.Positional()[0], "asr features")) return 1;
    // The recogniser's objects take their memory from these pools, so the pools come first. Each
    // return after this point gives them back.
    if (!easr::MemPool::AddStandardPools()) {
        std::fprintf(stderr, "tamor-navi asr features: no memory for the pools\n");
        return 1;
    }
    easr::OBVSEQ obv;
    easr::OSF osf;
    if (!obv.Reset() || !osf.Reset()) {
        std::fprintf(stderr, "tamor-navi asr features: no memory for the front end\n");
        easr::MemPool::FreeAll();
        return 1;
    }
    // State 1, waiting for speech, is also what a recording without samples prints, together with
    // the two positions of -1.
    int state = 1, start = -1, end = -1, frames = 0;
    bool done = false, last = false;
    std::size_t samples = 0;
    std::vector<int16_t> chunk;
    while (rec.Next(&chunk, &last)) {
        const int n = static_cast<int>(chunk.size());
        samples += chunk.size();
        // Once the state is neither 1 nor 2 the detector has decided and gets no more samples, so
        // its positions stay. The extraction goes on, and the frames therefore count the whole
        // file.
        if (!done) {
            state = osf.Detect(chunk.data(), n, &start, &end, last);
            done = state != 1 && state != 2;
        }
        int f = 0;
        if (!obv.ExtractFeature(chunk.data(), n, &f, last)) {
            std::fprintf(stderr, "tamor-navi asr features: the front end failed: %s\n", easr::LastReport().c_str());
            osf.Free();
            easr::MemPool::FreeAll();
            return 1;
        }
        frames += f;
    }
    // The loop also ends on a read error; without this test the figures of a half-read file would
    // be printed as if it were complete.
    if (rec.failed()) {
        osf.Free();
        easr::MemPool::FreeAll();
        return 1;
    }
    std::printf("samples %zu\nframes %d\nstate %d\nspeech start %d\nspeech end %d\n", samples, frames, state, start,
                end);
    // Stops at the number asked for, at the frames there are, or at the size of the ring the
    // vectors are kept in, whichever comes first. A short file prints fewer than --frames says.
    for (int i = 0; i < k && i < obv.maxFrame && i < easr::kRing; ++i) {
        std::printf("vector %d:", i);
        for (int j = 0; j < easr::kProjDim; ++j) std::printf(" %d", obv.Projected(i)[j]);
        std::printf("\n");
    }
    osf.Free();
    easr::MemPool::FreeAll();
    return FinishOutput(0, "asr features");
}

// For phones a, b and c with syllable ends after b and c the text is "a b | c |". The mark follows
// the phone that closes the syllable.
std::string PronText(const easr::PRON* p, const easr::MONOPHONE& mono) {
    std::string s;
    for (int i = 0; i < p->n; ++i) {
        s += (i ? " " : "") + std::string(mono.Name(p->phone[i]));
        if (p->sylEnd[i]) s += " |";
    }
    return s;
}

// Asks the dictionary about each phrase and the user words when it has nothing. A phrase without a
// pronunciation sets the exit code and the others are still printed.
int Lexicon(const Args& a) {
    const OptionSpec spec = LexiconSpec();
    const std::string docs = a.Get("docs");
    if (docs.empty()) return UsageError(spec, "no Documents folder given (--docs DIR)");
    if (a.Positional().empty()) return UsageError(spec, "no phrase given");
    if (!VoiceDataWhole(docs, "asr lexicon")) return 2;
    if (!easr::MemPool::AddStandardPools()) {
        std::fprintf(stderr, "tamor-navi asr lexicon: no memory for the pools\n");
        return 2;
    }
    easr::PRONDICT dict;
    easr::USER user;
    // Just the dictionary's path is taken from the set. It lies in the general folder, so zeros do
    // for the province and the city.
    const std::string dictPath = easr::AsrFileSet::For(docs, 0, 0).dictionary;
    if (dict.Read(dictPath.c_str()) != 1) {
        std::fprintf(stderr, "tamor-navi asr lexicon: %s: the dictionary cannot be read\n", dictPath.c_str());
        easr::MemPool::FreeAll();
        return 2;
    }
    // The result is not tested, because the dictionary can answer without the user words.
    user.Read((docs + "/navi/0/f_6.txt").c_str());
    int status = 0;
    easr::LIST list{};
    for (const std::string& phrase : a.Positional()) {
        const char* from = "dictionary";
        int n = dict.GetPhrasePron(phrase.c_str(), &list, 10);
        // The user words have their turn just when the dictionary finds nothing, so for a phrase
        // in both the dictionary's pronunciations are printed. Their phones are read in terms of
        // the dictionary's phone set.
        if (n == 0) {
            from = "user words";
            n = user.GetWdPron(phrase.c_str(), dict.m_mono, &list);
        }
        if (n == 0) {
            std::printf("%s: none\n", phrase.c_str());
            // Stays 1 to the end, even when later phrases are found.
            status = 1;
            continue;
        }
        std::printf("%s: %s, %d pronunciation%s\n", phrase.c_str(), from, n, n == 1 ? "" : "s");
        for (easr::LISTNODE* node = list.head; node; node = node->next)
            std::printf("  %s\n", PronText(static_cast<const easr::PRON*>(node->data), dict.m_mono).c_str());
    }
    // The list is emptied before the pools are given back, while its nodes are still valid.
    easr::LIST::FreeAll(&list, 0);
    easr::MemPool::FreeAll();
    return FinishOutput(status, "asr lexicon");
}

OptionSpec NetSpec() {
    OptionSpec s("asr net", "load a city's grammar network as the voice manager does and print its statistics");
    s.Value("docs", "DIR", "the Documents folder holding navi/0/ and navi/<province>/ (required)")
        .Value("city", "C", "the voice city by name or id (required)")
        .Value("tree", "T", "the net tree to select in the main network, 0 to 9 (default 0)")
        .Notes(
            "Reads the dictionary, the user words, the acoustic model and state map, then the city's slots "
            "(<city>.c_b), slot links (<city>.c_c) and language model (<city>.c_a), and builds the main network "
            "from navi/0/f_1.asr and the garbage network from navi/0/f_2.asr. Prints the slot lines, the grams "
            "of every net tree and the totals of both networks, then the grams ending in the selected tree. "
            "Exit 1 with the recogniser's message when a file is missing or refused, or the tree does not "
            "exist.\n");
    return s;
}

// The gram ids ending in a net tree, in the order of its nodes.
void TreeGrams(const easr::SlotNode* n, std::vector<int>* out) {
    // Goes along the siblings in a loop and down to the children by recursion, so the depth of the
    // calls follows the depth of the tree. A node can end a gram and have children; its own id
    // then precedes those below it.
    for (; n; n = n->sibl) {
        if (n->tail) out->push_back(n->tail->m_gramID);
        TreeGrams(n->child, out);
    }
}

// Loads everything in the order the parts build on each other, with a message of its own for each
// file refused, then prints the selected tree's grams.
int Net(const Args& a) {
    const OptionSpec spec = NetSpec();
    const std::string docs = a.Get("docs");
    if (docs.empty()) return UsageError(spec, "no Documents folder given (--docs DIR)");
    if (!a.Has("city")) return UsageError(spec, "no city given (--city C)");
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument '" + a.Positional()[0] + "'");
    AsrCity city{};
    if (!FindCity(a.Get("city"), &city))
        return UsageError(spec, "--city '" + a.Get("city") + "' is not one of the nine voice cities");
    long long tree = 0;
    if (a.Has("tree") && !ParseInteger(a.Get("tree"), 0, easr::kNetMaxTree - 1, &tree))
        return UsageError(spec, "--tree '" + a.Get("tree") + "' is not a whole number from 0 to 9");
    if (!VoiceDataWhole(docs, "asr net")) return 1;
    if (!easr::MemPool::AddStandardPools()) {
        std::fprintf(stderr, "tamor-navi asr net: no memory for the pools\n");
        return 1;
    }
    const easr::AsrFileSet files = easr::AsrFileSet::For(docs, city.provinceId, city.cityId);
    easr::PRONDICT dict;
    easr::USER user;
    easr::HMMMap hmm;
    easr::LM lm;
    easr::NET net, garbage;
    // The one way out for a file that is refused: it frees both networks before the pools and
    // gives back the exit code, so each loading step can return it directly.
    auto fail = [&](const std::string& path, const char* what) {
        std::fprintf(stderr, "tamor-navi asr net: %s: %s\n", path.c_str(), what);
        net.Free();
        garbage.Free();
        easr::MemPool::FreeAll();
        return 1;
    };
    if (dict.Read(files.dictionary.c_str()) != 1) return fail(files.dictionary, "the dictionary cannot be read");
    // Not tested, as in asr lexicon; the files read after it are.
    user.Read(files.userWords.c_str());
    // Clears what an earlier step may have left, so that the message looked at below can only come
    // from this reading.
    _tamor_vi::VClearLastFailure();
    if (!hmm.Read(files.acousticModel.c_str(), files.stateMap.c_str(), &dict.m_mono)) {
        // The reader's failure names the one of the two it refused.
        const bool map = std::strstr(_tamor_vi::VLastFailure().message, files.stateMap.c_str()) != nullptr;
        return map ? fail(files.stateMap, "the state map cannot be read")
                   : fail(files.acousticModel, "the acoustic model cannot be read");
    }
    // Both networks get the addresses of the same three objects, which have to stay alive as long
    // as the networks are used.
    net.SetHMMSet(&hmm, &dict, &user);
    garbage.SetHMMSet(&hmm, &dict, &user);
    // The slots come before their links, and both before the network is built. They are read into
    // the main network alone; the garbage network gets none.
    if (net.ReadSlot(files.slots.c_str()) < 0) return fail(files.slots, "the slots are refused");
    if (net.ReadSlotLink(files.slotLinks.c_str()) < 0) return fail(files.slotLinks, "the slot links are refused");
    // Read to see whether the recogniser accepts it; nothing further down in this command uses the
    // model.
    if (lm.Read(files.languageModel.c_str()) != 1)
        return fail(files.languageModel, "the language model cannot be read");
    // Printed before the building, so that the heading stands above the statistics the building
    // prints.
    std::printf("main network:\n");
    if (!net.BuildNet(files.mainGrammar.c_str())) return fail(files.mainGrammar, "no network is built");
    std::printf("garbage network:\n");
    if (!garbage.BuildNet(files.garbageGrammar.c_str())) return fail(files.garbageGrammar, "no network is built");
    // The option's range admits 0 to 9, but a grammar may have fewer trees. Whether the chosen one
    // exists is known only now that the network is built.
    if (net.SetCurrNetTreeID(static_cast<int>(tree)) != 0) {
        std::fprintf(stderr, "tamor-navi asr net: --tree %lld: the main network has %d net trees\n", tree,
                     net.nNetTree);
        net.Free();
        garbage.Free();
        easr::MemPool::FreeAll();
        return 1;
    }
    std::vector<int> grams;
    // Starts below the root, and gives an empty list when there is no current root.
    TreeGrams(net.CurrentRoot() ? net.CurrentRoot()->child : nullptr, &grams);
    std::printf("net tree %lld: %zu gram ends, gram ids", tree, grams.size());
    for (int g : grams) std::printf(" %d", g);
    std::printf("\n");
    net.Free();
    garbage.Free();
    easr::MemPool::FreeAll();
    return FinishOutput(0, "asr net");
}

using easr::wzEASRIOSVA;

OptionSpec RecogniseSpec() {
    OptionSpec s("asr recognise", "recognise a spoken command in a WAV file with a city's models");
    s.Value("docs", "DIR", "the Documents folder holding navi/0/ and navi/<province>/ (required)")
        .Value("city", "C", "the voice city by name or id (required)")
        .Value("net", "N", "the net tree to decode with, 0 to 9 (default 0)")
        .Value("nbest", "K", "the most results to print, 1 to 100 (default 6)")
        .Positional("FILE.wav", {"FILE.wav  16-bit PCM; other rates than 8 kHz and stereo are converted to 8 kHz mono"})
        .Notes(
            "Loads the dictionary, user words, acoustic model and state map from DIR/navi/0, the city's slots, "
            "slot links and language model, and builds the main and the garbage network once; then resets the "
            "recogniser, selects the net tree, feeds the detector in chunks of 1024 samples until it finds the "
            "end of speech, gives up (no speech), the file ends or 16 s are heard, and decodes what it heard in "
            "chunks of 1024 with the last one marked; the rest of the file is not read (FILE.wav may be a pipe "
            "such as /dev/stdin). Prints \"speech start S\" and \"speech end E\" (sample positions, -1 when not "
            "found), then "
            "the results, best first, one a line. Exit 0 with a result, 1 without, 2 when the models cannot be "
            "loaded, 3 when the recording cannot be read.\n");
    return s;
}

// The models in the voice manager's order; false with the reason.
bool LoadModels(const std::string& docs, const tamor_datagen::AsrCity& city, std::string* why) {
    // Uses the same loader as the measuring code in the training tools, so both decode with models
    // loaded alike.
    return tamor_asrtrain::LoadCityModels(docs, city.provinceId, city.cityId, why);
}

// Works in two passes: the detector hears the recording chunk by chunk and says when to stop, then
// the samples kept are decoded together.
int Recognise(const Args& a) {
    const OptionSpec spec = RecogniseSpec();
    const std::string docs = a.Get("docs");
    if (docs.empty()) return UsageError(spec, "no Documents folder given (--docs DIR)");
    if (!a.Has("city")) return UsageError(spec, "no city given (--city C)");
    if (a.Positional().size() != 1 || a.Positional()[0].empty()) return UsageError(spec, "give one WAV file");
    tamor_datagen::AsrCity city{};
    if (!FindCity(a.Get("city"), &city))
        return UsageError(spec, "--city '" + a.Get("city") + "' is not one of the nine voice cities");
    long long tree = 0, nbest = 6;
    if (a.Has("net") && !ParseInteger(a.Get("net"), 0, 9, &tree))
        return UsageError(spec, "--net '" + a.Get("net") + "' is not a whole number from 0 to 9");
    if (a.Has("nbest") && !ParseInteger(a.Get("nbest"), 1, 100, &nbest))
        return UsageError(spec, "--nbest '" + a.Get("nbest") + "' is not a whole number from 1 to 100");
    if (!VoiceDataWhole(docs, "asr recognise")) return 2;
    const std::string& file = a.Positional()[0];
    Recording rec;
    // Opened before the models are loaded, because loading is the slower part and an unreadable
    // file should be told at once.
    if (!rec.Open(file, "asr recognise")) return kUnreadableInput;
    std::string why;
    // The recogniser's lines (its steps, the networks' statistics) go to the
    // log as debug lines, as the voice manager has them.
    wzEASRIOSVA::SetLogLevel(5);
    if (!LoadModels(docs, city, &why)) {
        std::fprintf(stderr, "tamor-navi asr recognise: %s", why.c_str());
        // The recogniser's last report, unless it says what the reason says.
        const std::string& report = easr::LastReport();
        // Takes the text after the first tab. Without a tab find gives npos, and adding 1 wraps to
        // 0, so the whole report is taken.
        const std::string said = report.substr(report.find('\t') + 1);
        const std::string recorded = _tamor_vi::VLastFailure().message;
        // The report counts as said when the reason contains its text, or when both contain the
        // failure last recorded. It is then left out, so the user does not read the same thing
        // twice.
        const bool again =
            why.find(said) != std::string::npos ||
            (!recorded.empty() && said.find(recorded) != std::string::npos && why.find(recorded) != std::string::npos);
        if (!report.empty() && !again) std::fprintf(stderr, " (%s)", report.c_str());
        std::fprintf(stderr, "\n");
        // Called after a failed loading too, since some of the models may already be in memory.
        wzEASRIOSVA::Free();
        return 2;
    }
    // The reset comes before the tree is chosen and the first chunk is heard, so the detector
    // begins without a trace of earlier sound.
    wzEASRIOSVA::Reset();
    wzEASRIOSVA::SetCurrNetTreeID(static_cast<int>(tree));
    // The detector until it finds the end of speech or gives up, the file
    // ends or the voice manager's ring would be full; then what it heard is
    // decoded, the last chunk marked, and the rest of the file is not read.
    std::vector<int16_t> chunk, heard;
    bool last = false;
    while (rec.Next(&chunk, &last)) {
        // Added before the detector is asked, so that the length it is given includes this chunk.
        // The limit of 16 s at 8 kHz is 128000 samples, or 125 chunks of 1024.
        heard.insert(heard.end(), chunk.begin(), chunk.end());
        if (!tamor_asrtrain::HearChunk(chunk.data(), chunk.size(), last, heard.size())) break;
    }
    // Tested before decoding, so that a recording broken off by an error is not recognised as if
    // it were complete.
    if (rec.failed()) {
        wzEASRIOSVA::Free();
        return kUnreadableInput;
    }
    std::vector<std::string> results;
    const int count = tamor_asrtrain::DecodeHeard(heard, &results, static_cast<int>(nbest));
    // The positions are asked for while the recogniser still exists; it is freed below. They are
    // printed also when nothing was recognised.
    std::printf("speech start %d\nspeech end %d\n", wzEASRIOSVA::GetVadSt(), wzEASRIOSVA::GetVadEd());
    for (const std::string& r : results) std::printf("%s\n", r.c_str());
    if (count <= 0) std::fprintf(stderr, "tamor-navi asr recognise: %s: nothing recognised\n", file.c_str());
    wzEASRIOSVA::Free();
    return FinishOutput(count > 0 ? 0 : 1, "asr recognise");
}

OptionSpec CommandSpec() {
    OptionSpec s("asr command", "carry a spoken command through the voice command control to its order");
    s.Value("docs", "DIR", "the Documents folder holding navi/0/ and navi/<province>/ (required)")
        .Value("city", "C", "the voice city by name or id (required)")
        .Value("device", "NAME", "record from this capture device instead of a WAV file")
        .Value("then", "FILE2.wav", "the second step of a two-step command, spoken when the first asks for it")
        .Value("sounds", "OUT.wav", "write the status sounds, as they play, to this WAV file")
        .Flag("json", "one JSON object per delivery")
        .Positional("[FILE.wav]", {"FILE.wav  what is said: 16-bit PCM (converted to 8 kHz mono)"})
        .Notes(
            "Loads the recogniser as the voice page does (the general models and the city, which becomes the "
            "voice city) and starts a recording; the recorder reads FILE.wav at its own pace (or the device). "
            "Prints each status change (\"status S\": 1 receiving, 2 recognising, 0 idle) and each delivery: "
            "\"order ACTION TARGET valid|invalid NAMES\" or \"fail ERROR: TEXT\". When the first step's order "
            "wants a target and --then is given, a second recording reads FILE2.wav and its target is merged "
            "into the order. With --json each delivery is one line {\"statuses\":[...],\"error\":n,\"order\":"
            "{\"action\",\"target\",\"names\",\"valid\"} or null}. Exit 0 when the last delivery is a valid "
            "order, 1 otherwise, 2 when the city cannot be loaded or the device cannot be opened, 3 when a recording "
            "cannot be read.\n");
    return s;
}

// How long one step may take: the 9 s limit, the sounds and the decoding.
constexpr int kStepTimeoutMs = 60000;
// A step is looked at every 20 ms, so the limit of 60000 ms makes 3000 looks at most.
constexpr int kStepPollMs = 20;

// Sends standard output to standard error for its life (the recogniser and
// the manager log there) and keeps the real one for the results.
class ResultsOutput {
public:
    ResultsOutput() {
        // What is still in the buffer belongs to the real output, so it is written before the
        // descriptor is turned.
        std::fflush(stdout);
        const int fd = dup(1);
        if (fd >= 0) results_ = fdopen(fd, "w");
        // The turning is done only when the copy of the real output could be opened. Otherwise
        // nothing changes, and Line writes to standard output as usual.
        if (results_) dup2(2, 1);
    }
    ~ResultsOutput() {
        if (!results_) return;
        // The order counts: the first flush sends buffered log text to standard error while
        // descriptor 1 still points there, then the results are written and the real output is put
        // back. Closing afterwards ends just the copy.
        std::fflush(stdout);
        std::fflush(results_);
        dup2(fileno(results_), 1);
        std::fclose(results_);
    }
    // A copy would put the output back and close the stream a second time.
    ResultsOutput(const ResultsOutput&) = delete;
    ResultsOutput& operator=(const ResultsOutput&) = delete;
    void Line(const std::string& line) { std::fprintf(results_ ? results_ : stdout, "%s\n", line.c_str()); }

private:
    // The stream on the saved output, owned by this object. Null means that the output was not
    // turned.
    FILE* results_ = nullptr;
};

// The voice page's side: collects what one step delivers.
struct CommandPage : ASRControlDelegate {
    // Needed beside the other two: without a delivery, error is 0 and order is null, which alone
    // would look like a failure numbered 0.
    bool delivered = false;
    int error = 0;
    std::shared_ptr<ASROrder> order;
    void orderSuccess(const std::shared_ptr<ASROrder>& o) override {
        delivered = true;
        error = 0;
        order = o;
    }
    void orderFail(int e) override {
        delivered = true;
        error = e;
        // Dropped so that an order from before cannot be printed with the error; PrintStep goes by
        // whether there is an order.
        order = nullptr;
    }
};

// Gives either the object that PrintStep puts under "order" or a complete line of text. In the
// text form the names follow "valid" or "invalid" parted by spaces and unquoted; in JSON they are
// quoted.
std::string OrderLine(ASROrder& order, bool json) {
    const std::vector<std::string> names = order.targetNamesList();
    std::string text;
    if (json) {
        text = "{\"action\":" + std::to_string(order.action()) + ",\"target\":" + std::to_string(order.target()) +
               ",\"names\":[";
        for (std::size_t i = 0; i < names.size(); ++i) text += (i ? "," : "") + JsonQuoted(names[i]);
        return text + "],\"valid\":" + (order.isValid() ? "true" : "false") + "}";
    }
    text = "order " + std::to_string(order.action()) + " " + std::to_string(order.target()) +
           (order.isValid() ? " valid" : " invalid");
    for (const std::string& n : names) text += " " + n;
    return text;
}

// Loads the city, runs the steps and prints what they deliver; the exit
// status.
// A step has ended when the manager is idle again after it ran and its
// threads are gone; what it posted has been handled by then. The threads
// end on their own, after their last post: looked at again every few
// milliseconds. false when it did not end in time.
bool WaitStepEnded(QVoiceRegManager* manager, const bool& sawActivity) {
    using tamor_platform::MainQueue;
    // All three parts are needed. Before the recording starts the status is 0 as well, so activity
    // must have been seen; and the status can be 0 again while a thread is still finishing.
    auto over = [&] { return sawActivity && manager->voiceRegStatus() == 0 && !manager->threadsAlive(); };
    bool ended = false;
    // The condition is evaluated before each wait, so ended holds the latest answer when the loop
    // stops. The wait runs the main queue, where the observer sets sawActivity; that is why it is
    // passed by reference. The time is counted in rounds of 20 ms, not measured.
    for (int waited = 0; !(ended = over()) && waited < kStepTimeoutMs; waited += kStepPollMs)
        MainQueue::RunUntil(over, kStepPollMs);
    // Handles what was posted last, also when the time ran out.
    MainQueue::RunPending();
    return ended;
}

// What a step delivered: the statuses, the error and the order as JSON, or
// the order or the failure as text.
void PrintStep(ResultsOutput& out, bool json, const std::vector<int>& statuses, const CommandPage& page) {
    // The statuses are printed here for JSON alone; as text each was already printed when it
    // changed.
    if (json) {
        std::string line = "{\"statuses\":[";
        for (std::size_t i = 0; i < statuses.size(); ++i) line += (i ? "," : "") + std::to_string(statuses[i]);
        line += "],\"error\":" + std::to_string(page.error) +
                ",\"order\":" + (page.order ? OrderLine(*page.order, true) : std::string("null")) + "}";
        out.Line(line);
    } else if (page.order) {
        out.Line(OrderLine(*page.order, false));
    } else {
        out.Line("fail " + std::to_string(page.error) + ": " + QVoiceRegResultErrorText(page.error));
    }
}

int Carry(const Args& a, const tamor_datagen::AsrCity& city, const std::vector<std::string>& inputs, bool json) {
    using tamor_platform::MainQueue;
    const std::string docs = a.Get("docs");
    // Made before the manager and the recogniser are touched, so that their log lines do not mix
    // with the results. Its destructor puts the output back on every return.
    ResultsOutput out;
    tamor_platform::AudioOutput& output = tamor_platform::AudioOutput::Shared();
    // Opened before anything can sound, so that the file holds the first status sound too.
    if (a.Has("sounds")) {
        std::string why;
        if (!output.OpenWav(a.Get("sounds"), &why)) {
            std::fprintf(stderr, "tamor-navi asr command: %s\n", why.c_str());
            return 1;
        }
    }

    // Load as the voice page does: the general models and the city, then the
    // city becomes the voice city (the loaded city answers at once).
    QVoiceRegManager* manager = QVoiceRegManager::getInstance();
    ASRControlCalls calls = defaultASRControlCalls();
    calls.lastLocation = [] { return std::optional<tamor_platform::LocationFix>(); };  // no position here
    ASRControlManager control(calls, QCommonLiteStorage::getInstance(), &tamor_platform::NotificationCenter::Default());
    // The manager is shared, so it may have been set up already; it is then not loaded again.
    if (!manager->isInitailSuccessful()) manager->initialVoiceRec(city.cityId);
    control.setLastASRCityID(city.cityId);
    // Both questions are asked because a manager that was set up earlier may hold another city
    // than the one wanted.
    if (!manager->isInitailSuccessful() || manager->currentCityId() != city.cityId) {
        std::fprintf(stderr,
                     "tamor-navi asr command: city %d cannot be loaded from %s/navi/0 and %s/navi/%d (the models "
                     "are missing or refused)\n",
                     city.cityId, docs.c_str(), docs.c_str(), city.provinceId);
        QVoiceRegManager::releaseInstance();
        VoiceRecognitionClientImp::releaseInstance();
        return 2;
    }
    CommandPage page;
    // The page lives on this function's stack, so the delegate is taken back before the return.
    control.setDelegate(&page);
    std::vector<int> statuses;
    bool sawActivity = false;
    auto& center = tamor_platform::NotificationCenter::Default();
    // Its value means nothing; its address is the key under which the observer is added and later
    // removed.
    const int observer = 0;
    // The callback refers to local variables, so it has to be removed before this function ends.
    // It notes each status and remembers that the step has left the idle state.
    center.AddObserver(&observer, kVoiceRegStatusChangedNotification, nullptr,
                       [&](const tamor_platform::Notification&) {
                           const int status = manager->voiceRegStatus();
                           statuses.push_back(status);
                           if (status != 0) sawActivity = true;
                           if (!json) out.Line("status " + std::to_string(status));
                       });

    // Stands when no step delivers a valid order. Each step that runs sets it anew, so the last
    // one decides.
    int rc = 1;
    for (std::size_t step = 0; step < inputs.size(); ++step) {
        if (step > 0 && !control.lastOrder()) break;  // nothing asks for a second step
        VoiceRecognitionClientImp* recorder = VoiceRecognitionClientImp::sharedInstance();
        // An empty name stands for the capture device; Command puts it in the list for --device.
        if (inputs[step].empty())
            recorder->setInputDevice(a.Get("device"));
        else
            recorder->setInputWavFile(inputs[step]);
        // Everything is cleared before the recording starts. With sawActivity left over from the
        // first step, the wait for the second could end before it had begun.
        page = CommandPage();
        statuses.clear();
        sawActivity = false;
        control.startRecord();
        if (!WaitStepEnded(manager, sawActivity)) {
            std::fprintf(stderr, "tamor-navi asr command: the recording did not end within %d s\n",
                         kStepTimeoutMs / 1000);
            rc = 1;
            break;
        }
        // Looked at before the delivery, because a recording that cannot be read may also have
        // been delivered as a failed recognition, and the input's error tells more.
        if (!recorder->lastInputError().empty()) {
            // The device went away after it was checked, or a pipe (checked
            // only as it is read) holds no recording.
            std::fprintf(stderr, "tamor-navi asr command: %s\n", recorder->lastInputError().c_str());
            // The device gives 2 and a file 3, the same codes as the checks before the start use.
            rc = inputs[step].empty() ? 2 : kUnreadableInput;
            break;
        }
        if (!page.delivered) {
            // A second step without a usable target ends the command silently.
            if (!json) out.Line("nothing delivered");
            rc = 1;
            // Goes on instead of leaving the loop; whether another step runs is decided by its
            // test for a last order.
            continue;
        }
        PrintStep(out, json, statuses, page);
        rc = page.order && page.order->isValid() ? 0 : 1;
    }
    // First the delegate and the observer go, so that nothing posted late reaches the locals. Then
    // the manager is stopped, its sounds get up to 10 s to finish, and what is pending is run. The
    // shared objects are released after that.
    control.setDelegate(nullptr);
    center.RemoveObserversOf(&observer);
    manager->stop();
    manager->waitSoundQueueIdle(10000);
    MainQueue::RunPending();
    QVoiceRegManager::releaseInstance();
    VoiceRecognitionClientImp::releaseInstance();
    // Closed last, after the sounds have ended, so that the file holds them all. A failure here
    // overrides the result of the command.
    if (a.Has("sounds")) {
        std::string why;
        if (!output.Close(&why)) {
            std::fprintf(stderr, "tamor-navi asr command: %s\n", why.c_str());
            return 1;
        }
    }
    return rc;
}

// Checks the arguments and the inputs before the models are loaded, then leaves the work to Carry.
int Command(const Args& a) {
    const OptionSpec spec = CommandSpec();
    const std::string docs = a.Get("docs");
    if (docs.empty()) return UsageError(spec, "no Documents folder given (--docs DIR)");
    if (!a.Has("city")) return UsageError(spec, "no city given (--city C)");
    tamor_datagen::AsrCity city{};
    if (!FindCity(a.Get("city"), &city))
        return UsageError(spec, "--city '" + a.Get("city") + "' is not one of the nine voice cities");
    const bool device = a.Has("device");
    // Refuses both and neither: a device with one file compares true with true, no device and no
    // file false with false. A device with two files passes this test and is caught by the next.
    if (device == (a.Positional().size() == 1)) return UsageError(spec, "give one WAV file or --device NAME");
    if (a.Positional().size() > 1) return UsageError(spec, "give one WAV file");
    if (device && a.Get("device").empty()) return UsageError(spec, "--device needs a device name");
    // The empty string marks the device as the input; a second entry, from --then, is a file in
    // either case.
    std::vector<std::string> inputs = {device ? std::string() : a.Positional()[0]};
    if (a.Has("then")) inputs.push_back(a.Get("then"));
    if (!VoiceDataWhole(docs, "asr command")) return 2;
    // The files are checked before anything is loaded; a pipe (such as
    // /dev/stdin) can be read only once, by the recorder, which checks it.
    for (const std::string& file : inputs) {
        std::error_code ec;
        // Skips the device's mark and whatever exists without being a regular file. A file that
        // does not exist is not skipped, so opening it below fails and names it.
        if (file.empty() || (fs::exists(file, ec) && !fs::is_regular_file(file, ec))) continue;
        Recording rec;
        if (!rec.Open(file, "asr command")) return kUnreadableInput;
    }
    // So is the device: one that cannot be opened would only time out.
    if (device) {
        std::string why;
        std::unique_ptr<tamor_platform::AudioRecorder> input =
            tamor_platform::AudioRecorder::FromDevice(a.Get("device"), &why);
        // There may be no recorder at all, or one that cannot take input; the reason is in why.
        if (!input || !input->CheckInput(&why)) {
            std::fprintf(stderr, "tamor-navi asr command: %s\n", why.c_str());
            return 2;
        }
    }
    const bool json = a.Has("json");
    // Set before Carry, which first touches the voice manager; the models are looked for under
    // this folder.
    setenv("TAMOR_DOCUMENTS", docs.c_str(), 1);
    // Carry has returned before the output is finished, so its ResultsOutput has written the
    // results and put standard output back.
    int rc = Carry(a, city, inputs, json);
    return FinishOutput(rc, "asr command");
}

// The limits in these texts are checked one by one in Train and have to be kept equal to them.
OptionSpec TrainSpec() {
    OptionSpec s("asr train", "train the recogniser's acoustic model on Mandarin spoken by espeak-ng");
    s.Value("docs", "DIR",
            "the Documents folder holding navi/0/f_5.asr and navi/0/f_6.txt (required; asr gen writes them)")
        .Value("voices", "LIST",
               "espeak-ng voices, comma-separated (default: cmn-latn-pinyin and 37 of its variants; the "
               "variants m4 m5 m7 f4 f5 klatt2 klatt5 Mike caleb Lee shelby victor are kept for measuring)")
        .Value("seed", "N", "seed of the voices, speeds, pitches, pauses and noise (default 1)")
        .Value("takes", "N", "renderings of each command and place, 1 to 50 (default 8)")
        .Value("places", "N", "use only the first N places of the user words (default all)")
        .Value("mixtures", "N", "the most mixture components a state grows to, 1 to 64 (default 32)")
        .Flag("no-characters", "do not speak the dictionary's words one by one")
        .Notes(
            "Speaks the grammar's commands with the places of DIR/navi/0/f_6.txt, the places alone and the "
            "dictionary's words at 8 kHz (speed 120 to 220, pitch 20 to 80, a quarter quiet, the rest with white "
            "or pink noise at 3 to 25 dB), runs the recogniser's front end over them, aligns them to the "
            "dictionary's pronunciations from a flat start and re-estimates, splitting the mixtures, and writes "
            "DIR/navi/0/f_3.asr and DIR/navi/0/f_4.asr. The same seed gives the same files. Progress and a "
            "summary on stderr; exit 1 when training fails, 2 when the dictionary cannot be read.\n");
    return s;
}

// Starts from the trainer's own defaults and overwrites just what is given, so an option left out
// keeps the trainer's value.
int Train(const Args& a) {
    const OptionSpec spec = TrainSpec();
    const std::string docs = a.Get("docs");
    if (docs.empty()) return UsageError(spec, "no Documents folder given (--docs DIR)");
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument '" + a.Positional()[0] + "'");
    tamor_asrtrain::CorpusOptions corpus;
    tamor_asrtrain::TrainerOptions options;
    if (int r = SeedOption(spec, a, &corpus.seed); r >= 0) return r;
    // Shared by the numeric options; each parses into it and copies it out before the next one
    // does.
    long long v = 0;
    if (a.Has("takes")) {
        if (!ParseInteger(a.Get("takes"), 1, 50, &v))
            return UsageError(spec, "--takes '" + a.Get("takes") + "' is not a whole number from 1 to 50");
        corpus.takes = static_cast<int>(v);
    }
    if (a.Has("places")) {
        if (!ParseInteger(a.Get("places"), 1, 500, &v))
            return UsageError(spec, "--places '" + a.Get("places") + "' is not a whole number from 1 to 500");
        corpus.places = static_cast<int>(v);
    }
    if (a.Has("mixtures")) {
        if (!ParseInteger(a.Get("mixtures"), 1, 64, &v))
            return UsageError(spec, "--mixtures '" + a.Get("mixtures") + "' is not a whole number from 1 to 64");
        options.maxMixtures = static_cast<int>(v);
    }
    corpus.characters = !a.Has("no-characters");
    if (a.Has("voices")) {
        corpus.voices.clear();
        // The comma added at the end lets the last name end like the others. "m1,m2" becomes
        // "m1,m2,": commas at 2 and 5 give both names, and the search from 6 finds nothing and
        // stops. Empty names between commas are passed over.
        std::string list = a.Get("voices") + ",";
        for (std::size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1)
            if (comma > at) corpus.voices.push_back(list.substr(at, comma - at));
        if (corpus.voices.empty()) return UsageError(spec, "--voices names no voice");
        // Asked before training begins, because training takes minutes and a misspelt voice would
        // otherwise show up late.
        for (const std::string& voice : corpus.voices)
            if (!tamor_platform::EspeakSynth::HasVoice(voice))
                return UsageError(spec, "--voices: espeak-ng has no voice '" + voice + "'");
    }
    const std::string base = docs + "/navi/0";
    std::error_code ec;
    // Tested separately so that the commonest mistake gets a plain message and its own exit code.
    if (!fs::exists(base + "/f_5.asr", ec)) {
        std::fprintf(stderr, "tamor-navi asr train: %s/f_5.asr: no dictionary (asr gen writes one)\n", base.c_str());
        return 2;
    }
    tamor_asrtrain::TrainerReport report;
    std::string why;
    if (!tamor_asrtrain::TrainAsrModel(base, corpus, options, TrainingProgress("asr train"), &report, &why)) {
        std::fprintf(stderr, "tamor-navi asr train: %s\n", why.c_str());
        // The exit code hangs on the wording of the trainer's message. If that text is changed,
        // this search has to follow, or an unreadable dictionary would give 1 instead of 2.
        return why.find("dictionary cannot be read") != std::string::npos ? 2 : 1;
    }
    PrintTrainingReport("asr train", report);
    Wrote(base + "/f_3.asr");
    Wrote(base + "/f_4.asr");
    return FinishOutput(0, "asr train");
}

// Each object registers one command with the function that makes its spec and the one that runs
// it; none is referred to by name afterwards. A new command needs a line here to be found.
TamorCommand genCmd("asr gen", AsrGenSpec, Gen);
TamorCommand trainCmd("asr train", TrainSpec, Train);
TamorCommand featuresCmd("asr features", FeaturesSpec, Features);
TamorCommand lexiconCmd("asr lexicon", LexiconSpec, Lexicon);
TamorCommand netCmd("asr net", NetSpec, Net);
TamorCommand recogniseCmd("asr recognise", RecogniseSpec, Recognise);
TamorCommand commandCmd("asr command", CommandSpec, Command);

}  // namespace

}  // namespace tamor_cli
