#pragma once
// Fixes replayed from an engine track file (the test tool's GPS track, read
// through its player): the same delegate that live sources feed receives
// them, as WGS-84 fixes, as fast as read or paced by the recorded ticks on
// the engine clock. The end of the track is a failure of kind kEnded.
#include <atomic>
#include <string>
#include <thread>

#include "platform/location/Location.h"

namespace tamor_platform {

class TrackFileSource : public LocationSource {
public:
    TrackFileSource(std::string path, bool paced);
    ~TrackFileSource() override;

    bool Start(LocationDelegate* delegate) override;
    void Stop() override;

private:
    void Run(LocationDelegate* delegate);

    std::string m_path;
    bool m_paced;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace tamor_platform
