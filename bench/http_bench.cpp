// Loopback throughput of the engine's HTTP client against a plain blocking
// socket read of the same answer from the same server, in the same run:
//   - a 10 MB plain body (one slot),
//   - a 2 MB parallel ranged download (3 slots, 20,480-byte blocks, keep-alive),
//   - a 1 MB body sent gzip-encoded (one slot; the baseline decodes it too).
// The socket manager's worker reads at most 21,504 bytes per slot and pass;
// a pass that moved bytes is followed at once by the next. The ratios and
// rates printed at the end show what that costs against the blocking read.
//
// Last, the CPU time the manager's worker uses in 10 s while the only
// connection is kept alive and idle: it waits in select() and should use
// next to none.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devkit/net/Gzip.h"
#include "devkit/net/LoopbackHttpServer.h"
#include "testsupport/net/HttpEventRecorder.h"
#include "vi/com/http/GZipHelper.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VDNSParser.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VSocket.h"
#include "vi/vos/vsi/VThread.h"

namespace {

using _tamor_vi::CVHttpClient;
using _tamor_vi::CVString;
using tamor_devkit::HttpReply;
using tamor_devkit::LoopbackHttpServer;

constexpr size_t kPlainSize = 10 * 1024 * 1024;
constexpr size_t kRangedSize = 2 * 1024 * 1024;
constexpr size_t kGzipSize = 1024 * 1024;

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

std::string Text(size_t n) {
    std::string s;
    char line[64];
    uint32_t x = 9;
    for (int i = 0; s.size() < n; ++i) {
        x = x * 1103515245u + 12345u;
        std::snprintf(line, sizeof line, "record %d value %08x\n", i, x);
        s += line;
    }
    s.resize(n);
    return s;
}

// One server for the whole run; prebuilt answers keep its own cost low.
struct Fixture {
    LoopbackHttpServer server;
    std::string plain = Pattern(kPlainSize);
    std::string ranged = Pattern(kRangedSize);
    std::string text = Text(kGzipSize);
    std::string plainAnswer, gzipAnswer, gzipMember;

    Fixture() {
        if (server.error() != 0) {
            std::fprintf(stderr, "http_bench: %s\n", server.failure().c_str());
            std::abort();
        }
        _tamor_vi::CVCMMap::LoadCodePageTables();
        _tamor_vi::CVDNSParser::SetResolveFunction(&tamor_test::LoopbackOnlyResolve);
        plainAnswer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(plain.size()) + "\r\n\r\n" + plain;
        gzipMember = tamor_devkit::GzipMember(text);
        gzipAnswer = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                     std::to_string(gzipMember.size()) + "\r\n\r\n" + gzipMember;
        server.setHandler([this](const tamor_devkit::ReceivedRequest& r) {
            HttpReply reply;
            if (r.target == "/plain") {
                reply.raw = plainAnswer;
            } else if (r.target == "/small") {
                reply = HttpReply::Ok("small");
            } else if (r.target == "/gzip") {
                reply.raw = gzipAnswer;
            } else {
                reply = HttpReply::Ok(ranged);
                reply.ranges = true;
                reply.checkCode = "bench";
            }
            return reply;
        });
    }
};

Fixture& F() {
    static Fixture f;
    return f;
}

// Counts the body and wakes the benchmark thread at the end of a request.
class Sink : public CVHttpEventObserver {
public:
    int OnHttpEvent(CVHttpClient*, int id, void*, int length, const HttpEventRecord*) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (id == 1002) raw_ += length;
        if (id == 1003) decoded_ = length;
        if (tamor_test::HttpEventRecorder::IsTerminal(id)) {
            terminal_ = id;
            ended_.notify_all();
        }
        return 0;
    }
    int Wait() {
        std::unique_lock<std::mutex> g(mutex_);
        ended_.wait(g, [&] { return terminal_ != 0; });
        int t = terminal_;
        terminal_ = 0;
        return t;
    }
    long long TakeRaw() {
        std::lock_guard<std::mutex> g(mutex_);
        long long r = raw_;
        raw_ = 0;
        return r;
    }
    long long decoded() {
        std::lock_guard<std::mutex> g(mutex_);
        return decoded_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    int terminal_ = 0;
    long long raw_ = 0;
    long long decoded_ = 0;
};

void RunClient(benchmark::State& state, const std::string& path, int slots, bool keepAlive, size_t expect,
               bool gzip) {
    Fixture& f = F();
    Sink sink;
    CVHttpClient client;
    if (!client.Init(slots, 20480)) {
        state.SkipWithError("no slots");
        return;
    }
    client.SetKeepAlive(keepAlive ? 1 : 0);
    client.SetUseGzip(gzip ? 1 : 0);
    client.AttachHttpEventObserver(&sink);
    CVString url(f.server.url(path).c_str());
    // One untimed request first: it marks network activity before the worker
    // starts (no idle nap) and puts the address into the name cache.
    client.RequestGet(url, 1, 1);
    CVHttpClient::StartSocketManager();
    if (sink.Wait() != 1003) {
        state.SkipWithError("warm-up failed");
        client.UnInit();
        return;
    }
    sink.TakeRaw();
    for (auto _ : state) {
        client.RequestGet(url, 1, 1);
        int end = sink.Wait();
        long long got = gzip ? sink.decoded() : sink.TakeRaw();
        sink.TakeRaw();
        if (end != 1003 || got != static_cast<long long>(expect)) {
            state.SkipWithError("incomplete download");
            break;
        }
    }
    client.UnInit();  // the last socket: the manager's worker stops
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(expect));
}

