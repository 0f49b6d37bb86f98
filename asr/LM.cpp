/*
 * Loads a trigram model from one block of bytes into parallel arrays indexed by position, and
 * answers cost queries from them. Positions below the word count are the words themselves; the
 * n-grams that extend a position form one contiguous range, found through childStart_ and searched
 * by word. Bigram and Trigram first ask a five-way cache and, on a miss, fill the entry it hands
 * out. Until a load succeeds, both answer 0xFFFF.
 */
#include "asr/LM.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "asr/ModelCheck.h"
#include "asr/ReportError.h"
#include "asr/Scramble.h"
#include "vi/com/util/ByteLayout.h"

namespace easr {

namespace {
bool Refuse(const char* why) {
    ReportError(SERIOUS, why);
    return false;
}

// Renumbers a set whose largest age reached 127: highest age first gets 5.
template <typename E>
void Renumber(E* set) {
    int order[5] = {0, 1, 2, 3, 4};
    std::stable_sort(order, order + 5, [&](int a, int b) { return set[a].age > set[b].age; });
    for (int i = 0; i < 5; ++i) set[order[i]].age = static_cast<int8_t>(5 - i);
}

// Scans a set: a hit, or the entry to reuse (the first of the smallest
// age) with its new age.
template <typename E, typename Same>
E* Lookup(E* set, bool empty, Same same, bool* hit) {
    // A hit leaves the ages alone, so entries are replaced by when they were filled, not by last
    // use. Ages start at 1: the first five misses give 2 to 6 in order, and the sixth takes entry
    // 0 and sets it to 7.
    int largest = 0, smallest = 0;
    for (int i = 0; i < 5; ++i) {
        if (!empty && same(set[i])) {
            *hit = true;
            return &set[i];
        }
        if (set[i].age > set[largest].age) largest = i;
        if (set[i].age < set[smallest].age) smallest = i;
    }
    *hit = false;
    const int8_t top = set[largest].age;
    // After 127 the new age wraps to -128 and the set is renumbered at once: ages 123 to 127
    // become -128 and 124 to 127, then 1 to 5, with 1 for the entry just taken.
    set[smallest].age = static_cast<int8_t>(static_cast<uint8_t>(top + 1));
    E* e = &set[smallest];
    if (top == 127) Renumber(set);
    return e;
}
}  // namespace

LM::LM() { ClearCaches(); }

void LM::ClearCaches() {
    cache1_.assign(kSets * kWays, LMCache1{0, 0, 0, 1});
    cache2_.assign(kSets * kWays, LMCache2{0, 0, 0, 0, 1});
}

// Both early returns come before ReadBytes, which starts with Free(), so a file that fails here
// leaves the earlier model in place.
int LM::Read(const char* path) {
    std::vector<uint8_t> bytes;
    if (!ReadFileReported(path, "LM::Read: can't open ", &bytes)) return 0;
    if (!ModelCheckHolds(bytes, path)) return 0;
    return ReadBytes(bytes.data(), bytes.size());
}

int LM::ReadBytes(const uint8_t* bytes, std::size_t size) {
    // The arrays below are filled with push_back and must start empty. Failures before data_ is
    // filled need no second Free(); those after it do.
    Free();
    _tamor_vi::CVByteReader r(bytes, size);
    r.Skip(256);
    for (int32_t& h : head) h = r.S32();
    if (!r.Ok()) return Refuse("LM::Read: the file ends inside its head"), 0;
    const int64_t len = head[22];
    if (len < 0 || static_cast<uint64_t>(len) > r.Remaining()) return Refuse("LM::Read: data length past the file"), 0;
    if (static_cast<uint64_t>(len) < r.Remaining()) return Refuse("LM::Read: bytes after the data"), 0;
    // The upper limit keeps word numbers within the 16-bit fields of the arrays and caches.
    if (head[2] < 1 || head[2] > 65535 || head[2] != head[3]) return Refuse("LM::Read: m_nWd==m_head.gram[0]"), 0;
    for (int s = 10; s < 22; s += 2)
        if (head[s] < 0 || head[s + 1] < head[s] || head[s + 1] > len)
            return Refuse("LM::Read: a section outside the data"), 0;
    const int nWd = head[2];
    // The section of 2-byte words sets the number of positions; the other per-position sections
    // must hold at least that many entries.
    const int64_t nPos = (head[13] - head[12]) / 2;
    if (nPos < nWd || head[15] - head[14] < nPos || (head[17] - head[16]) / 4 < nPos || head[19] - head[18] < nPos ||
        (head[11] - head[10]) / 4 < nWd || head[21] <= head[20])
        return Refuse("LM::Read: a section shorter than its entries"), 0;
    data_.assign(bytes + r.Pos(), bytes + r.Pos() + len);
    _tamor_vi::CVByteReader d(data_.data(), data_.size());
    nPos_ = static_cast<int>(nPos);
    d.Seek(static_cast<std::size_t>(head[12]));
    for (int p = 0; p < nPos_; ++p) word_.push_back(d.U16());
    d.Seek(static_cast<std::size_t>(head[14]));
    for (int p = 0; p < nPos_; ++p) score_.push_back(d.U8());
    d.Seek(static_cast<std::size_t>(head[16]));
    for (int p = 0; p < nPos_; ++p) childStart_.push_back(d.S32());
    d.Seek(static_cast<std::size_t>(head[18]));
    for (int p = 0; p < nPos_; ++p) backoff_.push_back(d.U8());
    d.Seek(static_cast<std::size_t>(head[10]));
    for (int w = 0; w < nWd; ++w) textOff_.push_back(d.S32());
    if (!d.Ok()) return Refuse("LM::Read: sections past the data"), Free(), 0;
    // Children lie among the positions after the unigrams, in order.
    for (int p = 0; p < nPos_; ++p)
        if (childStart_[static_cast<std::size_t>(p)] < nWd || childStart_[static_cast<std::size_t>(p)] > nPos_ ||
            (p > 0 && childStart_[static_cast<std::size_t>(p)] < childStart_[static_cast<std::size_t>(p - 1)]))
            return Refuse("LM::Read: childStart out of order or range"), Free(), 0;
    // Unigrams are left out because their position is their word number.
    for (int p = nWd; p < nPos_; ++p)
        if (word_[static_cast<std::size_t>(p)] >= nWd) return Refuse("LM::Read: an n-gram of no word"), Free(), 0;
    textSt_ = static_cast<std::size_t>(head[20]);
    const int32_t textLen = head[21] - head[20];
    // Done in the model's own copy, and before the test for a final zero. With the offset test
    // below, that zero makes each text end inside the section.
    Descramble(data_.data() + textSt_, static_cast<std::size_t>(textLen));
    if (data_[textSt_ + static_cast<std::size_t>(textLen) - 1] != 0)
        return Refuse("LM::Read: word texts not ended"), Free(), 0;
    for (int32_t off : textOff_)
        if (off < 0 || off >= textLen) return Refuse("LM::Read: a word text outside its section"), Free(), 0;
    m_nWd = nWd;
    // One head field holds both words, the start in the low 16 bits and the end in the high ones:
    // 0x00000063 gives start 99 and end 0.
    sentStart = static_cast<uint16_t>(head[8] & 0xFFFF);
    sentEnd = static_cast<uint16_t>((static_cast<uint32_t>(head[8]) >> 16) & 0xFFFF);
    if (sentStart >= nWd || sentEnd >= nWd) return Refuse("LM::Read: sentence words outside the model"), Free(), 0;
    return 1;
}

// The children of p end where those of p + 1 begin. The last position has no successor, so nPos_
// closes its range.
int32_t LM::ChildStart(int p) const { return p < nPos_ ? childStart_[static_cast<std::size_t>(p)] : nPos_; }

// A binary search over [st, ed), which needs the words in ascending order there. An empty range,
// as for a position without children, gives -1.
int LM::GetWdPos(int w, int st, int ed) const {
    if (st < m_nWd || st >= ed || ed > nPos_) return -1;
    int lo = st, hi = ed;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int v = word_[static_cast<std::size_t>(mid)];
        if (v == w) return mid;
        if (v > w)
            hi = mid;
        else
            lo = mid + 1;
    }
    return -1;
}

