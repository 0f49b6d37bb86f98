#pragma once
// The back-off trigram language model of a city: byte costs per n-gram in
// one trie of positions (unigrams, bigrams grouped by history, trigrams
// grouped by bigram), with two small set-associative caches of results.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace easr {

struct LMCache1 {
    uint16_t h, w, score;
    int8_t age;
};
struct LMCache2 {
    uint16_t h1, h2, w, score;
    int8_t age;
};

class LM {
public:
    LM();
    // 1, or 0: no file ("LM::Read: can't open ...", the earlier content
    // kept), or a file that breaks the layout (refused, nothing kept).
    int Read(const char* path);
    int ReadBytes(const uint8_t* bytes, std::size_t size);
    // Costs of word w (0-based) after h, and after h1 h2; 0xFFFF for a word
    // number outside the model.
    uint16_t Bigram(int h, int w);
    uint16_t Trigram(int h1, int h2, int w);
    uint16_t StartBigram(int w) { return Bigram(sentStart, w); }
    uint16_t StartTrigram(int h2, int w) { return Trigram(sentStart, h2, w); }
    // Whether the 1-based words, between the sentence start and end, are one
    // of the sentences the model was made of: every trigram of them is in
    // the model itself, none is backed off to (a place name, not characters
    // of several run together). False for no words.
    bool IsSentence(const std::vector<int>& words) const;
    // Text of a 1-based word number; null outside the model.
    const char* WordText(int n) const;
    void Free();

    int m_nWd = 0;
    uint16_t sentStart = 0, sentEnd = 0;
    int32_t head[23] = {};

    // The caches, for the tests: entry `way` of set `set`.
    enum { kSets = 8192, kWays = 5 };
    LMCache1& Cache1(int set, int way) { return cache1_[static_cast<std::size_t>(set * kWays + way)]; }
    LMCache2& Cache2(int set, int way) { return cache2_[static_cast<std::size_t>(set * kWays + way)]; }
    long computed = 0;  // look-ups that were not cache hits

    LMCache1* GetCache_1(int h, int w, bool* hit);
    LMCache2* GetCache_2(int h1, int h2, int w, bool* hit);

private:
    int GetWdPos(int w, int st, int ed) const;
    bool HasTrigram(int h1, int h2, int w) const;
    int32_t ChildStart(int p) const;
    void ClearCaches();

    std::vector<uint8_t> data_;
    int nPos_ = 0;
    std::vector<uint16_t> word_;
    std::vector<uint8_t> score_, backoff_;
    std::vector<int32_t> childStart_, textOff_;
    std::size_t textSt_ = 0;
    std::vector<LMCache1> cache1_;
    std::vector<LMCache2> cache2_;
};

}  // namespace easr