// GET over one blocking socket; the body bytes read (decoded for gzip).
long long BlockingGet(const std::string& path, const char* range, bool gzip) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(F().server.port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (range) request += std::string("Range: ") + range + "\r\n";
    request += "\r\n";
    ::send(fd, request.data(), request.size(), 0);
    std::string in;
    std::vector<char> buf(1 << 16);
    long long bodyLength = -1;
    size_t headEnd = std::string::npos;
    for (;;) {
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        in.append(buf.data(), static_cast<size_t>(n));
        if (headEnd == std::string::npos && (headEnd = in.find("\r\n\r\n")) != std::string::npos) {
            size_t at = in.find("Content-Length: ");
            bodyLength = at == std::string::npos ? -1 : std::atoll(in.c_str() + at + 16);
            headEnd += 4;
        }
        if (headEnd != std::string::npos && bodyLength >= 0 &&
            in.size() >= headEnd + static_cast<size_t>(bodyLength))
            break;
    }
    ::close(fd);
    if (headEnd == std::string::npos) return -1;
    if (!gzip) return static_cast<long long>(in.size() - headEnd);
    void* out = nullptr;
    unsigned outLength = 0;
    if (!_tamor_vi::GZipHelper::Ungzip(reinterpret_cast<const unsigned char*>(in.data() + headEnd),
                                       static_cast<int>(in.size() - headEnd), &out, &outLength))
        return -1;
    VFREE(out);
    return outLength;
}

void BM_Plain10MB_Client(benchmark::State& s) { RunClient(s, "/plain", 1, false, kPlainSize, false); }
// Each baseline reads its answer once untimed first: the first read of a
// process pays for memory and connections the timed ones find ready.
void BM_Plain10MB_Blocking(benchmark::State& s) {
    BlockingGet("/plain", nullptr, false);
    for (auto _ : s)
        if (BlockingGet("/plain", nullptr, false) != static_cast<long long>(kPlainSize)) s.SkipWithError("short");
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * static_cast<int64_t>(kPlainSize));
}

void BM_Ranged2MB_Client(benchmark::State& s) { RunClient(s, "/ranged", 3, true, kRangedSize, false); }
// The same bytes in the same 20,480-byte ranges, one after another on fresh connections.
void BM_Ranged2MB_Blocking(benchmark::State& s) {
    BlockingGet("/ranged", "bytes=0-20479", false);
    for (auto _ : s) {
        long long total = 0;
        for (size_t at = 0; at < kRangedSize; at += 20480) {
            std::string range = "bytes=" + std::to_string(at) + "-" + std::to_string(at + 20479);
            total += BlockingGet("/ranged", range.c_str(), false);
        }
        if (total != static_cast<long long>(kRangedSize)) s.SkipWithError("short");
    }
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * static_cast<int64_t>(kRangedSize));
}

