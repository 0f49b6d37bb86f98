#include "platform/net/Reachability.h"

#include <gtest/gtest.h>

#include "testsupport/ScopedEnv.h"

namespace {

using tamor_platform::InterfaceState;
using tamor_platform::NetworkKind;
using tamor_platform::Reachability;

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
    for (const auto& c : cases) {
        tamor_test::ScopedEnv env("TAMOR_NETWORK", c.value);
        EXPECT_EQ(Reachability::Current(), c.want) << c.value;
    }
    tamor_test::ScopedEnv env("TAMOR_NETWORK", "satellite");
    NetworkKind k;
    EXPECT_FALSE(Reachability::Override(&k));
    EXPECT_EQ(Reachability::Current(), Reachability::Classify(Reachability::Interfaces()));
}

}  // namespace
