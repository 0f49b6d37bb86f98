// `tamor-navi nl-datamgr`: the offline data manager as the application
// reaches it, through the flat NL_DataManager_ functions, with its events
// arriving as engine messages on the message bus. The main queue is drained
// here and every message printed as the application manager would see it:
// "message ID WPARAM LPARAM NOTIFICATION" ("-" for ids nobody subscribes).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "cli/Command.h"
#include "cli/EngineLaunch.h"
#include "cli/Failure.h"
#include "cli/PathLength.h"
#include "engine/guidance/util/NaviText.h"
#include "engine/userdata/data_manager/src/navi_engine_data_settings.h"
#include "logic/src/navi_logic_datamanager.h"
#include "platform/dispatch/MainQueue.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VMsg.h"

namespace tamor_cli {

namespace {

namespace dm = navi_engine_data_manager;
using tamor_platform::MainQueue;

// Room for the data items and for the ids of new data. The calls take it as the array's size and
// put the number of filled entries in its place. Province ids run from 0 to 36, so 37 of them fit.
constexpr unsigned kItemCapacity = 64;

// The filter numbers listed here are passed to the data manager unchanged. The 36 in the texts is
// written out, while ParseCommand checks against kNeDmMaxProvinceId, so the two must agree.
OptionSpec NlDataManagerSpec() {
    OptionSpec s("nl-datamgr", "drive the offline data manager through the flat API and print its engine messages");
    s.Value("docs", "DIR", "the Documents folder (holds naviDataCfg.dat; required)")
        .Value("service", "URL",
               "the data service: URL/update the update service, URL/navi-vok/ the data file server "
               "(check and download)")
        .Positional("list FILTER | check | download ID",
                    {"list FILTER  the provinces a filter takes: 0 not downloaded, 1 partly, 2 complete,",
                     "             3 update not begun, 4 update begun, 5 all",
                     "check        ask the update service for new data and a new application package",
                     "download ID  ask for the download list of province ID (0 to 36) and download it"})
        .Notes(
            "Results print as CODE TEXT (0 success, 1 failure); each engine message as\n"
            "\"message ID WPARAM LPARAM NOTIFICATION\".\n");
    return s;
}

// Prints every data-manager message the bus delivers, and remembers the last.
class MessagePrinter : public _tamor_vi::CVMsgObserver {
public:
    MessagePrinter() {
        // Ids 4118 to 4137 are attached one by one, 20 in all, and the bus is given this object's
        // address. The destructor takes all of them back, so the bus does not keep a pointer to a
        // destroyed printer.
        for (unsigned id = 4118; id <= 4137; ++id) _tamor_vi::CVMsg::AttachMsgObserver(id, this);
    }
    ~MessagePrinter() override { _tamor_vi::CVMsg::DetachAllMsgObserver(this); }
    int Update(unsigned id, unsigned w, int l) override {
        // An id without a notification name gives null, which printf must not receive for %s.
        const char* name = navi::NL_MessageNotificationName(id);
        std::printf("message %u %d %d %s\n", id, static_cast<int>(w), l, name ? name : "-");
        // Flushed per message, so that progress shows at once even when the output goes to a pipe.
        std::fflush(stdout);
        lastId = id;
        lastW = static_cast<int>(w);
        lastL = l;
        return 1;
    }
    // DownloadProvince waits on these three. lastId starts at 0, outside the attached ids, because
    // lastW also starts at 0 and by itself would look like a message about province 0.
    unsigned lastId = 0;
    int lastW = 0, lastL = 0;
};

void DrainAll() {
    // A message handled in one round may queue another, so the rounds go on until one finds
    // nothing to run.
    while (MainQueue::RunPending() > 0) {
    }
}

// Turns a result of the flat API, where 0 is success, into an exit status. Calls that answer 1 for
// success must not go through here.
int PrintResult(int r) {
    std::printf("%d %s\n", r, navi::NL_ResultText(r));
    return r == 0 ? 0 : 1;
}

// The command and its argument: -1 when good, else the usage error.
int ParseCommand(const OptionSpec& spec, const std::vector<std::string>& pos, long long* arg) {
    // The number of arguments is checked before pos[1] is read. For check, *arg is left alone and
    // the caller's 0 stays.
    if (pos.empty()) return UsageError(spec, "no command given (list, check or download)");
    const std::string& cmd = pos[0];
    if (cmd == "list") {
        if (pos.size() != 2) return UsageError(spec, "list takes FILTER");
        if (!ParseInteger(pos[1], 0, 5, arg)) return UsageError(spec, "FILTER is 0 to 5");
    } else if (cmd == "check") {
        if (pos.size() != 1) return UsageError(spec, "check takes no argument");
    } else if (cmd == "download") {
        if (pos.size() != 2) return UsageError(spec, "download takes ID");
        if (!ParseInteger(pos[1], 0, dm::kNeDmMaxProvinceId, arg)) return UsageError(spec, "ID is 0 to 36");
    } else {
        return UsageError(spec, "unknown command " + cmd);
    }
    return -1;
}

// The data manager of the logic layer on the Documents folder; null after
// printing why.
void* CreateDataManager(const std::string& docs, navi::_NL_SubSys_InitParam_t* record) {
    std::memset(record, 0, sizeof *record);
    // A negative result means the path did not fit. NL_DataPathUnits includes the closing zero, so
    // the message names one unit less as the longest path.
    if (navi::NUtf8ToWide(docs.c_str(), record->szDataPath, navi::NL_DataPathUnits) < 0) {
        std::fprintf(stderr, "tamor-navi nl-datamgr: %s\n", PathTooLongText(docs, navi::NL_DataPathUnits - 1).c_str());
        return nullptr;
    }
    // The record points to itself as the context for posted messages. It must therefore stay at
    // the same address until the manager is released, which is why the caller owns it and it is
    // not a local here.
    record->pContext = record;
    record->pfPostMessage = &navi::NL_PostMessage;
    _tamor_vi::VClearLastFailure();
    void* h = nullptr;
    const int created = navi::NL_DataManager_Create(record, &h);
    if (created != 0) {
        std::fprintf(stderr, "tamor-navi nl-datamgr: NL_DataManager_Create: %d %s: %s\n", created,
                     navi::NL_ResultText(created), FailureText().c_str());
        return nullptr;
    }
    return h;
}

// list FILTER: the data items.
int ListItems(void* h, long long filter) {
    dm::_NE_DM_DataItem_t items[kItemCapacity];
    // Holds the array's capacity going in and the number of items coming out. It is read as a
    // count after a result of 0.
    unsigned n = kItemCapacity;
    const int r = navi::NL_DataManager_GetDataItemTable(h, static_cast<unsigned>(filter), items, &n);
    const int status = PrintResult(r);
    if (r == 0)
        for (unsigned i = 0; i < n; ++i)
            std::printf("%d %s %d bytes, %d%% downloaded\n", items[i].id, navi::NWideToUtf8(items[i].name).c_str(),
                        items[i].baseSize, items[i].downloadRatio);
    return status;
}

// check: the new application package and data the service offers.
int CheckVersions(void* h, const std::string& service) {
    Progress progress("nl-datamgr", false);
    progress.StartTicking("asking " + service);
    int newApp = 0, newData = 0, ids[kItemCapacity];
    unsigned n = kItemCapacity;
    dm::_NE_DM_New_APK_Info_t apk{};
    const int r = navi::NL_DataManager_CheckNewVer(h, &newApp, &apk, &newData, ids, &n);
    // The progress display is ended before the queue is drained, so that the messages do not print
    // into its line.
    progress.StopTicking();
    progress.Done();
    DrainAll();
    // The engine's own answer: 1 a reply arrived.
    std::printf("%d %s\n", r, r == 1 ? "reply received" : "no reply");
    if (r == 1) {
        // The package record is read when newApp says there is one; otherwise the line ends in
        // "none".
        std::printf("new application package: %s\n", newApp ? apk.cApkVer : "none");
        std::printf("new data:");
        // Ids 3 and 11 give "new data: 3 11", an empty answer gives "new data: none".
        for (unsigned i = 0; i < n; ++i) std::printf(" %d", ids[i]);
        std::printf("%s\n", n ? "" : " none");
    }
    return r == 1 ? 0 : 1;
}

// download ID: the province's files fetched, checked and put in place.
int DownloadProvince(void* h, unsigned id, const std::string& service, MessagePrinter& printer) {
    Progress progress("nl-datamgr", false);
    progress.StartTicking("asking " + service + " for the download list of province " + std::to_string(id));
    _tamor_vi::VClearLastFailure();
    // The download takes two calls: this one asks for the province's file list, and
    // NL_DataManager_DownLoadData below starts the transfer. The second is made when the first
    // returned 0.
    int r = navi::NL_DataManager_DownLoadDataRequest(h, id);
    progress.StopTicking();
    progress.Done();
    DrainAll();
    std::printf("NL_DataManager_DownLoadDataRequest ");
    int status = PrintResult(r);
    const char* failed = "no download list from the update service";
    if (r == 0) {
        // Cleared again so that FailureText speaks of the start of the download and not of
        // something the list request left behind. The text in failed is changed for the same
        // reason.
        _tamor_vi::VClearLastFailure();
        r = navi::NL_DataManager_DownLoadData(h, id);
        std::printf("NL_DataManager_DownLoadData ");
        status = PrintResult(r);
        failed = "the download did not start";
    }
    // r, status and failed belong to whichever of the two calls was made last, so one branch
    // covers both.
    if (r != 0) {
        std::fprintf(stderr, "tamor-navi nl-datamgr: province %u: %s: %s\n", id, failed, FailureText().c_str());
        return status;
    }
    // Until the province finished or failed; the messages are the progress.
    auto ended = [&printer, id] {
        // Both parts are needed: a progress message for this province does not end the wait, nor
        // does the end of another one. lastW was stored as an int and is cast back for the
        // comparison.
        return static_cast<unsigned>(printer.lastW) == id &&
               (printer.lastId == navi::NL_MSG_DM_FINISHED || printer.lastId == navi::NL_MSG_DM_DOWNLOAD_FAILED ||
                printer.lastId == navi::NL_MSG_DM_MD5_ERROR);
    };
    // RunUntil runs the queue and returns false when its time is up before the condition holds.
    // The loop then waits again, so there is no overall limit on a download.
    while (!MainQueue::RunUntil(ended, 1000)) {
    }
    // Of the three messages that end the wait, two report failure, and their LPARAM carries the
    // error code printed here.
    if (printer.lastId != navi::NL_MSG_DM_FINISHED) {
        std::fprintf(stderr, "tamor-navi nl-datamgr: province %u: %s, error %d (%s)\n", id,
                     printer.lastId == navi::NL_MSG_DM_MD5_ERROR ? "MD5 error" : "download failed", printer.lastL,
                     dm::DownloadErrorText(printer.lastL));
        return 1;
    }
    // Put in place after the finished message alone. This call answers 1 for success, the reverse
    // of the codes PrintResult handles.
    const int placed = navi::NL_DataManager_RenameProvinceData(h, static_cast<int>(id));
    std::printf("NL_DataManager_RenameProvinceData %d %s\n", placed, placed == 1 ? "in place" : "not in place");
    return placed == 1 ? 0 : 1;
}

int RunNlDataManager(const Args& a) {
    const OptionSpec spec = NlDataManagerSpec();
    const std::vector<std::string>& pos = a.Positional();
    long long arg = 0;
    if (const int rc = ParseCommand(spec, pos, &arg); rc >= 0) return rc;
    const std::string cmd = pos[0];
    const std::string docs = a.Get("docs");
    if (docs.empty()) return UsageError(spec, "no Documents folder given (--docs DIR)");
    std::string service = a.Get("service");
    // list does without a service, but one that is given is still checked and set below.
    if (cmd != "list" && service.empty()) return UsageError(spec, "no service given (--service URL)");
    if (!service.empty()) {
        std::string why;
        if (!SetDataService(service, &why)) return UsageError(spec, "--service: " + why);
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(docs, ec)) {
        std::fprintf(stderr, "tamor-navi nl-datamgr: %s: no such folder\n", docs.c_str());
        return 1;
    }
    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi nl-datamgr: the base library did not start\n");
        return 1;
    }

