#pragma once
// navi::CRouteGuide: the only door into route guidance. The engine control
// owns one and calls it on the engine thread: Init before each start,
// SetRoute and SetGuideStatus on changes, UpdateVehicle with every
// map-match result, then pops every guidance event and reads it through the
// accessors here. Results are 1 for success and 2 for anything else.
//
// The two records that cross this boundary live here too: the guidance
// event with its content, and the speak content.
#include <cstdint>

#include "engine/guidance/driver_guide/src/RGConfig.h"
#include "engine/guidance/util/NDeque.h"
#include "vi/vos/vbase/VString.h"

namespace navi {

class CRoute;
class CRGDirector;
struct _Match_Result_t;

// The speak content of a speak event.
class CRGVoiceData {
public:
    CRGVoiceData();
    CRGVoiceData(const CRGVoiceData& other);
    // Deep: frees its own text, then copies the fields and the text of
    // exactly textBytes bytes.
    CRGVoiceData& operator=(const CRGVoiceData& other);
    virtual ~CRGVoiceData();

    void FreeText();

    int32_t voiceType;      // 26 for a manual replay
    int32_t vehiclePos[4];  // the 16 bytes of the fix's matched position
    int32_t startPos;
    int32_t targetPos;
    int32_t speakAttr;
    int32_t voiceMode;
    unsigned short* text;  // engine allocator, owned
    int32_t textBytes;     // twice the units the expansion gave, 0 without text
};

constexpr int kRGEventSimpleMapBytes = 1612;
constexpr int kRGEventLaneBytes = 368;

// What an event says.
class CRGEventContent {
public:
    CRGEventContent();
    virtual ~CRGEventContent() = default;

    int32_t kind;
    CRGVoiceData voice;
    int32_t contentKind;  // 1 on view events
    unsigned char simpleMap[kRGEventSimpleMapBytes];
    _tamor_vi::CVString names[3];
    int32_t viewProgressA;
    int32_t viewProgressB;
    int32_t distance;
    int32_t reference;
    int32_t extra;
    _tamor_vi::CVString text;
    _tamor_vi::CVString roadName;
    int32_t signFlag;
    int32_t signValue;
    int32_t signSubKind;
    int32_t signVariant;
    unsigned char laneRecord[kRGEventLaneBytes];
};

// One guidance event: a handle owning its content.
class CRGEvent {
public:
    CRGEvent();
    virtual ~CRGEvent();
    CRGEvent(const CRGEvent&) = delete;
    CRGEvent& operator=(const CRGEvent&) = delete;

    // Null when the content could not be allocated.
    CRGEventContent* content;
};

// An owning queue of events, oldest first.
using RGEventQueue = CNDeque<CRGEvent*, CRGEvent* const&>;

class CRouteGuide {
public:
    CRouteGuide();
    virtual ~CRouteGuide();
    CRouteGuide(const CRouteGuide&) = delete;
    CRouteGuide& operator=(const CRouteGuide&) = delete;

    void Init(const CRGConfig* config, int reserved, int voiceMode);
    int SetRoute(CRoute* route);
    int SetGuideStatus(int status, int subStatus);
    int GetGuideStatus(int* status, int* subStatus);
    int UpdateVehicle(const _Match_Result_t* match);
    int ReplayVoice();
    // The director's queue; null (and 2) without a director.
    int GetEventQueue(RGEventQueue*& out);
    // The 136-byte prompt-settings record.
    void SetVoiceSettings(const void* settings);

    // Metres from the route's start to the last manoeuvre told before its
    // destination; -1 when none is.
    static int GetLastManoeuvrePosition(const CRoute* route);

    // The oldest event, now the caller's; null when the queue is empty.
    static CRGEvent* PopEvent(RGEventQueue* queue);
    static void DeleteEvent(CRGEvent* event);

    // Readers of an event. They do not check the kind: a field the kind
    // does not carry reads as in a fresh event. Names are copied into n
    // units: zeroed first, then at most n - 1 units.
    static int GetEventType(const CRGEvent* event);
    static int GetEventContentKind(const CRGEvent* event);
    static int GetEventVoice(const CRGEvent* event, CRGVoiceData* out);
    static int GetEventNames(const CRGEvent* event, unsigned short* name1, int len1, unsigned short* name2, int len2,
                             unsigned short* name3, int len3);
    static int GetEventViewProgress(const CRGEvent* event, int* a, int* b);
    static int GetEventMapInfo(const CRGEvent* event, void* simpleMap, int* distance, int* reference, int* extra,
                               unsigned short* text, int textLen);
    static int GetEventRoadName(const CRGEvent* event, unsigned short* buffer, int len);
    static int GetEventSignFlag(const CRGEvent* event, int* flag, int* value);
    static int GetEventSignSubKind(const CRGEvent* event, int* subKind);
    static int GetEventSignVariant(const CRGEvent* event, int* variant);
    static int GetEventExtraBlock(const CRGEvent* event, void* laneRecord);
    static int GetEventDistance(const CRGEvent* event, int* distance, int* reference);

    CRGDirector* GetDirector() { return m_director; }

private:
    CRGDirector* m_director;
};

}  // namespace navi
