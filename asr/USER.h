#pragma once
// The user words: a plain-text list of extra words with their phones,
// looked up when the dictionary cannot pronounce a phrase; the words it
// could not pronounce either are kept and can be written out.
#include <cstdint>
#include <string>
#include <vector>

#include "asr/MONOPHONE.h"
#include "asr/MemPool.h"

namespace easr {

class USER {
public:
    // Always 1; a file that cannot be opened is reported (SERIOUS) and
    // leaves the list empty.
    int Read(const char* path);
    // The same from text (lines as in the file).
    int ReadText(const std::string& text);
    // 1 when every phone of every listed pronunciation is in the phone set;
    // else 0 with a SERIOUS report (and the thread's failure) naming path,
    // the word and the phone: such a word would be heard as another.
    int CheckPhones(const MONOPHONE& mono, const char* path) const;
    // 1 when the last Read found its file whole and holding a word; else 0
    // with a SERIOUS report (and the thread's failure) naming path and why:
    // the file could not be opened, does not match its check, holds a zero
    // byte, holds no word, or ends inside a line.
    int CheckWhole(const char* path) const;
    // The model id the last Read found in its file (its line after the
    // check); false when it carries none.
    bool ModelId(uint32_t* id) const;
    // The word's pronunciations into list (emptied first); 0 when the word
    // is not listed, which adds it to the words without pronunciation.
    int GetWdPron(const char* word, const MONOPHONE& mono, LIST* list);
    // 1, or 0 with a SERIOUS report when the file cannot be written.
    int WriteWdNonPron(const char* path) const;
    void Free();

    int m_nWdPron = 0;
    std::vector<std::string> noPron;

private:
    int GetMultiWdPron(int found, int* idx, int capacity) const;
    bool ParsePron(const char* text, const MONOPHONE& mono, LIST* list) const;
    std::vector<std::string> words_, prons_;
    enum ReadState { kRead, kNotOpened, kCut, kDamaged, kZeroed };
    ReadState state_ = kRead;
    bool hasModelId_ = false;
    uint32_t modelId_ = 0;
};

}  // namespace easr
