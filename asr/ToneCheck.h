#pragma once
// Tells music from speech. A note holds a few spectral lines still for as
// long as it sounds, and a held chord or note holds its whole spectrum
// still for longer than any syllable; speech moves its harmonics and
// formants from one frame to the next, spreads its energy over many lines
// (and over the whole band in its consonants) and holds no sound as long.
// Measured per front-end frame (200 samples, Hamming window, shift 80)
// over 94 to 3781 Hz. It also tells whether anything was voiced at all:
// every spoken command has vowels, whose samples repeat at the pitch
// period; noise, a cough or a hiss never does. And speech comes in
// syllables: its loudness falls between them, where a whistle, a siren,
// a hum, a sung tune or the wind holds on for seconds.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace easr {

class ToneCheck {
public:
    // The fewest of the band's FFT bins that may hold 90 % of a frame's
    // energy for the frame to be a few lines.
    static constexpr int kFewLines = 12;
    // Two frames are the same sound when their magnitude spectra, as
    // vectors, are this close in direction (cosine).
    static constexpr double kSteady = 0.99;
    // Frames quieter than this share of the loudest one do not count.
    static constexpr double kLoudShare = 0.01;
    // A note: this many frames in a row of few steady lines (200 ms; a
    // syllable's vowel seldom holds still as long).
    static constexpr int kNoteFrames = 20;
    // Sound whose loud frames are notes for more than this share is a melody.
    static constexpr double kMelodyShare = 0.5;
    // A held sound: this many frames in a row each close to the spectrum of
    // the frames just before, however many lines it has (400 ms: a chord's
    // partials, a note's vibrato; a spoken vowel glides or ends before, and
    // a chord changed every half second is still held).
    // The partials of a chord beat in a frame as short as this one: the
    // frames before are averaged (each new one weighs kRecentWeight).
    static constexpr int kHeldFrames = 40;
    static constexpr double kHeldSimilar = 0.9;
    static constexpr double kRecentWeight = 0.2;
    // Sound whose loud frames are held for more than this share is music.
    static constexpr double kHeldShare = 0.5;
    // A voiced frame: its pre-emphasised samples, with the kVoicingPast
    // samples before it (50 ms in all, a few pitch periods of any voice),
    // correlate this well (normalised) with themselves one pitch period
    // later, for a period of kMinLag to kMaxLag samples (400 to 60 Hz).
    // Over that many samples noise seldom correlates by chance, and a vowel
    // in white noise at 10 dB still does.
    static constexpr double kVoiced = 0.35;
    static constexpr int kMinLag = 20, kMaxLag = 133;
    // No voice is pitched above 400 Hz: samples that repeat this well at a
    // period of kShortestLag to kMinLag − 1 samples, and at least
    // kAsWell of their best at a voice's period, are a whistle, a bell or
    // a beep repeating at a multiple of its own period (a vowel's
    // formants ring shorter than that).
    static constexpr int kShortestLag = 3;
    static constexpr double kHighRepeat = 0.8, kAsWell = 0.9;
    static constexpr std::size_t kVoicingPast = 200;
    // A syllable's length (200 ms): speech voices its vowel in it, and a
    // short command said in white noise at 10 dB still keeps 60 ms of it
    // whose period stands out of the noise. Noise voices a frame here and
    // there by chance, the more the longer it lasts, but not that many in
    // so short a time: fewer than this many loud voiced frames in any
    // syllable's length hold no speech.
    static constexpr int kSyllableFrames = 20;
    static constexpr int kSyllableVoiced = 6;
    // A held sound: its loudness stays within kDip of the sound's loud
    // level (the 90th percentile of its frames' energy) for more than
    // kHeldLevelFrames frames in a row (2 s). Spoken commands fall that far
    // at their stops, their pauses and most syllables' edges: six syllables
    // of nasals, glides and vowels in a row said as slowly as a voice can
    // hold their loudness about 1.7 s. Over a steady noise the
    // gaps fall only to the noise: there a dip is a frame below the middle
    // (in dB) between the loud level and the quietest frame, down to
    // kDip and at most kDipOverNoise under the loud level.
    static constexpr double kDip = 0.1, kDipOverNoise = 0.25;
    static constexpr int kHeldLevelFrames = 200;
    // A frame of a telephone keypad's tone repeats like a vowel but is no
    // voice: one tone of each of the keypad's two groups (697 to 941 Hz,
    // 1209 to 1633 Hz), each at least four times the power of its group's
    // others and a tenth of the frame's energy, and the two together at
    // least this share of it (90 % for a key pressed in noise at 10 dB; a
    // vowel spreads its energy over many harmonics).
    static constexpr double kKeypadShare = 0.6;

