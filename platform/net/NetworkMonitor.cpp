/*
 * Turns kernel notices of link and address changes into handler calls on the main queue. Start
 * makes a first Check, enters the monitor in the list RecheckAll walks, then runs Loop on a
 * thread, where each received message leads to another Check. Check drops repeats under lastLock_
 * and queues the rest, so current_ follows last_ only when the main queue gets to it.
 */
#include "platform/net/NetworkMonitor.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/dispatch/MainQueue.h"

namespace tamor_platform {

namespace {
// The running monitors, for RecheckAll; never destroyed, as monitors held
// by singletons end after the program's other statics.
struct Monitors {
    std::mutex lock;
    std::vector<NetworkMonitor*> list;
};
Monitors& RunningMonitors() {
    static Monitors* m = new Monitors;
    return *m;
}
}  // namespace

void NetworkMonitor::RecheckAll() {
    Monitors& m = RunningMonitors();
    std::lock_guard<std::mutex> g(m.lock);
    for (NetworkMonitor* monitor : m.list) monitor->Check();
}

NetworkMonitor::NetworkMonitor(Handler handler)
    : handler_(std::move(handler)), alive_(std::make_shared<std::atomic<bool>>(true)) {}

NetworkMonitor::~NetworkMonitor() {
    {
        // RecheckAll holds this lock while it calls Check, so once the entry is gone it can no
        // longer reach this monitor.
        Monitors& m = RunningMonitors();
        std::lock_guard<std::mutex> g(m.lock);
        m.list.erase(std::remove(m.list.begin(), m.list.end(), this), m.list.end());
    }
    Stop();
    alive_->store(false);
}

bool NetworkMonitor::Start() {
    if (thread_.joinable()) return true;
    Check();
    {
        Monitors& m = RunningMonitors();
        std::lock_guard<std::mutex> g(m.lock);
        m.list.push_back(this);
    }
    int sock = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (sock < 0) return false;
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
        close(sock);
        return false;
    }
    // From here the thread owns sock, and Loop closes it on its way out.
    thread_ = std::thread([this, sock] { Loop(sock); });
    return true;
}

void NetworkMonitor::Stop() {
    if (!thread_.joinable()) return;
    // poll in Loop waits without a timeout; this byte is what wakes it, and the join below depends
    // on it.
    const char c = 1;
    (void)!write(wake_[1], &c, 1);
    thread_.join();
    close(wake_[0]);
    close(wake_[1]);
    wake_[0] = wake_[1] = -1;
}

void NetworkMonitor::Loop(int sock) {
    char buf[8192];
    for (;;) {
        pollfd fds[2] = {{sock, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) break;
        if (fds[0].revents & POLLIN) {
            // The message only says something changed; the interfaces are read afresh.
            if (recv(sock, buf, sizeof buf, 0) < 0) continue;
            Check();
        }
    }
    close(sock);
}

void NetworkMonitor::Check() {
    const NetworkKind kind = Reachability::Current();
    {
        std::lock_guard<std::mutex> g(lastLock_);
        // reported_ lets the first kind through even when it is NotReachable, which last_ already
        // holds at the start.
        if (reported_ && kind == last_) return;
        reported_ = true;
        last_ = kind;
    }
    std::shared_ptr<std::atomic<bool>> alive = alive_;
    MainQueue::Async([this, alive, kind] {
        if (!alive->load()) return;
        // Set here and not in Check, so that Current() changes together with the handler call.
        current_.store(kind);
        if (handler_) handler_(kind);
    });
}

}  // namespace tamor_platform
