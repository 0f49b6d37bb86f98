// `tamor-navi mapdata offline`: the offline packages of a map data folder,
// driven as the map control drives them: the command is issued to the map
// data engine, the main queue is pumped, every offline-data event (65289) is
// printed, a complete package (sub-code 12) is answered with the import from
// the data folder (command 210), and the command returns once the city's
// records have come to rest or nothing is left to do.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/MapView.h"
#include "cli/Text.h"
#include "framework/component/QVAutoLock.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/vmap/QVMDDataVMP.h"
#include "framework/mapdata/vmap/QVMDQuery.h"
#include "platform/dispatch/MainQueue.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VMsg.h"

namespace tamor_cli {

namespace {

using namespace _tamor_framework;

// Only builds the usage text and option table. The command words and number ranges written here
// are checked separately in ParseOffline, so a new command or a changed range has to be altered in
// both places.
OptionSpec OfflineSpec() {
    OptionSpec s("mapdata offline", "download, import and manage the offline city packages of a map data folder");
    s.Value("data", "DIR", "the map data folder (as tamor-navi mapdata gen writes it)")
        .Value("online", "URL",
               "the map data service at URL (http://HOST[:PORT]); every service host is taken from it. "
               "Without it nothing is downloaded")
        .Value("pause-at", "PERCENT", "pause the download (command 206) once the city's progress reaches PERCENT")
        .Value("timeout", "S", "give up after S seconds without rest (default 120)")
        .Flag("from-import", "import: take the packages from DIR/import/ (then from DIR/vmp/)")
        .Flag("delete-invalid", "import: delete the packages that are not right")
        .Positional("CMD [ARG]", {"CMD  list | start CITY | resume CITY | pause CITY | update CITY | remove CITY |",
                                  "     stop-all REASON | resume-all MODE | import | search TEXT | hot | wifi CITY",
                                  "     (CITY: a city or province id or name)"})
        .Notes(
            "Prints every offline-data event as \"event SUB: VALUE\" (sub-code 8 as \"event 8: city ID P%\",\n"
            "sub-code 0 with the city's state), answers a complete package (12) with the import from\n"
            "DIR/vmp/ (command 210), and returns once every record of the city is in a state from 3\n"
            "(paused) to 8, or no request has run for a second. Then prints the city's records.\n"
            "States: 1 downloading, 2 waiting, 3 paused, 4 installed, 5 check failed, 6 failed,\n"
            "7 and 8 stopped. stop-all REASON: 1, 2 or another number; resume-all MODE: 0 to 3.\n"
            "import puts each package beside the one in use and replaces it only once whole; a package\n"
            "that could not be imported or removed keeps the one in use and its record, and the command\n"
            "exits 1 naming it and the reason.");
    return s;
}

// The offline-data events as the map control would take them.
struct EventPrinter : _tamor_vi::CVMsgObserver {
    IVMapDataengineInterface* engine = nullptr;
    CQVDCCatalog* catalogue = nullptr;
    // pauseAt is -1 when no pause was asked for; 0 is a real value and pauses at the first
    // progress event of the city.
    int pauseCity = 0, pauseAt = -1;
    bool paused = false;
    int events = 0;

    // Copies the state out while the lock is held, so no record pointer outlives it. -1000 stands
    // for "no record" and lies outside the resting range 3 to 8, so WaitForRest goes on waiting
    // for a city whose record does not exist yet.
    int StateOf(int id) {
        CQVAutoLock hold(catalogue->userdat.GetLock());
        const CQVDCUserdatRecord* r = catalogue->userdat.FindById(id);
        return r ? r->local.state : -1000;
    }

