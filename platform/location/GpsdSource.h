#pragma once
// Fixes from a gpsd daemon through its client library: connects to
// HOST:PORT, asks for the JSON watch and turns each TPV report with a 2D or
// 3D fix into a fix (a report of mode below 2 is no fix). A refused, broken
// or lost connection, or a daemon that says nothing for 5 s after the
// connection, is a failure to the delegate; a stop request is obeyed within
// a second.
#include <atomic>
#include <string>
#include <thread>

#include "platform/location/Location.h"

namespace tamor_platform {

class GpsdSource : public LocationSource {
public:
    GpsdSource(std::string host, std::string port);
    ~GpsdSource() override;

    bool Start(LocationDelegate* delegate) override;
    void Stop() override;

    // "HOST:PORT" (a bare port means the local host); false for a text
    // without a port number from 1 to 65535.
    static bool ParseAddress(const std::string& text, std::string* host, std::string* port);

private:
    void Run(LocationDelegate* delegate);
    // Reaches the daemon once with a time limit, so that a host that does
    // not answer cannot hold the thread past a stop request.
    bool Probe(std::string* why);

    std::string m_host;
    std::string m_port;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace tamor_platform
