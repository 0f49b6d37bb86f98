/*
 * Feeds scripted reports to one gpsd client at a time over a loopback socket. The constructor
 * starts a thread in Run, which accepts a client and stays in Serve until that connection ends.
 * Send, CloseClient and the destructor only change state under mutex_ and wake the thread through
 * cv_; the socket writes happen on the thread with the mutex released.
 */
#include "testsupport/net/GpsdServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace tamor_test {

GpsdServer::GpsdServer() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below. If any step of
    // the setup fails, port_ stays 0 and no thread starts.
    a.sin_port = 0;
    if (listen_ >= 0 && bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listen_, 4) == 0) {
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread(&GpsdServer::Run, this);
    }
}

GpsdServer::~GpsdServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    // The thread may be inside a poll, so the join can take about 50 ms until stop_ is seen. The
    // listening socket is closed only afterwards, because Run still uses it.
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) close(listen_);
}

void GpsdServer::Send(const std::string& json) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(json);
    }
    cv_.notify_all();
}

void GpsdServer::CloseClient() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closeClient_ = true;
    }
    cv_.notify_all();
}

bool GpsdServer::WaitWatching(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return watching_; });
}

std::string GpsdServer::Tpv(int mode, double lat, double lon, double speed, double track, const char* time) {
    char buf[512];
    if (mode < 2) {
        std::snprintf(buf, sizeof buf, "{\"class\":\"TPV\",\"device\":\"/dev/ttyUSB0\",\"mode\":%d,\"time\":\"%s\"}",
                      mode, time);
    } else {
        // The format writes track before speed, the reverse of the parameter order, so the
        // arguments follow the format.
        std::snprintf(buf, sizeof buf,
                      "{\"class\":\"TPV\",\"device\":\"/dev/ttyUSB0\",\"status\":1,\"mode\":%d,\"time\":\"%s\","
                      "\"ept\":0.005,\"lat\":%.9f,\"lon\":%.9f,\"altMSL\":52.300,\"alt\":52.300,\"epx\":4.500,"
                      "\"epy\":5.000,\"epv\":8.000,\"track\":%.4f,\"speed\":%.3f,\"climb\":0.000,\"eph\":6.000}",
                      mode, time, lat, lon, track, speed);
    }
    return buf;
}

static bool WriteAll(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        // send may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE that would end the process.
        const ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void GpsdServer::Run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
        }
        pollfd p{listen_, POLLIN, 0};
        // The short timeout brings the loop back to check stop_ even when no client connects.
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Serve(fd);
        close(fd);
    }
}

void GpsdServer::Serve(int fd) {
    if (!WriteAll(
            fd,
            "{\"class\":\"VERSION\",\"release\":\"3.22\",\"rev\":\"3.22\",\"proto_major\":3,\"proto_minor\":14}\r\n"))
        return;
    std::string got;
    // Wait for the watch request, then answer it.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[512];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        got.append(buf, static_cast<std::size_t>(n));
        // TCP may deliver the request in pieces, so the search runs over everything received so
        // far and waits for the closing semicolon too.
        if (got.find("?WATCH=") != std::string::npos && got.find(';') != std::string::npos) break;
    }
    if (!WriteAll(fd,
                  "{\"class\":\"DEVICES\",\"devices\":[{\"class\":\"DEVICE\",\"path\":\"/dev/ttyUSB0\","
                  "\"driver\":\"NMEA0183\",\"activated\":\"2024-01-01T00:00:00.000Z\",\"flags\":1,\"native\":0,"
                  "\"bps\":9600,\"parity\":\"N\",\"stopbits\":1,\"cycle\":1.00}]}\r\n"
                  "{\"class\":\"WATCH\",\"enable\":true,\"json\":true,\"nmea\":false,\"raw\":0,\"scaled\":false,"
                  "\"timing\":false,\"split24\":false,\"pps\":false}\r\n"))
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set only after the answers are written, so a successful WaitWatching means the handshake
        // has been sent.
        watching_ = true;
    }
    cv_.notify_all();
    for (;;) {
        std::string line;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait_for(lock, std::chrono::milliseconds(50),
                         [this] { return stop_ || closeClient_ || !queue_.empty(); });
            if (stop_) return;
            // The queue goes before the close request: after two Sends and a CloseClient, two
            // passes write the reports and the third closes. A stop overrides both and drops what
            // is still queued.
            if (!queue_.empty()) {
                line = queue_.front() + "\r\n";
                queue_.pop_front();
            } else if (closeClient_) {
                closeClient_ = false;
                watching_ = false;
                return;
            } else {
                continue;
            }
        }
        // Written outside the lock, so a slow client does not block a test calling Send.
        if (!WriteAll(fd, line)) return;
    }
}

}  // namespace tamor_test
