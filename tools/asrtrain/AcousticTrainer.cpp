/*
 * Trains Gaussian mixture models for the recogniser's tied states from recorded utterances and
 * turns them into integer tables. Add runs the front end over one utterance and appends its frames
 * to the flat array frames_, with the state chains its pronunciations allow; Train needs at least
 * one such utterance. Train labels frames evenly, then alternates AlignAll, which relabels frames
 * with the current models, and Estimate, which refits the models to the labels while mixtures
 * grow. Borrow then fills states without data and Quantise writes tables_, in that order, since
 * the tables are built from the finished models. Worker threads share these members but write to
 * separate utterances or states.
 */
#include "tools/asrtrain/AcousticTrainer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <thread>

#include "asr/OBVSEQ.h"

namespace tamor_asrtrain {

namespace {

// Values per frame, and so the stride of frames_: frame t starts at frames_[t * kDim].
constexpr int kDim = easr::kProjDim;
constexpr float kNone = -std::numeric_limits<float>::infinity();
constexpr double kTwoPi = 6.283185307179586;
// The front end's chunk, as the voice manager feeds it.
constexpr int kFrontEndChunk = 1024;

// Runs f(i) for i in 0 .. n-1 on up to `threads` threads, each taking every
// threads-th index, so that the work of an index never depends on timing.
template <class F>
void ForEach(int n, int threads, F f) {
    // With n = 0 this still gives one thread, whose loop then does nothing.
    threads = std::max(1, std::min(threads, n));
    if (threads == 1) {
        for (int i = 0; i < n; ++i) f(i);
        return;
    }
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k)
        pool.emplace_back([&, k] {
            // With 10 indexes and 4 threads, thread 1 takes 1, 5 and 9. f runs concurrently, so it
            // may write only what belongs to its own index. k is captured by value because the
            // outer loop goes on changing it.
            for (int i = k; i < n; i += threads) f(i);
        });
    // The threads hold references to f, n and threads, so they must end before this frame does.
    for (auto& t : pool) t.join();
}

// Stores the part of the log density that does not depend on the frame, -0.5 * sum(log(2 pi var)).
// Must be called again whenever var changes, or Score uses a stale constant; changes of mean or
// weight do not need it.
void Finish(AcousticTrainer::Gaussian* g) {
    double c = 0;
    for (int d = 0; d < kDim; ++d) c += std::log(kTwoPi * g->var[d]);
    g->gconst = static_cast<float>(-0.5 * c);
}

// Log of weight times density for a diagonal covariance. A value 2 away from the mean with
// variance 4 adds 4 / 4 = 1 to the sum and so costs 0.5. Needs a gconst from Finish and variances
// above zero.
float Score(const AcousticTrainer::Gaussian& g, const float* x) {
    float s = 0;
    for (int d = 0; d < kDim; ++d) {
        const float e = x[d] - g.mean[d];
        s += e * e / g.var[d];
    }
    return g.logWeight + g.gconst - 0.5f * s;
}

}  // namespace

// Keeps the pointers without copying: both are read again by StateChain and Borrow, so they must
// outlive the training.
AcousticTrainer::AcousticTrainer(const easr::HMMMap* trees, const easr::MONOPHONE* phones)
    : trees_(trees), phones_(phones) {}

// Lays out the states an utterance passes through in order: three of silence, three for each
// phone, the extra state after a syllable's end, three of silence. Two phones forming one syllable
// give 3 + 6 + 1 + 3 = 13 states. A -1 from GetState is kept in the chain, and Add discards such a
// chain.
std::vector<int16_t> AcousticTrainer::StateChain(const Pronunciation& p) const {
    const int sil = phones_->silIdx;
    std::vector<int16_t> chain(trees_->silState, trees_->silState + 3);
    const std::size_t n = p.phones.size();
    for (std::size_t k = 0; k < n; ++k) {
        // Contexts as the network builds them: neighbours across syllables
        // and words, silence at the ends.
        const int l = k > 0 ? p.phones[k - 1] : sil, r = k + 1 < n ? p.phones[k + 1] : sil;
        for (int s = 0; s < 3; ++s) chain.push_back(static_cast<int16_t>(trees_->GetState(l, p.phones[k], r, s)));
        // syllableEnd may be shorter than phones; the phones beyond it count as not ending a
        // syllable.
        if (k < p.syllableEnd.size() && p.syllableEnd[k]) chain.push_back(trees_->extraState);
    }
    chain.insert(chain.end(), trees_->silState, trees_->silState + 3);
    return chain;
}

