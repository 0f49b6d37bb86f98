/*
 * Gathers session, event and exception records in one log dictionary kept in the defaults store,
 * and uploads it as gzipped JSON over HTTP. Most put calls and sendLog start a detached thread
 * that runs the matching sync method, which reads, changes and stores the whole log under lock_. A
 * log that grows too large moves to a list of old logs, and a send tries that list before the
 * current log. A location fix or failure also starts a send. fieldsMutex_ guards the plain fields
 * and idleMutex_ the count of running threads.
 */
#include "stats/TamorMobStatLogManager.h"

#include <sys/utsname.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "platform/ui/NotificationCenter.h"
#include "stats/TamorMobStatDeviceEnvironment.h"
#include "stats/TamorMobStatJson.h"
#include "vi/com/http/VHttpClient.h"

using tamor_platform::PlistValue;

// ---------------------------------------------------------------- defaults

PlistValue TamorMobStatMemoryDefaults::objectForKey(const std::string& key) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? PlistValue() : it->second;
}

void TamorMobStatMemoryDefaults::setObject(const std::string& key, const PlistValue& value) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Storing null removes the key, so a reader can't tell a null value from a missing one.
    if (value.isNull())
        values_.erase(key);
    else
        values_[key] = value;
}

// ------------------------------------------------------------- environment

double TamorMobStatEnvironment::nowMs() {
    using namespace std::chrono;
    return std::round(duration<double, std::milli>(system_clock::now().time_since_epoch()).count());
}

namespace {
// pick must return its own copy of the field, because u is gone once this function returns. A
// failed uname gives no value, and createLogHeader then leaves the key out.
std::optional<std::string> Uname(std::string (*pick)(const struct utsname&)) {
    struct utsname u;
    if (uname(&u) != 0) return std::nullopt;
    return pick(u);
}
}  // namespace

std::optional<std::string> TamorMobStatEnvironment::platform() {
    return Uname([](const struct utsname& u) { return std::string(u.machine); });
}
std::optional<std::string> TamorMobStatEnvironment::systemName() {
    return Uname([](const struct utsname& u) { return std::string(u.sysname); });
}
std::optional<std::string> TamorMobStatEnvironment::systemVersion() {
    return Uname([](const struct utsname& u) { return std::string(u.release); });
}

// ----------------------------------------------------------------- manager

namespace {

const PlistValue::Dictionary& Dict(const PlistValue& v) { return v.dictionaryValue(); }

// The result refers into dict, or to a shared null when dict is no dictionary or lacks the key. It
// must not be used after dict is changed or destroyed.
const PlistValue& Field(const PlistValue& dict, const char* key) {
    static const PlistValue null;
    if (!dict.isDictionary()) return null;
    auto it = Dict(dict).find(key);
    return it == Dict(dict).end() ? null : it->second;
}

// Returns a copy, so callers can edit the list freely but must put it back into the log
// themselves.
PlistValue::Array ArrayOf(const PlistValue& log, const char* key) { return Field(log, key).arrayValue(); }

}  // namespace

TamorMobStatLogManager& TamorMobStatLogManager::sharedManager() {
    // The manager's constructor already reads and may write the defaults, so these two objects
    // have to exist first.
    static TamorMobStatStandardDefaults* defaults = new TamorMobStatStandardDefaults;
    static TamorMobStatDeviceEnvironment* environment = new TamorMobStatDeviceEnvironment;
    // Lives for the life of the process: threads may still run at exit.
    static TamorMobStatLogManager* manager = new TamorMobStatLogManager(defaults, environment);
    return *manager;
}

TamorMobStatLogManager::TamorMobStatLogManager(TamorMobStatDefaults* defaults, TamorMobStatEnvironment* environment)
    : defaults_(defaults), environment_(environment), locationManager_(new tamor_platform::LocationService) {
    locationManager_->SetDelegate(this);
    // Writes a blank log only if none is stored, so records from an earlier run survive.
    if (defaults_->objectForKey(kLogKey).isNull()) storeLog(createBlankLog());
}

