/*
 * Turns binary style files and the JSON entries of a resource pack into in-memory tables and
 * answers style lookups from them. A style file passes through a bounds-checked reader into two
 * structures: per-level maps from a style id to a list of record ids, and one map from a record id
 * to a typed record. GetStyle joins the two at lookup time. The pack has to be opened with
 * LoadResPack before LoadExtStyle can read its entries. The maps hold raw pointers that the set
 * owns, so a reload or clear invalidates pointers handed out earlier.
 */
#include "framework/style/StyleSet.h"

#include <cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/catalog/QVDCFile.h"
#include "framework/mapdata/catalog/QVDCStyleFile.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

using _tamor_vi::CVByteReader;
using _tamor_vi::CVFile;
using _tamor_vi::CVMapPtrToPtr;
using _tamor_vi::CVString;

namespace {

// One row per style file. The row number is the style file index used for m_files and by the
// lookups, so reordering rows changes what an index means to callers.
struct StyleFileInfo {
    const char* name;
    const char* folder;
    const char* textureFolder;  // kind 5 records
    bool read;
};

// The two navigation traffic rows take their texture images from "MapRes/" while their other
// images come from their own folder. That is why the texture folder is a separate column.
const StyleFileInfo kFiles[kStyleFileCount] = {
    {"mapstyle.sty", "MapRes/", "MapRes/", true},
    {"trafficstyle.sty", "TrafficRes/", "TrafficRes/", true},
    {"satellitestyle.sty", "SatelliteRes/", "SatelliteRes/", true},
    {"indoormap.sty", "IndoorMapRes/", "IndoorMapRes/", false},
    {"navdaymapstyle.sty", "NavDayMapRes/", "NavDayMapRes/", true},
    {"navdaytrafficstyle.sty", "NavDayTrafficRes/", "MapRes/", true},
    {"navdaysatellitestyle.sty", "NavSatelliteRes/", "NavSatelliteRes/", true},
    {"navnightmapstyle.sty", "NavNightMapRes/", "NavNightMapRes/", true},
    {"navnighttrafficstyle.sty", "NavNightTrafficRes/", "MapRes/", true},
    {"navnightsatellitestyle.sty", "NavSatelliteRes/", "NavSatelliteRes/", true},
    {"street.sty", "MapRes/", "MapRes/", false},
};

constexpr unsigned kModeCountAt = 72;
constexpr unsigned kModeOffsetsAt = 73;
// Four background bytes, one byte for the level count and four for the records offset: 4 + 1 + 4 =
// 9.
constexpr unsigned kModeHeaderSize = 9;
constexpr unsigned kIconNameSize = 24;
constexpr unsigned kTextureNameSize = 10;
// Every field a reader takes lies in the first 37 bytes of a record; a
// shorter record reads as zero beyond its end.
constexpr unsigned kRecordView = 40;

// The maps are keyed by pointer, so an id is stored as a pointer value that is not dereferenced.
// Going through unsigned gives a negative int id the same key when it is stored and when it is
// looked up.
void* Key(unsigned id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }

// Maps a byte to the range 0 to 1: 0 gives 0, 51 gives 0.2 and 255 gives 1.
float Channel(uint8_t v) { return static_cast<float>(v) / 255.0f; }

// An image name of a style file: folder + name + suffix of its format
// byte; an empty name stays empty.
CVString ImageName(const unsigned char* field, unsigned size, uint8_t format, const char* folder) {
    // A name that fills its whole field has no terminator, so the search is bounded by the field
    // and the full field size is taken when no zero byte is found.
    const void* end = std::memchr(field, 0, size);
    const std::size_t n = end ? static_cast<std::size_t>(static_cast<const unsigned char*>(end) - field) : size;
    if (n == 0) return CVString();
    std::string text(folder);
    text.append(reinterpret_cast<const char*>(field), n);
    // With folder "MapRes/", name "road" and format 0 the result is "MapRes/road.png". A format
    // other than 0 or 1 adds no suffix.
    if (format == 0) text += ".png";
    if (format == 1) text += ".gif";
    return CVString(text.c_str());
}

// A width or size scaled by the size factor, whole pixels in 8 bits.
uint8_t Scaled(uint8_t v, float factor) {
    // The fraction is dropped, not rounded: 5 at factor 1.5 is 7.5 and becomes 7.
    float f = static_cast<float>(v) * factor;
    if (!(f >= 0)) f = 0;  // NaN and negative factors
    if (f > 65535) f = 65535;
    return static_cast<uint8_t>(static_cast<unsigned>(f));
}

int32_t S32At(const unsigned char* p) { return static_cast<int32_t>(CVByteReader(p, 4).U32()); }
uint16_t U16At(const unsigned char* p) { return CVByteReader(p, 2).U16(); }

// Makes one record from its bytes; r points at the zero-filled 40-byte view while size is the
// record's size in the file. Bytes 0 and 1 are the record id, which the caller reads, so fields
// start at byte 2. The kind member is not assigned here, so each record type has to set its own on
// construction: DeleteRecord and GetStyle rely on it. Returns null when memory runs out.
tagStyleRecord* BuildRecord(int kind, const unsigned char* r, unsigned size, int fileIndex, float factor) {
    const StyleFileInfo& info = kFiles[fileIndex];
    switch (kind) {
        case kStyleKindIcon: {
            tagStyleIcon* s = VNew(tagStyleIcon, 1);
            if (!s) return nullptr;
            s->name = ImageName(r + 3, kIconNameSize, r[2], info.folder);
            if (size >= 28 && !s->name.IsEmpty()) {
                s->image.stretch = r[27] & 1;
                s->image.stretchLeft = r[28];
                s->image.stretchRight = r[29];
                s->image.stretchTop = r[30];
                s->image.stretchBottom = r[31];
            }
            return s;
        }
        case kStyleKindLine: {
            tagStyleLine* s = VNew(tagStyleLine, 1);
            if (!s) return nullptr;
            s->casingColour = S32At(r + 2);
            s->fillColour = S32At(r + 6);
            s->flags = r[10];
            s->width = r[11];
            s->width2 = r[12];
            // A width of exactly 1 is kept, and width2 with it, so a small factor cannot turn a
            // hairline into 0. Otherwise both scale: at factor 1.5, widths 4 and 3 become 6 and 4.
            if (s->width != 1) {
                s->width = Scaled(s->width, factor);
                s->width2 = Scaled(s->width2, factor);
            }
            s->cap1 = r[13];
            s->cap2 = r[14];
            // Each texture is a 10-byte name followed by its format byte: bytes 15 to 24 with the
            // format at 25, then bytes 26 to 35 with the format at 36.
            s->texture1 = ImageName(r + 15, kTextureNameSize, r[25], info.folder);
            s->texture2 = ImageName(r + 26, kTextureNameSize, r[36], info.folder);
            return s;
        }
        case kStyleKindArea: {
            tagStyleArea* s = VNew(tagStyleArea, 1);
            if (!s) return nullptr;
            s->fillColour = S32At(r + 2);
            if (size >= 7) {
                s->value = r[6];
                s->value2 = S32At(r + 7);
            }
            return s;
        }
        case kStyleKindArea3D: {
            tagStyleArea3D* s = VNew(tagStyleArea3D, 1);
            if (!s) return nullptr;
            s->minHeight = U16At(r + 2);
            // Stored in hundredths: 150 in the file gives 1.5.
            s->heightScale = static_cast<float>(U16At(r + 4)) / 100.0f;
            s->value = r[6];
            s->value2 = r[7];
            s->outlineColour = S32At(r + 8);
            s->roofColour = S32At(r + 12);
            s->wallColour = S32At(r + 16);
            return s;
        }
        case kStyleKindText: {
            tagStyleText* s = VNew(tagStyleText, 1);
            if (!s) return nullptr;
            s->colour1 = S32At(r + 2);
            s->colour2 = S32At(r + 6);
            s->colour3 = S32At(r + 10);
            s->size = Scaled(r[14], factor);
            s->value = r[15];
            s->value2 = r[16];
            s->value3 = r[17];
            return s;
        }
        // The caller limits kind to the known ones, so this branch serves the texture records.
        // They are the ones that use textureFolder.
        default: {
            tagStyleTexture* s = VNew(tagStyleTexture, 1);
            if (!s) return nullptr;
            s->name = ImageName(r + 3, kIconNameSize, r[2], info.textureFolder);
            s->image.overlayColour = S32At(r + 27);
            return s;
        }
    }
}

// Casts back to the type BuildRecord allocated before deleting. The two switches have to stay
// matched: a new kind needs its case in both, or it would be deleted here as a texture.
void DeleteRecord(void* p) {
    tagStyleRecord* r = static_cast<tagStyleRecord*>(p);
    // Records were made one at a time as their own kind.
    switch (r->kind) {
        case kStyleKindIcon:
            VDelete(static_cast<tagStyleIcon*>(r));
            break;
        case kStyleKindLine:
            VDelete(static_cast<tagStyleLine*>(r));
            break;
        case kStyleKindArea:
            VDelete(static_cast<tagStyleArea*>(r));
            break;
        case kStyleKindArea3D:
            VDelete(static_cast<tagStyleArea3D*>(r));
            break;
        case kStyleKindText:
            VDelete(static_cast<tagStyleText*>(r));
            break;
        default:
            VDelete(static_cast<tagStyleTexture*>(r));
            break;
    }
}

// Frees the id lists first and then the map, because the map holds them as plain pointers.
// GetNextAssoc moves pos on before the value is deleted.
void DeleteLevel(CVMapPtrToPtr* level) {
    void* pos = level->GetStartPosition();
    while (pos) {
        void *key = nullptr, *value = nullptr;
        level->GetNextAssoc(pos, key, value);
        VDelete(static_cast<StyleRecordIds*>(value));
    }
    VDelete(level);
}

// Frees the icons and empties the map but keeps the map itself, since it is a member of the set
// and is filled again by the next load.
void ClearImages(CVMapPtrToPtr& images) {
    void* pos = images.GetStartPosition();
    while (pos) {
        void *key = nullptr, *value = nullptr;
        images.GetNextAssoc(pos, key, value);
        VDelete(static_cast<tagStyleIcon*>(value));
    }
    images.RemoveAll();
}

// A member that is a number as an int (cJSON clamps to the int range);
// an element without it keeps the value of the element before.
void TakeInt(const cJSON* o, const char* key, int* v) {
    const cJSON* m = cJSON_GetObjectItemCaseSensitive(o, key);
    if (cJSON_IsNumber(m)) *v = m->valueint;
}

}  // namespace

