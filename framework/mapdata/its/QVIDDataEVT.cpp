/*
 * Turns the traffic service's event replies into one element per city and answers queries from
 * them. Request names a mission after its city; ParseReply recovers the city from that name, lets
 * ReadJson fill a fresh element without the lock, then files it under m_lock and posts a message.
 * Unusable replies go to NoteFailure, whose hold IsOnHold reports. m_lock guards the cities and
 * the holds, while the interval is atomic because it is read and written outside the lock. Init
 * has to come first, as it sets how many cities are kept.
 */
#include "framework/mapdata/its/QVIDDataEVT.h"

#include <cJSON.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/component/QVAutoLock.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/its/QVIDDataTMP.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VMsg.h"

namespace _tamor_framework {

using _tamor_vi::CVString;

namespace {

// The whole text is a decimal integer within int.
bool Decimal(const char* text, long long low, long long high, int* out) {
    // An empty text is refused here because strtoll would read it as 0 without an error.
    if (!text || !*text) return false;
    // strtoll sets errno on overflow but never clears it, so an old error would otherwise refuse a
    // good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    // "131" passes; "131x" stops at the x and is refused. The range check keeps the cast to int
    // lossless, and out is written only on success.
    if (errno || *end || v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
}

// Every string of the tree turned from UTF-8 into the byte code page the
// labels read. The reply is parsed as UTF-8 first: a GBK trail byte can be
// "\" and would break the JSON's escapes.
bool ConvertStrings(cJSON* node, int depth) {
    // Siblings are walked by the loop and only children recurse, so this bounds the nesting, not
    // the length of an array.
    if (depth > 64) return false;
    for (cJSON* c = node; c; c = c->next) {
        if (cJSON_IsString(c) && c->valuestring && *c->valuestring) {
            int n = 0;
            const unsigned char* utf8 = reinterpret_cast<const unsigned char*>(c->valuestring);
            char* gbk = _tamor_vi::CVCMMap::Utf8ToGbk(utf8, static_cast<int>(std::strlen(c->valuestring)), &n);
            if (!gbk) return false;
            const bool ok = cJSON_SetValuestring(c, gbk) != nullptr;
            // cJSON_SetValuestring has made its own copy, so the buffer is freed on success and
            // failure alike.
            VDelete(gbk);
            if (!ok) return false;
        }
        if (c->child && !ConvertStrings(c->child, depth + 1)) return false;
    }
    return true;
}

}  // namespace

// ------------------------------------------------------------------ element

CQVIDDataEVTElement::CQVIDDataEVTElement() { Clear(); }

CQVIDDataEVTElement::~CQVIDDataEVTElement() {}

void CQVIDDataEVTElement::Clear() {
    // No real city: Request, GetElement and Command refuse -1.
    cityCode = -1;
    serverTime = 0;
    fetchTime = 0;
    interval = 0;
    labels.clear();
}

int CQVIDDataEVTElement::ReadJson(const char* reply, int length) {
    if (!reply || length <= 0) return -1;
    cJSON* root = cJSON_ParseWithLength(reply, static_cast<std::size_t>(length));
    // Deletes the tree on every return below; cJSON_Delete accepts the null of a failed parse.
    struct Free {
        cJSON* p;
        ~Free() { cJSON_Delete(p); }
    } hold{root};
    if (!cJSON_IsObject(root) || !ConvertStrings(root->child, 0)) return -1;
    const cJSON* result = cJSON_GetObjectItemCaseSensitive(root, "result");
    if (!cJSON_IsString(result) || !result->valuestring) return -1;
    const std::string r = result->valuestring;
    const int now = static_cast<int>(QVIDNow());
    if (r == "1") {
        fetchTime = now;
        return 1;
    }
    if (r != "0") return -1;

    // Emptied only now that the reply promises new data; the returns above leave the element's
    // earlier contents in place.
    Clear();
    auto fail = [this] {
        Clear();
        return -1;
    };
    const cJSON* time = cJSON_GetObjectItemCaseSensitive(root, "time");
    // Checked as a double, since converting one outside int's range is undefined.
    if (!cJSON_IsNumber(time) || time->valuedouble < INT_MIN || time->valuedouble > INT_MAX) return fail();
    serverTime = static_cast<int>(time->valuedouble);
    fetchTime = now;
    const cJSON* city = cJSON_GetObjectItemCaseSensitive(root, "city_code");
    if (!cJSON_IsString(city) || !Decimal(city->valuestring, INT_MIN, INT_MAX, &cityCode)) return fail();
    const cJSON* content = cJSON_GetObjectItemCaseSensitive(root, "content");
    if (!cJSON_IsArray(content)) return fail();
    for (const cJSON* item = content->child; item; item = item->next) {
        CQVDBGeoMEventLable label;
        label.context1 = cityCode;
        label.context2 = serverTime;
        int error = 0;
        // One bad event rejects the whole reply, and fail also drops the labels already read.
        if (label.ReadFromJson(item, error) != 0) return fail();
        labels.push_back(label);
    }
    // Minutes; a value that is no positive number of minutes a day can hold
    // is not taken.
    const cJSON* every = cJSON_GetObjectItemCaseSensitive(root, "Interval");
    // "5" gives 300 seconds. A missing value, "0" or "2000" leaves the interval at the 0 set by
    // Clear, and the reply still counts as read.
    int minutes = 0;
    if (cJSON_IsString(every) && Decimal(every->valuestring, 1, 1440, &minutes)) interval = minutes * 60;
    return 0;
}

// -------------------------------------------------------------------- store

CQVIDDataEVT::CQVIDDataEVT() : m_catalogue(nullptr), m_maxCities(0), m_interval(kQVIDEventInterval) {
    m_lock.Create(nullptr);
}

CQVIDDataEVT::~CQVIDDataEVT() { Reset(); }

void CQVIDDataEVT::Reset() {
    m_catalogue = nullptr;
    m_maxCities = 0;
    m_interval = kQVIDEventInterval;
    CQVAutoLock hold(&m_lock);
    m_cities.clear();
}

int CQVIDDataEVT::Init(const CVString& root, CQVDCDirectory* catalogue, CQVDBBuffer* buffer, int maxCities,
                       CQVIDCache* cache) {
    if (root.IsEmpty() || !catalogue || !buffer || !cache) return 0;
    // Drops what an earlier Init stored; a call refused above leaves it untouched.
    Reset();
    m_catalogue = catalogue;
    m_maxCities = maxCities;
    return 1;
}

int CQVIDDataEVT::GetCityCount() {
    CQVAutoLock hold(&m_lock);
    return static_cast<int>(m_cities.size());
}

int CQVIDDataEVT::Request(int city, const CVString& time, CQVDBMission& out) {
    CQVDBUrl url;
    CVString address;
    if (city == -1 || !url.GetTrafficEventUrl(address, city, time)) return 0;
    out.Clear();
    out.type = kQVIDMissionEvents;
    // Room for the longest int, "-2147483648", with its terminator.
    char name[16];
    std::snprintf(name, sizeof name, "%d", city);
    out.fileName = CVString(name);
    out.url = address;
    return 1;
}

int CQVIDDataEVT::CityOfMission(const CVString& name, int* city) {
    std::string digits;
    for (int i = 0; i < name.GetLength(); ++i) digits += static_cast<char>(name.GetBuffer()[i] & 0x7F);
    return city && Decimal(digits.c_str(), INT_MIN, INT_MAX, city) ? 1 : 0;
}

// Both an unchanged reply and an unusable one return -1, but only the unusable one puts the city
// on hold.
int CQVIDDataEVT::ParseReply(const CVString& name, const char* reply, int length) {
    int city = 0;
    if (!CityOfMission(name, &city)) return -1;
    auto fresh = std::make_unique<CQVIDDataEVTElement>();
    const int r = fresh->ReadJson(reply, length);
    if (r != 0 && r != 1) {
        // Called without m_lock held, as NoteFailure takes it itself.
        NoteFailure(city, QVIDNow());
        return -1;
    }
    {
        CQVAutoLock hold(&m_lock);
        m_holds.erase(city);
    }
    if (r == 1) {
        CQVAutoLock hold(&m_lock);
        // Only the stored element's fetch time is renewed. If the city is not stored, nothing is
        // added.
        for (auto it = m_cities.rbegin(); it != m_cities.rend(); ++it) {
            if ((*it)->cityCode == city) {
                (*it)->fetchTime = fresh->fetchTime;
                break;
            }
        }
        return -1;
    }
    // One interval serves all cities: the latest reply that names one sets it, and 0 keeps the
    // former.
    if (fresh->interval != 0) m_interval = fresh->interval;
    {
        CQVAutoLock hold(&m_lock);
        // Tested before the new element goes in, so one more than m_maxCities can stay: with 10,
        // eleven stored cities lose the oldest and the push makes eleven again.
        if (static_cast<int>(m_cities.size()) > m_maxCities) m_cities.erase(m_cities.begin());
        // Walks backwards with a forward iterator because erase needs one; the break is required,
        // as erase invalidates it.
        for (auto it = m_cities.end(); it != m_cities.begin();) {
            --it;
            if ((*it)->cityCode == city) {
                m_cities.erase(it);
                break;
            }
        }
        // Filed under the city asked for: the reply's own code only names
        // its labels.
        fresh->cityCode = city;
        // Appending keeps the vector oldest first, which the eviction above relies on.
        m_cities.push_back(std::move(fresh));
    }
    // Posted once the lock is released and the element is in place, so a receiver finds the new
    // data.
    _tamor_vi::CVMsg::PostMessage(kQVIDMapDataMessage, kQVIDEventsStoredEvent, 0);
    return 0;
}

int CQVIDDataEVT::IsOnHold(int city, int64_t now) {
    CQVAutoLock hold(&m_lock);
    auto it = m_holds.find(city);
    // The hold's last second is exclusive: at until itself the city may be asked again.
    return it != m_holds.end() && now < it->second.until ? 1 : 0;
}

void CQVIDDataEVT::NoteFailure(int city, int64_t now) {
    constexpr int kFirstHold = 2;
    CQVAutoLock hold(&m_lock);
    Hold& h = m_holds[city];
    // A new entry has 0 seconds and starts at 2. With an interval of 300 the holds run 2, 4, 8 up
    // to 256, then 300 instead of 512. The length outlives the hold's end, so a later failure goes
    // on doubling until ParseReply erases the entry.
    h.seconds = std::max(1, std::min(h.seconds ? 2 * h.seconds : kFirstHold, m_interval.load()));
    h.until = now + h.seconds;
}

int CQVIDDataEVT::GetElement(int city, CQVIDDataEVTElement& out) {
    if (city == -1) return 0;
    CQVAutoLock hold(&m_lock);
    for (auto it = m_cities.rbegin(); it != m_cities.rend(); ++it) {
        if ((*it)->cityCode == city) {
            // Copied under the lock, so the caller's element outlasts a replacement of the stored
            // one.
            out = **it;
            return 1;
        }
    }
    return 0;
}

int CQVIDDataEVT::Command(int code, void* input, void* output) {
    // Answered before the pointer checks, so 404 works with null arguments.
    if (code == 404) return m_interval.load();
    if (code != 402 || !input || !output) return 0;
    const char* id = static_cast<const char*>(input);
    const std::size_t n = strnlen(id, 64);
    const char* bar = static_cast<const char*>(std::memchr(id, '_', n));
    // An id is the city code, "_" and a digest, as in "131_...". Too short an id, or one with
    // nothing before the "_", is refused before the city is parsed.
    if (n < CQVDBGeoMEventLable::kKeyBytes - 1 || !bar || bar == id) return 0;
    int city = 0;
    if (!Decimal(std::string(id, bar).c_str(), INT_MIN, INT_MAX, &city) || city == -1) return 0;
    CQVAutoLock hold(&m_lock);
    for (auto it = m_cities.rbegin(); it != m_cities.rend(); ++it) {
        if ((*it)->cityCode != city) continue;
        for (const CQVDBGeoMEventLable& label : (*it)->labels) {
            if (std::strncmp(label.key, id, sizeof label.key) == 0) {
                *static_cast<CQVDBGeoMEventLable*>(output) = label;
                return 1;
            }
        }
        // A city has a single element, so when its labels lack the id no other can hold it.
        return 0;
    }
    return 0;
}

}  // namespace _tamor_framework
