// `tamor-navi datamgr`: the offline data manager. `packages` writes the
// data packages of a generated region as the data file server holds them,
// `fixture` writes a Documents folder in a known state from them, and `list`
// starts the engine's data manager on a Documents folder and prints what it
// finds: the item table, the inconsistent provinces, and the city ids and
// speech files per province. `check`, `download` and `app` talk to a data
// update service (`tamor-navi data-service` stands in for it): the version
// check, a province's download or update, the application package.
#include <cJSON.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/PathLength.h"
#include "engine/guidance/util/NaviText.h"
#include "engine/userdata/data_manager/src/navi_engine_data_manager.h"
#include "engine/userdata/data_manager/src/navi_engine_data_path.h"
#include "engine/userdata/data_manager/src/navi_engine_data_settings.h"
#include "engine/userdata/data_manager/src/navi_engine_download_manager.h"
#include "engine/userdata/data_manager/src/navi_engine_request_manager.h"
#include "logic/src/navi_logic_data_readers.h"
#include "platform/device/Device.h"
#include "tools/datagen/DataPackageWriter.h"
#include "tools/datagen/RegionModel.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VError.h"

namespace tamor_cli {

namespace {

namespace dm = navi_engine_data_manager;

// Each subcommand pairs a function that describes its options with one that runs it and returns
// the exit status. The two writing commands start the base library, hand the work to the generator
// and print its report. The listing command fills a ListAnswer from the data manager, releases the
// manager and then prints. The online commands share OnlineSession: the engine's callback queues
// events under a mutex, and the command takes them out until one ends its work. Service addresses
// and the download allowance are process-wide settings, made before the work that uses them and
// put back afterwards.
constexpr char kDefaultServer[] = "http://127.0.0.1/";
// Every province id the configuration can hold (0 to 36, 65535) fits.
constexpr unsigned kItemCapacity = 64;
// Room for one province's city ids. ReadList passes it in as the array's capacity and reads the
// same variable back as the number filled in.
constexpr unsigned kCityCapacity = 64;

// Builds a new description on each call, so the command can use it for its usage errors as well as
// the registration at the end.
OptionSpec PackagesSpec() {
    OptionSpec s("datamgr packages", "write the offline data packages of a synthetic region into OUT");
    s.Value("size", "SIZE", "tiny, city or province (default tiny)")
        .Value("seed", "N", "the region's seed (default 1)")
        .Flag("progress", "say on standard error what is being done, also when it is not a terminal")
        .Positional("OUT", {"OUT  the folder of the server tree (packages.json, p<id>/..., TamorNavi.apk)"})
        .Notes(
            "Each package holds the region's data as `appdata gen` writes it for the same size and seed, under\n"
            "the names its readers open: package 0 the mesh index 0.rp, the search's language files and the\n"
            "segmenter's models (navi/0/), the road states' index and the overview map package; province N its\n"
            "N.rp, N.poi, N_d.poi, N_1.poi, N.gd, N.rs (navi/N/) and its cities' map packages (vmp/h/ or l/).\n"
            "The first province is served without N_d.poi and N_1.poi: they are its announced update.\n");
    return s;
}

// Checks the arguments, generates the region in memory, writes it out, and prints the summary only
// once the writing has succeeded. Progress goes to standard error, which leaves standard output to
// the summary.
int Packages(const Args& a) {
    const OptionSpec spec = PackagesSpec();
    std::string size, out;
    uint64_t seed = 1;
    // Both helpers return a negative number when the command may go on. A result of 0 or more is
    // an exit status and is returned at once.
    if (const int r = RegionOption(spec, a, &size, &seed); r >= 0) return r;
    if (const int r = FolderArgument(spec, a, &out); r >= 0) return r;
    // Started only after the arguments have passed, so a usage error does not need the base
    // library.
    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi datamgr packages: the base library did not start\n");
        return 1;
    }
    Progress progress("datamgr packages", a.Has("progress"));
    progress.Say("generating the " + size + " region");
    tamor_datagen::RegionModel model;
    tamor_datagen::GenerateRegion(size, seed, &model);
    progress.Say("writing the packages into " + out);
    tamor_datagen::DataPackages d;
    std::string err;
    if (!tamor_datagen::WriteDataPackages(model, out, &d, &err)) {
        // The progress display is ended before the message, since both write to standard error.
        progress.Done();
        std::fprintf(stderr, "tamor-navi datamgr packages: %s\n", err.c_str());
        return 1;
    }
    progress.Say("done");
    progress.Done();
    std::printf("region %s seed %llu: %zu packages, data version %s\n", size.c_str(),
                static_cast<unsigned long long>(seed), d.provinces.size(), d.dataVersion.c_str());
    // One line per province, with the update added only where there is one, such as "province 5
    // NAME: 6 files, 1200 bytes; update V: 2 files, 300 bytes".
    for (const auto& p : d.provinces) {
        std::printf("province %d %s: %zu files, %u bytes", p.id, p.name.c_str(), p.baseFiles.size(), p.BaseSize());
        if (p.hasUpdate)
            std::printf("; update %s: %zu files, %u bytes", p.updateVersion.c_str(), p.updateFiles.size(),
                        p.UpdateSize());
        std::printf("\n");
    }
    std::printf("application package %s %s (code version %d): %u bytes, md5 %s\n", d.app.fileName.c_str(),
                d.app.version.c_str(), d.app.codeVersion, d.app.size, d.app.md5.c_str());
    std::printf("%s/%s\n", out.c_str(), tamor_datagen::kPackagesJsonName);
    return 0;
}

OptionSpec FixtureSpec() {
    OptionSpec s("datamgr fixture", "write a Documents folder with offline data in a known state");
    s.Value("packages", "OUT", "the packages written by datamgr packages")
        .Value("docs", "DIR", "the Documents folder to write (new, empty, or written by appdata gen)")
        .Value("state", "STATE", "fresh (nothing downloaded) or mixed")
        .Value("server", "URL",
               std::string("the data file server the provinces download from (default ") + kDefaultServer + ")")
        .Flag("progress", "say on standard error what is being done, also when it is not a terminal")
        .Notes(
            "mixed: package 0 copied onto the phone with its own navi/0/0.cfg; the first province complete\n"
            "with its update announced; the second partly downloaded (\"_tmp\" files); the third complete\n"
            "with a file of a wrong data version. Map packages go into the high-density folder vmp/h/.\n");
    return s;
}

// Refuses bad options before the base library starts, then leaves the work to
// WriteDocumentsFixture and prints the lines of its report as they are. The last line of output is
// the path of the configuration file.
int Fixture(const Args& a) {
    const OptionSpec spec = FixtureSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    if (a.Get("packages").empty()) return UsageError(spec, "no packages folder given (--packages OUT)");
    if (a.Get("docs").empty()) return UsageError(spec, "no Documents folder given (--docs DIR)");
    tamor_datagen::FixtureState state;
    // An absent --state goes through the same parse as a wrong one; Has only picks the message.
    // The variable is not read unless the parse has set it.
    if (!tamor_datagen::ParseFixtureState(a.Get("state"), &state))
        return UsageError(spec,
                          a.Has("state") ? "--state takes fresh or mixed" : "no state given (--state fresh|mixed)");
    // The default stands in only for an absent option. An empty --server is kept and goes to the
    // URL check like other input.
    std::string server = a.Has("server") ? a.Get("server") : kDefaultServer;
    std::string why;
    if (!CheckHttpUrl(server, nullptr, &why)) return UsageError(spec, "--server: " + why);
    server = _tamor_vi::VEnsureTrailingSlash(server);
    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi datamgr fixture: the base library did not start\n");
        return 1;
    }
    Progress progress("datamgr fixture", a.Has("progress"));
    progress.Say("writing " + a.Get("docs") + " from " + a.Get("packages"));
    tamor_datagen::FixtureReport rep;
    std::string err;
    const bool written =
        tamor_datagen::WriteDocumentsFixture(a.Get("packages"), a.Get("docs"), state, server, &rep, &err);
    progress.Done();
    if (!written) {
        std::fprintf(stderr, "tamor-navi datamgr fixture: %s\n", err.c_str());
        return 1;
    }
    for (const std::string& line : rep.lines) std::printf("%s\n", line.c_str());
    std::printf("%s/naviDataCfg.dat\n", a.Get("docs").c_str());
    return 0;
}