// ------------------------------------------------------------------ names

const char* StyleFileName(int index) { return index >= 0 && index < kStyleFileCount ? kFiles[index].name : ""; }

bool StyleFileIsRead(int index) { return index >= 0 && index < kStyleFileCount && kFiles[index].read; }

// Picks the folder the same way BuildRecord does, so a caller can get the prefix that was put
// before an image name. An index out of range gives an empty string.
CVString StyleImageFolder(int index, int kind) {
    if (index < 0 || index >= kStyleFileCount) return CVString();
    return CVString(kind == kStyleKindTexture ? kFiles[index].textureFolder : kFiles[index].folder);
}

// The image owns its pixels, so the buffer has to come from the VMALLOC family that VFREE pairs
// with.
tagImageRes::~tagImageRes() { VFREE(pixels); }

// --------------------------------------------------------------- the set

CVStyleSet::CVStyleSet() : m_header1(0), m_header2(0), m_fileCount(0) {
    for (int i = 0; i < kStyleFileCount; ++i) m_names[i] = CVString(kFiles[i].name);
}

// The arrays and maps do not delete what their pointers refer to, so both clears are needed to
// release the levels, records and icons.
CVStyleSet::~CVStyleSet() {
    Clear();
    ClearExtStyle();
}

// Level lists refer to records by id, not by pointer, so levels and records can be released
// independently. The file's entry in m_files stays usable and simply finds nothing.
void CVStyleSet::ClearFile(FileTables& f) {
    for (int k = 0; k < f.levels.GetSize(); ++k) DeleteLevel(f.levels[k]);
    f.levels.RemoveAll();
    void* pos = f.records.GetStartPosition();
    while (pos) {
        void *key = nullptr, *value = nullptr;
        f.records.GetNextAssoc(pos, key, value);
        DeleteRecord(value);
    }
    f.records.RemoveAll();
    f.back = tagStyleColor{0, 0, 0, 0};
}

