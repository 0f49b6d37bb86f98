/*
 * Opens, reads and writes files through C streams and offers path operations beside them.
 * CVFile::Open and the whole-file readers all open through VOpenRegularFile, which checks the
 * opened descriptor before handing out a stream. The CVFile functions that take a path first
 * convert it with Utf8Path into a fixed stack buffer and fail when it does not fit. A CVFile owns
 * its stream from a successful Open until Close, which the destructor and the next Open also call.
 */
#include "vi/vos/vsi/VFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/file/FileReplacer.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFileCheck.h"
#include "vi/vos/vsi/VLog.h"

namespace _tamor_vi {

namespace {

const char kModule[] = "vi/vos/vsi/VFile";
constexpr int kPathArea = 256;
constexpr int kFindArea = 512;
constexpr int kMaxPathUnits = 256;

void Report(const char* message) { VReportError(CVString(message), kModule); }

// The path as zero-terminated UTF-8 in out (area bytes). Backslashes become
// "/" when asked; a final "/" is added when asked and missing. False when
// the path is empty or does not fit.
bool Utf8Path(const CVString& path, char* out, int area, bool slashes, bool finalSlash) {
    out[0] = 0;
    if (path.IsEmpty()) return false;
    CVString p(path);
    if (slashes) p.Replace('\\', '/');
    // One byte is kept for the terminator and one for the final slash, even if the path already
    // ends in one: an area of 256 leaves 255 or 254 bytes.
    int room = area - 1 - (finalSlash ? 1 : 0);
    int needed = CVCMMap::StringToUtf8(p, nullptr, 0);
    // The first conversion only measures. A path that is too long is refused here, because a
    // shortened one could name a different file.
    if (needed <= 0 || needed > room) return false;
    int n = CVCMMap::StringToUtf8(p, reinterpret_cast<unsigned char*>(out), needed);
    if (n != needed) return false;
    if (finalSlash && out[n - 1] != '/') out[n++] = '/';
    out[n] = 0;
    return true;
}

bool Utf8Path(const unsigned short* path, char* out, int area, bool slashes, bool finalSlash) {
    if (!path) {
        out[0] = 0;
        return false;
    }
    return Utf8Path(CVString(path), out, area, slashes, finalSlash);
}

// A record built afresh from the seconds; left as it was when conversion fails.
void FillTime(tagVTime* t, time_t when) {
    tagVTime fresh;
    if (t && VTimeFromSeconds(&fresh, static_cast<long>(when))) *t = fresh;
}

// stat follows symbolic links, so a link to a directory counts as one.
bool IsDirectory(const char* p) {
    struct stat st;
    return stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

const char* VFileKindText(unsigned int mode) { return tamor_platform::FileKindText(mode); }

std::string VNotAFolderText(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? std::string() : ": " + std::string(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return std::string();
    return std::string(": a ") + VFileKindText(st.st_mode) + ", not a folder";
}

FILE* VOpenRegularFile(const char* path, const char* mode) {
    if (!path || !*path || !mode) {
        V_FAIL(EINVAL, "%s", "no file name given");
        return nullptr;
    }
    int access = 0;
    bool truncate = false;
    if (std::strcmp(mode, "rb") == 0) {
        access = O_RDONLY;
    } else if (std::strcmp(mode, "r+b") == 0) {
        access = O_RDWR;
    } else if (std::strcmp(mode, "w+b") == 0) {
        access = O_RDWR | O_CREAT;
        // Emptying waits for ftruncate below, after the file type is known; O_TRUNC would act
        // during open itself.
        truncate = true;
    } else {
        V_FAIL(EINVAL, "%s: unknown open mode %s", path, mode);
        return nullptr;
    }
    // Without O_NONBLOCK opening a FIFO waits for a writer for ever.
    int fd = ::open(path, access | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        V_FAIL(e, "%s: %s", path, std::strerror(e));
        return nullptr;
    }
    // The check is made on the descriptor, not the path, so it describes what was opened even if
    // the path has been replaced since.
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // Saved first, because close may change errno.
        const int e = errno;
        ::close(fd);
        V_FAIL(e, "%s: %s", path, std::strerror(e));
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        V_FAIL(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "%s: a %s, not a regular file", path, VFileKindText(st.st_mode));
        return nullptr;
    }
    // Non-blocking mode was wanted only for the open. It is cleared and the other status flags are
    // kept, so the stream reads and writes normally.
    const int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0 || (truncate && ftruncate(fd, 0) != 0)) {
        const int e = errno;
        ::close(fd);
        V_FAIL(e, "%s: %s", path, std::strerror(e));
        return nullptr;
    }
    // On success the stream owns the descriptor and fclose closes it; on failure it must be closed
    // here. fdopen does not truncate, even with "w+b".
    FILE* f = fdopen(fd, mode);
    if (!f) {
        const int e = errno;
        ::close(fd);
        V_FAIL(e, "%s: %s", path, std::strerror(e));
    }
    return f;
}

namespace {

template <typename Bytes>
bool ReadWhole(const std::string& path, Bytes* out, std::size_t maxBytes) {
    out->clear();
    FILE* f = VOpenRegularFile(path.c_str(), "rb");
    if (!f) {
        // Only the wording changes; the code stays EISDIR.
        if (VLastFailure().code == EISDIR) V_FAIL(EISDIR, "%s: is a folder, not a file", path.c_str());
        return false;
    }
    char piece[65536];
    size_t n = 0;
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) {
        // The size never exceeds maxBytes, so the subtraction cannot wrap, as a sum could with
        // SIZE_MAX. With a limit of 100000, a first piece of 65536 leaves 34464: a second piece of
        // that size fits, one byte more fails.
        if (n > maxBytes - out->size()) {
            std::fclose(f);
            out->clear();
            V_FAIL(EFBIG, "%s: larger than %zu bytes", path.c_str(), maxBytes);
            return false;
        }
        out->insert(out->end(), piece, piece + n);
    }
    // fread returns 0 both at the end and on an error, so ferror has to decide. errno is taken
    // before fclose can change it.
    const bool failed = std::ferror(f) != 0;
    const int e = errno;
    std::fclose(f);
    if (failed) {
        out->clear();
        V_FAIL(e, "%s: %s", path.c_str(), std::strerror(e));
        return false;
    }
    return true;
}

}  // namespace

bool VReadWholeFile(const std::string& path, std::string* out) { return ReadWhole(path, out, SIZE_MAX); }

bool VReadWholeFile(const std::string& path, std::vector<unsigned char>* out) { return ReadWhole(path, out, SIZE_MAX); }

bool VReadWholeFileUpTo(const std::string& path, std::string* out, std::size_t maxBytes) {
    return ReadWhole(path, out, maxBytes);
}

bool VCheckReadableFile(const std::string& path) {
    FILE* f = VOpenRegularFile(path.c_str(), "rb");
    if (!f) {
        if (VLastFailure().code == EISDIR) V_FAIL(EISDIR, "%s: is a folder, not a file", path.c_str());
        return false;
    }
    std::fclose(f);
    return true;
}

bool VReadWholeFileUpTo(const std::string& path, std::vector<unsigned char>* out, std::size_t maxBytes) {
    return ReadWhole(path, out, maxBytes);
}

CVFile::CVFile() : handle(nullptr), flags(0) {}

CVFile::~CVFile() {
    Close();
    flags = 0;
}

int CVFile::Open(const CVString& path, unsigned int openFlags) {
    Close();
    const char* mode = nullptr;
    // The three bits are compared as one value, so combinations such as kRead | kWrite (5) are
    // refused.
    switch (openFlags & 7) {
        case kRead:
            mode = "rb";
            break;
        case kReadWrite:
        case kWrite:
            // kWrite opens for reading as well. With kCreate an existing file loses its content;
            // without it a missing file is an error.
            mode = (openFlags & kCreate) ? "w+b" : "r+b";
            break;
        default:
            // Never guess a mode: a wrong guess could truncate the file.
            Report("invalid share mode");
            return 0;
    }
    char p[kPathArea];
    FILE* f = nullptr;
    if (Utf8Path(path, p, kPathArea, true, false))
        f = VOpenRegularFile(p, mode);
    else
        V_FAIL(ENAMETOOLONG, "%s", "file name empty or too long");
    if (!f) {
        Report("m_hHandle is invalid");
        return 0;
    }
    std::fseek(f, 0, SEEK_SET);
    handle = f;
    flags = openFlags;
    return 1;
}

int CVFile::Close() {
    if (!handle) return 0;
    // fclose writes out what is still buffered, so an earlier Write may show its failure only in
    // this result.
    int rc = std::fclose(handle);
    // The stream is gone whatever fclose says; keeping the pointer would
    // invite a second close of a freed stream.
    handle = nullptr;
    return rc;
}

int CVFile::IsOpened() const { return handle ? 1 : 0; }

unsigned int CVFile::Read(void* buffer, unsigned int length) {
    if (!handle || length == 0) return 0;
    if (!buffer) {
        Report("pBuffer is null");
        return 0;
    }
    // With an item size of 1 the result is a byte count. A short count means end of file or an
    // error, without telling which.
    return static_cast<unsigned int>(std::fread(buffer, 1, length, handle));
}

// The count covers bytes accepted by the stream, which may still sit in its buffer until Flush or
// Close. C requires a Flush or Seek between a Write and a following Read on the same stream.
unsigned int CVFile::Write(const void* buffer, unsigned int length) {
    if (!handle || length == 0) return 0;
    if (!buffer) {
        Report("pBuffer is null");
        return 0;
    }
    return static_cast<unsigned int>(std::fwrite(buffer, 1, length, handle));
}

int CVFile::Flush() { return handle && std::fflush(handle) == 0 ? 1 : 0; }

int CVFile::TryLock() { return handle && ::flock(fileno(handle), LOCK_EX | LOCK_NB) == 0 ? 1 : 0; }

int CVFile::Seek(int offset, int origin) {
    if (!handle) return -1;
    // An unknown origin becomes -1 and is refused before fseek is called.
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0 || std::fseek(handle, offset, whence) != 0) return -1;
    return static_cast<int>(std::ftell(handle));
}

