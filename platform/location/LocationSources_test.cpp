/*
 * Tests the file and gpsd sources directly, below the service that shares them out. Start returns
 * before the outcome is known; fixes and failures then arrive at the delegate from another thread,
 * so the recorder guards its lists with a mutex and lets the test wait on them. Even the plain end
 * of a file comes as a failure, with its own kind. Waits are bounded in real time, while paced
 * replay follows the process clock.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock/ProcessClock.h"
#include "platform/location/GpsdSource.h"
#include "platform/location/NmeaFileSource.h"
#include "testsupport/TempDir.h"
#include "testsupport/net/GpsdServer.h"

namespace {

using namespace tamor_platform;
using tamor_test::GpsdServer;
using tamor_test::TempDir;
using tamor_test::WriteFileText;

class SourceRecorder : public LocationDelegate {
public:
    void OnLocation(const LocationFix& fix) override {
        std::lock_guard<std::mutex> lock(mutex);
        fixes.push_back(fix);
        cv.notify_all();
    }
    void OnLocationFailure(const LocationFailure& f) override {
        std::lock_guard<std::mutex> lock(mutex);
        failures.push_back(f);
        cv.notify_all();
    }
    bool WaitFixes(std::size_t n, int ms = 60000) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is checked before sleeping, so a fix that came before the call still
        // counts. False means the time ran out.
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return fixes.size() >= n; });
    }
    bool WaitFailure(int ms = 60000) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !failures.empty(); });
    }

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<LocationFix> fixes;
    std::vector<LocationFailure> failures;
};

std::string SourceS(const std::string& body) {
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

std::string Rmc(const char* time, const char* lat) {
    return SourceS(std::string("GPRMC,") + time + ",A," + lat + ",N,11618.00000,E,20.0,90.0,050314,,,A");
}

TEST(NmeaFileSource, FixesThenTheEnd) {
    TempDir dir;
    WriteFileText(dir.file("a.nmea"), Rmc("080910.00", "3954.00000") + "garbage\r\n" + Rmc("080911.00", "3954.01000") +
                                          Rmc("080912.00", "3954.02000"));
    SourceRecorder r;
    NmeaFileSource src(dir.file("a.nmea"), false);
    ASSERT_TRUE(src.Start(&r));
    // The end is reported after the last fix, so waiting for it also waits for all three fixes.
    // The garbage line only raises the checksum count and does not stop the reading.
    ASSERT_TRUE(r.WaitFailure());
    src.Stop();
    ASSERT_EQ(r.fixes.size(), 3u);
    EXPECT_NEAR(r.fixes[2].latitude, 39.9 + 0.02 / 60, 1e-9);
    EXPECT_NEAR(r.fixes[2].longitude, 116.3, 1e-9);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].kind, LocationFailureKind::kEnded);
    EXPECT_EQ(src.GetCounts().badChecksum, 1);
}

TEST(NmeaFileSource, PacedByTheSentencesTimes) {
    ManualClockScope clock(1000000);
    TempDir dir;
    WriteFileText(dir.file("a.nmea"), Rmc("080910.00", "3954.00000") + Rmc("080912.00", "3954.01000"));
    SourceRecorder r;
    NmeaFileSource src(dir.file("a.nmea"), true);
    ASSERT_TRUE(src.Start(&r));
    ASSERT_TRUE(r.WaitFixes(1));
    // The process clock stands still meanwhile, so this real pause gives a source that ignored the
    // pacing time to show its second fix.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(r.fixes.size(), 1u);  // the second is due 2 s later on the process clock
    ProcessClock::Advance(2000);
    ASSERT_TRUE(r.WaitFixes(2));
    src.Stop();
}

TEST(NmeaFileSource, MissingFileFolderOrFifoIsAFailure) {
    TempDir dir;
    const std::string fifo = dir.file("fifo.nmea");
    // Opening a FIFO for reading normally blocks until a writer comes, and there is none here, so
    // the source must refuse it without getting stuck.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Columns: the path, the reason said after it.
    const std::pair<std::string, std::string> cases[] = {
        {dir.file("none.nmea"), "No such file or directory"},
        {dir.path(), "a folder, not a regular file"},
        {fifo, "a FIFO, not a regular file"},
    };
    for (const auto& [path, reason] : cases) {
        SourceRecorder r;
        NmeaFileSource src(path, false);
        // Start succeeds even for a path that cannot be read; the reason comes only through the
        // delegate.
        ASSERT_TRUE(src.Start(&r));
        ASSERT_TRUE(r.WaitFailure());
        src.Stop();
        EXPECT_EQ(r.failures[0].kind, LocationFailureKind::kOpen) << path;
        EXPECT_EQ(r.failures[0].message, path + ": " + reason);
        EXPECT_TRUE(r.fixes.empty());
    }
}

TEST(GpsdSource, ReportsOfTheDaemon) {
    GpsdServer server;
    ASSERT_GT(server.port(), 0);
    SourceRecorder r;
    GpsdSource src("127.0.0.1", std::to_string(server.port()));
    ASSERT_TRUE(src.Start(&r));
    ASSERT_TRUE(server.WaitWatching(60000));
    // Mode 1 must be dropped: if it were delivered, fixes[0] would be the point 0, 0 and the count
    // 2.
    server.Send(GpsdServer::Tpv(1, 0, 0));  // no fix
    server.Send(GpsdServer::Tpv(3, 39.9, 116.3, 12.5, 45.0, "2024-01-01T00:00:02.500Z"));
    ASSERT_TRUE(r.WaitFixes(1));
    server.CloseClient();
    ASSERT_TRUE(r.WaitFailure());
    src.Stop();
    ASSERT_EQ(r.fixes.size(), 1u);
    const LocationFix& f = r.fixes[0];
    EXPECT_NEAR(f.latitude, 39.9, 1e-9);
    EXPECT_NEAR(f.longitude, 116.3, 1e-9);
    EXPECT_DOUBLE_EQ(f.speed, 12.5);
    EXPECT_DOUBLE_EQ(f.course, 45.0);
    EXPECT_DOUBLE_EQ(f.horizontalAccuracy, 6.0);
    EXPECT_DOUBLE_EQ(f.verticalAccuracy, 8.0);
    EXPECT_TRUE(f.hasAltitude);
    // 1704067200 s is midnight UTC on 2024-01-01; the 2.5 s of the report add 2500 ms, so the
    // fraction must survive parsing.
    EXPECT_EQ(f.utcMs, 1704067202500LL);
    EXPECT_EQ(r.failures[0].kind, LocationFailureKind::kConnection);
}

TEST(GpsdSource, RefusedConnectionIsAFailure) {
    int port = 0;
    {
        GpsdServer gone;  // a port that was free a moment ago and is closed now
        port = gone.port();
    }
    SourceRecorder r;
    GpsdSource src("127.0.0.1", std::to_string(port));
    ASSERT_TRUE(src.Start(&r));
    ASSERT_TRUE(r.WaitFailure());
    src.Stop();
    // A refused connection is kConnect; one that was made and then lost is kConnection.
    EXPECT_EQ(r.failures[0].kind, LocationFailureKind::kConnect);
}

TEST(GpsdSource, StopsWhileTheDaemonSaysNothing) {
    GpsdServer server;
    SourceRecorder r;
    GpsdSource src("127.0.0.1", std::to_string(server.port()));
    ASSERT_TRUE(src.Start(&r));
    ASSERT_TRUE(server.WaitWatching(60000));
    // The daemon stays connected and silent: Stop must not wait for it (the
    // bound only stops a hang).
    auto stopped = std::async(std::launch::async, [&src] { src.Stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // A stop that was asked for is not reported as a lost connection.
    EXPECT_TRUE(r.failures.empty());
}

TEST(GpsdSource, AListenerThatSaysNothingIsNoDaemon) {
    // The system takes the connection into the backlog; nothing is ever
    // accepted or written.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The zeroed port lets the system pick a free one, which getsockname reads back after bind.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), len), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    SourceRecorder r;
    GpsdSource src("127.0.0.1", std::to_string(ntohs(a.sin_port)));
    ASSERT_TRUE(src.Start(&r));
    ASSERT_TRUE(r.WaitFailure());
    src.Stop();
    close(fd);
    // The connect itself succeeds through the backlog, so the silence counts as a failed
    // connection and not as a failed connect. The test takes about 5 s of real time.
    EXPECT_EQ(r.failures[0].kind, LocationFailureKind::kConnection);
    EXPECT_NE(r.failures[0].message.find("sent nothing within 5 s"), std::string::npos) << r.failures[0].message;
    EXPECT_TRUE(r.fixes.empty());
}

TEST(GpsdSource, Addresses) {
    std::string h, p;
    EXPECT_TRUE(GpsdSource::ParseAddress("127.0.0.1:2947", &h, &p));
    EXPECT_EQ(h, "127.0.0.1");
    EXPECT_EQ(p, "2947");
    // The brackets keep the colons of an IPv6 address apart from the one before the port, and are
    // stripped from the host.
    EXPECT_TRUE(GpsdSource::ParseAddress("[::1]:2947", &h, &p));
    EXPECT_EQ(h, "::1");
    // 0 and 65536 lie just outside the valid ports, and an empty host is refused here.
    for (const char* bad : {"host:", "host:0", "host:65536", "host:x1", ":12"})
        EXPECT_FALSE(GpsdSource::ParseAddress(bad, &h, &p)) << bad;
}

}  // namespace
