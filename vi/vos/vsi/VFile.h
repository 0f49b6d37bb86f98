#pragma once
// CVFile: the engine's binary file over the C library's buffered streams,
// and the static path functions (file times, rename, remove, directories,
// existence, listing). Paths are CVStrings handed to the system as UTF-8.
// Failures go to the error sink with the module tag "vi/vos/vsi/VFile"; the
// return values are what callers act on.
#include <cstdio>
#include <string>
#include <vector>

#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VTime.h"

namespace _tamor_vi {

// Opens a file as a buffered stream without blocking on a FIFO or a device:
// what is there is checked to be a regular file before a byte is read or
// written, and anything else is refused. mode: "rb", "r+b" (an existing
// file), or "w+b" (created when missing, emptied only after the check).
// Null on failure, with the thread's last failure holding the path and the
// reason (its code is the system's error number).
FILE* VOpenRegularFile(const char* path, const char* mode);

// Reads the whole regular file at path into out (replaced). False when it
// cannot be read, with the thread's last failure saying why: "PATH: is a
// folder, not a file", "PATH: a FIFO, not a regular file", or the system's
// reason. A folder never reaches a stream read, which would throw.
bool VReadWholeFile(const std::string& path, std::string* out);
bool VReadWholeFile(const std::string& path, std::vector<unsigned char>* out);

// The kind of a file system entry in words ("folder", "FIFO", ...), for
// messages that refuse it.
const char* VFileKindText(unsigned int st_mode);

// Why a folder that could not be made or used at path is none: ": a FIFO,
// not a folder", or ": REASON" when it cannot be reached (a link loop, a
// file on the way); empty when nothing is there or it is a folder.
std::string VNotAFolderText(const std::string& path);

class CVFile {
public:
    // Open flags: the low three bits select the access, 0x1000 creates.
    enum {
        kRead = 1,
        kReadWrite = 2,
        kWrite = 4,
        kCreate = 0x1000,
    };

    CVFile();
    virtual ~CVFile();
    CVFile(const CVFile&) = delete;
    CVFile& operator=(const CVFile&) = delete;

    // Closes what is open, then opens path: read ("rb"), read-write of an
    // existing file ("r+b"), or with kCreate created or truncated ("w+b"),
    // through VOpenRegularFile, so only regular files open. 1 on success;
    // 0 with the file closed otherwise.
    int Open(const CVString& path, unsigned int flags);
    // Releases the stream in every case; 0 on success or when nothing was
    // open, else fclose's error result.
    int Close();
    int IsOpened() const;
    unsigned int Read(void* buffer, unsigned int length);
    unsigned int Write(const void* buffer, unsigned int length);
    // Hands what is buffered to the system: 1, or 0 when nothing is open or
    // the write fails (errno says why; the unwritten bytes are dropped).
    int Flush();
    // Takes the file's exclusive advisory lock without waiting; it is held
    // until Close (and goes with the process however it ends). 1, or 0 when
    // nothing is open or another open of the file holds the lock (errno
    // EWOULDBLOCK) or the system refuses one (errno says why).
    int TryLock();
    // origin 0 start, 1 current, 2 end; the new position, -1 when not open
    // or the seek fails.
    int Seek(int offset, int origin);
    int GetPosition();
    int SeekToBegin();
    int SeekToEnd();
    // The length; the position is left where it was.
    int GetLength();

    static int GetFileTime(const CVString& path, tagVTime* changed, tagVTime* modified, tagVTime* accessed);
    static int Rename(const unsigned short* from, const unsigned short* to);
    static int Remove(const unsigned short* path);
    // Creates the directory and every missing parent; 1 when it exists afterwards.
    static int CreateDirectory(const unsigned short* path);
    static int IsFileExist(const unsigned short* path);
    static int IsDirectoryExist(const unsigned short* path);
    // Appends the entries of directory (all but "." and "..") whose names
    // end with extension ("dat" and ".dat" alike; empty: every entry) to
    // names, which must be empty; returns how many.
    static int FindFiles(const CVString& directory, const CVString& extension, CVArray<CVString, CVString&>& names);

    FILE* handle;
    unsigned int flags;
};

}  // namespace _tamor_vi
