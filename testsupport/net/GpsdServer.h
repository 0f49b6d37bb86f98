#pragma once
// A small server of the gpsd protocol on 127.0.0.1 for the location tests.
// It greets each client with a VERSION report as gpsd does, waits for the
// client's "?WATCH=" request, answers with DEVICES and WATCH, and then writes
// the reports the test queued, each as one line of JSON without blanks ended
// by CR LF (the client library accepts nothing else). The test can close the
// client's connection to see a lost daemon. One client at a time; the
// destructor stops and joins the server's thread.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace tamor_test {

class GpsdServer {
public:
    GpsdServer();
    ~GpsdServer();
    GpsdServer(const GpsdServer&) = delete;
    GpsdServer& operator=(const GpsdServer&) = delete;

    int port() const { return port_; }

    // Queues one report (a JSON object, no line end) for the watching client.
    void Send(const std::string& json);
    // Closes the current client's connection (after what was queued).
    void CloseClient();
    // Waits up to ms for a client's watch request.
    bool WaitWatching(int ms);

    // A TPV report of a fix as gpsd writes it; mode 1 leaves the position out.
    static std::string Tpv(int mode, double lat, double lon, double speed = 10.0, double track = 90.0,
                           const char* time = "2024-01-01T00:00:01.000Z");

private:
    void Run();
    void Serve(int fd);

    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    bool watching_ = false;
    bool closeClient_ = false;
    bool stop_ = false;
};

}  // namespace tamor_test
