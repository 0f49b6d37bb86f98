#pragma once
// The process-wide recogniser object behind wzEASRIOSVA, members in the
// order they are made. Only the facade and its tests reach it.
#include <cstdint>
#include <string>
#include <vector>

#include "asr/HMMDec.h"
#include "asr/HMMMap.h"
#include "asr/LM.h"
#include "asr/NET.h"
#include "asr/OBVSEQ.h"
#include "asr/OSF.h"
#include "asr/PRONDICT.h"
#include "asr/ToneCheck.h"
#include "asr/USER.h"
#include "asr/wzEASRIOSVA.h"

namespace easr {

struct EASREngine {
    OBVSEQ obv;     // features, quantised features, Gaussian rows, state-score cache
    HMMMap hmm;     // acoustic model and state map
    PRONDICT dict;  // with the phone set the state map consults
    USER user;
    NET net;  // main grammar network
    HMMDec dec;
    NET gbgNet;  // garbage grammar network: decoded beside the main one, for rejection
    HMMDec gbgDec;
    LM lm;
    OSF osf;
    ToneCheck tone;              // hears what Decode hears, frame by frame: a melody is no command
    int treeId = 0;              // the net tree chosen, also before the network exists
    int vadSt = -1, vadEd = -1;  // front-end frames
    uint8_t vadDone = 0;
    uint8_t finished = 0;
    uint8_t idle = 0;
    int logLevel = 0;
    uint8_t inited = 0;
    uint8_t needReject = 1;  // stored; nothing reads it (rejection always runs)
    int decodedFrames = 0;   // frames decoded in this utterance
    // Per decoded frame, how much better the garbage network scored than
    // the best command in the last final step (0 before one).
    double lastRejectMargin = 0;
    double rejectMargin = kRejectMargin;  // refused above this
    // The id of the model the loaded files belong to, when they carry one:
    // each file loaded after them that carries another is refused.
    bool hasModelId = false;
    uint32_t modelId = 0;

    // The result texts of the final step, the best first with "1 " before it.
    std::vector<std::string> results;

    // The frame scheduler: decodes what is ready; the result count of the
    // final step, or -1 while there is none.
    int GetStartFrameForDecode(bool last);
};

// Copies a result text into a caller's buffer of kResultBytes; a longer
// text is cut before the UTF-8 character that would not fit.
void CopyResultText(char* out, const std::string& text);

// Made on first use and kept to the end of the process: its members give
// nodes back to the pools, which must outlive it.
EASREngine& TheEngine();

}  // namespace easr