OptionSpec ListSpec() {
    OptionSpec s("datamgr list", "start the data manager on a Documents folder and list its offline data");
    s.Value("docs", "DIR", "the Documents folder (holds naviDataCfg.dat)")
        .Value("filter", "F",
               "0 not downloaded, 1 partly, 2 complete, 3 update not begun, 4 update begun, "
               "5 all (default)")
        .Value("dpi", "D", "the screen's dots per inch (180 or more: map packages in vmp/h/, else vmp/l/)")
        .Flag("json", "print JSON: {\"items\": [...], \"inconsistent\": [ids]}");
    return s;
}

// The numbers are those of the single filters 0 to 4, as ReadList records them. A province that
// none of these filters named has -1 and reads "unknown".
const char* StateText(int state) {
    switch (state) {
        case 0:
            return "not downloaded";
        case 1:
            return "partly downloaded";
        case 2:
            return "complete";
        case 3:
            return "update announced";
        case 4:
            return "update partly downloaded";
        default:
            return "unknown";
    }
}

// The event callback of the listing command; it needs no context. Writing to standard error keeps
// events out of the JSON on standard output.
void PrintEvent(void*, int first, int code, int second) {
    std::fprintf(stderr, "datamgr: event %d (%s): %d %d\n", code, dm::NotifyTypeText(code), first, second);
}

// One province of the answer. The state stays -1 when no single filter names the province, and the
// cities stay empty when the manager gives no ids for it.
struct Row {
    dm::_NE_DM_DataItem_t item;
    int state = -1;
    std::vector<std::pair<int, bool>> cities;  // city id, speech files all downloaded
};