// A file count of 0 makes GetStyle refuse every file index. The two header values are left as they
// were.
void CVStyleSet::Clear() {
    for (FileTables& f : m_files) ClearFile(f);
    m_fileCount = 0;
}

void CVStyleSet::ClearExtStyle() {
    m_pointStyles.RemoveAll();
    m_lineStyles.RemoveAll();
    m_surfaceStyles.RemoveAll();
    m_textStyles.RemoveAll();
    ClearImages(m_images);
}

// Order matters: a leftover merge output is dropped or renamed into place before the pack is
// opened, since afterwards the reader would be working on the replaced file. The folder is
// remembered first because MergeResPack builds its paths from it.
int CVStyleSet::LoadResPack(const CVString& folder) {
    m_packFolder = _tamor_vi::VEnsureTrailingSlash(folder);
    const CVString pack = m_packFolder + CVString("ResPack.rs");
    const CVString update = pack + CVString("_svc");
    const CVString merged = pack + CVString("_new");
    CVFile probe;
    if (probe.Open(update, CVFile::kRead)) {
        // A merge that did not finish: its output is not to be trusted.
        probe.Close();
        CVFile::Remove(merged.GetBuffer());
    }
    // A failed rename is reported but does not end the load; the pack already in place is opened
    // instead.
    if (CVFile::IsFileExist(merged.GetBuffer()) && !CVFile::Rename(merged.GetBuffer(), pack.GetBuffer()))
        V_FAIL(0, "%s: cannot be renamed over the pack", QVDCPathText(merged).c_str());
    return m_pack.Open(pack) == kResPackOpened ? 1 : 0;
}