void BM_Gzip1MB_Client(benchmark::State& s) { RunClient(s, "/gzip", 1, false, kGzipSize, true); }
void BM_Gzip1MB_Blocking(benchmark::State& s) {
    BlockingGet("/gzip", nullptr, true);
    for (auto _ : s)
        if (BlockingGet("/gzip", nullptr, true) != static_cast<long long>(kGzipSize)) s.SkipWithError("short");
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * static_cast<int64_t>(kGzipSize));
}

// CPU time of the socket manager's worker thread, in milliseconds.
double WorkerCpuMs() {
    const void* handle = _tamor_vi::CVSocketMan::GetInstance()->thread.GetHandle();
    clockid_t clock;
    timespec t{};
    if (!handle || pthread_getcpuclockid(*static_cast<const pthread_t*>(handle), &clock) != 0 ||
        clock_gettime(clock, &t) != 0)
        return -1;
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// One kept-alive connection left idle for 10 s.
void BM_IdleKeptAlive10s(benchmark::State& state) {
    Fixture& f = F();
    Sink sink;
    CVHttpClient client;
    if (!client.Init(1, 20480)) {
        state.SkipWithError("no slots");
        return;
    }
    client.SetKeepAlive(1);
    client.AttachHttpEventObserver(&sink);
    client.RequestGet(CVString(f.server.url("/small").c_str()), 1, 1);
    CVHttpClient::StartSocketManager();
    if (sink.Wait() != 1003) {
        state.SkipWithError("request failed");
        client.UnInit();
        return;
    }
    double used = 0;
    for (auto _ : state) {
        const double before = WorkerCpuMs();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        used = WorkerCpuMs() - before;
    }
    state.counters["worker_cpu_ms"] = used;
    state.counters["open_connections"] = f.server.openConnections();
    client.UnInit();
}

BENCHMARK(BM_Plain10MB_Blocking)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_Plain10MB_Client)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Ranged2MB_Blocking)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Ranged2MB_Client)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Gzip1MB_Blocking)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK(BM_Gzip1MB_Client)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_IdleKeptAlive10s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Keeps the real time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0)
                seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    F();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nclient time / blocking-read time (same bytes, same server), and the rates:\n");
    std::printf("  %-32s %10s %14s %14s\n", "", "ratio", "client MB/s", "blocking MB/s");
    const struct {
        const char* what;
        const char* client;
        const char* blocking;
        size_t bytes;
    } pairs[] = {
        {"10 MB plain body", "BM_Plain10MB_Client", "BM_Plain10MB_Blocking", kPlainSize},
        {"2 MB parallel ranged download", "BM_Ranged2MB_Client", "BM_Ranged2MB_Blocking", kRangedSize},
        {"1 MB gzip body", "BM_Gzip1MB_Client", "BM_Gzip1MB_Blocking", kGzipSize},
    };
    for (auto& p : pairs) {
        auto c = reporter.seconds.end(), b = reporter.seconds.end();
        for (auto it = reporter.seconds.begin(); it != reporter.seconds.end(); ++it) {
            if (it->first.rfind(p.client, 0) == 0) c = it;
            if (it->first.rfind(p.blocking, 0) == 0) b = it;
        }
        if (c == reporter.seconds.end() || b == reporter.seconds.end() || b->second <= 0 || c->second <= 0) continue;
        // Bytes of the body as the observer gets it (decoded for gzip), in 10^6 bytes per second.
        std::printf("  %-32s %8.1f x %14.1f %14.1f\n", p.what, c->second / b->second, p.bytes / c->second / 1e6,
                    p.bytes / b->second / 1e6);
    }
    benchmark::Shutdown();
    return 0;
}
