/*
 * Brings the engine up and down for a command in steps that depend on their order. PrepareEngine
 * puts the folders into the environment, starts the message bus and brings the resource pack up to
 * date; StartEngine then runs CAppMan::Init on a background queue while the calling thread turns
 * the main queue, and ShutdownEngine releases the manager and detaches the application from the
 * bus. All three work on the one CAppMan instance. SetDataService stands apart and only sets the
 * data manager's two URLs.
 */
#include "cli/EngineLaunch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "app/common/QLiteStorage.h"
#include "app/tts/NaviTTS.h"
#include "cli/Failure.h"
#include "cli/Options.h"
#include "engine/userdata/data_manager/src/navi_engine_data_settings.h"
#include "logic/src/AppMan.h"
#include "logic/src/navi_logic_datamanager.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "vi/vos/vsi/VMsg.h"

namespace tamor_cli {

namespace {

using tamor_platform::MainQueue;
using tamor_platform::PlistValue;

constexpr char kResPackVersionKey[] = "qnavi_config_respack_version";
constexpr int kStartTimeoutMs = 120000;

void StoreCommonSetting(const char* key, const char* value) {
    QCommonLiteStorage::getInstance()->getStorage().setValue(PlistValue(value), key);
}

}  // namespace

ResPackReport PrepareEngine(const EngineLaunchOptions& o, const char* command) {
    ResPackReport r;
    // The application's folders are settings of the platform.
    setenv("TAMOR_DOCUMENTS", o.docs.c_str(), 1);
    // The last argument of 1 replaces a value inherited from the environment. The library folder
    // is set only when given, so an inherited TAMOR_LIBRARY otherwise stays in force.
    setenv("TAMOR_APP_PACKAGE", o.package.c_str(), 1);
    if (!o.library.empty()) setenv("TAMOR_LIBRARY", o.library.c_str(), 1);
    _tamor_vi::CVMsg::Init();

    CAppMan* app = CAppMan::GetInstance();
    CAppMan::ShellEntries shell;
    shell.stopSpeech = &NaviTTS_Stop;
    shell.storeCommonSetting = &StoreCommonSetting;
    CAppMan::SetShellEntries(shell);

    // The launch handler: check and install the resource pack.
    QCommonLiteStorage* store = QCommonLiteStorage::getInstance();
    int version = store->getStorage().intValueForKey(kResPackVersionKey, 0);
    r.before = version;
    // version goes in as the stored number and both calls may change it; only an answer of 1 leads
    // to an install. What they leave in it is reported as after and stored below, also when files
    // are missing.
    if (app->CheckResPack(&version) == 1) app->UpdateResPack(&version);
    r.copied = app->LastCopied();
    r.notInstalled = app->LastNotInstalled();
    r.after = version;
    if (!r.notInstalled.empty()) {
        std::fprintf(stderr, "tamor-navi %s: the resource pack was not installed whole; the next launch tries again\n",
                     command);
        // The first few say enough: a package written in part lacks most.
        constexpr std::size_t kShown = 3;
        for (std::size_t i = 0; i < r.notInstalled.size() && i < kShown; ++i)
            std::fprintf(stderr, "tamor-navi %s:   %s\n", command, r.notInstalled[i].c_str());
        // With five files missing, three are named and this line says "and 2 more".
        if (r.notInstalled.size() > kShown)
            std::fprintf(stderr, "tamor-navi %s:   and %zu more\n", command, r.notInstalled.size() - kShown);
    }
    store->getStorage().setValue(PlistValue::Integer(version), kResPackVersionKey);
    // A store that is not kept is said once, as the command ends
    // (FinishOutput).
    store->saveStorage();
    return r;
}

bool StartEngine(const char* command, std::string* why) {
    CAppMan* app = CAppMan::GetInstance();

    // The home screen: the engine starts on a background queue while the
    // main queue turns.
    std::atomic<bool> started{false};
    std::string failure;
    {
        tamor_platform::BackgroundQueue background(1);
        background.Async([&] {
            // The last failure belongs to the thread, so it has to be cleared and read in this
            // same task, around Init; the main thread would see its own record instead. failure is
            // written before started is set, so whoever sees started true can read it.
            _tamor_vi::VClearLastFailure();
            app->Init();
            failure = FailureText("");
            started = true;
            MainQueue::Async([] {});  // wakes the main queue to see it
        });
        MainQueue::RunUntil([&] { return started.load(); }, kStartTimeoutMs);
        // The task refers to started and failure by reference, so it has to be finished before
        // this function returns.
        background.WaitIdle();
    }
    if (!started)
        std::fprintf(stderr, "tamor-navi %s: the engine did not start within %d ms\n", command, kStartTimeoutMs);
    else if (why)
        *why = failure;
    return started;
}

// The location provider goes first, so it is no longer set while the manager is released. Blocks
// still waiting on the main queue then run before the application leaves the message bus.
void ShutdownEngine() {
    CAppMan* app = CAppMan::GetInstance();
    CAppMan::SetLastLocationProvider(nullptr);
    navi::NL_Manager_Release(app->GetManager());
    MainQueue::RunPending();
    _tamor_vi::CVMsg::DetachAllMsgObserver(app);
}

bool SetDataService(std::string url, std::string* why) {
    if (!CheckHttpUrl(url, nullptr, why)) return false;
    while (!url.empty() && url.back() == '/') url.pop_back();
    namespace dm = navi_engine_data_manager;
    // 10 is the length of "/navi-vok/", the longer of the two endings added below, counted after
    // trailing slashes are gone. The 53 in the message is the limit less these 10, so it has to
    // change along with either.
    if (url.size() + 10 > dm::CNaviEngineDataSettings::kMaxUrlBytes) {
        if (why) *why = "the URL is too long (at most 53 characters)";
        return false;
    }
    if (!dm::CNaviEngineDataSettings::SetUpdateServiceUrl(url + "/update") ||
        !navi::CNLDataManagerControl::SetFileServerUrl(url + "/navi-vok/")) {
        if (why) *why = "the data manager refused the URL";
        return false;
    }
    return true;
}

}  // namespace tamor_cli
