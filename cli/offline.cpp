// `tamor-navi offline`: the offline-data pages' model on the whole engine.
// The engine starts as the launch does (resource pack, CAppMan::Init on the
// Documents folder with the application package), so every request takes
// its real path: the model, the download engine adapter, the logic layer's
// data manager, the data service over HTTP, the engine's messages back on
// the main queue and the adapter's screen notifications.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/common/DeviceInfo.h"
#include "app/offline/CityResInfo.h"
#include "app/offline/DownloadManager.h"
#include "app/offline/DownloadMission.h"
#include "app/offline/OfflineDownloadEngine.h"
#include "app/offline/OfflineLogicCalls.h"
#include "app/offline/OfflineResModel.h"
#include "app/offline/PinyinInitialOfHanzi.h"
#include "cli/Command.h"
#include "cli/EngineLaunch.h"
#include "cli/HeldStores.h"
#include "cli/MapFolders.h"
#include "cli/Text.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/NotificationCenter.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VLog.h"

namespace tamor_cli {

namespace {

using tamor_platform::MainQueue;
using tamor_platform::PlistValue;

constexpr int kDrainMs = 300;
constexpr long long kDefaultTimeoutS = 600;

// The options every engine-backed subcommand shares.
OptionSpec EngineSpec(const std::string& name, const std::string& summary, const std::string& positional,
                      bool follows) {
    OptionSpec s("offline " + name, summary);
    s.Value("docs", "DIR", "the Documents folder (required)")
        .Value("package", "DIR", "the application package, as `appdata gen --package` writes it (required)")
        .Value("library", "DIR", "the Library folder of the key-value stores (default: the platform's)")
        .Value("service", "URL", "the data service: URL/update the update service, URL/navi-vok/ the file server")
        .Flag("json", "print JSON");
    if (follows) s.Value("timeout", "S", "give up after S seconds, 1 to 86400 (default 600)");
    if (!positional.empty()) s.Positional(positional);
    return s;
}

OptionSpec ListSpec() {
    return EngineSpec("list", "list every offline item with its size and state", "", false)
        .Notes(
            "One line per item: ID NAME SIZE STATUS [TIP], \"0\" (the country-wide base) first.\n"
            "JSON: {\"items\":[{\"id\",\"name\",\"baseSize\",\"sizeText\",\"status\",\"tip\"}]}, tip null when "
            "none.\n");
}

OptionSpec MissionsSpec() {
    return EngineSpec("missions", "print the stored download missions after the launch's reconciliation", "", false)
        .Notes(
            "One line per mission: ID ratio size status update-ratio update-size. JSON: an array of objects\n"
            "with the stored keys missionID, Ratio, Size, Status, MissionUpdateRatio, MissionUpdateSize.\n");
}

const char kFollowNotes[] =
    "Prints each screen notification as \"notify ID ACTION\" with the item's status text, then the\n"
    "missions. JSON: one object per line, {\"notify\":{\"id\",\"action\",\"tip\"}}, then {\"missions\":[...]}.\n"
    "Exit 0 when every mission it waits for is finished, 1 when one failed or time ran out.\n";

OptionSpec DownloadSpec() {
    return EngineSpec("download", "download an offline item (and the country-wide base first when missing)", "ID", true)
        .Notes(std::string("A download paused or cut short goes on (with the base's) where it stopped. An item\n"
                           "is already downloaded only when the engine's check finds its files in place; else it\n"
                           "is downloaded again. An item whose file list is stored (asked again after a failure)\n"
                           "takes its files from the file server that list names, the --service of the run that\n"
                           "fetched it, not from this --service. A file is put under its name only whole and\n"
                           "checked (size and MD5); a download that ends otherwise leaves it beside its name.\n") +
               kFollowNotes);
}

OptionSpec UpdateSpec() {
    return EngineSpec("update", "update a downloaded offline item whose update is announced", "ID", true)
        .Notes(kFollowNotes);
}

OptionSpec PauseSpec() {
    return EngineSpec("pause", "pause the download of an offline item (\"0\" pauses all)", "ID", false)
        .Notes("Prints the answer (paused or refused), the notifications that follow and the missions.\n");
}

OptionSpec RemoveSpec() {
    return EngineSpec("remove", "delete an offline item's data and its mission", "ID", false)
        .Notes(
            "Waits for the engine to delete the item's files. Prints the answer (removed or refused), the\n"
            "notifications that follow and the missions. Exit 0 once the files and the mission are gone;\n"
            "else 1, saying why (a file that stays names itself and the reason).\n");
}

OptionSpec PinyinSpec() {
    OptionSpec s("offline pinyin", "print the pinyin initial of each character, as the city lists sort them");
    s.Positional("TEXT").Notes(
        "One line per character: the character and the initial the city lists sort it by; outside the\n"
        "table of Chinese characters a character stands for itself, \"-\" when that is not printable.\n");
    return s;
}

// An item id as the model takes it: decimal text of 0 to 36.
bool ItemId(const std::string& s, std::string* out) {
    long long n = 0;
    if (!ParseInteger(s, 0, 36, &n)) return false;
    *out = std::to_string(n);
    return true;
}

std::string Tip(const CityResInfo& c) {
    const std::optional<std::string> t = c.tipMainPage();
    return t ? *t : std::string();
}

// What a failing notification's action means.
const char* FailureActionText(int action) {
    switch (action) {
        case 1:
            return "no download list: the data service refused it or could not be reached";
        case 6:
            return "the disk is full";
        case 9:
            return "the network was lost";
        default:
            return "the download failed";
    }
}

// Why an item's folder (or, before it exists, the Documents folder) takes
// no download: it cannot be written, or its disk is all but full (below the
// 3 MiB the downloads keep free). Empty when neither is the case.
std::string FolderTrouble(const std::string& docs, const std::string& id) {
    std::string dir = docs;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    std::error_code ec;
    if (std::filesystem::is_directory(dir + "navi/" + id, ec)) dir += "navi/" + id;
    if (::access(dir.c_str(), W_OK) != 0) return dir + ": " + std::strerror(errno);
    const int64_t free = qnavi::UIDevice::availableDiskSpaceAt(dir);
    if (free >= 0 && free < 3 * 1024 * 1024) return dir + " has " + std::to_string(free) + " bytes free";
    return std::string();
}

// The engine with the offline model over it, for the time of one command.
class OfflineSession {
public:
    OfflineSession(const OptionSpec& spec, const Args& a) : spec_(spec), json_(a.Has("json")) {}
    ~OfflineSession() { Close(); }

