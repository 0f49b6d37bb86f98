#pragma once
// The only door into the embedded recogniser: class methods over one
// process-wide engine (observation sequence and front end, acoustic model,
// dictionary, user words, the main and the garbage grammar network with
// their decoders, language model, voice activity detector). Samples are
// 8 kHz, 16-bit mono; speech positions cross this door as sample indexes
// (front-end frame × 80). Not thread-safe: one caller at a time, as the
// voice manager drives it.
//
// A client keeps this order: (SetLogLevel, NeedReject) → Initial(files) →
// ReadSlot, ReadSlotLink, ReadLM → SetCurrNetTreeID → BuildNet; then per
// utterance Reset, SetCurrNetTreeID, VADDetect while recording and Decode
// over the same samples; Free before loading other models.
#include <cstdint>

namespace easr {

// The caller's result buffers hold this many bytes each, the NUL included.
enum { kResultBytes = 200 };

// A command whose score per frame trails the garbage network's by more than
// this is refused: in score units of the acoustic model (30 a nat). Spoken
// commands came out below 10, sentences outside the grammar and English
// above 25 (held-out voices, quiet); music is told before decoding
// (ToneCheck).
constexpr double kRejectMargin = 20;

class wzEASRIOSVA {
public:
    wzEASRIOSVA() = delete;

    static void SetLogLevel(int level);
    static void NeedReject(bool reject);
    // How far per frame the garbage network may hear an utterance better
    // than the best command before it is refused (kRejectMargin until set;
    // for measuring where the margin belongs).
    static void SetRejectMargin(double margin);

    // The memory pools, once: 0; -1 when already initialised ("already
    // initialed") or when a pool cannot be made (everything freed).
    static int Initial();
    // Initial, then the dictionary, the user words, the acoustic model and
    // its state map: 0; -1 when Initial fails, or after Free when a file
    // cannot be read.
    static int Initial(const char* pronDict, const char* userDictFn, const char* hmmFn, const char* hmmMapFn);
    // The main network's results: the slot or link count, -1 when refused.
    static int ReadSlot(const char* path);
    static int ReadSlotLink(const char* path);
    // 0; -1 when the file is missing or refused (reported; no model).
    static int ReadLM(const char* path);
    static int SetCurrNetTreeID(int id);
    // The main network and its decoder with the language model, the garbage
    // network and its decoder without: 0; -1 after Free.
    static int BuildNet(const char* grammar, const char* gbgSynFn);
    static int WriteWdNonPron(const char* path);

    // A new utterance: 0.
    static int Reset();
    // Feeds the detector: 1; -1 for n < 1; -4 when no speech came in time.
    static int VADDetect(const int16_t* samples, int n, bool last);
    // Features of the samples, then the decode of what is ready: the number
    // of texts written into out[0..] (each kResultBytes long; 0 or more,
    // the best first); -1 for n < 1; -2 when the utterance is finished; -3
    // while no final result is there.
    static int Decode(const int16_t* samples, int n, char** out, int capacity, bool last);
    // Speech start and end as sample indexes; -1 while not found.
    static int GetVadSt();
    static int GetVadEd();
    // Releases everything: 1.
    static int Free();

    // What the tests look at: the state fields of the engine.
    struct State {
        int vadSt, vadEd;
        bool vadDone, finished, idle, inited, needReject;
        int logLevel;
        int stFrame, maxFrame;
        // How much better per frame the garbage network heard the last
        // utterance than the best command (refused above kRejectMargin).
        double rejectMargin;
    };
    static State Peek();
};

}  // namespace easr
