// `tamor-navi mmconfig`: loads the map-match configuration of a data folder
// as the engine does at start and shows what it holds: its version, the
// phone's GPS and sensor types and every value that differs from the
// built-in defaults. With --update it runs the engine's update check against
// a configuration service and reports the outcome.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "engine/guidance/map_match/src/MMConfig.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VError.h"

namespace tamor_cli {

namespace {

using navi::CMMConfig;

// The whole wait for the update, whatever the client's own time-outs.
constexpr int kUpdateWaitMs = 30000;

// The shortest text that reads back as the same number.
std::string Number(double v) {
    // Seventeen significant digits are enough to restore any double, so the loop finds a match for
    // every finite value. 0.1 stops at 6 digits as "0.1", while 1.0 / 3 goes on to 16. A NaN never
    // equals itself and leaves with the 17-digit attempt. 40 characters hold the longest form with
    // sign and exponent.
    char text[40];
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    return text;
}

// A field entry carries three member pointers, and the first non-null one in the order i, d, f is
// read. The last is used without a test, so an entry must set at least one of them.
double ValueOf(const CMMConfig& c, const CMMConfig::ValueField& f) { return f.i ? c.*f.i : f.d ? c.*f.d : c.*f.f; }

// PrintDifferences compares these texts, not the lists, so a missing list ("none") and a list
// without entries ("empty") must read differently. Entries are joined by "; ", the thresholds
// inside one by spaces.
std::string Thresholds(const navi::YawThresholdList* list) {
    if (!list) return "none";
    std::string out;
    for (int i = 0; i < list->GetSize(); ++i) {
        out += (i ? "; " : "") + std::string("gpsBias ") + std::to_string((*list)[i].gpsBias) + ":";
        const auto& t = (*list)[i].thresholdsList;
        for (int k = 0; k < t.GetSize(); ++k) out += " " + Number(t[k]);
    }
    return out.empty() ? "empty" : out;
}

// Serves both for printing and for comparing. An entry with speed 5 and factors 1, 0.5 and 2 reads
// "speed 5: 1 0.5 2". Since Number gives text that reads back exactly, two different factors never
// look alike.
std::string SpeedFactors(const CMMConfig& c) {
    std::string out;
    for (int i = 0; i < c.matchWeightFactors.GetSize(); ++i) {
        const auto& f = c.matchWeightFactors[i];
        out += (i ? "; " : "") + std::string("speed ") + Number(f.speed) + ": " + Number(f.gpsDiffAngleFac) + " " +
               Number(f.projectDisFac) + " " + Number(f.gpsLineDiffAngleFac);
    }
    return out;
}

// The entries keep their stored order, so the same pairs in another order count as a difference.
std::string PosFactors(const CMMConfig& c) {
    std::string out;
    for (int i = 0; i < c.posWeightFactors.GetSize(); ++i)
        out += (i ? "; " : "") + std::to_string(c.posWeightFactors[i].disToCross) +
               " m: " + Number(c.posWeightFactors[i].factor);
    return out;
}

std::set<int> Levels(const CMMConfig& c) {
    std::set<int> out;
    void* pos = c.yawThresholds.GetStartPosition();
    // GetNextAssoc moves pos on and makes it null after the last entry, which ends the walk. The
    // list is fetched because the call demands it; the key alone is kept.
    while (pos) {
        int level = 0;
        navi::YawThresholdList list;
        c.yawThresholds.GetNextAssoc(pos, level, list);
        out.insert(level);
    }
    return out;
}

// One line per value (or table) that differs from the defaults; the count.
int PrintDifferences(const CMMConfig& c) {
    // A configuration that was constructed but never loaded supplies the built-in values to
    // compare with.
    const CMMConfig defaults;
    int n = 0;
    int count = 0;
    const CMMConfig::ValueField* fields = CMMConfig::ValueFields(&count);
    for (int i = 0; i < count; ++i) {
        // Exact comparison is enough, since a value not read from the file is the same default on
        // both sides. A value the file sets to its default is therefore not listed.
        const double v = ValueOf(c, fields[i]), d = ValueOf(defaults, fields[i]);
        if (v == d) continue;
        std::printf("  %s: %s (default %s)\n", fields[i].key, Number(v).c_str(), Number(d).c_str());
        ++n;
    }
    // Levels of both sides are joined, so that a level known to one side is shown too. With {1, 2}
    // loaded and {2, 3} as defaults, levels 1, 2 and 3 are looked at, and level 3 prints as "none"
    // against its default.
    std::set<int> levels = Levels(c), more = Levels(defaults);
    levels.insert(more.begin(), more.end());
    for (int level : levels) {
        const std::string v = Thresholds(c.GetYawThresholds(level)), d = Thresholds(defaults.GetYawThresholds(level));
        if (v == d) continue;
        std::printf("  yawThresholds of road level %d: %s (default %s)\n", level, v.c_str(), d.c_str());
        ++n;
    }
    // The table is judged as a whole: one changed factor prints all of it and adds 1 to the count.
    if (SpeedFactors(c) != SpeedFactors(defaults)) {
        std::printf("  matchWeightFactors: %s (default %s)\n", SpeedFactors(c).c_str(), SpeedFactors(defaults).c_str());
        ++n;
    }
    if (PosFactors(c) != PosFactors(defaults)) {
        std::printf("  posWeightFactors: %s (default %s)\n", PosFactors(c).c_str(), PosFactors(defaults).c_str());
        ++n;
    }
    return n;
}

// The 30 s in the notes repeat kUpdateWaitMs and have to be changed with it.
OptionSpec MMConfigSpec() {
    OptionSpec s("mmconfig", "show the map-match configuration of a data folder, or update it from its service");
    s.Value("dir", "DIR", "the data folder that holds MMConfig.cfg (required)")
        .Value("update", "BASEURL",
               "ask the configuration service at BASEURL (http://HOST[:PORT][/PATH]) for BASEURL/version.txt "
               "and, when it announces another version, fetch BASEURL/MMConfig.cfg")
        .Notes(
            "The update waits at most 30 s and prints one outcome: up to date, replaced, digest mismatch,\n"
            "invalid file or failed. A file replaces MMConfig.cfg only when its MD5 matches the announced\n"
            "digest and it loads completely with sound values. The MD5 catches damage in transfer only: over\n"
            "plain HTTP the file is not authenticated.\n"
            "Exit status: 0 when the file loads (and, with --update, is up to date or was replaced), 1\n"
            "otherwise, 2 for a usage error.\n");
    return s;
}

int RunMMConfig(const Args& a) {
    const OptionSpec spec = MMConfigSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    if (!a.Has("dir") || a.Get("dir").empty()) return UsageError(spec, "no data folder given (--dir DIR)");
    const std::string dir = a.Get("dir");
    const bool update = a.Has("update");
    const std::string url = a.Get("update");
    std::string why;
    if (update && !CheckHttpUrl(url, nullptr, &why)) {
        std::fprintf(stderr, "tamor-navi mmconfig: %s\n", why.c_str());
        return 2;
    }
    // The error_code overload reports trouble as false instead of throwing, so an unreadable path
    // ends in the message below.
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        std::fprintf(stderr, "tamor-navi mmconfig: %s: no such folder\n", dir.c_str());
        return 1;
    }
    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi mmconfig: the base library did not start\n");
        return 1;
    }

