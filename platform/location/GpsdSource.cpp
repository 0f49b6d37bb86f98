/*
 * Runs a gpsd client on a thread of its own until a stop request or a failure ends it. The thread
 * first tries a plain non-blocking connection, then opens the library's session, asks for the
 * watch and turns reports into fixes. The delegate is called on that thread. Stop requests travel
 * through one atomic flag, which the waiting loops look at between slices of 100 ms.
 */
#include "platform/location/GpsdSource.h"

#include <fcntl.h>
#include <gps.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tamor_platform {

namespace {

constexpr int kProbeLimitMs = 5000;
constexpr int kSliceMs = 100;

}  // namespace

GpsdSource::GpsdSource(std::string host, std::string port) : m_host(std::move(host)), m_port(std::move(port)) {}

GpsdSource::~GpsdSource() { Stop(); }

// Splits at the last colon, so that an IPv6 host keeps its own: "[::1]:2947" gives "::1" and
// "2947". The outputs are written only on success.
bool GpsdSource::ParseAddress(const std::string& text, std::string* host, std::string* port) {
    const std::size_t colon = text.rfind(':');
    std::string h = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
    std::string p = colon == std::string::npos ? text : text.substr(colon + 1);
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (h.empty() || p.empty() || p.size() > 5) return false;
    // Digits are checked first because strtol would also take a sign or leading blanks; with five
    // digits at most it cannot overflow.
    for (char c : p)
        if (c < '0' || c > '9') return false;
    const long n = std::strtol(p.c_str(), nullptr, 10);
    if (n < 1 || n > 65535) return false;
    *host = h;
    *port = p;
    return true;
}

bool GpsdSource::Start(LocationDelegate* delegate) {
    // A thread whose run has ended by itself is still joinable, so Stop must come before another
    // Start.
    if (!delegate || m_thread.joinable()) return false;
    m_stop = false;
    try {
        m_thread = std::thread(&GpsdSource::Run, this, delegate);
    } catch (...) {
        return false;
    }
    return true;
}

// The flag is set before the join, or the join would wait for a run that nobody ended. Not for the
// delegate's callbacks: the thread cannot join itself.
void GpsdSource::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

bool GpsdSource::Probe(std::string* why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(m_host.c_str(), m_port.c_str(), &hints, &list);
    if (rc != 0) {
        *why = gai_strerror(rc);
        return false;
    }
    *why = "no address";
    bool ok = false;
    // Each address gets a limit of its own, 5000 / 100 = 50 slices; *why keeps the error of the
    // last one that failed.
    for (addrinfo* a = list; a && !ok && !m_stop.load(); a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            *why = std::strerror(errno);
            continue;
        }
        int err = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (err == EINPROGRESS) {
            // Stands as the result when the slices run out without an answer.
            err = ETIMEDOUT;
            for (int waited = 0; waited < kProbeLimitMs && !m_stop.load(); waited += kSliceMs) {
                pollfd p{fd, POLLOUT, 0};
                if (poll(&p, 1, kSliceMs) > 0) {
                    socklen_t len = sizeof err;
                    // A writable socket only means that the attempt is over; SO_ERROR tells
                    // whether it succeeded (0) or why not.
                    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
                    break;
                }
            }
        }
        close(fd);
        if (err == 0)
            ok = true;
        else
            *why = std::strerror(err);
    }
    freeaddrinfo(list);
    return ok;
}

void GpsdSource::Run(LocationDelegate* delegate) {
    const std::string where = m_host + ":" + m_port;
    std::string why;
    if (!Probe(&why)) {
        // A probe cut short by a stop request is no failure to report.
        if (!m_stop.load()) delegate->OnLocationFailure({LocationFailureKind::kConnect, where + ": " + why});
        return;
    }
    gps_data_t data;
    std::memset(&data, 0, sizeof data);
    if (gps_open(m_host.c_str(), m_port.c_str(), &data) != 0) {
        delegate->OnLocationFailure({LocationFailureKind::kConnect, where + ": " + gps_errstr(errno)});
        return;
    }
    if (gps_stream(&data, WATCH_ENABLE | WATCH_JSON, nullptr) != 0) {
        delegate->OnLocationFailure({LocationFailureKind::kConnection, where + ": the watch request was not sent"});
        gps_close(&data);
        return;
    }
    // A daemon greets its client at once: one that has said nothing within
    // the probe's limit is none.
    bool heard = false;
    for (int silent = 0; !m_stop.load();) {
        // The library takes microseconds here, hence the factor 1000.
        if (!gps_waiting(&data, kSliceMs * 1000)) {
            if (!heard && (silent += kSliceMs) >= kProbeLimitMs) {
                delegate->OnLocationFailure(
                    {LocationFailureKind::kConnection,
                     where + ": the daemon sent nothing within " + std::to_string(kProbeLimitMs / 1000) + " s"});
                break;
            }
            continue;
        }
        // Cleared so that an error left by an earlier call is not given as the reason for this
        // one.
        errno = 0;
        if (gps_read(&data, nullptr, 0) == -1) {
            delegate->OnLocationFailure({LocationFailureKind::kConnection,
                                         where + ": " + (errno ? std::strerror(errno) : "closed by the daemon")});
            break;
        }
        heard = true;
        if (!(data.set & LATLON_SET) || data.fix.mode < MODE_2D) continue;
        if (!std::isfinite(data.fix.latitude) || !std::isfinite(data.fix.longitude)) continue;
        LocationFix fix;
        fix.latitude = data.fix.latitude;
        fix.longitude = data.fix.longitude;
        if ((data.set & ALTITUDE_SET) && std::isfinite(data.fix.altMSL)) {
            fix.hasAltitude = true;
            fix.altitude = data.fix.altMSL;
        }
        fix.course = std::isfinite(data.fix.track) ? data.fix.track : -1;
        fix.speed = std::isfinite(data.fix.speed) ? data.fix.speed : -1;
        // Without eph the larger of the two axis errors stands in: 3 m and 4 m give 4 m. With
        // neither, the field stays at -1, unknown.
        if (std::isfinite(data.fix.eph))
            fix.horizontalAccuracy = data.fix.eph;
        else if (std::isfinite(data.fix.epx) && std::isfinite(data.fix.epy))
            fix.horizontalAccuracy = std::fmax(data.fix.epx, data.fix.epy);
        fix.verticalAccuracy = std::isfinite(data.fix.epv) ? data.fix.epv : -1;
        if (data.fix.time.tv_sec > 0)
            fix.utcMs = static_cast<int64_t>(data.fix.time.tv_sec) * 1000 + data.fix.time.tv_nsec / 1000000;
        delegate->OnLocation(fix);
    }
    gps_stream(&data, WATCH_DISABLE, nullptr);
    gps_close(&data);
}

}  // namespace tamor_platform
