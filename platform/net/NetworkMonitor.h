#pragma once
// Watches the local interfaces for changes: a netlink listener for link and
// address events on a thread of its own. After each event (and once at the
// start) it reads Reachability::Current() and, when the kind differs from
// the last one reported, reports it on the main queue. No host is
// contacted; TAMOR_NETWORK forces the kind as it does for Reachability.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/net/Reachability.h"

namespace tamor_platform {

class NetworkMonitor {
public:
    using Handler = std::function<void(NetworkKind)>;

    // handler runs on the main queue with each new kind.
    explicit NetworkMonitor(Handler handler);
    // Stops and joins the thread.
    ~NetworkMonitor();
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    // Starts the thread; false when the netlink socket can't be opened (the
    // first kind is still reported once).
    bool Start();
    void Stop();
    bool Running() const { return thread_.joinable(); }
    // The kind last reported (NotReachable before the first report).
    NetworkKind Current() const { return current_.load(); }
    // Every running monitor reads the kind again now and reports a change
    // (after Reachability::SetOverride).
    static void RecheckAll();

private:
    void Loop(int sock);
    void Check();

    Handler handler_;
    std::thread thread_;
    int wake_[2] = {-1, -1};
    std::atomic<NetworkKind> current_{NetworkKind::NotReachable};
    std::mutex lastLock_;
    bool reported_ = false;
    NetworkKind last_ = NetworkKind::NotReachable;
    // Shared with the blocks on the main queue, which may outlive the monitor.
    std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace tamor_platform
