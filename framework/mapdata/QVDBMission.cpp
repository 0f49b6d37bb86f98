/*
 * Keeps pending downloads in locked queues and stores their bytes on disk. A download's bytes are
 * appended to a partial file, whose length can be read back as the resume offset, and the last
 * call moves that file to its finished name. Both names come from one path builder, which also
 * refuses missions that have no proper file. The queues hand out copies in order from the front,
 * and the download queue steps over types that are held back.
 */
#include "framework/mapdata/QVDBMission.h"

#include "framework/component/QVAutoLock.h"
#include "vi/vos/vsi/VFile.h"

namespace _tamor_framework {

using _tamor_vi::CVFile;
using _tamor_vi::CVString;

// ---------------------------------------------------------------- mission

CQVDBMission& CQVDBMission::operator=(const CQVDBMission& other) {
    if (this == &other) return *this;
    // The copy constructor also runs through this assignment, so a field missing from the list
    // would be lost in every copy, including those the queues make.
    type = other.type;
    fileName = other.fileName;
    url = other.url;
    size = other.size;
    return *this;
}

void CQVDBMission::Clear() {
    type = -1;
    fileName.Empty();
    url.Empty();
    size = 0;
}

int CQVDBMission::IsValid() const { return type != -1 && !fileName.IsEmpty() && !url.IsEmpty(); }

// Several types share an extension, so types 4 and 5 with the same file name lead to the same
// path.
const char* CQVDBMission::GetExtension(int type) {
    switch (type) {
        case 2:
        case 3:
        case 18:
            return ".cfg";
        case 4:
        case 5:
        case 6:
        case 19:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
            return ".sty";
        case 8:
            return ".dat";
        case 9:
            return ".b";
        case 10:
            return ".p";
        case 14:
            return ".rs";
        default:
            return nullptr;
    }
}

int CQVDBMission::GetFilePath(const CVString& directory, const char* suffix, CVString& path) const {
    const char* ext = GetExtension(type);
    if (!ext || directory.IsEmpty() || fileName.IsEmpty()) return 0;
    if (fileName.Find(static_cast<unsigned short>('/')) >= 0 || fileName.Find(static_cast<unsigned short>('\\')) >= 0 ||
        fileName.Compare(".") == 0 || fileName.Compare("..") == 0)
        return 0;
    // No separator is inserted, so the directory has to bring its own: "data/" with file name "a",
    // type 4 and "_seg" gives "data/a.sty_seg". The output is touched only after all checks have
    // passed.
    path = directory;
    path += fileName;
    path += ext;
    path += suffix;
    return 1;
}

int CQVDBMission::GetSegmentSize(const CVString& directory) {
    CVString path;
    if (!GetFilePath(directory, "_seg", path)) return 0;
    CVFile file;
    if (!file.Open(path, CVFile::kRead)) return 0;
    int length = file.GetLength();
    file.Close();
    // A failed length query must not become the resume offset; size keeps its old value on every 0
    // answer.
    if (length < 0) return 0;
    size = length;
    return 1;
}

int CQVDBMission::WriteSegment(const CVString& directory, const void* data, int length, int finished) {
    CVString seg, svc;
    if (!GetFilePath(directory, "_seg", seg) || !GetFilePath(directory, "_svc", svc)) return 0;
    // Without data the write is skipped, so a caller can finish a download whose bytes are already
    // in the partial file.
    if (data && length > 0) {
        CVFile file;
        // Created only when missing: creating empties a file, and a partial
        // download that could not be opened must not lose its bytes.
        if (!file.Open(seg, CVFile::kReadWrite) &&
            (CVFile::IsFileExist(seg.GetBuffer()) || !file.Open(seg, CVFile::kReadWrite | CVFile::kCreate)))
            return 0;
        // Opening does not empty the file, so the position has to move behind the bytes of earlier
        // calls before writing.
        if (file.SeekToEnd() < 0) return 0;
        unsigned int written = file.Write(data, static_cast<unsigned int>(length));
        file.Flush();
        // Close stands first in the condition, so the file is closed even when the count is short.
        // A failed close counts as a failed write, and the partial file is then not renamed.
        if (file.Close() != 0 || written != static_cast<unsigned int>(length)) return 0;
    }
    if (!finished) return 1;
    // Clears the finished name for the move. The result is ignored because there is often no
    // earlier file to delete.
    CVFile::Remove(svc.GetBuffer());
    return CVFile::Rename(seg.GetBuffer(), svc.GetBuffer());
}

int CQVDBMission::RemoveSegment(const CVString& directory) {
    CVString path;
    if (!GetFilePath(directory, "_seg", path)) return 0;
    return CVFile::Remove(path.GetBuffer());
}

// ----------------------------------------------------------- mission queue

CQVDBMissionQueue::CQVDBMissionQueue() { m_mutex.Create(nullptr); }

CQVDBMissionQueue::~CQVDBMissionQueue() { Clear(); }

int CQVDBMissionQueue::AddHead(const CQVDBMission& mission) {
    CQVAutoLock hold(&m_mutex);
    // The new mission goes in front of all waiting ones and is the first that PopMission looks at.
    m_missions.InsertAt(0, mission);
    return 1;
}

int CQVDBMissionQueue::AddTail(const CQVDBMission& mission) {
    CQVAutoLock hold(&m_mutex);
    return m_missions.Add(mission) >= 0 ? 1 : 0;
}

// The lock is held over the whole loop, so the batch stays together and no other thread's mission
// lands inside it.
int CQVDBMissionQueue::AddMissions(const _tamor_vi::CVArray<CQVDBMission>& missions) {
    CQVAutoLock hold(&m_mutex);
    if (missions.GetSize() == 0) return 0;
    for (int i = 0; i < missions.GetSize(); ++i) m_missions.Add(missions[i]);
    return 1;
}

// Takes no lock itself; PopMission and SetExcludedType call it with the mutex already held, and
// another caller must do the same.
int CQVDBMissionQueue::IsExcluded(int type) const {
    for (int i = 0; i < m_excluded.GetSize(); ++i)
        if (m_excluded[i] == type) return 1;
    return 0;
}

int CQVDBMissionQueue::PopMission(CQVDBMission& out) {
    CQVAutoLock hold(&m_mutex);
    // With types 4 and 8 queued and 4 held back, this returns the 8 and leaves the 4 in front,
    // ready once it is released.
    for (int i = 0; i < m_missions.GetSize(); ++i) {
        if (m_missions[i].type == -1 || IsExcluded(m_missions[i].type)) continue;
        out = m_missions[i];
        // The copy comes before the removal, because afterwards index i no longer refers to this
        // mission.
        m_missions.RemoveAt(i);
        return 1;
    }
    return 0;
}

// Looks only at waiting missions, held-back types included; one that was popped is no longer
// found.
int CQVDBMissionQueue::IsExist(const CVString& url) {
    CQVAutoLock hold(&m_mutex);
    for (int i = 0; i < m_missions.GetSize(); ++i)
        if (m_missions[i].url == url) return 1;
    return 0;
}

int CQVDBMissionQueue::RemoveMission(const CVString& fileName, int type) {
    CQVAutoLock hold(&m_mutex);
    for (int i = 0; i < m_missions.GetSize(); ++i) {
        if (m_missions[i].type == type && m_missions[i].fileName == fileName) {
            m_missions.RemoveAt(i);
            return 1;
        }
    }
    return 0;
}

int CQVDBMissionQueue::RemoveType(int type) {
    CQVAutoLock hold(&m_mutex);
    int removed = 0;
    // Runs from the back, so a removal shifts only entries that were already visited and none is
    // skipped.
    for (int i = m_missions.GetSize() - 1; i >= 0; --i) {
        if (m_missions[i].type == type) {
            m_missions.RemoveAt(i);
            removed = 1;
        }
    }
    return removed;
}

int CQVDBMissionQueue::SetExcludedType(int type) {
    CQVAutoLock hold(&m_mutex);
    // Held types add up over several calls, and each is stored once. Since -1 means release, it
    // cannot be held itself, but PopMission passes over such missions anyway.
    if (type == -1)
        m_excluded.RemoveAll();
    else if (!IsExcluded(type))
        m_excluded.Add(type);
    return 1;
}

void CQVDBMissionQueue::Clear() {
    CQVAutoLock hold(&m_mutex);
    m_excluded.RemoveAll();
    m_missions.RemoveAll();
}

// ----------------------------------------------------- local missions

CQVDBLocalMission& CQVDBLocalMission::operator=(const CQVDBLocalMission& other) {
    if (this == &other) return *this;
    type = other.type;
    // The block list is copied along with the type, so a popped mission keeps its ids after its
    // queue entry is removed.
    ids.Copy(other.ids);
    return *this;
}

CQVDBLocalMissionQueue::CQVDBLocalMissionQueue() { m_mutex.Create(nullptr); }

CQVDBLocalMissionQueue::~CQVDBLocalMissionQueue() { Clear(); }

int CQVDBLocalMissionQueue::AddHead(const CQVDBLocalMission& mission) {
    CQVAutoLock hold(&m_mutex);
    m_missions.InsertAt(0, mission);
    return 1;
}

int CQVDBLocalMissionQueue::PopMission(CQVDBLocalMission& out) {
    CQVAutoLock hold(&m_mutex);
    // There is no holding back in this queue; only entries of type -1 are stepped over, and they
    // stay queued. When nothing fits, out is left as it was.
    for (int i = 0; i < m_missions.GetSize(); ++i) {
        if (m_missions[i].type == -1) continue;
        out = m_missions[i];
        m_missions.RemoveAt(i);
        return 1;
    }
    return 0;
}

void CQVDBLocalMissionQueue::Clear() {
    CQVAutoLock hold(&m_mutex);
    m_missions.RemoveAll();
}

}  // namespace _tamor_framework