// The set comes from 11 bits of w and 2 of h: h = 1, w = 5 gives 5 + 2048 = 2053, and so does h =
// 5. The key 0, 0 never hits, because unused entries carry it. On a miss the caller must write
// both key and score into the entry.
LMCache1* LM::GetCache_1(int h, int w, bool* hit) {
    LMCache1* set = &cache1_[static_cast<std::size_t>(((w & 0x7FF) | ((h & 3) << 11)) * kWays)];
    return Lookup(
        set, h == 0 && w == 0, [&](const LMCache1& e) { return (e.h || e.w) && e.h == h && e.w == w; }, hit);
}

LMCache2* LM::GetCache_2(int h1, int h2, int w, bool* hit) {
    LMCache2* set = &cache2_[static_cast<std::size_t>((((h1 & 1) << 12) | ((h2 & 3) << 10) | (w & 0x3FF)) * kWays)];
    return Lookup(
        set, h1 == 0 && h2 == 0 && w == 0,
        [&](const LMCache2& e) { return (e.h1 || e.h2 || e.w) && e.h1 == h1 && e.h2 == h2 && e.w == w; }, hit);
}

uint16_t LM::Bigram(int h, int w) {
    if (h < 0 || w < 0 || h >= m_nWd || w >= m_nWd) return 0xFFFF;
    bool hit = false;
    LMCache1* e = GetCache_1(h, w, &hit);
    if (hit) return e->score;
    ++computed;
    const int p = GetWdPos(w, ChildStart(h), ChildStart(h + 1));
    // Without a stored bigram the cost is the word's unigram cost plus the back-off of h. Two
    // bytes add up to at most 510, so 16 bits are enough.
    const uint16_t cost =
        p >= 0 ? score_[static_cast<std::size_t>(p)]
               : static_cast<uint16_t>(score_[static_cast<std::size_t>(w)] + backoff_[static_cast<std::size_t>(h)]);
    e->h = static_cast<uint16_t>(h);
    e->w = static_cast<uint16_t>(w);
    e->score = cost;
    return cost;
}

