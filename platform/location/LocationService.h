#pragma once
// The location service the application's managers sit on, as the phone
// offers it: a service object with a delegate, started and stopped, with a
// desired accuracy and a heading filter that it keeps, under the user's
// authorisation, reporting failures with a domain and a code. Everything
// reaches the delegate on the main queue.
//
// Where the fixes come from is the setting TAMOR_LOCATION_SOURCE:
//   nmea:FILE        a file of NMEA-0183 sentences, replayed at the pace of
//                    the sentences' times on the process clock (a test or a
//                    command on the manual clock steps it)
//   gpsd:HOST:PORT   a gpsd daemon, in real time
//   fix:LON,LAT      a receiver standing at that WGS-84 point (degrees,
//                    east and north positive), a fix a second on the
//                    process clock
//   none             no fixes (also when the setting is unset)
// As on the phone there is one receiver: every service of the process naming
// the same source shares one feed. A replay runs while some service is
// started and pauses while none is, so stopping and starting continues where
// it was (a restart is not a rewind); a daemon is disconnected while no
// service is started and reached again at the next start.
//
// The authorisation is the setting TAMOR_LOCATION_AUTH: authorised (also
// when unset), denied, restricted, off (location services switched off).
// Without it a started service fails with the code kLocationErrorDenied and
// delivers nothing; a command or a test may change it while services run.
// Headings come from the fixes' course over ground. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/location/Location.h"

namespace tamor_platform {

// The domain of the service's failures, and its codes.
inline constexpr const char* kLocationErrorDomain = "tamor.location";
enum LocationErrorCode {
    kLocationErrorUnknown = 0,      // no location for now: the source was lost or broke off
    kLocationErrorDenied = 1,       // the user denied the access, or location services are off
    kLocationErrorUnavailable = 2,  // the source cannot be opened or reached
};

// Words for a code of the domain; "unknown code" for others.
const char* LocationErrorText(int code);

struct LocationError {
    std::string domain;
    int code = 0;
    std::string message;
};

// The authorisation status as the pages read it (the values are the phone's).
enum class LocationAuthorization {
    kNotDetermined = 0,
    kRestricted = 1,
    kDenied = 2,
    kAuthorized = 3,
};

// The words of TAMOR_LOCATION_AUTH.
enum class LocationAccess { kAuthorised, kDenied, kRestricted, kOff };

struct LocationHeading {
    double trueHeading = 0;       // degrees from true north, clockwise
    double headingAccuracy = -1;  // degrees; negative: not valid
    int64_t utcMs = 0;
};

// Desired accuracies in metres; the two best are marked below zero.
inline constexpr double kLocationAccuracyBestForNavigation = -2;
inline constexpr double kLocationAccuracyBest = -1;
inline constexpr double kLocationAccuracyNearestTenMeters = 10;

class LocationServiceDelegate {
public:
    virtual ~LocationServiceDelegate() = default;
    // A fix (never null from the service; receivers still check).
    virtual void LocationServiceDidUpdate(const LocationFix* fix) = 0;
    virtual void LocationServiceDidFail(const LocationError& error) = 0;
    virtual void LocationServiceDidUpdateHeading(const LocationHeading& heading) { (void)heading; }
};

class LocationService {
public:
    // The source from the setting.
    LocationService();
    // The source named as the setting would name it.
    explicit LocationService(std::string source);
    ~LocationService();
    LocationService(const LocationService&) = delete;
    LocationService& operator=(const LocationService&) = delete;

    // Not owned; must outlive the service or be cleared first.
    void SetDelegate(LocationServiceDelegate* delegate) { m_delegate = delegate; }
    LocationServiceDelegate* Delegate() const { return m_delegate; }

    void SetDesiredAccuracy(double metres) { m_desiredAccuracy = metres; }
    double DesiredAccuracy() const { return m_desiredAccuracy; }
    // Degrees a heading must turn before the next is delivered; 0 or less
    // delivers every heading.
    void SetHeadingFilter(double degrees) { m_headingFilter = degrees; }
    double HeadingFilter() const { return m_headingFilter; }

    void StartUpdatingLocation();
    void StopUpdatingLocation();
    bool UpdatingLocation() const { return m_updating; }
    void StartUpdatingHeading();
    void StopUpdatingHeading();
    bool UpdatingHeading() const { return m_heading; }

    // Called at each StartUpdatingLocation that starts the service (for
    // the commands that show restarts).
    void SetStartObserver(std::function<void()> observer) { m_onStart = std::move(observer); }

    const std::string& Source() const { return m_source; }
    // The feed of a file replay delivered its last fix.
    bool ReplayEnded() const;

    static bool LocationServicesEnabled();
    static LocationAuthorization AuthorizationStatus();
    // A source is set that gives courses.
    static bool HeadingAvailable();
    // The access in force: the override when set, else the setting.
    static LocationAccess Access();
    // Replaces the setting for the process (nullopt returns to it). Started
    // services that lose the access fail with kLocationErrorDenied.
    static void OverrideAccess(std::optional<LocationAccess> access);

    // The setting's text ("none" when unset).
    static std::string SourceSetting();
    // Checks a source text; false with why.
    static bool CheckSource(const std::string& source, std::string* why);
    // The point of a "fix:" source's "LON,LAT": two decimal numbers,
    // longitude -180 to 180 and latitude -90 to 90; false for anything else.
    static bool ParseFixPoint(const std::string& text, double* longitude, double* latitude);
    // Forgets every feed (stopping what runs): the next start begins the
    // files again. For tests.
    static void ResetFeeds();

    // The internals the feeds call.
    void DeliverFix(const LocationFix& fix);
    void DeliverFailure(const LocationError& error);

private:
    std::string m_source;
    LocationServiceDelegate* m_delegate = nullptr;
    double m_desiredAccuracy = kLocationAccuracyBest;
    double m_headingFilter = 1;
    std::function<void()> m_onStart;
    bool m_updating = false;
    bool m_heading = false;
    bool m_headingSent = false;
    double m_lastHeading = 0;
    // Blocks posted for this service check it is still alive.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// Words for the access and its parse; false for an unknown word.
const char* LocationAccessText(LocationAccess access);
bool ParseLocationAccess(const std::string& word, LocationAccess* out);

}  // namespace tamor_platform