    // Checks the shared options and starts the engine; -1 when running,
    // else the exit status.
    int Open(const Args& a) {
        if (!a.Has("docs") || !a.Has("package") || a.Get("docs").empty() || a.Get("package").empty())
            return UsageError(spec_, "--docs DIR and --package DIR are required");
        std::string why;
        if (a.Has("service") && !CheckHttpUrl(a.Get("service"), nullptr, &why))
            return UsageError(spec_, "--service: " + why);
        std::error_code ec;
        for (const char* k : {"docs", "package"}) {
            if (!std::filesystem::is_directory(a.Get(k), ec)) {
                std::fprintf(stderr, "tamor-navi %s: %s: no such folder\n", spec_.command().c_str(), a.Get(k).c_str());
                return 1;
            }
        }
        if (a.Has("service") && !SetDataService(a.Get("service"), &why)) return UsageError(spec_, "--service: " + why);
        // A data generation cut short leaves a folder no launch takes (the
        // map packages of two sets side by side): said, as engine-start
        // says it, before anything is read or changed.
        if (!RefuseCutAppData(spec_.command(), a.Get("docs"), a.Get("package"))) return 1;
        // The session changes the offline data and saves the offline store
        // at its end.
        if (!HoldStores(spec_.command().c_str(), a.Get("docs")) ||
            !HoldStores(spec_.command().c_str(), StoreLibrary(a)))
            return 1;
        PrepareEngine({a.Get("docs"), a.Get("package"), a.Get("library")}, spec_.command().c_str());
        opened_ = true;
        docs_ = a.Get("docs");
        std::string started;
        // The engine's start opens every module's data: without the base
        // (removed, not yet downloaded) its search cannot start, which no
        // offline command needs, and each module that tries would log it.
        // What keeps a command from working is said by the command; a log
        // level asked for (TAMOR_LOG_LEVEL) stands.
        const unsigned level = _tamor_vi::VLogLevel();
        const bool quiet = !std::getenv("TAMOR_LOG_LEVEL");
        if (quiet) _tamor_vi::VSetLogLevel(_tamor_vi::CVLog::kError + 1);
        const bool up = StartEngine(spec_.command().c_str(), &started);
        if (quiet) _tamor_vi::VSetLogLevel(level);
        if (!up) return 1;
        // Without its data manager (its configuration unwritable, a full
        // disk) every request would fail as if the service had refused it.
        if (!offlineLogicCalls().getDataManagerHandle()) {
            std::fprintf(stderr, "tamor-navi %s: the engine's data manager did not start in %s%s%s\n",
                         spec_.command().c_str(), docs_.c_str(), started.empty() ? "" : ": ", started.c_str());
            return 1;
        }
        // The offline pages make the model after the engine is up: its
        // store reconciles the stored missions with the engine's tables.
        model_ = OfflineResModel::getInstance();
        tamor_platform::NotificationCenter::Default().AddObserver(
            this, kNaviNotificationOfflineResDownloadUpdate, nullptr,
            [this](const tamor_platform::Notification& n) { OnNotify(n); });
        return -1;
    }

