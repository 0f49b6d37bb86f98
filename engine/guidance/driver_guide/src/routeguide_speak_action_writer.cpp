#include "engine/guidance/driver_guide/src/routeguide_speak_action_writer.h"

#include "engine/guidance/util/NaviLog.h"

namespace navi {

using _tamor_vi::CVString;

void CRGSpeakActionWriter::SetConfig(const CRGConfig* config) {
    CRGActionWriter::SetConfig(config);
    if (config) m_phrases.Init(config->name);
}

int CRGSpeakActionWriter::Start(const CRoute* route, CRGGuidePoints* manoeuvre, CRGGuidePoints* sign, int firstStart,
                                int simulation) {
    return CRGActionWriter::Start(route, manoeuvre, sign, firstStart, simulation);
}

int CRGSpeakActionWriter::Reset() { return CRGActionWriter::Reset(); }

// The prompts are scheduled by the speak rules; until they are in, nothing
// is queued here.
int CRGSpeakActionWriter::Write(const _RG_Position_t*) { return 1; }

int CRGSpeakActionWriter::UpdateDistances(const _RG_Position_t* pos) { return CRGActionWriter::UpdateDistances(pos); }

int CRGSpeakActionWriter::GetActionCount() const {
    int n = 0;
    for (int i = 0; m_actions && i < m_actions->GetSize(); ++i) {
        const CRGAction* a = *m_actions->GetAt(i);
        if (a && a->GetStatus() == 1) ++n;
    }
    return n;
}

int CRGSpeakActionWriter::GetAction(int index, CRGAction** out) const {
    if (!out || !m_actions) return kRGInvalidParam;
    for (int i = 0, seen = 0; i < m_actions->GetSize(); ++i) {
        CRGAction* a = *m_actions->GetAt(i);
        if (!a || a->GetStatus() != 1) continue;
        if (seen++ == index) {
            *out = a;
            return 1;
        }
    }
    return kRGFail;
}

int CRGSpeakActionWriter::FixVoiceText(CVString& text) const { return m_config ? RGFixVoiceText(*m_config, text) : 1; }

int CRGSpeakActionWriter::GetReplayAction(const _RG_Position_t* pos, CRGSpeakAction** out) const {
    if (!out || !m_actions) return kRGInvalidParam;
    if (!pos || !pos->matched) return kRGLoadedOne;
    for (int i = 0; i < m_actions->GetSize(); ++i) {
        CRGAction* a = *m_actions->GetAt(i);
        if (!a || a->GetActionType() != kRGActionSpeak) continue;
        CRGSpeakAction* s = static_cast<CRGSpeakAction*>(a);
        if (s->noReplay == 0 && s->GetTargetDist() > pos->routeDist) {
            *out = s;
            return 1;
        }
    }
    return kRGLoadedOne;
}

int CRGSpeakActionWriter::GetReplayText(const CRGSpeakAction* action, const _RG_Position_t* pos, int voiceMode,
                                        unsigned short** text, int* bytes) const {
    if (!action || !pos || !text || !bytes) return CRGVCContainer::kVoiceInvalidParam;
    const int d = action->GetTargetDist() - pos->routeDist;
    CVString tokens;
    if (d > 500000) {
        for (int code : {111, 146, 112, 128, 145, 124, 114}) CRGVCContainer::AppendVoiceCode(tokens, code);
    } else {
        CVString words;
        if (d >= 0) {
            const int precision = d < 10 ? 0 : d < 100 ? 1 : d < 10000 ? 2 : 3;
            CRGVCContainer::AppendDistanceWithPrecision(words, precision, static_cast<unsigned>(d));
        }
        tokens = action->replayText;
        static const unsigned short kDist[] = {'<', 'D', 'I', 'S', 'T', '>', 0};
        static const unsigned short kNone[] = {0};
        tokens.Replace(kDist, words.IsEmpty() ? kNone : words.GetBuffer());
    }
    int units = 0;
    *text = nullptr;
    const int r = m_phrases.GetVoice(voiceMode, tokens, text, &units);
    *bytes = 2 * units;
    return r;
}

}  // namespace navi