// Takes in one utterance, with speechStart and speechEnd as sample positions. Nothing is appended
// to frames_ or utts_ until all checks have passed, so a refused utterance leaves the training set
// as it was.
bool AcousticTrainer::Add(const std::vector<int16_t>& samples, int speechStart, int speechEnd,
                          const std::vector<Pronunciation>& candidates, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (samples.empty()) return fail("no samples");
    if (candidates.empty()) return fail("no pronunciation");
    easr::OBVSEQ obv;
    if (!obv.Reset()) return fail("no memory for the front end");
    // 2500 samples go in as 1024, 1024 and 452; the last argument of ExtractFeature is true just
    // for the chunk that reaches the end.
    for (std::size_t at = 0; at < samples.size(); at += kFrontEndChunk) {
        const int n = static_cast<int>(std::min<std::size_t>(kFrontEndChunk, samples.size() - at));
        int got = 0;
        if (!obv.ExtractFeature(samples.data() + at, n, &got, at + static_cast<std::size_t>(n) == samples.size()))
            return fail("the front end failed");
        // The frames are read back from 0 after the loop, so an utterance of more than kRing
        // frames is refused.
        if (obv.maxFrame > easr::kRing) return fail("longer than the front end's 10 s");
    }
    Utterance u;
    // Counted in frames, not floats; multiply by kDim to index frames_.
    u.first = frames_.size() / kDim;
    u.count = obv.maxFrame;
    // A frame advances by 80 samples: a start at sample 4000 is frame 50. The bounds only guide
    // FlatStart; later alignments ignore them.
    u.speechFirst = std::max(0, speechStart / 80);
    u.speechEnd = std::min(u.count, speechEnd / 80);
    for (const Pronunciation& p : candidates) {
        std::vector<int16_t> chain = StateChain(p);
        if (std::find(chain.begin(), chain.end(), -1) != chain.end()) continue;
        // Each state of a chain takes at least one frame, so a longer chain has no alignment.
        if (static_cast<int>(chain.size()) > u.count) continue;
        // Different pronunciations can map to the same tied states; a second copy of a chain would
        // cost an alignment and could never win.
        if (std::find(u.chains.begin(), u.chains.end(), chain) == u.chains.end()) u.chains.push_back(chain);
    }
    if (u.chains.empty()) return fail("fewer frames than states, or a phone outside the state map");
    for (int t = 0; t < u.count; ++t) {
        const easr::Word16* x = obv.Projected(t);
        for (int d = 0; d < kDim; ++d) frames_.push_back(static_cast<float>(x[d]));
    }
    utts_.push_back(std::move(u));
    return true;
}

// Scores a frame by its best component instead of the sum over all, the same rule Estimate uses to
// hand out frames.
float AcousticTrainer::LogLik(int state, const float* x) const {
    const auto& m = models_[static_cast<std::size_t>(state)];
    float best = kNone;
    for (const Gaussian& g : m) best = std::max(best, Score(g, x));
    // A state without a model: far below, but comparable.
    return m.empty() ? -1e6f : best;
}

