// `tamor-navi info-service`: the stand-in information services of the About
// and feedback pages on 127.0.0.1 (the store's version lookup and the
// feedback service), for `tamor-navi app --info-service` and trying by
// hand. Prints one JSON line per request; runs until SIGINT or SIGTERM.
#include <cstdio>
#include <mutex>
#include <string>

#include "cli/Command.h"
#include "cli/LoopbackService.h"
#include "devkit/net/LoopbackHttpServer.h"
#include "devkit/standin/StandInInfoService.h"

namespace tamor_cli {

namespace {

OptionSpec InfoServiceSpec() {
    OptionSpec s("info-service",
                 "serve the stand-in version lookup and feedback service on 127.0.0.1 (until SIGINT or SIGTERM)");
    s.Value("port", "P", "the port to listen on, 0 to 65535 (default 0: any free port)")
        .Value("version", "V", "the version the lookup reports (default: none, an empty result list)")
        .Value("errno", "N", "the feedback service's answer {\"errno\":N} (default 0: accepted)")
        .Value("reply", "TEXT", "the feedback service's whole answer instead (excludes --errno)")
        .Notes(
            "The first line names the address; `tamor-navi app --info-service 127.0.0.1:PORT` uses it.\n"
            "\"/lookup?&id=ID\" is answered with {\"results\":[{\"version\":V}]}, \"/mis/reactor/suggest?&...\"\n"
            "with {\"errno\":N} (or TEXT), anything else with 404. Then one JSON line per request:\n"
            "{\"path\":...,\"fields\":{...},\"status\":N} with the fields of its query string decoded.\n");
    return s;
}

int RunInfoService(const Args& a) {
    const OptionSpec spec = InfoServiceSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    // Both values stay 0 when their option is absent, which gives the defaults named in the help.
    long long port = 0, errnoValue = 0;
    if (a.Has("port") && !ParseInteger(a.Get("port"), 0, 65535, &port))
        return UsageError(spec, "--port takes 0 to 65535");
    if (a.Has("errno") && a.Has("reply")) return UsageError(spec, "--errno and --reply exclude each other");
    // Both bounds fit an int, so the cast passed to SetErrno below loses nothing.
    if (a.Has("errno") && !ParseInteger(a.Get("errno"), -2147483647LL, 2147483647LL, &errnoValue))
        return UsageError(spec, "--errno takes a whole number");
    // SetVersion below gets the option's text whether or not it was given, so an explicit empty
    // version is refused here.
    if (a.Has("version") && a.Get("version").empty()) return UsageError(spec, "--version: the version is empty");

    tamor_devkit::StandInInfoService service;
    service.SetVersion(a.Get("version"));
    service.SetErrno(static_cast<int>(errnoValue));
    if (a.Has("reply")) service.SetReply(a.Get("reply"));
    // The logger and the start callback both hold this by reference, so it must outlive the
    // ServeOnLoopback call.
    std::mutex printing;
    service.SetLogger([&printing](const tamor_devkit::InfoRequest& r) {
        std::lock_guard<std::mutex> hold(printing);
        std::printf("%s\n", r.Json().c_str());
        // Output to a pipe or file is block buffered; without the flush a reading program would
        // see the line late.
        std::fflush(stdout);
    });
    return ServeOnLoopback("tamor-navi info-service", static_cast<uint16_t>(port),
                           [&](tamor_devkit::LoopbackHttpServer& server) {
                               service.Attach(server);
                               std::lock_guard<std::mutex> hold(printing);
                               // The port is asked of the server, because with --port 0 the number
                               // given on the command line is not the one in use.
                               std::printf("info service on http://127.0.0.1:%u\n", unsigned{server.port()});
                               std::fflush(stdout);
                           });
}

TamorCommand infoServiceCmd("info-service", InfoServiceSpec, RunInfoService);

}  // namespace

}  // namespace tamor_cli
