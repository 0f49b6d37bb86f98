/*
 * Turns log calls into dated text lines on disk, and shows system readings in a small window. A
 * record enters through addLog, is stamped and echoed, and waits in logArray_; the tenth one, or
 * flushLogs, sends the list through saveLogs2File and writeOneLog. listMutex_ guards the waiting
 * list and fileMutex_ the open handle, its path and the last failure; where both are held,
 * listMutex_ is taken first. In the monitor, a repeating timer calls updateInfo, which reads /proc
 * through infoTexts, while status bar notifications lead to a deferred rotation.
 */
#include "app/common/KFLoger.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/device/Device.h"
#include "platform/ui/NotificationCenter.h"

namespace qnavi {

namespace {

std::string Format(const char* fmt, const KFLogInfo& r, const char* typeName) {
    const KFLogTime& t = r.logTime;
    // Only the bounded fields pass through this buffer. The type name and message are appended to
    // a string afterwards, so a long message is not cut and a percent sign in it is not read as a
    // format.
    char head[384];  // the numbers, the file and function names (up to 99 bytes each) whole
    std::snprintf(head, sizeof head, fmt, t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond,
                  r.curSourceFileName, r.curFuncName, r.curSourceLineNum);
    std::string line = head;
    line += typeName ? typeName : "(null)";
    line += ' ';
    line += r.logTextContent;
    line += '\n';
    return line;
}

constexpr const char* kHead = "%d-%d-%d %d:%d:%d.%ld File:%s %s Line:%d ";

// Makes path and its parents; true when it is a folder afterwards.
bool MakeFolders(const std::string& path) {
    std::string part;
    // For "/a/b" this tries "/a" at the second slash and "/a/b" at the end; the leading slash is
    // skipped because part is still empty. A failing mkdir is ignored, as the folder often exists
    // already, and the final stat decides the result.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!part.empty()) mkdir(part.c_str(), 0755);
        }
        if (i < path.size()) part += path[i];
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string KFLogInfo::Line() const { return Format(kHead, *this, KFLoger::getLogTypeString(logType)); }

KFLoger& KFLoger::GetInstance() {
    // Held by a pointer that is not deleted, so the logger stays usable while other static objects
    // are destroyed at exit.
    static KFLoger* instance =
        new KFLoger(tamor_platform::Device::CachesDirectory(), [] { return std::chrono::system_clock::now(); });
    return *instance;
}

// Trailing slashes go because logFilePathFor adds its own: "/caches//" becomes "/caches". A lone
// "/" is kept.
KFLoger::KFLoger(std::string cachesFolder, Clock clock) : filePath_(std::move(cachesFolder)), clock_(std::move(clock)) {
    while (filePath_.size() > 1 && filePath_.back() == '/') filePath_.pop_back();
}

KFLoger::~KFLoger() {
    if (fileHandle_) std::fclose(fileHandle_);
}

void KFLoger::setEchoStream(FILE* stream) { echo_ = stream; }

size_t KFLoger::waitingCount() {
    std::lock_guard<std::mutex> lock(listMutex_);
    return logArray_.size();
}

void KFLoger::addLog(const std::string& message, const char* sourceName, const char* funcName, int lineNum, int logType,
                     bool isNeedSave) {
    if (!devLogFilter(logType)) return;
    auto info = std::make_shared<KFLogInfo>();
    info->logType = logType;
    info->isNeedSaveFile = isNeedSave;
    // The record's arrays start zeroed and strncpy stops one byte short of their size, so cut
    // names still end in a null. A path without a slash leaves the file name empty.
    if (auto name = getFileName(sourceName))
        std::strncpy(info->curSourceFileName, name->c_str(), sizeof info->curSourceFileName - 1);
    if (funcName) std::strncpy(info->curFuncName, funcName, sizeof info->curFuncName - 1);
    info->curSourceLineNum = lineNum;
    info->logTextContent = message;
    info->logTime = getCurTime();
    // The echo comes before the isNeedSave check, so records that are not to be saved are shown as
    // well.
    if (echo_) {
        const std::string line = info->Line();
        std::fwrite(line.data(), 1, line.size(), echo_);
    }
    if (!isNeedSave) return;
    // The lock is held through the batch write: other threads can't add to the list between the
    // write and the clear, which would lose their records.
    std::lock_guard<std::mutex> lock(listMutex_);
    logArray_.push_back(std::move(info));
    if (logArray_.size() > 9) {
        // Written at once on this thread, so a full batch never waits.
        LogList batch = logArray_;
        saveLogs2File(batch);
        logArray_.clear();
    }
}

void KFLoger::flushLogs() {
    std::lock_guard<std::mutex> lock(listMutex_);
    // Passes the shared list itself, so saveLogs2File empties it and the count towards the next
    // batch starts again from zero.
    saveLogs2File(logArray_);
}

void KFLoger::saveLogs2File(LogList& logs) {
    if (logs.empty()) return;
    // fileMutex_ is taken after this loop because writeOneLog locks it for each record and
    // std::mutex can't be locked twice by one thread.
    for (const auto& info : logs) writeOneLog(*info);
    logs.clear();
    std::lock_guard<std::mutex> lock(fileMutex_);
    if (fileHandle_) std::fclose(fileHandle_);
    fileHandle_ = nullptr;
    openPath_.clear();
}

void KFLoger::writeOneLog(const KFLogInfo& info) {
    // The record's own day picks the file, so a batch spanning midnight
    // still splits at it.
    const std::string path = createLogFileFor(info.logTime);
    std::lock_guard<std::mutex> lock(fileMutex_);
    // Reached when the next day's file already exists. When it doesn't, createLogFileFor has
    // closed the old handle while making the new file.
    if (fileHandle_ && openPath_ != path) {
        std::fclose(fileHandle_);
        fileHandle_ = nullptr;
    }
    if (!fileHandle_) {
        fileHandle_ = std::fopen(path.c_str(), "a");
        openPath_ = fileHandle_ ? path : std::string();
    }
    if (!fileHandle_) {  // the line is lost, as nothing can take it: said to whoever asks
        writeFailure_ = path + ": " + std::strerror(errno);
        return;
    }
    const std::string line = info.Line();
    // Cleared so that an older error isn't reported for this write; if the write fails without
    // setting errno, EIO stands in. Flushing after each record ties an error such as a full disk
    // to the record that met it.
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), fileHandle_) != line.size() || std::fflush(fileHandle_) != 0)
        writeFailure_ = path + ": " + std::strerror(errno ? errno : EIO);
}

