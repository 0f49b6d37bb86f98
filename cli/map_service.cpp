// `tamor-navi map-service`: the stand-in map data service on 127.0.0.1,
// answering unit requests from a generated region, for trying
// `tamor-navi mapdata view --online` by hand. Runs until SIGINT or SIGTERM.
#include <cstdio>
#include <string>

#include "cli/Command.h"
#include "cli/LoopbackService.h"
#include "cli/Options.h"
#include "devkit/standin/StandInMapDataService.h"

namespace tamor_cli {

namespace {

// RunMapService checks the ranges named here, apart from size and seed, which go through
// RegionOption. The defaults in the texts repeat the initial values there and have to be changed
// together with them.
OptionSpec MapServiceSpec() {
    OptionSpec s("map-service", "serve the stand-in map data service's units on 127.0.0.1 (until SIGINT or SIGTERM)");
    s.Value("size", "S", "region size: tiny (default), city or province")
        .Value("seed", "N", "region seed (default 1)")
        .Value("version", "V", "the data version of every unit, 0 to 2147483647 (default 1)")
        .Value("port", "P", "the port to listen on, 0 to 65535 (default 0: any free port)")
        .Value("drip", "BYTES,MS", "write every answer in pieces of BYTES with MS milliseconds after each")
        .Value("cver", "N", "the street-view version of the \"?qt=ver\" reply (default 1)")
        .Value("rver", "N", "its \"rver\" (default 1)")
        .Value("ssd", "N", "its \"ssd\" (default 1)")
        .Flag("checkcode", "give every traffic tile reply a \"CheckCode\" header (the MD5 of its body)")
        .Value("fail", "N", "answer the N-th request with 503, 1 to 2147483647")
        .Flag("fail-traffic", "answer every traffic request (vtra, hisvtra, etra) with 503")
        .Notes(
            "Answers \"?qt=vUnit\" (base units, format 1000), \"?qt=vBak\" and \"?qt=vLab\" (background and\n"
            "label units, format 2000) under any path with the generated region's units: a full record\n"
            "when the version asked differs from V, -2 when it equals it, -1 for a unit without content.\n"
            "\"?qt=vCity&c=ID\" (also \"&t=bak\", \"&t=lab\") answers the city's offline package as\n"
            "`mapdata gen` writes it, with its check text in the \"CheckCode\" header; \"?qt=ver\" the\n"
            "configuration versions, \"?qt=vVer\" an empty object, \"?qt=vcfg\" the street-view areas.\n"
            "Answers the traffic service too: \"?qt=vtra&idv=KEYS\" (tile records at the present time,\n"
            "the geometry only for keys whose geometry version is not 1), \"?qt=hisvtra&week=W&hour=H\"\n"
            "(the statuses of week day W at hour H) and \"?qt=etra&c=CITY[&time=T]\" (the city's traffic\n"
            "events), and the imagery service behind its relay: \"?qt=rg&url=WRAPPED\" with WRAPPED asking\n"
            "\"?type=rawsate&l=L&c=COL_ROW,...\" answers one satellite item per key (a JPEG over a city with\n"
            "imagery, size 0 elsewhere, -1 outside the world). The street-view service: \"?qt=proad&id=\n"
            "COL_ROW&l=L\" the street-road tile as a PNG (404 with an empty body outside every street-view\n"
            "area) and \"?qt=qmdata&bx=&by=&tx=&ty=&action=2\" the count of street-view points in the\n"
            "rectangle (\"ptcnt\"); the panoramas: \"?qt=qsdata&x=X&y=Y&action=0|1\" the id or the\n"
            "description of the panorama nearest the point within 500 units (else \"error\" 404),\n"
            "\"?qt=sdata&sid=A;B\" the known ids' descriptions, \"?qt=pdata&pos=ROW_COL&z=L&sid=ID\" the\n"
            "tile's JPEG (404 with an empty body for an unknown one). Every answer honours Range (206),\n"
            "gzip when asked.\n"
            "Prints one line per request: the method and target, the query kind, the units or items\n"
            "named and the status.");
    return s;
}

// Checks the options, generates the region, sets the service up and then blocks in ServeOnLoopback
// until the run ends. Nothing is listening while the region is being generated.
int RunMapService(const Args& a) {
    const OptionSpec spec = MapServiceSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    std::string size;
    uint64_t seed = 1;
    // Fills size and seed for both the message and Load below. A result of 0 or more is the exit
    // code of a usage error; a negative one means go on.
    if (int r = RegionOption(spec, a, &size, &seed); r >= 0) return r;
    // Port 0 leaves the choice of a free port to the system. The numbers are read as long long and
    // narrowed after their range is checked.
    long long version = 1, port = 0;
    if (a.Has("version") && !ParseInteger(a.Get("version"), 0, 2147483647, &version))
        return UsageError(spec, "--version takes 0 to 2147483647");
    if (a.Has("port") && !ParseInteger(a.Get("port"), 0, 65535, &port))
        return UsageError(spec, "--port takes 0 to 65535");
    // The two arrays run in parallel, and SetConfigVersion below gets the values in this same
    // order: cver, rver, ssd. An option that is not given leaves its place at 1.
    long long versions[3] = {1, 1, 1};
    const char* versionNames[3] = {"cver", "rver", "ssd"};
    for (int i = 0; i < 3; ++i)
        if (a.Has(versionNames[i]) && !ParseInteger(a.Get(versionNames[i]), 0, 2147483647, &versions[i]))
            return UsageError(spec, std::string("--") + versionNames[i] + " takes 0 to 2147483647");
    // Fields that are not set below keep the defaults of the options type, which is what happens
    // to the drip and fail fields when their options are absent.
    tamor_devkit::StandInServiceOptions options;
    options.checkCode = a.Has("checkcode");
    if (a.Has("drip")) {
        long long dripBytes = 0, dripMs = 0;
        const std::string d = a.Get("drip");
        const std::size_t comma = d.find(',');
        // "1024,50" gives pieces of 1024 bytes with 50 ms after each. The size must be at least 1,
        // as pieces of 0 bytes would make no progress, while a pause of 0 is allowed. The npos
        // test comes first because the two substr calls depend on comma.
        if (comma == std::string::npos || !ParseInteger(d.substr(0, comma), 1, 1 << 30, &dripBytes) ||
            !ParseInteger(d.substr(comma + 1), 0, 60000, &dripMs))
            return UsageError(spec, "--drip takes BYTES,MS: 1 to 1073741824 bytes, 0 to 60000 ms");
        options.dripBytes = static_cast<size_t>(dripBytes);
        options.dripDelayMs = static_cast<int>(dripMs);
    }
    if (a.Has("fail")) {
        long long n = 0;
        // Counting starts at 1, so 1 makes the first request fail. 0 is refused here and cannot be
        // used to turn the option off.
        if (!ParseInteger(a.Get("fail"), 1, 2147483647, &n)) return UsageError(spec, "--fail takes 1 to 2147483647");
        options.failRequest = static_cast<int>(n);
    }
    options.failTraffic = a.Has("fail-traffic");

    std::fprintf(stderr, "map-service: generating the %s region (seed %llu)\n", size.c_str(),
                 static_cast<unsigned long long>(seed));
    // Must outlive ServeOnLoopback, since Attach ties the server to this object.
    tamor_devkit::StandInMapDataService service;
    std::string error;
    if (!service.Load(size, seed, &error)) {
        std::fprintf(stderr, "map-service: %s\n", error.c_str());
        return 1;
    }
    // Versions, options and logger are set before the server starts, so the first request already
    // sees them.
    service.SetDataVersion(static_cast<int32_t>(version));
    service.SetConfigVersion(static_cast<int>(versions[0]), static_cast<int>(versions[1]),
                             static_cast<int>(versions[2]));
    service.SetOptions(options);
    service.SetLogger([](const tamor_devkit::ReceivedRequest& r, int status, int units) {
        // Finds the query kind for the log. In "/?qt=vUnit&x=1" q is 2 and the '&' is at 10, so 10
        // - 2 - 3 = 5 characters from place 5 give "vUnit". Without a later '&' the count is a
        // huge unsigned number and substr stops at the end of the text. A target without "qt=" is
        // logged as "-".
        const std::size_t q = r.target.find("qt=");
        const std::string qt = q == std::string::npos ? "-" : r.target.substr(q + 3, r.target.find('&', q) - q - 3);
        // Method, target and query kind come from the client, so they go through
        // PrintableRequestText before they reach the terminal.
        const std::string method = tamor_devkit::PrintableRequestText(r.method);
        std::printf("%s %s\n%s %s: %d units, %d\n", method.c_str(),
                    tamor_devkit::PrintableRequestText(r.target).c_str(), method.c_str(),
                    tamor_devkit::PrintableRequestText(qt).c_str(), units, status);
        // Output to a pipe or a file is buffered in blocks. Without the flush a reader would see
        // requests long after they were answered.
        std::fflush(stdout);
    });
    // The cast keeps the value because --port was checked against 65535. The callback attaches the
    // service to the server that ServeOnLoopback made.
    const int r = ServeOnLoopback("map-service", static_cast<uint16_t>(port), [&](tamor_devkit::LoopbackHttpServer& s) {
        service.Attach(s);
        // The address comes from the server and not from --port, as 0 does not tell which port was
        // chosen. The flush lets a script that waits for this line go on at once.
        std::printf("map service on %s\n", s.url("/").c_str());
        std::fflush(stdout);
    });
    // A failure to serve becomes the exit code, and the count is left out.
    if (r != 0) return r;
    // Printed after serving has ended, so the count covers the whole run.
    std::printf("answered %d requests\n", service.answered());
    return 0;
}

TamorCommand mapServiceCmd("map-service", MapServiceSpec, RunMapService);

}  // namespace

}  // namespace tamor_cli