    OfflineResModel* model() const { return model_; }
    bool json() const { return json_; }

    // Turns the main queue for ms milliseconds.
    void Drain(int ms) {
        MainQueue::RunUntil([] { return false; }, ms);
    }

    // Turns the main queue until every id's mission is finished (true), one
    // of them failed or the time is up (false).
    bool Follow(const std::set<std::string>& ids, long long timeoutS) {
        watched_ = ids;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutS);
        bool done = false;
        while (!failed_ && std::chrono::steady_clock::now() < end) {
            if (AllFinished()) {
                done = true;
                break;
            }
            MainQueue::RunUntil([this] { return failed_ || AllFinished(); }, 500);
        }
        // The finished downloads are moved into place on threads of their
        // own; their notifications come back through the main queue.
        OfflineDownloadEngine::sharedInstance()->waitForFinishHandlers();
        Drain(kDrainMs);
        if (!done && !failed_)
            std::fprintf(stderr, "tamor-navi %s: no end within %lld s\n", spec_.command().c_str(), timeoutS);
        if (failed_) std::fprintf(stderr, "tamor-navi %s: %s\n", spec_.command().c_str(), failure_.c_str());
        return done && !failed_;
    }

    void PrintMissions() const {
        const std::vector<DownloadMission> ms = DownloadManager::sharedInstance()->allMissions();
        if (json_) std::printf("{\"missions\":[");
        for (std::size_t i = 0; i < ms.size(); ++i) {
            const DownloadMission& m = ms[i];
            if (json_)
                std::printf(
                    "%s{\"missionID\":%s,\"Ratio\":%d,\"Size\":%llu,\"Status\":%d,\"MissionUpdateRatio\":%d,"
                    "\"MissionUpdateSize\":%llu}",
                    i ? "," : "", JsonQuoted(m.missionID).c_str(), m.ratio, static_cast<unsigned long long>(m.size),
                    m.status, m.missionUpdateRatio, static_cast<unsigned long long>(m.missionUpdateSize));
            else
                std::printf("mission %s %d %llu %d %d %llu\n", m.missionID.c_str(), m.ratio,
                            static_cast<unsigned long long>(m.size), m.status, m.missionUpdateRatio,
                            static_cast<unsigned long long>(m.missionUpdateSize));
        }
        if (json_) std::printf("]}\n");
        std::fflush(stdout);
    }

    void Close() {
        if (!opened_) return;
        opened_ = false;
        tamor_platform::NotificationCenter::Default().RemoveObserversOf(this);
        if (model_) model_->saveDownloadStatusStorage();
        OfflineResModel::releaseInstance();
        OfflineDownloadEngine::releaseInstance();
        DownloadManager::releaseInstance();
        model_ = nullptr;
        ShutdownEngine();
    }

private:
    bool AllFinished() const {
        DownloadManager* store = DownloadManager::sharedInstance();
        for (const std::string& id : watched_) {
            const std::optional<DownloadMission> m = store->getValue(id);
            if (!m || m->status != DownloadMission::kFinished) return false;
        }
        return true;
    }

