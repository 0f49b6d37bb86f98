#pragma once
// CVFileReplacer: the one way every writer of the system puts a file on
// disk (the platform's FileReplacer, with failures in the thread's last
// failure). The content goes to a temporary file beside the real target and is
// renamed over it only when everything was written, so a failed write
// leaves the target as it was and a reader never sees half a file.
//
// The target is looked at first: a symbolic link is followed and the file
// it names is replaced (the link stays a link); an existing entry that is
// not a regular file (folder, device, FIFO, socket) is refused, never
// replaced; nothing is ever written into the root folder. Failures record
// the path and the reason in the thread's last failure (VError.h).
#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/file/FileReplacer.h"

namespace _tamor_vi {

class CVFileReplacer {
public:
    CVFileReplacer() = default;
    // Removes the temporary file when Commit was not reached.
    ~CVFileReplacer() = default;
    CVFileReplacer(const CVFileReplacer&) = delete;
    CVFileReplacer& operator=(const CVFileReplacer&) = delete;

    // Checks the target (UTF-8 path) and creates the temporary beside the
    // file it resolves to. 1 on success; 0 with the last failure set.
    int Begin(const std::string& path);
    // The temporary's stream, for writers that stream (null before Begin).
    FILE* Stream() const { return file_.Stream(); }
    // Appends bytes; 1 when all were written. A failed write is also
    // remembered, and makes Commit fail.
    int Write(const void* data, std::size_t size);
    // Flushes and closes the temporary and renames it over the target.
    // 1 on success; 0 with the last failure set and the target untouched.
    int Commit();
    // Drops the temporary; the target stays as it was.
    void Abandon() { file_.Abandon(); }

    // The path that is (or was) replaced: the target with links followed.
    const std::string& Target() const { return file_.Target(); }

    // Begin, Write, Commit in one.
    static int WriteWhole(const std::string& path, const void* data, std::size_t size);

private:
    tamor_platform::FileReplacer file_;
};

}  // namespace _tamor_vi