std::string KFLoger::writeFailure() {
    std::lock_guard<std::mutex> lock(fileMutex_);
    return writeFailure_;
}

std::string KFLoger::logFilePathFor(const KFLogTime& day) const {
    // Large enough for extreme values: three ints of 11 characters plus 11 fixed characters make
    // 44, and the terminator.
    char name[64];
    std::snprintf(name, sizeof name, "/Log_%d_%d_%d.dat", day.year, day.month, day.day);
    return filePath_ + name;
}

std::string KFLoger::createLogFile() { return createLogFileFor(getCurTime()); }

// Must be called without fileMutex_ held, since it takes that lock when the file is missing. The
// path is returned even if creation fails; the reason is then left in writeFailure_.
std::string KFLoger::createLogFileFor(const KFLogTime& day) {
    const std::string path = logFilePathFor(day);
    if (access(path.c_str(), F_OK) == 0) return path;
    std::lock_guard<std::mutex> lock(fileMutex_);
    // An open handle may belong to a file that was deleted meanwhile. Closing it makes writeOneLog
    // reopen by path; otherwise lines would go on into the removed file.
    if (fileHandle_) std::fclose(fileHandle_);
    fileHandle_ = nullptr;
    openPath_.clear();
    MakeFolders(filePath_);
    // Append mode keeps the contents if something else created the file after the access check.
    if (FILE* f = std::fopen(path.c_str(), "a"))
        std::fclose(f);
    else
        writeFailure_ = path + ": " + std::strerror(errno);
    return path;
}

KFLogTime KFLoger::getCurTime() const {
    const auto now = clock_();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    time_t secs = static_cast<time_t>(ms / 1000);
    long rest = static_cast<long>(ms % 1000);
    // Division rounds towards zero, so a time before 1970 leaves a negative rest: -1 ms gives 0 s
    // and -1, corrected here to -1 s and 999 ms.
    if (rest < 0) {
        rest += 1000;
        --secs;
    }
    struct tm tm {};
    localtime_r(&secs, &tm);
    KFLogTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.millisecond = rest;
    return t;
}

std::optional<std::string> KFLoger::getFileName(const char* path) {
    if (!path) return std::nullopt;
    const char* slash = std::strrchr(path, '/');
    if (!slash || slash[1] == '\0') return std::nullopt;
    return std::string(slash + 1);
}

// Gate at the top of addLog: a type refused here would reach neither the echo nor the file. As it
// stands every type passes.
bool KFLoger::devLogFilter(int) const { return true; }

const char* KFLoger::getLogTypeString(int type) {
    static const char* const names[] = {"NORMAL", "DEBUG", "WARNING", "ERROR", "DEV_0", "DEV_1", "DEV_2"};
    // The bound 7 must match the length of names. Format prints a null result as "(null)".
    return type >= 0 && type < 7 ? names[type] : nullptr;
}

