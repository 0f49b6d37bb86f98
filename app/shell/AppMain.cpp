/*
 * Runs the application for a whole process life, either to the end of a script (AppMain) or under
 * the control of a caller without a window (HeadlessApp). Both take the same path: AppProcessStart
 * connects the engine to the shell, a delegate is launched, AppProcessEnd quiets the application
 * while the delegate still lives, the delegate is destroyed, and AppProcessRelease lets go of the
 * singletons and the engine. Nearly all state here is shared by the process, so only one
 * application can run at a time and the order of these steps matters.
 */
#include "app/shell/AppMain.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QLiteStorage.h"
#include "app/common/StorePaths.h"
#include "app/commonmap/QCommonMapViewControllerDelegate.h"
#include "app/guide/QNaviAlertViewManager.h"
#include "app/guide/QNaviBridge.h"
#include "app/guide/QNaviModel.h"
#include "app/location/QMapLocationManager.h"
#include "app/mapview/QMapView.h"
#include "app/offline/DownloadManager.h"
#include "app/offline/OfflineDownloadEngine.h"
#include "app/offline/OfflineResModel.h"
#include "app/offline/QNaviOfflineNetworkManager.h"
#include "app/offlinelogic/DefaultOfflineLogicCalls.h"
#include "app/offlineui/QDataManagerViewController.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/routeplan/QNaviRoutePlanProxy.h"
#include "app/search/QSearchManager.h"
#include "app/settings/QSettingManager.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/QHomeViewController.h"
#include "app/tts/NaviTTS.h"
#include "app/voice/QVoiceRegManager.h"
#include "app/widgets/QAlertViewManager.h"
#include "engine/voice/src/voice_control.h"
#include "logic/src/AppMan.h"
#include "logic/src/navi_logic_manager.h"
#include "platform/audio/AudioOutput.h"
#include "platform/device/Device.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/Controls.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/ScriptRunner.h"
#include "platform/ui/ScriptedScreen.h"
#include "platform/ui/Window.h"
#include "vi/vos/vsi/VLog.h"
#include "vi/vos/vsi/VMsg.h"

using tamor_platform::Application;
using tamor_platform::MainQueue;
using tamor_platform::RunLoop;
using tamor_platform::ScriptedScreen;
using tamor_platform::View;

// Four drags from right to left turn the guide's pages. The waits between them keep one drag from
// starting while the page before is still moving.
const char* const kAppMainGuideSwipes =
    "drag 300,240 20,240 200\n"
    "wait 400\n"
    "drag 300,240 20,240 200\n"
    "wait 400\n"
    "drag 300,240 20,240 200\n"
    "wait 400\n"
    "drag 300,240 20,240 200\n"
    "wait-idle\n";

namespace {

// Joined when the program starts. That works because the swipes are a plain constant pointer,
// ready before any string object is built.
const std::string kDisclaimerSteps = std::string("shot 01-disclaimer\n") + kAppMainGuideSwipes +
                                     "tap-text 同意\n"
                                     "shot 02-starting\n";

// Ends on the map page just opened, because the map guide's steps, when needed, have to come
// directly after it.
const char* const kTourSteps =
    "wait-engine\n"
    "wait-idle\n"
    "shot 03-home\n"
    "tap-text 查地图\n"
    "wait-idle\n"
    "shot 04-map\n";

// The map page's first-use guide (shown the first time ever) goes with a
// tap; without it the tap would open a place of the map.
const char* const kMapGuideSteps =
    "tap 160,300\n"
    "wait 500\n";

// The first drag has to move the map itself, so no guide may cover it any more. The last step
// quits, which ends the run.
const char* const kTourAfterMapSteps =
    "drag 160,240 60,240 300\n"
    "pinch 160,240 100 200 400\n"
    "wait-idle\n"
    "shot 05-map-moved\n"
    "key Escape\n"
    "wait-idle\n"
    "shot 06-home-again\n"
    "tap-text 收藏夹\n"
    "wait-idle\n"
    "shot 07-favorites\n"
    "key Escape\n"
    "wait-idle\n"
    "orient 3\n"
    "wait-idle\n"
    "shot 08-home-landscape\n"
    "orient 1\n"
    "background\n"
    "wait 500\n"
    "foreground\n"
    "wait-idle\n"
    "quit\n";

// Handed to the engine side as a plain function pointer, hence the C strings. A null key or value
// stores nothing, and the value is copied into a string of its own.
void StoreCommonSetting(const char* key, const char* value) {
    if (key && value) QCommonLiteStorage::getInstance()->getStorage().setValue(std::string(value), key);
}

}  // namespace