    CMMConfig cfg;
    _tamor_vi::CVString folder;
    _tamor_vi::CVCMMap::Utf8ToString(folder, reinterpret_cast<const unsigned char*>(dir.c_str()),
                                     static_cast<int>(dir.size()));
    cfg.SetDataFolder(folder);
    // The last failure is shared state: it is cleared so that nothing older is reported, and
    // copied right after the load before another call can overwrite it.
    _tamor_vi::VClearLastFailure();
    const int loaded = cfg.Load();
    const std::string loadFailure = FailureText();
    std::printf("file: %s\n", _tamor_vi::VJoinPath(dir, "MMConfig.cfg").c_str());
    std::printf("load: %s (%d)\n", CMMConfig::LoadResultText(loaded), loaded);
    if (loaded != 1) std::fprintf(stderr, "tamor-navi mmconfig: %s\n", loadFailure.c_str());
    // The blocks are reported once the file itself was loaded. Their failure text is the one saved
    // after Load, and their result does not enter the exit status.
    if (loaded == 1) {
        const int blocks = cfg.GetBlocksResult();
        std::printf("blocks: %s (%d)%s%s\n", CMMConfig::BlocksResultText(blocks), blocks, blocks == 1 ? "" : ": ",
                    blocks == 1 ? "" : loadFailure.c_str());
    }
    // From here on the values cfg holds are printed even after a failed load, when they are
    // whatever Load left in place.
    char version[CMMConfig::kVersionSize];
    cfg.GetVersion(version, sizeof version);
    std::printf("version: %s\n", version);
    std::printf("phone model: %s\n", cfg.GetPhoneModel());
    std::printf("GPS type: %d\n", static_cast<int>(cfg.gpsTypeID));
    std::printf("sensor type: %d\n", static_cast<int>(cfg.sensorTypeID));
    std::printf("%s\n", "values that differ from the defaults:");
    if (PrintDifferences(cfg) == 0) std::printf("%s\n", "  none");
    if (!update) return loaded == 1 ? 0 : 1;

    // A failed load does not stop the update, so a folder without a usable file can still receive
    // one. The exit status then depends on the update alone.
    cfg.SetServiceUrl(url.c_str());
    // The engine's log lines go to standard error while the update runs, so
    // that standard output holds the results alone.
    std::fflush(stdout);
    // Descriptor 1 is kept in saved and then pointed at standard error. The flush before it sends
    // the results printed so far to the real output. If dup fails, saved is -1 and the redirection
    // is skipped along with its undoing.
    const int saved = dup(1);
    if (saved >= 0) dup2(2, 1);
    // These two values are what gets reported when RequestVersion returns false.
    int result = CMMConfig::kUpdateFailed;
    std::string detail = "the request could not be started";
    if (cfg.RequestVersion()) {
        // Started after the request has marked network activity, so that the
        // worker does not begin with its idle nap.
        _tamor_vi::CVHttpClient::StartSocketManager();
        result = cfg.WaitForUpdate(kUpdateWaitMs);
        detail = cfg.GetUpdateDetail();
        // An update still running when the wait ends is reported as failed, with "no end within 30
        // s" as its detail.
        if (result == CMMConfig::kUpdateRunning) {
            result = CMMConfig::kUpdateFailed;
            detail = "no end within " + std::to_string(kUpdateWaitMs / 1000) + " s";
        }
    }
    // Log text still buffered must leave while descriptor 1 points at standard error; flushed
    // later, it would land among the results.
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
    }
    std::printf("update: %s%s%s%s\n", CMMConfig::UpdateResultText(result), detail.empty() ? "" : " (", detail.c_str(),
                detail.empty() ? "" : ")");
    return result == CMMConfig::kUpdateUpToDate || result == CMMConfig::kUpdateReplaced ? 0 : 1;
}

TamorCommand mmconfigCmd("mmconfig", MMConfigSpec, RunMMConfig);

}  // namespace

}  // namespace tamor_cli
