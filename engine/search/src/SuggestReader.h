#pragma once
// Input suggestions of a POI file: up to five stored words that begin with
// what the user has typed (one to four characters), best first.
//
// Section layout (little-endian): the word count, the bytes of word data
// and the number of one-character words (which is the number of segments);
// then the words back to back, each a byte h (length in UTF-16 units in its
// high nibble, weight in its low nibble) and the units. Every word follows
// its prefixes of one to four units, and a one-unit word opens the segment
// of all the words that begin with it. Only the segment table and five
// completions per word (as distances in words) stay in memory; a look-up
// reads its segment from the file.
#include <cstdint>

#include "engine/search/src/SEBaseModule.h"
#include "vi/com/datafile/SEUtil.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"

namespace navi_engine_search {

constexpr unsigned kSuggestHeaderSize = 12;
constexpr unsigned kSuggestCompletions = 5;
constexpr unsigned kSuggestWordUnitsMax = 9;   // the longest word a look-up takes
constexpr unsigned kSuggestInputUnitsMax = 4;  // the longest input that gets completions
constexpr unsigned kSuggestSegmentMax = 65535;

class SuggestReader : public SEPoiIndexBaseModule {
public:
    using StringArray = _tamor_vi::CVArray<_tamor_vi::CVString, _tamor_vi::CVString&>;

    SuggestReader() = default;
    ~SuggestReader() override;

    int Init(const _tamor_vi::CVString& dataFolder, int districtId) override;
    int UnInit() override;
    unsigned int GetMemSize() override;

    void* OpenHandleById(int) override { return nullptr; }
    unsigned int GetIndexSize(void*) override { return 0; }
    unsigned int GetIndexVector(void*, OffsetData*, unsigned int) override { return 0; }
    void CloseHandle(void*) override {}

    // Completions of input (zero-terminated UTF-16, one to four units): 1
    // with up to five words appended to the emptied output, 0 when there
    // are none to give.
    int GetInputSuggest(const unsigned short* input, StringArray& out);

    // Lower-bound search of key in array[low..high] by cmp (-1, 0, 1 of key
    // against an element): the index of an equal element, or -1.
    static int BinSearch(const _tamor_vi::CVString* array, int low, int high, const _tamor_vi::CVString& key,
                         int (*cmp)(const _tamor_vi::CVString&, const _tamor_vi::CVString&));

    uint32_t GetTermCount() const { return m_termCount; }
    uint32_t GetSegmentCount() const { return m_segmentCount; }
    uint32_t GetTotalSize() const { return m_totalSize; }

private:
    struct Segment {
        uint32_t firstWord;
        uint32_t offset;  // from the section's start
        uint16_t size;
        uint16_t count;
        uint16_t firstChar;
    };
    int Load(int attempt);
    void Offer(uint32_t prefix, uint32_t word, const unsigned char* weights);

    SEBlock<Segment> m_segments;
    SEBlock<uint16_t> m_completions;  // five per word
    uint32_t m_termCount = 0;
    uint32_t m_segmentCount = 0;
    uint32_t m_totalSize = 0;
};

}  // namespace navi_engine_search
