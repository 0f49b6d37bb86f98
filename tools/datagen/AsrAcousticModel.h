#pragma once
// The synthetic acoustic model ("f_3.asr") and state map ("f_4.asr", tying
// trees over the synthetic phone set): a pseudo-random model for the
// readers' tests, and a model trained on renderings of spoken sentences
// through the recogniser's own front end. Layouts: asr_layout.md.
#include <cstdint>
#include <string>
#include <vector>

#include "asr/HMMMap.h"

namespace tamor_datagen {

std::vector<uint8_t> AsrAcousticModelBytes(uint64_t seed);
std::vector<uint8_t> AsrStateMapBytes();
// A model file of the four scoring tables (sizes as the head says) under
// the standard head; empty when a table has another size.
std::vector<uint8_t> AsrModelBytesOf(const easr::HmmTables& tables);
// Both files; false with the reason.
bool WriteAsrAcousticModel(const std::string& modelPath, const std::string& mapPath, uint64_t seed, std::string* error);

// The Gaussian table's slope: a level q scores −kAsrGaussSlope·|q − p|
// under prototype p.
constexpr int kAsrGaussSlope = 8;

// What training saw.
struct AsrTrainingReport {
    int renderings = 0;
    long frames = 0;
    int trainedStates = 0;   // tied states filled from their own contexts
    int borrowedStates = 0;  // filled from other contexts of their phone and third
};
// Sentences (lists of words, each said with its characters' first
// readings) that put every phone in the contexts the recogniser meets: each
// gram sample with every place, each place, each dictionary entry alone.
std::vector<std::vector<std::string>> AsrTrainingSentences(const std::vector<std::string>& places);
// The tied state of each of a rendering's frames (−1 for frames of quiet
// far from the speech), by the phone under the frame's centre: its third
// of a phone in its context, the extra state in the pause after a syllable,
// the silence states in the 40 frames of quiet on each side of the speech.
std::vector<int> AsrFrameStates(const easr::HMMMap& trees, const std::vector<int>& phones,
                                const std::vector<int>& phoneEnds, int speechStart, int speechEnd, int frames);
// The model trained on renderings of the sentences (noise from the seed,
// phones at their recipe lengths): the real front end's projected frames
// set each dimension's 32 levels (quantiles of the observed values); each
// tied state's 64 components are quantised frames of its third of its
// phone in its contexts, the extra state's the pauses after syllables and
// the silence states' the quiet around the speech. Empty with the reason.
std::vector<uint8_t> AsrTrainedModelBytes(const std::vector<std::vector<std::string>>& sentences, uint64_t seed,
                                          AsrTrainingReport* report, std::string* error);
bool WriteAsrTrainedModel(const std::string& modelPath, const std::string& mapPath,
                          const std::vector<std::vector<std::string>>& sentences, uint64_t seed,
                          AsrTrainingReport* report, std::string* error);

}  // namespace tamor_datagen
