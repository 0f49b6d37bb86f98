// A city's offline package downloaded over loopback by the package manager
// (one client of the pool, parallel byte ranges, streamed into "_seg",
// renamed "_svc") and imported (check text over the file, the record
// written, the file installed), against reading the same bytes from a
// plain socket and one MD5 over them. Prints ms per package, the ratio and
// the throughput.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "devkit/net/LoopbackHttpServer.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/vmap/QVMDDataVMP.h"
#include "platform/dispatch/MainQueue.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/CityMapPackage.h"
#include "tools/datagen/RegionModel.h"
#include "vi/com/util/MD5.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVString;

// Each check has its own step number, 1 to 13, so the printed one leads straight to the place that
// gave up. Some of them sit inside the timed loops.
[[noreturn]] void Fail(int where) {
    std::fprintf(stderr, "map_download_bench: set-up step %d failed\n", where);
    std::abort();
}

// One instance serves both benchmarks and main. city and package belong together: the download
// asks for city, while the server hands out package whatever id is asked for.
struct Data {
    std::string dir;
    tamor_datagen::Catalog catalog;
    int city = 0;
    std::string package;
    tamor_devkit::LoopbackHttpServer server;
};

// The largest city of the generated city-size region, its package served
// with ranges and its check code.
Data& TheData() {
    // The first caller pays for the set-up, before its timed loop. The object is never deleted, so
    // the server keeps answering until the process ends.
    static Data* d = [] {
        auto* out = new Data;
        if (out->server.error() != 0) {
            std::fprintf(stderr, "map_download_bench: %s\n", out->server.failure().c_str());
            std::abort();
        }
        out->dir = std::string(TAMOR_BENCH_DATA_DIR) + "/map_download";
        std::filesystem::remove_all(out->dir);
        for (const char* sub : {"cfg", "vmp", "tmp", "import"})
            std::filesystem::create_directories(out->dir + "/" + sub);
        tamor_datagen::RegionModel model;
        if (!tamor_datagen::GenerateRegion("city", 7, &model)) Fail(1);
        std::string error;
        if (!tamor_datagen::BuildCatalog(model, &out->catalog, &error)) Fail(2);
        if (!tamor_datagen::WriteCatalogFiles(out->catalog, out->dir + "/cfg", &error)) Fail(3);
        const tamor_datagen::MapUnitSource source(model);
        for (const auto& p : out->catalog.country.children)
            for (const auto& c : p.children) {
                std::vector<unsigned char> bytes;
                if (!tamor_datagen::BuildCityMapPackage(source, tamor_datagen::CatalogCityPackageSpec(c), &bytes,
                                                        &error))
                    Fail(4);
                // Strictly larger, so the first city wins a tie: sizes 5, 9, 9 keep the second.
                if (bytes.size() > out->package.size()) {
                    out->package.assign(bytes.begin(), bytes.end());
                    out->city = c.id;
                }
            }
        const std::string package = out->package;
        out->server.setHandler([package](const tamor_devkit::ReceivedRequest& r) {
            tamor_devkit::HttpReply reply = r.target.find("qt=vCity") != std::string::npos
                                                ? tamor_devkit::HttpReply::Ok(package)
                                                : tamor_devkit::HttpReply::Ok("{}");
            reply.ranges = true;
            if (r.target.find("qt=vCity") != std::string::npos) reply.checkCode = package.substr(0, 32);
            return reply;
        });
        const CVString host(("127.0.0.1:" + std::to_string(out->server.port())).c_str());
        for (int s = 0; s < CQVDBUrl::kHostCount; ++s) CQVDBUrl::SetHost(s, host);
        return out;
    }();
    return *d;
}

struct Done : _tamor_vi::CVMsgObserver {
    int complete = 0;
    int Update(unsigned int msgId, unsigned int p1, int) override {
        if (msgId == kQVMPMsgOfflineData && p1 == kQVMPSubComplete) ++complete;
        return 0;
    }
};