// What the data manager says of the provinces: the table asked for with
// each province's state and cities, the provinces whose versions disagree
// and the density class of the map packages.
struct ListAnswer {
    // Kept in the order in which the manager returned its table.
    std::vector<Row> rows;
    std::vector<int> inconsistent;
    // The engine's class number; DensityFolderName turns it into the folder's name for printing.
    int density = 0;
};

// Queries the table once with the caller's filter for the rows and once with each filter from 0 to
// 4 for the states, then joins the two by province id. It calls the manager throughout, so it has
// to run before the manager is released.
void ReadList(dm::CNaviEngineDataManagerIF* manager, long long filter, ListAnswer* out) {
    // The table asked for, and each province's state from the single filters.
    dm::_NE_DM_DataItem_t items[kItemCapacity];
    // Goes in as the capacity of the array and comes back as the number of items filled in.
    unsigned count = kItemCapacity;
    // A result other than 1 leaves the rows empty, and the command then prints an empty list, not
    // an error.
    if (manager->GetDataItemTable(static_cast<unsigned>(filter), items, &count) == 1)
        for (unsigned i = 0; i < count; ++i) out->rows.push_back({items[i], -1, {}});
    std::map<int, int> states;
    // The ascending order matters, because a later filter overwrites an earlier one. A province
    // returned for both 2 and 3 ends as 3, "update announced"; counting down would leave it as
    // "complete".
    for (unsigned f = 0; f <= 4; ++f) {
        // Set again in each round, as the call before has replaced the capacity with its own
        // count.
        unsigned n = kItemCapacity;
        if (manager->GetDataItemTable(f, items, &n) != 1) continue;
        // 3 and 4 say more than 2 about the same province.
        for (unsigned i = 0; i < n; ++i) states[items[i].id] = static_cast<int>(f);
    }
    for (Row& r : out->rows) {
        // The count test keeps operator[] from adding a missing id with the value 0, which would
        // read as "not downloaded".
        r.state = states.count(r.item.id) ? states[r.item.id] : -1;
        int cities[kCityCapacity];
        unsigned n = kCityCapacity;
        // A province without a city list keeps its row and its state; only its cities are left
        // out.
        if (manager->GetProvinceCityIds(r.item.id, cities, &n) != 1) continue;
        // Only a result of 1 counts as all speech files downloaded. Other results are shown as not
        // all downloaded.
        for (unsigned i = 0; i < n; ++i)
            r.cities.push_back({cities[i], manager->CheckCityDownload(r.item.id, cities[i]) == 1});
    }
    int inconsistent[kItemCapacity];
    unsigned inconsistentCount = kItemCapacity;
    // The list is used only on the result 2. Otherwise the count is set to 0, because it may still
    // hold the capacity of 64 and the array was never initialised.
    if (manager->CheckVer(inconsistent, &inconsistentCount) != 2) inconsistentCount = 0;
    out->inconsistent.assign(inconsistent, inconsistent + inconsistentCount);
    // The density class is read from the implementation class. The cast is unchecked, so it relies
    // on Create returning that class.
    out->density = static_cast<dm::CNaviEngineDataManager*>(manager)->DensityClass();
}

// Builds a single tree under the root. Adding an object to its parent hands over ownership, so
// deleting the root at the end frees the items, the cities and both arrays.
void PrintListJson(const ListAnswer& answer) {
    cJSON* root = cJSON_CreateObject();
    cJSON* list = cJSON_AddArrayToObject(root, "items");
    for (const Row& r : answer.rows) {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "id", r.item.id);
        // The item holds a wide string, while cJSON takes UTF-8.
        cJSON_AddStringToObject(o, "name", navi::NWideToUtf8(r.item.name).c_str());
        cJSON_AddNumberToObject(o, "baseSize", r.item.baseSize);
        cJSON_AddNumberToObject(o, "updateSize", r.item.updateSize);
        cJSON_AddNumberToObject(o, "status", r.item.status);
        cJSON_AddNumberToObject(o, "downloadRatio", r.item.downloadRatio);
        cJSON_AddNumberToObject(o, "updateRatio", r.item.updateRatio);
        // Derived from the filters by ReadList, unlike the "status" number, which is the item's
        // own field.
        cJSON_AddStringToObject(o, "state", StateText(r.state));
        cJSON* cities = cJSON_AddArrayToObject(o, "cities");
        for (const auto& c : r.cities) {
            cJSON* city = cJSON_CreateObject();
            cJSON_AddNumberToObject(city, "id", c.first);
            cJSON_AddBoolToObject(city, "speechDownloaded", c.second);
            cJSON_AddItemToArray(cities, city);
        }
        cJSON_AddItemToArray(list, o);
    }
    cJSON* ids = cJSON_AddArrayToObject(root, "inconsistent");
    for (int id : answer.inconsistent) cJSON_AddItemToArray(ids, cJSON_CreateNumber(id));
    // The text is an allocation separate from the tree and is freed on its own. It is null when
    // cJSON cannot allocate it, and "{}" is printed then.
    char* text = cJSON_Print(root);
    std::printf("%s\n", text ? text : "{}");
    cJSON_free(text);
    cJSON_Delete(root);
}

