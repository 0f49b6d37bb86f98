/*
 * Keeps words and their phones in two parallel arrays and turns the phones of a looked-up word
 * into PRON entries on a LIST. Read and ReadText both empty the object first and pass their lines
 * to AddLine, which fills the arrays. Read tells how it went through state_, not its return value,
 * so a caller asks CheckWhole, then CheckPhones, before GetWdPron. The look-up halves its range at
 * each step, so the lines must already stand in byte order of their words.
 */
#include "asr/USER.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "asr/ModelCheck.h"
#include "asr/PRONDICT.h"
#include "asr/ReportError.h"
#include "vi/vos/vsi/VError.h"

namespace easr {

namespace {
// Both vectors grow together or not at all, so an index into one fits the other. The end is
// trimmed first: "ab\t" loses its tab and is dropped, and a pronunciation that is kept is never
// empty.
void AddLine(std::string line, std::vector<std::string>* words, std::vector<std::string>* prons) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == '\t' || line.back() == ' '))
        line.pop_back();
    std::size_t a = 0;
    while (a < line.size() && line[a] == ' ') ++a;
    if (a == line.size()) return;
    const std::size_t tab = line.find('\t', a);
    if (tab == std::string::npos) return;
    std::size_t p = tab + 1;
    while (p < line.size() && line[p] == ' ') ++p;
    // Spaces between the word and the tab stay in the word: "ab \ta sp" stores "ab " with its
    // space, which a look-up of "ab" does not match.
    words->push_back(line.substr(a, tab - a));
    prons->push_back(line.substr(p));
}
}  // namespace

int USER::Read(const char* path) {
    Free();
    std::vector<uint8_t> bytes;
    if (!ReadFileReported(path, "USER::Read: can't open ", &bytes)) {
        state_ = kNotOpened;
        return 1;
    }
    // A file written with a check must match it; one without is read as
    // before.
    std::size_t at = 0;
    if (CheckTextBytes(bytes.data(), bytes.size(), &at) == ModelCheck::kFails) {
        state_ = kDamaged;
        return 1;
    }
    // No text holds a zero byte: a block of the file was zeroed (its head
    // lost with its check line, or a disk that gave back zeros), and what
    // is left of its words cannot be trusted.
    if (!bytes.empty() && std::memchr(bytes.data(), 0, bytes.size())) {
        state_ = kZeroed;
        return 1;
    }
    hasModelId_ = ModelIdOfText(bytes.data(), bytes.size(), &modelId_);
    // Lines of up to 1023 bytes; a longer one is read on in pieces.
    bool lineEnded = true, lastAdded = false;
    while (at < bytes.size()) {
        std::size_t len = std::min<std::size_t>(1023, bytes.size() - at);
        if (const void* nl = std::memchr(bytes.data() + at, '\n', len))
            len = static_cast<std::size_t>(static_cast<const uint8_t*>(nl) - (bytes.data() + at)) + 1;
        std::string piece(reinterpret_cast<const char*>(bytes.data() + at), len);
        at += len;
        const std::size_t before = words_.size();
        AddLine(piece, &words_, &prons_);
        lastAdded = words_.size() > before;
        lineEnded = !piece.empty() && piece.back() == '\n';
    }
    m_nWdPron = static_cast<int>(words_.size());
    // Every syllable ends with "sp": a last line without its line end that
    // is no entry, or whose phones stop inside a syllable, was cut.
    auto endsSyllable = [](const std::string& pron) {
        // The "sp" has to stand alone: "a sp" passes and "asp" does not.
        return pron.size() >= 2 && pron.compare(pron.size() - 2, 2, "sp") == 0 &&
               (pron.size() == 2 || pron[pron.size() - 3] == ' ' || pron[pron.size() - 3] == '\t');
    };
    // A last line "ab\ta b" without a line feed gives kCut, "ab\ta b sp" gives kRead.
    // prons_.back() is reached only when lastAdded is true, so the list is not empty there. An
    // empty file stays kRead, and CheckWhole refuses it by its count.
    state_ = !lineEnded && (!lastAdded || !endsSyllable(prons_.back())) ? kCut : kRead;
    return 1;
}

// Text skips the check, zero-byte and cut tests of Read, so afterwards CheckWhole can refuse it
// only for holding no word.
int USER::ReadText(const std::string& text) {
    Free();
    state_ = kRead;
    std::size_t a = 0;
    while (a < text.size()) {
        std::size_t e = text.find('\n', a);
        if (e == std::string::npos) e = text.size();
        for (std::size_t p = a; p < e; p += 1023)
            AddLine(text.substr(p, std::min<std::size_t>(1023, e - p)), &words_, &prons_);
        a = e + 1;
    }
    m_nWdPron = static_cast<int>(words_.size());
    return 1;
}