// Viterbi search for the best path through the chain: it starts in the first state, ends in the
// last, and at each frame stays or moves on by one, never skipping. Returns the path's total
// log-likelihood, or minus infinity when there are fewer frames than states. Pass null for states
// when just the score is wanted.
double AcousticTrainer::Align(const Utterance& u, const std::vector<int16_t>& chain,
                              std::vector<int16_t>* states) const {
    const int n = static_cast<int>(chain.size()), T = u.count;
    if (n > T) return -std::numeric_limits<double>::infinity();
    // Silence stands at both ends and states can recur, so each distinct state is scored once and
    // its row of T scores shared. emplace leaves a repeated state at its first row.
    std::map<int16_t, std::size_t> index;
    for (int16_t s : chain) index.emplace(s, index.size());
    std::vector<float> ll(index.size() * static_cast<std::size_t>(T));
    for (const auto& [s, i] : index)
        for (int t = 0; t < T; ++t)
            ll[i * static_cast<std::size_t>(T) + static_cast<std::size_t>(t)] =
                LogLik(s, &frames_[(u.first + static_cast<std::size_t>(t)) * kDim]);
    std::vector<std::size_t> row(static_cast<std::size_t>(n));
    // Offset in ll of the scores for chain position j, so that ll[row[j] + t] is that state's
    // score at frame t.
    for (int j = 0; j < n; ++j) row[static_cast<std::size_t>(j)] = index[chain[static_cast<std::size_t>(j)]] * T;
    std::vector<double> prev(static_cast<std::size_t>(n), -std::numeric_limits<double>::infinity()), cur = prev;
    std::vector<uint8_t> advanced(static_cast<std::size_t>(n) * static_cast<std::size_t>(T), 0);
    // The other positions stay at minus infinity, which forces the path to begin in the first
    // state.
    prev[0] = ll[row[0]];
    for (int t = 1; t < T; ++t) {
        // Only states that can still reach the end in time.
        const int lo = std::max(0, n - (T - t)), hi = std::min(n - 1, t);
        // After the swap cur holds an older frame's scores; positions outside lo..hi must not let
        // them through.
        for (int j = 0; j < n; ++j) cur[static_cast<std::size_t>(j)] = -std::numeric_limits<double>::infinity();
        // With 5 states and 8 frames, frame 6 allows positions 3 to 4 and frame 7 just position 4.
        for (int j = lo; j <= hi; ++j) {
            const double stay = prev[static_cast<std::size_t>(j)];
            const double adv = j > 0 ? prev[static_cast<std::size_t>(j) - 1] : -std::numeric_limits<double>::infinity();
            // A tie stays, also when both are minus infinity. Position 0 therefore never counts as
            // advanced, which keeps j from going below 0 in the trace back.
            const bool a = adv > stay;
            advanced[static_cast<std::size_t>(t) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j)] = a;
            cur[static_cast<std::size_t>(j)] =
                (a ? adv : stay) + ll[row[static_cast<std::size_t>(j)] + static_cast<std::size_t>(t)];
        }
        prev.swap(cur);
    }
    const double total = prev[static_cast<std::size_t>(n) - 1];
    if (states) {
        states->assign(static_cast<std::size_t>(T), 0);
        int j = n - 1;
        // Walks back from the last state. A set flag at frame t means the path came from position
        // j - 1, so j drops after frame t has its label.
        for (int t = T - 1; t >= 0; --t) {
            (*states)[static_cast<std::size_t>(t)] = chain[static_cast<std::size_t>(j)];
            if (t > 0 &&
                advanced[static_cast<std::size_t>(t) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j)])
                --j;
        }
    }
    return total;
}

// Aligns each utterance against all its chains, keeps the best and writes that path's states into
// frameState. Returns the mean log-likelihood per frame; changes receives the number of utterances
// whose chosen chain differs from before. Threads write to separate elements and separate frame
// ranges, so no lock is needed.
double AcousticTrainer::AlignAll(std::vector<int16_t>* frameState, int* changes) {
    std::vector<double> score(utts_.size(), 0);
    std::vector<int> changed(utts_.size(), 0);
    ForEach(static_cast<int>(utts_.size()), threads_, [&](int i) {
        Utterance& u = utts_[static_cast<std::size_t>(i)];
        double best = -std::numeric_limits<double>::infinity();
        int pick = -1;
        std::vector<int16_t> states, bestStates;
        for (std::size_t c = 0; c < u.chains.size(); ++c) {
            const double s = Align(u, u.chains[c], &states);
            // Strictly better, so that equal candidates leave the earlier one chosen.
            if (s > best) {
                best = s;
                pick = static_cast<int>(c);
                bestStates.swap(states);
            }
        }
        // No chain scored above minus infinity: the utterance keeps its earlier choice and labels.
        if (pick < 0) return;
        changed[static_cast<std::size_t>(i)] = pick != u.chosen;
        u.chosen = pick;
        score[static_cast<std::size_t>(i)] = best;
        std::copy(bestStates.begin(), bestStates.end(), frameState->begin() + static_cast<std::ptrdiff_t>(u.first));
    });
    // Summed after the threads have joined, in utterance order, so rounding does not vary with the
    // number of threads.
    double total = 0;
    long n = 0;
    *changes = 0;
    for (std::size_t i = 0; i < utts_.size(); ++i) {
        total += score[i];
        n += utts_[i].count;
        *changes += changed[i];
    }
    return n ? total / static_cast<double>(n) : 0;
}