// Prints the table first, then the inconsistent provinces, then a line of cities for each province
// that has some.
void PrintList(const std::string& docs, long long filter, const ListAnswer& answer) {
    const std::vector<Row>& rows = answer.rows;
    std::printf("data root %s, map packages in vmp/%s\n", docs.c_str(), dm::DensityFolderName(answer.density));
    std::printf("filter %lld: %zu provinces\n", filter, rows.size());
    // The widths have to match those of the rows below. A percentage takes six columns there, five
    // for the number and one for the sign, hence %6s in the heading.
    std::printf("%5s  %-24s %12s %6s %12s %6s  %s\n", "id", "state", "base bytes", "base%", "update bytes", "upd%",
                "name");
    for (const Row& r : rows)
        std::printf("%5d  %-24s %12d %5d%% %12d %5d%%  %s\n", r.item.id, StateText(r.state), r.item.baseSize,
                    r.item.downloadRatio, r.item.updateSize, r.item.updateRatio,
                    navi::NWideToUtf8(r.item.name).c_str());
    std::printf("inconsistent:");
    for (int id : answer.inconsistent) std::printf(" %d", id);
    // Ends the line begun above, so an empty list reads "inconsistent: none".
    std::printf("%s\n", answer.inconsistent.empty() ? " none" : "");
    for (const Row& r : rows) {
        if (r.cities.empty()) continue;
        std::printf("cities of province %d:", r.item.id);
        for (const auto& c : r.cities)
            std::printf(" %d (speech files %s)", c.first, c.second ? "downloaded" : "not all downloaded");
        std::printf("\n");
    }
}

// Checks the options and the folder, starts the base library, adjusts the display if asked, and
// only then creates the manager. Options out of range are usage errors; a folder or manager that
// fails gives exit status 1.
int List(const Args& a) {
    const OptionSpec spec = ListSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    const std::string docs = a.Get("docs");
    if (docs.empty()) return UsageError(spec, "no Documents folder given (--docs DIR)");
    // Filter 5 asks for all provinces. A dpi of 0 cannot be given as an option and means that the
    // display is left as it is.
    long long filter = 5, dpi = 0;
    if (a.Has("filter") && !ParseInteger(a.Get("filter"), 0, 5, &filter))
        return UsageError(spec, "--filter takes 0 to 5");
    if (a.Has("dpi") && !ParseInteger(a.Get("dpi"), 1, 10000, &dpi)) return UsageError(spec, "--dpi takes 1 to 10000");
    std::error_code ec;
    // The overload with an error code does not throw, so a path that cannot be examined is also
    // reported as no such folder.
    if (!std::filesystem::is_directory(docs, ec)) {
        std::fprintf(stderr, "tamor-navi datamgr list: %s: no such folder\n", docs.c_str());
        return 1;
    }
    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi datamgr list: the base library did not start\n");
        return 1;
    }
    // Done before Create, so the manager starts with the requested density in place. The current
    // display is read first and only its dpi replaced, which keeps its other values.
    if (dpi > 0) {
        tamor_platform::DisplayInfo display = tamor_platform::Device::Display();
        display.dpi = static_cast<int>(dpi);
        tamor_platform::Device::SetDisplay(display);
    }

    dm::_NE_DM_InitParam_t param{};
    param.callback = PrintEvent;
    // The buffer has 256 places, one of them for the terminating zero, so the message names 255 as
    // the longest path.
    if (navi::NUtf8ToWide(docs.c_str(), param.dataPath, 256) < 0) {
        std::fprintf(stderr, "tamor-navi datamgr list: %s\n", PathTooLongText(docs, 255).c_str());
        return 1;
    }
    // Clears what an earlier call may have left, so that FailureText below speaks of Create.
    _tamor_vi::VClearLastFailure();
    dm::CNaviEngineDataManagerIF* manager = dm::CNaviEngineDataManagerIF::Create(&param);
    if (!manager) {
        std::fprintf(stderr, "tamor-navi datamgr list: the data manager does not start on %s: %s\n", docs.c_str(),
                     FailureText().c_str());
        return 1;
    }
    ListAnswer answer;
    ReadList(manager, filter, &answer);
    // The answer has been collected by now, and neither way of printing calls the manager.
    dm::CNaviEngineDataManagerIF::Release(manager);
    if (a.Has("json"))
        PrintListJson(answer);
    else
        PrintList(docs, filter, answer);
    return 0;
}

// ---- the online commands ----

// A data manager on a Documents folder with the update service and the
// data file server of one service URL, and its events as they arrive.
class OnlineSession {
public:
    // Holds the callback's numbers in the order they arrive. In a download, first is the province
    // id and, on a failure, second is the error number.
    struct Event {
        int first, code, second;
    };

