#pragma once
// NMEA-0183 sentences into location fixes: RMC (position, speed, course,
// date, status), GGA (position, altitude, fix quality, HDOP) and GSA (fix
// mode, dilutions), of any talker. The sentences of one time of day make one
// fix, given when both RMC and GGA of that time were read or when the next
// time begins (Flush gives the last). Checksums are required and checked; a
// sentence longer than 82 characters is skipped. A void RMC, a GGA without
// fix, a GSA without a 2D or 3D fix, or an unparsable field spoils the fix of
// its time. Times of day that wrap past midnight under an unchanged date
// go on into the next day.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/location/Location.h"

namespace tamor_platform {

class NmeaParser {
public:
    static constexpr std::size_t kMaxSentence = 82;
    // Metres of position error per unit of dilution of precision.
    static constexpr double kMetresPerDop = 5.0;

    struct Counts {
        int sentences = 0;  // accepted
        int badChecksum = 0;
        int tooLong = 0;
        int unusable = 0;  // unknown kind, unparsable or without fix
    };

    // One line, with or without its CR LF. Completed fixes are appended to out.
    void Feed(const std::string& line, std::vector<LocationFix>* out);
    // The fix of the last time, if it is complete enough.
    void Flush(std::vector<LocationFix>* out);
    const Counts& GetCounts() const { return m_counts; }

    // "$...*hh" with the XOR of the characters between "$" and "*".
    static bool ChecksumOk(const std::string& sentence);

private:
    struct Epoch {
        bool open = false;
        bool emitted = false;
        bool bad = false;
        int64_t msOfDay = -1;
        bool hasRmc = false;
        bool hasGga = false;
        bool hasPos = false;
        double lat = 0, lon = 0;
        bool hasAlt = false;
        double alt = 0;
        double speed = -1, course = -1;
        double hdop = -1, vdop = -1;
        int gsaMode = -1;
        int64_t dateDays = -1;  // days since 1970 from RMC
    };

    void Sentence(const std::vector<std::string>& f, std::vector<LocationFix>* out);
    void BeginTime(int64_t msOfDay, std::vector<LocationFix>* out);
    void Emit(std::vector<LocationFix>* out);

    Epoch m_epoch;
    int64_t m_lastDateDays = -1;
    int64_t m_lastUtcMs = -1;  // of the last fix given
    // A GSA read after its time's fix was given applies to the next time.
    int m_pendingGsaMode = -1;
    double m_pendingHdop = -1, m_pendingVdop = -1;
    Counts m_counts;
};

}  // namespace tamor_platform