// Gives each frame a first label by its position alone, as there are no models yet to align with.
void AcousticTrainer::FlatStart(std::vector<int16_t>* frameState) const {
    for (const Utterance& u : utts_) {
        const std::vector<int16_t>& chain = u.chains[static_cast<std::size_t>(u.chosen)];
        const int n = static_cast<int>(chain.size());
        int16_t* out = frameState->data() + u.first;
        // Quiet before and after the speech to the silence states, the
        // speech evenly to the states between.
        const int a = u.speechFirst, b = u.speechEnd;
        auto spread = [&](int from, int to, int s0, int s1) {
            // 10 frames over 3 states give 4, 3 and 3: frame 3 has 3 * 3 / 10 = 0, frame 4 has 12
            // / 10 = 1, frame 7 has 21 / 10 = 2. An empty range never reaches the division.
            for (int t = from; t < to; ++t)
                out[t] = chain[static_cast<std::size_t>(s0 + (t - from) * (s1 - s0) / (to - from))];
        };
        // Each part needs a frame for each of its states: 3 for either silence and n - 6 for the
        // states between. Otherwise the whole utterance is spread evenly, which suffices because
        // Add required at least n frames.
        if (a >= 3 && b - a >= n - 6 && u.count - b >= 3) {
            spread(0, a, 0, 3);
            spread(a, b, 3, n - 3);
            spread(b, u.count, n - 3, n);
        } else {
            spread(0, u.count, 0, n);
        }
    }
}