TamorMobStatLogManager::~TamorMobStatLogManager() {
    // The order matters: first no more location callbacks, which could start new sends, then the
    // wait for threads that still use this object.
    locationManager_->StopUpdatingLocation();
    locationManager_->SetDelegate(nullptr);
    waitUntilIdle();
}

// The object is not deleted here when replaced, so its lifetime is the caller's business. The new
// store gets a blank log if it has none; records in the old store are not carried over.
void TamorMobStatLogManager::setDefaults(TamorMobStatDefaults* defaults) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    defaults_ = defaults;
    if (defaults_->objectForKey(kLogKey).isNull()) storeLog(createBlankLog());
}

void TamorMobStatLogManager::setEnvironment(TamorMobStatEnvironment* environment) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    environment_ = environment;
}

void TamorMobStatLogManager::setStatHost(const std::string& host) {
    std::lock_guard<std::mutex> guard(fieldsMutex_);
    host_ = host;
}

std::string TamorMobStatLogManager::statHost() const {
    std::lock_guard<std::mutex> guard(fieldsMutex_);
    return host_;
}

std::string TamorMobStatLogManager::appId() const {
    std::lock_guard<std::mutex> guard(fieldsMutex_);
    return appId_;
}

void TamorMobStatLogManager::setAppId(const std::string& appId) {
    std::lock_guard<std::mutex> guard(fieldsMutex_);
    appId_ = appId;
}

// Sessions go under "pr", events under "ev" and exceptions under "ex".
PlistValue TamorMobStatLogManager::createBlankLog() {
    return PlistValue(
        PlistValue::Dictionary{{"pr", PlistValue::Array{}}, {"ev", PlistValue::Array{}}, {"ex", PlistValue::Array{}}});
}

void TamorMobStatLogManager::storeLog(const PlistValue& log) {
    defaults_->setObject(kLogKey, log);
    defaults_->synchronize();
}

// Returns a copy, with a blank log in place of anything that isn't a dictionary. Changes count
// only after storeLog, and lock_ must be held from this read to that write or another thread's
// record could be lost.
PlistValue TamorMobStatLogManager::currentLog() {
    PlistValue log = defaults_->objectForKey(kLogKey);
    return log.isDictionary() ? log : createBlankLog();
}

// ---------------------------------------------------------------- threads

void TamorMobStatLogManager::runInBackground(std::function<void()> work) {
    {
        // Counted on the calling thread before the new one starts, so a waitUntilIdle right after
        // this call already sees the work.
        std::lock_guard<std::mutex> guard(idleMutex_);
        ++running_;
    }
    std::thread([this, work = std::move(work)] {
        work();
        // The count drops and waiters are notified under the same mutex. The destructor's wait
        // can't return before this thread lets go of it, so idle_ still exists when notified.
        std::lock_guard<std::mutex> guard(idleMutex_);
        if (--running_ == 0) idle_.notify_all();
    }).detach();
}

