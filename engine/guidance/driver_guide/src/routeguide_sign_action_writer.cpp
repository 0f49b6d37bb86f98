#include "engine/guidance/driver_guide/src/routeguide_sign_action_writer.h"

#include <cstring>

#include "engine/guidance/util/NaviLog.h"

namespace navi {

namespace {

bool Reported(const CRGAction* a) { return a && a->GetStatus() >= 1 && a->GetStatus() <= 3; }

}  // namespace

CRGSignActionWriter::CRGSignActionWriter() { ResetOwn(); }

void CRGSignActionWriter::ResetOwn() {
    std::memset(m_finished, 0, sizeof m_finished);
    for (int i = 0; i < kSignKinds - 1; ++i) {
        m_previous[i].Clear();
        m_current[i].Clear();
    }
    m_laneAhead.Clear();
    std::memset(&m_lastPos, 0, sizeof m_lastPos);
}

int CRGSignActionWriter::Start(const CRoute* route, CRGGuidePoints* manoeuvre, CRGGuidePoints* sign, int firstStart,
                               int simulation) {
    CRGActionWriter::Start(route, manoeuvre, sign, firstStart, simulation);
    ResetOwn();
    return 1;
}

int CRGSignActionWriter::Reset() {
    CRGActionWriter::Reset();
    ResetOwn();
    return 1;
}

// The signs are written by the sign rules; until they are in, nothing is
// queued here.
int CRGSignActionWriter::Write(const _RG_Position_t*) { return 1; }

int CRGSignActionWriter::UpdateDistances(const _RG_Position_t* pos) {
    if (!pos || !m_actions) {
        NLog(2, "%s", "RG --- Invalid Param!");
        return kRGInvalidParam;
    }
    if (!pos->matched) return 1;
    CRGActionWriter::UpdateDistances(pos);
    m_lastPos = *pos;
    return 1;
}

int CRGSignActionWriter::GetActionCount() const {
    int n = 0;
    for (int i = 0; m_actions && i < m_actions->GetSize(); ++i)
        if (Reported(*m_actions->GetAt(i))) ++n;
    return n;
}

int CRGSignActionWriter::GetAction(int index, CRGAction** out) const {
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
