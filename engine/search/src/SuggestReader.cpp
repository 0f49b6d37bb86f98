/*
 * Loads a section of weighted words into a segment table and a completion table, then answers
 * look-ups from those tables and one read of the file. Init drives Load, which walks the records
 * in file order, opens a segment at a one-unit word and hands weighted words to Offer to be ranked
 * under their prefixes. GetInputSuggest picks the segment by the first character, reads its words
 * again, places the input among them with BinSearch and turns the stored distances into words. It
 * answers nothing until Init has succeeded, and it still needs the file then.
 */
#include "engine/search/src/SuggestReader.h"

#include <algorithm>

#include "vi/com/datafile/SELog.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

namespace navi_engine_search {

namespace {

constexpr int kAttempts = 3;
constexpr uint32_t kReadPiece = 65536;

int CompareStrings(const _tamor_vi::CVString& key, const _tamor_vi::CVString& element) {
    const int c = key.Compare(element);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

SuggestReader::~SuggestReader() { UnInit(); }

// Also the first step of Load, so an attempt starts from empty tables. The file and the section
// offset are left alone, which lets Init run again afterwards.
int SuggestReader::UnInit() {
    m_segments.Free();
    m_completions.Free();
    m_termCount = 0;
    m_segmentCount = 0;
    m_totalSize = 0;
    m_ready = 0;
    return 0;
}

// Five 16-bit distances make the 10 bytes per word; a Segment has 14 bytes of fields, padded to 16
// by its 4-byte alignment.
unsigned int SuggestReader::GetMemSize() { return 10 * m_termCount + 16 * m_segmentCount + 14; }

// Both arguments are ignored: the section comes from m_file and m_sectionOffset. A reader that is
// already loaded returns 1 without reading again.
int SuggestReader::Init(const _tamor_vi::CVString&, int) {
    if (m_ready) return 1;
    for (int attempt = 0; attempt < kAttempts && !m_ready; ++attempt)
        if (Load(attempt) < 0) break;  // nothing a second reading could change
    if (!m_ready) UnInit();
    return m_ready;
}

// Ranks word among the completions of prefix, both being word indexes. A slot holds the distance
// from prefix in 16 bits, and 0 marks an empty slot, so a word that is not after its prefix or
// lies more than 65,535 words on is passed over.
void SuggestReader::Offer(uint32_t prefix, uint32_t word, const unsigned char* weights) {
    const uint32_t distance = word - prefix;
    if (word <= prefix || distance > 0xFFFF) return;
    uint16_t* list = &m_completions[static_cast<std::size_t>(prefix) * kSuggestCompletions];
    const unsigned char w = weights[word];
    auto weightOf = [&](uint16_t d) { return weights[prefix + d]; };
    // A word no heavier than a full list's last one is not taken.
    if (list[kSuggestCompletions - 1] && weightOf(list[kSuggestCompletions - 1]) >= w) return;
    // Insertion from the back: empty slots and lighter words move down, the last one falling out.
    // Equal weights stop the shift, so ties keep file order. With weights 7, 5, 3 and two empty
    // slots, a new 5 passes the empty slots and the 3 and lands in slot 2, giving 7, 5, 5, 3.
    unsigned k = kSuggestCompletions - 1;
    while (k > 0 && (list[k - 1] == 0 || weightOf(list[k - 1]) < w)) {
        list[k] = list[k - 1];
        --k;
    }
    list[k] = static_cast<uint16_t>(distance);
}

// -1: the section cannot be loaded whatever is tried; 0: the walk failed;
// 1: ready.
int SuggestReader::Load(int attempt) {
    UnInit();
    const uint32_t s = m_sectionOffset;
    if (!m_file || !SEUtil::RangeInFile(m_file, s, 0) || m_file->Seek(static_cast<int>(s), 0) != static_cast<int>(s)) {
        SE_LOG_ERROR("can't seek to %d", static_cast<int>(s));
        return V_FAIL(-1, "the suggestion section at %u lies past the end of the file", s);
    }
    unsigned char head[kSuggestHeaderSize];
    if (!SEUtil::ReadExactly(head, sizeof head, m_file)) {
        SE_LOG_ERROR("read header failed");
        return V_FAIL(-1, "the suggestion section at %u is cut short", s);
    }
    _tamor_vi::CVByteReader r(head, sizeof head);
    // Read in file order. The counts size the allocations below, so they are first held against
    // the file and each other: 30 bytes of data, for example, allow at most 10 words.
    const uint32_t termCount = r.U32(), totalSize = r.U32(), segmentCount = r.U32();
    // A word takes at least three bytes and a segment holds a word.
    if (!SEUtil::RangeInFile(m_file, static_cast<uint64_t>(s) + kSuggestHeaderSize, totalSize) ||
        termCount > totalSize / 3 || segmentCount > termCount) {
        SE_LOG_ERROR("read suggest data failed");
        return V_FAIL(-1, "the suggestion section claims %u words in %u segments in %u bytes", termCount, segmentCount,
                      totalSize);
    }
    // The weights serve only to rank words during the walk; afterwards the order of the slots is
    // all that remains of them.
    SEBlock<unsigned char> data, weights;
    if (!data.Allocate(totalSize)) {
        SE_LOG_ERROR("read suggest data failed");
        return V_FAIL(-1, "no memory for %u bytes of suggestions", totalSize);
    }
    for (uint32_t done = 0; done < totalSize;) {
        const uint32_t piece = std::min(kReadPiece, totalSize - done);
        if (!SEUtil::ReadExactly(data.Data() + done, static_cast<int>(piece), m_file)) {
            SE_LOG_ERROR("read suggest data failed");
            // 0 rather than -1, so that Init tries the reading again.
            return V_FAIL(0, "the suggestion words cannot be read");
        }
        done += piece;
    }
    if (!m_segments.Allocate(segmentCount) || !m_completions.Allocate(static_cast<uint64_t>(termCount) * 5) ||
        !weights.Allocate(termCount)) {
        SE_LOG_ERROR("fail to allocate memory for prefix, termindex or weight buffer");
        return V_FAIL(-1, "no memory for the completions of %u words", termCount);
    }
    // offset counts from the section's start, header included, because look-ups add a segment's
    // offset to m_sectionOffset; at, below, is the same place within data.
    uint32_t index = 0, offset = kSuggestHeaderSize, open = 0;
    int current = -1;
    // Index of the latest word of each length from 1 to 4, which the walk takes as the current
    // word's prefix without comparing characters. This rests on words following their own
    // prefixes. seen tells word index 0 from no word yet.
    uint32_t last[5] = {0, 0, 0, 0, 0};
    bool seen[5] = {false, false, false, false, false};
    bool refused = false;
    while (index < termCount) {
        const uint32_t at = offset - kSuggestHeaderSize;
        // Records that run past the data are refused, not read.
        if (at >= totalSize) {
            refused = true;
            break;
        }
        const unsigned h = data[at];
        const unsigned len = h >> 4, weight = h & 0xF;
        // Checked before the units are touched, as the first character is read from data just
        // below. The 2ull keeps the sum in 64 bits.
        if (at + 1 + 2ull * len > totalSize) {
            refused = true;
            break;
        }
        if (len == 1) {
            // A further segment would be written past the table. Leaving here keeps index below
            // termCount, so the check after the loop fails the load.
            if (open == segmentCount) break;
            if (current >= 0) {
                // A segment's size is known only where the next one starts; the last is closed
                // after the loop. It must fit the 16-bit size field.
                const uint32_t size = offset - m_segments[static_cast<std::size_t>(current)].offset;
                if (size > kSuggestSegmentMax) {
                    refused = true;
                    break;
                }
                m_segments[static_cast<std::size_t>(current)].size = static_cast<uint16_t>(size);
            }
            current = static_cast<int>(open++);
            Segment& seg = m_segments[static_cast<std::size_t>(current)];
            seg.firstWord = index;
            seg.offset = offset;
            seg.firstChar = static_cast<uint16_t>(data[at + 1] | (data[at + 2] << 8));
        }
        // Stored before the offers below, since Offer looks up the new word's weight here.
        weights[index] = static_cast<unsigned char>(weight);
        if (len == 0) {
            SE_LOG_ERROR("ERROR!!! Wrong Term Len: %d, nSegmentCnt=%d, index = %u, nRetryCnt=%d", 0,
                         static_cast<int>(open), index, attempt);
            break;
        }
        if (len <= 4) {
            last[len] = index;
            seen[len] = true;
        }
        // A word of weight 0 is never offered, yet it keeps its index and can have completions of
        // its own. A six-unit word is offered to its prefixes of 4, 3, 2 and 1 units.
        if (weight != 0 && len >= 2)
            for (unsigned i = std::min(len - 1, 4u); i >= 1; --i)
                if (seen[i]) Offer(last[i], index, weights.Data());
        offset += 2 * len + 1;
        if (current >= 0) {
            Segment& seg = m_segments[static_cast<std::size_t>(current)];
            // Segment size is checked only on closing, so the 16-bit count needs its own stop
            // before it wraps.
            if (seg.count == 0xFFFF) {
                refused = true;
                break;
            }
            ++seg.count;
        }
        ++index;
    }
    if (!refused && current >= 0) {
        const uint32_t size = offset - m_segments[static_cast<std::size_t>(current)].offset;
        if (size > kSuggestSegmentMax)
            refused = true;
        else
            m_segments[static_cast<std::size_t>(current)].size = static_cast<uint16_t>(size);
    }
    if (refused || open != segmentCount || index != termCount) {
        SE_LOG_ERROR("ERROR!!! [uTermCount=%u, uTotalSize=%u, uOneWordCnt=%u] nSegmentCnt=%d, index = %u, nRetryCnt=%d",
                     termCount, totalSize, segmentCount, static_cast<int>(open), index, attempt);
        m_segments.Free();
        m_completions.Free();
        return V_FAIL(0, "the suggestion words do not hold together: %u of %u words and %u of %u segments walked",
                      index, termCount, open, segmentCount);
    }
    // Set only once the whole walk has held, with m_ready as the sign to look-ups that the tables
    // can be used.
    m_termCount = termCount;
    m_segmentCount = segmentCount;
    m_totalSize = totalSize;
    m_ready = 1;
    return 1;
}

// Needs array[low..high] ascending by cmp; both bounds are inclusive. In a, ab, b, bc the key b
// narrows 0..4 to 0..2, then to 2, and is found there. A key above all elements ends at high + 1,
// which the last test rejects before reading it.
int SuggestReader::BinSearch(const _tamor_vi::CVString* array, int low, int high, const _tamor_vi::CVString& key,
                             int (*cmp)(const _tamor_vi::CVString&, const _tamor_vi::CVString&)) {
    if (!array || !cmp || high < low) return -1;
    int lo = low, hi = high + 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (cmp(key, array[mid]) > 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo <= high && cmp(key, array[lo]) == 0 ? lo : -1;
}

int SuggestReader::GetInputSuggest(const unsigned short* input, StringArray& out) {
    out.RemoveAll();
    if (!m_ready || !input) return 0;
    int len = 0;
    while (len <= static_cast<int>(kSuggestInputUnitsMax) && input[len]) ++len;
    // Completions are kept for prefixes of one to four characters; a longer
    // input gets none.
    if (len < 1 || len > static_cast<int>(kSuggestInputUnitsMax)) return 0;
    const Segment* segs = m_segments.Data();
    const Segment* end = segs + m_segmentCount;
    // The binary search relies on segments lying in ascending order of first character.
    const Segment* seg =
        std::lower_bound(segs, end, input[0], [](const Segment& s, unsigned short c) { return s.firstChar < c; });
    if (seg == end || seg->firstChar != input[0]) return 0;
    SEBlock<unsigned char> bytes;
    const uint64_t at = static_cast<uint64_t>(m_sectionOffset) + seg->offset;
    if (!bytes.Allocate(seg->size) || !SEUtil::ReadAt(m_file, at, bytes.Data(), seg->size)) {
        SE_LOG_ERROR("can't seek to %d", static_cast<int>(at));
        SE_LOG_ERROR("read Segment failed at: %d", seg->firstChar);
        return 0;
    }
    StringArray words;
    if (!words.SetSize(seg->count)) return 0;
    uint32_t pos = 0;
    for (uint32_t i = 0; i < seg->count; ++i) {
        // A position at the end of the bytes counts as length 0. One bad record fails the whole
        // look-up, so no completion is drawn from a partly read segment.
        const unsigned n = pos < seg->size ? bytes[pos] >> 4 : 0;
        if (n == 0 || n > kSuggestWordUnitsMax || pos + 1 + 2 * n > seg->size) {
            SE_LOG_ERROR("read Segment failed at: %d", seg->firstChar);
            return 0;
        }
        unsigned short text[kSuggestWordUnitsMax + 1];
        for (unsigned k = 0; k < n; ++k)
            text[k] = static_cast<unsigned short>(bytes[pos + 1 + 2 * k] | (bytes[pos + 2 + 2 * k] << 8));
        text[n] = 0;
        words[static_cast<int>(i)] = text;
        pos += 1 + 2 * n;
    }
    // A one-unit input is the word that opens the segment, hence place 0. Longer input must be a
    // stored word, and the words must be in Compare order for the search to find it.
    int place = 0;
    if (len > 1) {
        const _tamor_vi::CVString key(input);
        place = BinSearch(words.GetData(), 0, words.GetSize() - 1, key, CompareStrings);
        if (place < 0) return 0;
    }
    // The table is indexed over all words, the distances apply within the segment too. With
    // firstWord 100 and place 3, the list starts at slot 515, and a distance of 2 means word 5 of
    // the segment.
    const uint16_t* list = &m_completions[(static_cast<std::size_t>(seg->firstWord) + place) * kSuggestCompletions];
    for (unsigned k = 0; k < kSuggestCompletions; ++k) {
        if (!list[k]) continue;
        const uint32_t i = static_cast<uint32_t>(place) + list[k];
        // A distance leading out of the segment is dropped, as only this segment's words were
        // read.
        if (i < seg->count) out.Add(words[static_cast<int>(i)]);
    }
    // Also 1 when the input is stored but has no completions; out is then empty.
    return 1;
}

}  // namespace navi_engine_search
