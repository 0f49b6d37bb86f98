#pragma once
// Spoken prompts as token strings. Guidance never composes a prompt as plain
// text: it appends tokens to a CVString, "<C:n>" for phrase n of the voice
// word table (246 phrases, codes 0 to 245) and "<S:u,u,...>" for a free text
// written as its UTF-16 units in decimal. CRGVCContainer owns the table and
// expands a token string into the text the voice queue speaks when a prompt
// is handed out, so the text follows the voice mode in force at that moment.
// The composers are static: they need no container.
//
// Used on the engine thread; after construction the table is only read.
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"

namespace navi {

// One phrase of the voice word table. Only the first string is written and
// read; the other two stay empty.
class CRGVoiceCodeItem {
public:
    CRGVoiceCodeItem() = default;
    CRGVoiceCodeItem(const CRGVoiceCodeItem&) = default;
    CRGVoiceCodeItem& operator=(const CRGVoiceCodeItem&) = default;
    virtual ~CRGVoiceCodeItem() = default;

    _tamor_vi::CVString text;
    _tamor_vi::CVString reserved1;
    _tamor_vi::CVString reserved2;
};

}  // namespace navi

class CRGVCContainer {
public:
    static constexpr int kCodeCount = 246;

    // GetVoice's results.
    enum {
        kVoiceDone = 1,
        kVoiceModeNotSupported = 2,
        kVoiceNoMemory = 3,
        kVoiceInvalidParam = 4,
    };
    // "done", "voice mode not supported" ...; "unknown result" for others.
    static const char* ResultText(int result);

    // Builds the voice word table.
    CRGVCContainer();
    virtual ~CRGVCContainer();
    CRGVCContainer(const CRGVCContainer&) = delete;
    CRGVCContainer& operator=(const CRGVCContainer&) = delete;

    // Keeps a copy of the guidance configuration's first string (its name);
    // may be called again at any time.
    void Init(const _tamor_vi::CVString& configText);
    const _tamor_vi::CVString& GetConfigText() const { return configText; }

    // ---- composers: append tokens to a token string ----

    // "<C:code>"; the code is not checked (a wrong one ends the text when it
    // is expanded).
    static void AppendVoiceCode(_tamor_vi::CVString& tokens, int code);
    // "<S:u,u,...>" with the text's UTF-16 units in decimal; "<S:>" for an
    // empty text.
    static void AppendText(_tamor_vi::CVString& tokens, const _tamor_vi::CVString& text);
    // The word of a number: 0 to 10, the tens 20 to 90 and the multiples of
    // 50 from 100 to 950. Any other value appends nothing.
    static void AppendNumber(_tamor_vi::CVString& tokens, unsigned value);
    // 第1 to 第9 for 1 to 9; any other value appends nothing.
    static void AppendOrdinal(_tamor_vi::CVString& tokens, unsigned n);
    // A distance without rounding: precision 0 says metres exactly and
    // kilometres with one decimal, 1 metres in tens, 2 metres in hundreds
    // (both with one decimal of kilometres), 3 metres exactly and whole
    // kilometres; lower places are dropped. Covers 0 to 999,999 m.
    static void AppendDistanceWithPrecision(_tamor_vi::CVString& tokens, int precision, unsigned metres);
    // The distance to a manoeuvre, rounded: nothing for 0 m, tens below
    // 100 m, hundreds (and the fifties) below 1,000 m, else whole
    // kilometres, halves up.
    static void AppendDistance(_tamor_vi::CVString& tokens, unsigned metres);
    // A prompt's text with another distance in place of the first one it
    // says (the numeral before its 米 or 公里), in the words of the
    // manoeuvre prompts (tens of metres, then tenths of kilometres): the
    // units written to out (at most capacity), 0 when the text says no
    // distance, the new one is under 10 m or does not fit.
    static int RestateDistance(const unsigned short* text, int length, int metres, unsigned short* out, int capacity);
    // The length of a whole route, without rounding: metres below 1 km,
    // kilometres with one decimal below 100 km, whole kilometres up to
    // 9,999 km.
    static void AppendTotalDistance(_tamor_vi::CVString& tokens, unsigned metres);
    // A travel time: "less than a minute", minutes, hours and minutes, or
    // days and hours; truncated, never rounded.
    static void AppendDuration(_tamor_vi::CVString& tokens, unsigned seconds);
    // A count from 0 to 99 and its unit word (0 days, 1 hours, 2 minutes;
    // another unit adds no word).
    static void AppendTimeUnit(_tamor_vi::CVString& tokens, int unit, unsigned value);

    // Expands tokens into a new zero-terminated UTF-16 buffer from the
    // engine allocator (the caller frees it with NFree). Only voice mode 1
    // is spoken. A token that is neither a code of the table nor a text
    // ends the text there (logged; what came before stays). *outLength gets
    // the units including the terminator, or 0 for no text, in which case
    // *outText is not written. 1 done, 2 voice mode not supported, 3 no
    // memory (*outText null), 4 an output pointer is null; 2 and 4 touch
    // nothing.
    int GetVoice(int voiceMode, const _tamor_vi::CVString& tokens, unsigned short** outText, int* outLength) const;

private:
    _tamor_vi::CVString configText;
    _tamor_vi::CVArray<navi::CRGVoiceCodeItem, navi::CRGVoiceCodeItem&> codeTable;
};
