/*
 * Maps a result's error code to a static string literal that callers must not free.
 */
#include "app/voice/QVoiceRegResult.h"

const char* QVoiceRegResultErrorText(int error) {
    switch (error) {
        case QVoiceRegResult::kErrorNone:
            return "recognised";
        case QVoiceRegResult::kErrorNoSpeechEnd:
            return "no end of speech in time";
        case QVoiceRegResult::kErrorNothing:
            return "nothing recognised";
        // Any other code still yields text, never null.
        default:
            return "unknown error";
    }
}