    // The manager was given this object as its callback context, so it is released while the mutex
    // and the queue still exist. The settings belong to the whole process and are reset even when
    // Open failed halfway.
    ~OnlineSession() {
        if (manager_) dm::CNaviEngineDataManagerIF::Release(manager_);
        dm::CNaviEngineDataSettings::Reset();
    }

    // false with the reason; usage is set when the reason is the caller's input.
    bool Open(const std::string& docs, std::string service, std::string* why, bool* usage) {
        *usage = true;
        // The checks from here to the URL's length concern the command line, so OpenSession
        // answers them with a usage error. Later failures give a plain message and exit status 1.
        if (docs.empty()) return Fail(why, "no Documents folder given (--docs DIR)");
        if (service.empty()) return Fail(why, "no service given (--service URL)");
        // The joined text is a temporary built before Fail assigns to *why, so the same string can
        // be read and replaced in one call.
        if (!CheckHttpUrl(service, nullptr, why)) return Fail(why, "--service: " + *why);
        while (!service.empty() && service.back() == '/') service.pop_back();
        const std::string update = service + "/update", files = service + "/navi-vok/";
        // Testing one URL is enough: the file server's is three characters longer than the update
        // service's.
        if (files.size() > dm::CNaviEngineDataSettings::kMaxUrlBytes)
            return Fail(why, "--service: the URL is too long (at most 53 characters)");
        *usage = false;
        std::error_code ec;
        if (!std::filesystem::is_directory(docs, ec)) return Fail(why, docs + ": no such folder");
        if (!_tamor_vi::VOSInit()) return Fail(why, "the base library did not start");
        // A setting of the process, not a field of the parameters below. It is made before Create
        // so that the manager finds it from the start.
        dm::CNaviEngineDataSettings::SetUpdateServiceUrl(update);
        dm::_NE_DM_InitParam_t param{};
        std::snprintf(param.serverUrl, sizeof param.serverUrl, "%s", files.c_str());
        param.callback = &OnlineSession::Callback;
        // The manager calls back with this address, so the session must stay where it is. Its
        // mutex already rules out copying and moving.
        param.context = this;
        if (navi::NUtf8ToWide(docs.c_str(), param.dataPath, 256) < 0) return Fail(why, PathTooLongText(docs, 255));
        _tamor_vi::VClearLastFailure();
        manager_ = dm::CNaviEngineDataManagerIF::Create(&param);
        if (!manager_) return Fail(why, "the data manager does not start on " + docs + ": " + FailureText());
        // Started before Open returns, so that it is running when a command makes its first
        // request.
        _tamor_vi::CVHttpClient::StartSocketManager();
        return true;
    }

    dm::CNaviEngineDataManagerIF* manager() { return manager_; }
    // Gives access to the configuration, the request manager and the download manager through the
    // implementation class. It is null until Open has succeeded.
    dm::CNaviEngineDataManager* engine() { return static_cast<dm::CNaviEngineDataManager*>(manager_); }

    // The next event within ms; false when none came.
    bool Next(Event* e, int ms) {
        // The wait gives up the mutex, which lets Callback add an event meanwhile. The predicate
        // is tested first, so a queued event is returned at once, and with 0 ms the call is a
        // plain poll.
        std::unique_lock<std::mutex> hold(mutex_);
        if (!changed_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return !pending_.empty(); })) return false;
        *e = pending_.front();
        pending_.pop_front();
        return true;
    }
    // Takes every event that has come, printing each; the last code of the
    // ones given, or -1.
    int Drain(const std::vector<int>& codes) {
        // With an empty list of codes the result stays -1 and the call just prints and empties the
        // queue. It does not wait, so an event that arrives later is left for the next call.
        int found = -1;
        Event e;
        while (Next(&e, 0)) {
            Print(e);
            for (int c : codes)
                if (e.code == c) found = c;
        }
        return found;
    }
    // Also used for events taken singly with Next. The flush makes each one appear as it happens
    // when the output is a pipe.
    static void Print(const Event& e) {
        std::printf("event %d (%s): %d %d\n", e.code, dm::NotifyTypeText(e.code), e.first, e.second);
        std::fflush(stdout);
    }

private:
    // Does no more than queue the event and wake a waiting Next, so the engine's thread is not
    // held up by printing. It is static because the engine takes a plain function and a context
    // pointer.
    static void Callback(void* context, int first, int code, int second) {
        OnlineSession* s = static_cast<OnlineSession*>(context);
        std::lock_guard<std::mutex> hold(s->mutex_);
        s->pending_.push_back({first, code, second});
        s->changed_.notify_all();
    }
    // Returns false so that a check in Open can store its reason and leave in one statement.
    static bool Fail(std::string* why, const std::string& text) {
        *why = text;
        return false;
    }

    // Null until Open has created the manager. The session owns it and releases it in the
    // destructor.
    dm::CNaviEngineDataManagerIF* manager_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Oldest event first; read and changed only with mutex_ held.
    std::deque<Event> pending_;
};