uint16_t LM::Trigram(int h1, int h2, int w) {
    if (h1 < 0 || h2 < 0 || w < 0 || h1 >= m_nWd || h2 >= m_nWd || w >= m_nWd) return 0xFFFF;
    bool hit = false;
    // e stays valid across the calls to Bigram below, since those change cache1_ only.
    LMCache2* e = GetCache_2(h1, h2, w, &hit);
    if (hit) return e->score;
    ++computed;
    uint16_t cost;
    const int p = GetWdPos(h2, ChildStart(h1), ChildStart(h1 + 1));
    // When h1 h2 is not stored there is no back-off for it, so the bigram cost is taken unchanged.
    if (p < 0) {
        cost = Bigram(h2, w);
    } else {
        const int q = GetWdPos(w, ChildStart(p), ChildStart(p + 1));
        cost = q >= 0 ? score_[static_cast<std::size_t>(q)]
                      : static_cast<uint16_t>(Bigram(h2, w) + backoff_[static_cast<std::size_t>(p)]);
    }
    e->h1 = static_cast<uint16_t>(h1);
    e->h2 = static_cast<uint16_t>(h2);
    e->w = static_cast<uint16_t>(w);
    e->score = cost;
    return cost;
}

bool LM::HasTrigram(int h1, int h2, int w) const {
    if (h1 < 0 || h2 < 0 || w < 0 || h1 >= m_nWd || h2 >= m_nWd || w >= m_nWd) return false;
    const int p = GetWdPos(h2, ChildStart(h1), ChildStart(h1 + 1));
    return p >= 0 && GetWdPos(w, ChildStart(p), ChildStart(p + 1)) >= 0;
}

bool LM::IsSentence(const std::vector<int>& words) const {
    if (words.empty() || m_nWd == 0) return false;
    // Word numbers drop to 0-based here. With the start and end added, even one word makes a
    // trigram to check; a number outside the model fails in HasTrigram.
    std::vector<int> s = {sentStart};
    for (int n : words) s.push_back(n - 1);
    s.push_back(sentEnd);
    for (std::size_t i = 2; i < s.size(); ++i)
        if (!HasTrigram(s[i - 2], s[i - 1], s[i])) return false;
    return true;
}

const char* LM::WordText(int n) const {
    if (n < 1 || n > m_nWd) return nullptr;
    // The pointer goes into data_, so it holds only until the next ReadBytes or Free.
    return reinterpret_cast<const char*>(data_.data() + textSt_ +
                                         static_cast<std::size_t>(textOff_[static_cast<std::size_t>(n - 1)]));
}

void LM::Free() {
    data_.clear();
    word_.clear();
    score_.clear();
    backoff_.clear();
    childStart_.clear();
    textOff_.clear();
    m_nWd = nPos_ = 0;
    // Cached costs belong to the model just dropped and would otherwise answer for the next one.
    ClearCaches();
}

}  // namespace easr
