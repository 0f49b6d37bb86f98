/*
 * Runs three action writers through each guidance cycle and gathers their results into one list.
 * Start passes the route and two guide point windows to the writers and keeps the window pointers,
 * whose presence Write and GetReplayAction later take as proof that Start has run. Write lets the
 * writers bring their queues up to date, then puts the action pointers themselves, not copies,
 * into the caller's list. The constructor only logs a failed allocation, so the other methods test
 * the writer pointers before using them.
 */
#include "engine/guidance/driver_guide/src/routeguide_action_writer_control.h"

#include "engine/guidance/util/NaviLog.h"

using namespace navi;

CRGActionWriterControl::CRGActionWriterControl()
    : m_speak(NNew(CRGSpeakActionWriter, 1)),
      m_view(NNew(CRGViewActionWriter, 1)),
      m_sign(NNew(CRGSignActionWriter, 1)),
      m_manoeuvreWindow(nullptr),
      m_signWindow(nullptr) {
    if (!m_speak || !m_view || !m_sign) NLog(5, "%s", "RG --- No Enough Memory!");
}

// Every writer is reset before the first one is deleted, so no Reset runs after another writer is
// gone.
CRGActionWriterControl::~CRGActionWriterControl() {
    CRGActionWriter* writers[] = {m_speak, m_view, m_sign};
    for (CRGActionWriter* w : writers)
        if (w) w->Reset();
    NDelete(m_speak);
    NDelete(m_view);
    NDelete(m_sign);
}

void CRGActionWriterControl::SetConfig(const CRGConfig* config) {
    if (m_speak) m_speak->SetConfig(config);
    if (m_view) m_view->SetConfig(config);
    if (m_sign) m_sign->SetConfig(config);
}

int CRGActionWriterControl::Start(const CRoute* route, CRGGuidePoints* manoeuvre, CRGGuidePoints* sign, int firstStart,
                                  int simulation) {
    m_manoeuvreWindow = manoeuvre;
    m_signWindow = sign;
    if (m_speak) m_speak->Start(route, manoeuvre, sign, firstStart, simulation);
    if (m_view) m_view->Start(route, manoeuvre, sign, firstStart, simulation);
    if (m_sign) m_sign->Start(route, manoeuvre, sign, firstStart, simulation);
    return 1;
}

int CRGActionWriterControl::Write(const _RG_Position_t* pos, RGActionList& out) {
    if (!pos || out.GetSize() != 0) {
        NLog(2, "%s", "RG --- Invalid Param!");
        return kRGInvalidParam;
    }
    if (!m_manoeuvreWindow || !m_signWindow || !m_speak || !m_view || !m_sign) {
        NLog(2, "%s", "CRGActionWriterControl No Init!");
        return kRGFail;
    }
    CRGActionWriter* writers[] = {m_speak, m_view, m_sign};
    // Each phase covers all three writers before the next phase starts, so UpdateDistances also
    // reaches whatever Write has just queued.
    for (CRGActionWriter* w : writers) w->RemoveFinished(pos);
    for (CRGActionWriter* w : writers) w->Write(pos);
    for (CRGActionWriter* w : writers) w->UpdateDistances(pos);

    // A failed fetch ends Write with kRGFail, but actions added before it stay in the list. The
    // caller must empty the list before the next call, which refuses one that has entries.
    auto take = [&](CRGActionWriter* w, int i) {
        CRGAction* a = nullptr;
        if (w->GetAction(i, &a) != 1 || !a) {
            NLog(5, "%s", "RG --- Fail!");
            return false;
        }
        out.Add(a);
        return true;
    };
    for (int i = 0, n = m_speak->GetActionCount(); i < n; ++i)
        if (!take(m_speak, i)) return kRGFail;
    // Only the latest view is shown.
    if (const int n = m_view->GetActionCount(); n >= 1)
        if (!take(m_view, n - 1)) return kRGFail;
    for (int i = 0, n = m_sign->GetActionCount(); i < n; ++i)
        if (!take(m_sign, i)) return kRGFail;
    return 1;
}

// Needs only the speak writer, so a missing view or sign writer does not stop a replay.
int CRGActionWriterControl::GetReplayAction(const _RG_Position_t* pos, CRGSpeakAction** out) {
    if (!m_manoeuvreWindow || !m_signWindow || !m_speak) {
        NLog(2, "%s", "CRGActionWriterControl No Init!");
        return kRGFail;
    }
    return m_speak->GetReplayAction(pos, out);
}

void CRGActionWriterControl::SetVoiceSettings(const void* settings) {
    if (m_speak) m_speak->SetVoiceSettings(settings);
    if (m_view) m_view->SetVoiceSettings(settings);
    if (m_sign) m_sign->SetVoiceSettings(settings);
}
