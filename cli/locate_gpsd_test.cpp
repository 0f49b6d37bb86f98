// `tamor-navi locate --gpsd` following the gpsd-protocol server of the test
// support on 127.0.0.1: the built command is run as a child process while
// the test writes the daemon's reports in real time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/TempDir.h"
#include "testsupport/net/GpsdServer.h"

extern char** environ;

namespace {

using tamor_test::GpsdServer;
using tamor_test::ReadFileText;
using tamor_test::TempDir;

// Runs the command with its output to out and errors to err; the child's id.
pid_t Spawn(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunToEnd(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    const pid_t pid = Spawn(args, out, err);
    return pid > 0 ? Wait(pid) : -1;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The number after "key": in a line; NAN when it is not there.
double Field(const std::string& line, const std::string& key) {
    const std::size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return NAN;
    return std::strtod(line.c_str() + at + key.size() + 3, nullptr);
}

TEST(LocateGpsd, FollowsTheDaemonInRealTime) {
    TempDir dir;
    const std::string bin = TAMOR_NAVI_BIN, docs = dir.path() + "/docs", pkg = dir.path() + "/pkg";
    ASSERT_EQ(RunToEnd({bin, "appdata", "gen", "--size", "tiny", "--docs", docs, "--package", pkg},
                       dir.path() + "/gen.out", dir.path() + "/gen.err"),
              0)
        << ReadFileText(dir.path() + "/gen.err");

    GpsdServer server;
    ASSERT_GT(server.port(), 0);
    const std::string out = dir.path() + "/locate.out", err = dir.path() + "/locate.err";
    // Followed until interrupted: a fixed run time would count the command's
    // start too, which a loaded machine may stretch past the fixes.
    const pid_t pid = Spawn({bin, "locate", "--docs", docs, "--package", pkg, "--library", dir.path() + "/lib",
                             "--gpsd", "127.0.0.1:" + std::to_string(server.port())},
                            out, err);
    ASSERT_GT(pid, 0);
    // Both managers share one receiver: one client watches.
    ASSERT_TRUE(server.WaitWatching(60000)) << ReadFileText(err);
    server.Send(GpsdServer::Tpv(1, 0, 0));  // no fix yet
    for (int i = 0; i < 3; ++i) {
        server.Send(GpsdServer::Tpv(3, 39.01 + i * 0.0001, 115.01, 10.0, 90.0));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Until the three fixes have reached the guidance and the reckoner has
    // counted five seconds (the bound only stops a hang).
    auto followed = [&] {
        int fixes = 0, seconds = 0;
        for (const std::string& l : Lines(ReadFileText(out))) {
            fixes += l.find("\"guidance\":\"precision\"") != std::string::npos;
            seconds += l.find("\"sensor\"") != std::string::npos;
        }
        return fixes >= 3 && seconds >= 5;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!followed() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, SIGINT);
    ASSERT_EQ(Wait(pid), 0) << ReadFileText(err);

    std::vector<std::string> reports, gps, precision;
    int successes = 0;
    uint64_t lastT = 0;
    for (const std::string& l : Lines(ReadFileText(out))) {
        const double t = Field(l, "t");
        ASSERT_FALSE(std::isnan(t)) << l;
        EXPECT_GE(t, lastT) << l;  // in time order
        lastT = static_cast<uint64_t>(t);
        if (l.find("\"report\"") != std::string::npos) reports.push_back(l);
        if (l.find("\"guidance\":\"gps\"") != std::string::npos) gps.push_back(l);
        if (l.find("\"guidance\":\"precision\"") != std::string::npos) precision.push_back(l);
        if (l.find("q_notification_location_success") != std::string::npos) ++successes;
    }
    ASSERT_EQ(reports.size(), 3u) << ReadFileText(out);
    EXPECT_EQ(Field(reports[0], "report"), 2);
    EXPECT_EQ(Field(reports[1], "report"), 0);
    EXPECT_EQ(Field(reports[2], "report"), 0);
    ASSERT_EQ(gps.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(Field(gps[i], "lat"), 39.01 + i * 0.0001, 1e-7) << gps[i];
        EXPECT_NEAR(Field(gps[i], "lon"), 115.01, 1e-7);
        EXPECT_NEAR(Field(gps[i], "speed"), 10.0, 1e-3);
        EXPECT_NEAR(Field(gps[i], "course"), 90.0, 1e-3);
    }
    // The daemon's error estimates: eph 6 m, epv 8 m.
    ASSERT_EQ(precision.size(), 3u);
    EXPECT_EQ(Field(precision[0], "h"), 6.0);
    EXPECT_EQ(Field(precision[0], "v"), 8.0);
    EXPECT_EQ(successes, 3);
    // Real time: the reckoner counts each second, the k-th count never
    // before k seconds (a loaded machine may only make them late).
    std::vector<double> counted;
    for (const std::string& l : Lines(ReadFileText(out)))
        if (l.find("\"sensor\"") != std::string::npos) counted.push_back(Field(l, "t"));
    ASSERT_GE(counted.size(), 5u) << ReadFileText(out);
    for (std::size_t k = 0; k < counted.size(); ++k) EXPECT_GE(counted[k], 1000.0 * (k + 1)) << k;
}

}  // namespace
