/*
 * Collects sessions, page views and events as property list records and hands them to the log
 * manager, which stores and sends them. The facade filters out empty arguments and passes calls to
 * the controller, which holds the open session, the open page view and the events still running.
 * Starting sets the app id, then opens a session, then applies the send strategy; calls that check
 * the key do nothing before that. App notifications end the session in the background and decide
 * on return whether to open a new one. The environment classes let the log manager read facade and
 * session values through atomic pointers.
 */
#include "stats/TamorMobStat.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Window.h"
#include "stats/TamorMobStatExceptionHandler.h"
#include "stats/TamorUDID.h"

using tamor_platform::PlistValue;

namespace {

// Whole milliseconds since the system clock's epoch: 12.3456 s becomes 12346. Records and sessions
// carry times in this unit.
double SystemNowMs() {
    using namespace std::chrono;
    const double s = duration<double>(system_clock::now().time_since_epoch()).count();
    return std::round(s * 1000.0);
}

bool SameEvent(const PlistValue& record, const std::string& id, const std::string& label) {
    // A record lacking either key matches nothing, not even empty text.
    const auto& d = record.dictionaryValue();
    auto i = d.find("i");
    auto l = d.find("l");
    return i != d.end() && l != d.end() && i->second.stringValue() == id && l->second.stringValue() == label;
}

PlistValue EventRecord(const std::string& id, const std::string& label, double now) {
    PlistValue::Dictionary d;
    d["c"] = PlistValue::Integer(1);
    d["l"] = label;
    d["i"] = id;
    // "t" is the moment of the call; logEventEnd later subtracts it to fill in "d", which stays 0
    // for a plain event.
    d["t"] = PlistValue::Real(now);
    d["d"] = PlistValue::Integer(0);
    return PlistValue(std::move(d));
}

}  // namespace

// ------------------------------------------------------------------ session

void TamorMobStatSession::start(double now) {
    sStart_ = now;
    char id[32];
    // The id is the start time in digits without a fraction, so a start at 1500.0 gives "1500".
    std::snprintf(id, sizeof id, "%.0f", now);
    id_ = id;
}

void TamorMobStatSession::end(double now) {
    // A start of -1 marks a session that has not begun, and ending it has no effect. Ending twice
    // keeps the later time.
    if (sStart_ != -1) sEnd_ = now;
}

void TamorMobStatSession::addPageView(const PlistValue& pageView) {
    // Works on a copy, so the caller's record keeps its start time. The stored view drops "s"
    // because endPageView has already put the offset from the session start in "ps".
    PlistValue v = pageView;
    if (auto* d = v.mutableDictionary()) d->erase("s");
    pageViews_.push_back(std::move(v));
}

PlistValue TamorMobStatSession::dictionaryRepresentation() const {
    PlistValue::Dictionary d;
    d["s"] = PlistValue::Real(sStart_);
    d["e"] = PlistValue::Real(sEnd_);
    d["i"] = id_;
    d["p"] = PlistValue(pageViews_);
    d["c"] = PlistValue::Integer(logSentCount());
    return PlistValue(std::move(d));
}

// --------------------------------------------------------------- controller

TamorMobStatController::TamorMobStatController(TamorMobStatLogManager* log) : log_(log), clock_(SystemNowMs) {
    // The callbacks capture this, so the tokens are kept for the destructor to remove; a notice
    // after destruction would otherwise reach a dead object.
    auto& center = tamor_platform::NotificationCenter::Default();
    observers_.push_back(center.AddObserver(tamor_platform::kAppDidEnterBackground,
                                            [this](const std::string&) { enteredBackground(); }));
    observers_.push_back(center.AddObserver(tamor_platform::kAppWillEnterForeground,
                                            [this](const std::string&) { enteredForeground(); }));
    observers_.push_back(center.AddObserver(TamorMobStatLogManager::kSuccessNotification,
                                            [this](const std::string&) { successSendLong(); }));
}

TamorMobStatController::~TamorMobStatController() {
    for (auto token : observers_) tamor_platform::NotificationCenter::Default().RemoveObserver(token);
    if (timer_) tamor_platform::RunLoop::Main().CancelTimer(timer_);
}

TamorMobStatController& TamorMobStatController::sharedController() {
    // Never deleted, so notifications and the timer can still use it while the program shuts down.
    static TamorMobStatController* controller = new TamorMobStatController(&TamorMobStatLogManager::sharedManager());
    return *controller;
}