void TamorMobStatLogManager::waitUntilIdle() {
    std::unique_lock<std::mutex> lock(idleMutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
}

// The record is captured by value because the thread outlives the call. Threads compete for lock_,
// so two records put in quick succession may be stored in either order.
void TamorMobStatLogManager::putSession(const PlistValue& session) {
    runInBackground([this, session] { syncPutSession(session); });
}

void TamorMobStatLogManager::putEvent(const PlistValue& event) {
    runInBackground([this, event] { syncPutEvent(event); });
}

void TamorMobStatLogManager::putEventWithDurationTime(const PlistValue& event) {
    runInBackground([this, event] { syncPutEventWithDurationTime(event); });
}

// Runs on the caller's thread, unlike the other puts, so the report is in the store when this
// returns. It can block while an upload holds lock_.
void TamorMobStatLogManager::putException(const PlistValue& exception) { syncPutException(exception); }

// The argument has no effect; the Wi-Fi choice comes from the environment when the send runs.
void TamorMobStatLogManager::sendLog(bool) {
    runInBackground([this] { syncSendAllLog(); });
}

void TamorMobStatLogManager::putInprogressSession(const std::string& sessionId) {
    defaults_->setObject(kInprogressSessionKey, PlistValue(sessionId));
    defaults_->synchronize();
}

// Looks for the stored id among the sessions of the current log only. The result is null when no
// id is stored, or when the session has left that log, for instance after a successful upload.
PlistValue TamorMobStatLogManager::getInprogressSession() {
    PlistValue id = defaults_->objectForKey(kInprogressSessionKey);
    PlistValue log = defaults_->objectForKey(kLogKey);
    if (!id.isString() || !log.isDictionary()) return PlistValue();
    for (const PlistValue& record : Field(log, "pr").arrayValue())
        if (Field(record, "i").isString() && Field(record, "i").stringValue() == id.stringValue()) return record;
    return PlistValue();
}

// ------------------------------------------------------------------ stores

int TamorMobStatLogManager::getOBJSizeForJSON(const PlistValue& object) {
    // The size is in bytes of JSON text. Other types, and containers holding a value JSON can't
    // express, count as 0.
    if (!object.isDictionary() && !object.isArray() && !object.isString()) return 0;
    std::string text;
    if (!TamorMobStatJSONText(object, &text)) return 0;
    return static_cast<int>(text.size());
}

int TamorMobStatLogManager::logSize() { return getOBJSizeForJSON(defaults_->objectForKey(kLogKey)); }

void TamorMobStatLogManager::syncPutSession(const PlistValue& session) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Taken before an older copy of the session is removed, so an update counts both copies. With
    // a 1000-byte log that includes the old copy and a 210-byte update, 1210 is compared with the
    // limit. The sum is done in long long so it can't overflow int.
    long long size = logSize();
    long long len = getOBJSizeForJSON(session);
    PlistValue log = currentLog();
    PlistValue::Array sessions = ArrayOf(log, "pr");
    const PlistValue& id = Field(session, "i");
    // A session is put again as it progresses; dropping the earlier record with the same id makes
    // the new one replace it.
    for (auto it = sessions.begin(); it != sessions.end(); ++it) {
        if (Field(*it, "i") == id) {
            sessions.erase(it);
            break;
        }
    }
    if (size + len < kRolloverBytes) {
        sessions.push_back(session);
        (*log.mutableDictionary())["pr"] = PlistValue(std::move(sessions));
        storeLog(log);
        return;
    }
    // Rollover: the log waits for upload whole (events and crash reports
    // included); the new log starts with this session.
    (*log.mutableDictionary())["pr"] = PlistValue(std::move(sessions));
    // The older copy of this session is already out of the log that goes to the waiting list, so
    // the session travels only in the new log.
    PlistValue old = defaults_->objectForKey(kOldLogKey);
    PlistValue::Array waiting = old.isArray() ? old.arrayValue() : PlistValue::Array{};
    waiting.push_back(log);
    defaults_->setObject(kOldLogKey, PlistValue(std::move(waiting)));
    PlistValue fresh = createBlankLog();
    (*fresh.mutableDictionary())["pr"] = PlistValue(PlistValue::Array{session});
    // The synchronize inside storeLog also covers the old-log list set just above.
    storeLog(fresh);
}

