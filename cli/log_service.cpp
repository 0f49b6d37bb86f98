// `tamor-navi log-service`: the stand-in log service of the engine's usage
// log on 127.0.0.1, for trying `usage-log upload` by hand. Stores each sound
// upload in the output folder and prints its head and record count; runs
// until SIGINT or SIGTERM.
#include <cstdio>
#include <mutex>
#include <string>

#include "cli/Command.h"
#include "cli/LoopbackService.h"
#include "devkit/net/LoopbackHttpServer.h"
#include "devkit/standin/StandInLogService.h"

namespace tamor_cli {

namespace {

// Checks the options, prepares the upload service, then hands control to ServeOnLoopback, whose
// callback attaches the service to the HTTP server and prints the address to use. Uploads come
// back through the logger as one line each; the logger and the address line share a mutex, so
// their output cannot interleave. Wrong options or an unusable folder end the command before
// anything is served.
OptionSpec LogServiceSpec() {
    OptionSpec s("log-service",
                 "serve the stand-in log service of the usage log on 127.0.0.1 (until SIGINT or SIGTERM)");
    s.Value("port", "P", "the port to listen on, 0 to 65535 (default 0: any free port)")
        .Value("out", "DIR", "the folder the uploaded files are stored in (required; made when missing)")
        .Value("status", "CODE", "the status a sound upload is answered with, 200 to 599 (default 200)")
        .Notes(
            "The first line names the upload address (URL/up). Then one line per request: the stored file,\n"
            "its record count and the document's head, or why it was refused, and the status answered.\n");
    return s;
}

int RunLogService(const Args& a) {
    const OptionSpec spec = LogServiceSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    const std::string out = a.Get("out");
    if (out.empty()) return UsageError(spec, "no output folder given (--out DIR)");
    // The defaults stand unless the option is present. The ranges also make the later casts
    // lossless: 65535 is the largest uint16_t.
    long long port = 0, status = 200;
    if (a.Has("port") && !ParseInteger(a.Get("port"), 0, 65535, &port))
        return UsageError(spec, "--port takes 0 to 65535");
    if (a.Has("status") && !ParseInteger(a.Get("status"), 200, 599, &status))
        return UsageError(spec, "--status takes 200 to 599");

    tamor_devkit::StandInLogService service;
    std::string error;
    if (!service.SetOutput(out, &error)) {
        std::fprintf(stderr, "tamor-navi log-service: %s\n", error.c_str());
        return 1;
    }
    service.SetStatus(static_cast<int>(status));
    // Both callbacks hold this by reference, so it must outlive the serving below.
    std::mutex printing;
    service.SetLogger([&printing](const tamor_devkit::LogUpload& u) {
        std::lock_guard<std::mutex> hold(printing);
        // An empty stored path marks a refusal; one without a file name is shown as "-". Text
        // taken from the request goes through PrintableRequestText before it is printed.
        if (!u.storedPath.empty())
            std::printf("stored %s: %d records, head %s -> %d\n",
                        tamor_devkit::PrintableRequestText(u.storedPath).c_str(), u.records,
                        tamor_devkit::PrintableRequestText(u.head).c_str(), u.status);
        else
            std::printf("refused %s: %s -> %d\n",
                        u.fileName.empty() ? "-" : tamor_devkit::PrintableRequestText(u.fileName).c_str(),
                        tamor_devkit::PrintableRequestText(u.error).c_str(), u.status);
        // Stdout to a pipe or file is block-buffered, so without the flush a reader would not see
        // the line while the service runs.
        std::fflush(stdout);
    });
    const int r = ServeOnLoopback("tamor-navi log-service", static_cast<uint16_t>(port),
                                  [&](tamor_devkit::LoopbackHttpServer& server) {
                                      service.Attach(server);
                                      std::lock_guard<std::mutex> hold(printing);
                                      // The port is asked of the server because with --port 0 the
                                      // option does not tell which one was chosen.
                                      const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
                                      std::printf("log service on %s (upload %s/up)\n", base.c_str(), base.c_str());
                                      std::fflush(stdout);
                                  });
    // A failed run passes its code on and prints no count.
    if (r != 0) return r;
    std::printf("%d uploads stored\n", service.stored());
    return 0;
}

TamorCommand logServiceCmd("log-service", LogServiceSpec, RunLogService);

}  // namespace

}  // namespace tamor_cli