void TamorMobStatController::setClock(std::function<double()> nowMs) { clock_ = std::move(nowMs); }

double TamorMobStatController::now() const { return clock_(); }

bool TamorMobStatController::checkAppKey() const {
    // The gate at the head of most calls: without an id it prints the message and the caller
    // returns without recording.
    if (!appId_.empty()) return true;
    std::fprintf(stderr, "%s\n",
                 "Invalid AppKey. Please start with correct AppKey, go to stats.tamor-navi.invalid to get one.");
    return false;
}

void TamorMobStatController::setAppId(const std::string& appId) {
    // Makes later calls of startWithAppId return early, so the first id stays.
    started_ = true;
    appId_ = appId;
    checkAppKey();
}

void TamorMobStatController::startSession() {
    if (!checkAppKey()) return;
    log_->resetLogSentIndexPerSession();
    auto session = std::make_shared<TamorMobStatSession>();
    // The session is filled in before it is published, because the upload thread may load the
    // pointer at any moment. The start time is also kept on its own, apart from the session
    // object.
    session->start(now());
    sessionStartMs_.store(session->sStart());
    std::atomic_store(&session_, std::move(session));
}

void TamorMobStatController::endSession() {
    if (!checkAppKey() || !session_) return;
    // The session object stays in place after its end. That lets a short trip to the background
    // continue it, with a later end time replacing this one.
    session_->end(now());
    log_->putSession(session_->dictionaryRepresentation());
    log_->putInprogressSession(session_->Id());
}

void TamorMobStatController::startPageView(const std::string& name) {
    if (!checkAppKey() || !session_) return;
    PlistValue::Dictionary d;
    d["d"] = PlistValue::Integer(0);
    d["n"] = name;
    d["s"] = PlistValue::Real(now());
    // There is one open page view; starting another replaces it, and the unfinished one is not
    // recorded.
    currentPageView_ = PlistValue(std::move(d));
}

void TamorMobStatController::endPageView(const std::string& name, bool syncToCache) {
    if (!checkAppKey() || !session_ || !currentPageView_) return;
    auto& d = *currentPageView_->mutableDictionary();
    // Only the page that is open can be ended; another name leaves it running.
    if (d["n"].stringValue() != name) return;
    const double t = now();
    const double s = d["s"].realValue();
    // With a session start of 1000, a page start of 4000 and an end at 9500, "d" is 5500 and "ps"
    // is 3000.
    d["d"] = PlistValue::Integer(static_cast<int64_t>(t - s));
    d["ps"] = PlistValue::Integer(static_cast<int64_t>(s - session_->sStart()));
    session_->addPageView(*currentPageView_);
    // Also moves the session's end, so the stored session covers this page even if no proper end
    // follows.
    session_->end(t);
    if (syncToCache) log_->putSession(session_->dictionaryRepresentation());
    currentPageView_.reset();
}

void TamorMobStatController::logEventStart(const std::string& eventId, const std::string& label) {
    if (!checkAppKey()) return;
    for (const auto& e : eventArray_) {
        if (SameEvent(e, eventId, label)) {
            // An event started twice is first closed and logged with the time so far. The loop
            // must stop there, since logEventEnd erases from the array being walked.
            logEventEnd(eventId, label);
            break;
        }
    }
    eventArray_.push_back(EventRecord(eventId, label, now()));
}

void TamorMobStatController::logEventEnd(const std::string& eventId, const std::string& label) {
    if (!checkAppKey()) return;
    for (auto it = eventArray_.begin(); it != eventArray_.end(); ++it) {
        if (!SameEvent(*it, eventId, label)) continue;
        // Copied out before the erase, which invalidates the iterator; that is also why the method
        // returns right after logging. An end without a start falls through the loop and logs
        // nothing.
        PlistValue record = *it;
        eventArray_.erase(it);
        auto& d = *record.mutableDictionary();
        // A start at 2000 and an end at 5250 give 3250.
        d["d"] = PlistValue::Integer(static_cast<int64_t>(now() - d["t"].realValue()));
        d["s"] = "0";
        log_->putEventWithDurationTime(record);
        return;
    }
}

void TamorMobStatController::logEvent(const std::string& eventId, const std::string& label) {
    if (!checkAppKey()) return;
    PlistValue record = EventRecord(eventId, label, now());
    (*record.mutableDictionary())["s"] = "0|";
    log_->putEvent(record);
}