// Needs an earlier LoadResPack call for the folder. The merged pack is written beside the current
// one, and it is a later LoadResPack that moves it into place.
int CVStyleSet::MergeResPack() {
    if (m_packFolder.IsEmpty()) return V_FAIL(0, "no pack folder to merge in");
    const CVString pack = m_packFolder + CVString("ResPack.rs");
    return CVResPack::Merge(pack, pack + CVString("_svc"), pack + CVString("_new"));
}

// Stops at the first file that fails and returns 0, with the files before it still in their
// tables. The digest is checked here and not in LoadStyleFileBytes, so a caller passing bytes
// directly gets the structural checks without it.
int CVStyleSet::LoadStyleFiles(const CVString& folder, int mode, float factor) {
    Clear();
    m_fileCount = kStyleFileCount;
    const CVString dir = _tamor_vi::VEnsureTrailingSlash(folder);
    for (int i = 0; i < kStyleFileCount; ++i) {
        if (!kFiles[i].read) continue;
        const CVString path = dir + CVString(kFiles[i].name);
        CQVDBBuffer data;
        CVFile file;
        if (!file.Open(path, CVFile::kRead)) return V_FAIL(0, "%s: cannot be opened", QVDCPathText(path).c_str());
        const int length = file.GetLength();
        if (length < 0 || !data.Allocate(static_cast<unsigned>(length) + 1) ||
            file.Read(data.data, static_cast<unsigned>(length)) != static_cast<unsigned>(length))
            return V_FAIL(0, "%s: cannot be read", QVDCPathText(path).c_str());
        // The buffer was allocated one byte larger than the file, so the length is set to the
        // file's own size before the digest check and the parser use it.
        data.length = static_cast<unsigned>(length);
        // A block lost or repeated inside the file still reads as records:
        // only the digest it carries tells.
        std::string why;
        if (QVDCStyleDigestCheck(data.data, data.length, &why) == 0)
            return V_FAIL(0, "%s: %s", QVDCPathText(path).c_str(), why.c_str());
        if (!LoadStyleFileBytes(i, data.data, data.length, mode, factor)) {
            // Say which file; the reason found inside stays in the message.
            const std::string why = _tamor_vi::VLastFailure().message;
            return V_FAIL(0, "%s: %s", QVDCPathText(path).c_str(), why.c_str());
        }
    }
    return 1;
}