// Opens a session for a command: 0, or the exit status after the message.
int OpenSession(const OptionSpec& spec, const Args& a, OnlineSession* session) {
    std::string why;
    bool usage = false;
    if (session->Open(a.Get("docs"), a.Get("service"), &why, &usage)) return 0;
    if (usage) return UsageError(spec, why);
    // The command's name comes from its spec, so the online commands share this message and each
    // still reports under its own name.
    std::fprintf(stderr, "tamor-navi %s: %s\n", spec.command().c_str(), why.c_str());
    return 1;
}

// Adds the two options to the spec it is given and returns that same spec, so a command can chain
// its own options onto the call.
OptionSpec& OnlineOptions(OptionSpec& s) {
    return s.Value("docs", "DIR", "the Documents folder (holds naviDataCfg.dat)")
        .Value("service", "URL", "the data service: URL/update the update service, URL/navi-vok/ the data file server");
}

OptionSpec CheckSpec() {
    OptionSpec s("datamgr check", "ask the data update service for a new application package and new data");
    OnlineOptions(s).Flag("json",
                          "print JSON: {\"newApp\": 0|1, \"newData\": 0|1, \"ids\": [provinces with an update]}");
    return s;
}

// Whether the last version check's reply was read: one that arrived but is
// not a version check's answer (not JSON, an error number) found out
// nothing, and must not read as "nothing new".
bool CheckReplyRead(OnlineSession& session) {
    // A missing request manager counts as an unread reply, just like a parse result of 0.
    dm::CNaviEngineRequestManager* requests = session.engine()->RequestManager();
    return requests && requests->ParseResult() != 0;
}

// The exit status says whether the check worked, not whether it found something: "none" also gives
// 0.
int Check(const Args& a) {
    const OptionSpec spec = CheckSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    OnlineSession session;
    if (const int r = OpenSession(spec, a, &session)) return r;
    Progress progress("datamgr check", false);
    progress.StartTicking("asking " + a.Get("service"));
    _tamor_vi::VClearLastFailure();
    int newApp = 0, newData = 0, ids[kItemCapacity];
    // In as the room in ids, out as the number of provinces with an update, which both forms of
    // output loop over.
    unsigned count = kItemCapacity;
    dm::_NE_DM_New_APK_Info_t apk{};
    const int r = session.manager()->CheckNewVer(&newApp, &apk, &newData, ids, &count);
    progress.StopTicking();
    progress.Done();
    // The events are not printed here, which keeps them out of the JSON. Only the last code is
    // kept, as a possible reason for a failure; -1 means that none came.
    OnlineSession::Event e{};
    int end = -1;
    while (session.Next(&e, 0)) end = e.code;
    if (r != 1) {
        // The reason comes from the first source that has one: the base library's last failure,
        // then the last event, then a fixed phrase.
        const std::string why = FailureText("");
        std::fprintf(stderr, "tamor-navi datamgr check: the version check failed: %s\n",
                     !why.empty() ? why.c_str()
                     : end >= 0   ? dm::NotifyTypeText(end)
                                  : "no update service answered");
        return 1;
    }
    if (!CheckReplyRead(session)) {
        std::fprintf(stderr, "tamor-navi datamgr check: the version check failed: %s\n",
                     "the update service's reply could not be read");
        return 1;
    }
    if (a.Has("json")) {
        cJSON* root = cJSON_CreateObject();
        cJSON_AddNumberToObject(root, "newApp", newApp);
        cJSON_AddNumberToObject(root, "newData", newData);
        cJSON* list = cJSON_AddArrayToObject(root, "ids");
        for (unsigned i = 0; i < count; ++i) cJSON_AddItemToArray(list, cJSON_CreateNumber(ids[i]));
        char* text = cJSON_Print(root);
        std::printf("%s\n", text ? text : "{}");
        cJSON_free(text);
        cJSON_Delete(root);
        return 0;
    }
    // The package details are printed only when the reply announces a package; otherwise the
    // structure may hold just the zeros it started with.
    if (newApp)
        std::printf("new application package: version %s, %u bytes, from %s\n", apk.cApkVer, apk.unApkSize, apk.cUrl);
    else
        std::printf("new application package: none\n");
    std::printf("new data:");
    for (unsigned i = 0; i < count; ++i) std::printf(" %d", ids[i]);
    std::printf("%s\n", count ? "" : " none");
    return 0;
}

OptionSpec DownloadSpec() {
    OptionSpec s("datamgr download", "download a province's offline data (or its update) from the data service");
    OnlineOptions(s)
        .Flag("update", "download the province's announced update (datamgr check announces it)")
        .Value("stop-after-bytes", "N", "pause once N bytes of the province are on disk, and exit")
        .Positional("ID", {"ID  the province id, 0 to 36"});
    return s;
}

