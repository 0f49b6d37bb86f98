#pragma once
// navi::CRGSpeakActionWriter: the writer of spoken prompts. It reports the
// actions due to be spoken now (status 1), owns the phrase table its
// actions expand their tokens with, and answers the manual replay. The
// prompts themselves are written by Write.
#include "engine/guidance/driver_guide/src/routeguide_action_writer.h"
#include "engine/guidance/driver_guide/src/routeguide_voice.h"

namespace navi {

class CRGSpeakActionWriter : public CRGActionWriter {
public:
    CRGSpeakActionWriter() = default;
    ~CRGSpeakActionWriter() override = default;

    void SetConfig(const CRGConfig* config) override;
    int Start(const CRoute* route, CRGGuidePoints* manoeuvre, CRGGuidePoints* sign, int firstStart,
              int simulation) override;
    int Reset() override;
    int Write(const _RG_Position_t* pos) override;
    int UpdateDistances(const _RG_Position_t* pos) override;
    // Actions with status 1, in queue order; GetAction answers 2 past them.
    int GetActionCount() const override;
    int GetAction(int index, CRGAction** out) const override;
    // The configuration's word map and digit characters.
    int FixVoiceText(_tamor_vi::CVString& text) const override;

    // The first queued action that may be replayed and lies ahead of a
    // matched vehicle: 1; 7 none; 4 without an out pointer or queue.
    int GetReplayAction(const _RG_Position_t* pos, CRGSpeakAction** out) const;
    // The replay text of `action` with its distance filled in, expanded
    // with voiceMode: the expansion's result; the length in bytes.
    int GetReplayText(const CRGSpeakAction* action, const _RG_Position_t* pos, int voiceMode, unsigned short** text,
                      int* bytes) const;

    const CRGVCContainer& GetPhrases() const { return m_phrases; }

private:
    CRGVCContainer m_phrases;
};

}  // namespace navi