// Reads the header, then the level tables of one mode, then the records. Tables are attached to
// m_files as they are built, so after a failure the partial contents are still owned there and the
// next ClearFile frees them. The background colour and header values are stored only once
// everything has been read.
int CVStyleSet::LoadStyleFileBytes(int index, const unsigned char* data, unsigned size, int mode, float factor) {
    if (index < 0 || index >= kStyleFileCount) return V_FAIL(0, "style file index %d", index);
    FileTables& f = m_files[index];
    ClearFile(f);
    m_fileCount = kStyleFileCount;
    CVByteReader r(data, data ? size : 0);
    // At least 74 bytes are required, which covers both header values, the mode count and the
    // first byte of the offset table.
    if (r.Size() <= kModeOffsetsAt) return V_FAIL(0, "%u bytes, no style header", size);
    const int32_t h1 = static_cast<int32_t>(r.U32At(64));
    const int32_t h2 = static_cast<int32_t>(r.U32At(68));
    r.Seek(kModeCountAt);
    const unsigned modes = r.U8();
    if (modes == 0) return V_FAIL(0, "no style modes");
    if (!_tamor_vi::VRangeFits(kModeOffsetsAt, modes, 4, r.Size()))
        return V_FAIL(0, "%u mode offsets past the end", modes);
    // A negative mode or one the file lacks falls back to mode 0: with 2 modes, mode 5 uses the
    // offset at byte 73, while mode 1 uses the one at byte 77.
    const unsigned use = mode >= 0 && static_cast<unsigned>(mode) < modes ? static_cast<unsigned>(mode) : 0;
    const uint32_t section = r.U32At(kModeOffsetsAt + 4 * use);
    // The offset is read as unsigned, so a negative value in the file becomes a very large one and
    // fails this check.
    if (!_tamor_vi::VRangeFits(section, 1, kModeHeaderSize, r.Size()))
        return V_FAIL(0, "mode %u section at %u past the end", use, section);
    r.Seek(section);
    unsigned char back[4];
    r.Bytes(back, 4);
    const unsigned levels = r.U8();
    const uint32_t recordsAt = r.U32();

    for (unsigned k = 0; k < levels; ++k) {
        const unsigned groups = r.U8();
        if (!r.Ok() || !_tamor_vi::VRangeFits(r.Pos(), groups, 2, r.Size()))
            return V_FAIL(0, "level table %u past the end", k + 1);
        // The group count is a single byte, so it is at most 255 and fits this array.
        uint16_t sizes[256];
        for (unsigned g = 0; g < groups; ++g) sizes[g] = r.U16();
        CVMapPtrToPtr* table = VNew(CVMapPtrToPtr, 1);
        if (!table) return V_FAIL(0, "out of memory");
        // Attached before it is filled, so the error returns below do not leak the table.
        f.levels.Add(table);
        // The group number sets the entry size. An entry of group 0 is a style id and one record
        // id, 4 bytes; an entry of group 2 is a style id and three record ids, 8 bytes. The whole
        // group is checked before its entries are read.
        for (unsigned g = 0; g < groups; ++g) {
            // g + 1 record ids after each style id
            if (!_tamor_vi::VRangeFits(r.Pos(), sizes[g], 2u * (g + 2), r.Size()))
                return V_FAIL(0, "level table %u group %u past the end", k + 1, g);
            for (unsigned e = 0; e < sizes[g]; ++e) {
                const uint16_t styleId = r.U16();
                StyleRecordIds* ids = VNew(StyleRecordIds, 1);
                if (!ids || !ids->SetSize(static_cast<int>(g + 1))) {
                    VDelete(ids);
                    return V_FAIL(0, "out of memory");
                }
                for (unsigned j = 0; j <= g; ++j) (*ids)[static_cast<int>(j)] = r.U16();
                void* old = nullptr;
                // A style id repeated within a level replaces the earlier list, which has to be
                // freed first because SetAt would drop the last pointer to it.
                if (table->Lookup(Key(styleId), old)) VDelete(static_cast<StyleRecordIds*>(old));
                table->SetAt(Key(styleId), ids);
            }
        }
    }
    if (!r.Ok()) return V_FAIL(0, "level tables past the end");

    if (!_tamor_vi::VRangeFits(recordsAt, 1, 1, r.Size())) return V_FAIL(0, "records at %u past the end", recordsAt);
    r.Seek(recordsAt);
    const unsigned kinds = r.U8();
    if (!_tamor_vi::VRangeFits(r.Pos(), kinds, 3, r.Size())) return V_FAIL(0, "%u record kinds past the end", kinds);
    // Kinds beyond the known ones are left out of the fixed arrays, yet their headers still count
    // when the start of the records is worked out below.
    const unsigned readKinds = std::min<unsigned>(kinds, kStyleKindCount);
    uint16_t counts[kStyleKindCount] = {};
    uint8_t recordSizes[kStyleKindCount] = {};
    for (unsigned j = 0; j < readKinds; ++j) {
        counts[j] = r.U16();
        recordSizes[j] = r.U8();
    }
    // Uses kinds, not readKinds, because the records begin after every kind header, known or not:
    // with records at 200 and 7 kinds they start at 200 + 1 + 21 = 222. The sum is 64-bit so that
    // adding to a large offset cannot wrap.
    uint64_t at = recordsAt + 1 + 3ull * kinds;
    for (unsigned j = 0; j < readKinds; ++j) {
        const unsigned n = counts[j], sz = recordSizes[j];
        // The record id takes the first two bytes, so a shorter record has none. A kind without
        // records may state any size.
        if (n > 0 && sz < 2) return V_FAIL(0, "kind %u records of %u bytes", j, sz);
        if (!_tamor_vi::VRangeFits(at, n, sz, r.Size())) return V_FAIL(0, "kind %u records past the end", j);
        for (unsigned i = 0; i < n; ++i) {
            unsigned char view[kRecordView] = {};
            // Copying into a zeroed view lets BuildRecord read its fixed offsets whatever the
            // record size. Bytes past the 40th are ignored, while the stride through the file
            // remains sz.
            std::memcpy(view, data + at + static_cast<uint64_t>(i) * sz, sz < kRecordView ? sz : kRecordView);
            tagStyleRecord* rec = BuildRecord(static_cast<int>(j), view, sz, index, factor);
            if (!rec) return V_FAIL(0, "out of memory");
            // All kinds of a file share one id space, so a line record with id 5 would replace an
            // icon record with id 5.
            const unsigned id = U16At(view);
            void* old = nullptr;
            // Ids are unique in a file; a later record replaces an earlier.
            if (f.records.Lookup(Key(id), old)) DeleteRecord(old);
            f.records.SetAt(Key(id), rec);
        }
        at += static_cast<uint64_t>(n) * sz;
    }
    // Colours are kept per file, but the header values are shared by the set, so they are those of
    // the last file that loaded successfully.
    f.back = tagStyleColor{Channel(back[0]), Channel(back[1]), Channel(back[2]), Channel(back[3])};
    m_header1 = h1;
    m_header2 = h2;
    return 1;
}