int CVFile::GetPosition() { return handle ? static_cast<int>(std::ftell(handle)) : 0; }

int CVFile::SeekToBegin() { return Seek(0, 0); }

int CVFile::SeekToEnd() { return handle ? Seek(0, 2) : 0; }

// Finds the length by seeking to the end and back, so bytes written but still buffered are counted
// too.
int CVFile::GetLength() {
    if (!handle) return 0;
    long here = std::ftell(handle);
    std::fseek(handle, 0, SEEK_END);
    long end = std::ftell(handle);
    std::fseek(handle, here, SEEK_SET);
    return static_cast<int>(end);
}

int CVFile::GetFileTime(const CVString& path, tagVTime* changed, tagVTime* modified, tagVTime* accessed) {
    char p[kPathArea];
    struct stat st;
    // Backslashes are not converted here, nor in Rename, Remove and IsFileExist, whereas Open and
    // the directory functions turn them into slashes. The caller must pass "/" as separator.
    if (!Utf8Path(path, p, kPathArea, false, false) || stat(p, &st) != 0) return 0;
    // Each of the three records may be null; FillTime then skips it.
    FillTime(changed, st.st_ctime);
    FillTime(modified, st.st_mtime);
    FillTime(accessed, st.st_atime);
    return 1;
}

int CVFile::Rename(const unsigned short* from, const unsigned short* to) {
    char a[kPathArea], b[kPathArea];
    if (!Utf8Path(from, a, kPathArea, false, false) || !Utf8Path(to, b, kPathArea, false, false)) return 0;
    // On POSIX systems an existing target file is replaced, and a move to another file system
    // fails.
    return std::rename(a, b) == 0 ? 1 : 0;
}