// ---- monitor window

std::shared_ptr<KFMonitor> KFMonitor::Create() {
    auto monitor = std::make_shared<KFMonitor>();
    monitor->MakeVisible();
    // The callback holds a plain pointer, so the observer does not keep the monitor alive; the
    // destructor has to remove it.
    tamor_platform::NotificationCenter::Default().AddObserver(
        monitor.get(), tamor_platform::kAppStatusBarFrameChanged, nullptr,
        [m = monitor.get()](const tamor_platform::Notification&) { m->didChangeStatusBarFrame(); });
    monitor->timer_ = tamor_platform::RunLoop::Main().AddTimer(1000, true, [monitor] { monitor->updateInfo(); });
    return monitor;
}

KFMonitor::KFMonitor() : Window(tamor_platform::Rect(50, 0, 220, 20)) {
    using tamor_platform::Color;
    using tamor_platform::Label;
    using tamor_platform::Rect;
    SetBackgroundColor(Color::Black());
    level = tamor_platform::kWindowLevelStatusBar + 1;
    auto label = [this](double x, double width, const std::string& text) {
        auto l = std::make_shared<Label>(Rect(x, 0, width, 20), text);
        l->SetFont("", 10);
        l->SetTextColor(Color::White());
        l->SetBackgroundColor(Color::Clear());
        l->SetAlignment(tamor_platform::TextAlignment::Left);
        AddSubview(l);
        return l;
    };
    // The columns meet edge to edge across the 220 points: each value starts where its caption
    // ends, such as 0 + 45 for the first. This call also takes the first CPU sample.
    const std::vector<std::string> texts = infoTexts();
    label(0, 45, "占用内存:");
    useMem_ = label(45, 35, texts[0]);
    label(80, 45, "剩余内存:");
    freeMem_ = label(125, 35, texts[1]);
    label(160, 30, "CPU:");
    useCPU_ = label(190, 30, texts[2]);
}

KFMonitor::~KFMonitor() {
    tamor_platform::NotificationCenter::Default().RemoveObserversOf(this);
    // The key must be built just as in didChangeStatusBarFrame, or a pending rotation would not be
    // found.
    tamor_platform::RunLoop::Main().CancelPerforms("KFMonitor.rotate." +
                                                   std::to_string(reinterpret_cast<uintptr_t>(this)));
}

void KFMonitor::updateInfo() {
    const std::vector<std::string> texts = infoTexts();
    useMem_->SetText(texts[0]);
    freeMem_->SetText(texts[1]);
    useCPU_->SetText(texts[2]);
}

void KFMonitor::didChangeStatusBarFrame() {
    // A weak pointer lets the monitor be destroyed while a rotation is still queued; the callback
    // then does nothing.
    std::weak_ptr<View> self = shared_from_this();
    tamor_platform::RunLoop::Main().PerformAfter(
        "KFMonitor.rotate." + std::to_string(reinterpret_cast<uintptr_t>(this)), 0, [self] {
            if (auto v = self.lock()) static_cast<KFMonitor*>(v.get())->rotateToStatusBarFrame();
        });
}

void KFMonitor::rotateToStatusBarFrame() {
    const tamor_platform::Rect screen = tamor_platform::Screen::Main().Bounds();
    double degrees = 0;
    const tamor_platform::Rect frame = frameForOrientation(tamor_platform::Application::Shared().orientation(),
                                                           screen.width(), screen.height(), &degrees);
    // The turned window keeps its upright size; turned by a quarter, it
    // covers the frame's height along its width.
    const bool quarter = degrees == 90 || degrees == -90;
    // The window turns about its centre. On a 320 x 480 screen, orientation 4 asks for x 0, y 50,
    // 20 x 380: the bounds become 380 x 20, centred at (10, 240), and the quarter turn makes them
    // cover that frame.
    SetTransform(tamor_platform::Transform::Rotation(degrees * M_PI / 180));
    SetBounds(
        tamor_platform::Rect(0, 0, quarter ? frame.height() : frame.width(), quarter ? frame.width() : frame.height()));
    SetCenter(frame.center());
}

void KFMonitor::stopMonitor() {
    if (!timer_) return;
    const auto id = timer_;
    timer_ = 0;
    // Dropping the timer may drop the last owner: nothing of this after it.
    tamor_platform::RunLoop::Main().CancelTimer(id);
}

bool KFMonitor::running() const { return timer_ && tamor_platform::RunLoop::Main().TimerActive(timer_); }

// ---- monitor readings