// On success the caller owns the buffer in data and has to VFREE it. On failure neither output is
// written. An empty entry is treated like an absent one.
int CVStyleSet::ReadPackEntry(const char* name, unsigned char** data, int* size) {
    const CVString entry(name);
    const int n = m_pack.GetFileSize(entry);
    if (n < 1) return V_FAIL(0, "the pack has no %s", name);
    unsigned char* buffer = static_cast<unsigned char*>(VMALLOC(n));
    if (!buffer) return V_FAIL(0, "%s: out of memory", name);
    if (!m_pack.ReadFile(entry, buffer, n)) {
        VFREE(buffer);
        return 0;
    }
    *data = buffer;
    *size = n;
    return 1;
}

// Reads the three entries in turn; the first one that cannot be read ends the load, with the
// tables filled before it kept. Content that is not a JSON array leaves its table empty and the
// load goes on.
int CVStyleSet::LoadExtStyle() {
    ClearExtStyle();
    unsigned char* data = nullptr;
    int size = 0;

    if (!ReadPackEntry("point.sty", &data, &size)) return 0;
    QVDCJsonPtr points(QVDCParseGbk(data, static_cast<unsigned>(size)));
    // The raw bytes can go now, because cJSON keeps its own copies of what it parsed.
    VFREE(data);
    // Declared outside the loop on purpose: members an element leaves out keep the previous
    // element's values. The line and image loops below use the same scheme.
    tagPointStyle p{0, 0, 0, 0};
    const cJSON* e = nullptr;
    if (cJSON_IsArray(points.get())) {
        cJSON_ArrayForEach(e, points.get()) {
            // The fields are shorts while TakeInt writes an int, so the values pass through these
            // two, seeded from the previous element to keep the carry-over.
            int w = p.width, h = p.height;
            TakeInt(e, "id", &p.id);
            TakeInt(e, "srcID", &p.srcID);
            TakeInt(e, "width", &w);
            TakeInt(e, "height", &h);
            p.width = static_cast<short>(w);
            p.height = static_cast<short>(h);
            m_pointStyles.Add(p);
        }
    }

    if (!ReadPackEntry("line.sty", &data, &size)) return 0;
    QVDCJsonPtr lines(QVDCParseGbk(data, static_cast<unsigned>(size)));
    VFREE(data);
    tagLineStyle l{0, 0, 0, 0, 0, 0, 0, 0};
    // The channels live outside the loop as well, since an element may give only some of them and
    // the packed colour cannot be updated from a missing one.
    int red = 0, green = 0, blue = 0;
    if (cJSON_IsArray(lines.get())) {
        cJSON_ArrayForEach(e, lines.get()) {
            TakeInt(e, "id", &l.id);
            TakeInt(e, "r", &red);
            TakeInt(e, "g", &green);
            TakeInt(e, "b", &blue);
            TakeInt(e, "weight", &l.weight);
            TakeInt(e, "endcap", &l.endcap);
            const cJSON* o = cJSON_GetObjectItemCaseSensitive(e, "opacity");
            if (cJSON_IsNumber(o)) l.opacity = static_cast<float>(o->valuedouble);
            TakeInt(e, "startArrow", &l.startArrow);
            TakeInt(e, "endArrow", &l.endArrow);
            TakeInt(e, "dashstyle", &l.dashstyle);
            // Opacity is 0 to 1; anything beyond is held at the ends.
            const double a = std::floor(static_cast<double>(l.opacity) * 255.0);
            const unsigned alpha = a >= 255 ? 255u : (a > 0 ? static_cast<unsigned>(a) : 0u);
            // Red goes in the lowest byte and alpha in the highest. For r 255, g 128, b 0 and
            // opacity 0.5, alpha is 127 and the colour is 0x7F0080FF.
            l.colour = (static_cast<unsigned>(red) & 0xFF) | (static_cast<unsigned>(green) & 0xFF) << 8 |
                       (static_cast<unsigned>(blue) & 0xFF) << 16 | alpha << 24;
            m_lineStyles.Add(l);
        }
    }

    if (!ReadPackEntry("imgres.cfg", &data, &size)) return 0;
    QVDCJsonPtr images(QVDCParseGbk(data, static_cast<unsigned>(size)));
    VFREE(data);
    int id = 0;
    CVString src;
    if (cJSON_IsArray(images.get())) {
        cJSON_ArrayForEach(e, images.get()) {
            TakeInt(e, "id", &id);
            QVDCGetText(e, "src", src);
            // The first character of src is dropped without being checked, and a src of one
            // character or none leaves the name empty. The icon is stored either way, so GetImage
            // can return one that has no name.
            tagStyleIcon* icon = VNew(tagStyleIcon, 1);
            if (!icon) return V_FAIL(0, "imgres.cfg: out of memory");
            // "/x.png" names the entry "x.png".
            if (src.GetLength() > 1) icon->name = CVString(src.GetBuffer() + 1);
            void* old = nullptr;
            // When an id comes up again, including one carried over from the element before, the
            // later icon replaces the earlier, which is freed here.
            if (m_images.Lookup(Key(static_cast<unsigned>(id)), old)) VDelete(static_cast<tagStyleIcon*>(old));
            m_images.SetAt(Key(static_cast<unsigned>(id)), icon);
        }
    }
    return 1;
}