    int Update(unsigned int msgId, unsigned int p1, int p2) override {
        if (msgId != kQVMPMsgOfflineData) return 0;
        ++events;
        const int sub = static_cast<int>(p1);
        if (sub == kQVMPSubProgress) {
            // One int carries both values, the city in the upper part and the percent in the lower
            // 16 bits: 8585261 is 131 * 65536 + 45, so city 131 at 45%.
            const int city = p2 / 65536, percent = p2 % 65536;
            std::printf("event 8: city %d %d%%\n", city, percent);
            if (pauseAt >= 0 && !paused && city == pauseCity && percent >= pauseAt) {
                // Set before the command is issued, so a progress event that arrives during or
                // after it cannot send a second pause.
                paused = true;
                int id = city;
                std::printf("pause at %d%%: command 206: %d\n", percent, engine->Command(206, &id, nullptr));
            }
        } else if (sub == kQVMPSubStateChanged && p2 > 0 && StateOf(p2) != -1000) {
            std::printf("event 0: %d (state %d)\n", p2, StateOf(p2));
        } else {
            // Also takes a sub-code 0 whose value is not positive or has no record, so that -1000
            // is never printed as if it were a state.
            std::printf("event %d: %d\n", sub, p2);
        }
        // Tested apart from the chain above, so the event line is printed first and the import
        // follows it. Both flags are 0: the packages come from the data folder and invalid ones
        // are not deleted. The answer is only printed; the exit status rests on the record states
        // read at the end of RunOffline.
        if (sub == kQVMPSubComplete) {
            int fromImport = 0, deleteInvalid = 0;
            std::printf("import from the data folder: command 210: %d\n",
                        engine->Command(210, &fromImport, &deleteInvalid));
        }
        // Flushed at each event so that progress shows while the command runs, even when stdout is
        // a pipe or a file.
        std::fflush(stdout);
        return 0;
    }
};

// The caller must hold the userdat lock, since the record is read in place; ListRecords and
// RunOffline both do.
void PrintUserdatRecord(const CQVDCUserdatRecord& r) {
    const CQVDCUserdatHalf& l = r.local;
    std::printf("city %d %s p=%s format %d state %d progress %d version %d size %d update %d", l.id,
                ToUtf8(l.name).c_str(), ToUtf8(l.packageName).c_str(), r.format, l.state, l.progress, l.version, l.size,
                l.update);
    // Only split packages have the background and label parts; each triple is version/size/state.
    if (r.format == QVDC_FORMAT_SPLIT)
        std::printf(" background %d/%d/%d label %d/%d/%d", l.bakVersion, l.bakSize, l.bakState, l.labVersion, l.labSize,
                    l.labState);
    std::printf("\n");
}

// The city an argument names: an id the directory knows, or a name or
// spelling of one; 0 when none.
int ResolveCity(CQVDCCatalog& c, const std::string& text) {
    CQVAutoLock hold(c.directory.GetLock());
    long long id = 0;
    // A number is taken as an id and nothing else: if the directory lacks it the answer is 0,
    // without trying it as a name.
    if (ParseInteger(text, 1, 2147483647, &id))
        return c.directory.FindById(static_cast<int>(id)) ? static_cast<int>(id) : 0;
    const _tamor_vi::CVString name = FromUtf8(text);
    // Walks the tree with a stack instead of recursion. A parent is compared before its children
    // are pushed, so a province that shares its name with one of its cities wins. Among top-level
    // records A, B, C the last, C, is searched first with all its children. Names must match
    // exactly.
    std::vector<const CQVDCDirectoryRecord*> todo;
    for (int i = 0; i < c.directory.GetRecords().GetSize(); ++i) todo.push_back(&c.directory.GetRecords()[i]);
    while (!todo.empty()) {
        const CQVDCDirectoryRecord* r = todo.back();
        todo.pop_back();
        if (r->name == name || r->spelling == name) return r->id;
        for (int i = 0; i < r->children.GetSize(); ++i) todo.push_back(r->children[i]);
    }
    return 0;
}

// The ids of the leaf records under a city or province. They are copied so that the caller can
// wait and pump events without holding the directory lock. An id the directory does not know gives
// an empty list.
std::vector<int> LeafIds(CQVDCCatalog& c, int city) {
    std::vector<int> out;
    CQVAutoLock hold(c.directory.GetLock());
    if (CQVDCDirectoryRecord* r = c.directory.FindById(city)) {
        CQVDCDirectoryRecordPtrArray leaves;
        r->GetLeafRecords(&leaves);
        for (int i = 0; i < leaves.GetSize(); ++i) out.push_back(leaves[i]->id);
    }
    return out;
}

// Prints one level only and does not descend into children; depth just sets the indent, two spaces
// for each step. The caller holds the lock that guards the list.
void PrintDirectoryRecords(const CQVDCDirectoryRecordArray& list, int depth) {
    for (int i = 0; i < list.GetSize(); ++i) {
        const CQVDCDirectoryRecord& r = list[i];
        std::printf("%*s%d %s p=%s level %d v %d s %d\n", 2 * depth, "", r.id, ToUtf8(r.name).c_str(),
                    ToUtf8(r.spelling).c_str(), r.level, r.version, r.size);
    }
}

// What `mapdata offline` is asked for, checked.
struct OfflineRequest {
    std::vector<std::string> words;  // the command and its argument
    std::string cmd;
    // These are long long because ParseInteger writes that type; ParseOffline's ranges make the
    // later casts to int lossless.
    long long number = 0, pauseAt = -1, timeout = 120;
    // An empty online means no service was given, and RunOffline then skips the wait for the data
    // versions.
    std::string online, host;
};

// Returns -1 when the request is good, otherwise the exit code of the usage error, which
// RunOffline returns at once. Fields are filled as the checks pass, so r may be used only after
// -1.
int ParseOffline(const OptionSpec& spec, const Args& a, OfflineRequest* r) {
    if (!a.Has("data") || a.Get("data").empty()) return UsageError(spec, "--data DIR is required");
    const std::vector<std::string>& words = a.Positional();
    if (words.empty()) return UsageError(spec, "a command is required (list, start, pause, import ...)");
    const std::string cmd = words[0];
    // These two sets decide which words are accepted and how many arguments go with them, and
    // later code reads words[1] relying on that count. A new command also needs its branch in
    // SendCommand and, if it names a city, an entry in needsCity.
    static const std::set<std::string> kNoArg = {"list", "import", "hot"};
    static const std::set<std::string> kArg = {"start",    "resume",     "pause",  "update", "remove",
                                               "stop-all", "resume-all", "search", "wifi"};
    if (!kNoArg.count(cmd) && !kArg.count(cmd)) return UsageError(spec, "unknown command " + cmd);
    if (kNoArg.count(cmd) && words.size() != 1) return UsageError(spec, cmd + " takes no argument");
    if (kArg.count(cmd) && words.size() != 2) return UsageError(spec, cmd + " takes one argument");
    if (cmd != "import" && (a.Has("from-import") || a.Has("delete-invalid")))
        return UsageError(spec, "--from-import and --delete-invalid go with import");
    if (cmd == "stop-all" && !ParseInteger(words[1], -2147483647, 2147483647, &r->number))
        return UsageError(spec, "stop-all takes a number");
    if (cmd == "resume-all" && !ParseInteger(words[1], 0, 3, &r->number))
        return UsageError(spec, "resume-all takes 0, 1, 2 or 3");
    if (a.Has("pause-at") && !ParseInteger(a.Get("pause-at"), 0, 100, &r->pauseAt))
        return UsageError(spec, "--pause-at takes 0 to 100");
    if (a.Has("timeout") && !ParseInteger(a.Get("timeout"), 1, 86400, &r->timeout))
        return UsageError(spec, "--timeout takes 1 to 86400");
    if (a.Has("online")) {
        std::string why;
        if (!OnlineHost(a.Get("online"), &r->host, &why)) return UsageError(spec, why);
        r->online = a.Get("online");
    }
    r->words = words;
    r->cmd = cmd;
    return -1;
}

// list: the package records and the bytes they take.
int ListRecords(IVMapDataengineInterface* engine, CQVDCCatalog* catalogue) {
    // The engine hands its array back through out, and a null result is listed as zero records.
    // The array is read under the userdat lock and is not freed here.
    void* out = nullptr;
    engine->Command(200, nullptr, &out);
    CQVAutoLock hold(catalogue->userdat.GetLock());
    const auto* records = static_cast<_tamor_vi::CVArray<CQVDCUserdatRecord>*>(out);
    std::printf("package records: %d, %d bytes on the phone\n", records ? records->GetSize() : 0,
                engine->Command(208, nullptr, nullptr));
    for (int i = 0; records && i < records->GetSize(); ++i) PrintUserdatRecord((*records)[i]);
    return FinishOutput(0, "mapdata offline");
}

// search TEXT, hot: the directory's cities found.
int FindCities(const OfflineRequest& r, IVMapDataengineInterface* engine, CQVDCCatalog* catalogue) {
    const std::string& cmd = r.cmd;
    void* out = nullptr;
    // "hot" has no argument, so words[1] may be read only for search.
    _tamor_vi::CVString text = FromUtf8(cmd == "search" ? r.words[1] : "");
    CQVDCDirectory& d = catalogue->directory;
    CQVDCHotcity& h = catalogue->hotcity;
    // The lock matches the part of the catalogue being asked, and is taken before the command so
    // that the list cannot change between the answer and the printing.
    CQVAutoLock hold(cmd == "search" ? d.GetLock() : h.GetLock());
    const int answer = cmd == "search" ? engine->Command(100, &text, &out) : engine->Command(101, nullptr, &out);
    const auto* list = static_cast<CQVDCDirectoryRecordArray*>(out);
    // The joined string is a temporary that lives until the end of the whole printf call, so its
    // c_str() stays valid there.
    std::printf("%s: %d found\n", cmd == "search" ? ("search \"" + r.words[1] + "\"").c_str() : "hot cities",
                list ? list->GetSize() : 0);
    if (list) PrintDirectoryRecords(*list, 1);
    // The exit status follows the engine's answer, not the number of cities found.
    return FinishOutput(answer ? 0 : 1, "mapdata offline");
}

// The engine command a mission command stands for, with its answer printed.
int SendCommand(const Args& a, const OfflineRequest& r, IVMapDataengineInterface* engine, const CQVMDDataVMP& packages,
                int city) {
    const std::string& cmd = r.cmd;
    int answer = 0;
    // The engine takes its arguments by pointer, so the city is copied into a variable of its own;
    // stop-all and resume-all overwrite it with their number.
    int arg = city;
    // The last failure may stem from earlier work. Noting its serial first lets the code below
    // report it only if this command recorded a new one.
    const unsigned long before = _tamor_vi::VLastFailure().serial;
    if (cmd == "start") answer = engine->Command(202, &arg, nullptr);
    if (cmd == "resume") answer = engine->Command(204, &arg, nullptr);
    if (cmd == "pause") answer = engine->Command(206, &arg, nullptr);
    if (cmd == "update") answer = engine->Command(205, &arg, nullptr);
    if (cmd == "remove") answer = engine->Command(207, &arg, nullptr);
    if (cmd == "wifi") answer = engine->Command(102, &arg, nullptr);
    if (cmd == "stop-all" || cmd == "resume-all") {
        arg = static_cast<int>(r.number);
        answer = engine->Command(cmd == "stop-all" ? 214 : 213, &arg, nullptr);
    }
    if (cmd == "import") {
        int fromImport = a.Has("from-import") ? 1 : 0, deleteInvalid = a.Has("delete-invalid") ? 1 : 0;
        answer = engine->Command(210, &fromImport, &deleteInvalid);
    }
    std::printf("%s: command answered %d\n", cmd.c_str(), answer);
    std::fflush(stdout);
    // Both run on this thread: a refusal left its package and reason here.
    const _tamor_vi::VFailure& failure = _tamor_vi::VLastFailure();
    // Every package of the import folder not taken, each with its reason.
    const std::vector<std::string>& refused = packages.ImportRefusals();
    // Refusals listed package by package are preferred to the single last failure, which would
    // name only one of them. The second branch serves remove, an import from the data folder, and
    // an import with an empty refusal list.
    if (!answer && cmd == "import" && a.Has("from-import") && !refused.empty()) {
        for (const std::string& line : refused)
            std::fprintf(stderr, "tamor-navi mapdata offline: import: %s\n", line.c_str());
    } else if (!answer && (cmd == "import" || cmd == "remove") && failure.serial != before) {
        std::fprintf(stderr, "tamor-navi mapdata offline: %s: %s\n", cmd.c_str(), failure.message);
    }
    return answer;
}

// Pumps until every record of the city rests (3 to 8), or no request has
// run for a second; false when the time ran out first.
bool WaitForRest(const OfflineRequest& r, CQVMDDataVMP& packages, EventPrinter& printer, const std::vector<int>& leaves,
                 std::chrono::steady_clock::time_point start) {
    const std::string& cmd = r.cmd;
    auto rests = [&] {
        // Only commands that start a download wait for the states. The others, and a city without
        // leaves, end by the idle rule below.
        if (leaves.empty() || (cmd != "start" && cmd != "resume" && cmd != "update")) return false;
        // One unfinished leaf keeps the whole province waiting: states 4 and 1 are not at rest, 4
        // and 3 are.
        for (int id : leaves) {
            const int s = printer.StateOf(id);
            if (s < 3 || s > 8) return false;
        }
        return true;
    };
    auto idleSince = std::chrono::steady_clock::now();
    while (true) {
        // The wait is capped at 200 ms so that the idle and time checks below still run when no
        // event arrives.
        tamor_platform::MainQueue::RunUntil(rests, 200);
        tamor_platform::MainQueue::RunPending();
        if (rests()) return true;
        const auto now = std::chrono::steady_clock::now();
        // Each pass that finds the client busy restarts the idle second. Without a client it is
        // never restarted, so an offline import returns after about one second of pumping.
        if (packages.client && packages.client->IsBusy()) idleSince = now;
        if (now - idleSince > std::chrono::seconds(1)) return true;
        // Checked last, so rest or idleness seen in the same pass still counts as success. The
        // time runs from before the version requests: if those took 10 s, 110 of the default 120
        // remain.
        if (now - start > std::chrono::seconds(r.timeout)) return false;
    }
}

int RunOffline(const Args& a) {
    const OptionSpec spec = OfflineSpec();
    OfflineRequest r;
    if (const int rc = ParseOffline(spec, a, &r); rc >= 0) return rc;
    const std::string& cmd = r.cmd;
    std::string why;

    MapDataEngineOnFolder folder;
    if (!folder.Open(a.Get("data"), 256, 256, r.online, &why)) {
        std::fprintf(stderr, "tamor-navi mapdata offline: %s\n", why.c_str());
        return 1;
    }
    IVMapDataengineInterface* engine = folder.engine;
    CQVMDQuery* vmap = engine->GetVMapQuery();
    CQVDCCatalog* catalogue = vmap ? vmap->dataset.packageManager.catalogue : nullptr;
    if (!catalogue) {
        std::fprintf(stderr, "tamor-navi mapdata offline: the map data engine has no vector map\n");
        return 1;
    }
    CQVMDDataVMP& packages = vmap->dataset.packageManager;
    _tamor_vi::CVMsg::Init();
    EventPrinter printer;
    printer.engine = engine;
    printer.catalogue = catalogue;
    _tamor_vi::CVMsg::AttachMsgObserver(kQVMPMsgOfflineData, &printer);
    // Declared after folder and printer, so it is destroyed before them on every return path and
    // no event can reach a printer that is gone.
    struct Detach {
        EventPrinter* p;
        ~Detach() { _tamor_vi::CVMsg::DetachAllMsgObserver(p); }
    } detach{&printer};

    int city = 0;
    const bool needsCity =
        cmd == "start" || cmd == "resume" || cmd == "pause" || cmd == "update" || cmd == "remove" || cmd == "wifi";
    if (needsCity) {
        city = ResolveCity(*catalogue, r.words[1]);
        if (!city) {
            std::fprintf(stderr, "tamor-navi mapdata offline: %s: no such city in %s/cfg/DVDirectory.cfg\n",
                         r.words[1].c_str(), a.Get("data").c_str());
            return 1;
        }
    }
    printer.pauseCity = city;
    printer.pauseAt = static_cast<int>(r.pauseAt);

    // list, search and hot return here, before the version requests are waited for and without
    // pumping the queue.
    if (cmd == "list") return ListRecords(engine, catalogue);
    if (cmd == "search" || cmd == "hot") return FindCities(r, engine, catalogue);
    const auto start = std::chrono::steady_clock::now();
    if (!r.online.empty()) {
        // The version missions of the start-up go first.
        std::fprintf(stderr, "mapdata offline: asking %s for the data versions\n", r.online.c_str());
        // The client falls idle on the socket thread, which posts nothing to
        // the main queue: looked at every 50 ms, for at most 10 s.
        auto idle = [&] { return !packages.client || !packages.client->IsBusy(); };
        // After these 10 s the command is sent even if the client is still busy.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!idle() && std::chrono::steady_clock::now() < until) tamor_platform::MainQueue::RunUntil(idle, 50);
    }
    const int answer = SendCommand(a, r, engine, packages, city);

    const std::vector<int> leaves = city ? LeafIds(*catalogue, city) : std::vector<int>();
    const bool timedOut = !WaitForRest(r, packages, printer, leaves, start);
    // Handles events still queued, such as a complete package waiting for its import, before the
    // final states are read.
    tamor_platform::MainQueue::RunPending();
    // A download asked for that ended failed (5 check failed, 6 failed) is
    // a failure of the command, said with the city.
    bool anyFailed = false;
    {
        CQVAutoLock hold(catalogue->userdat.GetLock());
        for (int id : leaves)
            if (const CQVDCUserdatRecord* rec = catalogue->userdat.FindById(id)) {
                PrintUserdatRecord(*rec);
                const int state = rec->local.state;
                // A failed state counts only against a command that asked for a download: pausing
                // a city already in state 6 prints its record but does not fail for it.
                if ((cmd == "start" || cmd == "resume" || cmd == "update") && (state == 5 || state == 6)) {
                    std::fprintf(stderr, "tamor-navi mapdata offline: city %d %s: %s (state %d)%s%s\n", id,
                                 ToUtf8(rec->local.name).c_str(),
                                 state == 5 ? "the downloaded package failed its check" : "the download failed", state,
                                 r.online.empty() ? "" : ", from ", r.online.c_str());
                    anyFailed = true;
                }
            }
    }
    // Reported after the records are printed, so a run that timed out still shows how far each
    // leaf got.
    if (timedOut) {
        std::fprintf(stderr, "tamor-navi mapdata offline: no rest after %lld s\n", r.timeout);
        return FinishOutput(1, "mapdata offline");
    }
    // Stopping or resuming nothing is no failure; the others answer 0 when
    // they could not be done.
    const bool anyAnswer = cmd == "stop-all" || cmd == "resume-all";
    // A start that answered 1 but left a leaf in state 5 exits 1; a stop-all that answered 0 exits
    // 0.
    return FinishOutput((answer || anyAnswer) && !anyFailed ? 0 : 1, "mapdata offline");
}

// Nothing calls RunOffline by name; it is reached through this object, which ties the command's
// words to its options and its function.
TamorCommand mapdataOfflineCmd("mapdata offline", OfflineSpec, RunOffline);

}  // namespace

}  // namespace tamor_cli
