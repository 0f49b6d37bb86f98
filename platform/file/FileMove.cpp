#include "platform/file/FileMove.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/file/FileReplacer.h"

namespace tamor_platform {

namespace {

namespace fs = std::filesystem;

bool Fail(const std::string& from, const std::string& to, const std::string& reason, std::string* error) {
    if (error) *error = from + " -> " + to + ": " + reason;
    return false;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A regular file across file systems, through the writers' own temporary
// beside the destination.
bool CopyFileOver(const std::string& from, const std::string& to, std::string* reason) {
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(from.c_str(), "rb"));
    if (!in) {
        *reason = std::strerror(errno);
        return false;
    }
    FileReplacer out;
    if (!out.Begin(to)) {
        *reason = out.Reason();
        return false;
    }
    char buffer[65536];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, in.get());
        if (n > 0 && !out.Write(buffer, n)) break;
        if (n < sizeof buffer) break;
    }
    if (std::ferror(in.get())) {
        *reason = "cannot be read";
        out.Abandon();
        return false;
    }
    if (!out.Commit()) {
        *reason = out.Reason();
        return false;
    }
    return true;
}

// A folder's content, file by file through the writes above: the
// library's copy says a write cut short by a full disk is an input/output
// error, where the system's own reason is that no space is left.
bool CopyTree(const fs::path& from, const fs::path& to, std::string* reason) {
    std::error_code ec;
    fs::create_directory(to, from, ec);
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path target = to / it->path().filename();
        const fs::file_status st = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_symlink(st)) {
            fs::copy_symlink(it->path(), target, ec);
        } else if (fs::is_directory(st)) {
            if (!CopyTree(it->path(), target, reason)) return false;
        } else if (!fs::is_regular_file(st)) {
            *reason = it->path().string() + ": neither a file nor a folder; not moved";
            return false;
        } else if (!CopyFileOver(it->path().string(), target.string(), reason)) {
            *reason = target.string() + ": " + *reason;
            return false;
        }
        if (ec) break;
    }
    if (ec) *reason = ec.message();
    return !ec;
}

// A folder across file systems: copied whole under a hidden name beside
// the destination, then renamed into place.
bool CopyFolderOver(const std::string& from, const std::string& to, std::string* reason) {
    const fs::path target(to);
    const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".moving");
    std::error_code ec;
    fs::remove_all(temp, ec);
    bool ok = CopyTree(from, temp, reason);
    if (ok) fs::rename(temp, target, ec);
    if (ok && ec) *reason = ec.message();
    if (!ok || ec) {
        std::error_code ignored;
        fs::remove_all(temp, ignored);
        return false;
    }
    return true;
}

// Whether the source can be removed once copied: its folder, and for a
// folder every folder within, can be written. A source that would stay (a
// read-only card) makes the move a copy, and the caller believes the old
// place empty while it still holds the data.
bool SourceRemovable(const std::string& from, bool folder, std::string* reason) {
    auto writable = [reason](const fs::path& dir) {
        if (::access(dir.c_str(), W_OK | X_OK) == 0) return true;
        *reason = dir.string() + ": " + std::strerror(errno) + "; nothing was moved";
        return false;
    };
    fs::path parent = fs::path(from).parent_path();
    if (parent.empty()) parent = ".";
    if (!writable(parent)) return false;
    if (!folder) return true;
    if (!writable(from)) return false;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (it->is_directory(e) && !it->is_symlink(e) && !writable(it->path())) return false;
    }
    if (ec) {
        *reason = from + ": " + ec.message() + "; nothing was moved";
        return false;
    }
    return true;
}

}  // namespace

bool MovePath(const std::string& from, const std::string& to, std::string* error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) return Fail(from, to, std::strerror(errno), error);
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return Fail(from, to, std::strerror(errno), error);
    std::string reason;
    if ((S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && !SourceRemovable(from, S_ISDIR(st.st_mode), &reason))
        return Fail(from, to, reason, error);
    if (S_ISREG(st.st_mode)) {
        if (!CopyFileOver(from, to, &reason)) return Fail(from, to, reason, error);
    } else if (S_ISDIR(st.st_mode)) {
        if (!CopyFolderOver(from, to, &reason)) return Fail(from, to, reason, error);
    } else {
        return Fail(from, to, std::string("a ") + FileKindText(st.st_mode) + " is not moved", error);
    }
    // The content is in place; what stays of the source is a leftover of
    // the other file system, never a second copy anyone reads.
    std::error_code ec;
    fs::remove_all(from, ec);
    return true;
}

}  // namespace tamor_platform
