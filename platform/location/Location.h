#pragma once
// The location service stand-in: sources of GPS fixes (an NMEA-0183 file, a
// gpsd daemon, a replayed track file) that deliver fixes and failures to a
// delegate on the source's own thread, as the phone's location service
// does. Positions are WGS-84.
#include <cstdint>
#include <string>

namespace tamor_platform {

struct LocationFix {
    double longitude = 0;  // WGS-84 degrees, east positive
    double latitude = 0;   // north positive
    double altitude = 0;   // m above mean sea level (valid when hasAltitude)
    bool hasAltitude = false;
    double course = -1;              // degrees from north, clockwise; negative: unknown
    double speed = -1;               // m/s; negative: unknown
    double horizontalAccuracy = -1;  // m; negative: unknown
    double verticalAccuracy = -1;    // m; negative: unknown
    int64_t utcMs = 0;               // UTC time of the fix, ms since 1970; 0: unknown
};

enum class LocationFailureKind {
    kOpen,        // the file cannot be read
    kConnect,     // the daemon cannot be reached (refused, unknown host)
    kConnection,  // the connection was lost or broke its protocol
    kEnded,       // the source has no more fixes (end of a file)
};

struct LocationFailure {
    LocationFailureKind kind;
    std::string message;
};

// Called on the source's thread; a receiver hands what it gets to its own
// threads.
class LocationDelegate {
public:
    virtual ~LocationDelegate() = default;
    virtual void OnLocation(const LocationFix& fix) = 0;
    virtual void OnLocationFailure(const LocationFailure& failure) = 0;
};

class LocationSource {
public:
    virtual ~LocationSource() = default;
    // Starts delivering to delegate (which must outlive the source's run);
    // false when already started or no thread can be made.
    virtual bool Start(LocationDelegate* delegate) = 0;
    // Stops delivering and waits for the source's thread (within a second).
    virtual void Stop() = 0;
};

// Words for a failure kind.
const char* LocationFailureText(LocationFailureKind kind);

}  // namespace tamor_platform