// Refits each state's mixture to the frames labelled with it, then splits components until the
// allowed number is reached. It starts from the state's present components, so successive calls
// refine them. frameState must have an entry for each frame in frames_, with -1 for a frame
// without a state.
void AcousticTrainer::Estimate(const std::vector<int16_t>& frameState, int mixtures, const TrainerOptions& o) {
    std::vector<std::vector<uint32_t>> byState(easr::HMM_TOTALSTATENUM);
    for (std::size_t t = 0; t < frameState.size(); ++t)
        if (frameState[t] >= 0) byState[static_cast<std::size_t>(frameState[t])].push_back(static_cast<uint32_t>(t));
    ForEach(easr::HMM_TOTALSTATENUM, threads_, [&](int s) {
        const std::vector<uint32_t>& f = byState[static_cast<std::size_t>(s)];
        std::vector<Gaussian>& m = models_[static_cast<std::size_t>(s)];
        // Clears the model left from earlier labels, so that the state counts as untrained and
        // Borrow can fill it.
        if (f.empty()) {
            m.clear();
            return;
        }
        // Hard-assignment re-estimation: each frame to its best component
        // (the recogniser scores a state by its best component, too).
        auto reestimate = [&](int iterations) {
            for (int it = 0; it < iterations; ++it) {
                const std::size_t k = m.size();
                // Sums in double: the variance below is a difference of two large, close numbers.
                std::vector<double> n(k, 0), sum(k * kDim, 0), sq(k * kDim, 0);
                for (uint32_t t : f) {
                    const float* x = &frames_[static_cast<std::size_t>(t) * kDim];
                    std::size_t best = 0;
                    float bs = kNone;
                    for (std::size_t c = 0; c < k; ++c) {
                        const float sc = Score(m[c], x);
                        if (sc > bs) {
                            bs = sc;
                            best = c;
                        }
                    }
                    n[best] += 1;
                    for (int d = 0; d < kDim; ++d) {
                        sum[best * kDim + static_cast<std::size_t>(d)] += x[d];
                        sq[best * kDim + static_cast<std::size_t>(d)] += static_cast<double>(x[d]) * x[d];
                    }
                }
                std::vector<Gaussian> next;
                const std::size_t heaviest = static_cast<std::size_t>(std::max_element(n.begin(), n.end()) - n.begin());
                for (std::size_t c = 0; c < k; ++c) {
                    // A component that lost its frames goes; the heaviest
                    // stays, so that a state of a few frames keeps a model.
                    if (n[c] < 4 && c != heaviest) continue;
                    Gaussian g;
                    for (int d = 0; d < kDim; ++d) {
                        const double mu = sum[c * kDim + static_cast<std::size_t>(d)] / n[c];
                        g.mean[d] = static_cast<float>(mu);
                        // Mean square minus squared mean can round to zero or below for frames
                        // that hardly differ; the floor, at least 1, keeps the logarithm and the
                        // divisions defined.
                        g.var[d] = static_cast<float>(
                            std::max<double>(varFloor_[static_cast<std::size_t>(d)],
                                             sq[c * kDim + static_cast<std::size_t>(d)] / n[c] - mu * mu));
                    }
                    g.logWeight = static_cast<float>(std::log(n[c] / static_cast<double>(f.size())));
                    Finish(&g);
                    next.push_back(g);
                }
                m.swap(next);
            }
        };
        // The starting values do not matter: a lone component receives all frames, so the first
        // round replaces it by their mean and variance.
        if (m.empty()) {
            Gaussian g;
            std::fill(g.mean, g.mean + kDim, 0.0f);
            std::fill(g.var, g.var + kDim, 1.0f);
            Finish(&g);
            m.push_back(g);
        }
        // Fits the existing components to the new labels before any of them is split.
        reestimate(2);
        // With framesPerComponent at 50, a state of 170 frames may grow to 3 components. A limit
        // of 0 just skips the loop and the first component stays; a state already above the limit
        // is not cut back. framesPerComponent must not be 0.
        const int limit = std::min<int>({mixtures, easr::HMM_MAXMIXNUM,
                                         static_cast<int>(f.size() / static_cast<std::size_t>(o.framesPerComponent))});
        while (static_cast<int>(m.size()) < limit) {
            // Split the heaviest components in two, half a deviation apart.
            std::vector<std::size_t> order(m.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t x, std::size_t y) { return m[x].logWeight > m[y].logWeight; });
            const std::size_t room = static_cast<std::size_t>(limit) - m.size();
            const std::size_t before = m.size();
            // When fewer than all may split, the heaviest go first: 3 components with a limit of 4
            // have room for one split.
            for (std::size_t i = 0; i < std::min(room, order.size()); ++i) {
                // Copies, not references: the mean in m is overwritten below, and push_back may
                // move the storage.
                Gaussian a = m[order[i]];
                Gaussian b = a;
                for (int d = 0; d < kDim; ++d) {
                    const float step = 0.25f * std::sqrt(a.var[d]);
                    m[order[i]].mean[d] = a.mean[d] + step;
                    b.mean[d] = a.mean[d] - step;
                }
                // Each half takes half the weight, so the total is unchanged. The variance is
                // copied as it was, so gconst stays valid without Finish.
                m[order[i]].logWeight = b.logWeight = a.logWeight - static_cast<float>(std::log(2.0));
                m.push_back(b);
            }
            reestimate(4);
            if (m.size() <= before) break;  // the frames do not hold more components
        }
    });
}

