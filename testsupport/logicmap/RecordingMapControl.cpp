/*
 * Runs the real map API over a control that logs calls and answers picks from a script.
 * RecordingMap points g_control at its own control and registers Factory, through which the
 * registry reaches that control; messages the map posts go through Record into its list. Since
 * g_control is a single pointer, one RecordingMap may live at a time.
 */
#include "testsupport/logicmap/RecordingMapControl.h"

#include <sstream>

#include "framework/component/VComponentRegistry.h"
#include "logic/src/navi_logic_map_if.h"
#include "logic/src/navi_logic_msg.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VCMMap.h"

namespace tamor_test {

namespace {

using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

// The control the registry hands out while a RecordingMap lives.
RecordingMapControl* g_control = nullptr;

int Factory(const CVString& classId, void** out) {
    if (!out || !g_control || classId.Compare(_tamor_framework::kMapControlClassId) != 0)
        return _tamor_framework::VCOM_NOTIMPL;
    *out = static_cast<_tamor_framework::IVMapbaseInterface*>(g_control);
    return 0;
}

int Record(void* context, _tamor_vi::_MsgParam_t* m) {
    // The context is the address of RecordingMap::messages, so this cast must name exactly that
    // member's type.
    static_cast<std::vector<std::tuple<unsigned, unsigned, int>>*>(context)->emplace_back(m->msgId, m->param1,
                                                                                          m->param2);
    return 0;
}

// Numbers as the log writes them: the shortest form.
std::string N(double v) {
    // A default stream keeps six significant digits, so 0.5 logs as 0.5 and 12958160 as
    // 1.29582e+07; expected log lines must be spelled that way.
    std::ostringstream o;
    o << v;
    return o.str();
}

}  // namespace

std::vector<std::string> RecordingMapControl::CallsOf(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
}

int RecordingMapControl::QueryInterface(const CVString&, void** out) {
    *out = this;
    return 0;
}

int RecordingMapControl::OnResume() {
    calls.push_back("resume");
    return 0;
}

int RecordingMapControl::SetMapStatus(_tamor_framework::CMapStatus& status, int animate, unsigned int) {
    current = status;
    calls.push_back("status " + N(status._Level) + " " + N(status._Rotation) + " " + N(status._Overlooking) + " " +
                    N(status._CenterPt.x) + " " + N(status._CenterPt.y) + " " +
                    N(status._WinRound.right - status._WinRound.left) + " " +
                    N(status._WinRound.bottom - status._WinRound.top) + " " + N(animate));
    return 1;
}

int RecordingMapControl::MoveByPoints(int fromX, int fromY, int toX, int toY, unsigned int speed,
                                      unsigned int durationMs) {
    calls.push_back("move " + N(fromX) + "," + N(fromY) + " " + N(toX) + "," + N(toY) + " " + N(speed) + " " +
                    N(durationMs));
    return 1;
}

int RecordingMapControl::GetNearlyObjID(_tamor_framework::CBaseLayer*, _tamor_vi::CVPoint& point, CVBundle& out,
                                        unsigned long radius) {
    calls.push_back("pick " + N(point.x) + "," + N(point.y) + " " + N(static_cast<double>(radius)));
    // A miss is logged too, but leaves the output bundle untouched.
    if (hitType == 0) return 0;
    CVBundle item;
    item.SetInt(CVString("in"), 0);
    item.SetInt(CVString("ty"), hitType);
    item.SetString(CVString("ud"), CVString(hitUid.c_str()));
    item.SetString(CVString("tx"), CVString(hitText.c_str()));
    _tamor_vi::CVArray<CVBundle, CVBundle&> set;
    set.Add(item);
    out.SetBundleArray(CVString("dataset"), set);
    return 1;
}

int RecordingMapControl::SetStyleMode(_tamor_framework::EMAPSTYLEMODE mode) {
    style_ = mode;
    calls.push_back("style " + std::to_string(static_cast<int>(mode)));
    return 1;
}

RecordingMap::RecordingMap() {
    _tamor_vi::VOSInit();
    _tamor_framework::CVComponentRegistry::UnregisterAll();
    // Must be set before the map is created, as Factory refuses every request while it is null.
    g_control = &control_;
    _tamor_framework::CVComponentRegistry::Register(CVString(_tamor_framework::kMapControlName), &Factory);
    navi::_NL_Map_InitParam_t p{};
    const char docs[] = "/nonexistent-docs/";
    // Stops one unit short of the field, so the zero from p's initialisation always ends the path.
    for (int i = 0; docs[i] && i < navi::NL_DataPathUnits - 1; ++i)
        p.szDataPath[i] = static_cast<unsigned char>(docs[i]);
    p.callbacks.pContext = &messages;
    p.callbacks.pfPostMessage = &Record;
    if (navi::NL_Map_Create(&p, &handle_) != 0) handle_ = nullptr;
    // Drops whatever creation itself logged or posted, so a test starts with empty records.
    control_.calls.clear();
    messages.clear();
}

RecordingMap::~RecordingMap() {
    // Repeats for as long as a release answers 1, and is skipped when creation failed. The control
    // is a member, destroyed only after this body, so it is still alive while the map lets go of
    // it.
    while (handle_ && navi::NL_Map_Release(handle_) == 1) {
    }
    _tamor_framework::CVComponentRegistry::UnregisterAll();
    g_control = nullptr;
}

}  // namespace tamor_test
