#pragma once
// CVStyleSet: one complete, self-contained style set: the tables of the
// style files of a style folder, the JSON tables of its resource pack and
// the pack reader behind the images.
//
// Style file layout (little-endian, unaligned; bytes 0-63 are the
// downloaded copy's digest and are not read here):
//
//   64  int32 header value 1        68  int32 header value 2 (type number)
//   72  u8 mode count M (> 0)       73  M x int32 offset of a mode section
//   mode section: 4 bytes background colour (r, g, b, a), u8 level-table
//     count L, int32 offset of the records section, L level tables; table
//     k serves level k + 1: u8 group count G, G x u16 group sizes, then per
//     group g its entries: u16 style id and g + 1 u16 record ids
//   records section: u8 kind count K, K x (u16 count, u8 record size), the
//     records of kind 0, then of kind 1 ...; kinds 6 and above are skipped
//
// Styles arrive by download: every offset, count and name field is checked
// against the file, and a file that does not hold together fails the load.
#include <cstdint>

#include "framework/style/ResPack.h"
#include "framework/style/StyleRecords.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VMapPtrToPtr.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

constexpr int kStyleFileCount = 11;

// The style files by style file index, and the folder put in front of the
// image names each one reads.
const char* StyleFileName(int index);
// Whether the file of an index is read (the indoor and street styles are not).
bool StyleFileIsRead(int index);
_tamor_vi::CVString StyleImageFolder(int index, int kind);

typedef _tamor_vi::CVArray<unsigned short, unsigned short> StyleRecordIds;

class CVStyleSet {
public:
    CVStyleSet();
    virtual ~CVStyleSet();
    CVStyleSet(const CVStyleSet&) = delete;
    CVStyleSet& operator=(const CVStyleSet&) = delete;

    // Settles what an earlier merge left ("ResPack.rs_svc" still there: the
    // merge output is dropped; else "ResPack.rs_new" is renamed over
    // "ResPack.rs") and opens the pack: 1 when it is open and indexed.
    int LoadResPack(const _tamor_vi::CVString& folder);
    // Merges "ResPack.rs_svc" into "ResPack.rs" of the pack folder, writing
    // "ResPack.rs_new": CVResPack::Merge's result.
    int MergeResPack();
    // Reads the nine style files of the folder for a style mode (mode 0
    // when a file has fewer modes), line widths and text sizes scaled by
    // factor: 1 when all were read. The tables are cleared first.
    int LoadStyleFiles(const _tamor_vi::CVString& folder, int mode, float factor);
    // Reads one style file's bytes into the tables of a file index: 1 or 0.
    int LoadStyleFileBytes(int index, const unsigned char* data, unsigned size, int mode, float factor);
    // Reads "point.sty", "line.sty" and "imgres.cfg" from the pack: 1 when
    // all three were there and read.
    int LoadExtStyle();
    // Empties the style-file tables (file count 0).
    void Clear();
    // Empties the point, line, surface and text tables and the image table.
    void ClearExtStyle();

    // The record of a kind that serves a style id at a level in a file.
    tagStyleRecord* GetStyle(int styleId, unsigned level, int kind, unsigned fileIndex) const;
    tagStyleColor GetBackColor(int fileIndex) const;
    const tagPointStyle* GetPointStyle(int n) const;  // 1-based
    tagStyleIcon* GetImage(int srcId) const;
    tagLineStyle* GetLineStyle(int id);

    int GetFileCount() const { return m_fileCount; }
    int GetLevelCount(int fileIndex) const;
    // Style ids of a level table and records of a file, for listings.
    int GetStyleIdCount(int fileIndex, int level) const;
    int GetRecordCount(int fileIndex, int kind) const;
    const StyleRecordIds* GetRecordIds(int fileIndex, unsigned level, int styleId) const;
    tagStyleRecord* GetRecord(int fileIndex, int recordId) const;
    int GetHeaderValue1() const { return m_header1; }
    int GetHeaderValue2() const { return m_header2; }
    int GetPointStyleCount() const { return m_pointStyles.GetSize(); }
    int GetLineStyleCount() const { return m_lineStyles.GetSize(); }
    int GetImageCount() const { return m_images.GetCount(); }

    CVResPack& GetPack() { return m_pack; }
    const CVResPack& GetPack() const { return m_pack; }
    const _tamor_vi::CVString& GetPackFolder() const { return m_packFolder; }

private:
    struct FileTables {
        _tamor_vi::CVArray<_tamor_vi::CVMapPtrToPtr*, _tamor_vi::CVMapPtrToPtr*> levels;
        _tamor_vi::CVMapPtrToPtr records;
        tagStyleColor back{0, 0, 0, 0};
    };
    static void ClearFile(FileTables& f);
    // Reads the JSON array of a pack entry: the parsed tree or null.
    int ReadPackEntry(const char* name, unsigned char** data, int* size);

    _tamor_vi::CVString m_names[kStyleFileCount];
    int m_header1;
    int m_header2;
    int m_fileCount;
    FileTables m_files[kStyleFileCount];
    _tamor_vi::CVArray<tagPointStyle, tagPointStyle&> m_pointStyles;
    _tamor_vi::CVArray<tagLineStyle, tagLineStyle&> m_lineStyles;
    _tamor_vi::CVArray<tagSurfaceStyle, tagSurfaceStyle&> m_surfaceStyles;
    _tamor_vi::CVArray<tagTextStyle, tagTextStyle&> m_textStyles;
    _tamor_vi::CVMapPtrToPtr m_images;  // "imgres.cfg" id -> tagStyleIcon
    _tamor_vi::CVString m_packFolder;
    CVResPack m_pack;
};

}  // namespace _tamor_framework