void BM_DownloadAndImport(benchmark::State& state) {
    Data& d = TheData();
    // The registry is shared by the process and the library may call this function several times,
    // so each call starts from an empty registry and leaves an empty one behind.
    CVComponentRegistry::UnregisterAll();
    CVComponentRegistry::Register(CVString(kHttpClientPoolName), CreateHttpClientPoolInstance);
    _tamor_vi::CVMsg::Init();
    _tamor_vi::CVHttpClient::StartSocketManager();
    Done done;
    _tamor_vi::CVMsg::AttachMsgObserver(kQVMPMsgOfflineData, &done);
    {
        // Destruction runs backwards: vmp first, then the buffer and the catalogue it was given
        // pointers to. The enclosing braces end all three before the observer is detached and the
        // registry emptied.
        CQVDCCatalog catalogue;
        auto folder = [&](const char* sub) { return CVString((d.dir + "/" + sub + "/").c_str()); };
        if (!catalogue.Init(folder("cfg"), folder("vmp"), folder("tmp"))) Fail(5);
        CQVDBBuffer buffer;
        CQVMDDataVMP vmp;
        if (!vmp.Init(folder("vmp"), folder("import"), &catalogue, &buffer, 16)) Fail(6);
        // Runs the main queue in short turns until the condition holds or 60 seconds have passed.
        // The condition is tested once more after the loop, so one met during the last turn is not
        // reported as a timeout.
        auto pump = [&](const std::function<bool()>& until) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!until() && std::chrono::steady_clock::now() < end) tamor_platform::MainQueue::RunUntil(until, 5);
            if (!until()) Fail(7);
        };
        // Lets the start-up traffic finish so that it is not timed with the first download. The
        // request count is tested as well because a client that has not sent anything yet is also
        // not busy.
        pump([&] { return !vmp.client->IsBusy() && d.server.requestCount() >= 2; });
        for (auto _ : state) {
            state.PauseTiming();
            // Each iteration must begin without the city, as the previous one left it installed.
            // The removal and the reset stay outside the timing, and the reset has to come before
            // StartDownload or an early completion would be wiped out.
            vmp.RemoveCityData(d.city, 0);
            done.complete = 0;
            state.ResumeTiming();
            if (!vmp.StartDownload(d.city)) Fail(8);
            pump([&] { return done.complete == 1; });
            if (!vmp.ImportPackages(0, 0)) Fail(9);
            CQVDCUserdatRecord* r = catalogue.userdat.FindById(d.city);
            // Without this check an import that installed nothing would count as a very fast one.
            if (!r || r->local.state != QVDC_STATE_INSTALLED) Fail(10);
        }
        // Runs the work still queued while vmp and the catalogue exist; after the closing brace a
        // task that refers to them would touch destroyed objects.
        tamor_platform::MainQueue::RunPending();
    }
    _tamor_vi::CVMsg::DetachAllMsgObserver(&done);
    CVComponentRegistry::UnregisterAll();
    state.counters["package bytes"] = static_cast<double>(d.package.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.package.size()));
}
// Much of the time goes into waiting for the transfer, so wall-clock time is used in place of the
// calling thread's CPU time.
BENCHMARK(BM_DownloadAndImport)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes from one plain GET on a socket, read to the end, and one
// MD5 over them.
void BM_SocketReadAndMd5(benchmark::State& state) {
    Data& d = TheData();
    std::vector<char> answer;
    char digest[33];
    for (auto _ : state) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(d.server.port());
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) Fail(11);
        // Connection: close makes the end of the stream the end of the answer, which the read loop
        // below relies on to stop.
        const std::string get = "GET /?qt=vCity HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (write(fd, get.data(), get.size()) != static_cast<ssize_t>(get.size())) Fail(12);
        answer.clear();
        char piece[65536];
        ssize_t n = 0;
        while ((n = read(fd, piece, sizeof piece)) > 0) answer.insert(answer.end(), piece, piece + n);
        close(fd);
        if (answer.size() < d.package.size()) Fail(13);
        // The headers are not parsed: the body is taken as the last package.size() bytes. With
        // 1,200 bytes read and a 1,000-byte package it starts at offset 200. This holds as long as
        // the server sends nothing after the body.
        const char* body = answer.data() + (answer.size() - d.package.size());
        _tamor_vi::MD5().HexDigest(digest, body, static_cast<int>(d.package.size()));
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.package.size()));
}
BENCHMARK(BM_SocketReadAndMd5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    tamor_bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    tamor_bench::PrintRatios(reporter, {{"BM_DownloadAndImport", "BM_SocketReadAndMd5"}}, "ms per package", 1000);
    const double bytes = static_cast<double>(TheData().package.size());
    for (const char* name : {"BM_DownloadAndImport", "BM_SocketReadAndMd5"}) {
        const double ns = reporter.Ns(name);
        // A benchmark without a time is skipped, which also avoids a division by zero. For
        // 20,000,000 bytes in 50 ms, ns / 1e9 is 0.05 s and the line shows 400.0 MB/s.
        if (ns > 0) std::printf("%-24s %10.1f MB/s (%.0f bytes a package)\n", name, bytes / (ns / 1e9) / 1e6, bytes);
    }
    benchmark::Shutdown();
    return 0;
}
