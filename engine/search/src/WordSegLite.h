#pragma once
// The search engine's reader module around the word segmenter: loads the
// segmenter's models from the search data folder and cuts a GBK keyword
// into GBK words for the keyword search.
//
// Model files in the data folder (which ends in its separator): "dict.model"
// (or "bidict.basic_phrase" when the mode is negative), "name.model" and
// "userDict.model". One segmentation at a time: the text buffer and the
// segmenter's output belong to the module.
#include <cstdint>

#include "engine/search/src/SEBaseModule.h"
#include "vi/vos/VTempl.h"

struct wordseglite_model_t;
struct wordseglite_out_t;

namespace navi_engine_search {

// One term of a query.
struct WordSegment {
    char text[128];  // zero-terminated GBK
    uint16_t kind;   // set to 0 here (a term the query must hold)
};

using WordSegmentArray = _tamor_vi::CVArray<WordSegment, WordSegment&>;

class WordSegLite : public SEBaseDataModule {
public:
    // Words the segmenter's output holds, and with it the longest keyword
    // in bytes it takes (one less).
    static constexpr int kMaxWords = 32767;
    // Switches of every rewriting step but the extended Latin merge.
    static constexpr unsigned kSwitches = 0xFFFFFFFEu;
    // What GetMemSize counts besides the buffer: the segmenter's output.
    static constexpr unsigned kOutputMemSize = 3145752;

    WordSegLite() = default;
    ~WordSegLite() override;
    WordSegLite(const WordSegLite&) = delete;
    WordSegLite& operator=(const WordSegLite&) = delete;

    // Loads the models once (a second call with a model loaded only
    // answers 1). 0 when the folder is too long or cannot be converted, a
    // model cannot be loaded or memory is out.
    int Init(const _tamor_vi::CVString& dataFolder, int mode) override;
    int IsReady() override { return m_ready; }
    // Releases the models, the output and the buffer; 0.
    int UnInit() override;
    unsigned int GetMemSize() override { return m_bufferSize + kOutputMemSize; }
    int GetVersion(char*, unsigned int) override { return 0; }
    // The model version text into out (at most max bytes with its zero):
    // the segmenter's answer, 0 without a model.
    int GetDataVersion(char* out, unsigned int max) override;
    int IsLittleEndian() override { return 0; }
    virtual int GetReserved1() { return 0; }
    virtual int GetReserved2() { return 0; }

    // Cuts a GBK keyword into words (Latin words that begin with a
    // lower-case letter upper-cased). false when the keyword is empty or
    // too long, the module is not loaded, or memory is out.
    bool Segment(const char* keyword, WordSegmentArray& out);

    // The capacity of the UTF-8 text buffer in bytes (the buffer holds one
    // more for the terminator).
    int BufferSize() const { return m_bufferSize; }

private:
    wordseglite_model_t* m_model = nullptr;
    wordseglite_out_t* m_out = nullptr;
    char* m_buffer = nullptr;
    int m_bufferSize = 512;
    int m_ready = 0;
};

}  // namespace navi_engine_search