// The bytes of a province's download on disk.
unsigned DownloadedBytes(OnlineSession& s, int id, bool update) {
    // The lock keeps the engine's thread from changing the configuration during the search. It is
    // taken anew on each call, so the result is the count at that moment.
    dm::CDataCfgLock hold(s.engine()->UtilManager());
    const dm::_NE_DM_DataCfg_t* cfg = s.engine()->Configuration();
    // Provinces are found by id, as their position in the table need not equal it. One that is not
    // there counts as 0 bytes.
    for (int i = 0; i < cfg->count; ++i)
        if (cfg->provinces[i].id == id)
            return update ? cfg->provinces[i].updateDownloaded : cfg->provinces[i].baseDownloaded;
    return 0;
}

// Looks the province up, sets the byte limit, starts the download and then follows its events
// until it finishes, fails or reaches the limit. Only a finished download goes on to
// RenameProvinceData; a paused one leaves with status 0 before that.
int Download(const Args& a) {
    const OptionSpec spec = DownloadSpec();
    if (a.Positional().size() != 1)
        return UsageError(spec, a.Positional().empty() ? "no province id given" : "one province id only");
    // The option takes 1 or more, so -1 stands for no limit.
    long long id = 0, stopAfter = -1;
    if (!ParseInteger(a.Positional()[0], 0, dm::kNeDmMaxProvinceId, &id))
        return UsageError(spec, "the province id is 0 to 36");
    // The upper bound is the largest 32-bit number, as the downloaded bytes are returned as
    // unsigned.
    if (a.Has("stop-after-bytes") && !ParseInteger(a.Get("stop-after-bytes"), 1, 0xFFFFFFFFLL, &stopAfter))
        return UsageError(spec, "--stop-after-bytes takes 1 to 4294967295");
    const bool update = a.Has("update");
    // Each file is opened by the reader that will use it before it counts as
    // complete: the sampled digest misses damage between its samples.
    navi::NL_InstallDataFileReaders();
    OnlineSession session;
    if (const int r = OpenSession(spec, a, &session)) return r;
    dm::CNaviEngineDataManagerIF* m = session.manager();
    const int p = static_cast<int>(id);

    bool known = false, hasUpdate = false;
    {
        // The block ends the lock before the download starts, since DownloadedBytes takes the same
        // lock later. What is needed afterwards is copied into the two flags.
        dm::CDataCfgLock hold(session.engine()->UtilManager());
        const dm::_NE_DM_DataCfg_t* cfg = session.engine()->Configuration();
        for (int i = 0; i < cfg->count; ++i)
            if (cfg->provinces[i].id == p) {
                known = true;
                hasUpdate = cfg->provinces[i].hasUpdate != 0;
            }
    }
    if (!known) {
        std::fprintf(stderr, "tamor-navi datamgr download: province %d is not in %s/naviDataCfg.dat\n", p,
                     a.Get("docs").c_str());
        return 1;
    }
    // The downloads write no byte past the limit: the pause below finds
    // the files at it, not where the downloads had got to by then. Set
    // before the downloads start, which they do on the engine's thread.
    struct Allowance {
        // The allowance is a setting of the whole process, so the destructor puts it back to -1 on
        // each return below. Being declared after the session, it runs before the manager is
        // released.
        ~Allowance() { dm::CNaviEngineDataSettings::SetDownloadAllowance(-1); }
    } allowance;
    // The limit counts what is already on disk. With a limit of 1000 and 400 bytes there, 600 more
    // are allowed; with 1200 there, none.
    const auto allow = [&] {
        if (stopAfter <= 0) return;
        const long long have = DownloadedBytes(session, p, update);
        dm::CNaviEngineDataSettings::SetDownloadAllowance(stopAfter > have ? stopAfter - have : 0);
    };
    if (update) {
        // UpdateData is called only for an update the configuration already announces; this
        // command does not ask the service for one.
        if (!hasUpdate) {
            std::fprintf(
                stderr,
                "tamor-navi datamgr download: province %d has no announced update (datamgr check asks for one)\n", p);
            return 1;
        }
        allow();
        m->UpdateData(static_cast<unsigned>(p));
    } else {
        Progress progress("datamgr download", false);
        progress.StartTicking("asking " + a.Get("service") + " for the download list of province " + std::to_string(p));
        // The list has to be had before DownLoadData. An update skips this step and starts
        // directly.
        const int listed = m->DownLoadDataRequest(static_cast<unsigned>(p));
        progress.StopTicking();
        progress.Done();
        if (listed != 1) {
            // Prints the events of the failed request first, as they may say more than the message
            // that follows.
            session.Drain({});
            std::fprintf(stderr, "tamor-navi datamgr download: the download list of province %d could not be had\n", p);
            return 1;
        }
        // Worked out after the list request, from the byte count as it stands then.
        allow();
        m->DownLoadData(static_cast<unsigned>(p));
    }

    // An update ends with a code of its own. Waiting for the wrong one of the two would keep the
    // loop below from seeing the end.
    const int finished = update ? dm::DOWNLOAD_NOTIFY_UPDATE_FINISHED : dm::DOWNLOAD_NOTIFY_FINISHED;
    for (;;) {
        OnlineSession::Event e{};
        // Waits at most 100 ms, so the limit below is tested regularly even when no event comes.
        if (session.Next(&e, 100)) {
            OnlineSession::Print(e);
            // Events of other provinces are shown but cannot end this download.
            if (e.first != p) continue;
            if (e.code == finished) break;
            if (e.code == dm::DOWNLOAD_NOTIFY_DOWNLOAD_FAILED || e.code == dm::DOWNLOAD_NOTIFY_MD5_ERROR) {
                std::fprintf(stderr, "tamor-navi datamgr download: province %d: %s, error %d (%s)\n", p,
                             dm::NotifyTypeText(e.code), e.second, dm::DownloadErrorText(e.second));
                return 1;
            }
        }
        // Reached after a quiet wait or an event that ended nothing. A limit above the province's
        // size is never met, and the download then ends as finished.
        if (stopAfter > 0 && DownloadedBytes(session, p, update) >= static_cast<unsigned long long>(stopAfter)) {
            m->PauseDataDownLoad(p);
            // Gives the running batches about five seconds to stop, 500 rounds of up to 10 ms.
            // Next serves as the pause between tests, and the events it takes here are not
            // printed.
            for (int i = 0; i < 500 && session.engine()->DownloadManager()->BatchCount() > 0; ++i) session.Next(&e, 10);
            session.Drain({});
            // Reads the count again, so the line shows the bytes after the pause and not those
            // that triggered it.
            std::printf("province %d: paused with %u bytes on disk\n", p, DownloadedBytes(session, p, update));
            return 0;
        }
    }
    session.Drain({});
    // The downloaded files take their final place only here, after the finishing event. If that
    // fails, the command returns 1 although the download itself was complete.
    if (m->RenameProvinceData(p) != 1) {
        std::fprintf(stderr,
                     "tamor-navi datamgr download: province %d: the downloaded files could not be put in place: %s\n",
                     p, FailureText().c_str());
        return 1;
    }
    std::printf("province %d: %s and in place\n", p, update ? "updated" : "downloaded");
    return 0;
}