bool AppStartCovered(const View* v) {
    // The launch image counts even when hidden, while a progress overlay counts only when visible.
    // The search goes through the whole tree and stops at the first hit; the view passed in must
    // not be null.
    if (v->tag() == qnavi::kLaunchImageTag) return true;
    if (dynamic_cast<const tamor_platform::ProgressOverlay*>(v) && !v->hidden()) return true;
    for (const auto& s : v->subviews())
        if (AppStartCovered(s.get())) return true;
    return false;
}

void AppProcessStart() {
    // Messages and entry points are set up before the delegate is launched, since the launch
    // starts the engine that uses them.
    _tamor_vi::CVMsg::Init();
    CAppMan::ShellEntries shell;
    shell.stopSpeech = &NaviTTS_Stop;
    shell.storeCommonSetting = &StoreCommonSetting;
    CAppMan::SetShellEntries(shell);
    // The voice queue's text-to-speech player speaks through the manager.
    CVoiceTTS::SetSpeechEntries(&NaviTTS_PlayText, &NaviTTS_IsPlaying);
    // The offline-data model works on the engine from here on.
    setOfflineLogicCalls(&defaultOfflineLogicCalls());
}

void AppProcessEnd() {
    // The engine start may still run when a script ends early.
    tamor_platform::BackgroundQueue::Shared().WaitIdle();
    // Background work may have queued something for the main thread, so the main queue is emptied
    // after the wait and not before.
    MainQueue::RunPending();
    View::FinishAnimations();
    QMapView::getInstance()->stopAnimation();
    QMapView::getInstance()->setDelegate(nullptr);
    // The delegate object is destroyed soon after this function returns; the shared application
    // must not keep its address.
    Application::Shared().delegate = nullptr;
    RunLoop::Main().SetFrameHook(nullptr);
    qnavi::QBaseNavigationController::GetInstance()->initWithRootViewController(nullptr);
}

void AppProcessRelease() {
    QNaviRoutePlanProxy::releaseInstance();
    QNaviBridge::releaseInstance();
    QNaviAlertViewManager::releaseInstance();
    QNaviModel::releaseInstance();
    // Clears the pages and openers held in static state, so that none of them leads into the
    // application that has ended.
    QNaviBridge::setPages({});
    QNaviRoutePlanProxy::setDataManagerPageOpener(nullptr);
    QSearchManager::setDataManagerOpener(nullptr);
    QCommonMapViewControllerDelegate::setDataManagerPageOpener(nullptr);
    QNaviRoutePlanManager::releaseInstance();
    CAppMan* app = CAppMan::GetInstance();
    // The application never releases the engine; the process does here, so
    // that its threads end before it does.
    // The voice queue lets go of the speech manager first: with the main
    // queue no longer drained, a prompt the manager holds would never end,
    // and the queue's thread waits for its player to be free before it ends.
    CVoiceTTS::SetSpeechEntries(nullptr, nullptr);
    app->ReleaseEngine();
    // The engine may queue work for the main thread while it stops. That work runs before the
    // observer below is detached.
    MainQueue::RunPending();
    _tamor_vi::CVMsg::DetachAllMsgObserver(app);
    QMapLocationManager::releaseInstance();
    // The data manager's pages hold the offline model: they go first.
    QDataManagerViewController::releaseInstance();
    OfflineResModel::releaseInstance();
    OfflineDownloadEngine::releaseInstance();
    DownloadManager::releaseInstance();
    QNaviOfflineNetworkManager::releaseInstance();
    QVoiceRegManager::releaseInstance();
}

