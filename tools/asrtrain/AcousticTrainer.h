#pragma once
// Trains the recogniser's acoustic model on recorded utterances with their
// pronunciations: every utterance runs through the recogniser's own
// fixed-point front end; its transcript becomes the chain of tied states the
// decoder walks (silence, each phone's three states in its context from the
// state map, the pause state after a syllable, silence); a flat start
// (frames shared out evenly) is followed by Viterbi passes that realign the
// frames and re-estimate diagonal Gaussian mixtures, whose components are
// split up to the model's limit. The mixtures are then written in the
// quantised form the recogniser scores: 32 levels per feature value, 32
// one-dimensional Gaussians per value, a constant per component.
#include <cstdint>
#include <string>
#include <vector>

#include "asr/HMMMap.h"
#include "asr/MONOPHONE.h"

namespace tamor_asrtrain {

// A pronunciation: phone indices and whether each ends a syllable.
struct Pronunciation {
    std::vector<uint8_t> phones;
    std::vector<uint8_t> syllableEnd;
};

struct TrainerOptions {
    int maxMixtures = 32;         // components per state, at most 64
    int framesPerComponent = 40;  // a state splits only with this many frames per component
    int threads = 3;
    // Score units per nat of log-likelihood: against the decoder's fixed
    // language-model weight (800 a nat) and word penalties, 30 came out best
    // on held-out voices (60 and 100 fewer commands, 15 and 20 no better).
    double scale = 30;
    // Viterbi passes at each mixture size (1, 2, 4, ...); the first size
    // gets flatPasses.
    int flatPasses = 5, passesPerSize = 2;
};

struct TrainerReport {
    int utterances = 0, skipped = 0;
    long frames = 0;
    int trainedStates = 0, borrowedStates = 0;
    int components = 0;              // over all trained states
    std::vector<double> passLogLik;  // mean log-likelihood per frame after each pass
    int pronunciationChanges = 0;    // in the last pass, utterances that took another candidate
};

class AcousticTrainer {
public:
    // trees: a state map read for the phone set (its model tables are not used).
    AcousticTrainer(const easr::HMMMap* trees, const easr::MONOPHONE* phones);

    // Runs the front end over 8 kHz samples (speech between the sample
    // positions given) and keeps the frames with the candidate
    // pronunciations (the best-aligned one is used). False with the reason
    // when nothing can be kept (too long for the front end's rings, no
    // candidate, fewer frames than states).
    bool Add(const std::vector<int16_t>& samples, int speechStart, int speechEnd,
             const std::vector<Pronunciation>& candidates, std::string* error);

    bool Train(const TrainerOptions& options, TrainerReport* report, std::string* error);
    // The four scoring tables of the trained model.
    const easr::HmmTables& Tables() const { return tables_; }
    // The tied-state chain of a pronunciation (silence at both ends).
    std::vector<int16_t> StateChain(const Pronunciation& p) const;

    struct Gaussian {
        float logWeight = 0;
        float mean[24], var[24];
        float gconst = 0;  // −½ Σ log(2π var)
    };

private:
    struct Utterance {
        std::size_t first;  // frame index into frames_
        int count;
        int speechFirst, speechEnd;  // frames
        std::vector<std::vector<int16_t>> chains;
        int chosen = 0;
    };
    double Align(const Utterance& u, const std::vector<int16_t>& chain, std::vector<int16_t>* states) const;
    double AlignAll(std::vector<int16_t>* frameState, int* changes);
    void FlatStart(std::vector<int16_t>* frameState) const;
    void Estimate(const std::vector<int16_t>& frameState, int mixtures, const TrainerOptions& o);
    float LogLik(int state, const float* x) const;
    void Quantise(double scale);
    void Borrow(TrainerReport* report);

    const easr::HMMMap* trees_;
    const easr::MONOPHONE* phones_;
    std::vector<float> frames_;  // [n][24]
    std::vector<Utterance> utts_;
    std::vector<std::vector<Gaussian>> models_;  // by tied state
    std::vector<float> varFloor_;
    int threads_ = 1;
    easr::HmmTables tables_;
};

}  // namespace tamor_asrtrain