int CVFile::Remove(const unsigned short* path) {
    char p[kPathArea];
    if (!Utf8Path(path, p, kPathArea, false, false)) return 0;
    // Deletes an empty directory as well as a file.
    return std::remove(p) == 0 ? 1 : 0;
}

int CVFile::CreateDirectory(const unsigned short* path) {
    // This limit counts 16-bit units; Utf8Path then applies the tighter one of 254 bytes.
    if (!path || vwcslen(path) > kMaxPathUnits) return 0;
    char p[kPathArea];
    if (!Utf8Path(path, p, kPathArea, true, true)) return 0;
    // Every prefix that ends before a "/" (the path now ends with one) is
    // created when missing, like mkdir -p.
    for (char* s = p + 1; *s; ++s) {
        // For "/a/b/" the loop creates "/a", then "/a/b". Starting at the second character keeps
        // the root from being cut to an empty string.
        if (*s != '/') continue;
        *s = 0;
        // Another process may create the directory between access and mkdir; EEXIST is therefore
        // accepted if a directory is there now.
        if (access(p, F_OK) != 0 && mkdir(p, 0755) != 0 && !(errno == EEXIST && IsDirectory(p))) return 0;
        *s = '/';
    }
    // access also succeeds for a plain file, so the loop alone does not prove that the last
    // component is a directory.
    return IsDirectory(p) ? 1 : 0;
}