    void OnNotify(const tamor_platform::Notification& n) {
        const auto* d = static_cast<const PlistValue::Dictionary*>(n.object);
        if (!d) return;
        auto get = [d](const char* k) {
            auto it = d->find(k);
            return it == d->end() ? PlistValue() : it->second;
        };
        const PlistValue idValue = get("currentID");
        const std::string id = idValue.isString() ? idValue.stringValue() : std::string();
        const int action = std::atoi(get("currentAction").stringValue().c_str());
        std::string tip;
        if (!id.empty() && model_) {
            model_->updateCityInfoOfSubPage(id);
            if (const CityResInfo* c = OfflineResModel::findCityFromCityList(&model_->getAllCity(), id)) tip = Tip(*c);
        }
        if (json_)
            std::printf("{\"notify\":{\"id\":%s,\"action\":%d,\"tip\":%s}}\n",
                        id.empty() ? "null" : JsonQuoted(id).c_str(), action,
                        tip.empty() ? "null" : JsonQuoted(tip).c_str());
        else
            std::printf("notify %s %d%s%s\n", id.empty() ? "-" : id.c_str(), action, tip.empty() ? "" : " ",
                        tip.c_str());
        std::fflush(stdout);
        // 1: the download list was refused; 6: the disk is full; 8 and 9:
        // the download failed or the network was lost.
        const bool failure = action == 1 || action == 6 || action == 8 || action == 9;
        if (failure && (id.empty() || watched_.count(id)) && !failed_) {
            failed_ = true;
            failure_ = (id.empty() ? std::string("the download") : "item " + id) + ": " + FailureActionText(action);
            if (action == 6) {
                const long long free = static_cast<long long>(qnavi::UIDevice::availableDiskSpaceAt(docs_));
                failure_ += ": " + docs_ +
                            (free < 0 ? std::string(": its free space cannot be read")
                                      : " has " + std::to_string(free) + " bytes free");
            }
            // The engine reports a file it could not write only as a failed
            // download: where the folder is the cause, it is said.
            if (action == 8 && !id.empty()) {
                const std::string trouble = FolderTrouble(docs_, id);
                if (!trouble.empty()) failure_ += ": " + trouble;
            }
        }
    }