// Runs the whole training on what Add has collected, and fails when that is nothing. Models start
// afresh on each call.
bool AcousticTrainer::Train(const TrainerOptions& o, TrainerReport* report, std::string* error) {
    TrainerReport r;
    // Set before the first pass, since AlignAll and Estimate read it.
    threads_ = std::max(1, o.threads);
    const std::size_t n = frames_.size() / kDim;
    if (n == 0 || utts_.empty()) {
        if (error) *error = "no training utterances";
        return false;
    }
    r.utterances = static_cast<int>(utts_.size());
    r.frames = static_cast<long>(n);
    // Variance floor: a fiftieth of each value's overall variance.
    varFloor_.assign(kDim, 1.0f);
    for (int d = 0; d < kDim; ++d) {
        double s = 0, q = 0;
        for (std::size_t t = 0; t < n; ++t) {
            s += frames_[t * kDim + static_cast<std::size_t>(d)];
            q += static_cast<double>(frames_[t * kDim + static_cast<std::size_t>(d)]) *
                 frames_[t * kDim + static_cast<std::size_t>(d)];
        }
        const double mu = s / static_cast<double>(n);
        // Never below 1: an overall variance of 400 gives a floor of 8, one of 20 gives 1 instead
        // of 0.4.
        varFloor_[static_cast<std::size_t>(d)] =
            static_cast<float>(std::max(1.0, (q / static_cast<double>(n) - mu * mu) / 50));
    }
    models_.assign(easr::HMM_TOTALSTATENUM, {});
    std::vector<int16_t> frameState(n, -1);
    FlatStart(&frameState);
    // Alignment needs models to score with, so one component per state is fitted to the even
    // labels first.
    Estimate(frameState, 1, o);
    // Mixture sizes double: a maximum of 6 runs sizes 1, 2 and 4.
    for (int size = 1; size <= std::min(o.maxMixtures, static_cast<int>(easr::HMM_MAXMIXNUM)); size *= 2) {
        const int passes = size == 1 ? o.flatPasses : o.passesPerSize;
        for (int p = 0; p < passes; ++p) {
            int changes = 0;
            // Measured before this pass's Estimate, so each entry describes the models the
            // previous step left.
            r.passLogLik.push_back(AlignAll(&frameState, &changes));
            // Overwritten in each pass; the report ends with the last pass's count.
            r.pronunciationChanges = changes;
            Estimate(frameState, size, o);
        }
    }
    Borrow(&r);
    // Counted after Borrow, so borrowed copies are included.
    for (const auto& m : models_) r.components += static_cast<int>(m.size());
    Quantise(o.scale);
    if (report) *report = r;
    return true;
}

void AcousticTrainer::Borrow(TrainerReport* report) {
    // A tied state no utterance reached takes the model of a trained state
    // of the same phone and position (the one trained on most components).
    const int nPhones = phones_->count;
    // For each tied state, the phone and position it serves as phone * 3 + position (phone 7,
    // position 2 gives 23), or -1. Found by asking the trees for all contexts; where several keys
    // lead to one state, the last one stays.
    std::vector<int> owner(easr::HMM_TOTALSTATENUM, -1);
    for (int ph = 1; ph < nPhones; ++ph) {
        // States reached by these phones alone keep owner -1, and so neither lend nor borrow.
        if (ph == phones_->silIdx || ph == phones_->wildIdx || ph == phones_->teeIdx) continue;
        for (int s = 0; s < 3; ++s)
            for (int l = 1; l < nPhones; ++l)
                for (int r = 1; r < nPhones; ++r) {
                    const int st = trees_->GetState(l, ph, r, s);
                    if (st >= 0 && st < easr::HMM_TOTALSTATENUM) owner[static_cast<std::size_t>(st)] = ph * 3 + s;
                }
    }
    std::map<int, std::size_t> donor;
    for (std::size_t s = 0; s < models_.size(); ++s) {
        if (models_[s].empty()) continue;
        // Counted before the owner check, so trained silence states are included.
        ++report->trainedStates;
        if (owner[s] < 0) continue;
        auto it = donor.find(owner[s]);
        if (it == donor.end() || models_[s].size() > models_[it->second].size()) donor[owner[s]] = s;
    }
    // A second loop, so that the donors are settled before any state is filled and a copy never
    // becomes a donor. A phone and position with no trained state at all stays empty.
    for (std::size_t s = 0; s < models_.size(); ++s) {
        if (!models_[s].empty() || owner[s] < 0) continue;
        auto it = donor.find(owner[s]);
        if (it == donor.end()) continue;
        models_[s] = models_[it->second];
        ++report->borrowedStates;
    }
}

