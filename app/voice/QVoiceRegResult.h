#pragma once
// One spoken command's outcome, as "KVoiceRegResultNotification" carries it
// under "result" (a std::shared_ptr<QVoiceRegResult> in an object value).
#include <memory>

class ASROrder;

class QVoiceRegResult {
public:
    enum {
        kErrorNone = 0,         // recognised: orderResult holds the command
        kErrorNoSpeechEnd = 1,  // no end of speech within the time limit
        kErrorNothing = 2,      // nothing recognised (or the recording failed)
    };

    QVoiceRegResult() = default;

    int error = kErrorNone;
    // The recognised command; null unless error is 0.
    std::shared_ptr<ASROrder> orderResult;
};

// The text of an error code, for logs and commands.
const char* QVoiceRegResultErrorText(int error);
