#include "engine/guidance/driver_guide/src/routeguide_view_action_writer.h"

#include "engine/guidance/util/NaviLog.h"

namespace navi {

namespace {

bool Reported(const CRGAction* a) { return a && a->GetStatus() >= 1 && a->GetStatus() <= 3; }

}  // namespace

void CRGViewActionWriter::ResetOwn() {
    m_finished = 0;
    m_previous.Clear();
    m_current.Clear();
}

int CRGViewActionWriter::Start(const CRoute* route, CRGGuidePoints* manoeuvre, CRGGuidePoints* sign, int firstStart,
                               int simulation) {
    CRGActionWriter::Start(route, manoeuvre, sign, firstStart, simulation);
    ResetOwn();
    return 1;
}

int CRGViewActionWriter::Reset() {
    CRGActionWriter::Reset();
    ResetOwn();
    return 1;
}

// The views are written by the junction-picture rules; until they are in,
// nothing is queued here.
int CRGViewActionWriter::Write(const _RG_Position_t*) { return 1; }

int CRGViewActionWriter::UpdateDistances(const _RG_Position_t* pos) {
    if (!pos || !m_actions) {
        NLog(2, "%s", "RG --- Invalid Param!");
        return kRGInvalidParam;
    }
    if (!pos->matched) return 1;
    return CRGActionWriter::UpdateDistances(pos);
}

int CRGViewActionWriter::GetActionCount() const {
    int n = 0;
    for (int i = 0; m_actions && i < m_actions->GetSize(); ++i)
        if (Reported(*m_actions->GetAt(i))) ++n;
    return n;
}

int CRGViewActionWriter::GetAction(int index, CRGAction** out) const {
    if (!out || !m_actions) {
        NLog(2, "%s", "RG --- Invalid Param!");
        return kRGInvalidParam;
    }
    *out = nullptr;
    for (int i = 0, seen = 0; i < m_actions->GetSize(); ++i) {
        CRGAction* a = *m_actions->GetAt(i);
        if (!Reported(a)) continue;
        if (seen++ == index) {
            *out = a;
            break;
        }
    }
    return 1;
}

}  // namespace navi
