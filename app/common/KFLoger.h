#pragma once
// Development aids: a file logger (KFLoger) that echoes every record and
// appends the saved ones, ten at a time, to a daily file in the caches
// folder; and the readers behind the on-screen monitor (KFMonitor): the
// process's memory, the device's free memory and the process's CPU load.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"

namespace qnavi {

// Local time of a record: the year in full, the month from 1.
struct KFLogTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    long millisecond = 0;
};

struct KFLogInfo {
    char curSourceFileName[50] = {};  // without folders, at most 49 characters
    char curFuncName[100] = {};       // at most 99 characters
    std::string logTextContent;
    int curSourceLineNum = 0;
    KFLogTime logTime;
    int logType = 0;
    bool isNeedSaveFile = false;

    // The record as one file line, ending in "\n".
    std::string Line() const;
};

class KFLoger {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using LogList = std::vector<std::shared_ptr<KFLogInfo>>;

    // The shared logger over the platform's caches folder and the real clock.
    static KFLoger& GetInstance();

    // A logger of its own: files go to cachesFolder, times come from clock.
    KFLoger(std::string cachesFolder, Clock clock);
    ~KFLoger();
    KFLoger(const KFLoger&) = delete;
    KFLoger& operator=(const KFLoger&) = delete;

    void addLog(const std::string& message, const char* sourceName, const char* funcName, int lineNum, int logType,
                bool isNeedSave);
    void flushLogs();
    // Writes the records, empties the list and closes the file.
    void saveLogs2File(LogList& logs);
    // Appends the record's line to the file of the record's day.
    void writeOneLog(const KFLogInfo& info);
    // Today's file path, creating the file (and the caches folder) when missing.
    std::string createLogFile();
    std::string createLogFileFor(const KFLogTime& day);
    KFLogTime getCurTime() const;
    // The part of path after the last "/"; none when there is no "/" or
    // the path ends with one.
    static std::optional<std::string> getFileName(const char* path);
    bool devLogFilter(int type) const;
    // The type's name; nullptr for a type out of 0..6.
    static const char* getLogTypeString(int type);

    // Where records are echoed (the standard output unless set).
    void setEchoStream(FILE* stream);
    std::string logFilePathFor(const KFLogTime& day) const;
    // "PATH: REASON" of the last record or file that could not be written
    // (a Library that is a file or a FIFO, a full disk); empty when none.
    std::string writeFailure();
    const std::string& filePath() const { return filePath_; }
    size_t waitingCount();

private:
    std::string filePath_;
    Clock clock_;
    FILE* echo_ = stdout;
    std::mutex listMutex_;
    LogList logArray_;
    std::mutex fileMutex_;
    FILE* fileHandle_ = nullptr;
    std::string openPath_;  // the file fileHandle_ writes to
    std::string writeFailure_;
};

// A small black window over the status bar showing the readings below,
// refreshed every second until stopMonitor. Main thread only.
class KFMonitor : public tamor_platform::Window {
    TAMOR_UI_CLASS(KFMonitor, tamor_platform::Window)
public:
    // Builds the window, shows it, follows the status bar and starts the
    // timer (which keeps the monitor alive until stopped).
    static std::shared_ptr<KFMonitor> Create();
    KFMonitor();
    ~KFMonitor() override;
    void updateInfo();
    void didChangeStatusBarFrame();
    void rotateToStatusBarFrame();
    void stopMonitor();
    tamor_platform::Label* useMem() const { return useMem_.get(); }
    tamor_platform::Label* freeMem() const { return freeMem_.get(); }
    tamor_platform::Label* useCPU() const { return useCPU_.get(); }
    bool running() const;

    // Resident memory of this process in megabytes; 0 when unreadable.
    static int get_App_usageMemory();
    static int appMemoryFrom(const std::string& statmPath);
    // Free memory of the device in megabytes; 0 when unreadable.
    static int get_sys_freeMemory();
    static int freeMemoryFrom(const std::string& meminfoPath);
    // CPU load of this process in percent, summed over its threads, each
    // since the previous reading (since its start on the first one); -1
    // when the system refuses.
    static float get_CPU_usage();
    // One thread's CPU time in clock ticks and its start in ticks since
    // boot, from a line of /proc/.../stat; false when it doesn't parse.
    static bool threadTimes(const std::string& statLine, double* cpuTicks, double* startTicks);

    // The three value texts: "%d M", "%d M", "%d%%".
    static std::vector<std::string> infoTexts();
    // Where the window sits for a status bar orientation (1 portrait, 2
    // upside down, 3 and 4 landscape) on a screen of w x h points, and its
    // turn in degrees.
    static tamor_platform::Rect frameForOrientation(int orientation, double w, double h, double* degrees);

private:
    std::shared_ptr<tamor_platform::Label> useMem_, freeMem_, useCPU_;
    tamor_platform::RunLoop::Id timer_ = 0;
};

}  // namespace qnavi
