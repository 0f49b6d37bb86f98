// `tamor-navi suntime`: sunrise and sunset at a position on a date, as the
// guidance page's day/night switch sees them (China standard time, UTC+8).
#include <cstdio>
#include <string>

#include "app/common/SunTimeCalculator.h"
#include "cli/Command.h"

namespace tamor_cli {

namespace {

// "YYYY-MM-DD", a real day of the Gregorian calendar from year 1 to 9999.
bool ParseDate(const std::string& s, int* y, int* m, int* d) {
    // The length is tested first, so positions 4 and 7 exist when they are read. It also fixes the
    // widths: "2024-1-5" is refused because it has eight characters.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    // With the other eight places known to be digits, the std::stoi calls below meet no sign,
    // blank or empty text and cannot throw.
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i != 4 && i != 7 && (s[i] < '0' || s[i] > '9')) return false;
    *y = std::stoi(s.substr(0, 4));
    *m = std::stoi(s.substr(5, 2));
    *d = std::stoi(s.substr(8, 2));
    // The month must be in range before it indexes kDays. The upper limit of the day waits for the
    // month's length.
    if (*y < 1 || *m < 1 || *m > 12 || *d < 1) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (*y % 4 == 0 && *y % 100 != 0) || *y % 400 == 0;
    // 1900 divides by 100 but not by 400, so its February keeps 28 days; 2000 divides by 400 and
    // gets 28 + 1 = 29.
    const int days = kDays[*m - 1] + (*m == 2 && leap ? 1 : 0);
    return *d <= days;
}

OptionSpec SuntimeSpec() {
    OptionSpec s("suntime", "sunrise and sunset at a position on a date, as HH:MM HH:MM in UTC+8");
    s.Value("date", "YYYY-MM-DD", "the day")
        .Value("lat", "LAT", "latitude in degrees, north positive (-90 to 90)")
        .Value("lon", "LON", "longitude in degrees, east positive (-180 to 180)")
        .Notes(
            "Times are China standard time (UTC+8) whatever the longitude. Where the sun does not set\n"
            "both times are the same time of day; where it does not rise both are its noon.\n");
    return s;
}

int RunSuntime(const Args& a) {
    const OptionSpec spec = SuntimeSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    // The three options are tested for presence here, so the messages further down speak only of a
    // bad value.
    if (!a.Has("date") || !a.Has("lat") || !a.Has("lon"))
        return UsageError(spec, "--date, --lat and --lon are required");
    int y = 0, m = 0, d = 0;
    if (!ParseDate(a.Get("date"), &y, &m, &d))
        return UsageError(spec, "--date: expected a day as YYYY-MM-DD, got \"" + a.Get("date") + "\"");
    double lat = 0, lon = 0;
    if (!ParseNumber(a.Get("lat"), &lat) || lat < -90 || lat > 90)
        return UsageError(spec, "--lat: expected degrees from -90 to 90, got \"" + a.Get("lat") + "\"");
    if (!ParseNumber(a.Get("lon"), &lon) || lon < -180 || lon > 180)
        return UsageError(spec, "--lon: expected degrees from -180 to 180, got \"" + a.Get("lon") + "\"");

    tagSunTime t{};
    CSunTimeCalculator::GetInstance()->CalcSunriseSunset(&t, lat, lon, y, m, d);
    // Two digits per field keep the output in fixed width, so 6 hours 5 minutes prints as 06:05.
    std::printf("%02d:%02d %02d:%02d\n", t.sunriseHour, t.sunriseMinute, t.sunsetHour, t.sunsetMinute);
    return FinishOutput(0, "suntime");
}

}  // namespace

static TamorCommand suntimeCmd("suntime", SuntimeSpec, RunSuntime);

}  // namespace tamor_cli
