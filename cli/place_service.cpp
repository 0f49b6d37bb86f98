// `tamor-navi place-service`: the stand-in online place service on
// 127.0.0.1, answering with the offline search over a search data folder,
// for trying `tamor-navi search --online` by hand. Prints one line per
// request target; runs until SIGINT or SIGTERM.
#include <cstdio>
#include <mutex>
#include <string>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/LoopbackService.h"
#include "cli/PathLength.h"
#include "cli/PoiSearch.h"
#include "devkit/net/LoopbackHttpServer.h"
#include "devkit/standin/StandInPlaceService.h"
#include "tools/datagen/SearchDataWriter.h"
#include "vi/vos/vbase/VCMMap.h"

namespace tamor_cli {

namespace {

OptionSpec PlaceServiceSpec() {
    OptionSpec s("place-service", "serve the stand-in place service on 127.0.0.1 (until SIGINT or SIGTERM)");
    s.Value("data", "DIR", "answer with the offline search over the search data in DIR (`searchdata gen`)")
        .Value("port", "P", "the port to listen on, 0 to 65535 (default 0: any free port)")
        .Flag("progress", "say on standard error what is being done, also when it is not a terminal")
        .Notes(
            "The first line names the service's URL, for `search --online URL`. Then one line per request:\n"
            "its target. Place searches, suggestions and the geocoder are answered from the offline data;\n"
            "positions cross as wz09ll degrees.\n");
    return s;
}

// The data folder is checked and loaded before the service starts, so bad data ends the command
// with status 1 and no URL is printed.
int RunPlaceService(const Args& a) {
    const OptionSpec spec = PlaceServiceSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    const std::string dir = a.Get("data");
    if (dir.empty()) return UsageError(spec, "no data folder given (--data DIR)");
    long long port = 0;
    // The range check is what makes the later cast to uint16_t lossless. With 0 the port is not
    // known beforehand, so the URL has to be read from the server itself.
    if (a.Has("port") && !ParseInteger(a.Get("port"), 0, 65535, &port))
        return UsageError(spec, "--port takes 0 to 65535");
    _NE_Search_Config_t config;
    if (!SearchConfig(dir, &config))
        return UsageError(spec, PathTooLongText(dir, navi_engine_search::kSEDataPathUnits - 2));
    std::string why;
    // The whole-data check runs once the folder itself has passed, and why holds the reason of the
    // check that failed.
    if (!CheckInputFolder(dir, &why) || !tamor_datagen::SearchDataWhole(dir, &why)) {
        std::fprintf(stderr, "tamor-navi place-service: %s\n", why.c_str());
        return 1;
    }

    _tamor_vi::CVCMMap::LoadCodePageTables();
    QuietEngineLog quiet(true);
    Progress progress("place-service", a.Has("progress"));
    progress.StartTicking("loading the shared search data");
    tamor_devkit::StandInPlaceService service(config);
    progress.StopTicking();
    // The data must load before anyone is told the service is there.
    if (!service.Ready()) {
        std::fprintf(stderr, "place-service: %s: the search data cannot be loaded: %s\n", dir.c_str(),
                     FailureText("a shared search file is missing or damaged").c_str());
        return 1;
    }
    // Guards standard output between the startup line and the request handler, so that their lines
    // do not mix.
    std::mutex printing;
    const int r =
        ServeOnLoopback("place-service", static_cast<uint16_t>(port), [&](tamor_devkit::LoopbackHttpServer& server) {
            server.setHandler([&](const tamor_devkit::ReceivedRequest& request) {
                // Answered before the lock is taken, so a slow search does not hold up the
                // printing for other requests.
                tamor_devkit::HttpReply reply = service.Answer(request);
                std::lock_guard<std::mutex> hold(printing);
                std::printf("%s\n", tamor_devkit::PrintableRequestText(request.target).c_str());
                // Flushed line by line because standard output is buffered when it goes to a file
                // or a pipe, where lines would otherwise show up late.
                std::fflush(stdout);
                return reply;
            });
            // Takes the same lock as the handler set just above, so a request's line cannot land
            // in the middle of this one.
            std::lock_guard<std::mutex> hold(printing);
            std::printf("place service on %s\n", server.url("/").c_str());
            std::fflush(stdout);
        });
    // A nonzero result is passed on as the exit status without the closing count, which is printed
    // for a run that ended normally.
    if (r != 0) return r;
    std::printf("answered %d requests\n", service.answered());
    return 0;
}

TamorCommand placeServiceCmd("place-service", PlaceServiceSpec, RunPlaceService);

}  // namespace

}  // namespace tamor_cli