    // Declared before the handle and alive until the function returns, as the context pointer set
    // in CreateDataManager requires.
    navi::_NL_SubSys_InitParam_t record;
    void* h = CreateDataManager(docs, &record);
    if (!h) return 1;
    _tamor_vi::CVHttpClient::StartSocketManager();
    // Attached before the command runs, so messages it causes find their observer. It outlives the
    // release below, whose messages are printed as well.
    MessagePrinter printer;
    int status = 0;
    if (cmd == "list")
        status = ListItems(h, arg);
    else if (cmd == "check")
        status = CheckVersions(h, service);
    else
        status = DownloadProvince(h, static_cast<unsigned>(arg), service, printer);
    // Prints what the command left in the queue while the manager still exists. The second drain,
    // after the release, handles what the release itself queued.
    DrainAll();
    navi::NL_DataManager_Release(h);
    DrainAll();
    // These are static calls on state that outlives the handle, so the settings and the server
    // address are cleared here and do not carry over to later use in the same process.
    dm::CNaviEngineDataSettings::Reset();
    navi::CNLDataManagerControl::SetFileServerUrl("");
    return FinishOutput(status, "nl-datamgr");
}

TamorCommand nlDataManagerCmd("nl-datamgr", NlDataManagerSpec, RunNlDataManager);

}  // namespace

}  // namespace tamor_cli