std::string AppMainDefaultScript(bool disclaimerShown, bool mapGuideShown) {
    // The second flag means that the guide will appear, not that it has been seen. With both flags
    // false the script starts at "wait-engine" and has no guide tap. The empty string keeps the
    // first operand a std::string, so the plain texts after it can be joined.
    return (disclaimerShown ? kDisclaimerSteps : std::string()) + kTourSteps + (mapGuideShown ? kMapGuideSteps : "") +
           kTourAfterMapSteps;
}

bool AppOpenAudio(const AppMainOptions& options, std::string* error) {
    tamor_platform::AudioOutput& out = tamor_platform::AudioOutput::Shared();
    // A sound file that was asked for and can't be opened is the only failure reported to the
    // caller. Trouble with the device is just logged.
    if (!options.wav.empty() && !out.OpenWav(options.wav, error)) return false;
    // A named device wins; otherwise a windowed run takes "default" and a run without a window
    // "null". If "default" fails in a windowed run, a warning is logged and "null" is tried next.
    const std::string device = !options.audioDevice.empty() ? options.audioDevice
                               : options.windowed           ? "default"
                                                            : "null";
    std::string why;
    if (out.OpenDevice(device, &why)) return true;
    if (device != "null") {
        _tamor_vi::CVLog::Log(_tamor_vi::CVLog::kWarning, "%s: the prompts go to the null device\n", why.c_str());
        if (out.OpenDevice("null", &why)) return true;
    }
    // Still paced on the clock, only unheard.
    _tamor_vi::CVLog::Log(_tamor_vi::CVLog::kWarning, "%s: the prompts are not played\n", why.c_str());
    return true;
}

bool AppCloseAudio(std::string* error) { return tamor_platform::AudioOutput::Shared().Close(error); }

// Returns 0 for a complete run, 2 for a script that can't be parsed and 1 for other failures. The
// error pointer is written without a check, so it must not be null.
int AppMain(const AppMainOptions& options, std::string* error) {
    std::string why;
    // The user's stores live in both folders.
    if (!qnavi::HoldStoreFolder(tamor_platform::Device::LibraryDirectory(), error) ||
        !qnavi::HoldStoreFolder(tamor_platform::Device::DocumentsDirectory(), error))
        return 1;
    std::unique_ptr<ScriptedScreen> screen = ScriptedScreen::Create(options.windowed, "tamor-navi", &why);
    if (!screen) {
        *error = why;
        return 1;
    }
    AppProcessStart();

    // The default script is chosen before the launch, from what the stores say now; the launch and
    // the tour change these settings. A missing map key reads as false and so means the guide is
    // still to come.
    const std::string script =
        options.script.empty() ? AppMainDefaultScript(QSettingManager::sharedManager()->showAnnounces(),
                                                      !QCommonLiteStorage::getInstance()->getStorage().boolValueForKey(
                                                          "Map_Search_First_Show", false))
                               : options.script;
    tamor_platform::ScriptRunner& runner = screen->runner(options.shotDir, options.dump);
    // Looks the delegate up at each call, because none exists yet when this is set.
    runner.starting = [] {
        AppDelegate* d = AppDelegate::GetInstance();
        return d && d->window() && AppStartCovered(d->window());
    };
    runner.startMaxMs = options.startMaxMs;
    // The map's worker starts the drawing again a moment after a change.
    runner.busy = [] { return QMapView::getInstance()->isAnimating(); };
    runner.settleMs = 600;
    runner.onShot = options.onShot;
    // Parsing comes before the audio and the launch, so a bad script ends the run before either
    // has begun.
    if (!runner.Parse(script, &why)) {
        *error = "script: " + why;
        return 2;
    }

    if (!AppOpenAudio(options, error)) return 1;
    int status = 0;
    {
        // The block sets the delegate's life: AppProcessEnd runs while it exists,
        // AppProcessRelease after it is gone. A failed run passes through the same steps.
        AppDelegate delegate;
        Application::Shared().delegate = &delegate;
        Application::Shared().Launch();
        if (!screen->Run(&why)) {
            *error = why;
            status = 1;
        }
        AppProcessEnd();
    }
    AppProcessRelease();
    // The audio is closed whatever the status is, but its error is reported only if nothing failed
    // earlier, so the first error is the one the caller sees.
    if (!AppCloseAudio(&why) && status == 0) {
        *error = why;
        status = 1;
    }
    return status;
}

