// `tamor-navi offline pack` and `offline import`: offline-data archives as
// a user copies them into the Documents folder, and their import as the
// data-manager page runs it.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/common/DeviceInfo.h"
#include "app/offline/DownloadManager.h"
#include "app/offline/DownloadMission.h"
#include "app/offline/OfflineDownloadEngine.h"
#include "app/offline/OfflineResModel.h"
#include "app/offline/OfflineResUnZip.h"
#include "app/offline/OfflineResUtil.h"
#include "cli/Command.h"
#include "cli/EngineLaunch.h"
#include "cli/HeldStores.h"
#include "cli/MapFolders.h"
#include "cli/Text.h"
#include "platform/dispatch/MainQueue.h"
#include "tools/datagen/ProvinceArchiveWriter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"

namespace tamor_cli {

namespace {

using tamor_platform::MainQueue;

// Time for the main queue to deliver what the import and the resumed
// downloads posted.
constexpr int kDrainMs = 300;

// The ranges and the default in this help (0 to 36, h or l, h when not given) are enforced as code
// in RunPack, so a change has to be made in both places.
OptionSpec PackSpec() {
    OptionSpec s("offline pack", "write the offline-data archive of one province, as a user copies it onto the phone");
    s.Value("packages", "SRV", "the package tree `datamgr packages` wrote (required)")
        .Value("province", "ID", "the province, 0 to 36 (required)")
        .Value("density", "h|l", "the map packages' density folder in the archive (default h)")
        .Positional("OUT.zip", {"the archive to write; the package's list names it TamorNavi_<id>_<d>.zip"})
        .Notes(
            "The archive holds TamorNavi/navi/<id>/ (the province's files and its \"<id>.cfg\" list) and\n"
            "TamorNavi/vmp/<d>/<name>.dat_svc (its map packages). Prints each entry and the unpacked size.\n");
    return s;
}

// Checks the arguments in turn and gives UsageError for the first that is wrong, so nothing is
// written until they have passed. The archive itself is made by WriteProvinceArchive; this
// function prints what its report says, or the writer's message with status 1 when it fails.
int RunPack(const Args& a) {
    const OptionSpec spec = PackSpec();
    if (!a.Has("packages") || a.Get("packages").empty()) return UsageError(spec, "--packages SRV is required");
    long long id = 0;
    // Presence is tested apart from the value because 0 is a valid province: id starts at 0, so a
    // missing option could not be told from province 0 by looking at the number.
    if (!a.Has("province")) return UsageError(spec, "--province ID is required");
    if (!ParseInteger(a.Get("province"), 0, 36, &id)) return UsageError(spec, "--province takes an id from 0 to 36");
    const std::string density = a.Has("density") ? a.Get("density") : "h";
    // From here on density is a string of exactly one character, which is why density[0] can be
    // handed to the writer below without a length check.
    if (density != "h" && density != "l") return UsageError(spec, "--density is h or l");
    if (a.Positional().size() != 1) return UsageError(spec, "one archive to write is needed");
    const std::string out = a.Positional()[0];
    std::error_code ec;
    if (std::filesystem::is_directory(out, ec)) return UsageError(spec, out + ": a folder, not an archive name");
    _tamor_vi::CVCMMap::LoadCodePageTables();
    tamor_datagen::ProvinceArchiveReport report;
    std::string error;
    if (!tamor_datagen::WriteProvinceArchive(a.Get("packages"), static_cast<int>(id), density[0], out, &report,
                                             &error)) {
        std::fprintf(stderr, "tamor-navi offline pack: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& e : report.entries) std::printf("%s\n", e.c_str());
    std::printf("%s: province %lld, %zu entries, %d map packages, %llu bytes unpacked\n", out.c_str(), id,
                report.entries.size(), report.mapPackages, static_cast<unsigned long long>(report.unpackedSize));
    return FinishOutput(0, "offline pack");
}

// The result texts and JSON keys in the notes mirror PrintOutcomes and PreviousKey below, and the
// sequence of steps mirrors RunImport. Changing the output or the order there makes this help
// wrong unless it is changed too.
OptionSpec ImportSpec() {
    OptionSpec s("offline import",
                 "import offline-data archives from the Documents folder, as the data-manager page does");
    s.Value("docs", "DIR", "the Documents folder holding the archives (required)")
        .Value("package", "DIR", "the application package, as `appdata gen --package` writes it (required)")
        .Value("library", "DIR", "the Library folder of the key-value stores (default: the platform's)")
        .Value("screen-type", "N",
               "the screen type choosing the package's archive list, 1 to 5 (default: this screen's)")
        .Flag("json", "print JSON")
        .Positional("[NAME...]", {"archives in DIR to import (default: those of the package's list that are there)"})
        .Notes(
            "Starts the engine, pauses the downloads, removes an old DIR/TamorNavi/ and imports the archives one\n"
            "at a time, stopping at the first result other than 101; then resumes the downloads. Results:\n"
            "101 installed and registered, 102 not enough free space (the unpacked size and 5 MiB), 103 an\n"
            "unusable archive (one that failed to unpack, holds more than one province or another province\n"
            "than its name TamorNavi_<id>_<d>.zip gives), 104 installing failed (a file its list names is\n"
            "missing or fails its MD5, a folder cannot be written) or the engine refused the province; the\n"
            "line then says whether the data in use were not touched, are as they were, or wait in\n"
            "datanavi/ and mapvmp/ for the next import. The archive is deleted on 101 only, once its content\n"
            "is installed; on 102, 103 and 104 it is kept as it was. Folders on another file system (a card)\n"
            "are filled by copying beside the place and renaming into it.\n"
            "One line per archive: NAME CODE TEXT, then each installed file and the province's mission.\n"
            "JSON: {\"imports\":[{\"name\",\"code\",\"text\",\"previous\",\"province\",\"size\",\"files\":[...],\n"
            "\"mission\"}]}, previous what became of the data in use on 104 (\"untouched\", \"restored\",\n"
            "\"held\"; else null), mission the stored status (3 finished) or null.\n"
            "Exit status 0 when every archive answered 101.\n");
    return s;
}

// What one archive's import left behind, copied out of its OfflineResUnZip before that object
// goes. The worker thread fills these and PrintOutcomes reads them after the thread has been
// joined. failure stays empty on success, and an empty province means no mission is looked up.
struct ImportOutcome {
    std::string name;
    int code = 0;
    std::string failure;
    std::string province;
    uint64_t size = 0;
    std::vector<std::string> files;
    OfflineResUnZip::PreviousData previous = OfflineResUnZip::PreviousData::kUntouched;
};

// The fixed words for the JSON key previous; the readable wording comes from previousDataText
// instead. The switch has no default, so the return after it serves a value outside the three
// cases.
const char* PreviousKey(OfflineResUnZip::PreviousData p) {
    switch (p) {
        case OfflineResUnZip::PreviousData::kUntouched:
            return "untouched";
        case OfflineResUnZip::PreviousData::kRestored:
            return "restored";
        case OfflineResUnZip::PreviousData::kHeld:
            return "held";
    }
    return "";
}

// Each archive's outcome (its files and the province's mission after it),
// as text or JSON; 1 when one was not installed.
int PrintOutcomes(const std::vector<ImportOutcome>& outcomes, bool json) {
    int status = 0;
    if (json) std::printf("{\"imports\":[");
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const ImportOutcome& o = outcomes[i];
        // What became of the data in use, where installing failed.
        const bool failed = o.code == kOfflineResImportFailed;
        // The text about the data in use is appended here once, so the text line and the JSON text
        // member both carry it. The message on standard error is put together separately and gives
        // the failure reason in its place.
        const std::string text = std::string(OfflineResImportResultText(o.code)) +
                                 (failed ? std::string("; ") + OfflineResUnZip::previousDataText(o.previous) : "");
        if (o.code != kOfflineResImportInstalled) {
            status = 1;
            std::fprintf(stderr, "tamor-navi offline import: %s: %d %s: %s\n", o.name.c_str(), o.code,
                         OfflineResImportResultText(o.code), o.failure.c_str());
        }
        // The mission is asked of the download manager at print time, after the downloads were
        // resumed, and is not stored with the outcome. An empty m is printed as null in JSON and
        // as no line in text.
        std::optional<DownloadMission> m;
        if (!o.province.empty()) m = DownloadManager::sharedInstance()->getValue(o.province);
        if (json) {
            // The object is written in three parts: its head up to the opened files array, the
            // quoted files, then the closing bracket with the mission. The strings made by
            // JsonQuoted live until the printf ends, so their c_str() pointers are valid during
            // it.
            std::printf(
                "%s{\"name\":%s,\"code\":%d,\"text\":%s,\"previous\":%s,\"province\":%s,\"size\":%llu,"
                "\"files\":[",
                i ? "," : "", JsonQuoted(o.name).c_str(), o.code, JsonQuoted(text).c_str(),
                failed ? JsonQuoted(PreviousKey(o.previous)).c_str() : "null",
                o.province.empty() ? "null" : JsonQuoted(o.province).c_str(), static_cast<unsigned long long>(o.size));
            for (std::size_t k = 0; k < o.files.size(); ++k)
                std::printf("%s%s", k ? "," : "", JsonQuoted(o.files[k]).c_str());
            if (m)
                std::printf("],\"mission\":%d}", m->status);
            else
                std::printf("],\"mission\":null}");
        } else {
            std::printf("%s %d %s\n", o.name.c_str(), o.code, text.c_str());
            for (const std::string& f : o.files) std::printf("  %s\n", f.c_str());
            if (m)
                std::printf("  mission %s status %d size %llu\n", m->missionID.c_str(), m->status,
                            static_cast<unsigned long long>(m->size));
        }
    }
    if (json) std::printf("]}\n");
    return status;
}

// The checks come first, so that a wrong argument or a missing folder ends the run before a store
// is held or an old working folder is deleted.
int RunImport(const Args& a) {
    const OptionSpec spec = ImportSpec();
    if (!a.Has("docs") || !a.Has("package") || a.Get("docs").empty() || a.Get("package").empty())
        return UsageError(spec, "--docs DIR and --package DIR are required");
    // 0 stands for no choice. The accepted range begins at 1, so it cannot collide with a given
    // value, and the screen's own type is used further down.
    long long screenType = 0;
    if (a.Has("screen-type") && !ParseInteger(a.Get("screen-type"), 1, 5, &screenType))
        return UsageError(spec, "--screen-type takes 1 to 5");
    for (const std::string& n : a.Positional())
        if (n.empty() || n.find('/') != std::string::npos || n == "." || n == "..")
            return UsageError(spec, "\"" + n + "\": archives are named by their file name in DIR");
    const std::string docs = a.Get("docs");
    std::error_code ec;
    for (const char* k : {"docs", "package"})
        if (!std::filesystem::is_directory(a.Get(k), ec)) {
            std::fprintf(stderr, "tamor-navi offline import: %s: no such folder\n", a.Get(k).c_str());
            return 1;
        }
    const bool json = a.Has("json");
    if (!RefuseCutAppData("offline import", docs, a.Get("package"))) return 1;

    // Both folders are held before the engine is prepared, because the import changes the
    // Documents folder and the key-value stores. The second is not tried when the first is
    // refused.
    if (!HoldStores("offline import", docs) || !HoldStores("offline import", StoreLibrary(a))) return 1;
    PrepareEngine({docs, a.Get("package"), a.Get("library")}, "offline import");
    // The destructor runs on the early returns below as well as on the normal end. The download
    // state is saved while the model still exists, then the model, the download engine and the
    // download manager are released, and the engine goes last. model stays null until the engine
    // has started, so a failed start skips the save.
    struct Shutdown {
        OfflineResModel* model = nullptr;
        ~Shutdown() {
            if (model) model->saveDownloadStatusStorage();
            OfflineResModel::releaseInstance();
            OfflineDownloadEngine::releaseInstance();
            DownloadManager::releaseInstance();
            ShutdownEngine();
        }
    } shutdown;
    if (!StartEngine("offline import")) return 1;
    OfflineResModel* model = OfflineResModel::getInstance();
    shutdown.model = model;

    std::vector<std::string> names = a.Positional();
    if (names.empty())
        names = OfflineResUtil::importResFileNamesIn(
            OfflineResUtil::archiveListFolder(), docs,
            screenType ? static_cast<int>(screenType) : qnavi::UIDevice::currentScreenType(), false);
    if (names.empty()) {
        std::fprintf(stderr, "tamor-navi offline import: %s: no archive of the package's list is there\n",
                     docs.c_str());
        return 1;
    }

    // As the data-manager page: downloads pause, an old working folder goes,
    // the archives are imported one at a time on a thread of their own while
    // the main queue turns.
    model->stopAll(0);
    std::filesystem::remove_all(std::filesystem::path(docs) / "TamorNavi", ec);
    std::vector<ImportOutcome> outcomes;
    std::atomic<bool> done{false};
    // The thread fills outcomes alone; this function touches the vector again after the join, so
    // it needs no lock. names is read by reference and is not changed while the thread runs.
    std::thread worker([&] {
        for (const std::string& name : names) {
            // A new object per archive, so the province, size and file list read below cannot be
            // left over from the one before.
            OfflineResUnZip unzip(model);
            ImportOutcome o;
            o.name = name;
            // Cleared first, so that a message read after the call is not one from an earlier
            // archive.
            _tamor_vi::VClearLastFailure();
            o.code = unzip.unZipLocalRes(docs, 1, {name});
            if (o.code != kOfflineResImportInstalled) o.failure = _tamor_vi::VLastFailure().message;
            o.province = unzip.cityId;
            o.size = unzip.fileSize;
            o.files = unzip.installedFiles();
            o.previous = unzip.previousData;
            outcomes.push_back(o);
            // Stops after recording the failure. With names A, B and C and 103 for B, outcomes
            // holds A and B, and C is neither imported nor printed.
            if (o.code != kOfflineResImportInstalled) break;
        }
        done = true;
    });
    while (!done) MainQueue::RunUntil([&done] { return done.load(); }, 200);
    worker.join();
    // The condition is never true, so the call runs for its time limit. The first wait delivers
    // what the import posted before the downloads resume, the second what resuming them posted.
    MainQueue::RunUntil([] { return false; }, kDrainMs);
    model->startAll(0);
    MainQueue::RunUntil([] { return false; }, kDrainMs);

    // The outcomes are printed before the Shutdown object is destroyed, which matters because
    // PrintOutcomes still asks the download manager for missions.
    return FinishOutput(PrintOutcomes(outcomes, json), "offline import");
}

}  // namespace

TamorCommand offlineImportCmd("offline import", ImportSpec, RunImport);
TamorCommand offlinePackCmd("offline pack", PackSpec, RunPack);

}  // namespace tamor_cli
