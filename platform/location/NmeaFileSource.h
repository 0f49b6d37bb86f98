#pragma once
// Fixes from a file of NMEA-0183 sentences, delivered on the source's own
// thread as fast as they are read or paced by the sentences' times on the
// process clock. The end of the file is a failure of kind kEnded.
#include <atomic>
#include <string>
#include <thread>

#include "platform/location/Location.h"
#include "platform/location/NmeaParser.h"

namespace tamor_platform {

class NmeaFileSource : public LocationSource {
public:
    NmeaFileSource(std::string path, bool paced);
    ~NmeaFileSource() override;

    bool Start(LocationDelegate* delegate) override;
    void Stop() override;
    // What the parser made of the file (read after the end or a stop).
    NmeaParser::Counts GetCounts() const { return m_counts; }

private:
    void Run(LocationDelegate* delegate);
    // Waits until the process clock reaches ms; false when stopped first.
    bool WaitUntil(uint64_t ms);

    std::string m_path;
    bool m_paced;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    NmeaParser::Counts m_counts;
};

}  // namespace tamor_platform