    ToneCheck() = default;
    // Forgets the samples and frames heard (keeps the memory).
    void Reset();
    // Adds samples; every whole frame is measured.
    void Add(const int16_t* samples, int n);
    int Frames() const { return static_cast<int>(frames_.size()); }
    // Of the loud frames first .. end − 1, the share inside notes: runs of
    // kNoteFrames or more frames that are few lines and the same sound as
    // the frame before (0 when no frame is loud).
    double TonalShare(int first, int end, int noteFrames = kNoteFrames) const;
    // Of the same loud frames, the share inside held sounds: runs of
    // kHeldFrames or more frames each the same sound as the one before.
    double HeldShare(int first, int end) const;
    bool IsMelody(int first, int end) const { return TonalShare(first, end) > kMelodyShare; }
    // A melody, or a held chord or note.
    bool IsMusic(int first, int end) const { return IsMelody(first, end) || HeldShare(first, end) > kHeldShare; }
    // How many of the loud frames first .. end − 1 are voiced (a keypad's
    // tones are not).
    int VoicedFrames(int first, int end) const;
    // The most of them inside any `frames` frames in a row.
    int VoicedInASyllable(int first, int end, int frames = kSyllableFrames) const;
    // How many of them are a keypad's tones.
    int KeypadFrames(int first, int end) const;
    // The most frames first .. end − 1 in a row without a dip.
    int HeldLevel(int first, int end) const;
    // Noise, a cough, a click: too little voiced for any syllable; or keys
    // pressed: more of a keypad's tones than voice (the frames where a key
    // begins or ends hold too little of it to be told, and count as voice);
    // or a sound held longer than speech holds its loudness.
    bool HoldsNoSpeech(int first, int end) const {
        return VoicedInASyllable(first, end) < kSyllableVoiced || KeypadFrames(first, end) > VoicedFrames(first, end) ||
               HeldLevel(first, end) > kHeldLevelFrames;
    }

    // One frame's measure: the power of bins 3 to 121 of the windowed
    // frame (200 samples), for the tests.
    static std::vector<double> BandPower(const int16_t* frame);
    // How many of the strongest bins hold 90 % of the power.
    static int LinesHolding90(const std::vector<double>& power);
    // The best normalised correlation of n pre-emphasised samples (their
    // mean taken away) with themselves kMinLag to kMaxLag samples later;
    // 0 for samples that repeat at a period shorter than a voice's.
    static double Periodicity(const int16_t* samples, int n);
    // Whether the frame (200 samples) is a keypad's tone.
    static bool IsKeypadTone(const int16_t* frame);
    // The cosine of the two magnitude spectra.
    static double Similarity(const std::vector<double>& a, const std::vector<double>& b);

private:
    // The share of the loud frames first .. end − 1 in runs of at least
    // minRun frames that pass inRun.
    // The loudest frame's energy of first .. end − 1, both clipped to the frames.
    double Loudest(int* first, int* end) const;
    template <typename InRun>
    double RunShare(int first, int end, int minRun, InRun inRun) const;
    // How many of the loud frames first .. end − 1 pass counted.
    template <typename Counted>
    int LoudFrames(int first, int end, Counted counted) const;
    // Whether each of the frames first .. end − 1 is loud and voiced.
    std::vector<bool> LoudVoiced(int first, int end) const;
    struct Frame {
        double energy;
        bool fewLines;
        bool steady;  // the same sound as the frame before
        bool close;   // close to the frames before (kHeldSimilar)
        bool voiced;
        bool keypad;
    };
    std::vector<Frame> frames_;
    std::vector<int16_t> held_;
    std::size_t past_ = 0;  // samples of held_ before the next frame
    std::vector<double> last_;
    std::vector<double> recent_;  // the frames before, averaged
};

}  // namespace easr
