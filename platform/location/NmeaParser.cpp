/*
 * Checks and reads NMEA sentences and merges those of one time of day into a LocationFix. Feed
 * verifies a line and cuts it into fields, Sentence reads these into m_epoch, and Emit turns that
 * epoch into a fix. BeginTime closes the old epoch when a new time appears, so lines must come in
 * stream order, and Flush has to follow the last one or a fix still waiting is not given. The last
 * date, the last fix time and a waiting GSA outlive an epoch, so one parser serves one stream.
 */
#include "platform/location/NmeaParser.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace tamor_platform {

namespace {

constexpr double kKnot = 1852.0 / 3600.0;  // m/s
constexpr int64_t kDayMs = 86400000LL;

// The length is tested first, so callers may index these n characters once this returns true.
bool Digits(const std::string& s, std::size_t from, std::size_t n) {
    if (s.size() < from + n) return false;
    for (std::size_t i = from; i < from + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// A plain decimal number (digits, at most one point); false for anything else.
bool Number(const std::string& s, double* out) {
    if (s.empty() || s.size() > 32) return false;
    bool point = false, digit = false;
    // Letters, spaces and a plus sign are refused here, so strtod never sees the exponents, hex
    // forms, infinities or NaNs it would accept.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else if (c == '-' && i == 0) {
        } else {
            return false;
        }
    }
    // A lone "-" or "." passes the loop without a digit; "-.5" and "5." have one and are accepted.
    if (!digit) return false;
    *out = std::strtod(s.c_str(), nullptr);
    return std::isfinite(*out);
}

// "hhmmss[.sss]" into milliseconds of the day.
bool TimeOfDay(const std::string& s, int64_t* ms) {
    if (!Digits(s, 0, 6)) return false;
    const int h = (s[0] - '0') * 10 + (s[1] - '0');
    const int m = (s[2] - '0') * 10 + (s[3] - '0');
    const int sec = (s[4] - '0') * 10 + (s[5] - '0');
    // Second 60 is let through for leap seconds: 235960 becomes 86400000 ms, the first moment of
    // the next day.
    if (h > 23 || m > 59 || sec > 60) return false;
    double frac = 0;
    // "081836.50" leaves ".50", which is read as 0.50 and adds 500 ms to 29916000.
    if (s.size() > 6) {
        if (s[6] != '.' || !Number("0" + s.substr(6), &frac)) return false;
    }
    *ms = ((h * 60 + m) * 60 + sec) * 1000LL + static_cast<int64_t>(std::llround(frac * 1000.0));
    return true;
}

// "ddmmyy" into days since 1970-01-01.
bool DateDays(const std::string& s, int64_t* days) {
    if (s.size() != 6 || !Digits(s, 0, 6)) return false;
    const int d = (s[0] - '0') * 10 + (s[1] - '0');
    const int mo = (s[2] - '0') * 10 + (s[3] - '0');
    int y = (s[4] - '0') * 10 + (s[5] - '0');
    // Two-digit years 80 to 99 become 1980 to 1999, and 00 to 79 become 2000 to 2079.
    y += y >= 80 ? 1900 : 2000;
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return false;
    // Days from civil (proleptic Gregorian).
    const int yy = y - (mo <= 2);
    // Years are counted from March, which puts the leap day at the end of a year, and grouped into
    // eras of 400 years or 146097 days.
    const int era = yy / 400;
    const int yoe = yy - era * 400;
    // For 130998, era is 4 and yoe 398; doy is 184 + 12 = 196 and doe 145562, which gives 10482
    // days.
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    *days = static_cast<int64_t>(era) * 146097 + doe - 719468;
    return true;
}

// "ddmm.mmmm" / "dddmm.mmmm" with its hemisphere letter.
bool Angle(const std::string& v, const std::string& hemi, int degDigits, double limit, char pos, char neg,
           double* out) {
    double raw = 0;
    // The degrees and whole minutes must have their full width, so a sign or a dropped leading
    // zero, as in "751.65" for a latitude, is refused.
    if (v.size() < static_cast<std::size_t>(degDigits + 2) || !Digits(v, 0, static_cast<std::size_t>(degDigits + 2)) ||
        !Number(v, &raw) || raw < 0)
        return false;
    // 3751.65 splits into 37 degrees and 51.65 minutes, or 37.860833 degrees, negative for the
    // southern or western letter.
    const double deg = std::floor(raw / 100.0);
    const double min = raw - deg * 100.0;
    if (min >= 60.0) return false;
    double a = deg + min / 60.0;
    if (a > limit) return false;
    if (hemi.size() != 1 || (hemi[0] != pos && hemi[0] != neg)) return false;
    *out = hemi[0] == neg ? -a : a;
    return true;
}

// Uses the system's wall clock, so the date of a fix without any RMC date depends on the day of
// the run.
int64_t TodayDays() { return static_cast<int64_t>(std::time(nullptr)) / 86400; }

}  // namespace