void TamorMobStatController::logEventWithDurationTime(const std::string& eventId, const std::string& label,
                                                      unsigned long duration) {
    // The caller has measured the duration; "t" is the time of this call.
    PlistValue record = EventRecord(eventId, label, now());
    auto& d = *record.mutableDictionary();
    d["d"] = PlistValue::Integer(static_cast<int64_t>(duration));
    d["s"] = "0";
    log_->putEventWithDurationTime(record);
}

void TamorMobStatController::startSendTimer() {
    if (!checkAppKey()) return;
    // The log manager gets the id before the first send below.
    log_->setAppId(appId_);
    const int strategy = statTracker_ ? statTracker_->logStrategy : 0;
    if (strategy == 0) {
        log_->sendLog(false);
    } else if (strategy == 1) {
        const double last = log_->lastSendTimestamp();
        // Sends at most once a day by this check, or at once when the last time is negative. Both
        // times are in milliseconds: a gap of 90000000 is 90000 s, which passes 86400.
        if (last < 0 || now() / 1000.0 - last / 1000.0 >= 86400.0) log_->sendLog(false);
    } else if (strategy == 2) {
        int n = statTracker_ ? statTracker_->logSendInterval : 1;
        if (n > 24) n = 24;
        log_->sendLog(false);
        // Sends now and then every n hours, with n held to 1 to 24: 0 gives 3600 s, 3 gives 10800
        // s and 30 gives 86400 s.
        timerSeconds_ = n < 1 ? 3600 : n * 3600;
        // Drops an earlier timer so that two never run side by side.
        if (timer_) tamor_platform::RunLoop::Main().CancelTimer(timer_);
        timer_ = tamor_platform::RunLoop::Main().AddTimer(static_cast<uint64_t>(timerSeconds_) * 1000, true,
                                                          [this] { sendLog(); });
    }
}

void TamorMobStatController::sendLog() { log_->sendLog(false); }

void TamorMobStatController::successSendLong() {
    // Posted on the upload thread: the session object itself is replaced on
    // the main thread only, and its count is atomic.
    std::shared_ptr<TamorMobStatSession> s = std::atomic_load(&session_);
    if (s) s->setLogSentCount(s->logSentCount() + 1);
}

void TamorMobStatController::enteredBackground() {
    if (!session_) return;
    // The name comes from the open record itself, so the check in endPageView passes. No sync is
    // asked for because endSession stores the session straight after.
    if (currentPageView_) endPageView(currentPageView_->dictionaryValue().at("n").stringValue(), false);
    endSession();
}

void TamorMobStatController::enteredForeground() {
    if (!session_) {
        startSession();
        return;
    }
    const PlistValue record = log_->getInprogressSession();
    if (!record.isDictionary()) return;
    auto e = record.dictionaryValue().find("e");
    // A record without an end time counts as ended at 0, so a new session begins.
    const double ended = e == record.dictionaryValue().end() ? 0 : e->second.realValue();
    const int resume = statTracker_ ? statTracker_->sessionResumeInterval() : 30;
    // With the default of 30 s, a return after 29999 ms continues the old session and one after
    // 30000 ms starts a new one.
    if (now() - ended >= resume * 1000.0) {
        startSession();
        if (!statTracker_ || statTracker_->logStrategy == 0) log_->sendLog(false);
    }
}

// ------------------------------------------------------------------- facade

namespace {

TamorMobStatStandardDefaults& SharedDefaults() {
    static auto* d = new TamorMobStatStandardDefaults();
    return *d;
}

TamorMobStatFacadeEnvironment& SharedEnvironment() {
    static auto* e = new TamorMobStatFacadeEnvironment();
    return *e;
}

}  // namespace

TamorMobStat& TamorMobStat::defaultStat() {
    static TamorMobStat* stat = [] {
        // Built once, on first use. The log manager gets its defaults and environment before the
        // controller is made, and the facade is published last, when it is complete.
        auto& log = TamorMobStatLogManager::sharedManager();
        log.setDefaults(&SharedDefaults());
        log.setEnvironment(&SharedEnvironment());
        auto& controller = TamorMobStatController::sharedController();
        auto* s = new TamorMobStat(&controller);
        SharedEnvironment().setFacade(s, &controller);
        return s;
    }();
    return *stat;
}