// ---------------------------------------------------------------- lookups

tagStyleRecord* CVStyleSet::GetStyle(int styleId, unsigned level, int kind, unsigned fileIndex) const {
    // Levels count from 1, and 0 is refused because level - 1 below would wrap. A style file that
    // is not read passes the index test but has no levels, so the next check returns null.
    if (fileIndex >= static_cast<unsigned>(m_fileCount) || level == 0) return nullptr;
    const FileTables& f = m_files[fileIndex];
    if (static_cast<unsigned>(f.levels.GetSize()) < level) return nullptr;
    void* v = nullptr;
    if (!f.levels[static_cast<int>(level - 1)]->Lookup(Key(static_cast<unsigned>(styleId)), v)) return nullptr;
    const StyleRecordIds* ids = static_cast<const StyleRecordIds*>(v);
    // The first listed record of the wanted kind wins, and ids without a record are passed over.
    // If a style lists records 12 and 40, a line and a text, asking for text returns record 40.
    for (int i = 0; i < ids->GetSize(); ++i) {
        void* rec = nullptr;
        if (f.records.Lookup(Key((*ids)[i]), rec) && static_cast<tagStyleRecord*>(rec)->kind == kind)
            return static_cast<tagStyleRecord*>(rec);
    }
    return nullptr;
}