int CVFile::IsFileExist(const unsigned short* path) {
    char p[kPathArea];
    if (!Utf8Path(path, p, kPathArea, false, false)) return 0;
    // True for a directory too, and false for a link whose target is missing.
    return access(p, F_OK) == 0 ? 1 : 0;
}

int CVFile::IsDirectoryExist(const unsigned short* path) {
    if (!path || vwcslen(path) > kMaxPathUnits) return 0;
    char p[kPathArea];
    // With a final "/" access succeeds for directories only.
    if (!Utf8Path(path, p, kPathArea, true, true)) return 0;
    return access(p, F_OK) == 0 ? 1 : 0;
}

int CVFile::FindFiles(const CVString& directory, const CVString& extension, CVArray<CVString, CVString&>& names) {
    if (directory.GetLength() >= 256 || extension.GetLength() >= 32 || names.GetSize() != 0) {
        Report("params illegal");
        return 0;
    }
    char dir[kFindArea];
    if (!Utf8Path(directory, dir, kFindArea, true, true)) return 0;
    // The suffix to match, always with its dot: "dat" and ".dat" both give ".dat". Dot, 31 bytes
    // and terminator take 33 of the 40 bytes. Left empty, it matches every name.
    char key[40] = {0};
    if (!extension.IsEmpty()) {
        unsigned char ext[32];
        int n = CVCMMap::StringToUtf8(extension, ext, sizeof ext - 1);
        if (n <= 0) return 0;  // longer than 31 bytes in UTF-8
        ext[n] = 0;
        if (ext[0] != '.') std::strcpy(key, ".");
        std::strcat(key, reinterpret_cast<char*>(ext));
    }
    CVLog::Log(CVLog::kDebug, "pStrKey = %s\r\n", key);
    DIR* d = opendir(dir);
    if (!d) return 0;
    size_t keyLen = std::strlen(key);
    int found = 0;
    // Entries arrive in the order the system returns them, which is not sorted, and subdirectories
    // are listed like files.
    while (struct dirent* e = readdir(d)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        size_t len = std::strlen(name);
        // The length test comes first, so the comparison cannot start before the name. For "a.dat"
        // it compares the four bytes from offset 1; upper and lower case differ.
        if (keyLen && (len < keyLen || std::memcmp(name + len - keyLen, key, keyLen) != 0)) continue;
        CVString s;
        CVCMMap::Utf8ToString(s, reinterpret_cast<const unsigned char*>(name), static_cast<int>(len));
        names.Add(s);
        ++found;
    }
    closedir(d);
    return found;
}

}  // namespace _tamor_vi