// Turns the float models into tables_: level holds the quantisation levels of each value, gauss
// the score of each level under each prototype, proto the prototype of each state, component and
// value, and constant the component weights. Both gauss and constant are multiplied by scale, so
// they can be added.
void AcousticTrainer::Quantise(double scale) {
    const std::size_t n = frames_.size() / kDim;
    tables_.level.assign(static_cast<std::size_t>(kDim) * easr::FVQ_CBSIZE, 0);
    tables_.gauss.assign(tables_.level.size() * easr::GVQ_CBSIZE, 0);
    // A state without a model keeps this low constant in all its slots.
    tables_.constant.assign(static_cast<std::size_t>(easr::HMM_TOTALSTATENUM) * easr::HMM_MAXMIXNUM, -20000);
    tables_.proto.assign(tables_.constant.size() * kDim, 0);
    // Levels: the quantiles (2q + 1) / 64 of each value's frames.
    std::vector<float> v(n);
    std::vector<double> globalVar(kDim);
    for (int d = 0; d < kDim; ++d) {
        double s = 0, q = 0;
        for (std::size_t t = 0; t < n; ++t) {
            v[t] = frames_[t * kDim + static_cast<std::size_t>(d)];
            s += v[t];
            q += static_cast<double>(v[t]) * v[t];
        }
        globalVar[static_cast<std::size_t>(d)] = std::max(1.0, q / static_cast<double>(n) - (s / n) * (s / n));
        std::sort(v.begin(), v.end());
        int16_t* lv = &tables_.level[static_cast<std::size_t>(d) * easr::FVQ_CBSIZE];
        for (int k = 0; k < easr::FVQ_CBSIZE; ++k) {
            // The middle of the k-th equal share of the sorted values: 640 frames and 32 levels
            // give positions 10, 30, 50 up to 630, never past the end.
            lv[k] = static_cast<int16_t>(
                std::lround(v[(2 * static_cast<std::size_t>(k) + 1) * n / (2 * easr::FVQ_CBSIZE)]));
            // Keeps the levels strictly rising when many frames share a value: 5, 5, 5 becomes 5,
            // 6, 7.
            if (k > 0 && lv[k] <= lv[k - 1]) lv[k] = static_cast<int16_t>(lv[k - 1] + 1);
        }
    }
    // Prototypes: per value, 32 one-dimensional Gaussians clustered from all
    // components' (mean, log variance), weighted by the components' weights.
    struct Point {
        // The mean in global deviations, the log of the deviation relative to the global one, and
        // the weight; state and comp lead back to the component's place in proto.
        double mu, lv, w;
        std::size_t state, comp;
    };
    for (int d = 0; d < kDim; ++d) {
        const double sg = std::sqrt(globalVar[static_cast<std::size_t>(d)]);
        std::vector<Point> pts;
        for (std::size_t s = 0; s < models_.size(); ++s)
            for (std::size_t c = 0; c < models_[s].size(); ++c) {
                const Gaussian& g = models_[s][c];
                pts.push_back({g.mean[d] / sg, 0.5 * std::log(g.var[d] / globalVar[static_cast<std::size_t>(d)]),
                               std::exp(static_cast<double>(g.logWeight)), s, c});
            }
        if (pts.empty()) continue;
        // Start from points evenly spread over the means.
        std::vector<std::size_t> byMu(pts.size());
        for (std::size_t i = 0; i < byMu.size(); ++i) byMu[i] = i;
        std::stable_sort(byMu.begin(), byMu.end(), [&](std::size_t a, std::size_t b) { return pts[a].mu < pts[b].mu; });
        std::vector<double> cm(easr::GVQ_CBSIZE), cl(easr::GVQ_CBSIZE);
        for (int p = 0; p < easr::GVQ_CBSIZE; ++p) {
            // With fewer components than prototypes, several prototypes start from the same point.
            const Point& q = pts[byMu[(2 * static_cast<std::size_t>(p) + 1) * pts.size() / (2 * easr::GVQ_CBSIZE)]];
            cm[static_cast<std::size_t>(p)] = q.mu;
            cl[static_cast<std::size_t>(p)] = q.lv;
        }
        std::vector<int> assign(pts.size(), 0);
        auto nearest = [&](const Point& q) {
            int best = 0;
            double bd = std::numeric_limits<double>::infinity();
            for (int p = 0; p < easr::GVQ_CBSIZE; ++p) {
                const double dm = q.mu - cm[static_cast<std::size_t>(p)], dl = q.lv - cl[static_cast<std::size_t>(p)];
                // A difference in log deviation counts double: 0.5 there weighs as much as one
                // whole deviation between means.
                const double dist = dm * dm + 4 * dl * dl;
                if (dist < bd) {
                    bd = dist;
                    best = p;
                }
            }
            return best;
        };
        // A fixed 20 rounds of weighted k-means: each point goes to its nearest centre, then the
        // centres move to the weighted mean of their points.
        for (int it = 0; it < 20; ++it) {
            std::vector<double> w(easr::GVQ_CBSIZE, 0), sm(easr::GVQ_CBSIZE, 0), sl(easr::GVQ_CBSIZE, 0);
            for (std::size_t i = 0; i < pts.size(); ++i) {
                const int p = assign[i] = nearest(pts[i]);
                w[static_cast<std::size_t>(p)] += pts[i].w;
                sm[static_cast<std::size_t>(p)] += pts[i].w * pts[i].mu;
                sl[static_cast<std::size_t>(p)] += pts[i].w * pts[i].lv;
            }
            for (int p = 0; p < easr::GVQ_CBSIZE; ++p)
                if (w[static_cast<std::size_t>(p)] > 0) {
                    cm[static_cast<std::size_t>(p)] = sm[static_cast<std::size_t>(p)] / w[static_cast<std::size_t>(p)];
                    cl[static_cast<std::size_t>(p)] = sl[static_cast<std::size_t>(p)] / w[static_cast<std::size_t>(p)];
                }
        }
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const std::size_t at =
                (pts[i].state * easr::HMM_MAXMIXNUM + pts[i].comp) * kDim + static_cast<std::size_t>(d);
            // Looked up again because the centres moved after the last round's assignment.
            tables_.proto[at] = static_cast<uint8_t>(nearest(pts[i]));
        }
        // The table: scaled log density of each level under each prototype,
        // shifted so that the best entry of the value is 0 (the same shift
        // for every state leaves the decoder's choices alone and keeps good
        // scores far from the scorer's floor).
        std::vector<double> e(static_cast<std::size_t>(easr::FVQ_CBSIZE) * easr::GVQ_CBSIZE);
        double top = -std::numeric_limits<double>::infinity();
        for (int q = 0; q < easr::FVQ_CBSIZE; ++q)
            for (int p = 0; p < easr::GVQ_CBSIZE; ++p) {
                // Undoes the scaling of the points. A variance of 100 against a global 400 was
                // stored as 0.5 * log(0.25) = -0.693, and exp(-1.386) * 400 is 100 again.
                const double mu = cm[static_cast<std::size_t>(p)] * sg;
                const double var =
                    std::exp(2 * cl[static_cast<std::size_t>(p)]) * globalVar[static_cast<std::size_t>(d)];
                const double x =
                    tables_.level[static_cast<std::size_t>(d) * easr::FVQ_CBSIZE + static_cast<std::size_t>(q)];
                const double l = scale * (-0.5 * std::log(kTwoPi * var) - (x - mu) * (x - mu) / (2 * var));
                e[static_cast<std::size_t>(q) * easr::GVQ_CBSIZE + static_cast<std::size_t>(p)] = l;
                top = std::max(top, l);
            }
        // No entry exceeds top, so the results lie between -32768 and 0 and fit 16 bits.
        for (std::size_t i = 0; i < e.size(); ++i)
            tables_.gauss[static_cast<std::size_t>(d) * e.size() + i] =
                static_cast<int16_t>(std::max(-32768.0, std::round(e[i] - top)));
    }
    // Runs after the loop over the values, as it copies whole proto rows that need all kDim
    // entries filled.
    for (std::size_t s = 0; s < models_.size(); ++s) {
        const auto& m = models_[s];
        if (m.empty()) continue;
        // Slots beyond the state's components repeat them: a copy never
        // changes the best component.
        for (std::size_t c = 0; c < easr::HMM_MAXMIXNUM; ++c) {
            // 3 components fill the slots as 0, 1, 2, 0, 1, 2 and so on. Estimate keeps the
            // component count within HMM_MAXMIXNUM, so none is left out.
            const std::size_t from = c % m.size();
            // Just the weight: the normalising part of the density, gconst in Score, is already
            // inside the gauss entries.
            tables_.constant[s * easr::HMM_MAXMIXNUM + c] =
                static_cast<int32_t>(std::lround(scale * static_cast<double>(m[from].logWeight)));
            if (from != c)
                std::copy_n(&tables_.proto[(s * easr::HMM_MAXMIXNUM + from) * kDim], kDim,
                            &tables_.proto[(s * easr::HMM_MAXMIXNUM + c) * kDim]);
        }
    }
}

}  // namespace tamor_asrtrain