// Equal words stand side by side in a sorted list, so walking both ways from c finds them, up to
// capacity. With the word at 4, 5 and 6 and c = 5, the order is 5, 4, 6.
int USER::GetMultiWdPron(int c, int* idx, int capacity) const {
    int n = 0;
    for (int i = c;
         i >= 0 && n < capacity && words_[static_cast<std::size_t>(i)] == words_[static_cast<std::size_t>(c)]; --i)
        idx[n++] = i;
    for (int i = c + 1;
         i < m_nWdPron && n < capacity && words_[static_cast<std::size_t>(i)] == words_[static_cast<std::size_t>(c)];
         ++i)
        idx[n++] = i;
    return n;
}

bool USER::ParsePron(const char* text, const MONOPHONE& mono, LIST* list) const {
    PRON* p = NewUserPron();
    std::string name;
    const std::size_t len = std::strlen(text);
    // Running to i == len lets the closing zero end the last name as a space does.
    for (std::size_t i = 0; i <= len; ++i) {
        const char c = text[i];
        if (c && c != ' ' && c != '\t') {
            name += c;
            continue;
        }
        if (name.empty()) continue;
        if (name == "sp") {
            if (p->n == 0) {
                ReportError(SERIOUS, "USER::ParsePron: count>0");
                return false;
            }
            // "a b sp zh sp" stores three phones and marks sylEnd[1] and sylEnd[2]; an "sp" before
            // any phone has nothing to mark and refuses the pronunciation.
            p->sylEnd[p->n - 1] = 1;
        } else {
            if (p->n >= kMaxPhrase) {
                ReportError(SERIOUS, "USER::ParsePron: too long pron");
                return false;
            }
            // CheckPhones takes index 0 as unknown, but here it is stored like any other, so that
            // check belongs before the look-ups.
            p->phone[p->n++] = static_cast<uint8_t>(mono.GetMonophoneIdx(name.c_str()));
        }
        name.clear();
    }
    if (p->n == 0) return false;
    return LIST::AddDataInTail(list, p);
}

// A miss is noted on each call, so a word asked for twice stands twice in noPron. A listed word
// whose pronunciations all fail to parse also gives 0 but is not noted.
int USER::GetWdPron(const char* word, const MONOPHONE& mono, LIST* list) {
    LIST::FreeAll(list, 0);
    int lo = 0, hi = m_nWdPron, found = -1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int c = std::strcmp(words_[static_cast<std::size_t>(mid)].c_str(), word);
        if (c == 0) {
            found = mid;
            break;
        }
        if (c > 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (found < 0) {
        noPron.push_back(word);
        return 0;
    }
    int idx[kUserRing];
    const int n = GetMultiWdPron(found, idx, kUserRing);
    for (int i = 0; i < n; ++i) ParsePron(prons_[static_cast<std::size_t>(idx[i])].c_str(), mono, list);
    return list->nNum;
}

int USER::CheckPhones(const MONOPHONE& mono, const char* path) const {
    for (std::size_t w = 0; w < words_.size(); ++w) {
        const std::string& pron = prons_[w];
        std::size_t a = 0;
        while (a < pron.size()) {
            // With no blank left, the min turns npos into the end of the text.
            const std::size_t e = std::min(pron.find_first_of(" \t", a), pron.size());
            const std::string phone = pron.substr(a, e - a);
            a = e + 1;
            if (phone.empty() || phone == "sp" || mono.GetMonophoneIdx(phone.c_str()) != 0) continue;
            const std::string why = std::string(path ? path : "user words") + ": the word " + words_[w] +
                                    " has the phone " + phone + ", which is not in the phone set";
            ReportError(SERIOUS, ("USER: refused, " + why).c_str());
            V_FAIL(-1, "%s", why.c_str());
            return 0;
        }
    }
    return 1;
}

// A file not opened, damaged or zeroed also leaves m_nWdPron at 0, so the count is asked last;
// otherwise each would be reported as holding no word.
int USER::CheckWhole(const char* path) const {
    const char* why = state_ == kNotOpened ? "cannot be opened"
                      : state_ == kCut     ? "ends inside its last line (the file was cut)"
                      : state_ == kDamaged ? "damaged: its bytes do not match the check in its first line"
                      : state_ == kZeroed  ? "damaged: it holds zero bytes, which no text has (a block of it zeroed)"
                      : m_nWdPron == 0     ? "holds no user word"
                                           : nullptr;
    if (!why) return 1;
    const std::string said = std::string(path ? path : "user words") + ": " + why;
    ReportError(SERIOUS, ("USER: refused, " + said).c_str());
    V_FAIL(-1, "%s", said.c_str());
    return 0;
}

int USER::WriteWdNonPron(const char* path) const {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        ReportErrorS(SERIOUS, "USER::WriteWdNonPron: can't open ", path);
        return 0;
    }
    for (const std::string& w : noPron) std::fprintf(f, "%s\n", w.c_str());
    std::fclose(f);
    return 1;
}

// This drops noPron as well, so WriteWdNonPron has to run before the next Read, ReadText or Free.
void USER::Free() {
    words_.clear();
    prons_.clear();
    noPron.clear();
    m_nWdPron = 0;
    state_ = kRead;
    hasModelId_ = false;
    modelId_ = 0;
}

bool USER::ModelId(uint32_t* id) const {
    if (hasModelId_) *id = modelId_;
    return hasModelId_;
}

}  // namespace easr
