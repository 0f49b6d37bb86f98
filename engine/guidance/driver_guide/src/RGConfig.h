#pragma once
// navi::CRGConfig: every constant route guidance tunes by (distance
// thresholds per road class and guide-point kind, the icon names of sign
// events, the words of simple-map texts, the digit characters for speech and
// the word map that fixes the pronunciation of place names). The engine
// configuration builds one with the defaults and lends it to guidance, which
// only reads it: readers take the fields directly.
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"

namespace navi {

class CRGConfig {
public:
    // A place name as written and as the speech engine should say it.
    class CRGVoiceWordMap {
    public:
        CRGVoiceWordMap() = default;
        CRGVoiceWordMap(const CRGVoiceWordMap& other) = default;
        CRGVoiceWordMap& operator=(const CRGVoiceWordMap& other) {
            written = other.written;
            spoken = other.spoken;
            return *this;
        }
        virtual ~CRGVoiceWordMap() = default;

        _tamor_vi::CVString written;
        _tamor_vi::CVString spoken;
    };

    static constexpr int kTuningCount = 113;
    static constexpr int kIconCount = 44;
    static constexpr int kVoiceWordMapCount = 11;

    // The defaults.
    CRGConfig();
    virtual ~CRGConfig() = default;

    // Filled by the engine configuration; the voice phrase container keeps
    // a copy (CRGVCContainer::Init).
    _tamor_vi::CVString name;
    // Metres unless stated. 0-20: the HW, EX and OT tuples of the speak,
    // sign and view writers (7 each); 21-36: gap classes; 37-52 and 56-64:
    // speak writer; the rest: show-distance triples (HW main, EX main,
    // other) by guide-point kind, and two values of the sign writer (111,
    // 112). 101-103 and 110 have no reader.
    int tuning[kTuningCount];
    // The first name of sign events: "turn_front.png" ... "othercamera.png".
    _tamor_vi::CVString iconNames[kIconCount];
    _tamor_vi::CVString destinationWord;    // 目的地
    _tamor_vi::CVString viaPointWord;       // 途经点
    _tamor_vi::CVString ferryEntranceWord;  // 渡口入口
    _tamor_vi::CVString ferryExitWord;      // 渡口出口
    _tamor_vi::CVString tollStationWord;    // 收费站
    // The spoken forms of the digits 0 to 9 (1 is 幺, as on the radio).
    _tamor_vi::CVString digitChars;
    // Written form -> spoken form, first match wins.
    _tamor_vi::CVArray<CRGVoiceWordMap, CRGVoiceWordMap&> voiceWordMap;
};

// The correction of a name for speech (the speak writer's FixVoiceText):
// the first entry of the voice word map, in list order, whose written form
// occurs in text overwrites that first occurrence with its spoken form (an
// entry whose two forms differ in length changes nothing, so a text never
// changes length); then every ASCII digit becomes the configuration's digit
// character. Returns 1.
int RGFixVoiceText(const CRGConfig& config, _tamor_vi::CVString& text);

}  // namespace navi