OptionSpec DatamgrAppSpec() {
    OptionSpec s("datamgr app", "download the application package the data service announces (only stored)");
    OnlineOptions(s);
    return s;
}

// Runs a version check first and downloads only if it announces a package. Finding none is a
// success with exit status 0.
int App(const Args& a) {
    const OptionSpec spec = DatamgrAppSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    OnlineSession session;
    if (const int r = OpenSession(spec, a, &session)) return r;
    dm::CNaviEngineDataManagerIF* m = session.manager();
    // The check also fills in the provinces with new data, so it needs room for their ids; this
    // command uses only the package's part.
    int newApp = 0, newData = 0, ids[kItemCapacity];
    unsigned count = kItemCapacity;
    dm::_NE_DM_New_APK_Info_t apk{};
    // The reply is examined only when the request itself succeeded, as the second test is skipped
    // otherwise.
    if (m->CheckNewVer(&newApp, &apk, &newData, ids, &count) != 1 || !CheckReplyRead(session)) {
        session.Drain({});
        std::fprintf(stderr, "tamor-navi datamgr app: the version check failed\n");
        return 1;
    }
    session.Drain({});
    if (!newApp) {
        std::printf("no new application package\n");
        return 0;
    }
    // Takes no argument: what to fetch is known to the manager, not passed from here, so the
    // version check has to come first in the same session.
    if (m->DownLoadApp() != 1) {
        session.Drain({});
        std::fprintf(stderr, "tamor-navi datamgr app: the package download did not start\n");
        return 1;
    }
    for (;;) {
        OnlineSession::Event e{};
        // A second without an event just means waiting again. The loop ends on one of three codes,
        // one for success and two for failure.
        if (!session.Next(&e, 1000)) continue;
        OnlineSession::Print(e);
        if (e.code == dm::DOWNLOAD_NOTIFY_APP_FINISHED) break;
        if (e.code == dm::DOWNLOAD_NOTIFY_APP_FAILED || e.code == dm::DOWNLOAD_NOTIFY_APP_NET_ERROR) {
            std::fprintf(stderr, "tamor-navi datamgr app: %s\n", dm::NotifyTypeText(e.code));
            return 1;
        }
    }
    // Version and size are those the version check announced, not values read back from the stored
    // file.
    std::printf("%s/TamorNavi.apk: version %s, %u bytes, MD5 checked\n", a.Get("docs").c_str(), apk.cApkVer,
                apk.unApkSize);
    return 0;
}

// These objects tie each command name to its two functions when they are constructed at program
// start. The name is a second copy of the one in the spec, so renaming a command means changing
// both.
TamorCommand packagesCmd("datamgr packages", PackagesSpec, Packages);
TamorCommand fixtureCmd("datamgr fixture", FixtureSpec, Fixture);
TamorCommand listCmd("datamgr list", ListSpec, List);
TamorCommand checkCmd("datamgr check", CheckSpec, Check);
TamorCommand downloadCmd("datamgr download", DownloadSpec, Download);
TamorCommand datamgrAppCmd("datamgr app", DatamgrAppSpec, App);

}  // namespace

}  // namespace tamor_cli