    const OptionSpec& spec_;
    bool json_;
    bool opened_ = false;
    bool failed_ = false;
    std::string failure_;  // the first failure, as said on standard error
    std::string docs_;     // the Documents folder
    OfflineResModel* model_ = nullptr;
    std::set<std::string> watched_;
};

int RunList(const Args& a) {
    const OptionSpec spec = ListSpec();
    if (!a.Positional().empty()) return UsageError(spec, "no positional arguments are taken");
    OfflineSession s(spec, a);
    if (int r = s.Open(a); r >= 0) return r;
    OfflineResModel* m = s.model();
    m->updateAllCities();
    const std::vector<CityResInfo>& items = m->getAllCity();
    if (s.json()) std::printf("{\"items\":[");
    for (std::size_t i = 0; i < items.size(); ++i) {
        const CityResInfo& c = items[i];
        const std::string tip = Tip(c);
        if (s.json())
            std::printf("%s{\"id\":%s,\"name\":%s,\"baseSize\":%llu,\"sizeText\":%s,\"status\":%d,\"tip\":%s}",
                        i ? "," : "", JsonQuoted(c.cityID).c_str(), JsonQuoted(c.cityName).c_str(),
                        static_cast<unsigned long long>(c.baseSize), JsonQuoted(c.tipBaseSize()).c_str(), c.status,
                        tip.empty() ? "null" : JsonQuoted(tip).c_str());
        else
            std::printf("%s %s %s %d%s%s\n", c.cityID.c_str(), c.cityName.c_str(), c.tipBaseSize().c_str(), c.status,
                        tip.empty() ? "" : " ", tip.c_str());
    }
    if (s.json()) std::printf("]}\n");
    s.Close();
    return FinishOutput(0, "offline list");
}

int RunMissions(const Args& a) {
    const OptionSpec spec = MissionsSpec();
    if (!a.Positional().empty()) return UsageError(spec, "no positional arguments are taken");
    OfflineSession s(spec, a);
    if (int r = s.Open(a); r >= 0) return r;
    s.PrintMissions();
    s.Close();
    return FinishOutput(0, "offline missions");
}

// The id and, for the following commands, the timeout.
int ItemArguments(const OptionSpec& spec, const Args& a, std::string* id, long long* timeoutS) {
    if (a.Positional().size() != 1) return UsageError(spec, "one item id is taken (0 to 36)");
    if (!ItemId(a.Positional()[0], id)) return UsageError(spec, "the item id is a whole number from 0 to 36");
    if (timeoutS) {
        *timeoutS = kDefaultTimeoutS;
        if (a.Has("timeout") && !ParseInteger(a.Get("timeout"), 1, 86400, timeoutS))
            return UsageError(spec, "--timeout takes a whole number of seconds from 1 to 86400");
    }
    return -1;
}

int RunDownload(const Args& a) {
    const OptionSpec spec = DownloadSpec();
    std::string id;
    long long timeoutS = 0;
    if (int r = ItemArguments(spec, a, &id, &timeoutS); r >= 0) return r;
    OfflineSession s(spec, a);
    if (int r = s.Open(a); r >= 0) return r;
    DownloadManager* store = DownloadManager::sharedInstance();
    // A finished mission is no proof of the files: "already downloaded" is
    // the engine's own check of an installed item. One that fails it loses
    // its stale mission and is downloaded like a new one.
    if (store->isMissionFinish(id) && !s.model()->checkImportData(id)) {
        std::fprintf(stderr, "tamor-navi offline download: item %s: its files are not all there; downloading it\n",
                     id.c_str());
        store->updateData(DownloadManager::request(id, 3));
    }
    // An item already downloaded is not asked for again: its finished
    // mission would end the wait at once and cut the new download at exit.
    // Only a base still missing is then fetched.
    const std::string want = store->isMissionFinish(id) ? "0" : id;
    if (store->isMissionFinish(want)) {
        std::fprintf(stderr, "tamor-navi offline download: item %s is already downloaded\n", id.c_str());
        s.PrintMissions();
        s.Close();
        return FinishOutput(0, "offline download");
    }
    std::set<std::string> ids{want};
    // The model asks for the base first while it is not finished.
    if (!store->isMissionFinish("0")) ids.insert("0");
    // A mission left unfinished (paused, or cut short with an earlier run)
    // goes on as the data-manager page's start button has it: the base's
    // first, then the item's. An item without one is asked for.
    if (store->hasMission(want))
        s.model()->start(want);
    else
        s.model()->add(want);
    const bool ok = s.Follow(ids, timeoutS);
    s.PrintMissions();
    s.Close();
    return FinishOutput(ok ? 0 : 1, "offline download");
}

int RunUpdate(const Args& a) {
    const OptionSpec spec = UpdateSpec();
    std::string id;
    long long timeoutS = 0;
    if (int r = ItemArguments(spec, a, &id, &timeoutS); r >= 0) return r;
    OfflineSession s(spec, a);
    if (int r = s.Open(a); r >= 0) return r;
    if (!s.model()->update(id)) {
        std::fprintf(stderr, "tamor-navi offline update: the engine refused to update item %s\n", id.c_str());
        s.PrintMissions();
        s.Close();
        return FinishOutput(1, "offline update");
    }
    const bool ok = s.Follow({id}, timeoutS);
    s.PrintMissions();
    s.Close();
    return FinishOutput(ok ? 0 : 1, "offline update");
}

// pause and remove: one request, its answer and what follows it. request
// answers whether it was done, with *why set when it was not and the
// reason is known.
int RunOneRequest(const OptionSpec& spec, const Args& a, bool (*request)(const std::string&, std::string*),
                  const char* done) {
    std::string id;
    if (int r = ItemArguments(spec, a, &id, nullptr); r >= 0) return r;
    OfflineSession s(spec, a);
    if (int r = s.Open(a); r >= 0) return r;
    std::string why;
    const bool ok = request(id, &why);
    if (!ok && !why.empty())
        std::fprintf(stderr, "tamor-navi %s: item %s: %s\n", spec.command().c_str(), id.c_str(), why.c_str());
    if (s.json())
        std::printf("{\"id\":%s,\"answer\":%s}\n", JsonQuoted(id).c_str(), JsonQuoted(ok ? done : "refused").c_str());
    else
        std::printf("%s %s\n", id.c_str(), ok ? done : "refused");
    std::fflush(stdout);
    s.Drain(kDrainMs);
    s.PrintMissions();
    s.Close();
    return FinishOutput(ok ? 0 : 1, spec.command().c_str());
}

// The model's stop answers yes whatever happens; the adapter's answer says
// whether the mission could be paused.
bool Pause(const std::string& id, std::string*) { return OfflineDownloadEngine::sharedInstance()->pause(id); }

// The engine answers once the item's files are gone (or why one stays);
// the removal is done when its mission is gone from the stored list too.
bool Remove(const std::string& id, std::string* why) {
    const unsigned long before = _tamor_vi::VLastFailure().serial;
    auto fresh = [before] {
        const _tamor_vi::VFailure& f = _tamor_vi::VLastFailure();
        return f.serial != before ? std::string(f.message) : std::string();
    };
    if (!OfflineResModel::getInstance()->remove(id)) {
        *why = fresh();
        if (why->empty()) *why = "the engine refused the removal";
        return false;
    }
    DownloadManager* store = DownloadManager::sharedInstance();
    if (store->hasMission(id)) {
        *why = "the files are gone but its mission stays";
        return false;
    }
    if (!store->storageDownloadStatus()) {
        *why = "the files are gone but the missions could not be stored";
        if (!fresh().empty()) *why += ": " + fresh();
        return false;
    }
    return true;
}

int RunPause(const Args& a) { return RunOneRequest(PauseSpec(), a, &Pause, "paused"); }
int RunRemove(const Args& a) { return RunOneRequest(RemoveSpec(), a, &Remove, "removed"); }

// The next code point of UTF-8 text; U+FFFD for a broken sequence.
char32_t NextCodePoint(const std::string& s, std::size_t* i, std::string* bytes) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const std::size_t start = *i;
    const unsigned char c = b(start);
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = len > 0 && start + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
        if ((b(start + k) & 0xC0) != 0x80) ok = false;
        cp = (cp << 6) | (b(start + k) & 0x3F);
    }
    if (!ok) {
        *i = start + 1;
        *bytes = "\xEF\xBF\xBD";
        return 0xFFFD;
    }
    *i = start + len;
    *bytes = s.substr(start, len);
    return cp;
}

