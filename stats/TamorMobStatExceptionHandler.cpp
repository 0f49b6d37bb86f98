/*
 * Writes a report to a file while the process is crashing and hands it to the record sink at a
 * later registration. Registering first collects what is pending, then opens the file, formats the
 * head and installs the signal and terminate handlers, so the report writer finds its descriptor
 * and head ready in atomics and takes no lock for them. Set the sink before registering, or
 * pending reports stay in the file. Each report is a time in milliseconds, a newline, the text and
 * a zero byte.
 */
#include "stats/TamorMobStatExceptionHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <list>
#include <mutex>
#include <vector>

#include "stats/TamorStatPaths.h"
#include "stats/TamorUserDefaults.h"

using tamor_platform::PlistValue;

namespace {

const char kHeadTagKey[] = "TamorMobStatLogErrorHeadTag";
const char kGreeting[] = "Hi \n使用app时发生了崩溃, 详细错误信息如下:\n";
const char kMiddle[] = "\n\n详细错误信息:\n ( \n";
const char kEnd[] = ") \n";
// Installing and restoring both walk this list, so a signal added here is covered by both.
const int kSignals[] = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGPIPE};
const int kMaxCalls = 10;
const int kMaxFrames = 128;

std::atomic<int> g_crashCount{0};
std::atomic<int> g_fd{-1};
// The formatted head; replaced heads are kept, since a crash on another
// thread may be writing one.
std::atomic<const std::string*> g_head{nullptr};
std::atomic<void (*)()> g_hook{nullptr};
std::atomic<bool> g_registered{false};
std::terminate_handler g_defaultTerminate = std::get_terminate();

std::mutex g_setupMutex;  // outside a crash only
TamorMobStatExceptionHandler::RecordSink g_sink;
std::vector<char> g_altStack;
// A list, because its elements stay in place as it grows and g_head points at one of them.
std::list<std::string> g_heads;  // every head formatted, g_head the last
std::string g_fdPath;            // the file g_fd writes to

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        // An interrupted write is tried again; any other failure gives up quietly, and a partial
        // write continues from where it stopped.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void WriteText(int fd, const char* text) { WriteAll(fd, text, std::strlen(text)); }

// Builds the digits by hand from the end of the buffer, since the printf family is not
// async-signal-safe.
void WriteMilliseconds(int fd) {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // Half a millisecond is added to round: 1,600,000 ns count as 2 ms, and 999,600,000 ns as
    // 1000, which carries into the next second.
    unsigned long long ms = static_cast<unsigned long long>(ts.tv_sec) * 1000ULL +
                            static_cast<unsigned long long>((ts.tv_nsec + 500000L) / 1000000L);
    char digits[24];
    int i = sizeof digits;
    digits[--i] = '\n';
    do {
        digits[--i] = static_cast<char>('0' + ms % 10);
        ms /= 10;
    } while (ms > 0);
    WriteAll(fd, digits + i, sizeof digits - static_cast<size_t>(i));
}

void RestoreDefaultActions() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
    g_registered.store(false);
}

// Writes one report; reason may be null. Only async-signal-safe calls.
void WriteReport(const char* reason) {
    const int fd = g_fd.load();
    if (fd < 0) return;
    // The time must come first and end in a newline, as collectPendingReports reads digits up to
    // the first one.
    WriteMilliseconds(fd);
    if (const std::string* head = g_head.load()) WriteAll(fd, head->data(), head->size());
    if (reason) WriteText(fd, reason);
    WriteText(fd, kMiddle);
    void* frames[kMaxFrames];
    const int n = ::backtrace(frames, kMaxFrames);
    // Leave out the capture's own frame; the crashing frames follow it.
    if (n > 1) ::backtrace_symbols_fd(frames + 1, n - 1, fd);
    WriteText(fd, kEnd);
    // The single byte is the literal's own terminating zero, which separates this report from the
    // next.
    WriteAll(fd, "", 1);
    if (void (*hook)() = g_hook.load()) hook();
}

// Common start of both crash paths: false when over the call limit.
bool BeginCrash() {
    // fetch_add returns the old value, so the tenth crash passes (9 + 1) and the eleventh is
    // refused.
    if (g_crashCount.fetch_add(1) + 1 > kMaxCalls) return false;
    // Done before any other work, so a further fault while reporting ends the process instead of
    // entering the handler again.
    RestoreDefaultActions();
    TamorMobStatExceptionHandler().validateAndSaveCriticalApplicationData();
    return true;
}

// Callers hold g_setupMutex, which guards g_heads. An unchanged head is not added again, so the
// list grows only when the text changes.
void FormatHead() {
    const std::optional<std::string> tag = TamorMobStatExceptionHandler().getHeadErrorTag();
    std::string head;
    if (tag) head = "tag：" + *tag + "\n";
    head += kGreeting;
    const std::string* current = g_head.load();
    if (current && *current == head) return;
    // Earlier heads stay alive: a crash on another thread may be writing one.
    g_heads.push_back(std::move(head));
    g_head.store(&g_heads.back());
}

}  // namespace

std::string TamorMobStatExceptionHandler::crashFilePath() {
    const std::string dir = TamorStatDataDirectory();
    return dir.empty() ? "" : dir + "TamorMobStatCrash.log";
}

std::string TamorMobStatExceptionHandler::storedText(const std::optional<std::string>& tag, const std::string& reason,
                                                     const std::string& stackLines) {
    // Must keep the same order of parts as FormatHead and WriteReport.
    std::string text;
    if (tag) text = "tag：" + *tag + "\n";
    return text + kGreeting + reason + kMiddle + stackLines + kEnd;
}

