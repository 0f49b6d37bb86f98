#pragma once
// FileReplacer: the one way every writer of the system puts a file on disk.
// The content goes to a temporary file beside the real target and is
// renamed over it only when everything was written, so a failed write
// leaves the target as it was and a reader never sees half a file.
//
// The target is looked at first: a symbolic link is followed and the file
// it names is replaced (the link stays a link), unless the writer stores
// under a name a network peer chose, where the link itself is replaced by
// the file (a link never leads such a write out of its folder); an
// existing entry that is
// not a regular file (folder, device, FIFO, socket) is refused, never
// replaced or waited on; nothing is ever written into the root folder.
// Failures say the path and the reason ("cannot write PATH: REASON").
//
// The temporary (".NAME.PID-N.tmp", NAME cut where the whole would not fit
// the folder) is removed when the process is ended by SIGINT or SIGTERM
// (unless the program handles those itself), and the first writer into a
// folder removes the temporaries there of writers no longer running.
#include <cstddef>
#include <cstdio>
#include <string>

namespace tamor_platform {

// The kind of a file system entry in words ("folder", "FIFO", ...), for
// messages that refuse it.
const char* FileKindText(unsigned int st_mode);

class FileReplacer {
public:
    // What a symbolic link at the target's name is taken for.
    enum class Links {
        kFollow,   // the name of a file elsewhere: that file is replaced
        kReplace,  // an entry of the folder: the link itself is replaced
    };

    FileReplacer() = default;
    // Removes the temporary file when Commit was not reached.
    ~FileReplacer();
    FileReplacer(const FileReplacer&) = delete;
    FileReplacer& operator=(const FileReplacer&) = delete;

    // Checks the target (UTF-8 path) and creates the temporary beside the
    // file it resolves to. False with Failure() set.
    bool Begin(const std::string& path, Links links = Links::kFollow);
    // The temporary's stream, for writers that stream or seek (null before
    // Begin).
    std::FILE* Stream() const { return stream_; }
    // Appends bytes; true when all were written. A failed write is also
    // remembered, and makes Commit fail.
    bool Write(const void* data, std::size_t size);
    // Flushes and closes the temporary and renames it over the target.
    // False with Failure() set and the target untouched.
    bool Commit();
    // Drops the temporary; the target stays as it was.
    void Abandon();

    // The path that is (or was) replaced: the target with links followed.
    const std::string& Target() const { return target_; }
    // Why the last Begin or Commit failed: "cannot write PATH: REASON", and
    // the reason alone.
    const std::string& Failure() const { return failure_; }
    const std::string& Reason() const { return reason_; }

    // Begin, Write, Commit in one; false with *error set (when given).
    static bool WriteWhole(const std::string& path, const void* data, std::size_t size, std::string* error,
                           Links links = Links::kFollow);

private:
    bool Fail(const std::string& path, const std::string& reason);

    std::string target_;
    std::string temp_;
    std::string failure_;
    std::string reason_;
    std::FILE* stream_ = nullptr;
    bool writeFailed_ = false;
    int writeErrno_ = 0;
    int keepMode_ = -1;  // permission bits of the file replaced, if any
    int slot_ = -1;      // where the interrupt handler finds the temporary
};

}  // namespace tamor_platform
