#pragma once
// The whole training of the recogniser's acoustic model from a Documents
// folder that holds the dictionary and the user words (navi/0/f_5.asr,
// f_6.txt): the grammar's commands with the places, the places and the
// dictionary's words are spoken by espeak-ng in many voices, speeds and
// pitches with seeded noise, and the model trained on them is written as
// navi/0/f_3.asr with its state map navi/0/f_4.asr. Deterministic for a seed.
// Beside it, what measuring the model takes: a city's models loaded through
// the recogniser's facade and a recording recognised as the voice manager
// drives it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/asrtrain/AcousticTrainer.h"
#include "tools/asrtrain/SpokenCorpus.h"

namespace tamor_asrtrain {

struct CorpusOptions {
    std::vector<std::string> voices = TrainingVoices();
    uint64_t seed = 1;
    int takes = 8;                   // renderings of each command and place
    bool characters = true;          // also every dictionary word alone (half as many takes)
    int places = 0;                  // the first N places only (0: all)
    int quietPercent = 25;           // renderings without noise; the rest white or pink noise
    double minSnr = 3, maxSnr = 25;  // at a ratio drawn evenly between these (dB)
};

// A phrase to speak and the words it stands for.
struct TrainingPhrase {
    std::string text;
    int takes = 1;
};
std::vector<TrainingPhrase> TrainingPhrases(const std::vector<std::string>& places, const CorpusOptions& o);

// The places among the user words of f_6.txt (each word once, file order);
// empty when the file cannot be read.
std::vector<std::string> UserWordsOf(const std::string& path);

// Progress: what is being done and how far (done of total).
using Progress = std::function<void(const char* stage, int done, int total)>;

// Trains on the folder's dictionary and user words and writes the model
// and state map into it. False with the reason.
bool TrainAsrModel(const std::string& navi0, const CorpusOptions& corpus, const TrainerOptions& options,
                   const Progress& progress, TrainerReport* report, std::string* error);

// A city's models loaded through the recogniser's facade in the voice
// manager's order; false with the reason (the facade is then freed).
bool LoadCityModels(const std::string& docs, int provinceId, int cityId, std::string* why);
// The characters of the places among the user words (navi/0/f_6.txt),
// each once, and those of them the city's place-name slot (its .c_b file)
// can end in. False with the reason.
bool PlaceCharactersReachable(const std::string& docs, int provinceId, int cityId, std::vector<std::string>* all,
                              std::vector<std::string>* reachable, std::string* why);
// The most samples a recording keeps: the voice manager's ring, 16 s.
constexpr std::size_t kHeardSamples = 128000;
constexpr std::size_t kChunk = 1024;  // the voice manager's chunk of samples
// One chunk through the detector after a Reset; heard: the samples so far,
// this chunk's included. Whether to go on listening: not when the detector
// found the end of speech or gave up, the recording ends (last) or the
// ring is full.
bool HearChunk(const int16_t* chunk, std::size_t n, bool last, std::size_t heard);
// What the detector hears of a recording, chunk by chunk, as the voice
// manager records: the samples up to where listening stops.
std::vector<int16_t> HeardSamples(const std::vector<int16_t>& samples);
// Decodes what was heard in chunks of 1024, the last one marked, as the
// voice manager's decode thread does: the number of results (0 when none).
int DecodeHeard(const std::vector<int16_t>& heard, std::vector<std::string>* results, int nBest = 6);
// Recognises 8 kHz samples with the loaded models on a net tree as the
// voice manager drives it (the detector until the end of speech, then what
// it heard decoded): the results, best first.
std::vector<std::string> RecogniseSamples(const std::vector<int16_t>& samples, int tree, int nBest = 6);
// Whether a best result is the command: its gram id and its words between
// the silences (blanks ignored).
bool IsCommand(const std::string& best, int gram, const std::vector<std::string>& words);

}  // namespace tamor_asrtrain
