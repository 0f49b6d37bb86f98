/*
 * Passes route guidance calls on to one director and reads the fields of the events that the
 * director queues. Calls that report a result go through Fold, and without a director they give 2
 * while the void calls do nothing. An event travels from GetEventQueue through PopEvent and the
 * accessors to DeleteEvent. Ownership is nested: the event owns its content, and the speak content
 * inside owns its text buffer, so deleting the event releases the whole chain.
 */
#include "engine/guidance/driver_guide/src/routeguide.h"

#include <cstring>

#include "engine/guidance/driver_guide/src/routeguide_director.h"
#include "engine/guidance/driver_guide/src/routeguide_speak_action_writer.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"

namespace navi {

using _tamor_vi::CVString;

// ---------------------------------------------------------------- speak content

CRGVoiceData::CRGVoiceData()
    : voiceType(1),
      vehiclePos{0, 0, 0, 0},
      startPos(0),
      targetPos(0),
      speakAttr(0),
      voiceMode(0),
      text(nullptr),
      textBytes(0) {}

// Delegates to the default constructor first, because the assignment calls FreeText, which would
// otherwise read an unset text pointer.
CRGVoiceData::CRGVoiceData(const CRGVoiceData& other) : CRGVoiceData() { *this = other; }

CRGVoiceData::~CRGVoiceData() { FreeText(); }

// Clears pointer and size together, so a second call does nothing and textBytes is 0 whenever the
// text has been dropped.
void CRGVoiceData::FreeText() {
    if (text) NFree(text);
    text = nullptr;
    textBytes = 0;
}

CRGVoiceData& CRGVoiceData::operator=(const CRGVoiceData& other) {
    // Without this test a self-assignment would free the text before copying it.
    if (this == &other) return *this;
    FreeText();
    voiceType = other.voiceType;
    std::memcpy(vehiclePos, other.vehiclePos, sizeof vehiclePos);
    startPos = other.startPos;
    targetPos = other.targetPos;
    speakAttr = other.speakAttr;
    voiceMode = other.voiceMode;
    // FreeText has already left the text null with 0 bytes, so an empty source or a failed
    // allocation yields a record with its other fields copied and no text.
    if (other.textBytes > 0 && other.text) {
        text = static_cast<unsigned short*>(NMALLOC(other.textBytes));
        if (text) {
            std::memcpy(text, other.text, static_cast<size_t>(other.textBytes));
            textBytes = other.textBytes;
        }
    }
    return *this;
}

// ---------------------------------------------------------------- events

CRGEventContent::CRGEventContent()
    : kind(0),
      contentKind(0),
      viewProgressA(0),
      viewProgressB(0),
      distance(0),
      reference(0),
      extra(0),
      signFlag(0),
      signValue(0),
      signSubKind(0),
      signVariant(0) {
    // The readers copy these arrays whole without looking at the kind, so an event that carries no
    // map or lane must hold zeros here.
    std::memset(simpleMap, 0, sizeof simpleMap);
    std::memset(laneRecord, 0, sizeof laneRecord);
}

CRGEvent::CRGEvent() : content(NNew(CRGEventContent, 1)) {}

CRGEvent::~CRGEvent() { NDelete(content); }

// ---------------------------------------------------------------- facade

CRouteGuide::CRouteGuide() : m_director(NNew(CRGDirector, 1)) {
    // The failure is only logged and the object still gets built, which is why the calls below
    // test m_director.
    if (!m_director) NLog(5, "%s", "RG --- No Enough Memory!");
}

CRouteGuide::~CRouteGuide() { NDelete(m_director); }

namespace {

int Fold(int r) { return r == 1 ? 1 : 2; }

// The length counts the terminator: with len 4 and a name of 6 units, 3 units are copied and the
// fourth stays zero. An empty name still clears the buffer.
void CopyName(const CVString& s, unsigned short* buffer, int len) {
    if (!buffer || len <= 0) return;
    std::memset(buffer, 0, sizeof(unsigned short) * static_cast<size_t>(len));
    int n = s.GetLength();
    if (n > len - 1) n = len - 1;
    for (int i = 0; i < n; ++i) buffer[i] = s.GetAt(i);
}

// Treats a null event and an event whose content could not be allocated alike, so the readers need
// one test.
const CRGEventContent* Content(const CRGEvent* e) { return e ? e->content : nullptr; }

}  // namespace

void CRouteGuide::Init(const CRGConfig* config, int reserved, int voiceMode) {
    if (m_director) m_director->Init(config, reserved, voiceMode);
}

int CRouteGuide::SetRoute(CRoute* route) { return m_director ? Fold(m_director->SetRoute(route)) : 2; }

int CRouteGuide::SetGuideStatus(int status, int subStatus) {
    return m_director ? Fold(m_director->SetGuideStatus(status, subStatus)) : 2;
}

int CRouteGuide::GetGuideStatus(int* status, int* subStatus) {
    return m_director ? Fold(m_director->GetGuideStatus(status, subStatus)) : 2;
}

int CRouteGuide::UpdateVehicle(const _Match_Result_t* match) {
    return m_director ? Fold(m_director->UpdateVehicle(match)) : 2;
}

int CRouteGuide::ReplayVoice() { return m_director ? Fold(m_director->ReplayVoice()) : 2; }

int CRouteGuide::GetEventQueue(RGEventQueue*& out) {
    // Cleared before the call, so the caller holds no stale queue pointer when there is no
    // director.
    out = nullptr;
    return m_director ? Fold(m_director->GetEventQueue(out)) : 2;
}

void CRouteGuide::SetVoiceSettings(const void* settings) {
    if (m_director) m_director->SetVoiceSettings(settings);
}

// Works from the route alone and needs neither Init nor a director.
int CRouteGuide::GetLastManoeuvrePosition(const CRoute* route) {
    return CRGSpeakActionWriter::LastManoeuvrePosition(route);
}

CRGEvent* CRouteGuide::PopEvent(RGEventQueue* queue) {
    CRGEvent* e = nullptr;
    if (!queue || !queue->PopFront(&e)) return nullptr;
    return e;
}

// Counterpart of PopEvent. Speak content fetched through GetEventVoice has its own copy of the
// text and outlives this call.
void CRouteGuide::DeleteEvent(CRGEvent* event) { NDelete(event); }

int CRouteGuide::GetEventType(const CRGEvent* event) {
    const CRGEventContent* c = Content(event);
    return c ? c->kind : 0;
}

int CRouteGuide::GetEventContentKind(const CRGEvent* event) {
    const CRGEventContent* c = Content(event);
    return c ? c->contentKind : 0;
}

// Returns 1 even when nothing is copied; without content, out keeps its former values, whereas the
// integer readers store 0.
int CRouteGuide::GetEventVoice(const CRGEvent* event, CRGVoiceData* out) {
    const CRGEventContent* c = Content(event);
    if (c && out) *out = c->voice;
    return 1;
}

int CRouteGuide::GetEventNames(const CRGEvent* event, unsigned short* name1, int len1, unsigned short* name2, int len2,
                               unsigned short* name3, int len3) {
    const CRGEventContent* c = Content(event);
    // Stands in for the names when there is no content, so the three buffers are still zeroed.
    const CVString empty;
    CopyName(c ? c->names[0] : empty, name1, len1);
    CopyName(c ? c->names[1] : empty, name2, len2);
    CopyName(c ? c->names[2] : empty, name3, len3);
    return 1;
}

int CRouteGuide::GetEventViewProgress(const CRGEvent* event, int* a, int* b) {
    const CRGEventContent* c = Content(event);
    if (a) *a = c ? c->viewProgressA : 0;
    if (b) *b = c ? c->viewProgressB : 0;
    return 1;
}

// Without content this returns before touching the outputs, the text buffer included, so the
// caller should preset them. A non-null simpleMap must have room for kRGEventSimpleMapBytes bytes,
// as no size is passed.
int CRouteGuide::GetEventMapInfo(const CRGEvent* event, void* simpleMap, int* distance, int* reference, int* extra,
                                 unsigned short* text, int textLen) {
    const CRGEventContent* c = Content(event);
    if (!c) return 1;
    if (simpleMap) std::memcpy(simpleMap, c->simpleMap, sizeof c->simpleMap);
    if (distance) *distance = c->distance;
    if (reference) *reference = c->reference;
    if (extra) *extra = c->extra;
    CopyName(c->text, text, textLen);
    return 1;
}

int CRouteGuide::GetEventRoadName(const CRGEvent* event, unsigned short* buffer, int len) {
    const CRGEventContent* c = Content(event);
    CopyName(c ? c->roadName : CVString(), buffer, len);
    return 1;
}

int CRouteGuide::GetEventSignFlag(const CRGEvent* event, int* flag, int* value) {
    const CRGEventContent* c = Content(event);
    if (flag) *flag = c ? c->signFlag : 0;
    if (value) *value = c ? c->signValue : 0;
    return 1;
}

int CRouteGuide::GetEventSignSubKind(const CRGEvent* event, int* subKind) {
    const CRGEventContent* c = Content(event);
    if (subKind) *subKind = c ? c->signSubKind : 0;
    return 1;
}

int CRouteGuide::GetEventSignVariant(const CRGEvent* event, int* variant) {
    const CRGEventContent* c = Content(event);
    if (variant) *variant = c ? c->signVariant : 0;
    return 1;
}

// The buffer must hold kRGEventLaneBytes bytes; it is left as it was when the event has no
// content.
int CRouteGuide::GetEventExtraBlock(const CRGEvent* event, void* laneRecord) {
    const CRGEventContent* c = Content(event);
    if (c && laneRecord) std::memcpy(laneRecord, c->laneRecord, sizeof c->laneRecord);
    return 1;
}

int CRouteGuide::GetEventDistance(const CRGEvent* event, int* distance, int* reference) {
    const CRGEventContent* c = Content(event);
    if (distance) *distance = c ? c->distance : 0;
    if (reference) *reference = c ? c->reference : 0;
    return 1;
}

}  // namespace navi