int RunPinyin(const Args& a) {
    const OptionSpec spec = PinyinSpec();
    if (a.Positional().size() != 1) return UsageError(spec, "one TEXT is taken");
    const std::string& text = a.Positional()[0];
    if (text.empty()) return UsageError(spec, "TEXT is empty");
    for (std::size_t i = 0; i < text.size();) {
        std::string bytes;
        const char32_t cp = NextCodePoint(text, &i, &bytes);
        const signed char initial = cp <= 0xFFFF ? PinyinInitialOfHanzi(static_cast<unsigned short>(cp)) : 0;
        if (initial > 0x20 && initial < 0x7F)
            std::printf("%s %c\n", bytes.c_str(), static_cast<char>(initial));
        else
            std::printf("%s -\n", bytes.c_str());
    }
    return FinishOutput(0, "offline pinyin");
}

}  // namespace

TamorCommand offlineListCmd("offline list", ListSpec, RunList);
TamorCommand offlineMissionsCmd("offline missions", MissionsSpec, RunMissions);
TamorCommand offlineDownloadCmd("offline download", DownloadSpec, RunDownload);
TamorCommand offlineUpdateCmd("offline update", UpdateSpec, RunUpdate);
TamorCommand offlinePauseCmd("offline pause", PauseSpec, RunPause);
TamorCommand offlineRemoveCmd("offline remove", RemoveSpec, RunRemove);
TamorCommand offlinePinyinCmd("offline pinyin", PinyinSpec, RunPinyin);

}  // namespace tamor_cli
