#include "app/common/StorePaths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "app/common/QNaviTool.h"
#include "platform/plist/Plist.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VLog.h"

const char* const kStoreNotKeptMessage = "存储空间已满或无法写入，更改未能保存";

namespace qnavi {

std::string StoreFilePath(const std::string& library, const std::string& folder, const std::string& file) {
    if (library.empty()) return std::string();
    const std::string caches = _tamor_vi::VJoinPath(library, "QNaviCaches");
    if (!QNaviTool::createDirectory(caches)) return std::string();
    const std::string dir = caches + "/" + folder;
    if (!QNaviTool::createDirectory(dir)) return std::string();
    return dir + "/" + file;
}

void LoadStoreFile(const std::string& path, QMutableDictionary* into) {
    if (path.empty()) return;
    tamor_platform::PlistValue root;
    std::string why;
    if (tamor_platform::LoadPlist(path, &root, &why) && root.isDictionary()) {
        into->addEntriesFromDictionary(root.dictionaryValue());
        return;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return;  // a first start
    // The store starts from its defaults and its next save overwrites the
    // file: what the user had is kept beside it.
    if (why.empty()) why = path + ": no dictionary at the root";
    std::string note;
    tamor_platform::KeepDamagedPlist(path, &note);
    _tamor_vi::CVLog::Log(_tamor_vi::CVLog::kWarning, "store %s; %s\n", why.c_str(), note.c_str());
}

bool WriteStoreFile(const std::string& path, const QMutableDictionary& dict) {
    return tamor_platform::WritePlistXml(path, tamor_platform::PlistValue(dict.copy()));
}

namespace {

std::mutex g_failedLock;
std::map<std::string, std::string>& FailedStores() {
    static std::map<std::string, std::string> failed;  // path -> why its last save failed
    return failed;
}
std::function<void(const std::string&)>& Listener() {
    static std::function<void(const std::string&)> listener;  // under g_failedLock
    return listener;
}

// The innermost StoreNotKeptSaidHere of the thread, if any.
thread_local StoreNotKeptSaidHere* t_saidHere = nullptr;

}  // namespace

bool SaveStoreFile(const std::string& library, const std::string& folder, const std::string& file,
                   const QMutableDictionary& dict) {
    const std::string dir = _tamor_vi::VJoinPath(library, "QNaviCaches") + "/" + folder;
    const std::string path = StoreFilePath(library, folder, file);
    std::string why;
    bool ok = false;
    if (library.empty()) {
        why = folder + "/" + file + ": no Library folder is set";
    } else if (path.empty()) {
        // Said with the folder that could not be made and the system's reason.
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        why = dir + ": " + (ec ? ec.message() : std::string("cannot be made"));
    } else {
        ok = tamor_platform::WritePlistXml(path, tamor_platform::PlistValue(dict.copy()), &why);
    }
    const std::string key = dir + "/" + file;
    std::function<void(const std::string&)> listener;
    {
        std::lock_guard<std::mutex> g(g_failedLock);
        if (ok) {
            FailedStores().erase(key);
        } else {
            FailedStores()[key] = why;
            listener = Listener();
        }
    }
    if (!ok && t_saidHere) {
        t_saidHere->note(why);
        return ok;
    }
    if (listener) listener(why);
    return ok;
}

StoreNotKeptSaidHere::StoreNotKeptSaidHere() : outer_(t_saidHere) { t_saidHere = this; }
StoreNotKeptSaidHere::~StoreNotKeptSaidHere() { t_saidHere = outer_; }
void StoreNotKeptSaidHere::note(const std::string& why) {
    if (notKept_.empty()) notKept_ = why;
}

void SetStoreNotKeptListener(std::function<void(const std::string&)> listener) {
    std::lock_guard<std::mutex> g(g_failedLock);
    Listener() = std::move(listener);
}

std::string StoresNotKept() {
    std::lock_guard<std::mutex> g(g_failedLock);
    std::string text;
    for (const auto& kv : FailedStores()) {
        // Stores of one folder that can't be made fail alike: said once.
        if (text.find(kv.second) != std::string::npos) continue;
        text += (text.empty() ? "" : "; ") + kv.second;
    }
    return text;
}

bool HoldStoreFolder(const std::string& folder, std::string* why) {
    static std::mutex lock;
    // Folders held by this process, by device and inode: a second lock on
    // one folder here (under another name, say) would fail.
    static std::set<std::pair<dev_t, ino_t>> held;
    std::lock_guard<std::mutex> g(lock);
    std::string name = folder;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    std::error_code ec;
    std::filesystem::create_directories(name, ec);
    // The folder itself is locked: nothing is written into it, and the lock
    // goes with the process however it ends.
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && held.count({st.st_dev, st.st_ino})) {
        ::close(fd);
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        held.insert({st.st_dev, st.st_ino});  // its descriptor stays open while the process runs
        return true;
    }
    const int err = errno;
    ::close(fd);
    if (err != EWOULDBLOCK) return true;
    *why = name + ": in use by another run of the application";
    return false;
}

}  // namespace qnavi