TamorMobStat::TamorMobStat(TamorMobStatController* controller) : cuid(TamorUDID::value()), controller_(controller) {
    // The controller reads the strategy and intervals through this pointer, so the facade must
    // outlive its use there.
    controller_->setStatTracker(this);
}

void TamorMobStat::startWithAppId(const std::string& appId) {
    if (appId.empty() || controller_->started()) return;
    // The order matters: startSession needs the id, and the send strategy is applied once a
    // session is open.
    controller_->setAppId(appId);
    controller_->startSession();
    controller_->startSendTimer();
}

void TamorMobStat::setEnableExceptionLog(bool enable) {
    if (enable) {
        // Reports of earlier crashes go into the log as exception records.
        TamorMobStatExceptionHandler::setRecordSink(
            [](const PlistValue& r) { TamorMobStatLogManager::sharedManager().putException(r); });
        TamorMobStatExceptionHandler::registerUncaughtExceptionHandler();
    } else {
        TamorMobStatExceptionHandler::unregisterUncaughtExceptionHandler();
    }
    exceptionLogEnabled_ = enable;
}

void TamorMobStat::setErrorWithTag(const std::string& tag) { TamorMobStatExceptionHandler::setHeadErrorTag(tag); }

void TamorMobStat::pageviewStartWithName(const std::string& name) {
    if (!name.empty()) controller_->startPageView(name);
}

void TamorMobStat::pageviewEndWithName(const std::string& name) {
    // True stores the session at once, so a finished page does not wait for the session's end.
    if (!name.empty()) controller_->endPageView(name, true);
}

void TamorMobStat::logEvent(const std::string& eventId, const std::string& label) {
    // Here and in the calls below, an event needs both an id and a label; otherwise it is dropped
    // silently.
    if (!eventId.empty() && !label.empty()) controller_->logEvent(eventId, label);
}

void TamorMobStat::eventStart(const std::string& eventId, const std::string& label) {
    if (!eventId.empty() && !label.empty()) controller_->logEventStart(eventId, label);
}

void TamorMobStat::eventEnd(const std::string& eventId, const std::string& label) {
    if (!eventId.empty() && !label.empty()) controller_->logEventEnd(eventId, label);
}

void TamorMobStat::logEventWithDurationTime(const std::string& eventId, const std::string& label,
                                            unsigned long duration) {
    if (!eventId.empty() && !label.empty()) controller_->logEventWithDurationTime(eventId, label, duration);
}

void TamorMobStat::setSessionResumeInterval(int seconds) {
    // Held to 0 to 600 seconds: 900 becomes 600 and -5 becomes 0. With 0, a return to the
    // foreground begins a new session unless the clock has gone back.
    sessionResumeInterval_ = seconds > 599 ? 600 : seconds < 1 ? 0 : seconds;
}

void TamorMobStat::setChannelId(const std::string& channel) {
    std::lock_guard<std::mutex> lock(channelMutex_);
    channel_ = channel;
}

std::optional<std::string> TamorMobStat::channelId() const {
    // Returns a copy made under the lock, so a change on another thread cannot disturb the
    // caller's text.
    std::lock_guard<std::mutex> lock(channelMutex_);
    return channel_;
}

// ------------------------------------------------------------- environment

void TamorMobStatFacadeEnvironment::setFacade(TamorMobStat* facade, TamorMobStatController* controller) {
    // Two separate stores, so a reader may see the facade before the controller; the getters
    // therefore load and test just the one they need.
    facade_.store(facade);
    controller_.store(controller);
}

std::optional<std::string> TamorMobStatFacadeEnvironment::channelId() {
    TamorMobStat* f = facade_.load();
    return f ? f->channelId() : std::nullopt;
}

std::optional<std::string> TamorMobStatFacadeEnvironment::cuid() {
    TamorMobStat* f = facade_.load();
    // Until the facade is set, the id comes from the base environment.
    return f ? std::optional<std::string>(f->cuid) : TamorMobStatDeviceEnvironment::cuid();
}

bool TamorMobStatFacadeEnvironment::logSendWifiOnly() {
    TamorMobStat* f = facade_.load();
    return f && f->logSendWifiOnly.load();
}

double TamorMobStatFacadeEnvironment::currentSessionStartMs() {
    TamorMobStatController* c = controller_.load();
    // 0 stands for no controller yet.
    return c ? c->currentSessionStartMs() : 0;
}
