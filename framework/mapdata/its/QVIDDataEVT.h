#pragma once
// CQVIDDataEVT: the traffic events of up to eleven cities, as the traffic
// service's "?qt=etra" replies publish them (JSON, UTF-8):
//
//   {"result":"0","time":T,"city_code":"131","content":[EVENT...],"Interval":"5"}
//
// "result" "0" new data, "1" nothing new since the time asked, "-1" (or
// anything else) an error. Each event is read by the event label
// (CQVDBGeoMEventLable::ReadFromJson). A reply that fails in any part
// leaves the stored city as it was.
#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "framework/mapdata/QVDBGeoObj.h"
#include "framework/mapdata/QVDBMission.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

class CQVDCDirectory;
class CQVDBBuffer;
class CQVIDCache;

enum {
    kQVIDMissionEvents = 12,  // online event mission, named by its city code
    kQVIDEventMaxCities = 10,
    kQVIDEventInterval = 300,  // seconds, until a reply says otherwise
    kQVIDEventsStoredEvent = 21,
};

// The events of one city.
class CQVIDDataEVTElement {
public:
    CQVIDDataEVTElement();
    virtual ~CQVIDDataEVTElement();
    CQVIDDataEVTElement(const CQVIDDataEVTElement& other) = default;
    CQVIDDataEVTElement& operator=(const CQVIDDataEVTElement& other) = default;

    void Clear();
    // A reply (not necessarily zero-terminated): 0 new data read, 1
    // unchanged (only the fetch time renewed), -1 anything wrong (the
    // element emptied when the error came after "result").
    int ReadJson(const char* reply, int length);

    int cityCode;
    int serverTime;
    int fetchTime;
    int interval;  // seconds; 0 when the reply had none
    std::vector<CQVDBGeoMEventLable> labels;
};

class CQVIDDataEVT {
public:
    CQVIDDataEVT();
    ~CQVIDDataEVT();
    CQVIDDataEVT(const CQVIDDataEVT&) = delete;
    CQVIDDataEVT& operator=(const CQVIDDataEVT&) = delete;

    // 1/0: a root, a catalogue, a buffer and a cache are needed.
    int Init(const _tamor_vi::CVString& root, CQVDCDirectory* catalogue, CQVDBBuffer* buffer, int maxCities,
             CQVIDCache* cache);
    void Reset();
    // 402: the label whose id is input (a zero-terminated byte string) is
    // copied into output (a CQVDBGeoMEventLable), 1, or 0; 404: the refresh
    // interval in seconds; other codes 0.
    int Command(int code, void* input, void* output);
    // The event mission of a city: {12, the city code, the URL}; 0 for
    // city -1 or without a traffic service.
    int Request(int city, const _tamor_vi::CVString& time, CQVDBMission& out);
    // A whole reply of the city the mission names: 0 stored, -1 not. A
    // reply that cannot be used puts the city on hold (below); a usable one
    // takes it off.
    int ParseReply(const _tamor_vi::CVString& name, const char* reply, int length);
    // A city whose last reply failed is not asked again before its hold
    // ends: 2 s after the first failure, doubling with each further one up
    // to the refresh interval. 1 while the city is held at time now.
    int IsOnHold(int city, int64_t now);
    void NoteFailure(int city, int64_t now);
    // The city code an event mission's name gives: 1, or 0.
    static int CityOfMission(const _tamor_vi::CVString& name, int* city);
    // A copy of the city's newest element: 1, or 0.
    int GetElement(int city, CQVIDDataEVTElement& out);
    int GetInterval() const { return m_interval.load(); }
    int GetCityCount();

    CQVDCDirectory* GetCatalogue() const { return m_catalogue; }

private:
    CQVDCDirectory* m_catalogue;
    int m_maxCities;
    std::atomic<int> m_interval;
    _tamor_vi::CVMutex m_lock;
    std::vector<std::unique_ptr<CQVIDDataEVTElement>> m_cities;  // oldest first
    struct Hold {
        int64_t until = 0;
        int seconds = 0;
    };
    std::map<int, Hold> m_holds;  // by city, under m_lock
};

}  // namespace _tamor_framework
