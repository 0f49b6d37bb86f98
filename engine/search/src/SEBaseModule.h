#pragma once
// The module tree every reader of the search data belongs to: the engine
// drives each module through initialise (for a data folder and district),
// ready, release and memory report; file readers add their header's
// version texts; posting-list indexes (the sections of a POI file) add the
// look-ups that open a posting list by id, term or rectangle and read it in
// ascending POI index order.
//
// A new reader provides Init (1 on success, callable again on a module that
// is not ready), IsReady, UnInit (safe on a module that is not ready, which
// it leaves not ready), GetMemSize and, for an index module, the index
// operations, answering 0 (no handle, no postings) for keys it does not
// index.
#include <cstdint>

#include "engine/search/src/SearchRecords.h"

namespace _tamor_vi {
class CVString;
class CVFile;
}  // namespace _tamor_vi

namespace navi_engine_search {

struct OffsetData;

class SEBaseModule {
public:
    virtual ~SEBaseModule();
    virtual int Init(const _tamor_vi::CVString& dataFolder, int districtId) = 0;
    virtual int IsReady() = 0;
    virtual int UnInit() = 0;
    virtual unsigned int GetMemSize() = 0;
};

class SEBaseDataModule : public SEBaseModule {
public:
    // Copy the header's version or data-version text (at most max bytes, no
    // terminator added: the caller zeroes the buffer) and give 1, or give 0
    // when the reader does not keep its header.
    virtual int GetVersion(char* out, unsigned int max) = 0;
    virtual int GetDataVersion(char* out, unsigned int max) = 0;
    virtual int IsLittleEndian() = 0;
};

// A section of a POI file (or another posting-list index) that shares the
// file its owner opened.
class SEPoiIndexBaseModule : public SEBaseDataModule {
public:
    SEPoiIndexBaseModule() = default;
    SEPoiIndexBaseModule(const SEPoiIndexBaseModule&) = delete;
    SEPoiIndexBaseModule& operator=(const SEPoiIndexBaseModule&) = delete;

    int IsReady() override { return m_ready; }
    int GetVersion(char*, unsigned int) override { return 0; }
    int GetDataVersion(char*, unsigned int) override { return 0; }
    int IsLittleEndian() override { return 1; }

    // Handles of a posting list; 0 means no handle.
    virtual void* OpenHandleById(int id);
    virtual void* OpenHandleByName(const char* name);
    virtual void* OpenHandleByRect(const navi_engine_search::_NE_Search_Rect_t& rect, unsigned int max);
    // Number of postings of the list.
    virtual unsigned int GetIndexSize(void* handle) = 0;
    // The next postings in ascending id order, at most max; 0 at the end.
    virtual unsigned int GetIndexVector(void* handle, OffsetData* out, unsigned int max) = 0;
    // Moves the list on to its first id at or above target, skipping what
    // lies before without delivering it, where the module can; a module
    // that cannot leaves the list as it is (the reader then walks).
    virtual void SkipTo(void*, unsigned int) {}
    // A module whose list is runs of consecutive ids with equal postings
    // (a district's cell ranges) delivers a run at a time: the first
    // posting at or above target and the last id of its run, moving the
    // list past the run; 1, or 0 at the end. Handles of such a module ask
    // it for runs instead of reading blocks.
    virtual bool DeliversRuns() const { return false; }
    virtual int NextRun(void*, unsigned int, OffsetData*, uint32_t*) { return 0; }
    virtual void CloseHandle(void* handle) = 0;

    // Attaches the module to an open POI file (not owned) whose section
    // starts at `offset`; the module is not ready until Init reads it.
    void SetSection(_tamor_vi::CVFile* file, unsigned int offset) {
        m_file = file;
        m_sectionOffset = offset;
        m_ready = 0;
    }

protected:
    _tamor_vi::CVFile* m_file = nullptr;
    unsigned int m_sectionOffset = 0;  // absolute offset of the section in the file
    int m_ready = 0;
};

}  // namespace navi_engine_search