// Folds an event into an earlier record with the same "i" and "l" from the same hour, instead of
// adding a record for each occurrence. The first match takes it; without one the event is appended
// as it came.
void TamorMobStatLogManager::syncPutEvent(const PlistValue& event) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    PlistValue log = currentLog();
    PlistValue::Array events = ArrayOf(log, "ev");
    // Rounding to the nearest hour sets the bounds: 5400000 ms (01:30) gives 1.5 and rounds to 2,
    // while 5399999 ms gives 1. Hour 2 thus runs from 01:30 up to just before 02:30.
    const double t = Field(event, "t").realValue();
    // Hours run from half past to half past, UTC.
    const long long hour = std::llround(t / 3600000.0);
    bool merged = false;
    for (PlistValue& record : events) {
        if (Field(record, "i") != Field(event, "i") || Field(record, "l") != Field(event, "l")) continue;
        const double own = Field(record, "t").realValue();
        if (std::llround(own / 3600000.0) != hour) continue;
        // The changes go into a copy because s below refers into record; record is replaced only
        // when both fields are ready.
        PlistValue copy = record;
        PlistValue::Dictionary& d = *copy.mutableDictionary();
        d["c"] = PlistValue::Integer(Field(record, "c").integerValue() + 1);
        const PlistValue& s = Field(record, "s");
        std::string offsets = s.isString() ? s.stringValue() : "0|";
        // Offsets count in ms from the record's own time, which stays that of its first event. A
        // record at t=1000 with c=1 and s="0|", joined by an event at t=4500, becomes c=2 and
        // s="0|3500|". The absolute value keeps the offset positive when events arrive out of
        // order.
        if (s.isString()) offsets += std::to_string(std::llround(std::fabs(t - own))) + "|";
        d["s"] = PlistValue(offsets);
        record = copy;
        merged = true;
        break;
    }
    if (!merged) events.push_back(event);
    (*log.mutableDictionary())["ev"] = PlistValue(std::move(events));
    storeLog(log);
}

// Appends without looking for a match, so each call adds its own record. A later syncPutEvent with
// the same "i", "l" and hour can still be counted into that record.
void TamorMobStatLogManager::syncPutEventWithDurationTime(const PlistValue& event) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    PlistValue log = currentLog();
    PlistValue::Array events = ArrayOf(log, "ev");
    events.push_back(event);
    (*log.mutableDictionary())["ev"] = PlistValue(std::move(events));
    storeLog(log);
}

// The size is measured with the new report included. When it is over the limit the oldest report
// goes, at most one per call, so the newest is always kept once there are two.
void TamorMobStatLogManager::syncPutException(const PlistValue& exception) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    PlistValue log = currentLog();
    PlistValue::Array reports = ArrayOf(log, "ex");
    reports.push_back(exception);
    // At least one report stays, however long.
    if (reports.size() >= 2 && getOBJSizeForJSON(PlistValue(reports)) > kExceptionBytes) reports.erase(reports.begin());
    (*log.mutableDictionary())["ex"] = PlistValue(std::move(reports));
    storeLog(log);
}

// ------------------------------------------------------------------ sends

PlistValue TamorMobStatLogManager::createLogHeader() {
    PlistValue::Dictionary h;
    // An absent value leaves its key out of the header, whereas the fields set directly below are
    // always present, with a fallback where needed.
    auto put = [&h](const char* key, const std::optional<std::string>& v) {
        if (v) h[key] = PlistValue(*v);
    };
    const std::optional<std::string> mac = environment_->macAddress();
    std::optional<std::string> channel = environment_->channelId();
    h["t"] = PlistValue::Real(environment_->nowMs());
    h["op"] = PlistValue(environment_->nop());
    h["d"] = PlistValue(mac.value_or(""));
    h["wl"] = PlistValue(mac.value_or(""));
    // An empty channel is treated like a missing one; both become "default".
    h["c"] = PlistValue(channel && !channel->empty() ? *channel : std::string("default"));
    h["a"] = PlistValue::Integer(0);
    put("n", environment_->bundleVersion());
    put("o", environment_->systemName());
    h["l"] = PlistValue(environment_->internetConnection());
    put("m", environment_->platform());
    h["k"] = PlistValue(appId());
    put("i", environment_->cuid());
    h["h"] = PlistValue::Integer(static_cast<int64_t>(environment_->screenHeight()));
    h["w"] = PlistValue::Integer(static_cast<int64_t>(environment_->screenWidth()));
    h["v"] = PlistValue("3.15");
    h["gl"] = PlistValue("");
    put("s", environment_->systemVersion());
    h["cl"] = PlistValue("");
    // Read before syncSendLog raises it, so the first upload after a reset carries 0.
    h["sq"] = PlistValue::Integer(logSentIndexPerSession());
    h["ss"] = PlistValue::Real(environment_->currentSessionStartMs());
    return PlistValue(std::move(h));
}