bool NmeaParser::ChecksumOk(const std::string& s) {
    if (s.size() < 4 || s[0] != '$') return false;
    const std::size_t star = s.rfind('*');
    // Exactly two characters may follow the star, so CR and LF must be gone before this is called.
    if (star == std::string::npos || star + 3 != s.size()) return false;
    unsigned sum = 0;
    for (std::size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(s[i]);
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    const int hi = hex(s[star + 1]), lo = hex(s[star + 2]);
    return hi >= 0 && lo >= 0 && static_cast<unsigned>(hi * 16 + lo) == sum;
}

void NmeaParser::Feed(const std::string& raw, std::vector<LocationFix>* out) {
    std::string line = raw;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) return;
    // The line end is already trimmed, so the 82 characters include "$" and the checksum but not
    // CR LF.
    if (line.size() > kMaxSentence) {
        ++m_counts.tooLong;
        return;
    }
    if (!ChecksumOk(line)) {
        ++m_counts.badChecksum;
        return;
    }
    std::vector<std::string> f;
    const std::size_t star = line.rfind('*');
    std::size_t start = 1;
    // The star closes the last field as a comma would. Empty fields are kept, because Sentence
    // finds values by their position.
    for (std::size_t i = 1; i <= star; ++i) {
        if (i == star || line[i] == ',') {
            f.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    Sentence(f, out);
}

void NmeaParser::BeginTime(int64_t msOfDay, std::vector<LocationFix>* out) {
    if (m_epoch.open && m_epoch.msOfDay == msOfDay) return;
    // A time that never got both RMC and GGA is given here, with what it has.
    if (m_epoch.open && !m_epoch.emitted) Emit(out);
    m_epoch = Epoch();
    m_epoch.open = true;
    m_epoch.msOfDay = msOfDay;
    // Hands over a GSA that arrived between the last fix and this time; the pending values are
    // then cleared so that they count for one time only.
    m_epoch.gsaMode = m_pendingGsaMode;
    m_epoch.hdop = m_pendingHdop;
    m_epoch.vdop = m_pendingVdop;
    m_pendingGsaMode = -1;
    m_pendingHdop = m_pendingVdop = -1;
}

void NmeaParser::Sentence(const std::vector<std::string>& f, std::vector<LocationFix>* out) {
    // Two characters of talker and three of kind, so GPRMC and GNRMC are read alike.
    if (f.empty() || f[0].size() != 5) {
        ++m_counts.unusable;
        return;
    }
    const std::string kind = f[0].substr(2);
    if (kind == "GSA") {
        double hdop = -1, vdop = -1;
        int mode = -1;
        if (f.size() >= 3 && f[2].size() == 1 && f[2][0] >= '1' && f[2][0] <= '3') mode = f[2][0] - '0';
        // An unreadable dilution makes the whole GSA unusable, while an empty one just stays
        // unknown at -1.
        if (f.size() >= 17 && !f[16].empty() && !Number(f[16], &hdop)) mode = -2;
        if (f.size() >= 18 && !f[17].empty() && !Number(f[17], &vdop)) mode = -2;
        if (mode < 0) {
            ++m_counts.unusable;
            if (m_epoch.open && !m_epoch.emitted) m_epoch.bad = true;
            return;
        }
        ++m_counts.sentences;
        // While a time is still collecting, the GSA belongs to it. Mode 1 is counted as accepted
        // here and suppresses the fix later, in Emit.
        if (m_epoch.open && !m_epoch.emitted) {
            m_epoch.gsaMode = mode;
            if (hdop > 0) m_epoch.hdop = hdop;
            if (vdop > 0) m_epoch.vdop = vdop;
        } else {
            m_pendingGsaMode = mode;
            m_pendingHdop = hdop;
            m_pendingVdop = vdop;
        }
        return;
    }
    if (kind != "RMC" && kind != "GGA") {
        ++m_counts.unusable;
        return;
    }
    int64_t ms = 0;
    if (f.size() < 2 || !TimeOfDay(f[1], &ms)) {
        ++m_counts.unusable;
        return;
    }
    // Done before the other fields are checked, so even a void sentence closes the previous time
    // and spoils its own rather than the one before.
    BeginTime(ms, out);
    if (m_epoch.emitted) return;  // a repeat of a time already given
    bool ok = true;
    double lat = 0, lon = 0;
    if (kind == "RMC") {
        // time, status, lat, N/S, lon, E/W, knots, course, date
        if (f.size() < 10) {
            ok = false;
        } else if (f[2] == "V") {
            ok = false;  // void: the receiver says it has no fix
        } else {
            double knots = -1, course = -1;
            int64_t days = -1;
            // Speed and course may be empty and then stay at -1; status, position and date must be
            // readable.
            ok = f[2] == "A" && Angle(f[3], f[4], 2, 90.0, 'N', 'S', &lat) &&
                 Angle(f[5], f[6], 3, 180.0, 'E', 'W', &lon) &&
                 (f[7].empty() || (Number(f[7], &knots) && knots >= 0)) &&
                 (f[8].empty() || (Number(f[8], &course) && course >= 0 && course <= 360.0)) && DateDays(f[9], &days);
            if (ok) {
                m_epoch.hasRmc = true;
                m_epoch.speed = knots >= 0 ? knots * kKnot : -1;
                m_epoch.course = f[8].empty() ? -1 : course;
                m_epoch.dateDays = days;
                // Kept beyond this epoch to date later times that have a GGA but no RMC.
                m_lastDateDays = days;
            }
        }
    } else {
        // time, lat, N/S, lon, E/W, quality, satellites, HDOP, altitude, M
        double hdop = -1, alt = 0;
        ok = f.size() >= 10 && f[6].size() == 1 && f[6][0] >= '1' && f[6][0] <= '8' &&
             Angle(f[2], f[3], 2, 90.0, 'N', 'S', &lat) && Angle(f[4], f[5], 3, 180.0, 'E', 'W', &lon) &&
             (f[8].empty() || Number(f[8], &hdop)) && (f[9].empty() || Number(f[9], &alt));
        if (ok) {
            m_epoch.hasGga = true;
            // The GGA value only fills a gap; a GSA with a positive value replaces it, whichever
            // came first.
            if (hdop > 0 && m_epoch.hdop < 0) m_epoch.hdop = hdop;
            m_epoch.hasAlt = !f[9].empty();
            m_epoch.alt = alt;
        }
    }
    if (!ok) {
        ++m_counts.unusable;
        // Later good sentences of the same time do not clear this mark.
        m_epoch.bad = true;
        return;
    }
    ++m_counts.sentences;
    if (m_epoch.hasPos && (std::fabs(m_epoch.lat - lat) > 1e-6 || std::fabs(m_epoch.lon - lon) > 1e-6)) {
        m_epoch.bad = true;  // two sentences of one time that disagree
        return;
    }
    m_epoch.hasPos = true;
    m_epoch.lat = lat;
    m_epoch.lon = lon;
    // With both kinds read there is no need to wait for the next time, so the fix goes out without
    // delay.
    if (m_epoch.hasRmc && m_epoch.hasGga) Emit(out);
}

void NmeaParser::Emit(std::vector<LocationFix>* out) {
    // Set even when no fix results, so a spoiled time is not tried again.
    m_epoch.emitted = true;
    // gsaMode -1 means that no GSA was read, which does not hold back the fix; mode 1 does.
    if (m_epoch.bad || !m_epoch.hasPos || (m_epoch.gsaMode >= 0 && m_epoch.gsaMode < 2)) return;
    LocationFix fix;
    fix.latitude = m_epoch.lat;
    fix.longitude = m_epoch.lon;
    fix.hasAltitude = m_epoch.hasAlt;
    fix.altitude = m_epoch.alt;
    fix.speed = m_epoch.speed;
    fix.course = m_epoch.course;
    fix.horizontalAccuracy = m_epoch.hdop > 0 ? m_epoch.hdop * kMetresPerDop : -1;
    fix.verticalAccuracy = m_epoch.vdop > 0 ? m_epoch.vdop * kMetresPerDop : -1;
    // A GGA alone carries no date: the last one read, else today's.
    const int64_t days = m_epoch.dateDays >= 0 ? m_epoch.dateDays : m_lastDateDays >= 0 ? m_lastDateDays : TodayDays();
    fix.utcMs = days * 86400000LL + m_epoch.msOfDay;
    // A time of day that wraps past midnight while the date stays (a GGA
    // alone, or a receiver late with its date) goes on into the next day:
    // read as the same day, the fixes after midnight came a day before
    // those they follow.
    while (m_lastUtcMs >= 0 && fix.utcMs <= m_lastUtcMs - kDayMs / 2) fix.utcMs += kDayMs;
    // Holds the corrected time, so the next fix is measured against the day already reached. Only
    // a step back of twelve hours or more gains a day; a smaller one is left as it is.
    m_lastUtcMs = fix.utcMs;
    if (out) out->push_back(fix);
}

void NmeaParser::Flush(std::vector<LocationFix>* out) {
    if (m_epoch.open && !m_epoch.emitted) Emit(out);
    // Clears the epoch so that a second Flush gives nothing; the last date and fix time remain.
    m_epoch = Epoch();
}

}  // namespace tamor_platform
