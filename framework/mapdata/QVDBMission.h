#pragma once
// Downloads waiting to be worked off. CQVDBMission is one download (a
// data-file kind, a file name, a URL and the bytes already on disk) and
// knows how its partial ("_seg") and finished ("_svc") files are named and
// written. CQVDBMissionQueue is a locked queue of them that can hold kinds
// back; CQVDBLocalMissionQueue queues road-state block lists for the traffic
// history worker.
#include "framework/mapdata/QVDBID.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

class CQVDBMission {
public:
    CQVDBMission() { Clear(); }
    CQVDBMission(const CQVDBMission& other) { *this = other; }
    CQVDBMission& operator=(const CQVDBMission& other);

    // Type -1, empty strings, size 0.
    void Clear();
    // The type is not -1 and both strings are set.
    int IsValid() const;

    // The file extension of a mission type (".cfg", ".sty", ".dat", ".b",
    // ".p", ".rs"), or null for a type without file.
    static const char* GetExtension(int type);

    // Stores the length of the partial file in size. 0 when the directory
    // or the file name is empty, the type has no file, or the file cannot be
    // opened.
    int GetSegmentSize(const _tamor_vi::CVString& directory);
    // Appends length bytes to the partial file (created when missing); a
    // short write answers 0. With finished, the "_svc" file is deleted and
    // the partial file moved to the "_svc" name; the answer is the move's.
    int WriteSegment(const _tamor_vi::CVString& directory, const void* data, int length, int finished);
    // Deletes the partial file.
    int RemoveSegment(const _tamor_vi::CVString& directory);

    // directory + file name + extension + suffix ("_seg" or "_svc"); 0 for
    // a mission without file: an empty directory or file name, a type
    // without extension, or a file name that is not a plain name (it
    // holds "/" or "\", or is "." or ".."), which could reach outside the
    // directory.
    int GetFilePath(const _tamor_vi::CVString& directory, const char* suffix, _tamor_vi::CVString& path) const;

    int type;  // data-file kind; -1 = no mission
    _tamor_vi::CVString fileName;
    _tamor_vi::CVString url;
    int size;  // bytes of the partial file on disk: the resume offset
};

class CQVDBMissionQueue {
public:
    CQVDBMissionQueue();
    virtual ~CQVDBMissionQueue();
    CQVDBMissionQueue(const CQVDBMissionQueue&) = delete;
    CQVDBMissionQueue& operator=(const CQVDBMissionQueue&) = delete;

    int AddHead(const CQVDBMission& mission);
    int AddTail(const CQVDBMission& mission);
    // Appends copies of all; 1 when the array was not empty.
    int AddMissions(const _tamor_vi::CVArray<CQVDBMission>& missions);
    // Removes the first mission whose type is neither -1 nor held back and
    // copies it out; 0 when there is none.
    int PopMission(CQVDBMission& out);
    int IsExist(const _tamor_vi::CVString& url);
    // Removes the first mission of that type and file name.
    int RemoveMission(const _tamor_vi::CVString& fileName, int type);
    // Removes every mission of that type; 1 when any was removed.
    int RemoveType(int type);
    // Holds the type back (its missions stay queued in their order); -1
    // releases every held type. 1.
    int SetExcludedType(int type);
    // Releases the held types and empties the queue.
    void Clear();

private:
    int IsExcluded(int type) const;

    _tamor_vi::CVMutex m_mutex;
    _tamor_vi::CVArray<CQVDBMission> m_missions;
    _tamor_vi::CVArray<int, int> m_excluded;
};

class CQVDBLocalMission {
public:
    CQVDBLocalMission() : type(-1) {}
    CQVDBLocalMission(const CQVDBLocalMission& other) : type(other.type), ids(other.ids) {}
    CQVDBLocalMission& operator=(const CQVDBLocalMission& other);

    int IsValid() const { return type != -1; }

    int type;  // -1 = none
    _tamor_vi::CVArray<_RSBlockQueryID_t> ids;
};

class CQVDBLocalMissionQueue {
public:
    CQVDBLocalMissionQueue();
    virtual ~CQVDBLocalMissionQueue();
    CQVDBLocalMissionQueue(const CQVDBLocalMissionQueue&) = delete;
    CQVDBLocalMissionQueue& operator=(const CQVDBLocalMissionQueue&) = delete;

    int AddHead(const CQVDBLocalMission& mission);
    // Removes the first mission whose type is not -1 and copies out its type
    // and block ids; 0 when there is none.
    int PopMission(CQVDBLocalMission& out);
    void Clear();

private:
    _tamor_vi::CVMutex m_mutex;
    _tamor_vi::CVArray<CQVDBLocalMission> m_missions;
};

}  // namespace _tamor_framework