// Returns true only once the server has accepted the log; on false the caller must keep it. lock_
// is taken again here under syncSendAllLog, which works because the mutex is recursive.
bool TamorMobStatLogManager::syncSendLog(const PlistValue& log) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const std::string host = statHost();
    if (host.empty()) return false;
    // The header goes into a copy, so it never reaches the stored log, and a log that has to wait
    // gets a fresh header at each attempt.
    PlistValue body = log.isDictionary() ? log : createBlankLog();
    (*body.mutableDictionary())["he"] = createLogHeader();
    std::string text;
    if (!TamorMobStatJSONText(body, &text)) return false;
    std::optional<std::string> gz = gzipDeflate(text);
    if (!gz) return false;
    const std::string url = "http://" + host + kPath;
    // The request blocks with lock_ held, so puts wait until the reply or the timeout.
    int status = _tamor_vi::CVHttpClient::PostRawSync(_tamor_vi::CVString(url.c_str()), gz->data(),
                                                      static_cast<int>(gz->size()), kSendTimeOutMs, kMaxReplyBytes);
    if (status != 200) return false;
    tamor_platform::NotificationCenter::Default().Post(kSuccessNotification);
    // Raised once per accepted log, so three logs sent in one pass after a reset carry 0, 1 and 2
    // in "sq".
    setLogSentIndexPerSession(logSentIndexPerSession() + 1);
    return true;
}

void TamorMobStatLogManager::syncSendAllLog() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Set before the checks below, so the time is that of the last attempt, even one skipped for
    // lack of Wi-Fi or host.
    setLastSendTimestamp(environment_->nowMs());
    if (environment_->logSendWifiOnly() && environment_->internetConnection() != "wifi") return;
    // Without a host nothing leaves the machine and every log stays.
    if (statHost().empty()) return;
    PlistValue old = defaults_->objectForKey(kOldLogKey);
    // Logs that fail are kept in their order and replace the whole list; those accepted drop out
    // of it.
    PlistValue::Array failed;
    if (old.isArray())
        for (const PlistValue& log : old.arrayValue())
            if (!syncSendLog(log)) failed.push_back(log);
    defaults_->setObject(kOldLogKey, PlistValue(std::move(failed)));
    // The log is blanked only after it was accepted. lock_ is held from the read to the blanking,
    // so no record can slip in between and be wiped unsent. A log without records is sent as well.
    if (syncSendLog(currentLog())) storeLog(createBlankLog());
    defaults_->synchronize();
}

// -------------------------------------------------------------- accessors

double TamorMobStatLogManager::lastSendTimestamp() {
    PlistValue v = defaults_->objectForKey(kLastSendKey);
    // -1 stands for no send attempted yet.
    return v.isNumber() ? v.realValue() : -1;
}

void TamorMobStatLogManager::setLastSendTimestamp(double ms) {
    defaults_->setObject(kLastSendKey, PlistValue::Real(ms));
    defaults_->synchronize();
}

int TamorMobStatLogManager::logSentIndexPerSession() {
    PlistValue v = defaults_->objectForKey(kIndexPerSessionKey);
    // A missing index reads as 0, the same as after a reset.
    return v.isNumber() ? static_cast<int>(v.integerValue()) : 0;
}

void TamorMobStatLogManager::setLogSentIndexPerSession(int index) {
    defaults_->setObject(kIndexPerSessionKey, PlistValue::Integer(index));
    defaults_->synchronize();
}

void TamorMobStatLogManager::resetLogSentIndexPerSession() { setLogSentIndexPerSession(0); }

// --------------------------------------------------------------- location

