// `tamor-navi data-service`: the stand-in data update service and data
// file server on 127.0.0.1, serving a package tree that `datamgr packages`
// wrote, for trying `datamgr check`, `download` and `app` by hand. Prints
// one line per request it answers; runs until SIGINT or SIGTERM.
#include <cstdio>
#include <mutex>
#include <string>

#include "cli/Command.h"
#include "cli/LoopbackService.h"
#include "devkit/net/LoopbackHttpServer.h"
#include "devkit/standin/StandInDataService.h"

namespace tamor_cli {

namespace {

// Checks the whole command line first, loads the package tree into the service, then hands control
// to ServeOnLoopback, whose callback attaches the service to the server and prints the address
// line. The fault, the rate and the logger are all put on the service before serving starts. The
// logger and the address line share one mutex, so their output does not mix. The closing count is
// printed only when serving ends with status 0.
OptionSpec DataServiceSpec() {
    OptionSpec s("data-service",
                 "serve the stand-in data update service and file server on 127.0.0.1 (until SIGINT or SIGTERM)");
    s.Value("packages", "OUT", "the package tree written by datamgr packages")
        .Value("port", "P", "the port to listen on, 0 to 65535 (default 0: any free port)")
        .Value("rate", "KB/S", "send file bodies at about this many KiB a second, 1 to 1048576 (default: at once)")
        .Value("fail-files", "FAULT",
               "answer every file request with FAULT: html (200, a login page as text/html), error (500) or cut "
               "(the connection closed at the middle of the file, so that a resume gets no further)")
        .Notes(
            "The first line names the service's URL: URL/update is the update service, URL/navi-vok/ the\n"
            "data file server. Then one line per request: method, target and Range.\n");
    return s;
}

int RunDataService(const Args& a) {
    const OptionSpec spec = DataServiceSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    const std::string dir = a.Get("packages");
    if (dir.empty()) return UsageError(spec, "no package tree given (--packages OUT)");
    long long port = 0;
    if (a.Has("port") && !ParseInteger(a.Get("port"), 0, 65535, &port))
        return UsageError(spec, "--port takes 0 to 65535");

    // The option refuses 0, so 0 reaches SetRate only when --rate is absent and means sending at
    // once.
    long long rate = 0;
    if (a.Has("rate") && !ParseInteger(a.Get("rate"), 1, 1048576, &rate))
        return UsageError(spec, "--rate takes 1 to 1048576 (KiB a second)");

    tamor_devkit::StandInDataService service;
    if (a.Has("fail-files")) {
        using tamor_devkit::DataFault;
        const std::string f = a.Get("fail-files");
        if (f != "html" && f != "error" && f != "cut") return UsageError(spec, "--fail-files takes html, error or cut");
        // The check above leaves three values, so the last arm can only be "cut".
        service.AddFileFault(f == "html" ? DataFault::kHtml : f == "error" ? DataFault::kError : DataFault::kCutHalf);
    }
    service.SetRate(static_cast<int>(rate));
    std::string error;
    // A tree that does not load gives exit status 1, not a usage error: the command line itself
    // was well formed.
    if (!service.Load(dir, &error)) {
        std::fprintf(stderr, "tamor-navi data-service: %s\n", error.c_str());
        return 1;
    }
    // The logger keeps a reference to this mutex, so it has to live as long as requests can be
    // logged.
    std::mutex printing;
    service.SetLogger([&printing](const tamor_devkit::ReceivedRequest& r, int status) {
        std::lock_guard<std::mutex> hold(printing);
        // The Range part is left out when the header is empty. With "bytes=100-" and status 206 a
        // line reads "GET /x Range: bytes=100- -> 206".
        const std::string range = r.header("Range");
        std::printf("%s %s%s%s -> %d\n", tamor_devkit::PrintableRequestText(r.method).c_str(),
                    tamor_devkit::PrintableRequestText(r.target).c_str(),
                    range.empty() ? "" : " Range: ", tamor_devkit::PrintableRequestText(range).c_str(), status);
        // Without the flush, lines sent to a pipe or a file would sit in the buffer while the
        // service runs.
        std::fflush(stdout);
    });

    const int r = ServeOnLoopback(
        "tamor-navi data-service", static_cast<uint16_t>(port), [&](tamor_devkit::LoopbackHttpServer& server) {
            // The service gets its server only here, so its URLs are read after this call.
            service.Attach(server);
            std::lock_guard<std::mutex> hold(printing);
            std::printf("data service on %s (update service %s, files %s)\n", service.BaseUrl().c_str(),
                        service.UpdateUrl().c_str(), service.FileServerUrl().c_str());
            std::fflush(stdout);
        });
    if (r != 0) return r;
    std::printf("answered %d requests\n", service.answered());
    return 0;
}

TamorCommand dataServiceCmd("data-service", DataServiceSpec, RunDataService);

}  // namespace

}  // namespace tamor_cli