HeadlessApp::HeadlessApp() = default;

HeadlessApp::~HeadlessApp() {
    // Both steps do no harm when nothing was launched or End was called already.
    End();
    CloseScreen();
}

// Null before a launch and again after End.
tamor_platform::Window* HeadlessApp::window() const { return delegate_ ? delegate_->window() : nullptr; }

bool HeadlessApp::Launch(bool waitForEngine, const std::function<void(AppDelegate&)>& configure, std::string* why,
                         uint64_t startMaxMs) {
    // One launch at a time; after End the same object can launch again.
    if (delegate_) {
        *why = "the application was launched already";
        return false;
    }
    screen_ = ScriptedScreen::Create(false, "tamor-navi", why);
    if (!screen_) return false;
    tamor_platform::UsePhoneScreen(tamor_platform::DisplayInfo{}, tamor_platform::kPortrait);
    tamor_platform::ScriptRunner& runner = screen_->runner("", false);
    // The runner keeps a pointer to this object, so the object has to stay in place as long as the
    // screen exists.
    runner.starting = [this] { return window() && AppStartCovered(window()); };

    AppProcessStart();
    delegate_ = std::make_unique<AppDelegate>(AppDelegateSettings{});
    // Runs between construction and launch, the last moment to set a page factory or other parts
    // the launch uses.
    if (configure) configure(*delegate_);
    Application::Shared().delegate = delegate_.get();
    Application::Shared().Launch();
    if (!waitForEngine) {
        // Without the wait this returns true even if the launch picture is still showing.
        RunLoop::Main().RunUntilIdle(5000);
        return true;
    }
    // The engine starts on a background queue in real time, the launch
    // picture fades out on the process's clock.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(startMaxMs);
    for (;;) {
        tamor_platform::BackgroundQueue::Shared().WaitIdle();
        RunLoop::Main().RunFor(100);
        // The cover is checked before the time limit, so a start that finishes in the last round
        // still succeeds. After a timeout the delegate stays, and End or the destructor has to
        // clear it up.
        if (!AppStartCovered(window())) break;
        if (std::chrono::steady_clock::now() > bound) {
            *why = "the application still starts after " + std::to_string(startMaxMs / 1000) + " s";
            return false;
        }
    }
    RunLoop::Main().RunUntilIdle(5000);
    return true;
}

void HeadlessApp::End() {
    if (!delegate_) return;
    // Open alerts go first, while their pages and the delegate still exist. The loop asks again
    // after each one, so an alert that appears as another closes is dismissed too.
    qnavi::QAlertViewManager::getInstance()->dismiss();
    while (tamor_platform::AlertView* a = tamor_platform::AlertView::Current()) a->Dismiss(-1, false);
    View::FinishAnimations();
    RunLoop::Main().RunOnce();
    AppProcessEnd();
    delegate_.reset();
    AppProcessRelease();
}

void HeadlessApp::CloseScreen() {
    // Queued work may still use the screen, so it runs before the screen is destroyed.
    MainQueue::RunPending();
    screen_.reset();
}
