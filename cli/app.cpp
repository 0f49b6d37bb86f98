// `tamor-navi app`: the whole application on generated data, in a window
// when a display is present, else headless, driven by a script of touches
// (by default a tour: the disclaimer, the home screen, the map, favourites,
// landscape, background and foreground). Each shot prints one JSON line.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QNaviInfoConfig.h"
#include "app/shell/AppMain.h"
#include "app/voice/VoiceRecognitionClientImp.h"
#include "cli/Command.h"
#include "cli/EngineLaunch.h"
#include "cli/FirstPoi.h"
#include "cli/MapFolders.h"
#include "cli/OnlinePlanning.h"
#include "cli/Text.h"
#include "engine/guidance/navi_control/src/NaviEngineConfig.h"
#include "engine/guidance/route_plan/RPConfig.h"
#include "engine/guidance/route_plan/online/RouteFactoryOnline.h"
#include "platform/audio/AudioRecorder.h"
#include "platform/device/Device.h"
#include "platform/location/LocationService.h"
#include "platform/ui/ScriptRunner.h"
#include "platform/ui/ScriptedScreen.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowHost.h"
#include "tools/datagen/RouteDataWriter.h"

namespace tamor_cli {

namespace {

using namespace tamor_platform;

// One spelling of the command's name for the option spec, the error lines, the folder checks and
// the registration, so that they cannot drift apart.
constexpr const char* kCommand = "app";

// Handed to the registration as a function and called again by RunApp, so that a usage error is
// reported against the same options the command was registered with.
OptionSpec AppSpec() {
    OptionSpec s(kCommand, "the whole application on generated data, in a window or headless with screenshots");
    DeclareMapFolderOptions(s)
        .Value("library", "DIR", "the Library folder of the key-value stores (default: the platform's)")
        .Value("service", "URL", "the data update service, http://HOST:PORT (default: none)")
        .Value("location", "SOURCE",
               "where the location service reads its fixes for this run, as TAMOR_LOCATION_SOURCE names it "
               "(nmea:FILE, gpsd:HOST:PORT, fix:LON,LAT or none)")
        .Flag("headless", "render offscreen (the default when no display is present)")
        .Flag("window", "show it in a window (needs a display)")
        .Value("screen", "WxH@S", kScreenOptionHelp)
        .Value("script", "FILE", "commands to run, one a line (default: the built-in tour)")
        .Value("screenshot", "DIR", "write the shots as DIR/NAME.png")
        .Flag("dump", "with --screenshot, also write DIR/NAME.json describing the views")
        .Value("mic", "FILE[,FILE...]",
               "the microphone: each recording of the voice page takes the next 16-bit PCM WAV file, then "
               "silence (default: silence)")
        .Value("info-service", "HOST:PORT",
               "the store's version lookup and the feedback service for this run (as `tamor-navi "
               "info-service` serves them; default: the resources' info_service.json)")
        .Value("route-service", "URL",
               "plan online routes through the route service at http://HOST[:PORT][/PATH] (plain HTTP only; as "
               "`tamor-navi route-service` serves it; default: none, and online first plans offline)")
        .Value("route-timeout", "SECONDS",
               "how long the route service may take to answer each try of a request, 1 to 600 s (default: 60; "
               "a plan gives it three tries)")
        .Value("demo-speed", "M/S", "the route demo's speed of simulated guidance, 1 to 500 m/s (default: 20)")
        .Value("device", "NAME",
               "play the spoken prompts on the ALSA device NAME (default: \"default\" in a window, \"null\" "
               "headless; a device that cannot be opened gives way to \"null\")")
        .Value("wav", "FILE",
               "also write the spoken prompts to FILE (16-bit PCM, 22050 Hz mono), on the run's timeline")
        .Notes(
            "With --data DIR the application's data is generated into DIR when it holds none (as appdata gen\n"
            "writes it, of --size and --seed). The script's commands are listed below, with wait-engine,\n"
            "which waits until the launch image or the progress overlay of the engine start is gone (at most\n"
            "120 s). The built-in tour: shot 01-disclaimer, four drags that swipe the first launch's picture\n"
            "guide away, tap-text 同意, shot\n"
            "02-starting (only while the disclaimer is shown), wait-engine, shot 03-home, the map (04-map,\n"
            "its first-use guide tapped away when shown, 05-map-moved after a drag and a pinch), back home\n"
            "(06-home-again), favourites (07-favorites), home in landscape (08-home-landscape), background\n"
            "and foreground, quit. scripts/app/map.txt runs the plain map. Each shot prints one JSON\n"
            "line: {\"step\":NAME,\"pages\":[...],\"orientation\":N}. Push registration reads TAMOR_PUSH_SERVICE and\n"
            "TAMOR_PUSH_TOKEN, the statistics upload TAMOR_STAT_HOST (none: the log stays in the Library folder).\n"
            "With generated data (--data, or --docs as appdata gen writes it) and neither --location nor\n"
            "TAMOR_LOCATION_SOURCE, the phone stands at the region's first POI (fix:LON,LAT, WGS-84). The debug\n"
            "log goes to standard error.\n"
            "Script commands, one a line ('#' starts a comment):\n" +
            std::string(ScriptRunner::Help()));
    return s;
}

// For failures that are not the user's syntax: it prints one line and gives back the exit code 1,
// so a caller can write "return Fail(why)". Wrong options go through UsageError with the spec
// instead.
int Fail(const std::string& why) {
    std::fprintf(stderr, "tamor-navi %s: %s\n", kCommand, why.c_str());
    return 1;
}

// True for a file, a folder or whatever else stat can follow. A dangling link and a path that may
// not be searched count as absent too.
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The script, the screenshots and the window of the run. -1 when they are
// good, else the usage error or 1 after printing why.
int ParseRunOptions(const OptionSpec& spec, const Args& a, AppMainOptions* options) {
    std::string why;
    if (a.Has("script") && !ReadScriptFile(a.Get("script"), &options->script, &why)) return Fail(why);
    // The folder is made here, before the application starts, so that a path that cannot be
    // written ends the run early. RunApp has already refused --dump without --screenshot, so
    // reading dump inside this branch loses nothing.
    if (a.Has("screenshot")) {
        options->shotDir = a.Get("screenshot");
        if (options->shotDir.empty()) return UsageError(spec, "--screenshot: the folder name is empty");
        if (!MakeShotFolder(options->shotDir)) return Fail(options->shotDir + ": cannot create the folder");
        options->dump = a.Has("dump");
    }
    // An explicit --window insists on a display, while the default further down merely prefers
    // one. Because this returns first, windowed can be true only when a display was found.
    if (a.Has("window") && !WindowHost::DisplayAvailable()) return Fail("--window: no display (DISPLAY is not set)");
    if (a.Has("wav") && a.Get("wav").empty()) return UsageError(spec, "--wav: the file name is empty");
    if (a.Has("device") && a.Get("device").empty()) return UsageError(spec, "--device: the device name is empty");
    // Explicitly empty values were refused above, so an empty string reaching AppMain can only
    // come from an option that was not given.
    options->wav = a.Get("wav");
    options->audioDevice = a.Get("device");
    // With a display and neither option the result is true; without a display it is false;
    // --headless makes it false even when a display is there. The two options together were
    // refused before this is called.
    options->windowed = a.Has("window") || (!a.Has("headless") && WindowHost::DisplayAvailable());
    return -1;
}

// --mic: the microphone's recordings, checked now so that a bad file is
// told before the application starts.
int ParseMic(const OptionSpec& spec, const Args& a, std::vector<std::string>* mic) {
    if (!a.Has("mic")) return -1;
    // Splits at commas and keeps the order, which is the order in which the recordings are used.
    // "a.wav,,b.wav" yields an empty name in the middle and is refused; "a.wav," is one file,
    // because getline gives no item after a final comma.
    std::stringstream list(a.Get("mic"));
    for (std::string file; std::getline(list, file, ',');) {
        std::string why;
        // The recorder made here is dropped at once; it is opened just to learn whether the file
        // can be read. For an empty name the test stops before FromWavFile, so why stays empty and
        // the message is chosen by the name.
        if (file.empty() || !AudioRecorder::FromWavFile(file, &why))
            return UsageError(spec, "--mic: " + (file.empty() ? std::string("an empty file name") : why));
        mic->push_back(file);
    }
    return -1;
}

// --info-service HOST:PORT.
int ParseInfoService(const OptionSpec& spec, const Args& a) {
    if (!a.Has("info-service")) return -1;
    const std::string hp = a.Get("info-service");
    const size_t colon = hp.rfind(':');
    // Parsed for the range check alone; the host and port travel on together as the text that was
    // given.
    long long port = 0;
    if (colon == std::string::npos || colon == 0 || hp.find_first_of("/?#@ ") != std::string::npos ||
        !ParseInteger(hp.substr(colon + 1), 1, 65535, &port))
        return UsageError(spec, "--info-service takes HOST:PORT with a port from 1 to 65535");
    QNaviInfoConfig::SetServiceHost(hp);
    return -1;
}

// Each screenshot's line: the pages on the navigation stack and the
// orientation.
void PrintShot(const std::string& name) {
    std::string line = "{\"step\":" + JsonQuoted(name) + ",\"pages\":[";
    const auto& nav = qnavi::QBaseNavigationController::GetInstance();
    // May be null while no window is up. The list of pages then stays empty, and the line is still
    // valid JSON.
    Window* key = Screen::Main().keyWindow();
    bool first = true;
    // When the navigation controller is the root, its whole stack is listed in stack order. With
    // another root, that one controller is named instead, so a shot taken outside the navigation
    // still tells what was on screen.
    if (key && key->rootViewController() == nav) {
        for (const auto& vc : nav->stack()) {
            line += (first ? "" : ",") + JsonQuoted(vc->ClassName());
            first = false;
        }
    } else if (key && key->rootViewController()) {
        line += JsonQuoted(key->rootViewController()->ClassName());
    }
    std::printf("%s],\"orientation\":%d}\n", line.c_str(), Application::Shared().orientation());
    // Standard output is block-buffered when it goes to a pipe; the flush lets a reader see each
    // line while the script is still running.
    std::fflush(stdout);
}

// Goes from options to data to settings to the application. The engine's defaults are set while
// the options are parsed, then the folders and the environment are prepared, and AppMain comes
// last because it runs on all of them.
int RunApp(const Args& a) {
    const OptionSpec spec = AppSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    // The parsing helpers share one convention: a negative result means go on, and a result from 0
    // up is the exit code to return at once.
    if (const int r = ParseInfoService(spec, a); r >= 0) return r;
    if (a.Has("route-service")) {
        // The engine takes the host when it is made.
        std::string host, why;
        // A URL can parse and still hold no host. The reason is empty in that case, which is how
        // the message below tells the two failures apart.
        if (!ParseServiceUrl(a.Get("route-service"), &host, &why) || host.empty())
            return UsageError(spec, "--route-service: " + (why.empty() ? "no host in " + a.Get("route-service") : why));
        navi::CRPConfig::SetDefaultRouteHost(host.c_str());
    }
    if (a.Has("route-timeout")) {
        long long seconds = 0;
        if (!ParseInteger(a.Get("route-timeout"), 1, 600, &seconds))
            return UsageError(spec, "--route-timeout takes whole seconds from 1 to 600");
        // Seconds become milliseconds: the largest value allowed, 600, gives 600000, which fits an
        // int easily.
        navi::CRouteFactoryOnline::SetDefaultTimeOut(static_cast<int>(seconds) * 1000);
    }
    MapFolders folders;
    std::string size;
    uint64_t seed = 1;
    if (const int r = MapFolderOptions(spec, a, &folders, &size, &seed); r >= 0) return r;
    if (!a.Has("data") && (a.Has("size") || a.Has("seed"))) return UsageError(spec, "--size and --seed go with --data");
    if (a.Has("headless") && a.Has("window")) return UsageError(spec, "--headless and --window exclude each other");
    if (a.Has("dump") && !a.Has("screenshot")) return UsageError(spec, "--dump needs --screenshot DIR");
    // Zero stands for "not given". The accepted range starts at 1, so zero cannot be asked for and
    // the test below needs no second look at the option.
    long long demoSpeed = 0;
    if (a.Has("demo-speed") && !ParseInteger(a.Get("demo-speed"), 1, 500, &demoSpeed))
        return UsageError(spec, "--demo-speed takes whole metres a second, 1 to 500");
    // Simulated guidance at that speed: every engine made from now on.
    if (demoSpeed > 0) navi::CNaviEngineConfig::SetDemoSpeedOverride(static_cast<int>(demoSpeed));
    // Keep their defaults without --screen. They are held here and applied by UsePhoneScreen
    // shortly before the start, once the other options have been accepted.
    DisplayInfo display;
    int orientation = kPortrait;
    std::string screenWhy;
    if (a.Has("screen") && !ParseScreenText(a.Get("screen"), &display, &orientation, &screenWhy))
        return UsageError(spec, "--screen: " + screenWhy);
    AppMainOptions options;
    if (a.Has("service")) {
        // The data manager's two addresses, set before the engine starts.
        std::string why;
        if (!SetDataService(a.Get("service"), &why)) return UsageError(spec, "--service: " + why);
    }
    if (const int r = ParseRunOptions(spec, a, &options); r >= 0) return r;
    std::vector<std::string> mic;
    if (const int r = ParseMic(spec, a, &mic); r >= 0) return r;
    // Empty means that nobody has said where the phone stands. PrepareAppData gets its address and
    // may fill it in; if it is still empty afterwards, the variable in the environment is left as
    // it was.
    std::string location;
    if (a.Has("location")) {
        location = a.Get("location");
        std::string why;
        if (!tamor_platform::LocationService::CheckSource(location, &why))
            return UsageError(spec, "--location: " + why);
    }

    // The stores of the Library folder are written as the tour goes: one
    // that cannot hold them is said before the tour, not lost after it.
    if (a.Has("library") && !CheckOutputFolder(kCommand, a.Get("library"))) return 1;

    // The application's data: generated into an empty --data folder; the
    // phone stands at the data's first POI unless told otherwise.
    std::string why;
    // The phone stands at the first POI of generated data, also of a
    // --docs folder that appdata gen wrote.
    std::string stampSize;
    uint64_t stampSeed = 0;
    // With --data the stamp is not read at all, because the data counts as generated anyway.
    // Otherwise a stamp in the navi folder decides. The size and seed read from it are not used
    // further.
    const bool generated =
        a.Has("data") || tamor_datagen::RouteDataStampRegion(folders.NaviRoot(), &stampSize, &stampSeed);
    // The last two arguments say whether size and seed were given on the command line, which their
    // values alone cannot show.
    if (!PrepareAppData(kCommand, folders, a.Has("data"), size, seed, generated, &location, &why, a.Has("size"),
                        a.Has("seed")))
        return Fail(why);
    // One folder from each of the two places stands for the whole set. The check comes after the
    // preparation, so data just generated passes and a wrong --docs or --package is told before
    // the application starts.
    if (!Exists(folders.docs + "/vmp") || !Exists(folders.package + "/cfg"))
        return Fail(folders.docs + ", " + folders.package + ": no application data (tamor-navi appdata gen writes it)");

    // The application's folders and screen are settings of the platform.
    setenv("TAMOR_DOCUMENTS", folders.docs.c_str(), 1);
    // The final 1 lets the option replace a value inherited from the shell. --library and the
    // location are set just when there is something to say, so an inherited value stays in force
    // without them.
    setenv("TAMOR_APP_PACKAGE", folders.package.c_str(), 1);
    if (a.Has("library")) setenv("TAMOR_LIBRARY", a.Get("library").c_str(), 1);
    if (!location.empty()) setenv("TAMOR_LOCATION_SOURCE", location.c_str(), 1);
    UsePhoneScreen(display, orientation);
    // The list is handed over also when it is empty, which is the case without --mic.
    VoiceRecognitionClientImp::sharedInstance()->setInputWavFiles(mic);

    options.onShot = PrintShot;
    std::string error;
    const int status = AppMain(options, &error);
    // Status 2 is printed here and returned as it is, apart from other failures. For those, Fail
    // serves only to print: its result is dropped and the status itself goes to FinishOutput.
    if (status == 2) {
        std::fprintf(stderr, "tamor-navi %s: %s\n", kCommand, error.c_str());
        return 2;
    }
    if (status != 0) Fail(error);
    return FinishOutput(status, kCommand);
}

}  // namespace

// Defining the object is what makes the command known; its constructor runs during static
// initialisation, with the functions as arguments.
TamorCommand appCmd(kCommand, AppSpec, RunApp);

}  // namespace tamor_cli
