#pragma once
// CRGActionWriterControl: owns the speak, view and sign writers and runs
// them in that order once per guidance cycle, collecting the actions the
// director turns into events: every speak action due now, the latest view
// action, every visible sign. Engine thread only.
#include "engine/guidance/driver_guide/src/routeguide_action_writer.h"
#include "engine/guidance/driver_guide/src/routeguide_sign_action_writer.h"
#include "engine/guidance/driver_guide/src/routeguide_speak_action_writer.h"
#include "engine/guidance/driver_guide/src/routeguide_view_action_writer.h"

using RGActionList = _tamor_vi::CVArray<navi::CRGAction*, navi::CRGAction* const&>;

class CRGActionWriterControl {
public:
    CRGActionWriterControl();
    virtual ~CRGActionWriterControl();
    CRGActionWriterControl(const CRGActionWriterControl&) = delete;
    CRGActionWriterControl& operator=(const CRGActionWriterControl&) = delete;

    void SetConfig(const navi::CRGConfig* config);
    int Start(const navi::CRoute* route, navi::CRGGuidePoints* manoeuvre, navi::CRGGuidePoints* sign, int firstStart,
              int simulation);
    // Runs the writers and appends the actions to report to `out`, which
    // must be empty: 1; 2 without windows or when an action cannot be
    // fetched; 4 for bad arguments.
    int Write(const navi::_RG_Position_t* pos, RGActionList& out);
    int GetReplayAction(const navi::_RG_Position_t* pos, navi::CRGSpeakAction** out);
    void SetVoiceSettings(const void* settings);

    navi::CRGSpeakActionWriter* GetSpeakWriter() { return m_speak; }
    navi::CRGViewActionWriter* GetViewWriter() { return m_view; }
    navi::CRGSignActionWriter* GetSignWriter() { return m_sign; }

private:
    navi::CRGSpeakActionWriter* m_speak;
    navi::CRGViewActionWriter* m_view;
    navi::CRGSignActionWriter* m_sign;
    navi::CRGGuidePoints* m_manoeuvreWindow;
    navi::CRGGuidePoints* m_signWindow;
};