std::optional<std::string> TamorMobStatExceptionHandler::getHeadErrorTag() const {
    const PlistValue v = TamorUserDefaults::standardUserDefaults().objectForKey(kHeadTagKey);
    if (!v.isString()) return std::nullopt;
    return v.stringValue();
}

void TamorMobStatExceptionHandler::setHeadErrorTag(const std::string& tag) {
    auto& defaults = TamorUserDefaults::standardUserDefaults();
    if (tag.empty())
        defaults.removeObjectForKey(kHeadTagKey);
    else
        defaults.setObject(kHeadTagKey, tag);
    defaults.synchronize();
    std::lock_guard<std::mutex> lock(g_setupMutex);
    // Before registration there is nothing to refresh: registering reads the stored tag itself.
    if (g_registered.load()) FormatHead();
}

void TamorMobStatExceptionHandler::setRecordSink(RecordSink sink) {
    std::lock_guard<std::mutex> lock(g_setupMutex);
    g_sink = std::move(sink);
}

int TamorMobStatExceptionHandler::collectPendingReports() {
    RecordSink sink;
    {
        std::lock_guard<std::mutex> lock(g_setupMutex);
        // Copied so that the sink runs without the lock; one that calls back into this class would
        // otherwise deadlock.
        sink = g_sink;
    }
    const std::string path = crashFilePath();
    std::string bytes;
    // Without a sink the file is left untouched, so its reports wait for a later call.
    if (!sink || path.empty() || !TamorStatReadFile(path, &bytes) || bytes.empty()) return 0;
    int count = 0;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();  // cut short by a second fault: keep what is there
        const std::string entry = bytes.substr(start, end - start);
        // Steps over the zero byte; after an entry that was cut short this lies past the end and
        // stops the loop.
        start = end + 1;
        const size_t nl = entry.find('\n');
        // Accepts only digits followed by a newline: "1700000000000\ntext" passes, while
        // "12a\ntext" is skipped.
        if (nl == std::string::npos || nl == 0 || entry.find_first_not_of("0123456789") != nl) continue;
        const std::string text = entry.substr(nl + 1);
        if (text.empty()) continue;
        PlistValue::Dictionary record;
        record["t"] = PlistValue::Real(std::strtod(entry.substr(0, nl).c_str(), nullptr));
        record["c"] = text;
        sink(PlistValue(std::move(record)));
        ++count;
    }
    // Emptied in place: the file stays open for the next crash.
    if (::truncate(path.c_str(), 0) != 0) return count;
    return count;
}

void TamorMobStatExceptionHandler::registerUncaughtExceptionHandler() {
    collectPendingReports();
    std::lock_guard<std::mutex> lock(g_setupMutex);
    const std::string path = crashFilePath();
    if (path != g_fdPath) {
        // The data folder changed: later crashes go to the new one.
        const int old = g_fd.exchange(-1);
        // Closed only after g_fd holds -1, so a crash from here on does not pick up a closed
        // descriptor.
        if (old >= 0) ::close(old);
        g_fdPath = path;
        if (!path.empty()) g_fd.store(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    }
    FormatHead();
    // backtrace loads its unwinder on first use, which is no work for a
    // signal handler: use it once here.
    void* frames[4];
    ::backtrace(frames, 4);
    if (g_altStack.empty()) {
        // Sized once and then left alone, because the system keeps the buffer's address. The
        // separate stack lets the handler run after a stack overflow, but only on the thread that
        // made this call.
        g_altStack.resize(256 * 1024);
        stack_t ss{};
        ss.ss_sp = g_altStack.data();
        ss.ss_size = g_altStack.size();
        ::sigaltstack(&ss, nullptr);
    }
    struct sigaction sa {};
    sa.sa_handler = TamorMobStatSignalHandler;
    sa.sa_flags = SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
    std::set_terminate(TamorMobStatUncaughtExceptionHandler);
    g_registered.store(true);
}

void TamorMobStatExceptionHandler::unregisterUncaughtExceptionHandler() {
    std::set_terminate(g_defaultTerminate);
    RestoreDefaultActions();
}

void TamorMobStatExceptionHandler::setCrashCountForTesting(int count) { g_crashCount.store(count); }

void TamorMobStatExceptionHandler::setCrashHookForTesting(void (*hook)()) { g_hook.store(hook); }

// The signal stays blocked while its handler runs, which is why the raise below takes effect only
// on return.
void TamorMobStatSignalHandler(int sig) {
    const int savedErrno = errno;
    if (!BeginCrash()) {
        errno = savedErrno;
        return;
    }
    WriteReport(nullptr);
    // The default action is back: the signal ends the process once this
    // handler returns (a fault repeats at once and ends it the same way).
    ::raise(sig);
    errno = savedErrno;
}

// Reports the exception's message, then ends the process through SIGABRT. Over the call limit the
// report is skipped but the process still ends.
void TamorMobStatUncaughtExceptionHandler() {
    if (BeginCrash()) {
        std::set_terminate(g_defaultTerminate);
        std::string reason;
        // Null when terminate was called with no exception in flight; the reason then stays empty,
        // as it does for types not derived from std::exception.
        if (std::exception_ptr p = std::current_exception()) {
            try {
                std::rethrow_exception(p);
            } catch (const std::exception& e) {
                reason = e.what();
            } catch (...) {
            }
        }
        WriteReport(reason.c_str());
    }
    // A blocked SIGABRT would only stay pending, so it is unblocked before the raise.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGABRT);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::signal(SIGABRT, SIG_DFL);
    ::raise(SIGABRT);
    ::_exit(134);
}
