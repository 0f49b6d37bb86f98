#pragma once
// CVResPack: the reader of a resource pack ("ResPack.rs"), an archive of
// named entries behind a JSON index, and the merge of a downloaded update
// ("ResPack.rs_svc") into it. Little-endian layout:
//
//   0   2   "RS"
//   2   4   int32 version
//   6   4   int32 pack tag (an update carries its pack's tag)
//   10  4   int32 index length N
//   14  32  MD5 hex digits of the body (the downloaded copy's check); zero
//           in merge output
//   46  N   JSON index {"ua": 0 complete pack / else update,
//                       "files": [{"n": name, "p": offset, "l": length}]}
//   46+N    data area; an entry's bytes lie at 46 + N + p
//
// A pack arrives by download, so the index length is checked against the
// file and an entry whose bytes would lie outside the data area is left
// out of the index like an element with a missing or mistyped key.
#include <cJSON.h>

#include <cstdint>

#include "vi/vos/vbase/VMapStringToPtr.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

struct tagResPackEntry {
    int32_t offset;  // from the start of the data area
    int32_t length;
};

// Results of CVResPack::Open.
enum : int {
    kResPackOpened = 0,
    kResPackCannotOpen = 1,
    kResPackBadFormat = 2,
    kResPackNoMemory = 3,
};
// The words of an Open result; "unknown result" for others.
const char* ResPackOpenText(int result);

constexpr int kResPackHeaderSize = 46;

class CVResPack {
public:
    CVResPack();
    virtual ~CVResPack();
    CVResPack(const CVResPack&) = delete;
    CVResPack& operator=(const CVResPack&) = delete;

    // Reads the header and the index and closes the file again; the path is
    // kept for the reads. 0 opened and indexed; 1 the file cannot be
    // opened; 2 no "RS", an index that does not fit the file or does not
    // parse, or lacks a number "ua" or an array "files"; 3 out of memory.
    int Open(const _tamor_vi::CVString& path);
    // Forgets the index (a later Open starts afresh).
    void Close();
    // The entry's length; -1 when the index has no such entry.
    int GetFileSize(const _tamor_vi::CVString& name) const;
    // Reads min(length, capacity) bytes of the entry into buffer: 1, or 0
    // when the entry is missing or the pack cannot be read.
    int ReadFile(const _tamor_vi::CVString& name, void* buffer, int capacity) const;

    // Merges the update into the base, writing output; 1 when the output
    // holds the merged pack or the update had nothing to add, else 0.
    static int Merge(const _tamor_vi::CVString& basePath, const _tamor_vi::CVString& updatePath,
                     const _tamor_vi::CVString& outputPath);

    int IsOpen() const { return m_index != nullptr; }
    int GetVersion() const { return m_version; }
    int GetTag() const { return m_tag; }
    int GetUa() const { return m_ua; }
    int GetIndexLength() const { return m_indexLength; }
    int GetEntryCount() const { return m_names.GetCount(); }
    // Entries of the index whose bytes lie past the end of the data: left
    // out, and a sign that the pack is cut or damaged.
    int GetOutsideCount() const { return m_outsideCount; }
    int GetIndexCount() const { return m_entryCount; }
    const _tamor_vi::CVString& GetPath() const { return m_path; }
    // The entry of a name, or null.
    const tagResPackEntry* Find(const _tamor_vi::CVString& name) const;
    // The names of the index, sorted, for listings.
    void GetNames(_tamor_vi::CVArray<_tamor_vi::CVString, _tamor_vi::CVString&>& out) const;

private:
    _tamor_vi::CVString m_path;
    _tamor_vi::CVMapStringToPtr m_names;  // name -> element of m_entries
    cJSON* m_index;
    tagResPackEntry* m_entries;
    int m_entryCount;
    int m_outsideCount = 0;
    int m_indexLength;
    int m_ua;
    int m_version;
    int m_tag;
};

}  // namespace _tamor_framework