void TamorMobStatLogManager::asyncGetLocation() {
    locationManager_->SetDesiredAccuracy(100);
    locationManager_->StartUpdatingLocation();
}

void TamorMobStatLogManager::LocationServiceDidUpdate(const tamor_platform::LocationFix* fix) {
    // Without a fix nothing changes and the updates go on, so a later call can still deliver one.
    if (!fix) return;
    {
        // Position and time change together under the mutex, which is released before the location
        // service is called and the send is started. The time is kept in seconds, so 1500 ms
        // becomes 1.5.
        std::lock_guard<std::mutex> guard(fieldsMutex_);
        currentLoc_ = {fix->latitude, fix->longitude};
        timestamp_ = fix->utcMs / 1000.0;
    }
    locationManager_->StopUpdatingLocation();
    sendLog();
}

void TamorMobStatLogManager::LocationServiceDidFail(const tamor_platform::LocationError&) {
    {
        std::lock_guard<std::mutex> guard(fieldsMutex_);
        // A timestamp of -1 marks the position as unknown, since 0, 0 is also a valid coordinate.
        // The log is sent even without a position.
        timestamp_ = -1;
        currentLoc_ = {0, 0};
    }
    sendLog();
    locationManager_->StopUpdatingLocation();
}

std::pair<double, double> TamorMobStatLogManager::currentLocation() const {
    std::lock_guard<std::mutex> guard(fieldsMutex_);
    return currentLoc_;
}

double TamorMobStatLogManager::locationTimestamp() const {
    std::lock_guard<std::mutex> guard(fieldsMutex_);
    return timestamp_;
}

// ------------------------------------------------------------------- gzip

std::optional<std::string> TamorMobStatLogManager::gzipDeflate(const std::string& data) {
    // Empty input comes back empty, not as a gzip stream with no content; gzipInflate mirrors
    // this.
    if (data.empty()) return data;
    z_stream z{};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    // Window bits of 31 are 15 for the largest window plus 16 for a gzip header and trailer in
    // place of the zlib ones.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    std::string out;
    const size_t kStep = 16384;
    out.resize(kStep);
    do {
        // Each round continues at total_out, and next_out is worked out anew because resize may
        // move the buffer. Output of 40000 bytes grows it from 16384 to 32768 to 49152; the last
        // round leaves 9152 bytes free, which ends the loop. A completely full buffer means there
        // may be more to come.
        if (z.total_out >= out.size()) out.resize(out.size() + kStep);
        z.next_out = reinterpret_cast<Bytef*>(&out[z.total_out]);
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        deflate(&z, Z_FINISH);
    } while (z.avail_out == 0);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::optional<std::string> TamorMobStatLogManager::gzipInflate(const std::string& data) {
    if (data.empty()) return data;
    // Starts at about one and a half times the input and grows by half of it: 100 bytes give 151,
    // then steps of 51. The + 1 keeps the step above zero for a single byte.
    const size_t half = data.size() / 2 + 1;
    std::string out(data.size() + half, '\0');
    z_stream z{};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    // 47 is 15 for the largest window plus 32, which makes zlib recognise a gzip or a zlib header
    // by itself.
    if (inflateInit2(&z, 47) != Z_OK) return std::nullopt;
    bool done = false;
    while (!done) {
        if (z.total_out >= out.size()) out.resize(out.size() + half);
        z.next_out = reinterpret_cast<Bytef*>(&out[z.total_out]);
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        // Z_OK means more rounds are needed. Input that is cut short ends in Z_BUF_ERROR once no
        // progress is possible, and damaged input in a data error; both leave the loop with done
        // still false.
        int rc = inflate(&z, Z_SYNC_FLUSH);
        if (rc == Z_STREAM_END)
            done = true;
        else if (rc != Z_OK)
            break;
    }
    inflateEnd(&z);
    // Text unpacked before an error is dropped, so the caller gets the whole content or nothing.
    if (!done) return std::nullopt;
    out.resize(z.total_out);
    return out;
}
