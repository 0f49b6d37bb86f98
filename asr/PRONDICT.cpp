/*
 * Loads a binary pronunciation dictionary and turns phrases into lists of phone sequences. Loading
 * checks the layout and each index before the entry is kept, so the look-ups can follow offsets
 * without testing them again. A phrase look-up splits the text into units, finds each by binary
 * search, copies its readings into ring records and combines them with the list built so far. The
 * list holds pointers into a ring shared by the whole process, so results must be used before the
 * ring comes round again.
 */
#include "asr/PRONDICT.h"

#include <cstdio>
#include <cstring>

#include "asr/ModelCheck.h"
#include "asr/ReportError.h"
#include "asr/Scramble.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vsi/VError.h"

namespace easr {

namespace {
// Records are lent, not owned: after kDictRing further calls of NewDictPron the same record is
// zeroed and handed out again, even if a list still points to it.
PRON g_dictRing[kDictRing];
PRON g_userRing[kUserRing];
unsigned g_dictNext = 0, g_userNext = 0;

// The first eight head words are start and end pairs, which the section check in ReadBytes walks
// in steps of two. All are byte offsets from the start of the data block, not of the file.
enum { kWdIdxSt, kWdIdxEd, kPronIdxSt, kPronIdxEd, kWdSt, kWdEd, kPronSt, kPronEd, kNWd = 10, kNMono, kDataLen };
constexpr std::size_t kPreamble = 256, kHeadBytes = 56;

bool Refuse(const char* why) {
    ReportError(SERIOUS, why);
    return false;
}

bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The test for zero comes first because strchr also finds the terminator of its string and would
// count a zero byte as a separator.
bool IsSeparator(uint8_t c) { return c && std::strchr(" \t,.;:?\\|/[]~\"'!@#$%^&*()-_=+{}", c) != nullptr; }

void FlagLast(PRON* p) {
    if (p->n) p->sylEnd[p->n - 1] = 1;
}
}  // namespace

PRON* NewDictPron() {
    PRON* p = &g_dictRing[g_dictNext++ % kDictRing];
    std::memset(p, 0, sizeof *p);
    return p;
}

PRON* NewUserPron() {
    PRON* p = &g_userRing[g_userNext++ % kUserRing];
    std::memset(p, 0, sizeof *p);
    return p;
}

int PRONDICT::Read(const char* path) {
    std::vector<uint8_t> bytes;
    if (!ReadFileReported(path, "PRONDICT::Read: can't open ", &bytes)) return 0;
    if (!ModelCheckHolds(bytes, path)) return 0;
    const unsigned long serial = _tamor_vi::VLastFailure().serial;
    if (ReadBytes(bytes.data(), bytes.size()) == 1) return 1;
    NameRefusedFile(path, serial);
    return 0;
}

int PRONDICT::ReadBytes(const uint8_t* bytes, std::size_t size) {
    Free();
    _tamor_vi::CVByteReader r(bytes, size);
    r.Skip(kPreamble);
    for (int32_t& h : m_head) h = r.S32();
    if (!r.Ok()) return Refuse("PRONDICT::Read: the file ends inside its head"), 0;
    const int64_t len = m_head[kDataLen];
    if (len < 0 || static_cast<uint64_t>(len) > r.Remaining())
        return Refuse("PRONDICT::Read: data length past the file"), 0;
    // Sections must not be empty: the end-of-text check below reads the byte at textLen - 1.
    for (int s = 0; s < 8; s += 2)
        if (m_head[s] < 0 || m_head[s + 1] <= m_head[s] || m_head[s + 1] > len)
            return Refuse("PRONDICT::Read: a section outside the data or empty"), 0;
    // A word entry takes 8 bytes in the file (4 + 2 + 1 and one skipped), so 3 words need exactly
    // 24.
    const int32_t idxBytes = m_head[kWdIdxEd] - m_head[kWdIdxSt];
    if (idxBytes % 8 != 0 || idxBytes / 8 != m_head[kNWd])
        return Refuse("PRONDICT::Read: (m_head.wdIdxEd-m_head.wdIdxSt)/sizeof(PRONWORD)==m_head.nWd"), 0;
    if ((m_head[kPronIdxEd] - m_head[kPronIdxSt]) % 4 != 0)
        return Refuse("PRONDICT::Read: pronunciation index of partial entries"), 0;
    const int nMono = m_head[kNMono];
    if (nMono < 3 || nMono > 254) return Refuse("PRONDICT::Read: phone count out of range"), 0;
    data_.assign(bytes + r.Pos(), bytes + r.Pos() + len);
    // The word texts, descrambled; every text ends inside its section.
    uint8_t* texts = data_.data() + m_head[kWdSt];
    const int32_t textLen = m_head[kWdEd] - m_head[kWdSt];
    Descramble(texts, static_cast<std::size_t>(textLen));
    // With a zero as the last byte, strcmp from any offset inside the section stops within it.
    if (texts[textLen - 1] != 0) return Refuse("PRONDICT::Read: word texts not ended"), Free(), 0;
    const int32_t pronLen = m_head[kPronEd] - m_head[kPronSt];
    const uint8_t* prons = data_.data() + m_head[kPronSt];
    _tamor_vi::CVByteReader pi(data_.data() + m_head[kPronIdxSt],
                               static_cast<std::size_t>(m_head[kPronIdxEd] - m_head[kPronIdxSt]));
    while (pi.Remaining() >= 4) {
        const int32_t off = pi.S32();
        // A record is a count byte and then that many phones: offset 10 with count 3 uses bytes 10
        // to 13, so pronLen must be at least 14. The offset is tested before it is used to read
        // the count.
        if (off < 0 || off >= pronLen || prons[off] < 1 || prons[off] > kMaxPhrase || off + 1 + prons[off] > pronLen)
            return Refuse("PRONDICT::Read: a pronunciation outside its section"), Free(), 0;
        for (int k = 1; k <= prons[off]; ++k)
            if (prons[off + k] < 1 || prons[off + k] > nMono)
                return Refuse("PRONDICT::Read: a phone index past the phone set"), Free(), 0;
        pronIdx_.push_back(off);
    }
    _tamor_vi::CVByteReader wi(data_.data() + m_head[kWdIdxSt], static_cast<std::size_t>(idxBytes));
    for (int i = 0; i < m_head[kNWd]; ++i) {
        PRONWORD w;
        w.textOffset = wi.S32();
        w.firstPron = wi.U16();
        w.nPron = wi.U8();
        wi.U8();
        // The limit of kUnitProns lets any entry fit the units array in GetPhrasePron.
        if (w.textOffset < 0 || w.textOffset >= textLen || w.nPron < 1 || w.nPron > kUnitProns ||
            w.firstPron + w.nPron > static_cast<int>(pronIdx_.size()))
            return Refuse("PRONDICT::Read: a word entry out of range"), Free(), 0;
        words_.push_back(w);
    }
    const std::size_t rest = r.Pos() + static_cast<std::size_t>(len);
    const int count = m_mono.ReadFromDict(bytes + rest, size - rest);
    if (count == 0) return Free(), 0;
    // The phone set counts one more than nMono, so each phone index accepted above, 1 to nMono,
    // lies below its count.
    if (count != nMono + 1) return Refuse("PRONDICT::Read: nMono==m_head.nMono+1"), Free(), 0;
    return 1;
}

const char* PRONDICT::WordText(const PRONWORD* w) const {
    return reinterpret_cast<const char*>(data_.data() + m_head[kWdSt] + w->textOffset);
}

// Relies on the file listing its words in strcmp order, by unsigned bytes. The range still to
// search is [lo, hi).
const PRONWORD* PRONDICT::GetWdIdx(const char* word) const {
    int lo = 0, hi = static_cast<int>(words_.size());
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int c = std::strcmp(WordText(&words_[static_cast<std::size_t>(mid)]), word);
        if (c == 0) return &words_[static_cast<std::size_t>(mid)];
        if (c > 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return nullptr;
}

int PRONDICT::GetWdPron(const PRONWORD* entry, PRON** array, int capacity) const {
    // All readings or none: a short array gets nothing.
    if (!entry || capacity < entry->nPron) return 0;
    const uint8_t* prons = data_.data() + m_head[kPronSt];
    for (int i = 0; i < entry->nPron; ++i) {
        const uint8_t* rec = prons + pronIdx_[static_cast<std::size_t>(entry->firstPron + i)];
        PRON* p = NewDictPron();
        p->n = rec[0];
        std::memcpy(p->phone, rec + 1, rec[0]);
        array[i] = p;
    }
    return entry->nPron;
}

void PRONDICT::GetMultiPron(PRON* const* units, int count, LIST* list, int maxPron) {
    // The limit is tested before the list grows, so the list can pass it: 10 entries with maxPron
    // 10 and a unit of 3 readings give 30. From then on only each unit's first reading is used.
    if (list->nNum > maxPron) count = 1;
    if (list->nNum == 0) {
        for (int i = 0; i < count; ++i) {
            PRON* p = NewDictPron();
            *p = *units[i];
            std::memset(p->sylEnd, 0, sizeof p->sylEnd);
            FlagLast(p);
            LIST::AddDataInTail(list, p);
        }
        return;
    }
    // The entries are noted before any are added, or the loop would extend its own new copies too.
    std::vector<PRON*> base;
    for (LISTNODE* n = list->head; n; n = n->next) base.push_back(static_cast<PRON*>(n->data));
    auto extend = [](PRON* p, const PRON* u) {
        // Such a unit is left out and the record stays as it was: at 126 phones, 7 more would make
        // 133, over the 127 a record holds.
        if (p->n + u->n >= 128) {
            ReportError(WARNING, "PRONDICT::GetMultiPron: too long pron");
            return;
        }
        std::memcpy(p->phone + p->n, u->phone, u->n);
        p->n = static_cast<uint8_t>(p->n + u->n);
        FlagLast(p);
    };
    // The other readings go onto copies first; the originals take units[0] last, since copies made
    // after that would carry it as well. Three entries and two readings give six, the first three
    // ending in units[0].
    for (int i = 1; i < count; ++i)
        for (PRON* b : base) {
            PRON* c = NewDictPron();
            *c = *b;
            extend(c, units[i]);
            LIST::AddDataInTail(list, c);
        }
    for (PRON* b : base) extend(b, units[0]);
}

int PRONDICT::GetPhrasePron(const char* phrase, LIST* list, int maxPron) const {
    LIST::FreeAll(list, 0);
    const std::size_t len = std::strlen(phrase);
    if (len > kMaxPhrase || words_.empty()) return 0;
    const auto* s = reinterpret_cast<const uint8_t*>(phrase);
    PRON* units[kUnitProns];
    auto unit = [&](const std::string& w) {
        const PRONWORD* e = GetWdIdx(w.c_str());
        if (!e) return false;
        const int k = GetWdPron(e, units, kUnitProns);
        if (k < 1) return false;
        GetMultiPron(units, k, list, maxPron);
        return true;
    };
    std::size_t a = 0;
    while (a < len) {
        // Tries three bytes, the length of a common Chinese character in UTF-8. Three letters are
        // left to the run below, or a word "abc" would be taken out of "abcd". The look-up stands
        // last because on success it already extends the list.
        if (a + 2 < len && !(IsLetter(s[a]) && IsLetter(s[a + 1]) && IsLetter(s[a + 2])) &&
            unit(std::string(phrase + a, 3))) {
            a += 3;
            continue;
        }
        const uint8_t c = s[a];
        if (c >= '0' && c <= '9' && unit(std::string(1, static_cast<char>(c)))) {
            a += 1;
            continue;
        }
        if (IsLetter(c)) {
            std::size_t b = a;
            std::string run;
            while (b < len && IsLetter(s[b])) run += static_cast<char>(s[b++] | 0x20);
            // A run of letters is tried as one lowered word, then spelled letter by letter: "KTV"
            // without an entry becomes "k", "t", "v".
            if (run.size() >= 2 && unit(run)) {
                a = b;
                continue;
            }
            while (a < b && unit(std::string(1, run[a - (b - run.size())]))) ++a;
            // If a letter has no entry, s[a] is still that letter, which is no separator, so the
            // phrase is given up below.
            if (a == b) continue;
        }
        if (IsSeparator(s[a])) {
            a += 1;
            continue;
        }
        // Drops the units already combined, so a failed phrase leaves no partial pronunciation.
        LIST::FreeAll(list, 0);
        return 0;
    }
    return list->nNum;
}

// Ends the life of pointers from GetWdIdx and WordText; ring records are copies and stay readable.
// m_head keeps its values, so an empty words_ is what marks the dictionary as unloaded.
void PRONDICT::Free() {
    data_.clear();
    words_.clear();
    pronIdx_.clear();
    m_mono.Free();
}

}  // namespace easr
