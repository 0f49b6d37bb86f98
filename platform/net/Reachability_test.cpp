/*
 * Checks the reachability rules at three levels: Classify on made-up interface lists, Current with
 * and without the TAMOR_NETWORK setting, and the whole path from SetOverride through RecheckAll to
 * a monitor's handler. The first level needs no network, and the forced kinds make the last one
 * independent of the machine. Handler calls arrive on the main queue, so that test has to run the
 * queue itself before it looks at the reports.
 */
#include "platform/net/Reachability.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/dispatch/MainQueue.h"
#include "platform/net/NetworkMonitor.h"
#include "testsupport/ScopedEnv.h"

namespace {

using tamor_platform::InterfaceState;
using tamor_platform::NetworkKind;
using tamor_platform::NetworkMonitor;
using tamor_platform::Reachability;

// By default the link is fully usable, and each case switches off just what it is about. Loopback
// follows from the name lo.
InterfaceState If(const char* name, bool up = true, bool running = true, bool routable = true) {
    InterfaceState s;
    s.name = name;
    s.up = up;
    s.running = running;
    s.routableAddress = routable;
    s.loopback = std::string(name) == "lo";
    return s;
}

TEST(Reachability, ClassifiesFromInterfaceState) {
    const struct {
        const char* what;
        std::vector<InterfaceState> ifs;
        NetworkKind want;
    } cases[] = {
        {"nothing", {}, NetworkKind::NotReachable},
        {"loopback only", {If("lo")}, NetworkKind::NotReachable},
        {"wired link", {If("lo"), If("eth0")}, NetworkKind::WiFi},
        {"wireless link", {If("wlan0")}, NetworkKind::WiFi},
        {"mobile link", {If("lo"), If("wwan0")}, NetworkKind::Mobile},
        {"ppp counts as mobile", {If("ppp0")}, NetworkKind::Mobile},
        {"Wi-Fi wins over mobile", {If("rmnet0"), If("wlan0")}, NetworkKind::WiFi},
        {"interface down", {If("eth0", false, false)}, NetworkKind::NotReachable},
        {"up without carrier", {If("eth0", true, false)}, NetworkKind::NotReachable},
        {"no routable address", {If("eth0", true, true, false)}, NetworkKind::NotReachable},
    };
    for (const auto& c : cases) EXPECT_EQ(Reachability::Classify(c.ifs), c.want) << c.what;
}

TEST(Reachability, ReadsTheLocalInterfaces) {
    // Whatever this machine has, the answer is one of the three kinds.
    NetworkKind k = Reachability::Current();
    EXPECT_TRUE(k == NetworkKind::NotReachable || k == NetworkKind::WiFi || k == NetworkKind::Mobile);
}

TEST(Reachability, SettingOverridesTheInterfaces) {
    // value | kind (unknown values leave the interfaces to decide)
    const struct {
        const char* value;
        NetworkKind want;
    } cases[] = {{"wifi", NetworkKind::WiFi}, {"mobile", NetworkKind::Mobile}, {"none", NetworkKind::NotReachable}};
    // The variable is scoped to one pass, so each value is tried by itself.
    for (const auto& c : cases) {
        tamor_test::ScopedEnv env("TAMOR_NETWORK", c.value);
        EXPECT_EQ(Reachability::Current(), c.want) << c.value;
    }
    tamor_test::ScopedEnv env("TAMOR_NETWORK", "satellite");
    NetworkKind k;
    EXPECT_FALSE(Reachability::Override(&k));
    // An unknown word must give the same answer as no setting, whatever interfaces the machine
    // has.
    EXPECT_EQ(Reachability::Current(), Reachability::Classify(Reachability::Interfaces()));
}

TEST(Reachability, RunTimeKindComesBeforeTheSettingAndReachesTheMonitors) {
    tamor_test::ScopedEnv env("TAMOR_NETWORK", "wifi");
    std::vector<NetworkKind> reports;
    // reports is declared before the monitor and so outlives it, which the captured reference
    // needs.
    NetworkMonitor monitor([&reports](NetworkKind k) { reports.push_back(k); });
    // The result may be ignored: Start makes its first check and joins the list before it opens
    // the socket, so the steps below work without netlink.
    monitor.Start();
    ASSERT_TRUE(tamor_platform::MainQueue::RunUntil([&] { return reports.size() == 1; }, 10000));
    EXPECT_EQ(reports[0], NetworkKind::WiFi);
    for (NetworkKind k : {NetworkKind::Mobile, NetworkKind::NotReachable}) {
        Reachability::SetOverride(&k);
        EXPECT_EQ(Reachability::Current(), k);
        NetworkMonitor::RecheckAll();
        ASSERT_TRUE(tamor_platform::MainQueue::RunUntil([&] { return reports.back() == k; }, 10000));
    }
    // The override is global to the process; lifting it brings the setting back and keeps later
    // tests unaffected.
    Reachability::SetOverride(nullptr);
    EXPECT_EQ(Reachability::Current(), NetworkKind::WiFi);
    NetworkMonitor::RecheckAll();
    ASSERT_TRUE(tamor_platform::MainQueue::RunUntil([&] { return reports.back() == NetworkKind::WiFi; }, 10000));
    // Wi-Fi, mobile, none and Wi-Fi again: four changes, four reports, with no repeats.
    EXPECT_EQ(reports.size(), 4u);
    NetworkKind parsed;
    EXPECT_FALSE(Reachability::ParseKind("satellite", &parsed));
}

}  // namespace