int KFMonitor::appMemoryFrom(const std::string& statmPath) {
    std::ifstream in(statmPath);
    long long size = 0, resident = 0;
    // The first two numbers of statm are counted in pages. With 4096-byte pages, 76800 resident
    // pages shifted right by 20 bits after multiplying give 300 MB.
    if (!(in >> size >> resident)) return 0;
    return static_cast<int>((resident * sysconf(_SC_PAGESIZE)) >> 20);
}

int KFMonitor::get_App_usageMemory() { return appMemoryFrom("/proc/self/statm"); }

int KFMonitor::freeMemoryFrom(const std::string& meminfoPath) {
    std::ifstream in(meminfoPath);
    std::string key;
    long long kb = 0;
    std::string unit;
    while (in >> key >> kb) {
        // Drops the rest of the line, usually "kB", so the next read starts at a key. A line
        // without a number after its key ends the loop and yields 0.
        std::getline(in, unit);
        if (key == "MemFree:") return static_cast<int>(kb >> 10);
    }
    return 0;
}

int KFMonitor::get_sys_freeMemory() { return freeMemoryFrom("/proc/meminfo"); }

bool KFMonitor::threadTimes(const std::string& line, double* cpuTicks, double* startTicks) {
    // The command name in parentheses may hold blanks: fields follow its ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) return false;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    double utime = -1, stime = -1, start = -1;
    // Counting starts at 3 because the thread id and the name are fields 1 and 2. Fields 14 and 15
    // are user and system time, 22 the start time; a missing or non-numeric one stays -1 and fails
    // the check below, leaving the outputs untouched.
    for (int i = 3; rest >> field; ++i) {
        char* end = nullptr;
        const double v = std::strtod(field.c_str(), &end);
        const bool number = end && *end == '\0';
        if (i == 14) utime = number ? v : -1;
        if (i == 15) stime = number ? v : -1;
        if (i == 22) {
            start = number ? v : -1;
            break;
        }
    }
    if (utime < 0 || stime < 0 || start < 0) return false;
    *cpuTicks = utime + stime;
    *startTicks = start;
    return true;
}

float KFMonitor::get_CPU_usage() {
    struct Sample {
        double cpu;
        double at;
    };
    static std::mutex mutex;
    // Shared by all callers: each completed reading becomes the baseline of the next, so an extra
    // call shortens the span that the following one measures.
    static std::map<std::string, Sample> previous;  // by thread id
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream up("/proc/uptime");
    double uptime = 0;
    if (ticks <= 0 || !(up >> uptime)) return -1;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    std::lock_guard<std::mutex> lock(mutex);
    std::map<std::string, Sample> now;
    double total = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
        std::string line;
        double cpu = 0, start = 0;
        // A thread may end while the list is read: it no longer counts.
        if (!std::getline(in, line) || !threadTimes(line, &cpu, &start)) continue;
        now[e->d_name] = {cpu, uptime};
        // A thread not seen before is measured from its start with no CPU used. With 100 ticks a
        // second, 30 ticks over one second add 30 percent; several busy threads can sum to more
        // than 100.
        Sample before{0, start / ticks};
        if (auto it = previous.find(e->d_name); it != previous.end()) before = it->second;
        const double wall = uptime - before.at;
        const double used = (cpu - before.cpu) / ticks;
        // Skips a zero span, which would divide by zero, and a falling tick count, as when a
        // thread id is reused.
        if (wall > 0 && used > 0) total += used / wall * 100;
    }
    closedir(dir);
    // Replacing the whole map also forgets threads that have ended.
    previous.swap(now);
    return static_cast<float>(total);
}

std::vector<std::string> KFMonitor::infoTexts() {
    char a[32], b[32], c[32];
    std::snprintf(a, sizeof a, "%d M", get_App_usageMemory());
    std::snprintf(b, sizeof b, "%d M", get_sys_freeMemory());
    // The cast drops the fraction, so 12.9 shows as "12%", and a refused reading shows as "-1%".
    std::snprintf(c, sizeof c, "%d%%", static_cast<int>(get_CPU_usage()));
    return {a, b, c};
}

tamor_platform::Rect KFMonitor::frameForOrientation(int orientation, double w, double h, double* degrees) {
    // In landscape the strip stands along a side edge, leaving 50 points free at each end: a
    // height of 480 gives a length of 380.
    switch (orientation) {
        case 2:
            *degrees = 180;
            return {50, h - 20, 220, 20};
        case 3:
            *degrees = 90;
            return {w - 20, 50, 20, h - 100};
        case 4:
            *degrees = -90;
            return {0, 50, 20, h - 100};
        default:
            *degrees = 0;
            return {50, 0, 220, 20};
    }
}

}  // namespace qnavi