tagStyleColor CVStyleSet::GetBackColor(int fileIndex) const {
    if (fileIndex < 0 || fileIndex >= kStyleFileCount) return tagStyleColor{0, 0, 0, 0};
    return m_files[fileIndex].back;
}

// n is the position in "point.sty", not the id member of an entry. The pointer leads into the
// array's storage, so it is good only until the point styles are next cleared or loaded.
const tagPointStyle* CVStyleSet::GetPointStyle(int n) const {
    if (n < 1 || n > m_pointStyles.GetSize()) return nullptr;
    return &m_pointStyles[n - 1];
}

// srcId is matched against the ids of "imgres.cfg". The icon still belongs to the set and must not
// be deleted by the caller.
tagStyleIcon* CVStyleSet::GetImage(int srcId) const {
    void* v = nullptr;
    return m_images.Lookup(Key(static_cast<unsigned>(srcId)), v) ? static_cast<tagStyleIcon*>(v) : nullptr;
}

// Ids map to positions in "line.sty" starting at 60: id 60 is the first entry and id 62 the third.
// The id member read from the file is not consulted. The entry is returned writable, so a caller's
// change lasts until the next clear or load.
tagLineStyle* CVStyleSet::GetLineStyle(int id) {
    const int k = id - 60;
    if (k < 0 || k >= m_lineStyles.GetSize()) return nullptr;
    return &m_lineStyles[k];
}

int CVStyleSet::GetLevelCount(int fileIndex) const {
    return fileIndex >= 0 && fileIndex < kStyleFileCount ? m_files[fileIndex].levels.GetSize() : 0;
}

int CVStyleSet::GetStyleIdCount(int fileIndex, int level) const {
    // GetLevelCount returns 0 for a file index out of range, so this one test covers the file
    // index as well as the level.
    if (level < 1 || level > GetLevelCount(fileIndex)) return 0;
    return m_files[fileIndex].levels[level - 1]->GetCount();
}

// Walks every record of the file on each call, so the cost grows with the file.
int CVStyleSet::GetRecordCount(int fileIndex, int kind) const {
    if (fileIndex < 0 || fileIndex >= kStyleFileCount) return 0;
    int n = 0;
    void* pos = m_files[fileIndex].records.GetStartPosition();
    while (pos) {
        void *key = nullptr, *value = nullptr;
        m_files[fileIndex].records.GetNextAssoc(pos, key, value);
        if (static_cast<tagStyleRecord*>(value)->kind == kind) ++n;
    }
    return n;
}

const StyleRecordIds* CVStyleSet::GetRecordIds(int fileIndex, unsigned level, int styleId) const {
    if (level < 1 || static_cast<int>(level) > GetLevelCount(fileIndex)) return nullptr;
    // The list is returned as stored. Loading does not match its ids against the records, so an id
    // in it may have no record.
    void* v = nullptr;
    return m_files[fileIndex].levels[static_cast<int>(level - 1)]->Lookup(Key(static_cast<unsigned>(styleId)), v)
               ? static_cast<const StyleRecordIds*>(v)
               : nullptr;
}

// Returns a record of whatever kind holds the id, so check its kind before casting to a specific
// type.
tagStyleRecord* CVStyleSet::GetRecord(int fileIndex, int recordId) const {
    if (fileIndex < 0 || fileIndex >= kStyleFileCount) return nullptr;
    void* v = nullptr;
    return m_files[fileIndex].records.Lookup(Key(static_cast<unsigned>(recordId)), v) ? static_cast<tagStyleRecord*>(v)
                                                                                      : nullptr;
}

}  // namespace _tamor_framework
